// How long a regular append holds the code list file's lock against the
// number of records other generators appended since this one last read the
// file: the catch-up (reading their records, taking them into the table and
// its index, finding the pending codes near one of them) and the write of
// the pending codes with its flush.
//
//   codepregen_catch_up_bench [LEN [KEYS [KNOWN [PENDING [COUNT...]]]]]
//
// Defaults: 12 digits, keys 1-5,7,64-70, 10^7 records known from the load,
// 10^6 pending codes, others' counts 10^5, 10^6, 10^7 and 10^8. Others'
// records are codes of their own generator under the same keys, one in a
// thousand of them a code within one digit of a pending one (so that the
// append has codes to drop). A last row per count, "crafted", appends
// near-copies of the known records instead: every one of them is near a
// code the run knows. Each row runs in a child process of its own, so that
// its peak resident memory is its own; the files go in a temporary folder
// under the current one (the system's temporary folder may be in memory,
// where the flush costs nothing) and are removed after each row.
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
#include "generation/index/choose_distance_index.h"
#include "generation/code_generators.h"
#include "generation/code_list_file.h"
#include "generation/code_table.h"
#include "generation/key_list.h"
#include "generation/random_source.h"
#include "platform/memory_budget.h"
#include "platform/platform.h"

namespace codepregen {
namespace {

class QuietConsole final : public Console {
 public:
  void WriteLine(const std::string&) override {}
  bool ReadLine(std::string*) override { return false; }
  void SetTitle(const std::string&) override {}
};

// Codes of the run's generator under keys drawn from |keys|.
class Codes {
 public:
  Codes(int len, const KeyList& keys, uint32_t seed)
      : generate_(GeneratorsByLength(len)), keys_(keys), random_(nullptr, seed) {}
  CodeValue Next() {
    const uint32_t pick = random_.Draw(static_cast<uint32_t>(keys_.KeyCount));
    return generate_(random_, keys_.KeyTable[pick]);
  }
  uint32_t Draw(uint32_t n) { return random_.Draw(n); }

 private:
  CodeGenerator generate_;
  KeyList keys_;
  ReproducibleRandom random_;
};

// |code| with one digit (of |len|) changed.
CodeValue NearCopy(CodeValue code, int len, uint32_t position, uint32_t step) {
  const int shift = 4 * static_cast<int>(position % static_cast<uint32_t>(len));
  const CodeValue digit = (code >> shift) & 0xF;
  const CodeValue other = (digit + 1 + step % 9) % 10;
  return (code & ~(CodeValue{0xF} << shift)) | (other << shift);
}

class RecordWriter {
 public:
  RecordWriter(const std::string& name, int len, std::ios::openmode mode)
      : out_(name, std::ios::binary | mode), len_(len) {}
  void Put(CodeValue code) {
    char record[kMaxCodeLen + 1];
    CodeToDigits(code, len_, record);
    record[len_] = '\0';
    buffer_.append(record, static_cast<size_t>(len_) + 1);
    if (buffer_.size() >= (1u << 20)) Flush();
  }
  void Close() {
    Flush();
    out_.close();
    if (!out_) throw std::runtime_error("cannot write the code list file");
  }

 private:
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  std::ofstream out_;
  int len_;
  std::string buffer_;
};

struct Figures {
  double hold = 0;  // wall seconds of the append
  double cpu = 0;   // processor seconds of the append, every thread
  double peak_mb = 0;
  uint64_t taken_in = 0;
  uint64_t dropped = 0;
  uint64_t written = 0;
};

struct Row {
  int len;
  KeyList keys;
  uint32_t known;
  uint32_t pending;
  uint64_t others;
  bool crafted;
};

// One run's regular append after others appended: measured in this process.
Figures MeasureAppend(const std::string& folder, const Row& row) {
  Platform& system = SystemPlatform();
  const std::string name = CodeListFileName(folder, row.len);
  Codes codes(row.len, row.keys, 3);
  std::vector<CodeValue> known;
  known.reserve(row.known);
  {
    RecordWriter out(name, row.len, std::ios::trunc);
    for (uint32_t i = 0; i < row.known; ++i) {
      known.push_back(codes.Next());
      out.Put(known.back());
    }
    out.Close();
  }
  chmod(name.c_str(), 0660);
  std::unique_ptr<NamedLock> lock = system.locks->Open(CodeListLockName(row.len), name);
  MemoryBudget budget;
  CodeTable table(&budget);
  table.SetCapacity(kCodeTableStep);
  table.Append(0);
  table.UseIndex(ChooseDistanceIndex(IndexNeeds::ForRun(row.len, row.keys, &budget)));
  QuietConsole console;
  SharedCodeList list(name, row.len, lock.get(), system.files, &console);
  list.Load(&table);
  table.MarkWritten();
  std::vector<CodeValue> pending;
  pending.reserve(row.pending);
  while (pending.size() < row.pending) {
    const CodeValue code = codes.Next();
    if (!table.IsDistinctCode(code, row.len)) continue;
    if (table.CodeCount() == table.Capacity()) table.SetCapacity(table.GrownCapacity());
    table.Append(code);
    pending.push_back(code);
  }
  {
    RecordWriter out(name, row.len, std::ios::app);
    Codes theirs(row.len, row.keys, 11);
    for (uint64_t i = 0; i < row.others; ++i) {
      if (row.crafted) {
        const CodeValue original = known[theirs.Draw(row.known)];
        out.Put(NearCopy(original, row.len, theirs.Draw(64), theirs.Draw(9)));
      } else if (i % 1000 == 999 && !pending.empty()) {
        const CodeValue original = pending[theirs.Draw(row.pending)];
        out.Put(NearCopy(original, row.len, theirs.Draw(64), theirs.Draw(9)));
      } else {
        out.Put(theirs.Next());
      }
    }
    out.Close();
  }
  std::vector<CodeValue>().swap(known);
  std::vector<CodeValue>().swap(pending);
  AppendCounts counts;
  const double cpu_before = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  list.Append(&table, SharedCodeList::Others::kTakeIn, &counts);
  Figures figures;
  figures.hold = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.cpu = CpuSeconds() - cpu_before;
  figures.taken_in = counts.taken_in;
  figures.dropped = counts.dropped;
  figures.written = counts.written;
  unlink(name.c_str());
  unlink((folder + CodeListLockName(row.len)).c_str());
  return figures;
}

// Runs MeasureAppend in a child process; the figures come back through a
// pipe, the peak resident memory from wait4.
Figures InChild(const std::string& folder, const Row& row) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    try {
      const Figures figures = MeasureAppend(folder, row);
      if (write(fds[1], &figures, sizeof figures) != sizeof figures) _exit(2);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "failed: %s\n", failure.what());
      _exit(3);
    }
    _exit(0);
  }
  close(fds[1]);
  Figures figures;
  const bool got = read(fds[0], &figures, sizeof figures) == sizeof figures;
  close(fds[0]);
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the measured child failed");
  }
  figures.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return figures;
}

}  // namespace
}  // namespace codepregen

int main(int argc, char** argv) {
  using namespace codepregen;
  Row row;
  row.len = argc > 1 ? std::atoi(argv[1]) : 12;
  row.keys = KeyListForLength(argc > 2 ? argv[2] : "1-5,7,64-70", row.len);
  row.known = argc > 3 ? static_cast<uint32_t>(std::strtod(argv[3], nullptr)) : 10000000;
  row.pending = argc > 4 ? static_cast<uint32_t>(std::strtod(argv[4], nullptr)) : 1000000;
  std::vector<uint64_t> counts;
  for (int i = 5; i < argc; ++i)
    counts.push_back(static_cast<uint64_t>(std::strtod(argv[i], nullptr)));
  if (counts.empty()) counts = {100000, 1000000, 10000000, 100000000};
  char folder[] = "catch-up-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string root = std::string(folder) + "/";
  std::printf("%d digits, keys %s, %u records known, %u codes pending\n", row.len,
              argc > 2 ? argv[2] : "1-5,7,64-70", row.known, row.pending);
  std::printf("%-8s %12s %10s %10s %14s %10s %12s\n", "others", "taken in", "hold, s", "CPU, s",
              "s per 10^7", "dropped", "peak RSS, MB");
  for (const bool crafted : {false, true}) {
    for (const uint64_t count : counts) {
      row.others = count;
      row.crafted = crafted;
      const Figures figures = InChild(root, row);
      std::printf("%-8s %12llu %10.3f %10.3f %14.3f %10llu %12.0f\n",
                  crafted ? "crafted" : "theirs", static_cast<unsigned long long>(figures.taken_in),
                  figures.hold, figures.cpu, figures.hold * 1e7 / static_cast<double>(count),
                  static_cast<unsigned long long>(figures.dropped), figures.peak_mb);
      std::fflush(stdout);
    }
  }
  rmdir(folder);
  return 0;
}
