// The known word nearest to one typed, for "did you mean" in the messages
// about an unknown option or command.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Edits that turn a into b: insertions, deletions, substitutions and swaps
// of neighbours ("pgn" is one from "png").
std::size_t editDistance(std::string_view a, std::string_view b);

// The word nearest to typed (compared lower-cased), or empty when none is
// close: one edit for up to 4 letters, two for more. A beginning of two or
// more letters of exactly one word is taken for it; of several, for none.
std::string nearestWord(std::string_view typed, std::span<const std::string_view> words);
