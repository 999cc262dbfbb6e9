#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_system.h"
#include "platform/os_error_posix.h"
#include "platform/posix_services.h"
#include "platform/regular_file_posix.h"

namespace codepregen {
namespace {

// The code list file holds secret PINs: no access for other users. The
// operators of one group share it, so the group may append.
constexpr mode_t kCodeFileMode = 0660;

class PosixFile final : public File {
 public:
  PosixFile(UniqueFd fd, std::string path)
      : owner_(std::move(fd)), fd_(owner_.get()), path_(std::move(path)) {}

  uint64_t Size() override {
    struct stat st;
    if (fstat(fd_, &st) != 0) throw OsError(errno);
    return static_cast<uint64_t>(st.st_size);
  }
  void SeekToEnd() override {
    if (lseek(fd_, 0, SEEK_END) < 0) throw OsError(errno);
  }
  void Write(const void* data, size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t written = write(fd_, bytes, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        throw OsError(errno);
      }
      if (written == 0) throw OsError(ENOSPC);
      bytes += written;
      size -= static_cast<size_t>(written);
    }
  }
  void Truncate(uint64_t size) override {
    while (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) throw OsError(errno);
    }
    if (lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) throw OsError(errno);
  }
  void Flush() override {
    while (fdatasync(fd_) != 0) {
      if (errno != EINTR) throw OsError(errno);
    }
  }
  size_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
    char* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
      const ssize_t got = pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw ReadFailure(errno);
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  // The system's text first, as for every failure with this file; which
  // file on a line of its own.
  OsFailure ReadFailure(int error) const {
    const std::string reason = std::strerror(error);
    return OsFailure(reason + "\nНе удалось прочитать файл кодов " + path_ + ": " + reason);
  }

  UniqueFd owner_;
  const int fd_;
  const std::string path_;
};

// Puts the folder entry of a new file on the disk.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const UniqueFd fd(OpenNoInterrupt(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) throw OsError(errno);
  while (fsync(fd.get()) != 0) {
    if (errno != EINTR) throw OsError(errno);
  }
}

// REQUIRES: |access| O_RDONLY or O_WRONLY; |create| says whether a missing
// file is made (otherwise the result is null).
std::unique_ptr<File> OpenFile(const std::string& path, int access, bool create) {
  FileOpening how;
  how.access = access;
  how.create = create;
  how.mode = kCodeFileMode;
  how.shared = true;
  how.refusal = "Не удалось открыть файл кодов ";
  OpenedFile opened;
  try {
    opened = OpenRegularFile(path, how);
  } catch (const FileFailure& failure) {
    // The system refused: its own text comes first, as always for this
    // file; which file follows on a line of its own, what to do in the hint.
    if (failure.Error() != 0) {
      OsFailure refused(failure.Reason() + "\n" + failure.Message());
      refused.SetHint(failure.Hint());
      throw refused;
    }
    throw;
  }
  if (!opened.fd) return nullptr;
  auto file = std::make_unique<PosixFile>(std::move(opened.fd), path);
  if (opened.created) SyncFolderOf(path);
  return file;
}

// Codes handed over: their reader is the issuing side, never another
// operator's generator, so the group may read them and no one else.
constexpr mode_t kHandedOverMode = 0640;

std::unique_ptr<File> CreateNewFile(const std::string& path) {
  // O_EXCL never follows a symbolic link and fails on anything that stands
  // under the name, a dangling link included.
  UniqueFd fd(OpenNoInterrupt(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              kHandedOverMode));
  if (!fd) {
    const int error = errno;
    std::string reason = std::strerror(error);
    if (error == EEXIST) reason += " (существующий файл не перезаписывается)";
    throw OsFailure("Не удалось создать файл " + path + ": " + reason);
  }
  // The umask may have taken the group's read bit away.
  if (fchmod(fd.get(), kHandedOverMode) != 0) throw OsError(errno);
  SyncFolderOf(path);
  return std::make_unique<PosixFile>(std::move(fd), path);
}

// POSIX has no sharing modes: the named lock keeps other generators out
// while the file is read or appended.
class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenForReading(const std::string& path) override {
    return OpenFile(path, O_RDONLY, true);
  }
  std::unique_ptr<File> OpenExistingForReading(const std::string& path) override {
    return OpenFile(path, O_RDONLY, false);
  }
  std::unique_ptr<File> OpenForAppending(const std::string& path) override {
    return OpenFile(path, O_RDWR, true);
  }
  std::unique_ptr<File> CreateNew(const std::string& path) override { return CreateNewFile(path); }
};

}  // namespace

FileSystem* PosixFileSystemInstance() {
  static PosixFileSystem files;
  return &files;
}

}  // namespace codepregen
