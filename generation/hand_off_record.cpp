/*
 * Turns export steps into checksummed text lines and replays such lines into a HandOffState.
 * ReadHandOffRecord cuts the text at line ends and passes each line to ReadLine, which checks it
 * and moves the state on. WriteHandOffStep appends and flushes one line, then puts that line
 * through ReadLine too, so reading and writing share one set of order rules. The caller keeps the
 * state between steps, and each planned batch must be closed before another is planned.
 */
#include "generation/hand_off_record.h"

#include <cstdio>
#include <vector>

#include "generation/shown_text.h"

namespace codepregen {
namespace {

// A record of a lifetime of exports is a few hundred kilobytes; anything far
// larger is no record of ours.
constexpr uint64_t kLargestRecord = uint64_t{64} << 20;

// These words are part of the stored format: ReadLine compares against the same spellings, so both
// places must change together.
const char* StepWord(HandOffStep step) {
  switch (step) {
    case HandOffStep::kPlanned:
      return "planned";
    case HandOffStep::kHanded:
      return "handed";
    case HandOffStep::kAbandoned:
      return "abandoned";
  }
  return "";
}

// The usual reflected CRC-32, one bit at a time. 0u - (crc & 1u) is all ones when the low bit is
// set and zero otherwise, so the polynomial is applied without a branch.
uint32_t Crc32(const std::string& text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : text) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// "<step> <first> <end> <file>", the part the checksum covers.
std::string Body(HandOffStep step, const PlannedBatch& batch) {
  return std::string(StepWord(step)) + " " + std::to_string(batch.first) + " " +
         std::to_string(batch.end) + " " + batch.file;
}

// Zero padding keeps the checksum at exactly eight characters, which ReadLine relies on when it
// cuts the line at fixed places.
std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Reads decimal digits from |*at| on and moves |*at| past them; on failure both outputs stay as
// they were.
bool ReadNumber(const std::string& text, size_t* at, uint64_t* value) {
  size_t i = *at;
  uint64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, so v never wraps: after 1844674407370955161 a digit 5 still fits
    // (the largest uint64_t), a 6 is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
    ++i;
  }
  // Refuses an empty number and leading zeros ("0" passes, "007" does not), so each value has one
  // spelling, the one std::to_string writes.
  if (i == *at || (text[*at] == '0' && i - *at > 1)) return false;
  *at = i;
  *value = v;
  return true;
}

[[noreturn]] void Damaged(const std::string& name, uint64_t line, const std::string& what) {
  throw HandOffRecordDamaged(
      "Файл учёта переданных кодов " + name + " повреждён: строка " + std::to_string(line) + ": " +
      what +
      ". Передача остановлена, чтобы ни один код не ушёл дважды; администратору: восстановить "
      "файл из копии или по файлам переданных партий");
}

// One line: "<checksum> <step> <first> <end> <file>".
void ReadLine(const std::string& name, uint64_t number, const std::string& line,
              HandOffState* state) {
  // Eight checksum digits, a space and at least one byte of body make ten.
  if (line.size() < 10 || line[8] != ' ') Damaged(name, number, "нет контрольной суммы");
  const std::string body = line.substr(9);
  if (Hex8(Crc32(body)) != line.substr(0, 8)) {
    Damaged(name, number, "контрольная сумма не сходится");
  }
  HandOffStep step;
  // Without a space |at| is npos and the whole body is the word; ++at then wraps to 0, where
  // ReadNumber meets a letter and the line is refused.
  size_t at = body.find(' ');
  const std::string word = body.substr(0, at);
  if (word == "planned") {
    step = HandOffStep::kPlanned;
  } else if (word == "handed") {
    step = HandOffStep::kHanded;
  } else if (word == "abandoned") {
    step = HandOffStep::kAbandoned;
  } else {
    Damaged(name, number, "неизвестный шаг " + ShownText(word));
  }
  PlannedBatch batch;
  ++at;
  // The order of the tests matters: ++at steps over the space only after the first number and that
  // space were found.
  if (at >= body.size() || !ReadNumber(body, &at, &batch.first) || at >= body.size() ||
      body[at] != ' ' || !ReadNumber(body, &++at, &batch.end) || at >= body.size() ||
      body[at] != ' ') {
    Damaged(name, number, "нет диапазона записей");
  }
  // The rest of the line is the name, so it may hold spaces.
  batch.file = body.substr(at + 1);
  if (step == HandOffStep::kPlanned) {
    if (state->open) Damaged(name, number, "новая партия, пока прежняя не завершена");
    if (batch.first != state->handed || batch.end <= batch.first) {
      Damaged(name, number,
              "партия записей " + std::to_string(batch.first) + "-" + std::to_string(batch.end) +
                  " не продолжает переданные " + std::to_string(state->handed));
    }
    state->open = batch;
  } else {
    if (!state->open || state->open->first != batch.first || state->open->end != batch.end ||
        state->open->file != batch.file) {
      Damaged(name, number, "завершение партии, которая не была начата");
    }
    // Both endings advance |handed|: with 100 handed, abandoning 100-250 gives handed 250 and
    // unconfirmed 150.
    if (step == HandOffStep::kAbandoned) state->unconfirmed += batch.end - batch.first;
    state->handed = batch.end;
    state->open.reset();
  }
  state->lines = number;
}

}  // namespace

std::string HandOffRecordName(const std::string& program_directory, int code_len) {
  return program_directory + "Codes" + std::to_string(code_len) + ".exported";
}

std::string HandOffLine(HandOffStep step, const PlannedBatch& batch) {
  const std::string body = Body(step, batch);
  return Hex8(Crc32(body)) + " " + body;
}

HandOffState ReadHandOffRecord(File* file, const std::string& name) {
  const uint64_t size = file->Size();
  if (size > kLargestRecord) Damaged(name, 1, "файл слишком велик");
  std::string text(static_cast<size_t>(size), '\0');
  // An empty file passes here and yields the initial state, with nothing handed over.
  if (file->ReadAt(0, &text[0], text.size()) != text.size()) {
    throw OsFailure("Файл учёта переданных кодов " + name + " укоротился во время чтения");
  }
  HandOffState state;
  uint64_t number = 0;
  size_t begin = 0;
  while (begin < text.size()) {
    ++number;
    const size_t end = text.find('\n', begin);
    // A line without its end: a write that never finished.
    if (end == std::string::npos) Damaged(name, number, "строка оборвана");
    ReadLine(name, number, text.substr(begin, end - begin), &state);
    begin = end + 1;
  }
  return state;
}

void WriteHandOffStep(File* file, const std::string& name, HandOffStep step,
                      const PlannedBatch& batch, HandOffState* state) {
  const std::string line = HandOffLine(step, batch) + "\n";
  // A failure here throws before ReadLine runs, so |state| does not take the step.
  try {
    file->SeekToEnd();
    file->Write(line.data(), line.size());
    file->Flush();
  } catch (const Failure& failure) {
    throw OsFailure("Не удалось записать в файл учёта переданных кодов " + name + ": " +
                    failure.Message());
  }
  // The same rules as a reading of the record, so that what is written is
  // always what the next reading accepts.
  ReadLine(name, state->lines + 1, line.substr(0, line.size() - 1), state);
}

}  // namespace codepregen
