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
#include "platform/settings_folder.h"
#include "platform/text_case.h"

namespace codepregen {
namespace {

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

// Reads the whole file into lines. Returns false with errno set when the file
// cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  int stat_result = fstat(fd, &info);
  if (stat_result != 0 || !S_ISREG(info.st_mode)) {
    int error = stat_result != 0 ? errno : EISDIR;
    close(fd);
    errno = error;
    return false;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  *lines = SplitLines(text);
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
    // since the key was opened survive.
    std::vector<std::string> lines;
    if (!ReadLines(path_, &lines)) throw OsError(errno);
    std::string text;
    bool written = false;
    std::string line_name, line_value;
    for (const std::string& line : lines) {
      if (ParseValueLine(line, &line_name, &line_value) && SameIgnoringCase(line_name, name)) {
        if (written) continue;  // a later duplicate would never be read
        text += name + "=" + value + "\n";
        written = true;
      } else {
        text += line + "\n";
      }
    }
    if (!written) text += name + "=" + value + "\n";
    ReplaceFile(text);
    lines_ = SplitLines(text);
  }

  std::string Location() const override { return path_; }

 private:
  // Readers see either the old file or the new one, never a part.
  void ReplaceFile(const std::string& text) {
    struct stat info;
    if (stat(path_.c_str(), &info) != 0) throw OsError(errno);
    std::string temp = path_ + ".XXXXXX";
    std::vector<char> temp_name(temp.begin(), temp.end());
    temp_name.push_back('\0');
    int fd = mkstemp(temp_name.data());
    if (fd < 0) throw OsError(errno);
    try {
      if (fchmod(fd, info.st_mode & 07777) != 0) {
        throw OsError(errno);
      }
      WriteAll(fd, text);
      if (fsync(fd) != 0) throw OsError(errno);
      int closed = close(fd);
      fd = -1;
      if (closed != 0) throw OsError(errno);
      if (rename(temp_name.data(), path_.c_str()) != 0) {
        throw OsError(errno);
      }
    } catch (...) {
      if (fd >= 0) close(fd);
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
    std::vector<std::string> lines;
    if (!ReadLines(file, &lines)) return nullptr;
    return std::make_unique<FolderKey>(file, std::move(lines));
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
