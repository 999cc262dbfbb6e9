#include "entry/verify_mode.h"

#include <memory>

#include "entry/argument_text.h"
#include "entry/program.h"
#include "generation/code_list_file.h"
#include "generation/code_list_verifier.h"
#include "generation/code_value.h"
#include "generation/shown_text.h"
#include "platform/failure.h"
#include "platform/text_case.h"

namespace codepregen {
namespace {

// Whether "/max" was given; refuses anything else after the length, so that
// a mistyped switch cannot quietly leave a rule unchecked.
bool NeighbourRuleAsked(const std::vector<std::string>& args) {
  bool max = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (SameIgnoringCase(args[i], "/verify")) continue;
    if (!SameIgnoringCase(args[i], "/max")) {
      throw Failure("Неизвестный параметр проверки: " + args[i]);
    }
    max = true;
  }
  return max;
}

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
    platform.console->WriteLine("No Data Base");
  }
}

}  // namespace

bool IsVerifyRequest(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (SameIgnoringCase(args[i], "/verify")) return true;
  }
  return false;
}

int RunVerify(const std::vector<std::string>& args, const Platform& platform,
              DataModuleFactory create_data_module) {
  Console& console = *platform.console;
  std::unique_ptr<TDM> dm;
  try {
    const std::string length_text = TrimArgument(args[0]);
    VerifyRequest request;
    request.CodeLen = IntegerFromText(length_text);
    const bool neighbours = NeighbourRuleAsked(args);
    console.WriteLine("Len = " + std::to_string(request.CodeLen));
    if (platform.process->LowerThreadPriority()) {
      console.WriteLine("Priority set successfuly");
    }
    dm = create_data_module(platform);
    ReadDatabase(*dm, length_text, platform, &request, neighbours);
    dm.reset();
    console.WriteLine("Data Base closed");

    CheckCodeLen(request.CodeLen);
    const bool database_read = request.PinsRead;
    const std::string file_name =
        CodeListFileName(platform.process->ProgramDirectory(), request.CodeLen);
    std::unique_ptr<NamedLock> lock =
        platform.locks->Open(CodeListLockName(request.CodeLen), file_name);
    const VerifyReport report =
        VerifyCodeList(request, file_name, lock.get(), platform.files, platform.console);
    if (report.TotalViolations() > 0) return kExitViolations;
    return database_read ? kExitStopped : kExitNoDatabase;
  } catch (const Failure& failure) {
    dm.reset();
    platform.boxes->ShowError("", failure.Message());
    return kExitFailure;
  }
}

}  // namespace codepregen
