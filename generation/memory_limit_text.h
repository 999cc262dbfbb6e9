// An operator's memory limit as written in the environment: "8G", "1500M",
// "65536".
#pragma once

#include <cstdint>
#include <string>

namespace codepregen {

// A whole number of bytes, or of kibibytes, mebibytes, gibibytes or
// tebibytes with the suffix K, M, G or T (either case; 1K = 1024 bytes),
// with nothing before or after it. Throws Failure naming the variable and
// the text for anything else: an empty text, a sign, blanks, a fraction,
// another suffix, zero, or a value above 2^64 - 1 bytes. Never returns 0.
uint64_t ParseMemoryLimit(const std::string& text);

}  // namespace codepregen
