/*
 * Picks the one known word that a mistyped one most likely means, by counting edits in a full
 * table; a typed beginning of two or more letters counts as distance 0.
 */
#include "host/nearest_word.h"

#include <algorithm>
#include <vector>

std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] holds the edits between the first i letters of a and the first j of b.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap costs 1: "pgn" to "png" would otherwise take two substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::string nearestWord(std::string_view typedWord, std::span<const std::string_view> words) {
    std::string typed(typedWord);
    for (char& c : typed) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string best;
    std::size_t bestDistance = 0;
    for (std::string_view word : words) {
        std::size_t distance = typed.size() >= 2 && word.starts_with(typed) ? 0 : editDistance(typed, word);
        if (best.empty() || distance < bestDistance) {
            best = word;
            bestDistance = distance;
        } else if (distance == bestDistance && distance == 0) {
            return {};  // ambiguous
        }
    }
    std::size_t allowed = typed.size() <= 4 ? 1 : 2;
    // With no words, best is still empty and so is the result.
    return bestDistance <= allowed ? best : std::string();
}
