// The Win32 implementations of the platform services. The rest of the program
// reaches them only through SystemPlatform().
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace codepregen {

class Win32Console final : public Console {
 public:
  void WriteLine(const std::string& line) override;
  bool ReadLine(std::string* line) override;
  void SetTitle(const std::string& title) override;
};

class Win32MessageBoxes final : public MessageBoxes {
 public:
  void ShowError(const std::string& caption, const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
};

class Win32Clock final : public Clock {
 public:
  uint32_t TickCount() override;
  CalendarTime LocalNow() override;
  CalendarTime UtcNow() override;
};

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> OpenForReading(const std::string& path) override;
  std::unique_ptr<File> OpenExistingForReading(const std::string& path) override;
  std::unique_ptr<File> OpenForAppending(const std::string& path) override;
  std::unique_ptr<MappedView> MapReadOnly(File* file) override;
};

class Win32NamedLocks final : public NamedLocks {
 public:
  std::unique_ptr<NamedLock> Open(const std::string& name) override;
};

class Win32Process final : public Process {
 public:
  bool LowerThreadPriority() override;
  std::string ProgramPath() override;
  std::string ProgramDirectory() override;
};

class Win32Entropy final : public EntropySource {
 public:
  void Fill(void* buffer, size_t size) override;
};

class Win32SettingsStore final : public SettingsStore {
 public:
  std::unique_ptr<SettingsKey> OpenMachineKey(const std::string& path) override;
};

}  // namespace codepregen
