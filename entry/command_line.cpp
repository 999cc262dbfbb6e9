/*
 * Sorts the arguments into one request by precedence: help or version when alone, then a check,
 * then a generation run read by position. Unknown words are recorded in the request, not thrown,
 * which leaves the response to the caller.
 */
#include "entry/command_line.h"

#include "platform/text_case.h"

namespace codepregen {
namespace {

std::string TrimArgument(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

bool AsksForCheck(const std::vector<std::string>& args) {
  // Starts at 1 because the first argument is taken as the length, even if it reads "/verify".
  for (size_t i = 1; i < args.size(); ++i) {
    if (SameIgnoringCase(args[i], "/verify")) return true;
  }
  return false;
}

}  // namespace

RunRequest ReadCommandLine(const std::vector<std::string>& args) {
  RunRequest request;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) {
    request.mode = RunRequest::Mode::kUsage;
    return request;
  }
  if (args.size() == 1 && args[0] == "--version") {
    request.mode = RunRequest::Mode::kVersion;
    return request;
  }
  // No arguments leave the defaults: a generation run with has_length false.
  if (args.empty()) return request;
  request.has_length = true;
  request.length_text = TrimArgument(args[0]);

  if (AsksForCheck(args)) {
    request.mode = RunRequest::Mode::kVerify;
    for (size_t i = 1; i < args.size(); ++i) {
      if (SameIgnoringCase(args[i], "/verify")) continue;
      if (SameIgnoringCase(args[i], "/max")) {
        request.neighbour_rule = true;
      } else if (!request.unknown_switch) {
        request.unknown_switch = args[i];
      }
    }
    return request;
  }
  // Only the second place counts: "8 /mx /max" leaves the neighbour rule off and reports "/mx" as
  // ignored.
  request.neighbour_rule = args.size() >= 2 && SameIgnoringCase(args[1], "/max");
  request.local = args.size() >= 3 && SameIgnoringCase(args[1], "/local");
  if (request.local) request.local_keys = args[2];
  if (args.size() >= 2 && !SameIgnoringCase(args[1], "/max") &&
      !SameIgnoringCase(args[1], "/local")) {
    request.ignored_argument = args[1];
  }
  return request;
}

}  // namespace codepregen
