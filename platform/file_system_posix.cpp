#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/os_error_posix.h"
#include "platform/posix_services.h"

namespace codepregen {
namespace {

// The code list file holds secret PINs: no access for other users.
constexpr mode_t kCodeFileMode = 0640;

class PosixMappedView final : public MappedView {
 public:
  PosixMappedView(void* data, uint64_t size) : data_(data), size_(size) {}
  ~PosixMappedView() override { munmap(data_, static_cast<size_t>(size_)); }
  PosixMappedView(const PosixMappedView&) = delete;
  PosixMappedView& operator=(const PosixMappedView&) = delete;
  const unsigned char* Data() const override {
    return static_cast<const unsigned char*>(data_);
  }
  uint64_t Size() const override { return size_; }

 private:
  void* data_;
  uint64_t size_;
};

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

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
  std::unique_ptr<MappedView> MapReadOnly() override {
    uint64_t size = Size();
    void* data = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (data == MAP_FAILED) throw OsError(errno);
    return std::make_unique<PosixMappedView>(data, size);
  }

 private:
  int fd_;
};

std::unique_ptr<File> OpenFile(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, kCodeFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT && !(flags & O_CREAT)) return nullptr;
    throw OsError(errno);
  }
  return std::make_unique<PosixFile>(fd);
}

// POSIX has no sharing modes: the named lock keeps other generators out
// while the file is read or appended.
class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenForReading(const std::string& path) override {
    return OpenFile(path, O_RDONLY | O_CREAT);
  }
  std::unique_ptr<File> OpenExistingForReading(const std::string& path) override {
    return OpenFile(path, O_RDONLY);
  }
  std::unique_ptr<File> OpenForAppending(const std::string& path) override {
    return OpenFile(path, O_WRONLY | O_CREAT);
  }
};

}  // namespace

FileSystem* PosixFileSystemInstance() {
  static PosixFileSystem files;
  return &files;
}

}  // namespace codepregen
