// Console and message boxes that only remember what they were given, for
// fuzz targets that run parts of the program in-process.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/message_boxes.h"

namespace codepregen::fuzz {

// Stops the fuzzer with a crash report when a property of the program does
// not hold.
#define FUZZ_CHECK(condition)                                                  \
  do {                                                                         \
    if (!(condition)) {                                                        \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, \
                   __LINE__);                                                  \
      __builtin_trap();                                                        \
    }                                                                          \
  } while (0)

class RecordingConsole : public Console {
 public:
  void WriteLine(const std::string& line) override { lines.push_back(line); }
  bool ReadLine(std::string*) override { return false; }
  void SetTitle(const std::string& title) override { this->title = title; }
  std::vector<std::string> lines;
  std::string title;
};

class RecordingBoxes : public MessageBoxes {
 public:
  void ShowError(const std::string&, const std::string& text) override {
    errors.push_back(text);
  }
  // No to local mode: the fuzzed part of the program ends at the database.
  bool AskYesNo(const std::string&, const std::string&) override {
    ++questions;
    return false;
  }
  std::vector<std::string> errors;
  int questions = 0;
};

}  // namespace codepregen::fuzz
