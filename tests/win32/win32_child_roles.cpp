#include "tests/win32/win32_child_roles.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/failure.h"
#include "platform/platform.h"

namespace codepregen::testing {

const char* const kConsoleLines[3] = {
    "Укажите длину генерируемых кодов в командной строке",
    "Len = 8",
    "БД не доступна: Начать генерацию с чистого листа?",
};

namespace {

Platform& P() { return SystemPlatform(); }

const char kGuardedFile[] = "Codes5.lst";

// Writes every console line through the platform console.
int WriteLines() {
  for (const char* line : kConsoleLines) P().console->WriteLine(line);
  return 0;
}

// Echoes input lines in brackets until the end of input, then "EOF".
int EchoLines() {
  std::string line;
  while (P().console->ReadLine(&line)) P().console->WriteLine("[" + line + "]");
  P().console->WriteLine("EOF");
  return 0;
}

// Takes the lock, says so, holds it until a line arrives, releases it.
// With "abandon" it ends the process while still holding it.
int HoldLock(const char* name, bool abandon) {
  std::unique_ptr<NamedLock> lock = P().locks->Open(name, kGuardedFile);
  lock->Acquire();
  P().console->WriteLine("held");
  std::string line;
  P().console->ReadLine(&line);
  if (abandon) ExitProcess(0);  // no unwinding: the mutex is left owned
  lock->Release();
  P().console->WriteLine("released");
  P().console->ReadLine(&line);
  return 0;
}

// Shows the two kinds of message box, reports the question's answer, then
// echoes the next input line (or "EOF"): the question must take one line
// and no more.
int ShowBoxes() {
  P().boxes->ShowError("", kConsoleLines[0]);
  const bool yes = P().boxes->AskYesNo("БД не доступна", "Начать генерацию с чистого листа?");
  P().console->WriteLine(yes ? "answer yes" : "answer no");
  std::string line;
  P().console->WriteLine(P().console->ReadLine(&line) ? "[" + line + "]" : "EOF");
  return 0;
}

}  // namespace

int RunChildRole(int argc, char** argv) {
  try {
    const std::string role = argv[0];
    if (role == "write-lines") return WriteLines();
    if (role == "echo-lines") return EchoLines();
    if (role == "hold-lock" && argc >= 2) return HoldLock(argv[1], false);
    if (role == "abandon-lock" && argc >= 2) return HoldLock(argv[1], true);
    if (role == "show-boxes") return ShowBoxes();
    std::fprintf(stderr, "unknown child role %s\n", role.c_str());
    return 2;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", failure.ClassName(), failure.what());
    return 3;
  }
}

}  // namespace codepregen::testing
