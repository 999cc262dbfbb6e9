// The program body from its command line up to the database phase, with a
// database that cannot be read and the operator refusing local mode. The
// input is the arguments separated by zero bytes. What the run does must be
// what its command line was read as (ReadCommandLine): the mode, the length,
// local mode and the failure it reports; and whatever the arguments, a
// "/verify" after the length makes a check, and a "/status" or "/export"
// a mode that reads only the list, never a generation run; a generation run
// whose argument 2 plainly meant a switch ends before the database.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entry/command_line.h"
#include "entry/program.h"
#include "fuzz/fuzz_support.h"
#include "generation/random_source.h"
#include "generation/shown_text.h"
#include "tests/test_support.h"

using namespace codepregen;

namespace {

// |name| in any letter case, compared here on its own rather than with the
// program's comparison.
bool IsSwitch(const std::string& arg, const std::string& name) {
  if (arg.size() != name.size()) return false;
  for (size_t i = 0; i < arg.size(); ++i) {
    char c = arg[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

bool IsVerifySwitch(const std::string& arg) { return IsSwitch(arg, "/verify"); }

// Whether argument 2 of a generation run begins with a switch in any letter
// case, or asks for the usage or the version.
bool MeansASwitch(const std::string& arg) {
  for (const char* alone : {"--help", "-h", "/?", "--version"}) {
    if (arg == alone) return true;
  }
  for (const std::string name :
       {"/max", "/local", "/verify", "/export", "/status", "/json", "/sql", "/keys"}) {
    if (arg.size() >= name.size() && IsSwitch(arg.substr(0, name.size()), name)) return true;
  }
  return false;
}

// The message the run must show for a length it cannot read, or "" when
// the length is an integer (|length| set to it).
std::string LengthFailure(const RunRequest& request, int32_t* length) {
  if (!request.has_length) return "Укажите длину генерируемых кодов в командной строке";
  if (fuzz::ReferenceInteger(request.length_text, length)) return "";
  return "'" + ShownText(request.length_text) + "' is not a valid integer value";
}

}  // namespace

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

  const RunRequest request = ReadCommandLine(args);
  const int status = RunProgram(args, platform, test_support::Unreadable, random);

  // The one rule that keeps an audit from appending to the file it audits.
  bool asks_check = false;
  for (size_t i = 1; i < args.size(); ++i) asks_check |= IsVerifySwitch(args[i]);
  FUZZ_CHECK(asks_check == (request.mode == RunRequest::Mode::kVerify));
  bool asks_reading = false;
  for (size_t i = 1; i < args.size(); ++i) {
    asks_reading |= IsSwitch(args[i], "/status") || IsSwitch(args[i], "/export");
  }
  if (asks_reading && !asks_check) {
    FUZZ_CHECK(request.mode == RunRequest::Mode::kStatus ||
               request.mode == RunRequest::Mode::kExport);
  }

  // The run's "Len = " line: at most one.
  const std::string* length_line = nullptr;
  for (const std::string& line : console.lines) {
    if (line.rfind("Len = ", 0) == 0) {
      FUZZ_CHECK(length_line == nullptr);
      length_line = &line;
    }
  }
  // Every run, and nothing else, leaves one line in the system log.
  const bool is_run =
      request.mode != RunRequest::Mode::kUsage && request.mode != RunRequest::Mode::kVersion;
  FUZZ_CHECK(log.lines.size() == (is_run ? 1u : 0u));

  int32_t length = 0;
  switch (request.mode) {
    case RunRequest::Mode::kUsage:
    case RunRequest::Mode::kVersion:
      FUZZ_CHECK(args.size() == 1);
      FUZZ_CHECK(status == kExitStopped);
      FUZZ_CHECK(!console.lines.empty() && length_line == nullptr);
      FUZZ_CHECK(boxes.errors.empty() && boxes.questions.empty());
      break;
    case RunRequest::Mode::kGenerate: {
      const std::string failure = LengthFailure(request, &length);
      if (!failure.empty()) {
        // Refused before anything is written.
        FUZZ_CHECK(status == kExitFailure && console.lines.empty());
        FUZZ_CHECK(boxes.errors.size() == 1 && boxes.errors[0].text == failure);
        FUZZ_CHECK(boxes.questions.empty());
        break;
      }
      const bool refused = args.size() >= 2 && !IsSwitch(args[1], "/max") &&
                           !IsSwitch(args[1], "/local") && MeansASwitch(args[1]);
      FUZZ_CHECK(refused == request.refused_argument.has_value());
      if (refused) {
        // Ends before the database, with nothing written.
        FUZZ_CHECK(status == kExitFailure && console.lines.empty());
        FUZZ_CHECK(boxes.errors.size() == 1 && boxes.questions.empty());
        FUZZ_CHECK(boxes.errors[0].text.rfind("Аргумент ", 0) == 0);
        break;
      }
      // The database cannot be read: local mode is offered exactly when
      // the request allows it, refused here, and the run ends silently.
      FUZZ_CHECK(status == kExitNoDatabase);
      FUZZ_CHECK(length_line && *length_line == "Len = " + std::to_string(length));
      FUZZ_CHECK(console.lines.back() == "No Data Base");
      FUZZ_CHECK(boxes.errors.empty());
      FUZZ_CHECK(boxes.questions.size() == (request.local ? 1u : 0u));
      break;
    }
    case RunRequest::Mode::kStatus:
    case RunRequest::Mode::kExport:
      // No list where it is looked for, or a command line refused: one
      // failure, and never the database.
      FUZZ_CHECK(status == kExitFailure);
      FUZZ_CHECK(boxes.errors.size() == 1 && boxes.questions.empty());
      FUZZ_CHECK(length_line == nullptr && !console.HasLine("No Data Base"));
      break;
    case RunRequest::Mode::kVerify: {
      std::string failure = LengthFailure(request, &length);
      if (failure.empty() && request.unknown_switch) {
        failure = "Неизвестный параметр проверки: ";
      }
      FUZZ_CHECK(status == kExitFailure);  // no code list file where it is looked for
      FUZZ_CHECK(boxes.errors.size() == 1 && boxes.questions.empty());
      if (!failure.empty()) {
        // Refused before anything is written: a mistyped switch never
        // leaves a rule unchecked.
        FUZZ_CHECK(console.lines.empty());
        FUZZ_CHECK(boxes.errors[0].text.rfind(failure, 0) == 0);
        break;
      }
      // The file is checked alone, and is not there.
      FUZZ_CHECK(length_line && *length_line == "Len = " + std::to_string(length));
      FUZZ_CHECK(console.HasLine("No Data Base"));
      break;
    }
  }
  return 0;
}
