#include "entry/export_mode.h"

#include "entry/database_phase.h"
#include "entry/reading_mode.h"
#include "entry/summary_output.h"
#include "generation/code_export.h"
#include "generation/summary_line.h"
#include "platform/exit_status.h"
#include "platform/failure.h"

namespace codepregen {
namespace {

// COUNT: a whole number of codes, at least one.
uint64_t CountFromText(const std::string& text) {
  uint64_t count = 0;
  bool digits = !text.empty();
  for (char c : text) {
    if (c < '0' || c > '9' || count > (UINT64_MAX - 9) / 10) {
      digits = false;
      break;
    }
    count = count * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!digits || count == 0) {
    throw Failure("Число кодов для передачи должно быть целым и больше нуля: " + text);
  }
  return count;
}

std::string JsonOf(const ExportRequest& export_request, const ExportResult& result) {
  SummaryLine line;
  line.Add("length", export_request.CodeLen)
      .Add("file", export_request.OutFile)
      .Add("format", export_request.Sql ? "sql" : "text")
      .Add("requested", export_request.Count)
      .Add("exported", result.Exported())
      .Add("first_record", result.First + 1)
      .Add("last_record", result.End)
      .Add("list_records", result.ListRecords)
      .Add("handed_over", result.Handed)
      .Add("unconfirmed", result.Unconfirmed)
      .Add("remaining", result.ListRecords - result.Handed);
  if (result.Abandoned) {
    SummaryLine abandoned;
    abandoned.Add("file", result.Abandoned->file)
        .Add("first_record", result.Abandoned->first + 1)
        .Add("last_record", result.Abandoned->end)
        .Add("file_exists", result.AbandonedFileBytes >= 0);
    line.AddJson("abandoned_batch", abandoned.Text());
  } else {
    line.AddJson("abandoned_batch", "null");
  }
  return line.Text();
}

}  // namespace

int RunExport(const RunRequest& request, const Platform& platform, RunFacts* facts) {
  SummaryOutput output(platform, request.json);
  return ShowingFailures(platform, [&] {
    ListFiles files = OpenListFiles(request, platform, output.Lines());
    if (!request.export_count || !request.export_file) {
      throw Failure("Укажите число кодов и файл: codepregen " + std::to_string(files.CodeLen) +
                    " /export ЧИСЛО ФАЙЛ");
    }
    ExportRequest export_request;
    export_request.CodeLen = files.CodeLen;
    export_request.ListFile = files.List;
    export_request.RecordFile = files.HandOff;
    export_request.OutFile = *request.export_file;
    export_request.Count = CountFromText(*request.export_count);
    export_request.Sql = request.export_sql;
    const ExportResult result =
        ExportCodes(export_request, files.Lock.get(), platform.files, output.Lines());
    facts->export_known = true;
    facts->exported_first = result.First;
    facts->exported_end = result.End;
    output.Summary(JsonOf(export_request, result));
    return int{kExitStopped};
  });
}

}  // namespace codepregen
