// "LEN /verify" as the operator runs it: against a real dialect-1 database
// opened by the embedded engine, without one, and as a whole process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "generation/code_generators.h"
#include "generation/random_source.h"
#include "tests/database_fixture.h"

namespace codepregen {
namespace {

using dbtest::DatabaseContent;
using dbtest::DatabaseWorld;

// Builds the bytes of a code list file. The zero byte comes from an explicit one-character string,
// because appending the literal "\0" would add nothing: {"12345"} gives 6 bytes.
std::string Records(const std::vector<std::string>& codes) {
  std::string bytes;
  for (const std::string& code : codes) bytes += code + std::string(1, '\0');
  return bytes;
}

// GenKeyed receives |len| - 8, which is 2 for the ten-digit codes used below, so |len| must not be
// under 8.
std::string KeyedCode(uint8_t key, int len, uint32_t seed) {
  ReproducibleRandom random(nullptr, seed);
  return CodeToText(GenKeyed(random, key, len - 8), len);
}

std::string CodeFile(const DatabaseWorld& world, int len) {
  return world.ProgramDirectory() + "Codes" + std::to_string(len) + ".lst";
}

// The last line of the run, the summary.
// The summary line; the records per key and the room estimate follow it.
std::string Summary(DatabaseWorld& world) {
  for (const std::string& line : world.console().lines) {
    // rfind with position 0 matches only at the start of the line. The first match wins, so a test
    // that runs twice must clear the console in between.
    if (line.rfind("Records checked ", 0) == 0) return line;
  }
  // A text instead of a failure here lets the caller's comparison print what went wrong.
  return "(no summary line)";
}

TEST(VerifyWithDatabaseTest, SoundFileReadsTheDatabaseLikeARunAndExitsZero) {
  DatabaseWorld world;
  DatabaseContent content;
  content.gen_keys = "3";
  // Only 99999 has the checked length of 5, which is why one PIN is expected below, both as loaded
  // and as checked.
  content.pins = {"99999", "12345678", "5555"};
  world.Create(content);
  // The three codes differ from one another and from 99999 in at least two digits, so no distance
  // rule is broken.
  const std::string bytes = Records({"12345", "54321", "00077"});
  dbtest::WriteFile(CodeFile(world, 5), bytes);
  // The blanks around the length and the capital letters of the switch must not matter.
  EXPECT_EQ(world.Run({" 5 ", "/VERIFY"}), kExitStopped);
  EXPECT_TRUE(world.boxes().errors.empty());
  EXPECT_TRUE(world.boxes().questions.empty());
  const std::vector<std::string>& lines = world.console().lines;
  // Stops the test here if lines are missing, since the next checks index into them.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Len = 5");
  EXPECT_EQ(lines[1], "Priority set successfuly");
  // The start lines of a run, in its order, then the check's own.
  int previous = -1;
  for (const std::string& line :
       {"Database connected " + world.DatabaseFile(), std::string("Gen keys = 3"),
        std::string("Existing 1 PINs loaded"), std::string("Data Base closed"),
        "Opening pregenerated codes file " + CodeFile(world, 5),
        std::string("Checking 3 records")}) {
    const int at = world.EventIndex(line);
    // Each line must come strictly later than the one before it, though other lines may stand
    // between them.
    EXPECT_GT(at, previous) << line;
    previous = at;
  }
  // A 0 means the rule was applied and nothing was found. Without /max the neighbour rule reports
  // "not checked" instead, and codes of length 5 get "n/a" for the key.
  EXPECT_EQ(Summary(world),
            "Records checked 3; violations: format 0, key n/a, near PIN 0, neighbour length "
            "not checked, near record 0; issued PINs checked: yes (1)");
  ASSERT_EQ(world.console().titles.size(), 1u);
  EXPECT_EQ(world.console().titles[0],
            "Code list check of len 5 on database " + world.DatabaseFile());
  // A check must leave the file exactly as it was, byte for byte.
  EXPECT_EQ(dbtest::ReadFile(CodeFile(world, 5)), bytes);
}

// Each case breaks one rule and names the exact line that must report it. Records are counted from
// 1 in these lines: 777777 is sound, so 123457, one digit away from 123456, is record 2. The
// neighbour cases cover both directions, 34567 inside 234567 and 876543 inside 9876543, with the
// two switches in either order.
TEST(VerifyWithDatabaseTest, ViolationsOfEveryDatabaseRuleExitFour) {
  struct Case {
    const char* name;
    int len;
    std::vector<std::string> args;
    std::vector<std::string> pins;
    const char* gen_keys;
    std::vector<std::string> records;
    std::string line;
  };
  // Kept in a variable because the same code is needed twice, as a record and in the expected
  // message. Key 9 falls in the gap of the key list "1-8,10", while the first record's key 1 is
  // listed.
  const std::string key_9 = KeyedCode(9, 10, 1);
  const Case cases[] = {
      {"near an issued PIN",
       6,
       {"6", "/verify"},
       {"123456", "99"},
       "1",
       {"777777", "123457"},
       "Record 2: 123457 is within one digit of issued PIN 123456 (near PIN)"},
      {"shorter PIN inside, /verify /max",
       6,
       {"6", "/verify", "/max"},
       {"34567"},
       "1",
       {"234567"},
       "Record 1: 234567 contains issued PIN 34567 (neighbour length)"},
      {"inside a longer PIN, /max /verify",
       6,
       {"6", "/max", "/verify"},
       {"9876543"},
       "1",
       {"876543"},
       "Record 1: 876543 is inside issued PIN 9876543 (neighbour length)"},
      {"key not in the database's key list",
       10,
       {"10", "/verify"},
       {},
       "1-8,10",
       {KeyedCode(1, 10, 2), key_9},
       "Record 2: " + key_9 +
           " carries key 9 in digits 2 to 8, which is not in the key list (key)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world per case keeps the files, PINs and console lines of one case out of the next.
    DatabaseWorld world;
    DatabaseContent content;
    content.gen_keys = c.gen_keys;
    content.pins = c.pins;
    world.Create(content);
    dbtest::WriteFile(CodeFile(world, c.len), Records(c.records));
    EXPECT_EQ(world.Run(c.args), kExitViolations);
    EXPECT_TRUE(world.HasLine(c.line));
    EXPECT_TRUE(world.boxes().errors.empty());
  }
}

// Runs one file twice against one database. The PIN 34567 is a digit shorter than the record
// 234567 that contains it, so the outcome depends on /max alone.
TEST(VerifyWithDatabaseTest, NeighbourRuleIsCheckedOnlyWithMax) {
  DatabaseWorld world;
  DatabaseContent content;
  content.pins = {"34567"};
  world.Create(content);
  dbtest::WriteFile(CodeFile(world, 6), Records({"234567"}));
  EXPECT_EQ(world.Run({"6", "/verify"}), kExitStopped);
  EXPECT_FALSE(world.HasLineStartingWith("Building protected codes list with length-1"));
  EXPECT_NE(Summary(world).find("neighbour length not checked"), std::string::npos);
  // Without this, Summary would return the line of the first run again.
  world.console().lines.clear();
  EXPECT_EQ(world.Run({"6", "/verify", "/max"}), kExitViolations);
  EXPECT_TRUE(world.HasLine("Existing 1 PINs loaded of length 5"));
  EXPECT_NE(Summary(world).find("neighbour length 1"), std::string::npos);
}

TEST(VerifyWithoutDatabaseTest, FileIsCheckedAloneAndNoQuestionIsAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    int exit_status;
  };
  // The second case shows which status wins: 12345 and 12346 differ in one digit, and that
  // violation is reported even though the setting is missing as well.
  const Case cases[] = {
      // A sound file checked alone says why: here the missing setting.
      {"sound file", {"12345", "54321"}, kExitNoSetting},
      {"file with a violation", {"12345", "12346"}, kExitViolations},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWorld world;  // no settings key: the database cannot be read
    world.boxes().answer_yes = true;
    dbtest::WriteFile(CodeFile(world, 5), Records(c.records));
    EXPECT_EQ(world.Run({"5", "/verify"}), c.exit_status);
    EXPECT_TRUE(world.boxes().questions.empty());
    EXPECT_LT(world.EventIndex("No Data Base"), world.EventIndex("Data Base closed"));
    // The near record rule needs only the file, so it still gives a number, while the PIN rules
    // report "not checked".
    EXPECT_EQ(Summary(world),
              "Records checked 2; violations: format 0, key n/a, near PIN not checked, "
              "neighbour length not checked, near record " +
                  std::to_string(c.exit_status == kExitViolations ? 1 : 0) +
                  "; issued PINs checked: no");
  }
}

TEST(VerifyWithoutDatabaseTest, DatabaseThatFailsWhileReadingCountsAsUnreadable) {
  DatabaseWorld world;
  DatabaseContent content;
  // The connection still succeeds, as the "Database connected" line below shows. The failure comes
  // later, and the hint has to name UFSTRLENGTH, the function left out here.
  content.length_function = false;
  world.Create(content);
  dbtest::WriteFile(CodeFile(world, 5), Records({"12345"}));
  // The status differs from that of a missing setting, so a script can tell the two causes apart.
  EXPECT_EQ(world.Run({"5", "/verify", "/max"}), kExitNoDatabase);
  EXPECT_TRUE(world.HasLine("Database connected " + world.DatabaseFile()));
  EXPECT_TRUE(world.HasLine("No Data Base"));
  ASSERT_EQ(world.boxes().hints.size(), 1u);
  EXPECT_NE(world.boxes().hints[0].find("UFSTRLENGTH"), std::string::npos)
      << world.boxes().hints[0];
  EXPECT_NE(Summary(world).find("issued PINs checked: no"), std::string::npos);
}

TEST(VerifyFailureTest, FailuresAreShownAndExitOne) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool write_file;
    std::string message;
  };
  const Case cases[] = {
      {"missing file", {"5", "/verify"}, false, "Файл кодов не найден: "},
      {"unknown switch",
       {"5", "/verify", "/local", "1"},
       true,
       "Неизвестный параметр проверки: /local"},
      {"length out of range", {"4", "/verify"}, true, "Длина код должна быть от 5 до 14"},
      {"length not a number", {"x", "/verify"}, true, "'x' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWorld world;
    // The database is created in every case, so only the arguments or the absent file can cause
    // the failure.
    world.Create(DatabaseContent());
    if (c.write_file) dbtest::WriteFile(CodeFile(world, 5), Records({"12345"}));
    EXPECT_EQ(world.Run(c.args), kExitFailure);
    ASSERT_EQ(world.boxes().errors.size(), 1u);
    // Only the start of the message is compared, since the text may go on, for instance after the
    // colon of the missing file case.
    EXPECT_EQ(world.boxes().errors[0].text.rfind(c.message, 0), 0u) << world.boxes().errors[0].text;
    struct stat st;
    // The file must exist afterwards only if the test wrote it: a failed check neither creates nor
    // removes it.
    EXPECT_EQ(stat(CodeFile(world, 5).c_str(), &st) == 0, c.write_file);
  }
}

// The program itself, as a script runs it: the exit status reaches the
// shell and nothing waits for Enter.
TEST(VerifyProcessTest, ExitStatusOfTheProgram) {
  struct Case {
    std::vector<std::string> records;
    int exit_status;
  };
  // 12345 and 12355 differ only in the fourth digit, which makes the second file a violation.
  for (const Case& c :
       {Case{{"12345", "54321"}, kExitNoSetting}, Case{{"12345", "12355"}, kExitViolations}}) {
    test_support::TempDir dir;
    test_support::TempDir registry;  // empty: no settings key, so no database
    const std::string program = test_support::InstallProgram(dir);
    // The helper gives a new file mode 0660, which the program needs because it refuses a code
    // list that others may open.
    test_support::WriteFile(dir.File("Codes5.lst"), Records(c.records));
    // The empty input closes the child's standard input at once. The empty values remove ISC_USER
    // and ISC_PASSWORD, so credentials set in the tester's environment cannot change the outcome.
    const test_support::ChildResult result = test_support::RunChild(
        program, {"5", "/verify"}, "",
        {{"CODEPREGEN_REGISTRY", registry.path()}, {"ISC_USER", ""}, {"ISC_PASSWORD", ""}});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.out << result.err;
    EXPECT_NE(result.out.find("No Data Base\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Records checked 2;"), std::string::npos) << result.out;
  }
}

}  // namespace
}  // namespace codepregen
