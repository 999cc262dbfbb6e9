// The program's failure type: every failure carries the text the operator
// sees, and a class name that the progress report prints in front of it.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace codepregen {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message), message_(message) {}
  virtual const char* ClassName() const { return "Failure"; }
  // The whole text: what() would stop at a zero byte that a key list from
  // the database may hold.
  const std::string& Message() const { return message_; }
  // What the operator needs besides the message, on a line of its own after
  // it (which file, which record); empty when the message says it all. Kept
  // apart so that the message itself stays word for word what operators
  // and their scripts know.
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint) { hint_ = std::move(hint); }

 private:
  std::string message_;
  std::string hint_;
};

// Text that is not a valid number.
class ConversionFailure : public Failure {
 public:
  using Failure::Failure;
  const char* ClassName() const override { return "ConversionFailure"; }
};

// An operating-system service refused: the message is the system's own text
// for the error.
class OsFailure : public Failure {
 public:
  using Failure::Failure;
  const char* ClassName() const override { return "OsFailure"; }
};

// The memory the run may use ran out: the budget's ceiling (see
// MemoryCeilingReached), the system refusing memory (SystemRefusedMemory),
// or codes that alone do not fit. The one type for running out of memory:
// it ends a run with its own exit status, never as a database that cannot
// be read.
class MemoryFailure : public Failure {
 public:
  using Failure::Failure;
  const char* ClassName() const override { return "MemoryFailure"; }
};

// The system refused memory: a block the run asked for, or any allocation
// inside RefusedMemoryAsFailure.
class SystemRefusedMemory : public MemoryFailure {
 public:
  SystemRefusedMemory() : MemoryFailure("Не хватает памяти: система отказала в выделении памяти") {}
};

// Runs |body| and returns what it returns; std::bad_alloc from any
// allocation inside it comes out as SystemRefusedMemory. The one place that
// takes the language's out-of-memory for the program's: a caller that must
// react to memory running out catches MemoryFailure alone.
template <typename Body>
decltype(auto) RefusedMemoryAsFailure(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    throw SystemRefusedMemory();
  }
}

// The database client or server refused.
class DatabaseFailure : public Failure {
 public:
  using Failure::Failure;
  const char* ClassName() const override { return "DatabaseFailure"; }
};

}  // namespace codepregen
