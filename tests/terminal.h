// A program on a terminal of its own (POSIX), as an operator runs it: the
// keys typed there and everything shown, the terminal's echo included.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace codepregen::test_support {

class Terminal {
 public:
  // Starts |program| with |args| on a new pseudo-terminal, with |env| added
  // to (or, for an empty value, removed from) the environment.
  Terminal(const std::string& program, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env);
  ~Terminal();  // Kills the program if it still runs.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }
  // Whether the terminal echoes what is typed now.
  bool Echoing() const;
  const std::string& transcript() const { return transcript_; }

  // Reads until |text| has appeared after |from|; false after 60 seconds or
  // when the terminal closes first.
  bool WaitFor(const std::string& text, size_t from = 0);
  // Throws when the keys cannot all be written.
  void Type(const std::string& keys);
  // Reads the rest and returns the exit status (128 + the signal when a
  // signal ended it).
  int Finish();

 private:
  // False once the program has closed the terminal.
  bool ReadSome();

  pid_t pid_ = -1;
  int master_ = -1;
  bool finished_ = false;
  std::string transcript_;
};

}  // namespace codepregen::test_support
