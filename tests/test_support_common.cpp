#include "tests/test_support.h"

#include "generation/keyed_digit_sets.h"
#include "platform/failure.h"

// The parts of the test support that are the same on every platform.
namespace codepregen::testing {

bool FakeConsole::HasLine(const std::string& line) const {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

int FakeConsole::FindPrefix(const std::string& prefix) const {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  }
  return -1;
}

uint32_t UnreadableModule::LoadExistingCodes(int, CodeTable*, std::string*) {
  throw DatabaseFailure("connection refused");
}

void UnreadableModule::LoadNeighbourPins(std::vector<std::string>*, std::vector<std::string>*,
                                         int) {
  throw DatabaseFailure("connection refused");
}

std::unique_ptr<TDM> Unreadable(const Platform&) { return std::make_unique<UnreadableModule>(); }

Platform MixedPlatform(Console* console, MessageBoxes* boxes, Clock* clock, Process* process) {
  Platform platform = SystemPlatform();
  if (console) platform.console = console;
  if (boxes) platform.boxes = boxes;
  if (clock) platform.clock = clock;
  if (process) platform.process = process;
  return platform;
}

int KeyOf(CodeValue code, int len) {
  int key = 0;
  for (int p = 0; p < kKeyedPositions; ++p) {
    const unsigned digit = Group(code, len - 2 - p);
    for (int e = 0; e < kDigitsPerSet; ++e) {
      if (static_cast<unsigned>(kKeyedDigitSets[p][1][e] - '0') == digit) key |= 1 << p;
    }
  }
  return key;
}

}  // namespace codepregen::testing
