// The shared test helpers (tests/test_support.h) on Windows, so that the
// tests of the generation core run on the Win32 platform layer too.
#include "tests/test_support.h"

#include <windows.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "tests/win32/win32_test_support.h"

namespace codepregen::testing {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
  return wide;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size,
                      nullptr, nullptr);
  return utf8;
}

// Sets (or, for an empty value, removes) variables of this process and
// puts the old values back when it goes; a child started meanwhile
// inherits them.
class EnvironmentChange {
 public:
  explicit EnvironmentChange(const std::map<std::string, std::string>& env) {
    for (const auto& [name, value] : env) {
      const std::wstring wide_name = Wide(name);
      wchar_t old[32767];
      const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), old, 32767);
      saved_.push_back({wide_name, length > 0, std::wstring(old, length)});
      SetEnvironmentVariableW(wide_name.c_str(), value.empty() ? nullptr : Wide(value).c_str());
    }
  }
  ~EnvironmentChange() {
    for (const Saved& s : saved_) {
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

}  // namespace

TempDir::TempDir() : path_(Utf8(testing_win32::MakeTempFolder()) + "\\") {}

TempDir::~TempDir() { testing_win32::RemoveTree(Wide(path_.substr(0, path_.size() - 1))); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(Wide(path).c_str(), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(Wide(path).c_str(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::map<std::string, std::string>& env) {
  std::vector<std::wstring> wide_args;
  for (const std::string& arg : args) wide_args.push_back(Wide(arg));
  std::unique_ptr<testing_win32::Child> child;
  {
    EnvironmentChange change(env);
    child = std::make_unique<testing_win32::Child>(Wide(program), wide_args);
  }
  if (!input.empty()) child->Write(input);
  child->CloseInput();
  ChildResult result;
  if (child->Finish(240000)) result.exit_status = static_cast<int>(child->exit_code());
  result.out = child->output();
  result.err = child->errors();
  return result;
}

std::string InstallProgram(const TempDir& dir) {
  const std::string target = dir.File("codepregen.exe");
  if (!CopyFileW(testing_win32::BuildPath(CODEPREGEN_BINARY).c_str(), Wide(target).c_str(),
                 FALSE)) {
    throw std::runtime_error("cannot copy the program to " + target);
  }
  return target;
}

// Windows programs end their lines with CR LF.
std::vector<std::string> Lines(const std::string& text) {
  return testing_win32::SplitCrLfLines(text);
}

}  // namespace codepregen::testing
