#include "generation/generation_run.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include "generation/attended_lock.h"
#include "generation/candidate_stream.h"
#include "generation/code_generators.h"
#include "generation/code_list_file.h"
#include "generation/index/choose_distance_index.h"
#include "generation/key_list.h"
#include "generation/keyed_digit_sets.h"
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
// not leave room for one more: |needed| says how much they take of a
// |ceiling| of bytes.
MemoryFailure KnownCodesDoNotFit(const std::string& needed, uint64_t ceiling) {
  return MemoryFailure("Выданные PIN-коды и коды из файла не помещаются в память: нужно " + needed +
                       " МБ, можно использовать " + MebibytesDown(ceiling) +
                       " МБ (память машины, ограничения процесса, переменная окружения " +
                       kMemoryLimitVariable + ")");
}

// The line that tells the operator that accepted codes are lost with the
// run: how many, where they should have gone and why they did not.
std::string UnsavedLine(uint64_t codes, const std::string& file_name, const std::string& reason) {
  return "Не удалось сохранить принятые коды (" + std::to_string(codes) + ") в файле кодов " +
         file_name + ": " + reason;
}

// The line that tells the operator why a run ended before saturation.
std::string MemoryEndLine(uint64_t ceiling, uint32_t codes) {
  const std::string count = std::to_string(codes);
  if (ceiling == kNoMemoryCeiling) return "Out of memory with " + count + " codes";
  return "Memory limit of " + MebibytesDown(ceiling) + " MiB (" + std::to_string(ceiling) +
         " bytes) reached with " + count + " codes";
}

// A status line's append, and which one it is.
enum class Append {
  kRegular,  // takes in what others appended, and may wait for the lock
  kLast,     // the run's end: only keeps its codes away from others'
};

class GenerationRun {
 public:
  GenerationRun(ProcessState& state, const Platform& platform, RandomSource& random)
      : state_(state), platform_(platform), random_(random) {}

  // Checks, keys, lock and file load; failures propagate.
  void Prepare();
  // Generates until saturated or out of memory, then the last append, the
  // line for codes left unsaved, "Stopped. " and the wait for Enter.
  GenerationResult Generate();

 private:
  // The tests against the neighbour-length PINs, for a candidate that
  // passed the distance test.
  bool NeighboursAllow(CodeValue candidate) const;
  // Draws and stores codes until the space is saturated or a stop is
  // requested. Throws MemoryFailure, or std::bad_alloc from an allocation
  // of the language's, when a code cannot be stored (or a regular append
  // finds no memory for others' codes); the table then holds every code
  // accepted before it.
  GenerationEnd GenerateUntilEnd();
  void StoreAccepted(CodeValue code);
  void ReportProgress(Append append);
  // The failure line of an append, and what stays as the reason for codes
  // left unsaved.
  void AppendFailed(const Failure& failure, const std::string& reason);
  // A key of the list that is not full, each entry of the list as likely as
  // the others (a key listed twice is drawn twice as often). While no key
  // is full this is one draw from the whole list, as it has always been, so
  // that a seed replays the same run up to the first full key.
  uint8_t DrawKey();
  // The key of the codes just drawn has filled: true when another key of
  // the list is still open. Counts it full, with every entry that carries
  // the same digits.
  bool KeyFilled(uint8_t key);
  bool Keyed() const { return CarriesKey(state_.CodeLen); }
  void WriteLine(const std::string& line) { platform_.console->WriteLine(line); }

  ProcessState& state_;
  const Platform& platform_;
  RandomSource& random_;
  CodeTable& codes_ = state_.Codes;

  KeyList keys_;
  uint8_t current_key_ = 0;
  // For keyed lengths: the keys (as codes carry them) found full by this
  // run, how many of the list's keys are, and how many entries of the list
  // are still open.
  bool full_[kCarriedKeys] = {};
  int keys_total_ = 0;
  int keys_full_ = 0;
  int32_t open_entries_ = 0;
  std::unique_ptr<AttendedLock> lock_;
  std::unique_ptr<SharedCodeList> list_;
  std::unique_ptr<NeighbourPins> neighbours_;
  uint32_t last_report_ = 0;
  int32_t report_lines_ = 0;
  double err100_ = 0;
  double err1000_ = 0;
  AppendCounts counts_;
  std::string unsaved_reason_;
};

void GenerationRun::Prepare() {
  // A table charged elsewhere would let the run grow past its ceiling.
  if (!platform_.budget || codes_.Budget() != platform_.budget) {
    throw std::logic_error("the code table is not charged to the run's budget");
  }
  CheckCodeLen(state_.CodeLen);
  keys_ = KeyListForLength(state_.GenKeys, state_.CodeLen);
  if (Keyed()) {
    bool listed[kCarriedKeys] = {};
    for (int32_t i = 0; i < keys_.KeyCount; ++i) {
      const int key = CarriedKey(keys_.KeyTable[i]);
      if (!listed[key]) ++keys_total_;
      listed[key] = true;
    }
    open_entries_ = keys_.KeyCount;
  }
  if (state_.NeighbourCheck) {
    neighbours_ =
        std::make_unique<NeighbourPins>(state_.CodeLen, state_.ShorterPins, state_.LongerPins);
  }

  // Until the file is loaded nothing is pending: a stop request ends the
  // process at once, even while it waits for the lock. From then on it ends
  // the loop, whose last report saves every accepted code.
  platform_.stop->EndAtOnce(0);
  lock_ = std::make_unique<AttendedLock>(
      platform_.locks->Open(CodeListLockName(state_.CodeLen), state_.CodeFileName), platform_.clock,
      platform_.console, platform_.stop);
  list_ = std::make_unique<SharedCodeList>(state_.CodeFileName, state_.CodeLen, lock_.get(),
                                           platform_.files, platform_.console);
  try {
    RefusedMemoryAsFailure([&] {
      codes_.UseIndex(
          ChooseDistanceIndex(IndexNeeds::ForRun(state_.CodeLen, keys_, platform_.budget)));
      list_->Load(&codes_);
    });
  } catch (const MemoryCeilingReached& reached) {
    throw KnownCodesDoNotFit("не менее " + MebibytesUp(reached.Held() + reached.Requested()),
                             reached.Ceiling());
  } catch (const SystemRefusedMemory&) {
    // The system says only that it refused, not how much was wanted.
    throw KnownCodesDoNotFit("более " + MebibytesUp(platform_.budget->Held()),
                             platform_.budget->Ceiling());
  }
  platform_.stop->Defer();
  WriteLine("Existing codes " + std::to_string(codes_.CodeCount()) + ". Starting generation...");
}

bool GenerationRun::NeighboursAllow(CodeValue candidate) const {
  return !neighbours_ ||
         (neighbours_->NoShorterPinInside(candidate) && neighbours_->NotInsideLongerPin(candidate));
}

GenerationResult GenerationRun::Generate() {
  random_.Randomize();
  codes_.MarkWritten();
  last_report_ = platform_.clock->TickCount() - (kReportIntervalMs - kFirstReportMs);
  current_key_ = DrawKey();

  GenerationResult result;
  try {
    result.end = RefusedMemoryAsFailure([&] { return GenerateUntilEnd(); });
  } catch (const MemoryFailure&) {
    result.end = GenerationEnd::kMemoryCeiling;
  }
  if (result.end == GenerationEnd::kMemoryCeiling) {
    // The index stays: the last append asks it which of others' codes come
    // near what the run knows. The append itself needs no memory beyond
    // its stack.
    ReportProgress(Append::kLast);
    WriteLine(MemoryEndLine(platform_.budget->Ceiling(), codes_.CodeCount()));
  }
  result.appended = counts_.written;
  result.dropped = counts_.dropped;
  result.taken_in = counts_.taken_in;
  result.missing = counts_.missing;
  result.keys_total = keys_total_;
  result.keys_full = keys_full_;
  if (Keyed()) {
    WriteLine("Keys full: " + std::to_string(keys_full_) + " of " + std::to_string(keys_total_));
  }
  result.unsaved = list_->PendingCount(codes_);
  if (result.unsaved > 0) {
    result.unsaved_reason = unsaved_reason_;
    WriteLine(UnsavedLine(result.unsaved, state_.CodeFileName, unsaved_reason_));
  }
  list_.reset();
  lock_.reset();
  WriteLine("Stopped. ");
  // Nothing more can be saved: a request now ends the process at once (with
  // the status for lost codes when there are any), and one that ended the
  // loop ends the run without waiting for the operator.
  platform_.stop->EndAtOnce(result.unsaved > 0 || result.missing > 0 ? kExitCodesUnsaved : 0);
  if (platform_.stop->Request().load() != 0) {
    result.end = GenerationEnd::kStopRequested;
    return result;
  }
  std::string answer;
  platform_.console->ReadLine(&answer);
  return result;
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
      if (stop.load(std::memory_order_relaxed) != 0) {
        ReportProgress(Append::kLast);
        return GenerationEnd::kStopRequested;
      }
      if (!Keyed() || !KeyFilled(current_key_)) {
        ReportProgress(Append::kLast);
        return GenerationEnd::kSaturated;
      }
      // The key in force is full and others are not: a status line as every
      // 30 seconds, then the next key, judged afresh.
      ReportProgress(Append::kRegular);
      err100_ = 0;
      err1000_ = 0;
      current_key_ = DrawKey();
      candidates.SetKey(current_key_);
      continue;
    }
    StoreAccepted(candidate);
    // The averages below count the rejections under the key this code was
    // drawn with, even when the report changes the key in force.
    const uint8_t drawn_with = current_key_;
    if (static_cast<uint32_t>(platform_.clock->TickCount() - last_report_) > kReportIntervalMs) {
      ReportProgress(Append::kRegular);
      current_key_ = DrawKey();
      candidates.SetKey(current_key_);
    }
    err100_ = err100_ * kErr100Keep + rejections / kErr100Window;
    err1000_ = err1000_ * kErr1000Keep + rejections / kErr1000Window;
    if (stop.load(std::memory_order_relaxed) != 0) {
      ReportProgress(Append::kLast);
      return GenerationEnd::kStopRequested;
    }
    if (err100_ > kMaxErr100) {
      if (!Keyed() || !KeyFilled(drawn_with)) {
        // Codes accepted since the last report would be lost otherwise.
        if (list_->HasPending(codes_)) ReportProgress(Append::kLast);
        return GenerationEnd::kSaturated;
      }
      // The averages measured the key that filled; the next key's are its
      // own from its first code, as a run that starts under it would have.
      ReportProgress(Append::kRegular);
      err100_ = 0;
      err1000_ = 0;
      if (full_[CarriedKey(current_key_)]) {
        current_key_ = DrawKey();
        candidates.SetKey(current_key_);
      }
    }
  }
}

uint8_t GenerationRun::DrawKey() {
  if (keys_full_ == 0) {
    return keys_.KeyTable[random_.Draw(static_cast<uint32_t>(keys_.KeyCount))];
  }
  uint32_t open = random_.Draw(static_cast<uint32_t>(open_entries_));
  for (int32_t i = 0; i < keys_.KeyCount; ++i) {
    const uint8_t key = keys_.KeyTable[i];
    if (full_[CarriedKey(key)]) continue;
    if (open == 0) return key;
    --open;
  }
  throw std::logic_error("a key drawn from a key list with every key full");
}

bool GenerationRun::KeyFilled(uint8_t key) {
  bool& full = full_[CarriedKey(key)];
  if (!full) {
    full = true;
    ++keys_full_;
    for (int32_t i = 0; i < keys_.KeyCount; ++i) {
      if (CarriedKey(keys_.KeyTable[i]) == CarriedKey(key)) --open_entries_;
    }
  }
  return open_entries_ > 0;
}

void GenerationRun::StoreAccepted(CodeValue code) {
  if (codes_.Capacity() <= codes_.CodeCount()) {
    // The line says twice the capacity, as the system always has: the size
    // of a table that keeps every code. A table that forgets written codes
    // doubles only the storage of the codes it still holds.
    WriteLine("Resizing buffer. New size = " +
              std::to_string(2 * static_cast<uint64_t>(codes_.Capacity())));
    codes_.SetCapacity(codes_.GrownCapacity());
    WriteLine("Buffer resized");
  }
  codes_.Append(code);
}

void GenerationRun::ReportProgress(Append append) {
  if (report_lines_ % kStatusLinesPerHeader == 0) WriteLine(kStatusHeader);
  ++report_lines_;
  WriteLine(StatusLine(platform_.clock->LocalNow(), codes_.CodeCount(), err100_, err1000_));
  if (list_->HasPending(codes_)) {
    const SharedCodeList::Others others = append == Append::kRegular
                                              ? SharedCodeList::Others::kTakeIn
                                              : SharedCodeList::Others::kOnlyCompare;
    try {
      RefusedMemoryAsFailure([&] { list_->Append(&codes_, others, &counts_); });
    } catch (const MemoryFailure& failure) {
      // Others' codes found no room: the run ends as it does when its own
      // find none, and its last append follows.
      if (append == Append::kRegular) throw;
      AppendFailed(failure, failure.Message());
    } catch (const LockWaitStopped& failure) {
      // The operator asked to stop while another process held the lock: the
      // last append only tries it, and the run ends either way.
      lock_->SetWaiting(false);
      AppendFailed(failure, failure.Message());
    } catch (const CodeFileWriteFailure& failure) {
      AppendFailed(failure, failure.Reason());
    } catch (const Failure& failure) {
      AppendFailed(failure, failure.Message());
    }
  }
  last_report_ = platform_.clock->TickCount();
}

void GenerationRun::AppendFailed(const Failure& failure, const std::string& reason) {
  // One console line: the status table goes on under it. What else the
  // operator needs is the failure's hint, on the error stream.
  std::string text = failure.Message();
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
    text.replace(at, 1, "; ");
  }
  WriteLine(std::string(failure.ClassName()) + " " + text);
  if (!failure.Hint().empty()) platform_.boxes->ShowHint(failure.Hint());
  unsaved_reason_ = reason;
}

}  // namespace

GenerationResult GenerateCodes(ProcessState& state, const Platform& platform,
                               RandomSource& random) {
  GenerationRun run(state, platform, random);
  run.Prepare();
  return run.Generate();
}

}  // namespace codepregen
