// How the program reads the words of its command line.
#pragma once

#include <string>

namespace codepregen {

// |text| without blanks and control characters around it: an argument pasted
// with a tab or a stray carriage return still names its length.
std::string TrimArgument(const std::string& text);

}  // namespace codepregen
