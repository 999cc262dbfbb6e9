/*
 * Runs child processes with all three standard streams on pipes, and provides temporary folders,
 * path building and file reading for the tests. Child's constructor makes the pipes, starts the
 * process and then one StreamReader thread each for output and errors, which collect bytes under a
 * mutex. ReadOutputLine takes lines from that store while the child runs; Finish waits for the
 * child or terminates it, joins the threads and copies what is left into the results. The process
 * and pipe handles must outlive the threads, so the destructor calls Finish if no one has. System
 * calls that go through Check throw with the Windows error code.
 */
#include "tests/win32/win32_test_support.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <chrono>

namespace codepregen {
namespace testing_win32 {
namespace {

// For error messages only: characters outside ASCII become question marks, so the result cannot
// serve as a path.
std::string Narrow(const std::wstring& text) {
  std::string result;
  for (wchar_t c : text) result.push_back(c < 128 ? static_cast<char>(c) : '?');
  return result;
}

// Must directly follow the call it judges, since it reads the thread's last error.
void Check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + " failed, error " +
                             std::to_string(GetLastError()));
  }
}

}  // namespace

// Pipe readers run on threads of their own so that a child that fills one
// stream while the test waits on the other cannot stall. They poll rather
// than wait for the end of the pipe: under Wine a child that touches the
// desktop starts explorer.exe, which inherits the pipes and keeps them open
// long after the child has gone. The streams end when the child has ended
// and the pipe is empty.
struct StreamReader {
  // Held for |data| and |closed| while the thread runs; Finish reads |data| without it, after
  // joining.
  std::mutex mutex;
  std::condition_variable changed;
  std::string data;
  bool closed = false;
  std::thread thread;

  // The thread uses |this| and both handles until it is joined, so none of them may go away
  // earlier.
  void Start(HANDLE pipe, HANDLE process) {
    thread = std::thread([this, pipe, process] {
      char buffer[4096];
      for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
          break;  // every writer has closed it
        }
        if (available == 0) {
          // Asks without waiting. The peek that follows catches bytes written between the first
          // peek and the child's end, which would otherwise be lost.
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
        // Limited to what is already there, so the read returns at once and the loop goes on
        // watching the process.
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &read,
                      nullptr) ||
            read == 0) {
          break;
        }
        std::lock_guard<std::mutex> hold(mutex);
        data.append(buffer, read);
        changed.notify_all();
      }
      // Reached from each way out of the loop, so a waiting ReadOutputLine wakes at the end of the
      // stream instead of running into its timeout.
      std::lock_guard<std::mutex> hold(mutex);
      closed = true;
      changed.notify_all();
    });
  }
};

std::wstring BuildPath(const char* path) {
  std::wstring wide;
  for (const char* p = path; *p != '\0'; ++p) {
    // Each byte becomes one wide character of the same value; there is no UTF-8 decoding, so only
    // ASCII paths are sure to come through.
    wide.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  }
  if (path[0] == '/') wide = L"Z:" + wide;
  return wide;
}

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return std::wstring(path, length);
}

std::wstring QuoteArgument(const std::wstring& argument) {
  // An empty argument needs quotes to exist on the command line at all.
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
      // Two backslashes before a quote become five: four that stand for the two, and one that
      // escapes the quote.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring MakeTempFolder() {
  wchar_t base[MAX_PATH + 1];
  Check(GetTempPathW(MAX_PATH + 1, base) != 0, "GetTempPathW");
  static int counter = 0;
  for (;;) {
    std::wstring path = std::wstring(base) + L"codepregen-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    // Goes on to the next number only if the name is taken; other failures throw.
    Check(GetLastError() == ERROR_ALREADY_EXISTS, "CreateDirectoryW");
  }
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring item = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // The subfolder must be emptied first, as RemoveDirectoryW removes only empty folders.
        RemoveTree(item);
        continue;
      }
      SetFileAttributesW(item.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(item.c_str());
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// Kept without a trailing backslash, the form RemoveTree expects.
TempDir::TempDir() : path_(MakeTempFolder()) {}

TempDir::~TempDir() { RemoveTree(path_); }

Child::Child(const std::wstring& program, const std::vector<std::wstring>& args,
             const std::wstring& directory, DWORD flags) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE child_input = nullptr, child_output = nullptr, child_error = nullptr;
  Check(CreatePipe(&child_input, &input_, &inherit, 0), "CreatePipe");
  Check(CreatePipe(&output_pipe_, &child_output, &inherit, 0), "CreatePipe");
  Check(CreatePipe(&error_pipe_, &child_error, &inherit, 0), "CreatePipe");
  // The test's own ends stay out of the child, or the pipes never close.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  // An inherited copy of a reading end would keep the pipe alive from the child's side.
  SetHandleInformation(output_pipe_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(error_pipe_, HANDLE_FLAG_INHERIT, 0);

  std::wstring command_line = QuoteArgument(program);
  for (const std::wstring& arg : args) command_line += L" " + QuoteArgument(arg);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = child_error;
  PROCESS_INFORMATION info = {};
  const BOOL started =
      CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, flags, nullptr,
                     directory.empty() ? nullptr : directory.c_str(), &startup, &info);
  // Saved before the CloseHandle calls, which may overwrite it, and put back for Check.
  const DWORD error = GetLastError();
  CloseHandle(child_input);
  CloseHandle(child_output);
  CloseHandle(child_error);
  if (!started) {
    SetLastError(error);
    Check(false, ("CreateProcessW " + Narrow(command_line)).c_str());
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;

  output_reader_ = std::make_unique<StreamReader>();
  error_reader_ = std::make_unique<StreamReader>();
  // Started only now because the readers poll the process handle to learn when the child has
  // ended.
  output_reader_->Start(output_pipe_, process_);
  error_reader_->Start(error_pipe_, process_);
}

Child::~Child() {
  if (process_ != nullptr) {
    // With a zero timeout a child still running is terminated at once. Joining here comes before
    // the handles are closed below.
    if (output_reader_->thread.joinable()) Finish(0);
    CloseHandle(process_);
  }
  CloseInput();
  CloseHandle(output_pipe_);
  CloseHandle(error_pipe_);
}

void Child::Write(const std::string& bytes) {
  DWORD written = 0;
  // A short write counts as a failure too.
  Check(WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size(),
        "WriteFile to child");
}

void Child::CloseInput() {
  if (input_ != nullptr) CloseHandle(input_);
  // Null marks the input as closed, so calling this again is harmless.
  input_ = nullptr;
}

std::string Child::ReadOutputLine() {
  StreamReader& reader = *output_reader_;
  std::unique_lock<std::mutex> hold(reader.mutex);
  // The lock is released during the wait, which lets the reader thread append.
  const bool ready = reader.changed.wait_for(hold, std::chrono::seconds(60), [&] {
    return reader.data.find('\n') != std::string::npos || reader.closed;
  });
  if (!ready) throw std::runtime_error("the child wrote no line in time");
  const size_t end = reader.data.find('\n');
  // Includes the line feed, and so the CR before it as well. After the end of the stream it takes
  // whatever remains, possibly nothing.
  const size_t length = end == std::string::npos ? reader.data.size() : end + 1;
  std::string line = reader.data.substr(0, length);
  reader.data.erase(0, length);
  return line;
}

bool Child::Finish(DWORD timeout_ms) {
  bool in_time = true;
  if (WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 9999);
    // The exit code is final only once the process has really ended.
    WaitForSingleObject(process_, INFINITE);
    in_time = false;
  }
  // Unlike the return value, this does not single out a timeout: a child terminated above leaves
  // 9999 here.
  GetExitCodeProcess(process_, &exit_code_);
  CloseInput();
  if (output_reader_->thread.joinable()) output_reader_->thread.join();
  if (error_reader_->thread.joinable()) error_reader_->thread.join();
  // Holds only what ReadOutputLine has not already taken.
  output_ = output_reader_->data;
  errors_ = error_reader_->data;
  return in_time;
}

std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Keeps a last line without a break; after a closing break there is nothing to add.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string ReadWholeFile(const std::wstring& path) {
  // Sharing for writing lets the file be read while another process has it open to write. A
  // missing file throws.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(file != INVALID_HANDLE_VALUE, "CreateFileW for reading");
  std::string data;
  char buffer[65536];
  DWORD read = 0;
  // A read of zero bytes marks the end of the file.
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    data.append(buffer, read);
  }
  CloseHandle(file);
  return data;
}

}  // namespace testing_win32
}  // namespace codepregen
