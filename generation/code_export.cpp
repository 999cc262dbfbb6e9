/*
 * Moves the next stretch of a code list into a new file and keeps count, in a separate hand-off
 * record, of how far the list has been given away. An export runs under the list's lock and goes
 * in a fixed order: read the record, settle a batch left open, check the records to go, create the
 * file, note the plan, write the codes, confirm. The plan and its confirmation bracket the
 * writing, so an interruption costs records but does not send them out twice. The remaining
 * functions read that state and put it into words, with ranges half-open from 0 inside and counted
 * from 1 in messages.
 */
#include "generation/code_export.h"

#include <memory>
#include <vector>

#include "generation/code_list_file.h"
#include "generation/code_list_reader.h"
#include "generation/code_list_format.h"
#include "generation/code_value.h"
#include "generation/shown_text.h"

namespace codepregen {
namespace {

// The batch file in pieces of about a megabyte.
constexpr size_t kWriteChunk = size_t{1} << 20;

// Every record to go must be a code as the writer makes it: the issuing side
// must never receive a damaged one. Checked before anything is written.
void CheckRecords(File* list, const ExportRequest& request, uint64_t first, uint64_t end) {
  CodeListReader reader(list, request.ListFile, request.CodeLen);
  // The codes themselves are dropped here; the pass is made only for the callback on damaged
  // records, which ends it at the first one.
  reader.ForEachRecord(
      first, end, [](uint64_t, CodeValue) {},
      [&](uint64_t index, const unsigned char* record) {
        ConversionFailure failure = DamagedRecord(request.ListFile, request.CodeLen, index, record);
        failure.SetHint(failure.Hint() + "; коды не переданы");
        throw failure;
      });
}

// Writes the codes of [first, end) as text, through a buffer that is emptied whenever it reaches
// kWriteChunk. The file is flushed before returning, because the caller confirms the batch right
// afterwards.
void WriteBatch(File* list, File* out, const ExportRequest& request, uint64_t first, uint64_t end) {
  std::string text;
  // A line is appended whole before the size is tested, so the text can run past kWriteChunk by
  // part of a line; an INSERT line is 38 characters plus the digits. The spare bytes are there so
  // that this does not force a reallocation.
  text.reserve(kWriteChunk + 128);
  if (request.Sql) {
    text += "-- " + std::to_string(end - first) + " codes, " + RecordRangeText(first, end) +
            " of " + ShownText(request.ListFile) +
            ", for the table tbPins:\n--   isql-fb -i FILE DATABASE\n"
            "SET BAIL ON;\n";
  }
  auto flush_text = [&] {
    out->Write(text.data(), text.size());
    text.clear();
  };
  char digits[kMaxCodeLen];
  CodeListReader reader(list, request.ListFile, request.CodeLen);
  reader.ForEachRecord(
      first, end,
      [&](uint64_t, CodeValue code) {
        CodeToDigits(code, request.CodeLen, digits);
        if (request.Sql) text += "INSERT INTO tbPins (PIN) VALUES ('";
        text.append(digits, static_cast<size_t>(request.CodeLen));
        if (request.Sql) text += "');";
        text += '\n';
        if (text.size() >= kWriteChunk) flush_text();
      },
      [&](uint64_t index, const unsigned char* record) {
        // Checked before; a record changed since is a writer without the lock.
        throw DamagedRecord(request.ListFile, request.CodeLen, index, record);
      });
  // With BAIL on, isql stops at the first failing statement and so does not get as far as this
  // COMMIT.
  if (request.Sql) text += "COMMIT;\n";
  flush_text();
  out->Flush();
}

// A list that is not there is an error, unlike a missing hand-off record, which ReadHandOffState
// takes as nothing handed over yet.
std::unique_ptr<File> OpenList(const ExportRequest& request, FileSystem* files) {
  std::unique_ptr<File> list = files->OpenExistingForReading(request.ListFile);
  if (!list) throw Failure("Файл кодов не найден: " + request.ListFile);
  return list;
}

}  // namespace

void CheckHandedWithinList(const std::string& list_file, uint64_t records,
                           const std::string& record_file, const HandOffState& state) {
  // Equal counts pass: that is a list handed over to its end, which ExportCodes refuses with a
  // message of its own.
  if (state.handed <= records) return;
  throw Failure("Файл кодов " + list_file + " короче, чем по учёту " + record_file +
                " уже передано: записей в нём " + std::to_string(records) + ", передано " +
                std::to_string(state.handed) +
                ". Файл кодов не должен ни перемещаться, ни укорачиваться; коды не переданы");
}

std::string HandedOverLine(uint64_t records, const HandOffState& state) {
  std::string line = "Handed over: " + std::to_string(state.handed);
  if (state.unconfirmed > 0) {
    line += " (" + std::to_string(state.unconfirmed) + " of them in batches never confirmed)";
  }
  // The counts are unsigned, so a state ahead of the list is shown as 0 remaining rather than as a
  // wrapped, huge number.
  return line +
         "; remaining: " + std::to_string(records > state.handed ? records - state.handed : 0);
}

std::string RecordRangeText(uint64_t first, uint64_t end) {
  // Only the start is shifted: the excluded end, counted from 0, is already the last record's
  // number counted from 1. [20000, 20500) gives "records 20001 to 20500".
  return "records " + std::to_string(first + 1) + " to " + std::to_string(end);
}

HandOffState ReadHandOffState(const std::string& record_file, FileSystem* files) {
  std::unique_ptr<File> file = files->OpenExistingForReading(record_file);
  if (!file) return HandOffState();
  return ReadHandOffRecord(file.get(), record_file);
}

ExportResult ExportCodes(const ExportRequest& request, NamedLock* lock, FileSystem* files,
                         Console* console) {
  // Bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 names, do not compare as
  // negative and get refused as control characters.
  for (unsigned char c : request.OutFile) {
    // The name goes into the hand-off record as one line.
    if (c < 0x20 || c == 0x7f) {
      throw Failure("Имя файла для передачи кодов содержит управляющий символ: " +
                    ShownText(request.OutFile));
    }
  }
  if (request.OutFile.empty()) throw Failure("Не указан файл для передачи кодов");
  ExportResult result;
  // Held until the return, so that two exports respecting the lock cannot start from the same
  // record.
  ScopedLockHold hold(lock);
  std::unique_ptr<File> list = OpenList(request, files);
  result.ListRecords = WholeRecords(list->Size(), request.CodeLen);
  std::unique_ptr<File> record;
  try {
    record = files->OpenForAppending(request.RecordFile);
  } catch (Failure& failure) {
    // The file system names it as it names every shared file of the folder.
    const std::string what = request.RecordFile + " — учёт переданных кодов файла " +
                             request.ListFile + "; к нему те же требования, что к файлу кодов";
    // Caught by reference, so the longer hint stays on the very exception that is rethrown.
    failure.SetHint(failure.Hint().empty() ? what : failure.Hint() + "\n" + what);
    throw;
  }
  HandOffState state = ReadHandOffRecord(record.get(), request.RecordFile);
  CheckHandedWithinList(request.ListFile, result.ListRecords, request.RecordFile, state);
  if (state.open) {
    // An earlier export died between its plan and its confirmation: its
    // codes may be in that file, so they never go out again.
    result.Abandoned = *state.open;
    std::string found = "it does not exist";
    try {
      if (std::unique_ptr<File> orphan = files->OpenExistingForReading(state.open->file)) {
        // Stays -1 for a file that cannot be opened as well as for a missing one; only the console
        // line tells them apart.
        result.AbandonedFileBytes = static_cast<int64_t>(orphan->Size());
        found = "it exists, " + std::to_string(result.AbandonedFileBytes) + " bytes";
      }
    } catch (const Failure& failure) {
      // Whatever stands there, the records stay out of circulation.
      found = "it cannot be opened: " + ShownText(failure.Message());
    }
    // A copy, since the next call is given the state that holds the open batch and may change it.
    const PlannedBatch batch = *state.open;
    WriteHandOffStep(record.get(), request.RecordFile, HandOffStep::kAbandoned, batch, &state);
    console->WriteLine("An earlier export planned " + RecordRangeText(batch.first, batch.end) +
                       " for " + ShownText(batch.file) + " (" + found +
                       ") and never confirmed them: they are counted as handed over and are not "
                       "handed out again. Deliver or destroy that file.");
  }
  // Read only after an open batch has been settled, so that this export starts beyond it.
  result.First = state.handed;
  const uint64_t left = result.ListRecords - state.handed;
  if (left == 0) {
    throw Failure("Все записи файла кодов " + request.ListFile + " уже переданы (" +
                  std::to_string(state.handed) + "); файл " + request.OutFile + " не создан");
  }
  // Comparing Count with what is left, rather than adding it to First, cannot overflow for a huge
  // Count. With 55596 records, 40000 handed over and 20000 asked for, left is 15596 and End is
  // 55596.
  result.End = result.First + (request.Count < left ? request.Count : left);
  CheckRecords(list.get(), request, result.First, result.End);

  // Created before the plan is noted: a name already taken then fails without using up any
  // records.
  std::unique_ptr<File> out = files->CreateNew(request.OutFile);
  PlannedBatch batch;
  batch.first = result.First;
  batch.end = result.End;
  batch.file = request.OutFile;
  // Must come before the first code is written. If the run dies later, the next export finds this
  // batch open and abandons it instead of issuing its codes again.
  WriteHandOffStep(record.get(), request.RecordFile, HandOffStep::kPlanned, batch, &state);
  try {
    WriteBatch(list.get(), out.get(), request, batch.first, batch.end);
  } catch (const Failure& failure) {
    // No confirmation is written on this path, so the batch stays planned in the record, even if
    // only part of its codes reached the file.
    throw OsFailure("Не удалось записать файл " + request.OutFile + ": " + failure.Message() +
                    ". Записи " + std::to_string(batch.first + 1) + "-" +
                    std::to_string(batch.end) + " больше не передаются");
  }
  // Reached only once the codes are written and flushed. Should this step itself fail, the file is
  // complete but its batch still counts as unconfirmed.
  WriteHandOffStep(record.get(), request.RecordFile, HandOffStep::kHanded, batch, &state);
  result.Handed = state.handed;
  result.Unconfirmed = state.unconfirmed;

  if (result.Exported() < request.Count) {
    console->WriteLine("Only " + std::to_string(result.Exported()) + " records were left of the " +
                       std::to_string(request.Count) + " asked for");
  }
  console->WriteLine("Handed over " + std::to_string(result.Exported()) + " codes, " +
                     RecordRangeText(result.First, result.End) + " of " +
                     ShownText(request.ListFile) + ", into " + ShownText(request.OutFile) +
                     (request.Sql ? " (INSERT statements for tbPins)" : ""));
  console->WriteLine("Handed over so far: " + std::to_string(result.Handed) + " of " +
                     std::to_string(result.ListRecords) + " records; " +
                     std::to_string(result.ListRecords - result.Handed) + " remain");
  return result;
}

}  // namespace codepregen
