/*
 * Trims by moving two indexes inward past bytes up to the blank, compared unsigned so UTF-8
 * letters stay.
 */
#include "entry/argument_text.h"

namespace codepregen {

std::string TrimArgument(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace codepregen
