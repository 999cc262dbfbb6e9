// How the program reads the words of its command line.
#pragma once

#include <string>

namespace codepregen {

// |text| without blanks and control characters around it: an argument pasted
// with a tab or a stray carriage return still names its length.
std::string TrimArgument(const std::string& text);

// True when |argument| is |lower_case_switch| in any letter case ("/MAX").
bool IsSwitch(const std::string& argument, const char* lower_case_switch);

}  // namespace codepregen
