// Figures for the check of a code list file ("/verify"): the time to check
// 10^7 records, the peak resident memory of the check beside that of a
// generation run's load of the same file, and the check of records whose
// key the key list does not name beside records whose key it names.
//
//   codepregen_verify_bench [RECORDS [FOLDER]]
//
// The files are made once (codes from the run's own generator, each kept
// only when it is two digits away from the issued PINs and the codes before
// it, so that every file is sound and the check does all its work) and kept
// in FOLDER when one is given, so that later runs skip making them. Each
// measurement runs in a child process of its own, so that its peak resident
// memory is its own.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cpu_seconds.h"
#include "generation/code_generators.h"
#include "generation/code_list_file.h"
#include "generation/code_list_verifier.h"
#include "generation/code_table.h"
#include "generation/index/choose_distance_index.h"
#include "generation/key_list.h"
#include "generation/random_source.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

constexpr uint32_t kPins = 100000;
constexpr int kAllKeys = -1;

class QuietConsole final : public Console {
 public:
  void WriteLine(const std::string&) override { ++lines; }
  bool ReadLine(std::string*) override { return false; }
  void SetTitle(const std::string&) override {}
  uint64_t lines = 0;
};

// Codes of the run's generator of |len| digits under |key|, or under keys
// drawn from all 128.
class Codes {
 public:
  Codes(int len, int key, uint32_t seed)
      : generate_(GeneratorsByLength(len)), key_(key), random_(nullptr, seed) {}
  CodeValue Next() {
    const uint8_t key =
        static_cast<uint8_t>(key_ == kAllKeys ? random_.Draw(128) : static_cast<uint32_t>(key_));
    return generate_(random_, key);
  }

 private:
  CodeGenerator generate_;
  int key_;
  ReproducibleRandom random_;
};

// The issued PINs: codes of the generator under all keys, another seed.
std::vector<CodeValue> IssuedPins(int len) {
  std::vector<CodeValue> pins;
  Codes codes(len, kAllKeys, 7);
  for (uint32_t i = 0; i < kPins; ++i) pins.push_back(codes.Next());
  return pins;
}

uint64_t FileSize(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

struct CodeFile {
  const char* folder;  // under the bench's folder
  int len;
  int key;
};

std::string PathOf(const std::string& root, const CodeFile& file) {
  return CodeListFileName(root + file.folder + "/", file.len);
}

void MakeSoundFile(const std::string& root, const CodeFile& file, uint32_t records) {
  mkdir((root + file.folder).c_str(), 0700);
  const std::string name = PathOf(root, file);
  // The program refuses a code list file that others may read or write,
  // as a shared folder's file must not be.
  if (FileSize(name) == uint64_t{records} * (file.len + 1)) {
    chmod(name.c_str(), 0660);
    return;
  }
  std::printf("Making %s: %u sound records of %d digits...\n", name.c_str(), records, file.len);
  std::fflush(stdout);
  const std::vector<CodeValue> pins = IssuedPins(file.len);
  CodeTable table;
  table.SetCapacity(pins.size() + records + 1);
  for (CodeValue pin : pins) table.Append(pin);
  table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(file.len, pins.size() + records)));
  table.ReserveIndex(pins.size() + records);
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  Codes codes(file.len, file.key, 3);
  char record[kMaxCodeLen + 1] = {};
  for (uint32_t written = 0; written < records;) {
    const CodeValue code = codes.Next();
    if (!table.IsDistinctCode(code, file.len)) continue;
    table.Append(code);
    CodeToDigits(code, file.len, record);
    out.write(record, file.len + 1);
    ++written;
  }
  out.close();
  if (!out || chmod(name.c_str(), 0660) != 0) throw std::runtime_error("cannot write " + name);
}

struct Figures {
  double wall = 0;
  double cpu = 0;
  double peak_mb = 0;
};

// Runs |work| in a child process; the child reports its times through a
// pipe, its peak resident memory comes from wait4.
template <typename Work>
Figures InChild(Work work) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double cpu_before = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    double times[2] = {
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        CpuSeconds() - cpu_before};
    if (write(fds[1], times, sizeof(times)) != sizeof(times)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  Figures figures;
  double times[2] = {};
  const bool got = read(fds[0], times, sizeof(times)) == sizeof(times);
  close(fds[0]);
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the measured child failed");
  }
  figures.wall = times[0];
  figures.cpu = times[1];
  figures.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return figures;
}

// The check, as "/verify" makes it; with |gen_keys| the database was read:
// 10^5 issued PINs and that key list. A sound file may still break the key
// rule (records of keys the list does not name), nothing else.
void Verify(const std::string& name, int len, const char* gen_keys) {
  Platform& system = SystemPlatform();
  std::unique_ptr<NamedLock> lock = system.locks->Open(CodeListLockName(len), name);
  VerifyRequest request;
  request.CodeLen = len;
  if (gen_keys) {
    request.PinsRead = true;
    request.Pins.SetCapacity(CodeTableCapacityFor(kPins));
    for (CodeValue pin : IssuedPins(len)) request.Pins.Append(pin);
    request.KeysRead = true;
    request.GenKeys = gen_keys;
  }
  QuietConsole console;
  const VerifyReport report = VerifyCodeList(request, name, lock.get(), system.files, &console);
  if (report.TotalViolations() != report.Violations[kRuleKey]) {
    std::fprintf(stderr, "%s\n", VerifySummaryLine(report).c_str());
    _exit(3);
  }
}

// A generation run's start on the same file under |gen_keys|: the PINs or
// the sentinel, the index the run would take, the load.
void Load(const std::string& name, int len, const char* gen_keys, bool with_pins) {
  Platform& system = SystemPlatform();
  std::unique_ptr<NamedLock> lock = system.locks->Open(CodeListLockName(len), name);
  CodeTable table;
  table.SetCapacity(kCodeTableStep);
  if (with_pins) {
    for (CodeValue pin : IssuedPins(len)) {
      if (table.CodeCount() == table.Capacity()) table.SetCapacity(table.Capacity() * 2);
      table.Append(pin);
    }
  } else {
    table.Append(0);
  }
  table.UseIndex(ChooseDistanceIndex(
      IndexNeeds::ForKeys(len, KeyListForLength(gen_keys, len), kNoMemoryCeiling)));
  QuietConsole console;
  LoadCodeFile(name, len, lock.get(), system.files, &console, &table);
}

}  // namespace
}  // namespace codepregen

int main(int argc, char** argv) {
  using namespace codepregen;
  const uint32_t records = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 10000000;
  std::unique_ptr<test_support::TempDir> temp;
  std::string root;
  if (argc > 2) {
    // A folder that does not exist yet is made, so that the files kept for
    // later runs can go anywhere.
    mkdir(argv[2], 0700);
    root = std::string(argv[2]) + "/";
  } else {
    temp = std::make_unique<test_support::TempDir>();
    root = temp->path();
  }
  const CodeFile all_keys = {"all-keys", 10, kAllKeys};
  const CodeFile listed = {"key-5", 11, 5};
  const CodeFile foreign = {"key-6", 11, 6};
  for (const CodeFile& file : {all_keys, listed, foreign}) MakeSoundFile(root, file, records);

  constexpr int kRepetitions = 3;
  struct Row {
    const char* what;
    const CodeFile* file;
    bool verify;
    const char* gen_keys;  // null: no database (verify) or the PINs left out (load)
  };
  const Row rows[] = {
      {"10 digits, all keys: verify, file alone", &all_keys, true, nullptr},
      {"10 digits, all keys: verify, PINs, key list 0-127", &all_keys, true, "0-127"},
      {"10 digits, all keys: verify, PINs, key list 5", &all_keys, true, "5"},
      {"10 digits, all keys: run's load, sentinel, 0-127", &all_keys, false, nullptr},
      {"10 digits, all keys: run's load, PINs, 0-127", &all_keys, false, "0-127"},
      {"11 digits, key 5: verify, PINs, key list 5", &listed, true, "5"},
      {"11 digits, key 6: verify, PINs, key list 5", &foreign, true, "5"},
  };
  std::printf("%u records per file; least of %d runs each, each in a child process\n", records,
              kRepetitions);
  std::printf("%-52s %9s %9s %15s\n", "", "wall, s", "CPU, s", "peak RSS, MB");
  double listed_cpu = 0;
  double foreign_cpu = 0;
  for (const Row& row : rows) {
    const std::string name = PathOf(root, *row.file);
    Figures least;
    for (int i = 0; i < kRepetitions; ++i) {
      const Figures figures = InChild([&] {
        if (row.verify) {
          Verify(name, row.file->len, row.gen_keys);
        } else {
          Load(name, row.file->len, "0-127", row.gen_keys != nullptr);
        }
      });
      if (i == 0 || figures.cpu < least.cpu) {
        least.wall = figures.wall;
        least.cpu = figures.cpu;
      }
      if (i == 0 || figures.peak_mb < least.peak_mb) least.peak_mb = figures.peak_mb;
    }
    std::printf("%-52s %9.2f %9.2f %15.1f\n", row.what, least.wall, least.cpu, least.peak_mb);
    std::fflush(stdout);
    if (row.file == &listed) listed_cpu = least.cpu;
    if (row.file == &foreign) foreign_cpu = least.cpu;
  }
  std::printf("records of a key outside the list / records of a listed key, CPU: %.2f\n",
              foreign_cpu / listed_cpu);
  return 0;
}
