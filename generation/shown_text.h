// Text from outside the program (the database, the settings key, a code list
// file) on its way to the console or a message box. Any operator can put
// bytes there, and a control character reaching a terminal can retitle or
// clear it, move its cursor or answer back as if typed.
#pragma once

#include <string>
#include <string_view>

namespace codepregen {

// How much of a text is shown as \xNN, one per byte.
enum class Shown {
  // Control characters only: C0, DEL and C1, as a byte of its own or in
  // UTF-8. Everything else stays as it is, letters of any script included.
  kControlsEscaped,
  // Every byte but printable ASCII other than the blank and the backslash:
  // a record as an auditor needs it, where every byte counts.
  kEveryByteVisible,
};

std::string ShownText(std::string_view text, Shown how = Shown::kControlsEscaped);

}  // namespace codepregen
