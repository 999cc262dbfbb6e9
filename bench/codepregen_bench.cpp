// Figures behind docs/performance.md: the distance test per candidate, with
// the index and with the plain scan; whole runs to saturation; loading a big
// code list file. And behind docs/reliability.md: one report's append with
// and without its flush to the disk.
//
//   codepregen_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "generation/code_generators.h"
#include "generation/code_list_file.h"
#include "generation/code_table.h"
#include "generation/generation_run.h"
#include "generation/index/block_hash_index.h"
#include "generation/index/choose_distance_index.h"
#include "generation/index/keyed_bitmap_index.h"
#include "generation/index/part_pairs_index.h"
#include "generation/key_list.h"
#include "generation/neighbour_pins.h"
#include "generation/random_source.h"
#include "tests/file_system_wrapper.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeClock;
using test_support::FakeConsole;
using test_support::FakeMessageBoxes;
using test_support::TempDir;

// Codes as the run's generator makes them, under keys drawn from all 128, so
// that keyed lengths spread over their whole space.
class Codes {
 public:
  Codes(int code_len, uint32_t seed)
      : len_(code_len), generate_(GeneratorsByLength(code_len)), random_(nullptr, seed) {}
  CodeValue Next() { return generate_(random_, static_cast<uint8_t>(random_.Draw(128))); }

 private:
  int len_;
  CodeGenerator generate_;
  ReproducibleRandom random_;
};

// ---------------------------------------------------------------------------
// Per candidate.

// A table of |count| codes filled as the code list file fills it, and
// candidates to test against it. The last one built is kept, so that the
// index and the scan benchmarks of one size share it.
struct FilledTable {
  int len = 0;
  uint32_t count = 0;
  CodeTable table;
  std::vector<CodeValue> candidates;
};

FilledTable& TableFor(int len, uint32_t count) {
  static std::unique_ptr<FilledTable> kept;
  if (kept && kept->len == len && kept->count == count) return *kept;
  kept.reset();
  auto filled = std::make_unique<FilledTable>();
  filled->len = len;
  filled->count = count;
  filled->table.SetCapacity(CodeTableCapacityFor(count));
  filled->table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(len)));
  Codes stored(len, 1);
  CodeValue* spare = filled->table.Spare();
  for (uint32_t i = 0; i < count; ++i) spare[i] = stored.Next();
  filled->table.CommitSpare(count);
  Codes candidates(len, 2);
  for (int i = 0; i < (1 << 16); ++i) filled->candidates.push_back(candidates.Next());
  kept = std::move(filled);
  return *kept;
}

template <bool kByIndex>
void BM_DistanceTest(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  const uint32_t count = static_cast<uint32_t>(state.range(1));
  FilledTable& filled = TableFor(len, count);
  const CodeTable& table = filled.table;
  const std::vector<CodeValue>& candidates = filled.candidates;
  size_t next = 0;
  uint64_t accepted = 0;
  for (auto _ : state) {
    CodeValue candidate = candidates[next++ & (candidates.size() - 1)];
    bool distinct = kByIndex ? table.IsDistinctCode(candidate, len)
                             : table.IsDistinctCodeByScan(candidate, len);
    benchmark::DoNotOptimize(distinct);
    accepted += distinct;
  }
  state.counters["accepted"] =
      benchmark::Counter(static_cast<double>(accepted) / static_cast<double>(state.iterations()));
  const double bytes =
      static_cast<double>((table.Capacity() - table.FirstHeld()) * sizeof(CodeValue)) +
      (kByIndex ? static_cast<double>(table.IndexMemoryBytes()) : 0.0);
  state.counters["bytes_per_code"] = bytes / count;
}

// The same, with the index's memory for the candidate |kAhead| places on
// asked for before each test, and the stored codes it matches half-way
// there, as a loop that draws its candidates ahead does: the look-ups' cache
// misses overlap.
void BM_DistanceTestPipelined(benchmark::State& state) {
  constexpr size_t kAhead = 8;
  const int len = static_cast<int>(state.range(0));
  const uint32_t count = static_cast<uint32_t>(state.range(1));
  FilledTable& filled = TableFor(len, count);
  const CodeTable& table = filled.table;
  const std::vector<CodeValue>& candidates = filled.candidates;
  const size_t mask = candidates.size() - 1;
  size_t next = 0;
  for (size_t i = 0; i < kAhead; ++i) table.PrefetchDistanceTest(candidates[i]);
  for (auto _ : state) {
    table.PrefetchDistanceTest(candidates[(next + kAhead) & mask]);
    table.PrefetchDistanceTestMatches(candidates[(next + kAhead / 2) & mask]);
    bool distinct = table.IsDistinctCode(candidates[next++ & mask], len);
    benchmark::DoNotOptimize(distinct);
  }
}

// A run's table under the key list "1": stored codes and candidates under
// key 1, so that the keyed bitmap serves.
struct OneKeyTable {
  int len = 0;
  uint32_t count = 0;
  CodeTable table;
  std::vector<CodeValue> candidates;
};

OneKeyTable& OneKeyTableFor(int len, uint32_t count) {
  static std::unique_ptr<OneKeyTable> kept;
  if (kept && kept->len == len && kept->count == count) return *kept;
  kept.reset();
  auto filled = std::make_unique<OneKeyTable>();
  filled->len = len;
  filled->count = count;
  filled->table.SetCapacity(CodeTableCapacityFor(count));
  filled->table.UseIndex(
      ChooseDistanceIndex(IndexNeeds::ForKeys(len, ParseGenKeys("1"), kNoMemoryCeiling)));
  CodeGenerator generate = GeneratorsByLength(len);
  ReproducibleRandom stored(nullptr, 1);
  CodeValue* spare = filled->table.Spare();
  for (uint32_t i = 0; i < count; ++i) spare[i] = generate(stored, 1);
  filled->table.CommitSpare(count);
  ReproducibleRandom candidates(nullptr, 2);
  for (int i = 0; i < (1 << 16); ++i) filled->candidates.push_back(generate(candidates, 1));
  kept = std::move(filled);
  return *kept;
}

template <bool kPipelined>
void BM_DistanceTestOneKey(benchmark::State& state) {
  constexpr size_t kAhead = 8;
  const int len = static_cast<int>(state.range(0));
  const uint32_t count = static_cast<uint32_t>(state.range(1));
  OneKeyTable& filled = OneKeyTableFor(len, count);
  const CodeTable& table = filled.table;
  const std::vector<CodeValue>& candidates = filled.candidates;
  const size_t mask = candidates.size() - 1;
  size_t next = 0;
  uint64_t accepted = 0;
  for (auto _ : state) {
    if (kPipelined) table.PrefetchDistanceTest(candidates[(next + kAhead) & mask]);
    bool distinct = table.IsDistinctCode(candidates[next++ & mask], len);
    benchmark::DoNotOptimize(distinct);
    accepted += distinct;
  }
  state.counters["accepted"] =
      benchmark::Counter(static_cast<double>(accepted) / static_cast<double>(state.iterations()));
  state.counters["index_MB"] = static_cast<double>(table.IndexMemoryBytes()) / 1e6;
}

// A run's table under a key list, for the indexes that serve where no
// bitmap fits: stored codes and candidates under the list's keys. Most
// codes come as a file's records, the last 1/64 one by one, as a run adds
// them (so the part-pairs index holds some in its recent part).
struct KeyedTable {
  int len = 0;
  std::string keys;
  uint32_t count = 0;
  bool by_keys = false;
  CodeTable table;
  std::vector<CodeValue> candidates;
};

KeyedTable& KeyedTableFor(int len, const char* keys_text, uint32_t count, bool by_keys) {
  static std::unique_ptr<KeyedTable> kept;
  if (kept && kept->len == len && kept->keys == keys_text && kept->count == count &&
      kept->by_keys == by_keys) {
    return *kept;
  }
  kept.reset();
  auto filled = std::make_unique<KeyedTable>();
  filled->len = len;
  filled->keys = keys_text;
  filled->count = count;
  filled->by_keys = by_keys;
  const KeyList keys = ParseGenKeys(keys_text);
  filled->table.SetCapacity(CodeTableCapacityFor(count));
  if (by_keys) {
    // No memory for a keyed bitmap: the part-pairs index shaped by the keys.
    filled->table.UseIndex(ChooseDistanceIndex(IndexNeeds::ForKeys(len, keys, 0)));
  } else {
    filled->table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(len)));
  }
  CodeGenerator generate = GeneratorsByLength(len);
  ReproducibleRandom stored(nullptr, 1);
  auto next = [&](ReproducibleRandom& random) {
    return generate(random, keys.KeyTable[random.Draw(static_cast<uint32_t>(keys.KeyCount))]);
  };
  const uint32_t records = count - count / 64;
  CodeValue* spare = filled->table.Spare();
  for (uint32_t i = 0; i < records; ++i) spare[i] = next(stored);
  filled->table.CommitSpare(records);
  while (filled->table.CodeCount() < count) filled->table.Append(next(stored));
  ReproducibleRandom candidates(nullptr, 2);
  for (int i = 0; i < (1 << 16); ++i) filled->candidates.push_back(next(candidates));
  kept = std::move(filled);
  return *kept;
}

// Arguments: length, stored codes, 1 for the part-pairs index shaped by
// the keys (0: the index for any candidate, the hash index), 1 for looking ahead as the run does,
// key list (0: "5", 1: the demo's "1-5,7,64-70").
void BM_DistanceTestKeyed(benchmark::State& state) {
  constexpr size_t kAhead = 8;
  const int len = static_cast<int>(state.range(0));
  const uint32_t count = static_cast<uint32_t>(state.range(1));
  const bool pipelined = state.range(3) != 0;
  const char* keys = state.range(4) ? "1-5,7,64-70" : "5";
  KeyedTable& filled = KeyedTableFor(len, keys, count, state.range(2) != 0);
  const CodeTable& table = filled.table;
  const std::vector<CodeValue>& candidates = filled.candidates;
  const size_t mask = candidates.size() - 1;
  size_t next = 0;
  uint64_t accepted = 0;
  for (size_t i = 0; i < kAhead && pipelined; ++i) table.PrefetchDistanceTest(candidates[i]);
  for (auto _ : state) {
    if (pipelined) {
      table.PrefetchDistanceTest(candidates[(next + kAhead) & mask]);
      table.PrefetchDistanceTestMatches(candidates[(next + kAhead / 2) & mask]);
    }
    bool distinct = table.IsDistinctCode(candidates[next++ & mask], len);
    benchmark::DoNotOptimize(distinct);
    accepted += distinct;
  }
  state.counters["accepted"] =
      benchmark::Counter(static_cast<double>(accepted) / static_cast<double>(state.iterations()));
  state.counters["index_bytes_per_code"] =
      static_cast<double>(table.IndexMemoryBytes()) / static_cast<double>(count);
  state.counters["bytes_per_code"] =
      static_cast<double>((table.Capacity() - table.FirstHeld()) * sizeof(CodeValue) +
                          table.IndexMemoryBytes()) /
      static_cast<double>(count);
}

// An index alone (no code table beside it, so that 10^9 codes fit the
// machine), filled as a run fills it: most codes as a file's records, in
// batches that grow with the index, the last 1/64 one by one. Stored codes
// and candidates from the run's generator under the key list. The indexes
// that read codes back (the hash index) get all of them kept beside; the
// part-pairs index only each batch. Kind 1, the half-split index, was
// retired; the numbers stay those of the figures recorded with it.
enum class GrowingKind { kBlockHash = 0, kPartPairs = 2 };

// Whole codes drawn from a 64-bit state, as a run draws them (one wide
// draw per code), with a period no list reaches: the system's 32-bit
// generator repeats itself after 2^32 draws, some 3 x 10^8 codes of 14
// digits, so a list of 10^9 of its codes would hold each three times, and
// its candidates would all be stored codes.
class WideSeeded final : public RandomSource {
 public:
  explicit WideSeeded(uint64_t seed) : RandomSource(false), state_(seed) {}
  void Randomize() override {}
  uint32_t Draw(uint32_t n) override {
    return static_cast<uint32_t>((static_cast<uint64_t>(static_cast<uint32_t>(Next())) * n) >> 32);
  }
  uint64_t DrawWide(uint64_t n) override {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(Next()) * n) >> 64);
  }

 private:
  // splitmix64.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

struct GrowingFill {
  int len = 0;
  std::string keys;
  uint64_t count = 0;
  GrowingKind kind = GrowingKind::kPartPairs;
  std::unique_ptr<DistanceIndex> index;
  std::vector<CodeValue> kept;
  std::vector<CodeValue> candidates;
  double fill_seconds = 0;
};

GrowingFill& GrowingFillFor(int len, const char* keys_text, uint64_t count, GrowingKind kind) {
  static std::unique_ptr<GrowingFill> kept;
  if (kept && kept->len == len && kept->keys == keys_text && kept->count == count &&
      kept->kind == kind) {
    return *kept;
  }
  kept.reset();
  auto filled = std::make_unique<GrowingFill>();
  filled->len = len;
  filled->keys = keys_text;
  filled->count = count;
  filled->kind = kind;
  const KeyList keys = ParseGenKeys(keys_text);
  switch (kind) {
    case GrowingKind::kBlockHash:
      filled->index = MakeBlockHashIndex(len);
      break;
    case GrowingKind::kPartPairs:
      filled->index = MakePartPairsIndex(len, keys.KeyTable, keys.KeyCount);
      break;
  }
  const bool keep_all = kind != GrowingKind::kPartPairs;
  if (keep_all) filled->kept.reserve(count);
  if (kind == GrowingKind::kBlockHash) filled->index->Reserve(nullptr, count);
  CodeGenerator generate = GeneratorsByLength(len);
  WideSeeded stored(1);
  auto next = [&](RandomSource& random) {
    return generate(random, keys.KeyTable[random.Draw(static_cast<uint32_t>(keys.KeyCount))]);
  };
  const auto start = std::chrono::steady_clock::now();
  const uint64_t records = count - count / 64;
  std::vector<CodeValue> batch;
  if (!keep_all) {
    // As a run's start files a code list file: the same codes read twice,
    // here drawn again from the same seed, a stretch at a time.
    filled->index->AddRereadable(records, [&](const CodeStretchTaker& take) {
      WideSeeded again(1);
      for (uint64_t added = 0; added < records;) {
        const uint64_t take_now = std::min<uint64_t>(records - added, 1 << 20);
        batch.clear();
        for (uint64_t i = 0; i < take_now; ++i) batch.push_back(next(again));
        take(batch.data(), take_now);
        added += take_now;
      }
    });
    for (uint64_t i = 0; i < records; ++i) next(stored);
  }
  for (uint64_t added = keep_all ? 0 : records; added < records;) {
    const uint64_t take = std::min(records - added, std::max<uint64_t>(1 << 20, added / 8));
    const uint32_t first = static_cast<uint32_t>(keep_all ? added : 0);
    std::vector<CodeValue>& into = keep_all ? filled->kept : batch;
    if (!keep_all) batch.clear();
    for (uint64_t i = 0; i < take; ++i) into.push_back(next(stored));
    filled->index->AddRange(into.data(), first, static_cast<uint32_t>(take));
    added += take;
  }
  CodeValue one[1];
  for (uint64_t slot = records; slot < count; ++slot) {
    if (keep_all) {
      filled->kept.push_back(next(stored));
      filled->index->Add(filled->kept.data(), static_cast<uint32_t>(slot));
    } else {
      one[0] = next(stored);
      filled->index->Add(one, 0);
    }
  }
  filled->fill_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  WideSeeded candidates(2);
  for (int i = 0; i < (1 << 16); ++i) filled->candidates.push_back(next(candidates));
  kept = std::move(filled);
  return *kept;
}

// Arguments: length, stored codes, index (GrowingKind), 1 for looking ahead
// as the run does, key list (0: "5", 1: the demo's "1-5,7,64-70").
void BM_DistanceTestGrowing(benchmark::State& state) {
  // As many candidates looked up ahead as a run's candidate stream (8), or
  // as CODEPREGEN_BENCH_AHEAD says, to see what deeper batching would give.
  const char* ahead_text = std::getenv("CODEPREGEN_BENCH_AHEAD");
  const size_t kAhead = ahead_text ? std::strtoul(ahead_text, nullptr, 10) : 8;
  const int len = static_cast<int>(state.range(0));
  const uint64_t count = static_cast<uint64_t>(state.range(1));
  const GrowingKind kind = static_cast<GrowingKind>(state.range(2));
  const bool pipelined = state.range(3) != 0;
  const char* keys = state.range(4) ? "1-5,7,64-70" : "5";
  GrowingFill& filled = GrowingFillFor(len, keys, count, kind);
  const DistanceIndex& index = *filled.index;
  const CodeValue* codes = filled.kept.data();
  const std::vector<CodeValue>& candidates = filled.candidates;
  const size_t mask = candidates.size() - 1;
  size_t next = 0;
  uint64_t accepted = 0;
  for (size_t i = 0; i < kAhead && pipelined; ++i) index.Prefetch(candidates[i]);
  for (auto _ : state) {
    if (pipelined) {
      index.Prefetch(candidates[(next + kAhead) & mask]);
      index.PrefetchMatches(codes, candidates[(next + kAhead / 2) & mask]);
    }
    const bool near = index.HasNear(codes, candidates[next++ & mask]);
    benchmark::DoNotOptimize(near);
    accepted += !near;
  }
  state.counters["accepted"] =
      benchmark::Counter(static_cast<double>(accepted) / static_cast<double>(state.iterations()));
  state.counters["index_bytes_per_code"] =
      static_cast<double>(index.MemoryBytes()) / static_cast<double>(count);
  state.counters["fill_s"] = filled.fill_seconds;
}

// The work of a check ("/verify"): each of |count| codes tested against
// those before it, then added, one by one, with the count known in advance
// (ReserveIndex). Arguments: length, codes, index (0: block hash, 1:
// part-pairs without keys, 2: keyed bitmap of the codes' keys), keys of the
// codes (0: the key 5 alone, 1: all 128).
void BM_CheckOneByOne(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  const uint32_t count = static_cast<uint32_t>(state.range(1));
  const int64_t kind = state.range(2);
  const bool all_keys = state.range(3) != 0;
  std::vector<CodeValue> codes;
  codes.reserve(count);
  Codes any(len, 3);
  CodeGenerator generate = GeneratorsByLength(len);
  ReproducibleRandom random(nullptr, 3);
  for (uint32_t i = 0; i < count; ++i) codes.push_back(all_keys ? any.Next() : generate(random, 5));
  uint8_t keys[kMaxKeys];
  for (int k = 0; k < kMaxKeys; ++k) keys[k] = static_cast<uint8_t>(all_keys ? k : 5);
  const int key_count = all_keys ? kMaxKeys : 1;
  uint64_t near = 0;
  double bytes_per_code = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CodeTable table;
    table.SetCapacity(CodeTableCapacityFor(count));
    std::unique_ptr<DistanceIndex> index = kind == 0   ? MakeBlockHashIndex(len)
                                           : kind == 1 ? MakePartPairsIndex(len, nullptr, 0)
                                                       : MakeKeyedBitmapIndex(len, keys, key_count);
    state.ResumeTiming();
    table.UseIndex(std::move(index));
    table.ReserveIndex(count);
    near = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (i + 8 < count) table.PrefetchDistanceTest(codes[i + 8]);
      near += i > 0 && !table.IsDistinctCode(codes[i], len);
      table.Append(codes[i]);
    }
    bytes_per_code = static_cast<double>(table.IndexMemoryBytes()) / count;
    state.PauseTiming();  // freeing is not checking
    table = CodeTable();
    state.ResumeTiming();
  }
  state.counters["near"] = static_cast<double>(near);
  state.counters["index_bytes_per_code"] = bytes_per_code;
}

// Both neighbour-length tests for one candidate, against lists of |count|
// PINs one digit shorter and one longer (10 digits: 9 and 11).
template <bool kByLookUp>
void BM_NeighbourTests(benchmark::State& state) {
  const int len = 10;
  const size_t count = static_cast<size_t>(state.range(0));
  static size_t built_count = 0;
  static std::unique_ptr<NeighbourPins> pins;
  if (!pins || built_count != count) {
    pins.reset();
    ReproducibleRandom random(nullptr, 4);
    std::vector<std::string> shorter, longer;
    for (size_t i = 0; i < count; ++i) {
      std::string s, l;
      for (int d = 0; d < len - 1; ++d) s += static_cast<char>('0' + random.Draw(10));
      for (int d = 0; d < len + 1; ++d) l += static_cast<char>('0' + random.Draw(10));
      shorter.push_back(s);
      longer.push_back(l);
    }
    pins = std::make_unique<NeighbourPins>(len, std::move(shorter), std::move(longer));
    built_count = count;
  }
  Codes candidates(len, 5);
  std::vector<CodeValue> tested;
  for (int i = 0; i < 4096; ++i) tested.push_back(candidates.Next());
  size_t next = 0;
  for (auto _ : state) {
    CodeValue candidate = tested[next++ & 4095];
    bool passed = kByLookUp
                      ? pins->NoShorterPinInside(candidate) && pins->NotInsideLongerPin(candidate)
                      : pins->NoShorterPinInsideByScan(candidate) &&
                            pins->NotInsideLongerPinByScan(candidate);
    benchmark::DoNotOptimize(passed);
  }
}

// The floor under any index of that size: independent reads at random places
// of an array of |bytes|, as many per candidate as the hash index makes.
void BM_RandomReads(benchmark::State& state) {
  const size_t words = static_cast<size_t>(state.range(0)) / sizeof(uint64_t);
  const int reads = static_cast<int>(state.range(1));
  std::vector<uint64_t> memory(words, 1);
  uint64_t x = 88172645463325252ull;
  uint64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < reads; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      sum += memory[static_cast<size_t>((static_cast<unsigned __int128>(x) * words) >> 64)];
    }
    benchmark::DoNotOptimize(sum);
  }
}

// ---------------------------------------------------------------------------
// Whole runs.

struct RunFigures {
  double seconds = 0;
  uint64_t codes = 0;
  long peak_rss_kb = 0;
};

// One run from an empty table in local mode with the reproducible random
// source (seed 0 from the fake clock), in a child process, so that its peak
// resident memory is its own.
RunFigures SaturateInChild(int len, const std::string& keys) {
  TempDir dir;
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(fds[0]);
    FakeConsole console;
    FakeClock clock;
    FakeMessageBoxes boxes;
    Platform platform = test_support::MixedPlatform(&console, &boxes, &clock, nullptr);
    ProcessState process;
    process.CodeLen = len;
    process.GenKeys = keys;
    process.CodeFileName = CodeListFileName(dir.path(), len);
    process.Codes = CodeTable(platform.budget);
    process.Codes.SetCapacity(kCodeTableStep);
    process.Codes.Append(0);
    ReproducibleRandom random(&clock);
    auto start = std::chrono::steady_clock::now();
    GenerateCodes(process, platform, random);
    RunFigures figures;
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.codes = process.Codes.CodeCount();
    ssize_t written = write(fds[1], &figures, sizeof(figures));
    _exit(written == static_cast<ssize_t>(sizeof(figures)) ? 0 : 1);
  }
  close(fds[1]);
  RunFigures figures;
  ssize_t got = read(fds[0], &figures, sizeof(figures));
  close(fds[0]);
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  if (got != static_cast<ssize_t>(sizeof(figures)) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the saturation run failed");
  }
  figures.peak_rss_kb = usage.ru_maxrss;
  return figures;
}

void BM_Saturation(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  RunFigures figures;
  for (auto _ : state) {
    figures = SaturateInChild(len, "1");
    state.SetIterationTime(figures.seconds);
  }
  state.counters["codes"] = static_cast<double>(figures.codes);
  state.counters["peak_rss_MB"] = static_cast<double>(figures.peak_rss_kb) / 1024.0;
}

// A code list file of |records| codes of |len| digits, written once.
const std::string& CodeListOf(int len, uint32_t records) {
  static TempDir dir;
  static std::string written[kMaxCodeLen + 1];
  static uint32_t written_records[kMaxCodeLen + 1];
  std::string& name = written[len];
  if (name.empty() || written_records[len] != records) {
    written_records[len] = records;
    name = CodeListFileName(dir.path(), len);
    std::ofstream out(name, std::ios::binary);
    Codes codes(len, 3);
    char record[kMaxCodeLen + 1];
    for (uint32_t i = 0; i < records; ++i) {
      CodeToDigits(codes.Next(), len, record);
      record[len] = 0;
      out.write(record, len + 1);
    }
    out.close();
    // The program refuses a code list file that others may read or write.
    if (!out || chmod(name.c_str(), 0660) != 0) throw std::runtime_error("cannot write " + name);
  }
  return name;
}

// The run's own sequence: sentinel, index, then the file. With |kKeyOne|
// the index is the one a run under the key list "1" builds (for 8 to 12
// digits the keyed bitmap; with |kNoBitmap|, as when the run's memory is too
// small for it, the part-pairs index); otherwise the one for any candidate.
template <bool kKeyOne, bool kNoBitmap = false>
void BM_LoadCodeFile(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  const uint32_t records = static_cast<uint32_t>(state.range(1));
  const KeyList key_one = ParseGenKeys("1");
  const std::string& name = CodeListOf(len, records);
  Platform& system = SystemPlatform();
  FakeConsole console;
  std::unique_ptr<NamedLock> lock = system.locks->Open(CodeListLockName(len), name);
  double bytes_per_code = 0;
  for (auto _ : state) {
    CodeTable table;
    table.SetCapacity(kCodeTableStep);
    table.Append(0);
    if (kKeyOne) {
      table.UseIndex(ChooseDistanceIndex(
          IndexNeeds::ForKeys(len, key_one, kNoBitmap ? 0 : kAssumedRunMemory)));
    } else {
      table.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(len)));
    }
    LoadCodeFile(name, len, lock.get(), system.files, &console, &table);
    bytes_per_code =
        static_cast<double>((table.Capacity() - table.FirstHeld()) * sizeof(CodeValue) +
                            table.IndexMemoryBytes()) /
        table.CodeCount();
    state.PauseTiming();  // freeing is not loading
    table = CodeTable();
    state.ResumeTiming();
  }
  state.counters["bytes_per_code"] = bytes_per_code;
}

// One report's append of |pending| 10-digit codes to a file on the disk of
// the current folder (the system's temporary folder may be in memory, where
// a flush costs nothing), with the flush the program makes or without it.
template <bool kFlush>
void BM_AppendReport(benchmark::State& state) {
  class NoFlushFile final : public test_support::FileWrapper {
   public:
    using FileWrapper::FileWrapper;
    void Flush() override {}
  };
  class NoFlushFiles final : public test_support::FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    std::unique_ptr<File> OpenForAppending(const std::string& path) override {
      return std::make_unique<NoFlushFile>(FileSystemWrapper::OpenForAppending(path));
    }
  };
  constexpr int kLen = 10;
  const uint32_t pending = static_cast<uint32_t>(state.range(0));
  char folder[] = "append-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
  const std::string file = std::string(folder) + "/Codes10.lst";
  Platform& system = SystemPlatform();
  NoFlushFiles no_flush(system.files);
  FileSystem* files = kFlush ? system.files : static_cast<FileSystem*>(&no_flush);
  std::unique_ptr<NamedLock> lock = system.locks->Open(CodeListLockName(kLen), file);
  FakeConsole console;
  CodeTable table;
  table.SetCapacity(pending + 1);
  table.Append(0);
  Codes codes(kLen, 5);
  for (uint32_t i = 0; i < pending; ++i) table.Append(codes.Next());
  for (auto _ : state) {
    state.PauseTiming();  // each report appends to a file of the same size
    table.LastWritten = 0;
    if (truncate(file.c_str(), 0) != 0 && errno != ENOENT) throw std::runtime_error("truncate");
    SharedCodeList list(file, kLen, lock.get(), files, &console);
    AppendCounts counts;
    state.ResumeTiming();
    list.Append(&table, SharedCodeList::Others::kTakeIn, &counts);
  }
  unlink(file.c_str());
  unlink((std::string(folder) + "/" + CodeListLockName(kLen)).c_str());
  rmdir(folder);
}

// One regular append of a run that shares its code list file: the file holds
// |known| records this process has read, another process has appended
// |others| since, and this one has |pending| codes to append. The run's own
// index for the key list "1", all codes of key 1 as such runs make them.
// Times the append alone: the catch-up read, the comparison, taking the
// others' codes in and the write with its flush. Its cost follows |others|
// and |pending|, not |known|.
void BM_AppendCatchUp(benchmark::State& state) {
  const int len = static_cast<int>(state.range(0));
  const uint32_t known = static_cast<uint32_t>(state.range(1));
  const uint32_t others = static_cast<uint32_t>(state.range(2));
  const uint32_t pending = static_cast<uint32_t>(state.range(3));
  const KeyList key_one = ParseGenKeys("1");
  char folder[] = "catch-up-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
  const std::string file = CodeListFileName(std::string(folder) + "/", len);
  // The known records and the others' ones, drawn once.
  std::string known_bytes;
  std::string others_bytes;
  {
    ReproducibleRandom random(nullptr, 3);
    const CodeGenerator generate = GeneratorsByLength(len);
    char digits[kMaxCodeLen + 1] = {};
    for (uint32_t i = 0; i < known + others; ++i) {
      CodeToDigits(generate(random, 1), len, digits);
      (i < known ? known_bytes : others_bytes).append(digits, static_cast<size_t>(len) + 1);
    }
  }
  Platform& system = SystemPlatform();
  std::unique_ptr<NamedLock> lock = system.locks->Open(CodeListLockName(len), file);
  FakeConsole console;
  uint64_t dropped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << known_bytes;
    }
    CodeTable table;
    table.SetCapacity(kCodeTableStep);
    table.Append(0);
    table.UseIndex(ChooseDistanceIndex(IndexNeeds::ForKeys(len, key_one, kAssumedRunMemory)));
    SharedCodeList list(file, len, lock.get(), system.files, &console);
    list.Load(&table);
    table.MarkWritten();
    ReproducibleRandom random(nullptr, 4);
    const CodeGenerator generate = GeneratorsByLength(len);
    for (uint32_t accepted = 0; accepted < pending;) {
      const CodeValue code = generate(random, 1);
      if (!table.IsDistinctCode(code, len)) continue;
      if (table.CodeCount() == table.Capacity()) table.SetCapacity(table.Capacity() * 2);
      table.Append(code);
      ++accepted;
    }
    {
      std::ofstream out(file, std::ios::binary | std::ios::app);
      out << others_bytes;
    }
    AppendCounts counts;
    state.ResumeTiming();
    list.Append(&table, SharedCodeList::Others::kTakeIn, &counts);
    state.PauseTiming();
    dropped = counts.dropped;
    table = CodeTable();
    state.ResumeTiming();
  }
  state.counters["dropped"] = static_cast<double>(dropped);
  unlink(file.c_str());
  unlink((std::string(folder) + "/" + CodeListLockName(len)).c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace codepregen

// The machine may be shared: other work only ever adds time, so the least of
// several repetitions is the figure closest to this code's own cost.
double Least(const std::vector<double>& values) {
  double least = values.empty() ? 0 : values[0];
  for (double v : values) least = v < least ? v : least;
  return least;
}

int main(int argc, char** argv) {
  using namespace codepregen;
  benchmark::Initialize(&argc, argv);
  // Whole runs first, while this process is small: a child's peak resident
  // memory counts the pages it shares with its parent.
  benchmark::RegisterBenchmark("Saturation/local/key1", BM_Saturation)
      ->ArgName("len")
      ->DenseRange(5, 9)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", Least);
  benchmark::RegisterBenchmark("Saturation/local/key1", BM_Saturation)
      ->ArgName("len")
      ->Arg(10)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", Least);
  benchmark::RegisterBenchmark("LoadCodeFile", BM_LoadCodeFile<false>)
      ->ArgNames({"len", "records"})
      ->Args({8, 10000000})
      ->Args({10, 10000000})
      ->Args({14, 10000000})
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", Least);
  benchmark::RegisterBenchmark("LoadCodeFile/key1", BM_LoadCodeFile<true>)
      ->ArgNames({"len", "records"})
      ->Args({8, 10000000})
      ->Args({10, 10000000})
      ->Args({12, 10000000})
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", Least);
  benchmark::RegisterBenchmark("LoadCodeFile/key1/nobitmap", BM_LoadCodeFile<true, true>)
      ->ArgNames({"len", "records"})
      ->Args({12, 10000000})
      ->Args({14, 10000000})
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", Least);
  // Lists of 14-digit codes as large as CODEPREGEN_BENCH_LOAD says (a list
  // of counts; none by default, as each is written to disk first): the
  // load a run starts with, into the index for any candidate. Run alone
  // under /usr/bin/time -v for the load's peak memory.
  if (const char* listed = std::getenv("CODEPREGEN_BENCH_LOAD")) {
    for (const char* at = listed; *at;) {
      char* end = nullptr;
      const auto records = static_cast<int64_t>(std::strtod(at, &end));
      at = *end ? end + 1 : end;
      benchmark::RegisterBenchmark("LoadCodeFile/large", BM_LoadCodeFile<false>)
          ->ArgNames({"len", "records"})
          ->Args({14, records})
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (auto args : std::vector<std::vector<int64_t>>{
           {10, 10000000, 1}, {14, 10000000, 1}, {11, 10000000, 0}, {14, 100000000, 1}}) {
    for (int64_t kind : {0, 1, 2}) {
      // A keyed bitmap of all keys takes 12.5 GB at 11 digits, 125 TB at 14.
      if (kind == 2 && args[0] != 10 && args[2] != 0) continue;
      if (kind == 2 && args[0] > 12) continue;
      benchmark::RegisterBenchmark("CheckOneByOne", BM_CheckOneByOne)
          ->ArgNames({"len", "codes", "index", "allkeys"})
          ->Args({args[0], args[1], kind, args[2]})
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", Least);
    }
  }
  // Long codes and many keys: the part-pairs index next to the hash index,
  // each table built once for both ways of asking.
  for (auto args : std::vector<std::vector<int64_t>>{{14, 1000000, 0},
                                                     {14, 10000000, 0},
                                                     {14, 100000000, 0},
                                                     {12, 1000000, 1},
                                                     {12, 10000000, 1},
                                                     {12, 100000000, 1}}) {
    for (int64_t by_keys : {1, 0}) {
      for (int64_t pipelined : {0, 1}) {
        benchmark::RegisterBenchmark("DistanceTest/keyed", BM_DistanceTestKeyed)
            ->ArgNames({"len", "stored", "bykeys", "pipelined", "keys13"})
            ->Args({args[0], args[1], by_keys, pipelined, args[2]})
            ->ComputeStatistics("min", Least);
      }
    }
  }
  // The indexes alone, filled without a code table: "DistanceTest/growing"
  // with --benchmark_filter; the sizes by CODEPREGEN_BENCH_GROWING (a list
  // of counts, default 10^6, 10^7, 10^8).
  {
    std::vector<int64_t> counts = {1000000, 10000000, 100000000};
    if (const char* listed = std::getenv("CODEPREGEN_BENCH_GROWING")) {
      counts.clear();
      for (const char* at = listed; *at;) {
        char* end = nullptr;
        counts.push_back(static_cast<int64_t>(std::strtod(at, &end)));
        at = *end ? end + 1 : end;
      }
    }
    for (int64_t keys13 : {0, 1}) {
      for (int64_t count : counts) {
        for (int64_t kind : {2, 0}) {
          for (int64_t pipelined : {0, 1}) {
            benchmark::RegisterBenchmark("DistanceTest/growing", BM_DistanceTestGrowing)
                ->ArgNames({"len", "stored", "kind", "pipelined", "keys13"})
                ->Args({keys13 ? 12 : 14, count, kind, pipelined, keys13})
                ->ComputeStatistics("min", Least);
          }
        }
      }
    }
  }
  // Index and scan side by side, so that each table is built once.
  for (int len : {6, 8, 10, 14}) {
    for (int64_t count : {1000, 100000, 1000000, 10000000}) {
      // No table of codes that keep two digits apart holds more than
      // 10^(len-1) of them.
      if (static_cast<uint64_t>(count) > kPowersOfTen[len - 1]) continue;
      benchmark::RegisterBenchmark("DistanceTest/index", BM_DistanceTest<true>)
          ->ArgNames({"len", "stored"})
          ->Args({len, count})
          ->ComputeStatistics("min", Least);
      benchmark::RegisterBenchmark("DistanceTest/scan", BM_DistanceTest<false>)
          ->ArgNames({"len", "stored"})
          ->Args({len, count})
          ->Unit(benchmark::kMicrosecond)
          ->ComputeStatistics("min", Least);
    }
  }
  // One key: a saturated 8-digit subspace holds about 60 000 codes, a
  // 10-digit one 4.3 million.
  for (auto args : std::vector<std::vector<int64_t>>{
           {8, 60000}, {10, 1000000}, {10, 4000000}, {12, 1000000}, {12, 10000000}}) {
    benchmark::RegisterBenchmark("DistanceTest/onekey", BM_DistanceTestOneKey<false>)
        ->ArgNames({"len", "stored"})
        ->Args(args)
        ->ComputeStatistics("min", Least);
    benchmark::RegisterBenchmark("DistanceTest/onekey/pipelined", BM_DistanceTestOneKey<true>)
        ->ArgNames({"len", "stored"})
        ->Args(args)
        ->ComputeStatistics("min", Least);
  }
  for (int len : {10, 14}) {
    for (int64_t count : {1000000, 10000000}) {
      benchmark::RegisterBenchmark("DistanceTest/index/pipelined", BM_DistanceTestPipelined)
          ->ArgNames({"len", "stored"})
          ->Args({len, count})
          ->ComputeStatistics("min", Least);
    }
  }
  for (int64_t count : {1000, 100000, 1000000}) {
    benchmark::RegisterBenchmark("NeighbourTests/lookup", BM_NeighbourTests<true>)
        ->ArgName("pins")
        ->Arg(count)
        ->ComputeStatistics("min", Least);
    benchmark::RegisterBenchmark("NeighbourTests/scan", BM_NeighbourTests<false>)
        ->ArgName("pins")
        ->Arg(count)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", Least);
  }
  benchmark::RegisterBenchmark("RandomReads", BM_RandomReads)
      ->ArgNames({"bytes", "reads"})
      ->Args({64 << 10, 7})
      ->Args({16 << 20, 1})
      ->Args({int64_t{400} << 20, 1})
      ->Args({int64_t{400} << 20, 7})
      ->ComputeStatistics("min", Least);
  for (int64_t pending : {1000, 100000, 1000000}) {
    benchmark::RegisterBenchmark("AppendReport/flush", BM_AppendReport<true>)
        ->ArgName("pending")
        ->Arg(pending)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Least);
    benchmark::RegisterBenchmark("AppendReport/noflush", BM_AppendReport<false>)
        ->ArgName("pending")
        ->Arg(pending)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Least);
  }
  // 10 digits under one key: about 4.3 million codes saturate the key's
  // subspace, so a million of each side meet often. 14 digits: they never
  // do. Two sizes of the file before, the same catch-up.
  for (auto args : std::vector<std::vector<int64_t>>{{10, 100000, 1000000, 1000000},
                                                     {10, 2000000, 1000000, 1000000},
                                                     {14, 100000, 1000000, 1000000},
                                                     {14, 10000000, 1000000, 1000000}}) {
    benchmark::RegisterBenchmark("AppendCatchUp", BM_AppendCatchUp)
        ->ArgNames({"len", "known", "others", "pending"})
        ->Args(args)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Least);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
