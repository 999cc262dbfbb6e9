#include "generation/generation_run.h"

#include <atomic>
#include <memory>
#include <new>

#include "generation/candidate_stream.h"
#include "generation/choose_distance_index.h"
#include "generation/code_generators.h"
#include "generation/code_list_file.h"
#include "generation/key_list.h"
#include "generation/neighbour_pins.h"
#include "generation/status_line.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"
#include "platform/memory_limit.h"

namespace codepregen {
namespace {

// A status line (and an append) every 30 seconds, so that a run killed by
// the operator loses at most half a minute of codes.
constexpr uint32_t kReportIntervalMs = 30000;
// The first one comes sooner, to show the operator the run has started.
constexpr uint32_t kFirstReportMs = 5000;
// One code that needs more rejected candidates than this means the space is
// saturated.
constexpr int32_t kMaxRejectionsPerCode = 1000;
// Rejections per code, averaged over about the last 100 codes (Err100) and
// the last 1000 (Err1000), each weighted by its window so the figures read
// as rejections per code.
constexpr double kErr100Keep = 0.99;
constexpr double kErr100Window = 100.0;
constexpr double kErr1000Keep = 0.999;
constexpr double kErr1000Window = 1000.0;
// An Err100 above this also ends the run: each new code costs too much.
constexpr double kMaxErr100 = 500;
// The header is repeated so that it stays in sight on a console screen.
constexpr int32_t kStatusLinesPerHeader = 24;

// The codes a run starts from (the issued PINs and the code list file) do
// not leave room for one more: |needed| says how much they take.
Failure KnownCodesDoNotFit(const std::string& needed) {
  const uint64_t ceiling = MemoryBudget::Ceiling();
  return Failure("Выданные PIN-коды и коды из файла не помещаются в память: нужно " + needed +
                 " МБ, можно использовать " + MebibytesDown(ceiling) +
                 " МБ (память машины, ограничения процесса, переменная окружения " +
                 kMemoryLimitVariable + ")");
}

// The line that tells the operator why a run ended before saturation.
std::string MemoryEndLine(uint64_t ceiling, uint32_t codes) {
  const std::string count = std::to_string(codes);
  if (ceiling == kNoMemoryCeiling) return "Out of memory with " + count + " codes";
  return "Memory limit of " + MebibytesDown(ceiling) + " MiB (" + std::to_string(ceiling) +
         " bytes) reached with " + count + " codes";
}

class GenerationRun {
 public:
  GenerationRun(ProcessState& state, const Platform& platform, RandomSource& random)
      : state_(state), platform_(platform), random_(random) {}

  // Checks, keys, lock and file load; failures propagate.
  void Prepare();
  // Generates until saturated or out of memory, then "Stopped. " and the
  // wait for Enter.
  GenerationEnd Generate();

 private:
  // The tests against the neighbour-length PINs, for a candidate that
  // passed the distance test.
  bool NeighboursAllow(CodeValue candidate) const;
  // Draws and stores codes until the space is saturated or a stop is
  // requested. Throws MemoryCeilingReached or std::bad_alloc when a code
  // cannot be stored; the table then holds every code accepted before it.
  GenerationEnd GenerateUntilEnd();
  void StoreAccepted(CodeValue code);
  void ReportProgress();
  uint8_t DrawKey() { return keys_.KeyTable[random_.Draw(static_cast<uint32_t>(keys_.KeyCount))]; }
  void WriteLine(const std::string& line) { platform_.console->WriteLine(line); }

  ProcessState& state_;
  const Platform& platform_;
  RandomSource& random_;
  CodeTable& codes_ = state_.Codes;

  KeyList keys_;
  uint8_t current_key_ = 0;
  std::unique_ptr<NamedLock> lock_;
  std::unique_ptr<NeighbourPins> neighbours_;
  uint32_t last_report_ = 0;
  int32_t report_lines_ = 0;
  double err100_ = 0;
  double err1000_ = 0;
};

void GenerationRun::Prepare() {
  CheckCodeLen(state_.CodeLen);
  keys_ = KeyListForLength(state_.GenKeys, state_.CodeLen);
  if (state_.NeighbourCheck) {
    neighbours_ =
        std::make_unique<NeighbourPins>(state_.CodeLen, state_.ShorterPins, state_.LongerPins);
  }

  // Until the file is loaded nothing is pending: a stop request ends the
  // process at once, even while it waits for the lock. From then on it ends
  // the loop, whose last report saves every accepted code.
  platform_.stop->EndAtOnce();
  lock_ = platform_.locks->Open(CodeListLockName(state_.CodeLen), state_.CodeFileName);
  try {
    codes_.UseIndex(
        ChooseDistanceIndex(IndexNeeds::ForKeys(state_.CodeLen, keys_, MemoryBudget::Ceiling())));
    LoadCodeFile(state_.CodeFileName, state_.CodeLen, lock_.get(), platform_.files,
                 platform_.console, &codes_);
  } catch (const MemoryCeilingReached& reached) {
    throw KnownCodesDoNotFit("не менее " + MebibytesUp(reached.Held() + reached.Requested()));
  } catch (const std::bad_alloc&) {
    throw KnownCodesDoNotFit("более " + MebibytesUp(MemoryBudget::Held()));
  }
  platform_.stop->Defer();
  WriteLine("Existing codes " + std::to_string(codes_.CodeCount()) + ". Starting generation...");
}

bool GenerationRun::NeighboursAllow(CodeValue candidate) const {
  return !neighbours_ ||
         (neighbours_->NoShorterPinInside(candidate) && neighbours_->NotInsideLongerPin(candidate));
}

GenerationEnd GenerationRun::Generate() {
  random_.Randomize();
  codes_.MarkWritten();
  last_report_ = platform_.clock->TickCount() - (kReportIntervalMs - kFirstReportMs);
  current_key_ = DrawKey();

  GenerationEnd end;
  try {
    end = GenerateUntilEnd();
  } catch (const MemoryCeilingReached&) {
    end = GenerationEnd::kMemoryCeiling;
  } catch (const std::bad_alloc&) {
    end = GenerationEnd::kMemoryCeiling;
  }
  if (end == GenerationEnd::kMemoryCeiling) {
    // The index is not needed for the append, and giving it back leaves the
    // report all the memory it could want.
    codes_.DropIndex();
    ReportProgress();
    WriteLine(MemoryEndLine(MemoryBudget::Ceiling(), codes_.CodeCount()));
  }
  lock_.reset();
  WriteLine("Stopped. ");
  // Everything is saved: a request now ends the process at once, and one
  // that ended the loop ends the run without waiting for the operator.
  platform_.stop->EndAtOnce();
  if (platform_.stop->Request().load() != 0) return GenerationEnd::kStopRequested;
  std::string answer;
  platform_.console->ReadLine(&answer);
  return end;
}

GenerationEnd GenerationRun::GenerateUntilEnd() {
  CandidateStream candidates(state_.CodeLen, &random_, &codes_);
  candidates.SetKey(current_key_);
  const std::atomic<int>& stop = platform_.stop->Request();
  for (;;) {
    int32_t rejections = 0;
    CodeValue candidate;
    bool exhausted = false;
    for (;;) {
      if (candidates.NextDistinct(&candidate) && NeighboursAllow(candidate)) break;
      if (++rejections > kMaxRejectionsPerCode || stop.load(std::memory_order_relaxed) != 0) {
        exhausted = true;
        break;
      }
    }
    if (exhausted) {
      ReportProgress();
      return stop.load(std::memory_order_relaxed) != 0 ? GenerationEnd::kStopRequested
                                                       : GenerationEnd::kSaturated;
    }
    StoreAccepted(candidate);
    if (static_cast<uint32_t>(platform_.clock->TickCount() - last_report_) > kReportIntervalMs) {
      ReportProgress();
      current_key_ = DrawKey();
      candidates.SetKey(current_key_);
    }
    err100_ = err100_ * kErr100Keep + rejections / kErr100Window;
    err1000_ = err1000_ * kErr1000Keep + rejections / kErr1000Window;
    if (stop.load(std::memory_order_relaxed) != 0) {
      ReportProgress();
      return GenerationEnd::kStopRequested;
    }
    if (err100_ > kMaxErr100) {
      // Codes accepted since the last report would be lost otherwise.
      if (codes_.HasPending()) ReportProgress();
      return GenerationEnd::kSaturated;
    }
  }
}

void GenerationRun::StoreAccepted(CodeValue code) {
  if (codes_.Capacity() <= codes_.CodeCount()) {
    const size_t doubled = static_cast<size_t>(GrownCodeTableCapacity(codes_.Capacity()));
    WriteLine("Resizing buffer. New size = " + std::to_string(doubled));
    codes_.SetCapacity(doubled);
    WriteLine("Buffer resized");
  }
  codes_.Append(code);
}

void GenerationRun::ReportProgress() {
  if (report_lines_ % kStatusLinesPerHeader == 0) WriteLine(kStatusHeader);
  ++report_lines_;
  WriteLine(StatusLine(platform_.clock->LocalNow(), codes_.CodeCount(), err100_, err1000_));
  if (codes_.HasPending()) {
    try {
      AppendPendingCodes(state_.CodeFileName, state_.CodeLen, lock_.get(), platform_.files,
                         &codes_);
    } catch (const Failure& failure) {
      WriteLine(std::string(failure.ClassName()) + " " + failure.Message());
    }
  }
  last_report_ = platform_.clock->TickCount();
}

}  // namespace

GenerationEnd GenerateCodes(ProcessState& state, const Platform& platform, RandomSource& random) {
  GenerationRun run(state, platform, random);
  run.Prepare();
  return run.Generate();
}

}  // namespace codepregen
