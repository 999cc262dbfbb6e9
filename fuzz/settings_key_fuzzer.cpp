// The settings key file on arbitrary bytes, through the real folder store:
// the first input byte picks the "CodeGen" value to record, the rest is the
// key file. Recording the value either fails and leaves the file byte for
// byte as it was, or the key opened again reads the new value back while
// every other name reads as before.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/scratch_files.h"
#include "platform/failure.h"
#include "platform/settings_folder.h"
#include "platform/text_case.h"

using namespace codepregen;
using namespace codepregen::fuzz;

namespace {

// The program's key and the value it records there.
constexpr char kKeyPath[] = "Software\\KALDOR\\KaldorAdmin";
constexpr char kCodeGen[] = "CodeGen";

struct Value {
  std::string text;
  bool accepted;  // a line break would make a second line: refused
};

const std::vector<Value>& Values() {
  static const std::vector<Value> values = {
      {"/opt/codepregen/", true},     {"", true},
      {" /spaced out/ = ; # ", true}, {std::string("zero\0byte/", 10), true},
      {"\xff\xfe\xc3(/", true},       {std::string(5000, 'x') + "/", true},
      {"line\nbreak/", false},        {"carriage\r", false},
  };
  return values;
}

// Names the file could hold: the text before the first "=" of each line, as
// it stands and without blanks around it, and a few fixed ones. The store
// itself says which of them it reads.
// Each name read costs a pass over the whole file: with thousands of lines
// only the first and the last few are asked for.
std::vector<std::string> CandidateNames(const std::string& text) {
  constexpr size_t kFirst = 12;
  constexpr size_t kLast = 4;
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const size_t equals = text.find('=', start);
    if (equals < end) {
      const std::string name = text.substr(start, equals - start);
      names.push_back(name);
      const size_t first = name.find_first_not_of(" \t");
      if (first != std::string::npos) {
        names.push_back(name.substr(first, name.find_last_not_of(" \t") - first + 1));
      }
    }
    start = end + 1;
  }
  if (names.size() > kFirst + kLast) {
    names.erase(names.begin() + kFirst, names.end() - kLast);
  }
  for (const char* name : {"GDB", "codegen", "CODEGEN", ""}) names.push_back(name);
  return names;
}

struct Reading {
  bool found;
  std::string value;
  bool operator==(const Reading& other) const {
    return found == other.found && (!found || value == other.value);
  }
};

Reading Read(SettingsKey& key, const std::string& name) {
  Reading reading{false, {}};
  reading.found = key.ReadString(name, &reading.value);
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = ScratchFolder() + "/registry";
  static const std::string file = folder + "/HKEY_LOCAL_MACHINE/Software/KALDOR/KaldorAdmin";
  static const bool made = [] {
    std::string path = folder;
    for (const char* part : {"", "/HKEY_LOCAL_MACHINE", "/Software", "/KALDOR"}) {
      path += part;
      if (mkdir(path.c_str(), 0700) != 0) return false;
    }
    return true;
  }();
  FUZZ_CHECK(made);
  static std::unique_ptr<SettingsStore> store = MakeFolderSettingsStore(folder);
  static std::string after;
  if (size == 0) return 0;
  const Value& value = Values()[data[0] % Values().size()];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  WriteWholeFile(file, bytes.data(), bytes.size());

  std::unique_ptr<SettingsKey> key = store->OpenMachineKey(kKeyPath);
  FUZZ_CHECK(key != nullptr);
  FUZZ_CHECK(key->Location() == file);
  const std::vector<std::string> names = CandidateNames(bytes);
  std::vector<Reading> before;
  for (const std::string& name : names) before.push_back(Read(*key, name));

  bool written = true;
  try {
    key->WriteString(kCodeGen, value.text);
  } catch (const OsFailure&) {
    written = false;
  }
  FUZZ_CHECK(written == value.accepted);
  if (!written) {
    ReadWholeFile(file, &after);
    FUZZ_CHECK(after == bytes);
    return 0;
  }

  // Both the key that wrote and the key opened afresh from the file.
  std::unique_ptr<SettingsKey> reopened = store->OpenMachineKey(kKeyPath);
  FUZZ_CHECK(reopened != nullptr);
  for (SettingsKey* reader : {key.get(), reopened.get()}) {
    const Reading code_gen = Read(*reader, kCodeGen);
    FUZZ_CHECK(code_gen.found && code_gen.value == value.text);
    for (size_t i = 0; i < names.size(); ++i) {
      if (SameIgnoringCase(names[i], kCodeGen)) continue;
      FUZZ_CHECK(Read(*reader, names[i]) == before[i]);
    }
  }
  return 0;
}
