#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/os_error_posix.h"
#include "platform/posix_services.h"
#include "platform/regular_file_posix.h"
#include "platform/settings_folder.h"
#include "platform/text_case.h"

namespace codepregen {
namespace {

// A settings key is text: read and write permissions, nothing more.
constexpr mode_t kKeyPermissions = 0666;

std::string TrimBlanks(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The value name of a "Name=Value" line; false for comments, blank lines and
// lines without "=".
bool ParseValueLine(const std::string& line, std::string* name, std::string* value) {
  std::string trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') return false;
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  *name = TrimBlanks(line.substr(0, equals));
  *value = line.substr(equals + 1);
  if (!value->empty() && value->back() == '\r') value->pop_back();
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

constexpr char kReadRefusal[] = "Не удалось прочитать ключ настроек ";

// The key's file as read through one descriptor: its text and what fstat
// said of that descriptor. Operators may share the key's folder, so the name
// may stand for anything by the time it is opened: it is opened as every
// file the program shares with others (see regular_file_posix.h). Returns
// false with errno set when there is no file to read (missing, a folder, or
// closed to this user); throws FileFailure naming the key when something
// else stands in its place or reading fails.
bool ReadKeyFile(const std::string& path, std::string* text, struct stat* info) {
  FileOpening how;
  how.access = O_RDONLY;
  how.refusal = kReadRefusal;
  OpenedFile opened;
  try {
    opened = OpenRegularFile(path, how);
  } catch (const FileFailure& failure) {
    // A folder in the key's place is a key with no values of its own.
    if (failure.Error() == 0 && !S_ISDIR(failure.Found())) throw;
    errno = failure.Error() != 0 ? failure.Error() : EISDIR;
    return false;
  }
  if (!opened.fd) {
    errno = ENOENT;
    return false;
  }
  const int fd = opened.fd.get();
  auto fail = [&path](int error) {
    throw FileFailure(kReadRefusal + path + ": " + std::strerror(error), std::strerror(error),
                      error, 0);
  };
  if (fstat(fd, info) != 0) fail(errno);
  text->clear();
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (got == 0) break;
    text->append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// A run as root takes a key, and each folder above it, only when root alone
// could have written it or put it there. A sticky folder that others may
// write (/tmp) is root's alone as far as the names of root's entries go:
// nobody else may rename or remove them.
bool RootsAlone(const struct stat& st, bool is_folder) {
  const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return st.st_uid == 0 && (!others_write || (is_folder && (st.st_mode & S_ISVTX) != 0));
}

// |subject| and |object| name the key or the folder as the subject and the
// object of a sentence: "ключ"/"ключ", "папка X"/"папку X".
[[noreturn]] void RefuseForRoot(const std::string& key, const std::string& subject,
                                const std::string& object, const struct stat& st) {
  const std::string text =
      "программа запущена от имени root, а " +
      (st.st_uid != 0 ? subject + " принадлежит не root"
                      : object + " может изменить не только root") +
      " (" + Ownership(st) +
      "). От имени root программа читает только ключ root, который может изменить лишь root, "
      "в папках root, которые может изменить лишь root";
  throw FileFailure(kReadRefusal + key + ": " + text, text, 0, 0);
}

// For a run as root: the key's folder with every symbolic link resolved, so
// that what was checked is what is opened, after checking that root alone
// may change each folder from the top of the file system down to it. False
// with errno set when the folder is missing.
bool ResolveRootsFolder(const std::string& folder, const std::string& key, std::string* resolved) {
  std::unique_ptr<char, void (*)(void*)> real(realpath(folder.c_str(), nullptr), std::free);
  if (!real) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    const int error = errno;
    throw FileFailure(kReadRefusal + key + ": " + std::strerror(error), std::strerror(error), error,
                      0);
  }
  *resolved = real.get();
  for (size_t end = 0;;) {
    const std::string part = end == 0 ? std::string("/") : resolved->substr(0, end);
    struct stat st;
    if (lstat(part.c_str(), &st) != 0) {
      const int error = errno;
      throw FileFailure(kReadRefusal + key + ": " + part + ": " + std::strerror(error),
                        std::strerror(error), error, 0);
    }
    // realpath left no link; anything but a folder here was swapped in since.
    if (!S_ISDIR(st.st_mode) || !RootsAlone(st, true)) {
      RefuseForRoot(key, "папка " + part, "папку " + part, st);
    }
    if (end == resolved->size()) break;
    end = resolved->find('/', end + 1);
    if (end == std::string::npos) end = resolved->size();
  }
  return true;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno);
    }
    done += static_cast<size_t>(put);
  }
}

// Reads the key's file; for a run as root (|roots_alone|) only a file that
// root alone may write.
bool ReadKey(const std::string& path, bool roots_alone, std::string* text, struct stat* info) {
  if (!ReadKeyFile(path, text, info)) return false;
  if (roots_alone && !RootsAlone(*info, false)) RefuseForRoot(path, "ключ", "ключ", *info);
  return true;
}

class FolderKey final : public SettingsKey {
 public:
  FolderKey(std::string path, bool roots_alone, std::vector<std::string> lines)
      : path_(std::move(path)), roots_alone_(roots_alone), lines_(std::move(lines)) {}

  bool ReadString(const std::string& name, std::string* value) override {
    std::string line_name, line_value;
    for (const std::string& line : lines_) {
      if (ParseValueLine(line, &line_name, &line_value) && SameIgnoringCase(line_name, name)) {
        *value = line_value;
        return true;
      }
    }
    return false;
  }

  void WriteString(const std::string& name, const std::string& value) override {
    if (name.empty() || name.find_first_of("=\n\r") != std::string::npos ||
        value.find_first_of("\n\r") != std::string::npos) {
      throw OsError(EINVAL);
    }
    // Start from the file as it is now, so that lines other writers changed
    // since the key was opened survive. The new file gets what was read and
    // the mode of the file it was read from, both through one descriptor.
    std::string current;
    struct stat info;
    try {
      if (!ReadKey(path_, roots_alone_, &current, &info)) throw OsError(errno);
    } catch (const FileFailure& failure) {
      // The caller names the value and the key.
      throw OsFailure(failure.Reason());
    }
    std::string text;
    bool written = false;
    std::string line_name, line_value;
    for (const std::string& line : SplitLines(current)) {
      if (ParseValueLine(line, &line_name, &line_value) && SameIgnoringCase(line_name, name)) {
        if (written) continue;  // a later duplicate would never be read
        text += name + "=" + value + "\n";
        written = true;
      } else {
        text += line + "\n";
      }
    }
    if (!written) text += name + "=" + value + "\n";
    ReplaceFile(text, info);
    lines_ = SplitLines(text);
  }

  std::string Location() const override { return path_; }

 private:
  // Readers see either the old file or the new one, never a part. The new
  // file is made afresh (O_EXCL, for this user alone) and changed only
  // through its descriptor. It keeps the old file's group, so the operators
  // still read it, and its read and write permissions only: whoever may have
  // put the old file there, a run by root never leaves a set-user-ID,
  // set-group-ID or executable file with that content behind.
  void ReplaceFile(const std::string& text, const struct stat& old) {
    std::string temp = path_ + ".XXXXXX";
    std::vector<char> temp_name(temp.begin(), temp.end());
    temp_name.push_back('\0');
    UniqueFd fd(mkostemp(temp_name.data(), O_CLOEXEC));
    if (!fd) throw OsError(errno);
    try {
      WriteAll(fd.get(), text);
      struct stat made;
      if (fstat(fd.get(), &made) != 0) throw OsError(errno);
      if (made.st_gid != old.st_gid && fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
        throw OsError(errno);
      }
      if (fchmod(fd.get(), old.st_mode & kKeyPermissions) != 0) throw OsError(errno);
      if (fsync(fd.get()) != 0) throw OsError(errno);
      // A write the file system still held shows as a failed close.
      if (close(fd.Release()) != 0) throw OsError(errno);
      if (rename(temp_name.data(), path_.c_str()) != 0) {
        throw OsError(errno);
      }
    } catch (...) {
      fd.Reset();
      unlink(temp_name.data());
      throw;
    }
  }

  std::string path_;
  bool roots_alone_;
  std::vector<std::string> lines_;
};

class FolderStore final : public SettingsStore {
 public:
  FolderStore(std::string folder, KeyWriters writers)
      : folder_(std::move(folder)), roots_alone_(writers == KeyWriters::kRootAlone) {}

  std::string KeyLocation(const std::string& path) const override {
    std::string parts = path;
    for (char& c : parts) {
      if (c == '\\') c = '/';
    }
    return folder_ + "/HKEY_LOCAL_MACHINE/" + parts;
  }

  std::unique_ptr<SettingsKey> OpenMachineKey(const std::string& path) override {
    std::string folder = folder_ + "/HKEY_LOCAL_MACHINE";
    std::string name;
    size_t start = 0;
    for (;;) {
      size_t end = path.find('\\', start);
      std::string part =
          path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
        return nullptr;
      }
      if (end == std::string::npos) {
        name = part;
        break;
      }
      folder += "/" + part;
      start = end + 1;
    }
    if (roots_alone_ && !ResolveRootsFolder(folder, folder + "/" + name, &folder)) return nullptr;
    const std::string file = folder + "/" + name;
    std::string text;
    struct stat info;
    if (!ReadKey(file, roots_alone_, &text, &info)) return nullptr;
    return std::make_unique<FolderKey>(file, roots_alone_, SplitLines(text));
  }

 private:
  std::string folder_;
  bool roots_alone_;
};

}  // namespace

std::unique_ptr<SettingsStore> MakeFolderSettingsStore(const std::string& folder,
                                                       KeyWriters writers) {
  return std::make_unique<FolderStore>(folder, writers);
}

std::unique_ptr<SettingsStore> MakeSystemSettingsStore() {
  const char* folder = std::getenv(kRegistryFolderVariable);
  // The variable survives "su" without "-" and "sudo -E": a run as root
  // must not take the database of whoever set it.
  const KeyWriters writers =
      getuid() == 0 || geteuid() == 0 ? KeyWriters::kRootAlone : KeyWriters::kAnyone;
  return MakeFolderSettingsStore(folder && *folder ? folder : kDefaultRegistryFolder, writers);
}

SettingsStore* PosixSettingsStoreInstance() {
  static std::unique_ptr<SettingsStore> store = MakeSystemSettingsStore();
  return store.get();
}

}  // namespace codepregen
