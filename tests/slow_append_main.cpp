// The program as the crash tests run it: the release core, handed a file
// system whose appends go out record by record, each record in two writes
// with a pause after each, so that a test can kill the process between two
// records or inside one. The pause is CODEPREGEN_TEST_APPEND_DELAY_US
// microseconds. Built for the tests only; never installed.
//
// With CODEPREGEN_TEST_PAUSE_AFTER_FLUSH=N the process stops for good after
// the N-th flush of any file it writes (counted from 1), once the flush is
// done, and says "paused after flush N" on standard output: a test kills it
// there, between two steps that each end with a flush (an export's plan,
// its batch file, its confirmation).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "database/data_module.h"
#include "entry/program.h"
#include "generation/random_source.h"
#include "platform/platform.h"
#include "tests/file_system_wrapper.h"

namespace codepregen::test_support {
namespace {

void Pause(long delay_us) {
  if (delay_us <= 0) return;
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
}

class SlowAppendFile final : public FileWrapper {
 public:
  SlowAppendFile(std::unique_ptr<File> target, size_t record_size, long delay_us)
      : FileWrapper(std::move(target)), record_size_(record_size), delay_us_(delay_us) {}

  void Write(const void* data, size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    const size_t half = record_size_ / 2;
    for (size_t at = 0; at < size; at += record_size_) {
      const size_t record = size - at < record_size_ ? size - at : record_size_;
      const size_t first = record < half ? record : half;
      FileWrapper::Write(bytes + at, first);
      Pause(delay_us_);
      if (record > first) {
        FileWrapper::Write(bytes + at + first, record - first);
        Pause(delay_us_);
      }
    }
  }

 private:
  size_t record_size_;
  long delay_us_;
};

class PausingFile final : public FileWrapper {
 public:
  PausingFile(std::unique_ptr<File> target, long pause_after, long* flushes)
      : FileWrapper(std::move(target)), pause_after_(pause_after), flushes_(flushes) {}

  void Flush() override {
    FileWrapper::Flush();
    if (++*flushes_ != pause_after_) return;
    std::printf("paused after flush %ld\n", pause_after_);
    std::fflush(stdout);
    for (;;) Pause(1000000);
  }

 private:
  long pause_after_;
  long* flushes_;
};

class SlowAppendFileSystem final : public FileSystemWrapper {
 public:
  SlowAppendFileSystem(FileSystem* target, size_t record_size, long delay_us, long pause_after)
      : FileSystemWrapper(target),
        record_size_(record_size),
        delay_us_(delay_us),
        pause_after_(pause_after) {}

  std::unique_ptr<File> OpenForAppending(const std::string& path) override {
    return std::make_unique<PausingFile>(
        std::make_unique<SlowAppendFile>(FileSystemWrapper::OpenForAppending(path), record_size_,
                                         delay_us_),
        pause_after_, &flushes_);
  }
  std::unique_ptr<File> CreateNew(const std::string& path) override {
    return std::make_unique<PausingFile>(FileSystemWrapper::CreateNew(path), pause_after_,
                                         &flushes_);
  }

 private:
  size_t record_size_;
  long delay_us_;
  long pause_after_;
  long flushes_ = 0;
};

}  // namespace
}  // namespace codepregen::test_support

int main(int argc, char** argv) {
  using namespace codepregen;
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // A record is the code's digits and a zero byte; a length the program
    // refuses never reaches an append.
    const int code_len = args.empty() ? 0 : atoi(args[0].c_str());
    const size_t record_size = code_len > 0 ? static_cast<size_t>(code_len) + 1 : 1;
    const char* delay = getenv("CODEPREGEN_TEST_APPEND_DELAY_US");
    Platform platform = SystemPlatform();
    const char* pause = getenv("CODEPREGEN_TEST_PAUSE_AFTER_FLUSH");
    test_support::SlowAppendFileSystem files(platform.files, record_size,
                                             delay ? strtol(delay, nullptr, 10) : 0L,
                                             pause ? strtol(pause, nullptr, 10) : 0L);
    platform.files = &files;
    SecureRandom random(platform.entropy);
    return RunProgram(args, platform, CreateDataModule, random);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitUnexpected;
  }
}
