/*
 * Cuts the password out of the bytes a platform reader has collected, and overwrites strings and
 * the read buffer through volatile pointers so that the compiler cannot drop the writes as dead.
 */
#include "platform/password_file.h"

#include <cstring>

namespace codepregen {

void WipeSecret(std::string* text) {
  volatile char* p = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
  text->clear();
}

PasswordFileBytes::~PasswordFileBytes() {
  volatile char* p = bytes_;
  for (size_t i = 0; i < sizeof bytes_; ++i) p[i] = 0;
}

void PasswordFileBytes::TakeFirstLine(const std::string& path, size_t got,
                                      std::string* password) const {
  const void* newline = std::memchr(bytes_, '\n', got);
  size_t length = newline ? static_cast<size_t>(static_cast<const char*>(newline) - bytes_) : got;
  // At most one CR goes: for "ab\r\nc" the LF at index 3 gives length 3, then 2.
  if (length > 0 && bytes_[length - 1] == '\r') --length;
  if (length == 0) {
    throw PasswordFileRefused(path, PasswordFileRefused::Why::kNoPassword,
                              "первая строка файла пуста, пароля в ней нет");
  }
  password->assign(bytes_, length);
}

}  // namespace codepregen
