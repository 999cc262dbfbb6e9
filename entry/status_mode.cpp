/*
 * Reads the state of one code list once and reports it twice, as lines for the operator and as a
 * JSON object for a script. RunStatus opens the list files, takes a single ListStatus from them
 * and builds both reports from it, so their counts agree. The per-key helpers turn the same array
 * into text and JSON, both leaving out keys without records.
 */
#include "entry/status_mode.h"

#include "entry/database_phase.h"
#include "entry/reading_mode.h"
#include "entry/summary_output.h"
#include "generation/code_export.h"
#include "generation/code_list_status.h"
#include "generation/code_list_verifier.h"
#include "generation/summary_line.h"
#include "platform/exit_status.h"

namespace codepregen {
namespace {

// "5: 40000, 6: 12" and {"5":40000,"6":12}.
std::string PerKeyText(const ListStatus& status) {
  std::string text;
  for (int key = 0; key < kCarriedKeys; ++key) {
    // Skipping before the separator is added keeps commas between shown keys only; with no records
    // under any key the text stays empty, which RunStatus tests for.
    if (status.RecordsPerKey[key] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(key) + ": " + std::to_string(status.RecordsPerKey[key]);
  }
  return text;
}

std::string PerKeyJson(const ListStatus& status) {
  SummaryLine keys;
  for (int key = 0; key < kCarriedKeys; ++key) {
    if (status.RecordsPerKey[key] > 0) keys.Add(std::to_string(key), status.RecordsPerKey[key]);
  }
  return keys.Text();
}

}  // namespace

int RunStatus(const RunRequest& request, const Platform& platform) {
  SummaryOutput output(platform, request.json);
  return ShowingFailures(platform, [&] {
    // Passing output.Lines() here keeps whatever the opening writes off standard output under
    // "/json".
    ListFiles files = OpenListFiles(request, platform, output.Lines());
    const ListStatus status = ReadListStatus(files.CodeLen, files.List, files.HandOff,
                                             files.Lock.get(), platform.files, kRoomCandidates);
    Console* lines = output.Lines();
    lines->WriteLine("Code list file " + files.List);
    std::string records = "Records: " + std::to_string(status.Records);
    if (status.Malformed > 0) {
      records += " (" + std::to_string(status.Malformed) +
                 " not decimal digits and a zero byte: run /verify)";
    }
    lines->WriteLine(records);
    // Keys may be counted and still all be zero; the second test then avoids a heading with
    // nothing after it.
    if (status.KeysCounted && !PerKeyText(status).empty()) {
      lines->WriteLine("Records per key: " + PerKeyText(status));
    }
    HandOffState handed;
    handed.handed = status.Handed;
    handed.unconfirmed = status.Unconfirmed;
    lines->WriteLine(HandedOverLine(status.Records, handed));
    // Only the fields about room are filled in, to reuse the check's RoomLine; the rest of the
    // report keeps its defaults.
    VerifyReport room;
    room.CodeLen = status.CodeLen;
    room.CandidatesDrawn = status.CandidatesDrawn;
    room.CandidatesFree = status.CandidatesFree;
    room.Room = status.Room;
    room.RoomPerKey = status.RoomPerKey;
    room.DrawnUnderKeyList = false;
    const std::string room_line = RoomLine(room);
    if (!room_line.empty()) lines->WriteLine(room_line + " (the status reads no database)");

    SummaryLine json;
    json.Add("length", status.CodeLen)
        .Add("records", status.Records)
        .Add("malformed_records", status.Malformed);
    // null says the keys were not counted, which a script can tell from an object without entries.
    if (status.KeysCounted) {
      json.AddJson("records_per_key", PerKeyJson(status));
    } else {
      json.AddJson("records_per_key", "null");
    }
    json.Add("handed_over", status.Handed)
        .Add("unconfirmed", status.Unconfirmed)
        .Add("remaining", status.Remaining())
        .Add("candidates_drawn", status.CandidatesDrawn)
        .Add("candidates_free", status.CandidatesFree)
        .Add("room", status.Room)
        .Add("issued_pins_counted", false);
    // Comes last, so a failure thrown earlier skips the JSON line instead of leaving a partial
    // one.
    output.Summary(json.Text());
    return int{kExitStopped};
  });
}

}  // namespace codepregen
