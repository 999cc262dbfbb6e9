#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

class FolderKey final : public SettingsKey {
 public:
  FolderKey(std::string path, std::vector<std::string> lines)
      : path_(std::move(path)), lines_(std::move(lines)) {}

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
      if (!ReadKeyFile(path_, &current, &info)) throw OsError(errno);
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
      if (made.st_gid != old.st_gid &&
          fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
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
  std::vector<std::string> lines_;
};

class FolderStore final : public SettingsStore {
 public:
  explicit FolderStore(std::string folder) : folder_(std::move(folder)) {}

  std::string KeyLocation(const std::string& path) const override {
    std::string parts = path;
    for (char& c : parts) {
      if (c == '\\') c = '/';
    }
    return folder_ + "/HKEY_LOCAL_MACHINE/" + parts;
  }

  std::unique_ptr<SettingsKey> OpenMachineKey(const std::string& path) override {
    std::string file = folder_ + "/HKEY_LOCAL_MACHINE";
    size_t start = 0;
    for (;;) {
      size_t end = path.find('\\', start);
      std::string part =
          path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
        return nullptr;
      }
      file += "/" + part;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    std::string text;
    struct stat info;
    if (!ReadKeyFile(file, &text, &info)) return nullptr;
    return std::make_unique<FolderKey>(file, SplitLines(text));
  }

 private:
  std::string folder_;
};

}  // namespace

std::unique_ptr<SettingsStore> MakeFolderSettingsStore(const std::string& folder) {
  return std::make_unique<FolderStore>(folder);
}

std::unique_ptr<SettingsStore> MakeSystemSettingsStore() {
  const char* folder = std::getenv(kRegistryFolderVariable);
  return MakeFolderSettingsStore(folder && *folder ? folder : kDefaultRegistryFolder);
}

SettingsStore* PosixSettingsStoreInstance() {
  static std::unique_ptr<SettingsStore> store = MakeSystemSettingsStore();
  return store.get();
}

}  // namespace codepregen
