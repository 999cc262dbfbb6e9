// Files the fuzz targets write and read back for every input: plain system
// calls into a buffer that is reused, because at tens of thousands of inputs a
// second the streams' buffers and locales would cost more than the code under
// test.
#pragma once

#include <string>

namespace codepregen::fuzz {

// A folder of this process's own, made on the first call and the same for
// every later one: in TMPDIR when set, else in /dev/shm when writable (a
// file rewritten for every input never reaches a disk), else in /tmp.
const std::string& ScratchFolder();

// Replaces the contents of |path| (created 0600 when missing) by |size|
// bytes. Traps on any failure: the target's own set-up must not fail.
void WriteWholeFile(const std::string& path, const void* data, size_t size);

// The whole file at |path|, in |contents| (its buffer is reused). Traps when
// the file cannot be read.
void ReadWholeFile(const std::string& path, std::string* contents);

}  // namespace codepregen::fuzz
