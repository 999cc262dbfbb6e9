// Hostile input to the real program: damaged code list files and command
// lines of every odd shape. Nothing may crash it; a failure is a message and
// exit status 1, and a damaged file is left exactly as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "generation/key_list.h"
#include "platform/failure.h"
#include "tests/reliability_support.h"

namespace codepregen::test_support {
namespace {

// The runs on damaged files use this length, and so do the runs that are expected to generate. It
// has to match the "5" on their command lines and the 5 in Codes5.lst.
constexpr int kLen = 5;
// Five digits and one zero byte make 6 bytes. Offsets into a code list file are multiples of this,
// so record 3 starts at byte 12.
constexpr size_t kRecord = kLen + 1;

// The zero byte is built by count because appending the literal "\0" would add nothing: a C string
// ends at its first zero. The length of |digits| is not checked, so a caller must pass kLen
// characters to keep later records on their boundaries.
std::string Rec(const std::string& digits) { return digits + std::string(1, '\0'); }

// True for a folder as well as a file. Each failure of stat counts as absence, not just a missing
// name.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The signs of a crash or of undefined behaviour caught by the sanitizers.
void ExpectNoCrash(const ChildResult& run, const std::string& what) {
  // Zero means that no signal ended the child. The error stream is searched as well, because a
  // sanitizer can report a fault while the process still ends with an ordinary exit status, and
  // "runtime error" is how UndefinedBehaviorSanitizer words its reports.
  EXPECT_EQ(run.signal, 0) << what;
  EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << what << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << what << run.err;
}

struct DamagedFile {
  const char* name;
  std::string bytes;
  int exit_status;
  const char* message;  // on the error stream; empty for a run that succeeds
  long records_read;    // in "Reading N previosly pregenerated codes"
  size_t records_kept;  // whole records the file keeps ahead of the new ones
  int bad_record = 0;   // counted from 1, for the hint after the message
  int tail = 0;         // bytes of a trailing partial record, cut off by the append
};

TEST(ReliabilityInputTest, DamagedCodeListFiles) {
  const std::string three = Rec("12345") + Rec("54321") + Rec("67890");
  const DamagedFile cases[] = {
      {"a record that is not a digit string", Rec("12345") + Rec("12x45") + Rec("67890"), 1,
       "'$12x45' is not a valid integer value", -1, 0, 2},
      {"a record of zero bytes only", Rec("12345") + std::string(kRecord, '\0'), 1,
       "'$\\x00\\x00\\x00\\x00\\x00' is not a valid integer value", -1, 0, 2},
      {"a record with a sign", Rec("-1234"), 1, "'$-1234' is not a valid integer value", -1, 0, 1},
      {"a record without its zero byte", Rec("12345") + "543219" + Rec("67890"), 1,
       "'$543219' is not a valid integer value", -1, 0, 2},
      {"a record with a zero byte inside", Rec("12345") + Rec("12") + Rec("45") + Rec("67890"), 1,
       "'$12\\x0045' is not a valid integer value", -1, 0, 2},
      {"hexadecimal letters in a record", Rec("12a45") + Rec("54321"), 1,
       "'$12a45' is not a valid integer value", -1, 0, 1},
      {"a trailing partial record", three + "98", 0, "", 3, 3, 0, 2},
      {"a trailing partial record of one byte short", three + "98765", 0, "", 3, 3, 0, 5},
  };
  for (const DamagedFile& c : cases) {
    TempDir dir;
    const std::string program = InstallProgram(dir);
    const std::string file = dir.File("Codes5.lst");
    WriteFile(file, c.bytes);
    ChildResult run = RunChild(program, {"5", "/local", "1"}, "\n\n", LocalOnly(dir));
    ExpectNoCrash(run, c.name);
    EXPECT_EQ(run.exit_status, c.exit_status) << c.name << "\n" << run.out << run.err;
    const std::string after = ReadFile(file);
    if (c.exit_status != 0) {
      // The specified message, and on the line after it where the damage is.
      EXPECT_NE(run.err.find(std::string(c.message) + "\nЗапись " + std::to_string(c.bad_record) +
                             " файла кодов " + file +
                             " повреждена (записи считаются с 1, как в проверке codepregen 5 "
                             "/verify)\n"),
                std::string::npos)
          << c.name << "\n"
          << run.err;
      EXPECT_EQ(run.out.find("Existing codes"), std::string::npos) << c.name;
      EXPECT_EQ(run.out.find("Stopped. "), std::string::npos) << c.name;
      EXPECT_EQ(after, c.bytes) << c.name << ": a file that failed to load was changed";
      continue;
    }
    EXPECT_NE(
        run.out.find("Reading " + std::to_string(c.records_read) + " previosly pregenerated codes"),
        std::string::npos)
        << c.name << "\n"
        << run.out;
    // The tail is no record: the first append cuts it off and says so.
    EXPECT_NE(run.out.find("\nВ конце файла кодов " + file + " отрезан обрывок записи (байт: " +
                           std::to_string(c.tail) + " из 6), оставленный прерванной записью\n"),
              std::string::npos)
        << c.name << "\n"
        << run.out;
    // The records before the damage stay; the new ones start on the
    // boundary after them, whole, one for each code the run accepted.
    const size_t kept = c.records_kept * kRecord;
    ASSERT_GE(after.size(), kept) << c.name;
    EXPECT_EQ(after.compare(0, kept, c.bytes, 0, kept), 0) << c.name;
    const std::string added = after.substr(kept);
    EXPECT_EQ(RecordProblem(added, kLen), "") << c.name;
    EXPECT_EQ(static_cast<long>(added.size() / kRecord), AppendedByRun(run.out)) << c.name;
    // The new codes kept their distance from every record read.
    std::vector<CodeValue> codes;
    for (size_t at = 0; at < kept; at += kRecord) {
      codes.push_back(CodeFromText(std::string_view(c.bytes.data() + at, kLen)));
    }
    const size_t old_count = codes.size();
    for (CodeValue code : RecordCodes(added, kLen)) codes.push_back(code);
    long close = 0;
    for (size_t i = 0; i < old_count; ++i) {
      for (size_t j = old_count; j < codes.size(); ++j) {
        close += DifferingDigits(codes[i], codes[j], kLen, 2) < 2;
      }
    }
    EXPECT_EQ(close, 0) << c.name;
  }
}

// One record a byte short in the middle of a 6-digit list shifts every
// record after it: read as the text up to each zero byte, they would load as
// codes that were never written, within a digit of the true ones. The run
// refuses the file at the first record that is not six digits and a zero
// byte, names it as the check of the file does, and leaves the file alone.
TEST(ReliabilityInputTest, AMisalignedListIsRefusedAtItsFirstShiftedRecord) {
  std::string bytes;
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    // Five digits and their sum: no two records within one digit.
    std::string text = std::to_string(10000 + i * 89);
    int sum = 0;
    for (char digit : text) sum += digit - '0';
    text += static_cast<char>('0' + sum % 10);
    texts.push_back(text);
    bytes += Rec(text);
    if (i == 99) bytes += Rec("12345");
  }
  TempDir dir;
  const std::string program = InstallProgram(dir);
  const std::string file = dir.File("Codes6.lst");
  WriteFile(file, bytes);

  ChildResult check = RunChild(program, {"6", "/verify"}, "", LocalOnly(dir));
  ExpectNoCrash(check, "verify");
  EXPECT_EQ(check.exit_status, 4) << check.out << check.err;
  // Record 101 is the short one with the first digit of the next record.
  const std::string shown = "12345\\x00" + texts[100].substr(0, 1);
  EXPECT_NE(check.out.find("\nRecord 101: " + shown + " is not 6 decimal digits and a zero byte"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("Record 100: "), std::string::npos) << check.out;

  ChildResult run = RunChild(program, {"6", "/local", "5"}, "\n\n", LocalOnly(dir));
  ExpectNoCrash(run, "run");
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  EXPECT_NE(
      run.err.find("'$" + shown + "' is not a valid integer value\nЗапись 101 файла кодов " + file +
                   " повреждена (записи считаются с 1, как в проверке codepregen 6 "
                   "/verify)\n"),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Reading 1000 previosly pregenerated codes"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Existing codes"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Stopped. "), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(file), bytes);
}

TEST(ReliabilityInputTest, ACodeListPathThatIsAFolderIsAFailureNotACrash) {
  TempDir dir;
  const std::string program = InstallProgram(dir);
  // The folder takes the very name the run uses for its list, so opening the list meets it.
  ASSERT_EQ(mkdir(dir.File("Codes5.lst").c_str(), 0750), 0);
  ChildResult run = RunChild(program, {"5", "/local", "1"}, "\n\n", LocalOnly(dir));
  ExpectNoCrash(run, "folder");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find(dir.File("Codes5.lst") + ": это папка, а не обычный файл"),
            std::string::npos)
      << run.err;
}

// A key list read from the database may hold any byte; the operator's
// message quotes the item in full, a zero byte shown rather than ending it.
TEST(ReliabilityInputTest, AFailureMessageKeepsTheZeroBytesOfTheTextItQuotes) {
  // The length is given because a string built from the literal alone would stop at the zero byte
  // and hold just "1", a valid key.
  const std::string item("1\0x", 3);
  try {
    // The valid 5 in front shows that the message quotes the failing item and not the whole list.
    ParseGenKeys("5," + item);
    FAIL() << "no failure";
  } catch (const ConversionFailure& failure) {
    // The doubled backslash stands for one in the message, so the zero byte is expected as the
    // four characters \x00, followed by the item's own x.
    EXPECT_EQ(failure.Message(), "'1\\x00x' is not a valid integer value");
  }
}

// An empty list checks nothing. The three lists match differently: |out_has| needs a complete
// line, |err_has| any part of the error stream, |out_lacks| the start of a line.
struct CommandLine {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int exit_status;
  std::vector<std::string> out_has;    // each a line of standard output
  std::vector<std::string> err_has;    // each somewhere on the error stream
  std::vector<std::string> out_lacks;  // no line of standard output starts so
};

// These are fragments, searched for anywhere on the error stream, so they hold whatever the
// program prints before or after them.
const char kNoLength[] = "Укажите длину генерируемых кодов в командной строке";
const char kRange[] = "Длина код должна быть от 5 до 14";
const char kQuestion[] = "Начать генерацию с чистого листа?";
const char kTooManyKeys[] = "Список ключей генерации содержит больше 128 ключей";
const char kNoKey[] = "Список ключей генерации не содержит ни одного ключа";

// The runs have no settings key (LocalOnly): a run that cannot read the
// database ends with the status of a missing setting.
constexpr int kNoSetting = 7;

TEST(ReliabilityInputTest, CommandLines) {
  const std::string long_digits(100000, '9');
  const std::string long_zeros = std::string(100000, '0') + "5";
  std::string long_keys;
  for (int i = 0; i < 40000; ++i) long_keys += "1,";
  const std::string long_text(100000, 'x');
  const CommandLine cases[] = {
      {"no argument", {}, "", 1, {}, {kNoLength}, {"Len = "}},
      {"length between blanks", {" 8 "}, "", kNoSetting, {"Len = 8", "No Data Base"}, {}, {}},
      {"length between tabs and a line break", {"\t5\n"}, "", kNoSetting, {"Len = 5"}, {}, {}},
      {"letters", {"abc"}, "", 1, {}, {"'abc' is not a valid integer value"}, {"Len = "}},
      {"length 4 in local mode",
       {"4", "/local", "1"},
       "\n",
       1,
       {"Len = 4", "No Data Base", "Data Base closed"},
       {kQuestion, kRange},
       {"Existing"}},
      {"length 15 in local mode",
       {"15", "/local", "1"},
       "\n",
       1,
       {"Data Base closed"},
       {kRange},
       {"Existing"}},
      {"switch in capitals", {"5", "/LOCAL", "1"}, "\n\n", 0, {"Stopped. "}, {kQuestion}, {}},
      {"/max without a database",
       {"5", "/max"},
       "",
       kNoSetting,
       {"No Data Base"},
       {},
       {"Data Base closed"}},
      {"local mode refused",
       {"5", "/local", "1"},
       "n\n",
       kNoSetting,
       {"No Data Base"},
       {kQuestion},
       {"Data Base closed"}},
      {"local mode refused in Cyrillic",
       {"5", "/local", "1"},
       "\xd0\xbd\n",
       kNoSetting,
       {"No Data Base"},
       {kQuestion},
       {"Data Base closed"}},
      {"local mode without a key list",
       {"5", "/local"},
       "\n",
       kNoSetting,
       {"No Data Base"},
       {},
       {"Data Base closed"}},
      {"a 100000-digit length",
       {long_digits},
       "",
       1,
       {},
       {"'" + long_digits + "' is not a valid integer value"},
       {"Len = "}},
      {"a length with 100000 leading zeros", {long_zeros}, "", kNoSetting, {"Len = 5"}, {}, {}},
      {"a length of 2^40",
       {"1099511627776"},
       "",
       1,
       {},
       {"'1099511627776' is not a valid integer value"},
       {"Len = "}},
      {"a length of 2^31",
       {"2147483648"},
       "",
       1,
       {},
       {"'2147483648' is not a valid integer value"},
       {"Len = "}},
      {"the lowest 32-bit length",
       {"-2147483648", "/local", "1"},
       "\n",
       1,
       {"Len = -2147483648"},
       {kRange},
       {}},
      {"a negative length", {"-5", "/local", "1"}, "\n", 1, {"Len = -5"}, {kRange}, {}},
      {"a length with a plus sign", {"+5"}, "", kNoSetting, {"Len = 5"}, {}, {}},
      {"a length with a fraction", {"5.0"}, "", 1, {}, {"'5.0' is not a valid integer value"}, {}},
      {"a hexadecimal length", {"0x5"}, "", 1, {}, {"'0x5' is not a valid integer value"}, {}},
      {"bytes that are not UTF-8 as length",
       {"\xff\xfe"},
       "",
       1,
       {},
       {"'\xff\xfe' is not a valid integer value"},
       {"Len = "}},
      {"bytes that are not UTF-8 as switch",
       {"5", "\xc0\xaf", "1"},
       "",
       kNoSetting,
       {"No Data Base"},
       {"не распознан и не учитывается"},
       {"Data Base closed"}},
      {"bytes that are not UTF-8 as key list",
       {"5", "/local", "\xc3\x28"},
       "\n",
       1,
       {"Data Base closed"},
       {"'\xc3\x28' is not a valid integer value"},
       {"Existing"}},
      {"a 100000-character switch",
       {"5", long_text, "1"},
       "",
       kNoSetting,
       {"No Data Base"},
       {"Аргумент \"" + long_text + "\" не распознан и не учитывается"},
       {}},
      {"80000 keys",
       {"5", "/local", long_keys},
       "\n",
       1,
       {"Data Base closed"},
       {kTooManyKeys},
       {"Existing"}},
      {"a range of 2^31 keys",
       {"5", "/local", "0-2147483647"},
       "\n",
       1,
       {},
       {kTooManyKeys},
       {"Existing"}},
      {"a range bound beyond 32 bits",
       {"5", "/local", "1-99999999999"},
       "\n",
       1,
       {},
       {"'99999999999' is not a valid integer value"},
       {"Existing"}},
      {"no key for 8 digits",
       {"8", "/local", "5-1"},
       "\n",
       1,
       {"Data Base closed"},
       {kNoKey},
       {"Existing"}},
      {"a leading comma",
       {"5", "/local", ",1"},
       "\n",
       1,
       {},
       {"'' is not a valid integer value"},
       {"Existing"}},
      {"two commas",
       {"5", "/local", "1,,2"},
       "\n",
       1,
       {},
       {"'' is not a valid integer value"},
       {"Existing"}},
      {"a lone dash",
       {"5", "/local", "-"},
       "\n",
       1,
       {},
       {"'' is not a valid integer value"},
       {"Existing"}},
      {"a trailing comma", {"5", "/local", "1,2,"}, "\n\n", 0, {"Stopped. "}, {}, {}},
      {"a thousand arguments", {}, "\n\n", 0, {"Stopped. "}, {}, {}},
  };
  for (const CommandLine& c : cases) {
    std::vector<std::string> args = c.args;
    if (std::string(c.name) == "a thousand arguments") {
      args = {"5", "/local", "1"};
      for (int i = 0; i < 997; ++i) args.push_back("/max");
    }
    TempDir dir;
    const std::string program = InstallProgram(dir);
    ChildResult run = RunChild(program, args, c.input, LocalOnly(dir));
    ExpectNoCrash(run, c.name);
    EXPECT_EQ(run.exit_status, c.exit_status) << c.name << "\n" << run.out << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    for (const std::string& line : c.out_has) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
          << c.name << ": no line \"" << line << "\" in\n"
          << run.out;
    }
    for (const std::string& text : c.err_has) {
      EXPECT_NE(run.err.find(text), std::string::npos)
          << c.name << ": no \"" << text.substr(0, 80) << "\" in\n"
          << run.err.substr(0, 500);
    }
    for (const std::string& prefix : c.out_lacks) {
      for (const std::string& line : lines) {
        EXPECT_NE(line.rfind(prefix, 0), 0u) << c.name << ": unexpected \"" << line << "\"";
      }
    }
    // A run that stops before generating leaves no code list file behind.
    if (c.exit_status != 0) {
      EXPECT_FALSE(Exists(dir.File("Codes5.lst"))) << c.name;
    }
    if (c.exit_status == 0) {
      EXPECT_EQ(RecordProblem(ReadFile(dir.File("Codes5.lst")), kLen), "") << c.name;
    }
  }
}

}  // namespace
}  // namespace codepregen::test_support
