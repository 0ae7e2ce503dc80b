#pragma once
// Small text helpers shared by both programs. Texts are UTF-8.

#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

// Compares two dotted versions: 1 when A is newer, -1 when older, 0 when equal or when
// the comparison cannot decide (a part that is not a number, or B with fewer parts).
int CompareVersion(std::string_view A, std::string_view B);

// Every occurrence of `from` replaced by `to`, scanning left to right without rescanning
// replaced text. An empty `from` leaves the text as it is.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

std::vector<std::string_view> Split(std::string_view text, char sep);

// Letter case folded for ASCII and Cyrillic, the alphabets of logins and field names.
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// ASCII letters compared without regard to case, every other byte exactly: for names where
// only ASCII folds (file names, registry keys).
bool SameAscii(std::string_view a, std::string_view b);

// The text without the `blanks` at either end.
std::string_view Trim(std::string_view text, std::string_view blanks = " \t");
// The value of a hexadecimal digit of either case, or -1.
int HexDigit(char c);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Checks that the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view text);

}  // namespace talvenor
