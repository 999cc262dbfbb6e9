#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "entry/program.h"
#include "platform/core_dumps.h"

int main(int argc, char** argv) {
  using namespace codepregen;
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    ForbidCoreDumps();
    Platform& platform = SystemPlatform();
    SecureRandom random(platform.entropy);
    return RunProgram(args, platform, CreateDataModule, random);
  } catch (const std::exception& e) {
    // Not one of the program's own failures (memory exhausted, say): still
    // tell the operator rather than die without a word.
    std::fprintf(stderr, "%s\n", e.what());
    return codepregen::kExitUnexpected;
  }
}
