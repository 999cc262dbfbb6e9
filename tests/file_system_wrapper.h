// Forwarding wrappers of the file interfaces: every call goes to the wrapped
// object, so a test that needs a file system behaving differently in one
// way (a full disk, slow writes) overrides that one call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "platform/failure.h"
#include "platform/file_system.h"

namespace codepregen::test_support {

class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}
  File* target() const { return target_.get(); }

  uint64_t Size() override { return target_->Size(); }
  void SeekToEnd() override { target_->SeekToEnd(); }
  void Write(const void* data, size_t size) override { target_->Write(data, size); }
  void Truncate(uint64_t size) override { target_->Truncate(size); }
  void Flush() override { target_->Flush(); }
  size_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
    return target_->ReadAt(offset, buffer, size);
  }

 private:
  std::unique_ptr<File> target_;
};

class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem* target) : target_(target) {}
  FileSystem* target() const { return target_; }

  std::unique_ptr<File> OpenForReading(const std::string& path) override {
    return target_->OpenForReading(path);
  }
  std::unique_ptr<File> OpenExistingForReading(const std::string& path) override {
    return target_->OpenExistingForReading(path);
  }
  std::unique_ptr<File> OpenForAppending(const std::string& path) override {
    return target_->OpenForAppending(path);
  }
  std::unique_ptr<File> CreateNew(const std::string& path) override {
    return target_->CreateNew(path);
  }

 private:
  FileSystem* target_;
};

// The real files on a disk with room for |room| more bytes of appends: a
// write past it puts out what fits and fails as a full disk does. Counts
// the bytes read too.
class SmallDisk : public FileSystemWrapper {
 public:
  class SmallDiskFile : public FileWrapper {
   public:
    SmallDiskFile(std::unique_ptr<File> real, SmallDisk* disk)
        : FileWrapper(std::move(real)), disk_(disk) {}
    size_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
      const size_t read = FileWrapper::ReadAt(offset, buffer, size);
      disk_->bytes_read += read;
      return read;
    }
    void Write(const void* data, size_t size) override {
      const size_t part = std::min(size, disk_->room);
      FileWrapper::Write(data, part);
      disk_->room -= part;
      if (part < size) throw OsFailure("No space left on device");
    }

   private:
    SmallDisk* disk_;
  };
  explicit SmallDisk(FileSystem* real) : FileSystemWrapper(real) {}
  std::unique_ptr<File> OpenForAppending(const std::string& path) override {
    return std::make_unique<SmallDiskFile>(FileSystemWrapper::OpenForAppending(path), this);
  }
  size_t room = SIZE_MAX;
  uint64_t bytes_read = 0;
};

// The real files, each of which a writer that ignores the lock changes
// when it is read from its start the second time: byte |byte| written at
// |offset| of the real file, before that reading's first byte. Changed()
// says whether the writer got in: on Windows a reader that shares nothing
// keeps it out.
class ChangedAtSecondReading : public FileSystemWrapper {
 public:
  class ChangedFile : public FileWrapper {
   public:
    ChangedFile(std::unique_ptr<File> real, std::string path, ChangedAtSecondReading* how)
        : FileWrapper(std::move(real)), path_(std::move(path)), how_(how) {}
    size_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
      if (offset == 0 && ++readings_ == 2) {
        std::fstream out(path_, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(how_->offset_));
        out.write(&how_->byte_, 1);
        out.flush();
        how_->changed_ = how_->changed_ || static_cast<bool>(out);
      }
      return FileWrapper::ReadAt(offset, buffer, size);
    }

   private:
    std::string path_;
    ChangedAtSecondReading* how_;
    int readings_ = 0;
  };
  ChangedAtSecondReading(FileSystem* real, uint64_t offset, char byte)
      : FileSystemWrapper(real), offset_(offset), byte_(byte) {}
  bool Changed() const { return changed_; }
  std::unique_ptr<File> OpenForReading(const std::string& path) override {
    return std::make_unique<ChangedFile>(FileSystemWrapper::OpenForReading(path), path, this);
  }
  std::unique_ptr<File> OpenExistingForReading(const std::string& path) override {
    std::unique_ptr<File> real = FileSystemWrapper::OpenExistingForReading(path);
    if (!real) return real;
    return std::make_unique<ChangedFile>(std::move(real), path, this);
  }

 private:
  uint64_t offset_;
  char byte_;
  bool changed_ = false;
};

}  // namespace codepregen::test_support
