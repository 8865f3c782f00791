#ifndef ZOMA_SCRIPT_TUNE_VALUES_H_
#define ZOMA_SCRIPT_TUNE_VALUES_H_

#include <cstdint>

namespace zoma {

// Readers of the value lines of tune header items. Numbers wrap modulo 2^32;
// callers cut them to the width of their field.

// Leading whitespace, an optional sign, then decimal digits up to the first other
// character; 0 when there are none.
std::uint32_t readDecimal(const char* text);
// The same with hexadecimal digits and an optional "0x" or "0X" after the sign.
std::uint32_t readHex(const char* text);

// Splits text at its first comma into first and second (each at most 32
// characters). False when text holds no comma.
bool splitPair(const char* text, char (&first)[33], char (&second)[33]);

// The index of text among words, compared exactly; -1 when it is none of them.
int wordIndex(const char* text, const char* const* words, int count);

// A value that leaves its field unchanged (CREDITS and FLAGS): it starts with '*'.
inline bool hasKeepMark(const char* text) { return text[0] == '*'; }

}  // namespace zoma

#endif  // ZOMA_SCRIPT_TUNE_VALUES_H_
