// The export's INSERT statements as the issuing side's administrator loads
// them: with isql-fb into a real database, after which the check of the
// list finds every exported record among the issued PINs, and no other.
#include <gtest/gtest.h>

#include "tests/database_fixture.h"

namespace codepregen {
namespace {

using dbtest::DatabaseContent;
using dbtest::DatabaseWorld;

TEST(ExportDatabaseTest, TheSqlFormLoadsIntoTbPinsInOneTransaction) {
  DatabaseWorld world;
  DatabaseContent content;
  content.pins = {"999999"};
  world.Create(content);
  // 3000 codes of 6 digits, no two within one digit (each differs from the
  // others in its first three digits and its last three together).
  std::string list;
  std::vector<std::string> codes;
  for (int i = 0; i < 3000; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%03d%03d", i % 1000, (i * 7 + i / 1000 * 331) % 1000);
    codes.push_back(code);
    list += code;
    list += '\0';
  }
  const std::string list_file = world.ProgramDirectory() + "Codes6.lst";
  dbtest::WriteFile(list_file, list);
  const std::string sql = world.ProgramDirectory() + "batch.sql";
  ASSERT_EQ(world.Run({"6", "/export", "1200", sql, "/sql"}), kExitStopped);
  // No database was opened for the export.
  EXPECT_FALSE(world.HasLineStartingWith("Database connected"));

  // One transaction: a file that fails half-way (a statement damaged in
  // transit) loads nothing.
  std::string damaged = dbtest::ReadFile(sql);
  const size_t middle = damaged.find("INSERT INTO tbPins", damaged.size() / 2);
  ASSERT_NE(middle, std::string::npos);
  damaged.replace(middle, 18, "INSERT INTO tbPinz");
  const std::string damaged_sql = world.ProgramDirectory() + "damaged.sql";
  dbtest::WriteFile(damaged_sql, damaged);
  const test_support::ChildResult failed = test_support::RunChild(
      "/usr/bin/isql-fb", {"-q", "-u", "SYSDBA", "-i", damaged_sql, world.DatabaseFile()}, "");
  EXPECT_NE(failed.exit_status, 0) << failed.out << failed.err;
  world.console().lines.clear();
  world.Run({"6", "/verify"});
  EXPECT_TRUE(world.HasLine("Existing 1 PINs loaded"))
      << testing::PrintToString(world.console().lines);

  const test_support::ChildResult load = test_support::RunChild(
      "/usr/bin/isql-fb", {"-q", "-u", "SYSDBA", "-i", sql, world.DatabaseFile()}, "");
  ASSERT_EQ(load.exit_status, 0) << load.out << load.err;

  world.console().lines.clear();
  EXPECT_EQ(world.Run({"6", "/verify"}), kExitViolations);
  // Every exported record equals an issued PIN now, and no other record is
  // near one: the PINs loaded are exactly the 1200 records exported.
  EXPECT_TRUE(
      world.HasLineStartingWith("Records checked 3000; violations: format 0, key n/a, "
                                "near PIN 1200, neighbour length not checked, near "
                                "record 0; issued PINs checked: yes (1201)"))
      << testing::PrintToString(world.console().lines);
  // Listed in the file's order: the first violation is the first record.
  EXPECT_TRUE(
      world.HasLineStartingWith("Record 1: " + codes[0] + " is within one digit of issued PIN"));
  EXPECT_TRUE(world.HasLine("Handed over: 1200; remaining: 1800"));
}

}  // namespace
}  // namespace codepregen
