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

// The first argument after the length that is |name|, or 0.
size_t FindSwitch(const std::vector<std::string>& args, const char* name) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (SameIgnoringCase(args[i], name)) return i;
  }
  return 0;
}

// Every switch an operator may type after a length.
const char* const kSwitches[] = {"/max",    "/local", "/verify", "/export",
                                 "/status", "/json",  "/sql",    "/keys"};

// The switch |argument| plainly meant, or null: it begins with one once
// letter case is folded, or asks for the usage or the version, which stand
// alone.
const char* NearSwitch(const std::string& argument) {
  for (const char* name : {"--help", "-h", "/?", "--version"}) {
    if (argument == name) return name;
  }
  for (const char* name : kSwitches) {
    const std::string_view prefix(name);
    if (argument.size() >= prefix.size() &&
        SameIgnoringCase(std::string_view(argument).substr(0, prefix.size()), prefix)) {
      return name;
    }
  }
  return nullptr;
}

// A check, a status or an export: the mode's switch at |at| (the two
// arguments after it for an export), and what the others may be.
void ReadReadingMode(const std::vector<std::string>& args, size_t at, RunRequest* request) {
  size_t taken_end = at + 1;
  if (request->mode == RunRequest::Mode::kExport) {
    if (at + 1 < args.size()) request->export_count = args[at + 1];
    if (at + 2 < args.size()) request->export_file = args[at + 2];
    taken_end = at + 3;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    if (i >= at && i < taken_end) continue;
    const std::string& arg = args[i];
    const bool verify = request->mode == RunRequest::Mode::kVerify;
    if (SameIgnoringCase(arg, "/json")) {
      request->json = true;
    } else if (verify && SameIgnoringCase(arg, "/verify")) {
      // said twice
    } else if (verify && SameIgnoringCase(arg, "/max")) {
      request->neighbour_rule = true;
    } else if (verify && arg.size() >= 6 && SameIgnoringCase(arg.substr(0, 6), "/keys:")) {
      request->verify_keys = arg.substr(6);
    } else if (request->mode == RunRequest::Mode::kExport && SameIgnoringCase(arg, "/sql")) {
      request->export_sql = true;
    } else if (!request->unknown_switch) {
      request->unknown_switch = arg;
    }
  }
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
  if (args.empty()) return request;
  request.has_length = true;
  request.length_text = TrimArgument(args[0]);

  // A check wins over the others: whatever else the command line holds, an
  // audit never turns into something that writes.
  if (const size_t at = FindSwitch(args, "/verify")) {
    request.mode = RunRequest::Mode::kVerify;
    ReadReadingMode(args, at, &request);
    return request;
  }
  const size_t status_at = FindSwitch(args, "/status");
  const size_t export_at = FindSwitch(args, "/export");
  if (status_at != 0 || export_at != 0) {
    const bool status = export_at == 0 || (status_at != 0 && status_at < export_at);
    request.mode = status ? RunRequest::Mode::kStatus : RunRequest::Mode::kExport;
    ReadReadingMode(args, status ? status_at : export_at, &request);
    return request;
  }
  request.neighbour_rule = args.size() >= 2 && SameIgnoringCase(args[1], "/max");
  request.local = args.size() >= 3 && SameIgnoringCase(args[1], "/local");
  if (request.local) request.local_keys = args[2];
  if (args.size() < 2) return request;
  if (request.neighbour_rule) {
    if (args.size() >= 3) request.ignored_argument = args[2];
  } else if (!SameIgnoringCase(args[1], "/local")) {
    if (const char* meant = NearSwitch(args[1])) {
      request.refused_argument = args[1];
      request.near_switch = meant;
    } else {
      request.ignored_argument = args[1];
    }
  }
  return request;
}

}  // namespace codepregen
