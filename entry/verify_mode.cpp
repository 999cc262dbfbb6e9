#include "entry/verify_mode.h"

#include <memory>

#include "entry/database_phase.h"
#include "entry/program.h"
#include "generation/code_list_file.h"
#include "generation/code_list_verifier.h"
#include "generation/code_value.h"
#include "generation/shown_text.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"

namespace codepregen {
namespace {

// The database phase of a generation run, with the neighbour PINs read
// inside it: whatever fails, the file is still checked alone.
void ReadDatabase(TDM& dm, const std::string& length_text, const Platform& platform,
                  VerifyRequest* request, bool neighbours) {
  try {
    platform.console->SetTitle("Code list check of len " + length_text + " on database " +
                               ShownText(dm.DatabasePath()));
    CodeTable pins;
    std::string keys;
    std::vector<std::string> shorter;
    std::vector<std::string> longer;
    dm.LoadExistingCodes(request->CodeLen, &pins, &keys);
    if (neighbours) dm.LoadNeighbourPins(&shorter, &longer, request->CodeLen);
    request->Pins = std::move(pins);
    request->GenKeys = std::move(keys);
    request->ShorterPins = std::move(shorter);
    request->LongerPins = std::move(longer);
    request->PinsRead = true;
    request->KeysRead = true;
    request->NeighboursRead = neighbours;
  } catch (...) {
    // The database could be read; the PINs only did not fit.
    if (IsOutOfMemory(std::current_exception())) throw;
    platform.console->WriteLine("No Data Base");
  }
}

}  // namespace

int RunVerify(const RunRequest& request, const Platform& platform,
              DataModuleFactory create_data_module) {
  return ShowingFailures(platform, [&] {
    VerifyRequest check;
    check.CodeLen = IntegerFromText(request.length_text);
    if (request.unknown_switch) {
      // An empty argument is refused too; the message shows it as "".
      const std::string& shown =
          request.unknown_switch->empty() ? std::string("\"\"") : *request.unknown_switch;
      throw Failure("Неизвестный параметр проверки: " + shown);
    }
    RunDatabasePhase(check.CodeLen, platform, create_data_module, [&](TDM& dm) {
      ReadDatabase(dm, request.length_text, platform, &check, request.neighbour_rule);
      return true;
    });

    CheckCodeLen(check.CodeLen);
    const std::string file_name =
        CodeListFileName(platform.process->ProgramDirectory(), check.CodeLen);
    std::unique_ptr<NamedLock> lock =
        platform.locks->Open(CodeListLockName(check.CodeLen), file_name);
    const VerifyReport report =
        VerifyCodeList(check, file_name, lock.get(), platform.files, platform.console);
    if (report.TotalViolations() > 0) return kExitViolations;
    return check.PinsRead ? kExitStopped : kExitNoDatabase;
  });
}

}  // namespace codepregen
