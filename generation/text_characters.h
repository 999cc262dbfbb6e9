// Text from outside the program (the database, the command line, a file) is
// taken as UTF-8, but nothing makes it well-formed. Where such text is
// counted or cut by characters, a character is one well-formed UTF-8
// sequence, or any other byte on its own: the division ShownText makes, so
// that a piece cut from a text is shown as it stands in the whole.
#pragma once

#include <cstddef>
#include <string_view>

namespace codepregen {

// The length in bytes of the well-formed UTF-8 sequence of two or more bytes
// at the start of |text| (the shortest form only, no surrogates), or 0 when
// it does not start one.
size_t Utf8SequenceLength(std::string_view text);

// The first |count| characters of |text| (all of it when it has fewer):
// never ends inside a well-formed sequence.
std::string_view LeadingCharacters(std::string_view text, size_t count);

}  // namespace codepregen
