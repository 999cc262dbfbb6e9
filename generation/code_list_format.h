// The code list file's format, which every reader and the writer keep.
//
// The file is a plain sequence of records with no header, no line breaks and
// no trailer: a record is a code's CodeLen decimal digits, leftmost first,
// and a zero byte, so record k starts at byte k * RecordSize. Records only
// ever go on at the end, whole, under the lock.
//
// Framing: the file's size divided by RecordSize counts its whole records;
// each of them must be exactly CodeLen digits and a zero byte, and one that
// is not is damaged. A reader never looks for the zero byte to find where a
// record ends: one record of the wrong length would shift every record after
// it into codes that were never written, within a digit of the true ones.
// The bytes after the last whole record, fewer than a record, are what a
// write cut short by a crash left: never a record, cut off by the next
// append.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "generation/code_value.h"
#include "platform/failure.h"

namespace codepregen {

// Bytes of one record of |code_len| digits.
constexpr uint64_t RecordSize(int code_len) { return static_cast<uint64_t>(code_len) + 1; }
// The whole records of a file of |size| bytes.
constexpr uint64_t WholeRecords(uint64_t size, int code_len) { return size / RecordSize(code_len); }
// The bytes after them: a record cut short, when not 0.
constexpr uint64_t TailBytes(uint64_t size, int code_len) { return size % RecordSize(code_len); }

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define CODEPREGEN_RECORD_WORDS 1
namespace record_digits {
// The decimal digits of 8 record bytes (their first at the lowest address)
// as 8 groups of 4 bits, the first highest; false unless every byte is a
// digit. The load of a large list reads a record in two of these.
inline bool EightDigits(const unsigned char* bytes, uint32_t* groups) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  const uint64_t values = word ^ 0x3030303030303030ull;  // '0'..'9' become 0..9
  // A byte that is a digit now has a clear high half, and keeps it when 6
  // is added (no carry leaves its half).
  constexpr uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0ull;
  if (((values | (values + 0x0606060606060606ull)) & kHighHalves) != 0) return false;
  uint64_t packed = __builtin_bswap64(values);  // the first digit in the top byte
  packed = (packed | (packed >> 4)) & 0x00FF00FF00FF00FFull;
  packed = (packed | (packed >> 8)) & 0x0000FFFF0000FFFFull;
  packed = (packed | (packed >> 16)) & 0x00000000FFFFFFFFull;
  *groups = static_cast<uint32_t>(packed);
  return true;
}
}  // namespace record_digits
#endif

// The one test of a record: true when its RecordSize(code_len) bytes are
// exactly |code_len| decimal digits and a zero byte, and then |*value| is
// its code. False for any other record, a damaged one; |*value| is then
// unspecified. Allocates nothing and makes no text.
inline bool DecodeRecord(const unsigned char* record, int code_len, CodeValue* value) {
  if (record[code_len] != 0) return false;
#if defined(CODEPREGEN_RECORD_WORDS)
  if (code_len >= 8) {
    // The first eight digits and the last eight, which overlap unless the
    // code has sixteen.
    uint32_t first, last;
    if (!record_digits::EightDigits(record, &first) ||
        !record_digits::EightDigits(record + code_len - 8, &last)) {
      return false;
    }
    const int rest = 4 * (code_len - 8);
    *value = (CodeValue{first} << rest) | (CodeValue{last} & ((CodeValue{1} << rest) - 1));
    return true;
  }
#endif
  CodeValue v = 0;
  for (int i = 0; i < code_len; ++i) {
    const unsigned digit = static_cast<unsigned>(record[i]) - '0';  // wraps below '0'
    if (digit > 9) return false;
    v = (v << 4) | digit;
  }
  *value = v;
  return true;
}

// Writes the record of |code| (decimal digits only) to |record|,
// RecordSize(code_len) bytes.
inline void EncodeRecord(CodeValue code, int code_len, char* record) {
  CodeToDigits(code, code_len, record);
  record[code_len] = '\0';
}

// A record's bytes as an auditor can read them, every byte visible: its
// digits when the zero byte is in its place, else the whole record.
std::string ShownRecord(const unsigned char* record, int code_len);

// The failure for damaged record |index| (from 0) of |file_name|: the
// conversion message with the record as ShownRecord shows it, and a hint
// naming the file and the record as `/verify` numbers it.
ConversionFailure DamagedRecord(const std::string& file_name, int code_len, uint64_t index,
                                const unsigned char* record);

// The line of an append that cut off a tail of |bytes| bytes, fewer than a
// record, left by a write that a crash cut short.
std::string TailCutLine(const std::string& file_name, int code_len, uint64_t bytes);

}  // namespace codepregen
