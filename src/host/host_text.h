// Host text and Shift-JIS: the DOS side speaks Shift-JIS; file names,
// arguments and the terminal speak the locale's codeset.
#pragma once

#include <string>
#include <string_view>

// Converts between the host's codeset and Shift-JIS. The result is empty and
// ok false when the text has no form in the target code.
std::string hostToSjis(std::string_view host, bool* ok = nullptr);
std::string sjisToHost(std::string_view sjis, bool* ok = nullptr);

// The locale's codeset as iconv names it (after setlocale); empty when it is
// Shift-JIS already. The C locale's ASCII counts as UTF-8.
std::string hostCodeset();
// Whether the host's codeset and Shift-JIS write ASCII (01h..7Fh) alike, so
// that ASCII text needs no conversion.
bool hostSharesAscii();
// Bytes 01h..7Fh only.
bool isPlainAscii(std::string_view text);
