// Files on Windows. The sharing modes carry the code list file's protocol:
// a reader shares nothing, so it never sees a half-appended record, and an
// appender lets others read.
#include "platform/wide_text_win32.h"  // windows.h first

#include <string>

#include "platform/failure.h"
#include "platform/services_win32.h"

namespace codepregen {
namespace {

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenForReading(const std::string& path) override;
  std::unique_ptr<File> OpenExistingForReading(const std::string& path) override;
  std::unique_ptr<File> OpenForAppending(const std::string& path) override;
  std::unique_ptr<File> CreateNew(const std::string& path) override;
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

// Why the object at |path| is no file to read or append codes to, or null
// when it is a plain file on a disk. |attributes| and |type| describe it.
const char* NotAPlainFile(DWORD attributes, DWORD type) {
  // A symbolic link or junction planted in the shared folder would send the
  // codes (and the creation of a new file) wherever its maker chose.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return "это символическая ссылка или точка повторной обработки, а не обычный файл";
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "это папка, а не обычный файл";
  if (type != FILE_TYPE_DISK) return "это устройство или канал, а не обычный файл";
  return nullptr;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
  throw OsFailure("Не удалось открыть файл кодов " + path + ": " + what);
}

// Opens |path| itself, never what a reparse point in its place leads to,
// and refuses anything but a plain file before a byte is read or written.
// A new file takes the access its folder passes on: the folder is where the
// administrator decides who may generate. An existing file keeps its own.
std::unique_ptr<File> Open(const std::string& path, DWORD access, DWORD sharing,
                           DWORD disposition = OPEN_ALWAYS) {
  const std::wstring wide_path = Utf8ToWide(path);
  HANDLE handle = CreateFileW(wide_path.c_str(), access, sharing, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (disposition == OPEN_EXISTING &&
        (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
      return nullptr;
    }
    // A folder cannot be opened as a file at all; say what stands there
    // rather than "access denied".
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(wide_path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        Refuse(path, NotAPlainFile(attributes, FILE_TYPE_DISK));
      }
    }
    SetLastError(error);
    ThrowLastError();
  }
  std::unique_ptr<File> file = std::make_unique<Win32File>(handle);
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION information = {};
  if (type == FILE_TYPE_DISK && !GetFileInformationByHandle(handle, &information)) {
    ThrowLastError();
  }
  const char* refusal = NotAPlainFile(information.dwFileAttributes, type);
  if (refusal != nullptr) Refuse(path, refusal);
  // A file the operators made elsewhere, with an access list of their
  // choosing, and linked in under the list's name would take every
  // operator's codes out of the folder's protection.
  if (information.nNumberOfLinks > 1) {
    Refuse(path, "у файла " + std::to_string(information.nNumberOfLinks) +
                     " имени (жёсткие ссылки): коды могли бы уйти под другим именем за пределы "
                     "папки");
  }
  return file;
}

}  // namespace

std::unique_ptr<File> Win32FileSystem::OpenForReading(const std::string& path) {
  return Open(path, GENERIC_READ, 0);
}

std::unique_ptr<File> Win32FileSystem::OpenExistingForReading(const std::string& path) {
  return Open(path, GENERIC_READ, 0, OPEN_EXISTING);
}

std::unique_ptr<File> Win32FileSystem::OpenForAppending(const std::string& path) {
  return Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
}

std::unique_ptr<File> Win32FileSystem::CreateNew(const std::string& path) {
  // CREATE_NEW fails on anything that stands under the name, a reparse
  // point too; the new file takes the access its folder passes on.
  const std::wstring wide_path = Utf8ToWide(path);
  HANDLE handle =
      CreateFileW(wide_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    std::string reason = SystemErrorMessage(error);
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      reason += " (существующий файл не перезаписывается)";
    }
    throw OsFailure("Не удалось создать файл " + path + ": " + reason);
  }
  return std::make_unique<Win32File>(handle);
}

FileSystem* Win32FileSystemInstance() {
  static Win32FileSystem instance;
  return &instance;
}

}  // namespace codepregen
