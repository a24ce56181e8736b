#pragma once

namespace CCoreSpace {

// Parsing of the argument texts of the sensor's Xio commands.
namespace XioNumbers {

// Longest argument text kept; longer texts are cut.
constexpr int maxTextLength = 199;

// Reads `count` byte values (0 to 255) from a list separated by blanks,
// commas, tabs or line ends into `out`. Extra numbers are ignored. Returns 1,
// or 109 for a short list, a negative or too large value, or a token that does
// not read as a number (only "0", "00" and "000" may read as zero).
int parse(const char *text, int count, unsigned char *out);

// The first word of the text into `word` (at most `size` - 1 characters);
// false when the text holds none.
bool firstWord(const char *text, char *word, int size);

} // namespace XioNumbers
} // namespace CCoreSpace
