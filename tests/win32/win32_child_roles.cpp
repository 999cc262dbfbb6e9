#include "tests/win32/win32_child_roles.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/wide_text_win32.h"

namespace codepregen::test_support {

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

// A generator as the lock's other users see it: takes the one mutex |name|
// as a generator of the older kind does (CreateMutexW, default security),
// says so, and when a line arrives appends |records| (codes separated by
// commas, each written as its digits and a zero byte) to |file|, then
// releases the mutex.
int HoldMutexAndAppend(const char* name, const char* file, const std::string& records) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "cannot take %s: %lu\n", name, GetLastError());
    return 4;
  }
  P().console->WriteLine("held");
  std::string line;
  P().console->ReadLine(&line);
  HANDLE handle = CreateFileW(Utf8ToWide(file).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open %s: %lu\n", file, GetLastError());
    return 4;
  }
  std::string data = records;
  for (char& c : data) {
    if (c == ',') c = '\0';
  }
  data.push_back('\0');
  DWORD written = 0;
  const bool wrote =
      WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
      written == data.size();
  CloseHandle(handle);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  if (!wrote) return 4;
  P().console->WriteLine("released");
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
    if (role == "hold-mutex" && argc >= 4) return HoldMutexAndAppend(argv[1], argv[2], argv[3]);
    if (role == "show-boxes") return ShowBoxes();
    std::fprintf(stderr, "unknown child role %s\n", role.c_str());
    return 2;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", failure.ClassName(), failure.what());
    return 3;
  }
}

}  // namespace codepregen::test_support
