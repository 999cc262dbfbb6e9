/*
 * Moves whole files to and from memory with raw descriptors, each call opening and closing its
 * own, so only the folder name outlives a call.
 */
#include "fuzz/scratch_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace codepregen::fuzz {

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* base = getenv("TMPDIR");
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/codepregen-fuzz-XXXXXX";
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real folder name.
    if (!mkdtemp(pattern.data())) __builtin_trap();
    return pattern;
  }();
  return folder;
}

void WriteWholeFile(const std::string& path, const void* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) __builtin_trap();
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) __builtin_trap();
    // A short write is legal: the loop goes on from the first byte not yet taken.
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  if (close(fd) != 0) __builtin_trap();
}

void ReadWholeFile(const std::string& path, std::string* contents) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) __builtin_trap();
  // One read more than the size, to see the end even if the file grew.
  contents->resize(static_cast<size_t>(info.st_size) + 1);
  size_t got = 0;
  for (;;) {
    // A full buffer must grow first: a read of zero bytes returns 0, which would pass for the end.
    // A 10-byte file gets 11 bytes, so the second read asks for 1.
    if (got == contents->size()) contents->resize(got * 2);
    const ssize_t n = read(fd, &(*contents)[got], contents->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) __builtin_trap();
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  contents->resize(got);
}

}  // namespace codepregen::fuzz
