// Files on Windows. The sharing modes carry the code list file's protocol:
// a reader shares nothing, so it never sees a half-appended record, and an
// appender lets others read.
#include "platform/wide_text_win32.h"  // windows.h first

#include <sddl.h>

#include <vector>

#include "platform/failure.h"
#include "platform/services_win32.h"

namespace codepregen {
namespace {

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenForReading(const std::string& path) override;
  std::unique_ptr<File> OpenExistingForReading(const std::string& path) override;
  std::unique_ptr<File> OpenForAppending(const std::string& path) override;
};

class Win32File final : public File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}

  uint64_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.Get(), &size)) ThrowLastError();
    return static_cast<uint64_t>(size.QuadPart);
  }

  void SeekToEnd() override {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(handle_.Get(), zero, nullptr, FILE_END)) {
      ThrowLastError();
    }
  }

  void Write(const void* data, size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(handle_.Get(), bytes, chunk, &written, nullptr)) {
        ThrowLastError();
      }
      if (written == 0) throw OsFailure("The file accepted no bytes");
      bytes += written;
      size -= written;
    }
  }

  void Truncate(uint64_t size) override {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(size < Size() ? size : Size());
    if (!SetFilePointerEx(handle_.Get(), position, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle_.Get())) {
      ThrowLastError();
    }
  }

  // NTFS journals the folder entry of a new file and FlushFileBuffers also
  // writes the file's own metadata, so the file is enough here.
  void Flush() override {
    if (!FlushFileBuffers(handle_.Get())) ThrowLastError();
  }

  size_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
    char* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
      const size_t left = size - done;
      const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
      DWORD got = 0;
      if (!ReadFile(handle_.Get(), bytes + done, chunk, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        ThrowLastError();
      }
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  UniqueHandle handle_;
};

// A file this program creates is for its own account only (and for the
// system and the administrators, who can take it anyway), as the codes in
// it are secrets. An existing file keeps whatever access it has.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    attributes_.nLength = sizeof attributes_;
    attributes_.bInheritHandle = FALSE;
    attributes_.lpSecurityDescriptor = nullptr;
    const std::wstring user = CurrentUserSid();
    const std::wstring sddl = L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
      ThrowLastError();
    }
    attributes_.lpSecurityDescriptor = descriptor_;
  }
  ~OwnerOnlySecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  static std::wstring CurrentUserSid() {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
      ThrowLastError();
    }
    UniqueHandle token(raw_token);
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size == 0 ? sizeof(TOKEN_USER) : size);
    if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(),
                             static_cast<DWORD>(buffer.size()), &size)) {
      ThrowLastError();
    }
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      ThrowLastError();
    }
    std::wstring sid(text);
    LocalFree(text);
    return sid;
  }

  SECURITY_ATTRIBUTES attributes_;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

std::unique_ptr<File> Open(const std::string& path, DWORD access, DWORD sharing,
                           DWORD disposition = OPEN_ALWAYS) {
  OwnerOnlySecurity security;
  HANDLE handle = CreateFileW(Utf8ToWide(path).c_str(), access, sharing, security.attributes(),
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (disposition == OPEN_EXISTING &&
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
      return nullptr;
    }
    SetLastError(error);
    ThrowLastError();
  }
  return std::make_unique<Win32File>(handle);
}

}  // namespace

std::unique_ptr<File> Win32FileSystem::OpenForReading(const std::string& path) {
  return Open(path, GENERIC_READ, 0);
}

std::unique_ptr<File> Win32FileSystem::OpenExistingForReading(const std::string& path) {
  return Open(path, GENERIC_READ, 0, OPEN_EXISTING);
}

std::unique_ptr<File> Win32FileSystem::OpenForAppending(const std::string& path) {
  return Open(path, GENERIC_WRITE, FILE_SHARE_READ);
}

FileSystem* Win32FileSystemInstance() {
  static Win32FileSystem instance;
  return &instance;
}

}  // namespace codepregen
