// Every operating-system service the program uses, handed to the core so that
// tests can replace any of them.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/entropy.h"
#include "platform/file_system.h"
#include "platform/memory_budget.h"
#include "platform/memory_limit.h"
#include "platform/message_boxes.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/settings_key.h"
#include "platform/stop_signals.h"
#include "platform/system_log.h"

namespace codepregen {

struct Platform {
  Console* console = nullptr;
  MessageBoxes* boxes = nullptr;
  Clock* clock = nullptr;
  FileSystem* files = nullptr;
  NamedLocks* locks = nullptr;
  Process* process = nullptr;
  EntropySource* entropy = nullptr;
  SettingsStore* settings = nullptr;
  StopSignals* stop = nullptr;
  MemoryLimits* memory = nullptr;
  // The memory a run's growing blocks may take: the run sets its ceiling
  // from |memory|, its code table and distance index charge their blocks to
  // it.
  MemoryBudget* budget = nullptr;
  SystemLog* log = nullptr;
};

// The services of the machine the program runs on. Lives for the process.
Platform& SystemPlatform();

}  // namespace codepregen
