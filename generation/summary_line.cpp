/*
 * Builds a JSON object as text, one field per call: the members gather in one string without
 * braces, which are added only when the whole is asked for. Names and text values share one
 * escaping routine. Fields keep call order, and a repeated name is written twice.
 */
#include "generation/summary_line.h"

#include <cstdio>

#include "generation/text_characters.h"

namespace codepregen {

void SummaryLine::Name(std::string_view name) {
  if (!fields_.empty()) fields_ += ',';
  fields_ += JsonString(name);
  fields_ += ':';
}

SummaryLine& SummaryLine::Add(std::string_view name, std::string_view text) {
  Name(name);
  fields_ += JsonString(text);
  return *this;
}

SummaryLine& SummaryLine::Add(std::string_view name, uint64_t number) {
  Name(name);
  fields_ += std::to_string(number);
  return *this;
}

SummaryLine& SummaryLine::Add(std::string_view name, int64_t number) {
  Name(name);
  fields_ += std::to_string(number);
  return *this;
}

// A string literal converts to bool in preference to string_view, so without the const char*
// overload it would land here.
SummaryLine& SummaryLine::Add(std::string_view name, bool flag) {
  Name(name);
  fields_ += flag ? "true" : "false";
  return *this;
}

// |json| is not checked: empty text would leave the name without a value.
SummaryLine& SummaryLine::AddJson(std::string_view name, std::string_view json) {
  Name(name);
  fields_ += json;
  return *this;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const size_t length = Utf8SequenceLength(text.substr(i));
      if (length == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace codepregen
