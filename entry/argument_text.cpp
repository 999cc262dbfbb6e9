#include "entry/argument_text.h"

#include <algorithm>
#include <cctype>

namespace codepregen {

std::string TrimArgument(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

bool IsSwitch(const std::string& argument, const char* lower_case_switch) {
  std::string lower = argument;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == lower_case_switch;
}

}  // namespace codepregen
