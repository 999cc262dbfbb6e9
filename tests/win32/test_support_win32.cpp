// The shared test helpers (tests/test_support.h) on Windows, so that the
// tests of the generation core run on the Win32 platform layer too, and the
// Windows tests' own additions (tests/win32/win32_test_support.h).
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/wide_text_win32.h"
#include "tests/test_support.h"
#include "tests/win32/win32_test_support.h"

namespace codepregen::test_support {
namespace {

// The error code is read only when |ok| is false, so nothing that can change the thread's last
// error may run between the failed call and this one.
void Check(bool ok, const std::string& what) {
  if (!ok) {
    throw std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
  }
}

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument) {
  // Without a space, tab, line break or quote the argument goes through as it is, since
  // backslashes are literal when no quote follows them. An empty argument must still be quoted, or
  // it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled and one more escapes the quote itself: one
      // backslash and a quote in the argument become three backslashes and a quote.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      // Backslashes before an ordinary character stand for themselves, so the held-back run is
      // written out unchanged.
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote follows next, so a trailing run is doubled; a single backslash at the end
  // would otherwise escape that quote and join the next argument to this one.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// A new, empty folder under the system's temporary folder.
std::wstring MakeTempFolder() {
  wchar_t base[MAX_PATH + 1];
  Check(GetTempPathW(MAX_PATH + 1, base) != 0, "GetTempPathW");
  static int counter = 0;
  for (;;) {
    // Process 1234 tries codepregen-1234-1 first, then codepregen-1234-2. The process id keeps
    // test programs running side by side apart, the counter the folders within one.
    std::wstring path = std::wstring(base) + L"codepregen-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    // Only a name already taken, perhaps left by an earlier process with the same id, leads to
    // another try; any other error throws instead of looping for ever.
    Check(GetLastError() == ERROR_ALREADY_EXISTS, "CreateDirectoryW");
  }
}

// Removes |path| with everything in it; best effort.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // These two entries are the folder itself and its parent; following them would recurse
      // without end or leave the tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring item = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(item);
        continue;
      }
      // DeleteFileW refuses a read-only file, so the attributes are reset first.
      SetFileAttributesW(item.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(item.c_str());
    } while (FindNextFileW(search, &entry));
    // The search handle keeps the folder in use, so it is closed before the folder is removed.
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// Sets (or, for an empty value, removes) variables of this process and
// puts the old values back when it goes; a child started meanwhile
// inherits them.
class EnvironmentChange {
 public:
  explicit EnvironmentChange(const std::map<std::string, std::string>& env) {
    for (const auto& [name, value] : env) {
      const std::wstring wide_name = Utf8ToWide(name);
      wchar_t old[32767];
      const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), old, 32767);
      // The old value has to be stored before the call below overwrites it.
      saved_.push_back({wide_name, length > 0, std::wstring(old, length)});
      SetEnvironmentVariableW(wide_name.c_str(),
                              value.empty() ? nullptr : Utf8ToWide(value).c_str());
    }
  }
  ~EnvironmentChange() {
    for (const Saved& s : saved_) {
      // A null value deletes the variable, so one that was absent before is absent again.
      SetEnvironmentVariableW(s.name.c_str(), s.had ? s.value.c_str() : nullptr);
    }
  }

 private:
  struct Saved {
    std::wstring name;
    bool had;
    std::wstring value;
  };
  std::vector<Saved> saved_;
};

// Pipe readers run on threads of their own so that a child that fills one
// stream while the test waits on the other cannot stall. They poll rather
// than wait for the end of the pipe: under Wine a child that touches the
// desktop starts explorer.exe, which inherits the pipes and keeps them open
// long after the child has gone. The streams end when the child has ended
// and the pipe is empty.
struct StreamReader {
  // Guards |data| and |closed| while the thread runs. After Join no lock is needed, as nothing
  // else appends.
  std::mutex mutex;
  std::condition_variable changed;
  std::string data;
  bool closed = false;
  std::thread thread;

  // The thread keeps |this| and both handles, so the reader must not move and the handles must
  // stay open until Join has returned.
  void Start(HANDLE pipe, HANDLE process) {
    thread = std::thread([this, pipe, process] {
      char buffer[4096];
      for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
          break;  // every writer has closed it
        }
        if (available == 0) {
          // The zero timeout only asks whether the child has ended. The child may have written
          // between the first peek and its end, hence the second peek before giving up.
          if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            // Whatever the child wrote is in the pipe before it ends.
            if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
              continue;
            }
            break;
          }
          Sleep(5);
          continue;
        }
        DWORD read = 0;
        // Asking for no more than is available keeps the read from blocking. With 10000 bytes
        // waiting, successive rounds take 4096, 4096 and 1808. The leading colons pick the system
        // call over this namespace's own ReadFile.
        if (!::ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &read,
                        nullptr) ||
            read == 0) {
          break;
        }
        std::lock_guard<std::mutex> hold(mutex);
        data.append(buffer, read);
        changed.notify_all();
      }
      std::lock_guard<std::mutex> hold(mutex);
      closed = true;
      changed.notify_all();
    });
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

std::wstring BuildPath(const char* path) {
  std::wstring wide;
  for (const char* p = path; *p != '\0'; ++p) {
    // Going through unsigned char keeps bytes above 127 from turning into negative values and then
    // wrong wide characters.
    wide.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  }
  // For example, /home/x becomes Z:\home\x.
  if (path[0] == '/') wide = L"Z:" + wide;
  return wide;
}

std::string ThisProgram() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return WideToUtf8(std::wstring(path, length));
}

// The stored path ends in a backslash; the destructor cuts it off again because RemoveTree adds
// its own.
TempDir::TempDir() : path_(WideToUtf8(MakeTempFolder()) + "\\") {}

TempDir::~TempDir() { RemoveTree(Utf8ToWide(path_.substr(0, path_.size() - 1))); }

// Held through a pointer, so the readers keep their address while their threads use them.
struct RunningChild::Pipes {
  HANDLE process = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  StreamReader output_reader;
  StreamReader error_reader;
};

RunningChild::RunningChild(const std::string& program, const std::vector<std::string>& args,
                           const std::string& directory, ChildConsole console)
    : pipes_(std::make_unique<Pipes>()) {
  // Handles must be inheritable for the child to receive them, and this makes both ends of each
  // pipe so; the test's ends are then taken out again.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE child_input = nullptr, child_output = nullptr, child_error = nullptr;
  Check(CreatePipe(&child_input, &pipes_->input, &inherit, 0), "CreatePipe");
  Check(CreatePipe(&pipes_->output, &child_output, &inherit, 0), "CreatePipe");
  Check(CreatePipe(&pipes_->error, &child_error, &inherit, 0), "CreatePipe");
  // The test's own ends stay out of the child, or the pipes never close.
  SetHandleInformation(pipes_->input, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(pipes_->output, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(pipes_->error, HANDLE_FLAG_INHERIT, 0);

  const std::wstring wide_program = Utf8ToWide(program);
  std::wstring command_line = QuoteArgument(wide_program);
  for (const std::string& arg : args) command_line += L" " + QuoteArgument(Utf8ToWide(arg));
  const std::wstring wide_directory = Utf8ToWide(directory);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = child_error;
  PROCESS_INFORMATION info = {};
  // A detached child gets no console at all; with no flag it shares the one of the test program.
  const DWORD flags = console == ChildConsole::kNone ? DETACHED_PROCESS : 0;
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not
  // c_str().
  const BOOL started =
      CreateProcessW(wide_program.c_str(), &command_line[0], nullptr, nullptr, TRUE, flags, nullptr,
                     wide_directory.empty() ? nullptr : wide_directory.c_str(), &startup, &info);
  // Kept because the CloseHandle calls below may replace the last error, which Check reports.
  const DWORD error = GetLastError();
  // The child has its own copies now. If these stayed open, the pipes would still have a writer
  // here after the child closed its ends.
  CloseHandle(child_input);
  CloseHandle(child_output);
  CloseHandle(child_error);
  if (!started) {
    SetLastError(error);
    Check(false, "CreateProcessW " + WideToUtf8(command_line));
  }
  CloseHandle(info.hThread);
  pipes_->process = info.hProcess;
  pipes_->output_reader.Start(pipes_->output, pipes_->process);
  pipes_->error_reader.Start(pipes_->error, pipes_->process);
}

RunningChild::~RunningChild() {
  if (pipes_->process != nullptr) {
    // A thread that can still be joined means Finish has not run. It ends the child if need be and
    // joins both readers, which must happen before the handles they use are closed.
    if (pipes_->output_reader.thread.joinable()) Finish(0);
    CloseHandle(pipes_->process);
  }
  CloseInput();
  CloseHandle(pipes_->output);
  CloseHandle(pipes_->error);
}

// Blocks while the pipe is full, until the child reads. Must come before CloseInput or Finish.
void RunningChild::Write(const std::string& bytes) {
  DWORD written = 0;
  Check(::WriteFile(pipes_->input, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                    nullptr) &&
            written == bytes.size(),
        "WriteFile to child");
}

void RunningChild::CloseInput() {
  // The child then reads the end of its input. The handle is set to null so that later calls, from
  // Finish and the destructor, do nothing.
  if (pipes_->input != nullptr) CloseHandle(pipes_->input);
  pipes_->input = nullptr;
}

std::string RunningChild::ReadOutputLine() {
  StreamReader& reader = pipes_->output_reader;
  std::unique_lock<std::mutex> hold(reader.mutex);
  // Waits for a full line or the end of the stream, whichever comes first, for up to a minute.
  const bool ready = reader.changed.wait_for(hold, std::chrono::seconds(60), [&] {
    return reader.data.find('\n') != std::string::npos || reader.closed;
  });
  if (!ready) throw std::runtime_error("the child wrote no line in time");
  const size_t end = reader.data.find('\n');
  // The line break is part of the result: from "held\r\nrel" this takes six characters and leaves
  // "rel". Once the stream has ended, the rest is returned without a break, or an empty string if
  // nothing is left. Lines taken here no longer appear in the result of Finish.
  const size_t length = end == std::string::npos ? reader.data.size() : end + 1;
  std::string line = reader.data.substr(0, length);
  reader.data.erase(0, length);
  return line;
}

bool RunningChild::Finish(int timeout_ms) {
  bool in_time = true;
  // The input is still open during this wait, so a child that reads to the end of its input needs
  // CloseInput first or it runs into the timeout.
  if (WaitForSingleObject(pipes_->process, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
    TerminateProcess(pipes_->process, 9999);
    // TerminateProcess only starts the ending, so the process is waited for again; the readers
    // stop once it is gone.
    WaitForSingleObject(pipes_->process, INFINITE);
    in_time = false;
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(pipes_->process, &exit_code);
  // A child that had to be terminated is reported as -1, not with the code given to
  // TerminateProcess.
  result_.exit_status = in_time ? static_cast<int>(exit_code) : -1;
  CloseInput();
  pipes_->output_reader.Join();
  pipes_->error_reader.Join();
  result_.out = pipes_->output_reader.data;
  result_.err = pipes_->error_reader.data;
  return in_time;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(Utf8ToWide(path).c_str(), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path + " for reading");
  std::stringstream buffer;
  // An empty file sets the buffer's failbit; only the file's state tells.
  buffer << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return buffer.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(Utf8ToWide(path).c_str(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::map<std::string, std::string>& env) {
  std::unique_ptr<RunningChild> child;
  {
    // The child copies this process's environment when it is created, so the change need only last
    // until the constructor returns.
    EnvironmentChange change(env);
    child = std::make_unique<RunningChild>(program, args);
  }
  // The readers are already running, so a child that answers while it is still being fed does not
  // block on a full output pipe.
  if (!input.empty()) child->Write(input);
  child->CloseInput();
  // Four minutes; a child that takes longer is terminated and its exit status is -1.
  child->Finish(240000);
  return child->result();
}

std::string InstallProgram(const TempDir& dir) {
  const std::string target = dir.File("codepregen.exe");
  // FALSE lets the copy replace a program already in the folder.
  if (!CopyFileW(BuildPath(CODEPREGEN_BINARY).c_str(), Utf8ToWide(target).c_str(), FALSE)) {
    throw std::runtime_error("cannot copy the program to " + target);
  }
  return target;
}

// Windows programs end their lines with CR LF; a final line without its
// break is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    // Only the pair counts as a break, so a lone LF stays inside its line. "a\r\n\r\nb" gives "a",
    // an empty line and "b".
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Text that ends with a break adds no empty line after it: "a\r\n" gives just "a".
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace codepregen::test_support
