// The program body from its command line up to the database phase, with a
// database that cannot be read and the operator refusing local mode. The
// input is the arguments separated by zero bytes. Whatever they are, the
// program ends with one of its three exit statuses and says why.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entry/program.h"
#include "fuzz/fuzz_support.h"
#include "generation/random_source.h"
#include "tests/test_support.h"

using namespace codepregen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  const char* text = reinterpret_cast<const char*>(data);
  if (size > 0) {
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
      if (i == size || text[i] == '\0') {
        args.emplace_back(text + start, i - start);
        start = i + 1;
      }
    }
  }
  test_support::FakeConsole console;
  test_support::FakeMessageBoxes boxes;
  boxes.answer_yes = false;  // the fuzzed part of the program ends at the database
  test_support::FakeProcess process("/nonexistent/");
  Platform platform = SystemPlatform();
  platform.console = &console;
  platform.boxes = &boxes;
  platform.process = &process;
  test_support::FakeSystemLog log;  // not the machine's log, once per input
  platform.log = &log;
  ReproducibleRandom random(platform.clock);

  const int status = RunProgram(args, platform, test_support::Unreadable, random);
  const bool wrote_length = !console.lines.empty() && console.lines[0].rfind("Len = ", 0) == 0;
  if (args.empty()) {
    FUZZ_CHECK(status == kExitFailure && console.lines.empty());
  }
  switch (status) {
    case kExitStopped:  // only the help and version texts end well here
      FUZZ_CHECK(args.size() == 1 && boxes.errors.empty());
      break;
    case kExitFailure:  // a bad length: one box, nothing on the console
      FUZZ_CHECK(boxes.errors.size() == 1 && !wrote_length);
      FUZZ_CHECK(boxes.questions.empty());
      break;
    case kExitNoDatabase:
      FUZZ_CHECK(wrote_length && boxes.errors.empty());
      FUZZ_CHECK(console.lines.back() == "No Data Base");
      // The question comes only with "/local" and a key list.
      FUZZ_CHECK(boxes.questions.size() ==
                 (args.size() >= 3 && args[1].size() == 6 && (args[1][0] == '/') &&
                  (args[1][1] | 0x20) == 'l' && (args[1][2] | 0x20) == 'o' &&
                  (args[1][3] | 0x20) == 'c' && (args[1][4] | 0x20) == 'a' &&
                  (args[1][5] | 0x20) == 'l'));
      break;
    default:
      FUZZ_CHECK(false);
  }
  return 0;
}
