/*
 * Parses the texts of value lines without reporting errors: a number reader stops at the first
 * character that is no digit and returns what it has, while splitPair and wordIndex tell their
 * callers when nothing fits.
 */
#include "script/tune_values.h"

#include <cstring>

#include "fs/path/ascii.h"

namespace zoma {
namespace {

int digitValue(char c, int base) {
  int value = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : 99;
  // The base decides here: 'f' is 15 in base 16 but -1 in base 10, which ends the number.
  return value < base ? value : -1;
}

std::uint32_t readNumber(const char* text, int base) {
  while (isAsciiSpace(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  std::uint32_t value = 0;
  for (int digit; (digit = digitValue(*text, base)) >= 0; ++text)
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  // Negation wraps, so "-1" gives 4294967295.
  return negative ? 0u - value : value;
}

}  // namespace

std::uint32_t readDecimal(const char* text) { return readNumber(text, 10); }

std::uint32_t readHex(const char* text) { return readNumber(text, 16); }

bool splitPair(const char* text, char (&first)[33], char (&second)[33]) {
  const char* comma = std::strchr(text, ',');
  if (comma == nullptr) return false;
  std::size_t length = static_cast<std::size_t>(comma - text);
  // Cuts a long first part to leave room for its NUL.
  if (length > 32) length = 32;
  std::memcpy(first, text, length);
  first[length] = '\0';
  // Later commas stay in the second part: "1,2,3" splits into "1" and "2,3".
  std::strncpy(second, comma + 1, 32);
  second[32] = '\0';
  return true;
}

int wordIndex(const char* text, const char* const* words, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(text, words[i]) == 0) return i;
  }
  return -1;
}

}  // namespace zoma
