// Forwarding wrappers of the file interfaces: every call goes to the wrapped
// object, so a test that needs a file system behaving differently in one
// way (a full disk, slow writes) overrides that one call.
#pragma once

#include <memory>
#include <string>
#include <utility>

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

 private:
  FileSystem* target_;
};

}  // namespace codepregen::test_support
