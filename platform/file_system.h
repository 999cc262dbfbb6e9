// Files the generator shares with other generator processes: opened with the
// sharing the code list file needs, written in whole records, read in
// batches for loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace codepregen {

// An open file. Closing happens in the destructor. Every method throws
// OsFailure with the system's message when the system refuses.
class File {
 public:
  virtual ~File() = default;
  virtual uint64_t Size() = 0;
  virtual void SeekToEnd() = 0;
  // Writes all |size| bytes; a short write is a failure.
  virtual void Write(const void* data, size_t size) = 0;
  // Cuts the file to |size| bytes (never grows it), leaving the position at
  // the new end.
  virtual void Truncate(uint64_t size) = 0;
  // Returns once the data written so far is on the disk (fdatasync,
  // FlushFileBuffers), so that a power loss cannot take it back.
  virtual void Flush() = 0;
  // Reads up to |size| bytes from |offset| into |buffer|. Returns the count
  // read: less than |size| only where the file ends, which for a file of
  // known size means another process cut it meanwhile (a read never faults
  // on a file that shrank, as a mapping of it would).
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens for reading, sharing nothing with other openers; creates an empty
  // file when there is none.
  virtual std::unique_ptr<File> OpenForReading(const std::string& path) = 0;
  // Opens an existing file for reading, sharing nothing with other openers;
  // null when there is none. Never creates a file: a check of a file must
  // leave the folder as it found it.
  virtual std::unique_ptr<File> OpenExistingForReading(const std::string& path) = 0;
  // Opens for writing, and for reading what others appended, while letting
  // others read; creates the file when there is none.
  //
  // For both: on POSIX a new file is for the owner and the owner's
  // group only (the operators share the folder through their group); on
  // Windows it takes the access its folder passes on. Its entry in the
  // folder is on the disk before the call returns (POSIX syncs the folder;
  // NTFS journals it), so that data flushed into it later cannot be lost
  // with the entry.
  virtual std::unique_ptr<File> OpenForAppending(const std::string& path) = 0;
  // Creates |path| for writing, only when nothing stands under that name
  // (never a file overwritten, never a link followed): codes handed over
  // leave the shared folder in it. On POSIX it is for the owner to write and
  // the owner's group to read (0640), whatever the umask; on Windows it takes
  // the access its folder passes on. Its folder entry is on the disk before
  // the call returns. Throws OsFailure naming the file and the reason.
  virtual std::unique_ptr<File> CreateNew(const std::string& path) = 0;
};

}  // namespace codepregen
