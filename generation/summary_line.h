// The machine-readable form of a summary (a check's, a status's, an
// export's, the end of a run): one JSON object on one line, so that a script
// reads it with any JSON parser and a log keeps it whole. Field names are
// part of the program's interface: a name, once documented, keeps its
// meaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace codepregen {

class SummaryLine {
 public:
  SummaryLine& Add(std::string_view name, std::string_view text);
  SummaryLine& Add(std::string_view name, const char* text) {
    return Add(name, std::string_view(text));
  }
  SummaryLine& Add(std::string_view name, uint64_t number);
  SummaryLine& Add(std::string_view name, int64_t number);
  SummaryLine& Add(std::string_view name, int number) {
    return Add(name, static_cast<int64_t>(number));
  }
  SummaryLine& Add(std::string_view name, uint32_t number) {
    return Add(name, static_cast<uint64_t>(number));
  }
  SummaryLine& Add(std::string_view name, bool flag);
  // |json| is already a JSON value (an object or array built with this
  // class or JsonArray), put in as it stands.
  SummaryLine& AddJson(std::string_view name, std::string_view json);

  // {"name":value,...}, without a line end.
  std::string Text() const { return "{" + fields_ + "}"; }

 private:
  void Name(std::string_view name);
  std::string fields_;
};

// A JSON string for |text|: quotes, backslashes and control characters
// escaped, and every byte that is not part of well-formed UTF-8 written as
// U+FFFD, so that text from outside the program (a database value, a path)
// always yields valid JSON.
std::string JsonString(std::string_view text);

}  // namespace codepregen
