// Child processes, temporary folders and paths for the Windows tests.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace codepregen {
namespace testing_win32 {

// A path the build system gave: a Linux path when cross-built (reached under
// Wine through drive Z:), a Windows path otherwise.
std::wstring BuildPath(const char* path);

// The running test program, which also plays the child roles.
std::wstring ThisProgram();

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument);

// A new, empty folder under the system's temporary folder.
std::wstring MakeTempFolder();
// Removes |path| with everything in it; best effort.
void RemoveTree(const std::wstring& path);

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

struct StreamReader;

// A running child with its standard input, output and error on pipes.
class Child {
 public:
  // |flags| are CreateProcessW's creation flags (DETACHED_PROCESS for a
  // child without a console).
  Child(const std::wstring& program, const std::vector<std::wstring>& args,
        const std::wstring& directory = std::wstring(), DWORD flags = 0);
  ~Child();  // Kills the child if it still runs.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Write(const std::string& bytes);
  void CloseInput();
  // Reads standard output up to and including the next line break; the
  // result keeps the line break. Empty at end of output.
  std::string ReadOutputLine();
  // Waits for the end (at most |timeout_ms|), collecting the rest of both
  // streams. Returns false on timeout, after killing the child.
  bool Finish(DWORD timeout_ms = 60000);

  DWORD exit_code() const { return exit_code_; }
  const std::string& output() const { return output_; }  // after Finish
  const std::string& errors() const { return errors_; }  // after Finish

 private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;
  HANDLE output_pipe_ = nullptr;
  HANDLE error_pipe_ = nullptr;
  std::unique_ptr<StreamReader> output_reader_;
  std::unique_ptr<StreamReader> error_reader_;
  std::string output_;
  std::string errors_;
  DWORD exit_code_ = STILL_ACTIVE;
};

// Splits text at CR LF; a final line without its break is kept.
std::vector<std::string> SplitCrLfLines(const std::string& text);

// Reads a whole file; throws std::runtime_error when it cannot.
std::string ReadWholeFile(const std::wstring& path);

}  // namespace testing_win32
}  // namespace codepregen
