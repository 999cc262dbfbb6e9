// The process entry on Windows. Arguments come from the wide command line, so
// that text outside the ANSI code page (Cyrillic key lists, paths) arrives
// intact, and are handed on as UTF-8.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "database/data_module.h"
#include "entry/program.h"
#include "generation/random_source.h"
#include "platform/core_dumps.h"
#include "platform/dynamic_library.h"
#include "platform/platform.h"
#include "platform/wide_text_win32.h"

int main() {
  // Before anything loads a library: the program's folder, where operators
  // create files, must never supply one.
  codepregen::LimitLibrarySearch();
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 1; i < count; ++i) args.push_back(codepregen::WideToUtf8(wide[i]));
    LocalFree(wide);
  }
  try {
    codepregen::ForbidCoreDumps();
    codepregen::Platform& platform = codepregen::SystemPlatform();
    codepregen::SecureRandom random(platform.entropy);
    return codepregen::RunProgram(args, platform, codepregen::CreateDataModule, random);
  } catch (const std::exception& e) {
    // Not one of the program's own failures (memory exhausted, say): still
    // tell the operator rather than die without a word.
    std::fprintf(stderr, "%s\n", e.what());
    return codepregen::kExitUnexpected;
  }
}
