// The decimal numbers of escape sequences, shared by the terminal's screen
// writer and its picture writer: a leaf, so neither needs the other.
#pragma once
#include <string>

// The decimal digits of `n` (0 or more) appended to `out`.
inline void term_number_append(std::string& out, int n) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (length > 0) out.push_back(digits[--length]);
}
