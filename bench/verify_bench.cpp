// Figures for the check of a code list file ("/verify"): the time to check a
// sound file of 10^7 records of 10 digits, and the peak resident memory of
// the check beside that of a generation run's load of the same file.
//
//   codepregen_verify_bench [RECORDS [FOLDER]]
//
// The file is made once (codes from the run's own generator under all 128
// keys, each kept only when it is two digits away from the issued PINs and
// the codes before it, so that the file is sound) and kept in FOLDER when
// one is given, so that later runs skip making it. Each measurement runs in
// a child process of its own, so that its peak resident memory is its own.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "generation/choose_distance_index.h"
#include "generation/code_generators.h"
#include "generation/code_list_file.h"
#include "generation/code_list_verifier.h"
#include "generation/code_table.h"
#include "generation/random_source.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

constexpr int kLen = 10;
constexpr uint32_t kPins = 100000;

class QuietConsole final : public Console {
 public:
  void WriteLine(const std::string&) override { ++lines; }
  bool ReadLine(std::string*) override { return false; }
  void SetTitle(const std::string&) override {}
  uint64_t lines = 0;
};

// Codes of the run's generator under keys drawn from all 128.
class Codes {
 public:
  explicit Codes(uint32_t seed) : generate_(GeneratorsByLength(kLen)), random_(nullptr, seed) {}
  CodeValue Next() { return generate_(random_, static_cast<uint8_t>(random_.Draw(128))); }

 private:
  CodeGenerator generate_;
  ReproducibleRandom random_;
};

// The issued PINs: codes of the same generator with another seed.
std::vector<CodeValue> IssuedPins() {
  std::vector<CodeValue> pins;
  Codes codes(7);
  for (uint32_t i = 0; i < kPins; ++i) pins.push_back(codes.Next());
  return pins;
}

uint64_t FileSize(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

void MakeSoundFile(const std::string& name, uint32_t records) {
  const std::vector<CodeValue> pins = IssuedPins();
  CodeTable table;
  table.SetCapacity(pins.size() + records + 1);
  for (CodeValue pin : pins) table.Append(pin);
  table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(kLen)));
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  Codes codes(3);
  char record[kLen + 1] = {};
  for (uint32_t written = 0; written < records;) {
    const CodeValue code = codes.Next();
    if (!table.IsDistinctCode(code, kLen)) continue;
    table.Append(code);
    CodeToDigits(code, kLen, record);
    out.write(record, kLen + 1);
    ++written;
  }
  if (!out) throw std::runtime_error("cannot write " + name);
}

double CpuSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
  double wall = 0;
  double cpu = 0;
  double peak_mb = 0;
  int status = -1;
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

void Verify(const std::string& name, bool with_database) {
  Platform& system = SystemPlatform();
  std::unique_ptr<NamedLock> lock = system.locks->Open(CodeListLockName(kLen), name);
  VerifyRequest request;
  request.CodeLen = kLen;
  if (with_database) {
    request.PinsRead = true;
    request.Pins.SetCapacity(CodeTableCapacityFor(kPins));
    for (CodeValue pin : IssuedPins()) request.Pins.Append(pin);
    request.KeysRead = true;
    request.GenKeys = "0-127";
  }
  QuietConsole console;
  const VerifyReport report = VerifyCodeList(request, name, lock.get(), system.files, &console);
  if (report.TotalViolations() != 0) {
    std::fprintf(stderr, "%s\n", VerifySummaryLine(report).c_str());
    _exit(3);
  }
}

// A generation run's start on the same file: the PINs, the index, the load.
void Load(const std::string& name, bool with_pins) {
  Platform& system = SystemPlatform();
  std::unique_ptr<NamedLock> lock = system.locks->Open(CodeListLockName(kLen), name);
  CodeTable table;
  table.SetCapacity(kCodeTableStep);
  if (with_pins) {
    for (CodeValue pin : IssuedPins()) {
      if (table.CodeCount() == table.Capacity()) table.SetCapacity(table.Capacity() * 2);
      table.Append(pin);
    }
  } else {
    table.Append(0);
  }
  table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(kLen)));
  QuietConsole console;
  LoadCodeFile(name, kLen, lock.get(), system.files, &console, &table);
}

}  // namespace
}  // namespace codepregen

int main(int argc, char** argv) {
  using namespace codepregen;
  const uint32_t records = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 10000000;
  std::unique_ptr<test_support::TempDir> temp;
  std::string folder;
  if (argc > 2) {
    folder = std::string(argv[2]) + "/";
  } else {
    temp = std::make_unique<test_support::TempDir>();
    folder = temp->path();
  }
  const std::string name = CodeListFileName(folder, kLen);
  if (FileSize(name) != uint64_t{records} * (kLen + 1)) {
    std::printf("Making %s: %u sound records of %d digits...\n", name.c_str(), records, kLen);
    std::fflush(stdout);
    MakeSoundFile(name, records);
  }
  constexpr int kRepetitions = 3;
  struct Row {
    const char* what;
    bool verify;
    bool database;
  };
  const Row rows[] = {
      {"verify, file alone", true, false},
      {"verify, 10^5 PINs and the key list 0-127", true, true},
      {"generation run's load, sentinel only", false, false},
      {"generation run's load, 10^5 PINs", false, true},
  };
  std::printf("%u records of %d digits; least of %d runs each, each in a child process\n", records,
              kLen, kRepetitions);
  std::printf("%-45s %9s %9s %15s\n", "", "wall, s", "CPU, s", "peak RSS, MB");
  for (const Row& row : rows) {
    Figures least;
    for (int i = 0; i < kRepetitions; ++i) {
      const Figures figures = InChild([&] {
        if (row.verify) {
          Verify(name, row.database);
        } else {
          Load(name, row.database);
        }
      });
      if (i == 0 || figures.wall < least.wall) {
        least.wall = figures.wall;
        least.cpu = figures.cpu;
      }
      if (i == 0 || figures.peak_mb < least.peak_mb) least.peak_mb = figures.peak_mb;
    }
    std::printf("%-45s %9.2f %9.2f %15.1f\n", row.what, least.wall, least.cpu, least.peak_mb);
  }
  return 0;
}
