#include "platform/password_file.h"

namespace codepregen {

void WipeSecret(std::string* text) {
  volatile char* p = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
  text->clear();
}

}  // namespace codepregen
