#include "generation/generation_run.h"

#include <atomic>
#include <cstdio>

#include "generation/code_generators.h"
#include "generation/code_list_file.h"
#include "generation/key_list.h"
#include "generation/neighbour_pins.h"
#include "generation/status_line.h"
#include "platform/failure.h"

namespace codepregen {
namespace {

class GenerationRun {
 public:
  GenerationRun(ProcessState& state, const Platform& platform, RandomSource& random)
      : state_(state), platform_(platform), random_(random) {}

  void Run(std::unique_ptr<TDM>& dm);

 private:
  void Generate();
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

void GenerationRun::Run(std::unique_ptr<TDM>& dm) {
  if (dm && dm->NeighbourCheck) {
    dm->LoadNeighbourPins(&state_.ShorterPins, &state_.LongerPins, state_.CodeLen);
  }
  state_.NeighbourCheck = dm && dm->NeighbourCheck;
  dm.reset();
  WriteLine("Data Base closed");

  if (state_.CodeLen < kMinCodeLen || state_.CodeLen > kMaxCodeLen) {
    char message[128];
    std::snprintf(message, sizeof(message), "Длина код должна быть от %d до %d",
                  kMinCodeLen, kMaxCodeLen);
    throw Failure(message);
  }
  CodeGenerator generate = GeneratorsByLength(state_.CodeLen);
  keys_ = ParseGenKeys(state_.GenKeys);
  // Codes of 8 digits and more carry a key: without one there is nothing to
  // put in them.
  if (keys_.KeyCount == 0 && state_.CodeLen >= 8) {
    throw Failure("Список ключей генерации не содержит ни одного ключа");
  }
  if (state_.NeighbourCheck) {
    neighbours_ = std::make_unique<NeighbourPins>(state_.CodeLen, state_.ShorterPins,
                                                  state_.LongerPins);
  }

  // Until the file is loaded nothing is pending: a stop request ends the
  // process at once, even while it waits for the lock. From then on it ends
  // the loop, whose last report saves every accepted code.
  platform_.stop->EndAtOnce();
  lock_ = platform_.locks->Open(CodeListLockName(state_.CodeLen), state_.CodeFileName);
  codes_.BuildIndex(state_.CodeLen);
  LoadCodeFile(state_.CodeFileName, state_.CodeLen, lock_.get(), platform_.files,
               platform_.console, &codes_);
  platform_.stop->Defer();
  const std::atomic<int>& stop = platform_.stop->Request();
  WriteLine("Existing codes " + std::to_string(codes_.CodeCount()) +
            ". Starting generation...");

  random_.Randomize();
  codes_.MarkWritten();
  last_report_ = platform_.clock->TickCount() - 25000;
  current_key_ = DrawKey();

  const int code_len = state_.CodeLen;
  for (;;) {
    int32_t rejections = 0;
    CodeValue candidate;
    bool exhausted = false;
    for (;;) {
      candidate = generate(random_, current_key_);
      if (codes_.IsDistinctCode(candidate, code_len) &&
          (!neighbours_ || (neighbours_->NoShorterPinInside(candidate) &&
                            neighbours_->NotInsideLongerPin(candidate)))) {
        break;
      }
      if (++rejections > 1000 || stop.load(std::memory_order_relaxed) != 0) {
        exhausted = true;
        break;
      }
    }
    if (exhausted) {
      ReportProgress();
      break;
    }
    StoreAccepted(candidate);
    if (static_cast<uint32_t>(platform_.clock->TickCount() - last_report_) > 30000) {
      ReportProgress();
      current_key_ = DrawKey();
    }
    err100_ = err100_ * 0.99 + rejections / 100.0;
    err1000_ = err1000_ * 0.999 + rejections / 1000.0;
    if (stop.load(std::memory_order_relaxed) != 0) {
      ReportProgress();
      break;
    }
    if (err100_ > 500) {
      // Codes accepted since the last report would be lost otherwise.
      if (codes_.HasPending()) ReportProgress();
      break;
    }
  }
  lock_.reset();
  WriteLine("Stopped. ");
  // Everything is saved: a request now ends the process at once, and one
  // that ended the loop ends the run without waiting for the operator.
  platform_.stop->EndAtOnce();
  if (stop.load() != 0) return;
  std::string answer;
  platform_.console->ReadLine(&answer);
}

void GenerationRun::StoreAccepted(CodeValue code) {
  if (codes_.Capacity() <= codes_.CodeCount()) {
    size_t doubled = codes_.Capacity() * 2;
    if (doubled == 0) doubled = 65536;
    WriteLine("Resizing buffer. New size = " + std::to_string(doubled));
    codes_.SetCapacity(doubled);
    WriteLine("Buffer resized");
  }
  codes_.Append(code);
}

void GenerationRun::ReportProgress() {
  if (report_lines_ % 24 == 0) WriteLine(kStatusHeader);
  ++report_lines_;
  WriteLine(StatusLine(platform_.clock->LocalNow(), codes_.CodeCount(), err100_, err1000_));
  if (codes_.HasPending()) {
    try {
      AppendPendingCodes(state_.CodeFileName, state_.CodeLen, lock_.get(),
                         platform_.files, &codes_);
    } catch (const Failure& failure) {
      WriteLine(std::string(failure.ClassName()) + " " + failure.Message());
    }
  }
  last_report_ = platform_.clock->TickCount();
}

}  // namespace

void GenerateCodes(ProcessState& state, std::unique_ptr<TDM>& dm,
                   const Platform& platform, RandomSource& random) {
  GenerationRun run(state, platform, random);
  run.Run(dm);
}

}  // namespace codepregen
