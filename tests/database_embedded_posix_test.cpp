// The data module against real dialect-1 database files opened by the
// embedded engine: settings key, connection, key list, issued PINs, the
// neighbour lists of "/max", and the program's runs on top of them.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "database/firebird_data_module.h"
#include "generation/code_generators.h"
#include "tests/database_fixture.h"

namespace codepregen {
namespace {

using dbtest::DatabaseContent;
using dbtest::DatabaseWorld;
using dbtest::DifferingPositions;
using dbtest::RandomPins;
using dbtest::ScriptedLogin;

// The text as the box shows it, with the full stop; the first case of the WithFullStop test starts
// from the same sentence without one.
constexpr char kNoPathMessage[] = "В реестре не прописан путь к БД.";

// Has the shape of a module factory, so it can be called directly or handed to Run. The library
// name is one that cannot be found, which makes loading the client fail.
std::unique_ptr<TDM> CreateWithMissingClient(const Platform& platform) {
  FirebirdModuleOptions options;
  options.client_library = "libfbclient-missing.so.9";
  return CreateFirebirdDataModule(platform, options);
}

// The first list is taken by value, so the caller's own list stays as it was and calls can be
// nested. Order and duplicates are kept.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The last character is compared with the full stop by its code, 0x2E. '/' (0x2F), '7' (0x37) and
// '?' (0x3F) lie above it and get a full stop; '!' (0x21) and '-' (0x2D) lie below and do not. A
// Cyrillic letter has to count as above, so its bytes must not be compared as negative numbers.
TEST(DataModuleMessageTest, FullStopIsAddedAfterCharactersSortingAfterIt) {
  struct Case {
    const char* message;
    const char* shown;
  } cases[] = {
      {"В реестре не прописан путь к БД", "В реестре не прописан путь к БД."},
      {"Ends with a full stop.", "Ends with a full stop."},
      {"Ends with an exclamation mark!", "Ends with an exclamation mark!"},
      {"Really?", "Really?."},
      {"dash-", "dash-"},
      {"slash/", "slash/."},
      {"digit 7", "digit 7."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WithFullStop(c.message), c.shown) << c.message;
}

// ---- Settings key and connection -----------------------------------------

TEST(DataModuleConnectionTest, MissingPathInSettingsKeyShowsBoxThenNoDataBase) {
  struct Case {
    const char* name;
    bool key_file;
    const char* key_text;
  } cases[] = {
      {"no key", false, ""},
      {"key without GDB", true, "; only a comment\nCodeGen=/somewhere/\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWorld world;
    // The database file is made directly, because world.Create would also write a settings key
    // with a GDB value, and that is what must be absent here.
    CreateDatabase(world.DatabaseFile(), DatabaseContent());
    if (c.key_file) dbtest::WriteSettingsKey(world.Registry(), c.key_text);
    // A path missing from the settings has an exit code of its own, distinct from the
    // kExitNoDatabase of a database that cannot be opened.
    EXPECT_EQ(world.Run({"5"}), kExitNoSetting);
    ASSERT_EQ(world.boxes().errors.size(), 1u);
    EXPECT_EQ(world.boxes().errors[0].text, kNoPathMessage);
    // The specified text first, then one hint that names the key's file,
    // the value and its form; the cause is not repeated after "No Data Base".
    ASSERT_EQ(world.boxes().hints.size(), 1u);
    const std::string& hint = world.boxes().hints[0];
    EXPECT_NE(hint.find(dbtest::SettingsKeyFile(world.Registry())), std::string::npos) << hint;
    // The two causes get different hints: a key file that exists but lacks the value, and a key
    // that cannot be found or read at all.
    EXPECT_NE(hint.find(c.key_file ? "нет значения GDB" : "не найден или не читается"),
              std::string::npos)
        << hint;
    EXPECT_NE(hint.find("GDB=dbserver:/srv/firebird/pins.fdb"), std::string::npos) << hint;
    // EventIndex places boxes, hints and console lines in one common order, so a difference of one
    // means that the hint follows the box directly.
    EXPECT_EQ(world.EventIndex(std::string("[box] ") + kNoPathMessage) + 1,
              world.EventIndex("[hint] " + hint));
    EXPECT_EQ(world.boxes().errors[0].caption, "codepregen");  // the program's title
    EXPECT_FALSE(world.HasLineStartingWith("Database connected"));
    ASSERT_FALSE(world.console().lines.empty());
    EXPECT_EQ(world.console().lines.back(), "No Data Base");
    EXPECT_LT(world.EventIndex(std::string("[box] ") + kNoPathMessage),
              world.EventIndex("No Data Base"));
    ASSERT_EQ(world.console().titles.size(), 1u);
    // Without a GDB value the title falls back to the default path; a run with the value set names
    // that path instead.
    EXPECT_EQ(world.console().titles[0],
              std::string("Code generation of len 5 on database ") + kDefaultDatabasePath);
    if (c.key_file) {
      // Nothing is recorded in the key without a connection.
      EXPECT_EQ(dbtest::ReadFile(dbtest::SettingsKeyFile(world.Registry())), c.key_text);
    }
  }
}

TEST(DataModuleConnectionTest, UnopenableDatabaseShowsClientMessageThenNoDataBase) {
  DatabaseWorld world;
  dbtest::WriteSettingsKey(world.Registry(), "GDB=" + world.Folder() + "/absent.fdb\n");
  EXPECT_EQ(world.Run({"5"}), kExitNoDatabase);
  ASSERT_EQ(world.boxes().errors.size(), 1u);
  const std::string& text = world.boxes().errors[0].text;
  EXPECT_NE(text.find("absent.fdb"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '.');
  ASSERT_EQ(world.boxes().hints.size(), 1u);
  EXPECT_NE(world.boxes().hints[0].find("\"" + world.Folder() +
                                        "/absent.fdb\" (значение GDB "
                                        "ключа настроек " +
                                        dbtest::SettingsKeyFile(world.Registry()) + ")"),
            std::string::npos)
      << world.boxes().hints[0];
  EXPECT_EQ(world.console().lines.back(), "No Data Base");
  EXPECT_EQ(dbtest::ReadFile(dbtest::SettingsKeyFile(world.Registry())),
            "GDB=" + world.Folder() + "/absent.fdb\n");
}

TEST(DataModuleConnectionTest, LoginAsksWithCaptionPathAndUserAndCancelFailsConnection) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepted" : "cancelled");
    DatabaseWorld world;
    world.Create(DatabaseContent());
    ScriptedLogin login;
    login.accept = accept;
    // The module connects while it is being created, so the login has been asked and the boxes
    // shown before any method of dm is called. The factory is given the address of login, which
    // therefore has to outlive it.
    auto dm = dbtest::WithScriptedLogin(&login)(world.platform);
    EXPECT_EQ(login.asked_caption, "Database Login");
    EXPECT_EQ(login.asked_database, world.DatabaseFile());
    EXPECT_EQ(login.asked_user, "SYSDBA");
    CodeTable table;
    std::string keys;
    if (accept) {
      EXPECT_TRUE(world.boxes().errors.empty());
      EXPECT_TRUE(world.HasLine("Database connected " + world.DatabaseFile()));
      // The database holds no PIN of five digits, but the read itself must succeed, which shows
      // that the accepted login gave a working connection.
      EXPECT_EQ(dm->LoadExistingCodes(5, &table, &keys), 0u);
    } else {
      ASSERT_EQ(world.boxes().errors.size(), 1u);
      EXPECT_EQ(world.boxes().errors[0].text, "Вход в базу данных отменён.");
      EXPECT_FALSE(world.HasLineStartingWith("Database connected"));
      // A cancelled login still yields a module object. The failed connection is reported in a box
      // during creation and surfaces as an exception once something is read.
      EXPECT_THROW(dm->LoadExistingCodes(5, &table, &keys), DatabaseFailure);
      std::string codegen;
      auto key = world.platform.settings->OpenMachineKey(kSettingsKeyPath);
      // The key itself exists, because world.Create wrote GDB into it; what must be missing is the
      // CodeGen value alone.
      ASSERT_NE(key, nullptr);
      EXPECT_FALSE(key->ReadString("CodeGen", &codegen));
    }
  }
}

TEST(DataModuleConnectionTest, UnwritableSettingsKeyIsShownAndTheRunGoesOn) {
  // Permission bits do not hold back root, so the refused write can be seen only by an ordinary
  // user. When the helper has run the test again as one, nothing is left to do here.
  if (dbtest::RerunCurrentTestAsNobody()) return;
  DatabaseWorld world;
  DatabaseContent content;
  content.pins = RandomPins(5, 20, 15);
  world.Create(content);
  const std::string key_file = dbtest::SettingsKeyFile(world.Registry());
  const std::string key_text = dbtest::ReadFile(key_file);
  const std::string key_folder = key_file.substr(0, key_file.rfind('/'));
  // The folder loses its write permission and the file keeps its own. The key can still be read,
  // so GDB is found and the connection is made, but no file can be created or renamed beside it.
  chmod(key_folder.c_str(), 0555);
  int status = world.Run({"5"});
  // Given back before the first check, so that a failing assertion does not leave behind a folder
  // that cannot be cleared.
  chmod(key_folder.c_str(), 0755);
  // The refused write costs a message and nothing else: the run ends with the same status as one
  // that could record its directory.
  EXPECT_EQ(status, kExitStopped);
  ASSERT_EQ(world.boxes().errors.size(), 1u);
  // What was refused, where, and the system's reason, with the full stop.
  EXPECT_EQ(world.boxes().errors[0].text, "Не удалось записать значение CodeGen = \"" +
                                              world.ProgramDirectory() + "\" в ключ настроек " +
                                              key_file + ": " + strerror(EACCES) + ".");
  EXPECT_EQ(dbtest::ReadFile(key_file), key_text);
  // The connection was made before the write failed, so the PINs are read.
  EXPECT_LT(world.EventIndex("Database connected " + world.DatabaseFile()),
            world.EventIndex("[box] " + world.boxes().errors[0].text));
  EXPECT_TRUE(world.HasLine("Existing 20 PINs loaded"));
  EXPECT_TRUE(world.HasLine("Stopped. "));
}

TEST(DataModuleConnectionTest, MissingClientLibraryFailsCreationToTheTopLevel) {
  DatabaseWorld world;
  world.Create(DatabaseContent());
  try {
    // Called directly first, to see the exception itself; the run further down shows what the top
    // level makes of it.
    CreateWithMissingClient(world.platform);
    FAIL() << "creation must fail";
  } catch (const OsFailure& failure) {
    EXPECT_NE(failure.Message().find("libfbclient-missing.so.9"), std::string::npos);
    EXPECT_NE(failure.Message().find("libfbclient2"), std::string::npos);
  }
  // The failure is an OsFailure and not a database failure, so it ends the run with kExitFailure
  // and without the "No Data Base" line.
  EXPECT_EQ(world.Run({"5", "/local", "1"}, CreateWithMissingClient), kExitFailure);
  ASSERT_EQ(world.boxes().errors.size(), 1u);
  EXPECT_EQ(world.boxes().errors[0].caption, "");
  EXPECT_NE(world.boxes().errors[0].text.find("libfbclient-missing.so.9"), std::string::npos);
  EXPECT_FALSE(world.HasLine("No Data Base"));
  EXPECT_TRUE(world.boxes().questions.empty());
  // The priority line is the last one printed, so the run stopped at the creation of the module
  // and generated nothing.
  EXPECT_EQ(world.console().lines.back(), "Priority set successfuly");
}

// ---- Key list and issued PINs --------------------------------------------

TEST(DataModuleReadTest, ReadsKeyListAndEveryPinOfTheLengthWithProgressLines) {
  DatabaseWorld world;
  DatabaseContent content;
  content.gen_keys = "1-3,200";
  // 2048 random PINs and the all-zero one added below make 2049. That passes the progress step of
  // 1024 twice and leaves one over, so the final count differs from the last progress line.
  std::vector<std::string> sevens = RandomPins(7, 2048, 1);
  // PINs one digit shorter and one digit longer stand on both sides of the wanted ones, so a read
  // that ignored the length would give a wrong count.
  content.pins = Concat(Concat(RandomPins(6, 100, 2), sevens), RandomPins(8, 100, 3));
  content.pins.push_back("0000000");
  world.Create(content);
  auto dm = CreateDataModule(world.platform);
  // Creating the module prints lines of its own; they are dropped so that the comparison below
  // sees those of the read alone.
  world.console().lines.clear();

  CodeTable table;
  std::string keys;
  EXPECT_EQ(dm->LoadExistingCodes(7, &table, &keys), 2049u);
  EXPECT_EQ(keys, "1-3,200");
  EXPECT_EQ(
      world.console().lines,
      (std::vector<std::string>{"Gen keys = 1-3,200", "Building protected codes list ...",
                                "Protected codes list opened. Loading ...", "  Loaded 1024 codes",
                                "  Loaded 2048 codes", "Existing 2049 PINs loaded"}));
  ASSERT_EQ(table.CodeCount(), 2049u);
  EXPECT_EQ(table.Capacity(), 65536u);
  // The order in which the database returns rows is not part of the check, so both sides are
  // compared as multisets, which still notice a lost or doubled PIN.
  std::multiset<CodeValue> loaded(table.Codes(), table.Codes() + table.CodeCount());
  std::multiset<CodeValue> expected;
  for (const std::string& pin : sevens) expected.insert(CodeFromText(pin));
  // The PIN "0000000" packs to 0. The packed value does not hold the length, so leading zeros
  // vanish and a zero is a valid code rather than an empty place.
  expected.insert(0);
  EXPECT_EQ(loaded, expected) << "only the PINs of seven digits, each as its packed value";
}

TEST(DataModuleReadTest, MissingKeyRowAndNoPinOfTheLength) {
  DatabaseWorld world;
  DatabaseContent content;
  // A null pointer leaves the key row out of the options table, in contrast to a row with some
  // text in it.
  content.gen_keys = nullptr;
  content.pins = RandomPins(6, 10, 4);
  world.Create(content);
  auto dm = CreateDataModule(world.platform);
  world.console().lines.clear();
  CodeTable table;
  // Filled beforehand to show that a missing row clears the output instead of leaving the caller's
  // old text in place.
  std::string keys = "stale";
  EXPECT_EQ(dm->LoadExistingCodes(5, &table, &keys), 0u);
  EXPECT_EQ(keys, "");
  EXPECT_EQ(world.console().lines,
            (std::vector<std::string>{"Gen keys = ", "Building protected codes list ...",
                                      "Protected codes list opened. Loading ...",
                                      "Existing 0 PINs loaded"}));
  // The transaction was committed: a second read starts a new one.
  EXPECT_EQ(dm->LoadExistingCodes(6, &table, &keys), 10u);
}

TEST(DataModuleReadTest, TextBlobOptionsAndBlankPaddedPinsReadAsTheirText) {
  DatabaseWorld world;
  DatabaseContent content;
  content.option_value_type = "BLOB SUB_TYPE TEXT";
  content.gen_keys = "0-127,200-210";
  content.pin_type = "CHAR(9)";  // padded with blanks to nine characters
  // A CHAR(9) value is nine characters long whatever PIN it holds, so the length function has to
  // trim the blanks before it counts; otherwise no row would match length 5 or 6.
  content.length_expression = "CHAR_LENGTH(TRIM(S))";
  content.pins = {"12345", "00007", "1234567", "99999"};
  world.Create(content);
  auto dm = CreateDataModule(world.platform);
  CodeTable table;
  std::string keys;
  EXPECT_EQ(dm->LoadExistingCodes(5, &table, &keys), 3u);
  EXPECT_EQ(keys, "0-127,200-210");
  // Each decimal digit takes one hexadecimal digit of the value, so "12345" becomes 0x12345 and
  // "00007" becomes 0x7. A padding blank that was not removed would spoil this packing.
  EXPECT_EQ(std::multiset<CodeValue>(table.Codes(), table.Codes() + 3),
            (std::multiset<CodeValue>{0x12345, 0x7, 0x99999}));
  std::vector<std::string> shorter, longer;
  // Called with 6, the lists take lengths 5 and 7. They hold text and not packed values, so
  // "00007" keeps its zeros here.
  dm->LoadNeighbourPins(&shorter, &longer, 6);
  EXPECT_EQ(std::multiset<std::string>(shorter.begin(), shorter.end()),
            (std::multiset<std::string>{"12345", "00007", "99999"}));
  EXPECT_EQ(longer, std::vector<std::string>{"1234567"});
}

// An integer column has to give its decimal digits, which are then packed like text: 12345 is
// stored as 0x12345, not as the number 12345. The PIN 2147483647 is the largest INTEGER, and its
// packed form 0x2147483647 needs more than 32 bits. Scaled and floating columns are refused with a
// message.
TEST(DataModuleReadTest, NumericPinColumnsReadAsTheirDigitsAndOtherTypesFail) {
  struct Case {
    const char* pin_type;
    int dialect;
    std::vector<std::string> pins;
    int code_len;
    std::multiset<CodeValue> codes;  // empty: the read fails
  } cases[] = {
      {"SMALLINT", 1, {"12345", "30001", "999"}, 5, {0x12345, 0x30001}},
      {"INTEGER", 1, {"12345", "99999", "1234567"}, 5, {0x12345, 0x99999}},
      {"INTEGER", 1, {"2147483647", "123"}, 10, {0x2147483647}},
      {"BIGINT", 3, {"12345678901234", "99"}, 14, {0x12345678901234}},
      {"NUMERIC(9,2)", 1, {"12345"}, 5, {}},
      {"DOUBLE PRECISION", 1, {"12345"}, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pin_type) + " " + std::to_string(c.code_len));
    DatabaseWorld world;
    DatabaseContent content;
    content.pin_type = c.pin_type;
    content.dialect = c.dialect;
    content.pins = c.pins;
    // The refused types would not even reach the program by their text
    // length ("12345.00"): every PIN counts as five digits for them.
    if (c.codes.empty()) content.length_expression = "5";
    world.Create(content);
    auto dm = CreateDataModule(world.platform);
    // The connection has to succeed even for a refused type, so that the failure below can come
    // only from the read.
    ASSERT_TRUE(world.boxes().errors.empty());
    CodeTable table;
    std::string keys;
    if (c.codes.empty()) {
      try {
        dm->LoadExistingCodes(c.code_len, &table, &keys);
        // Getting this far means that the read did not throw. ADD_FAILURE records that and lets
        // the remaining cases run.
        ADD_FAILURE() << "read";
      } catch (const DatabaseFailure& failure) {
        EXPECT_EQ(failure.Message(), "Поле PIN имеет тип, который нельзя прочитать как текст");
      }
      continue;
    }
    // PINs of another length in the same column are left out: the SMALLINT case stores three and
    // reads two, because 999 has three digits.
    EXPECT_EQ(dm->LoadExistingCodes(c.code_len, &table, &keys), c.codes.size());
    EXPECT_EQ(std::multiset<CodeValue>(table.Codes(), table.Codes() + table.CodeCount()), c.codes);
  }
}

TEST(DataModuleReadTest, NeighbourListsHoldThePinsOneDigitShorterAndLonger) {
  DatabaseWorld world;
  DatabaseContent content;
  std::vector<std::string> sixes = RandomPins(6, 300, 5);
  std::vector<std::string> fours = RandomPins(4, 40, 6);
  // The 50 PINs of length 5 itself lie between the two neighbour groups and must turn up in
  // neither list.
  content.pins = Concat(Concat(sixes, RandomPins(5, 50, 7)), fours);
  world.Create(content);
  auto dm = CreateDataModule(world.platform);
  world.console().lines.clear();
  std::vector<std::string> shorter{"kept"}, longer;
  dm->LoadNeighbourPins(&shorter, &longer, 5);
  EXPECT_EQ(world.console().lines,
            (std::vector<std::string>{"Building protected codes list with length-1...",
                                      "Existing 40 PINs loaded of length 4",
                                      "Building protected codes list with length+1...",
                                      "Existing 300 PINs loaded of length 6"}));
  // The entry that was there before and the 40 PINs of four digits make 41.
  ASSERT_EQ(shorter.size(), 41u);
  EXPECT_EQ(shorter[0], "kept") << "lists are appended to";
  // Starts at the second element, since the first is the caller's own entry and not a PIN from the
  // database.
  std::multiset<std::string> got_short(shorter.begin() + 1, shorter.end());
  EXPECT_EQ(got_short, std::multiset<std::string>(fours.begin(), fours.end()));
  EXPECT_EQ(std::multiset<std::string>(longer.begin(), longer.end()),
            std::multiset<std::string>(sixes.begin(), sixes.end()));

  // Neighbour lengths without any PIN report 0.
  world.console().lines.clear();
  std::vector<std::string> none_short, none_long;
  // The neighbours of 8 are 7 and 9, and this database holds PINs of four, five and six digits
  // only.
  dm->LoadNeighbourPins(&none_short, &none_long, 8);
  EXPECT_TRUE(none_short.empty());
  EXPECT_TRUE(none_long.empty());
  EXPECT_TRUE(world.HasLine("Existing 0 PINs loaded of length 7"));
  EXPECT_TRUE(world.HasLine("Existing 0 PINs loaded of length 9"));
}

TEST(DataModuleReadTest, DatabaseFaultsLeadToNoDataBase) {
  struct Case {
    const char* name;
    DatabaseContent content;
    // Unquoted names are stored in capitals by Firebird, so its messages name TBPINS where the
    // script says tbPins.
    const char* reason;  // part of the database's reason, given after "No Data Base"
  } cases[] = {
      {"PIN that is not hexadecimal", {}, "'$12x45' is not a valid integer value"},
      {"no tbPins table", {}, "TBPINS"},
      {"no ufStrLength function", {}, "UFSTRLENGTH"},
      {"no DBOptions table", {}, "DBOPTIONS"},
  };
  // The bad PIN stands between two good ones: a single unreadable value has to fail the whole load
  // instead of being skipped.
  cases[0].content.pins = {"12345", "12x45", "54321"};
  cases[1].content.pins_table = false;
  cases[2].content.length_function = false;
  cases[3].content.options_table = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWorld world;
    world.Create(c.content);
    EXPECT_EQ(world.Run({"5", "/local"}), kExitNoDatabase);
    // In each case the connection itself works, and the fault comes to light only when the tables
    // are read.
    EXPECT_TRUE(world.HasLine("Database connected " + world.DatabaseFile()));
    // Unlike a failed connection, a failed read shows no error box; its reason is given in the
    // hint after "No Data Base".
    EXPECT_TRUE(world.boxes().errors.empty()) << world.boxes().errors[0].text;
    ASSERT_FALSE(world.console().lines.empty());
    EXPECT_EQ(world.console().lines.back(), "No Data Base");
    // The count line belongs to a finished load, so a load broken off halfway must not report a
    // number of PINs.
    EXPECT_FALSE(world.HasLineStartingWith("Existing "));
    // Nothing but the reason after it says why: one line, after the line.
    ASSERT_EQ(world.boxes().hints.size(), 1u);
    const std::string& hint = world.boxes().hints[0];
    // rfind with position 0 can match only at the very start, so this tests that the hint begins
    // with the word for the reason.
    EXPECT_EQ(hint.rfind("Причина: ", 0), 0u) << hint;
    EXPECT_NE(hint.find(c.reason), std::string::npos) << hint;
    EXPECT_EQ(hint.find('\n'), std::string::npos) << hint;
    EXPECT_EQ(world.EventIndex("No Data Base") + 1, world.EventIndex("[hint] " + hint));
  }
}

// ---- The operator's rights ------------------------------------------------

// The rights of database/operator-grants.sql are enough for a run and a
// check, and nothing more; without them the run says which right it lacks.
// The embedded engine checks rights for the user name given, without a
// password.
TEST(DataModuleRightsTest, TheDocumentedGrantsLetAnOperatorReadAndNothingMore) {
  DatabaseWorld world;
  DatabaseContent content;
  content.pins = RandomPins(5, 300, 35);
  world.Create(content);
  ScriptedLogin login;
  // SYSDBA passes every rights check in Firebird, so the test has to log in under an ordinary user
  // name to see a refusal at all.
  login.user = "IVANOV";
  const DataModuleFactory as_ivanov = dbtest::WithScriptedLogin(&login);

  // Connecting needs no right on the tables, so this run gets as far as reading. The options table
  // comes first and is therefore the one named in the refusal.
  EXPECT_EQ(world.Run({"5"}, as_ivanov), kExitNoDatabase);
  ASSERT_EQ(world.boxes().hints.size(), 1u);
  EXPECT_NE(world.boxes().hints[0].find("no permission for SELECT access to TABLE DBOPTIONS"),
            std::string::npos)
      << world.boxes().hints[0];

  dbtest::GrantOperatorRights(world.DatabaseFile(), "IVANOV");
  // The world goes on collecting events from run to run, so the first run's lines and hints are
  // cleared before the second is judged.
  world.console().lines.clear();
  world.boxes().hints.clear();
  EXPECT_EQ(world.Run({"5"}, as_ivanov), kExitStopped);
  EXPECT_TRUE(world.HasLine("Existing 300 PINs loaded"));
  EXPECT_TRUE(world.HasLine("Stopped. "));
  EXPECT_TRUE(world.boxes().hints.empty()) << world.boxes().hints[0];
  dbtest::WriteFile(world.ProgramDirectory() + "Codes5.lst", "");
  // A check reads under the same grants; a right missing for it would end in kExitNoDatabase, as
  // the first run did.
  EXPECT_EQ(world.Run({"5", "/verify", "/max"}, as_ivanov), kExitStopped);

  // Nothing that writes: every change is refused to that user.
  for (const char* change : {"INSERT INTO tbPins (PIN) VALUES ('99999');",
                             "UPDATE DBOptions SET STRVALUE = '1' WHERE OPTIONNAME = 'GENKEYS';",
                             "DELETE FROM tbPins;"}) {
    SCOPED_TRACE(change);
    // Every change goes through a session of its own, so one refusal cannot hide the result of the
    // next. RunIsql reports a failed script by throwing.
    EXPECT_THROW(dbtest::RunIsql("CONNECT " + dbtest::Quoted(world.DatabaseFile()) +
                                 " USER 'IVANOV';\n" + change + "\nCOMMIT;\n"),
                 std::runtime_error);
  }
}

// ---- Whole runs ----------------------------------------------------------

TEST(DataModuleRunTest, GeneratedCodesKeepTwoDigitsFromIssuedPins) {
  DatabaseWorld world;
  DatabaseContent content;
  std::vector<std::string> fives = RandomPins(5, 600, 8);
  // The 50 six-digit PINs are there to be ignored: the run reports 600 loaded and not 650.
  content.pins = Concat(fives, RandomPins(6, 50, 9));
  world.Create(content);
  // The length is given with blanks around it, which the program has to accept as a plain 5.
  EXPECT_EQ(world.Run({" 5 "}), kExitStopped);
  EXPECT_TRUE(world.boxes().errors.empty());
  EXPECT_TRUE(world.HasLine("Database connected " + world.DatabaseFile()));
  EXPECT_TRUE(world.HasLine("Gen keys = 1-5,7"));
  EXPECT_TRUE(world.HasLine("Existing 600 PINs loaded"));
  EXPECT_TRUE(world.HasLine("Existing codes 600. Starting generation..."));
  EXPECT_TRUE(world.HasLine("Stopped. "));
  // Neighbour lengths are read on request of "/max", and this run does without it.
  EXPECT_FALSE(world.HasLineStartingWith("Building protected codes list with"));
  EXPECT_EQ(
      world.console().titles,
      std::vector<std::string>{"Code generation of len 5 on database " + world.DatabaseFile()});

  std::string codegen;
  auto key = world.platform.settings->OpenMachineKey(kSettingsKeyPath);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->ReadString("CodeGen", &codegen));
  EXPECT_EQ(codegen, world.ProgramDirectory());
  // Recording CodeGen adds a line at the end and keeps what the file already held, the comment and
  // the GDB value included.
  EXPECT_EQ(dbtest::ReadFile(dbtest::SettingsKeyFile(world.Registry())),
            "; written by the test\nGDB=" + world.DatabaseFile() +
                "\nCodeGen=" + world.ProgramDirectory() + "\n");

  std::vector<std::string> codes = world.CodeListRecords(5);
  // With few or no codes the distance check below would pass without having tested much.
  ASSERT_GT(codes.size(), 1000u);
  size_t too_close = 0;
  for (const std::string& code : codes) {
    // A code must differ from every issued PIN of its length in at least two positions. Against
    // the PIN 12345 the code 12346 differs in one place and would be counted here, while 12354
    // differs in two and is allowed.
    for (const std::string& pin : fives) too_close += DifferingPositions(code, pin) < 2;
  }
  EXPECT_EQ(too_close, 0u);
}

// Shorter PINs inside a code, or a code inside a longer PIN.
size_t NeighbourOverlaps(const std::vector<std::string>& codes,
                         const std::vector<std::string>& shorter,
                         const std::vector<std::string>& longer) {
  // Counts pairs and not codes, so a code that meets two PINs adds two. Each comparison adds 0 or
  // 1.
  size_t overlaps = 0;
  for (const std::string& code : codes) {
    // The PIN has to stand in the code as an unbroken run: 2345 lies inside 12345, but 1245 does
    // not.
    for (const std::string& pin : shorter) overlaps += code.find(pin) != std::string::npos;
    // The other way round, the six-digit PIN 712345 contains the code 12345.
    for (const std::string& pin : longer) overlaps += pin.find(code) != std::string::npos;
  }
  return overlaps;
}

TEST(DataModuleRunTest, MaxKeepsCodesApartFromNeighbourLengthPins) {
  DatabaseContent content;
  std::vector<std::string> fours = RandomPins(4, 300, 10);
  // A four-digit PIN lies in at most 20 codes of five digits, ten with a digit in front and ten
  // with one behind, and a six-digit PIN contains at most two. That makes at most 300 * 20 + 3000
  // * 2 = 12000 of the 100000 codes, so overlaps are frequent and yet plenty of codes stay free.
  std::vector<std::string> sixes = RandomPins(6, 3000, 11);
  std::vector<std::string> fives = RandomPins(5, 100, 12);
  content.pins = Concat(Concat(fours, fives), sixes);

  // Without the switch the same database lets overlapping codes through,
  // which is what makes the check with it meaningful.
  DatabaseWorld plain;
  plain.Create(content);
  EXPECT_EQ(plain.Run({"5"}), kExitStopped);
  EXPECT_FALSE(plain.HasLineStartingWith("Building protected codes list with"));
  EXPECT_GT(NeighbourOverlaps(plain.CodeListRecords(5), fours, sixes), 0u);

  DatabaseWorld world;
  world.Create(content);
  // The switch is given in capitals here and in small letters elsewhere, so both spellings have to
  // work.
  EXPECT_EQ(world.Run({"5", "/MAX"}), kExitStopped);
  EXPECT_TRUE(world.boxes().errors.empty());
  const std::vector<std::string>& lines = world.console().lines;
  auto at = [&](const std::string& line) {
    // The position of the first such line, or the number of lines when there is none.
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  EXPECT_LT(at("Existing 100 PINs loaded"), at("Building protected codes list with length-1..."));
  EXPECT_EQ(at("Building protected codes list with length-1...") + 1,
            at("Existing 300 PINs loaded of length 4"));
  EXPECT_EQ(at("Existing 300 PINs loaded of length 4") + 1,
            at("Building protected codes list with length+1..."));
  EXPECT_EQ(at("Building protected codes list with length+1...") + 1,
            at("Existing 3000 PINs loaded of length 6"));
  // The database is closed as soon as the last neighbour list is read, so from there on the run
  // works from memory.
  EXPECT_EQ(at("Existing 3000 PINs loaded of length 6") + 1, at("Data Base closed"));

  std::vector<std::string> codes = world.CodeListRecords(5);
  ASSERT_GT(codes.size(), 500u);
  // The same count that was above zero in the plain run has to be exactly zero with the switch.
  EXPECT_EQ(NeighbourOverlaps(codes, fours, sixes), 0u);
  size_t too_close = 0;
  for (const std::string& code : codes) {
    // The switch adds to the rule for PINs of the same length and does not replace it, so two
    // differing positions are still required.
    for (const std::string& pin : fives) too_close += DifferingPositions(code, pin) < 2;
  }
  EXPECT_EQ(too_close, 0u);
}

// The real clock, except that the time of day that seeds the random source
// is fixed, so that the run's candidates are known in advance.
class FixedSeedClock final : public Clock {
 public:
  // Sets the hour and the millisecond. Seed repeats the same time in its own arithmetic, so the
  // hour has to be changed in both places together.
  explicit FixedSeedClock(int millisecond) { utc_.hour = 10, utc_.millisecond = millisecond; }
  uint32_t TickCount() override { return PosixClockInstance()->TickCount(); }
  CalendarTime LocalNow() override { return PosixClockInstance()->LocalNow(); }
  CalendarTime UtcNow() override { return utc_; }
  // The time of day in milliseconds: ten hours are 36000000, so a millisecond of 5 gives the seed
  // 36000005.
  static uint32_t Seed(int millisecond) { return 10u * 3600u * 1000u + millisecond; }

 private:
  CalendarTime utc_;
};

// The candidates a run of six-digit codes draws for a seed: one draw for the
// key among the six keys of "1-5,7", then the codes.
std::vector<std::string> Candidates(uint32_t seed, size_t count) {
  ReproducibleRandom random(nullptr, seed);
  // The result is not needed, but the draw moves the random sequence on. Without it the texts
  // below would no longer match the codes of a real run.
  random.Draw(6);
  std::vector<std::string> texts;
  // Writing the value with six digits brings back the leading zeros that the packed form lacks, so
  // 0x1234 becomes "001234".
  for (size_t i = 0; i < count; ++i) texts.push_back(CodeToText(GenPlain6(random, 0), 6));
  return texts;
}

TEST(DataModuleRunTest, NeighbourPinsFromTheDatabaseDecideOverTheFirstCandidate) {
  // A seed whose first candidate starts with two zeros, so that the shorter
  // PIN cut from it starts with a zero too, and whose digits without the
  // fourth one occur in it only with that gap.
  auto gapped = [](const std::string& code) { return code.substr(0, 3) + code.substr(4); };
  int millisecond = 0;
  // Tries one millisecond after another until the first candidate has the wanted form. The second
  // condition also drops 000000, since leaving out a digit there gives 00000, which is still
  // contained in it.
  for (;; ++millisecond) {
    std::string code = Candidates(FixedSeedClock::Seed(millisecond), 1)[0];
    if (code.compare(0, 2, "00") == 0 && code.find(gapped(code)) == std::string::npos) break;
  }
  // A longer series from the same seed, so that a replacement can be foretold when the first
  // candidate is rejected.
  const std::vector<std::string> candidates = Candidates(FixedSeedClock::Seed(millisecond), 50);
  const std::string first = candidates[0];
  ASSERT_NE(first.find_first_not_of('0', 2), std::string::npos);

  // Take 001234 as the first candidate. With "/max" the shorter PIN 01234 lies inside it and
  // rejects it, while 00134 matches only across a gap and does not. The longer PINs 7001234 and
  // 0012347 both contain it and reject it. Without "/max" the PIN 01234 has no effect.
  struct Case {
    const char* name;
    std::string shorter;  // PIN of five digits
    std::string longer;   // PIN of seven digits
    bool max;
    bool first_rejected;
  } cases[] = {
      {"shorter PIN is the last five digits", first.substr(1), "", true, true},
      {"same PIN without /max", first.substr(1), "", false, false},
      {"shorter PIN matches only with a gap", gapped(first), "", true, false},
      {"longer PIN has a digit in front", "", "7" + first, true, true},
      {"longer PIN has a digit behind", "", first + "7", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE("first candidate " + first);
    DatabaseWorld world;
    DatabaseContent content;
    if (!c.shorter.empty()) content.pins.push_back(c.shorter);
    if (!c.longer.empty()) content.pins.push_back(c.longer);
    world.Create(content);
    FixedSeedClock clock(millisecond);
    // The platform keeps only a pointer, so the clock has to live until the run is over.
    world.platform.clock = &clock;
    EXPECT_EQ(
        world.Run(c.max ? std::vector<std::string>{"6", "/max"} : std::vector<std::string>{"6"}),
        kExitStopped);
    std::vector<std::string> codes = world.CodeListRecords(6);
    ASSERT_FALSE(codes.empty());
    // The first code is the first candidate that passes every test.
    std::string expected;
    for (const std::string& candidate : candidates) {
      // The two positions are equal when there is a single non-zero digit, as in 000500, and also
      // when there is none, since both searches then return npos. The run is expected to pass over
      // such candidates even though no PIN close to zero is stored.
      bool near_zero = candidate.find_first_not_of('0') ==
                       candidate.find_last_not_of('0');  // at most one non-zero digit
      // Repeats the two containment rules of NeighbourOverlaps for a single candidate. An absent
      // PIN has to be skipped first, because an empty text is found in every string.
      bool blocked =
          c.max && ((!c.shorter.empty() && candidate.find(c.shorter) != std::string::npos) ||
                    (!c.longer.empty() && c.longer.find(candidate) != std::string::npos));
      if (!near_zero && !blocked) {
        expected = candidate;
        break;
      }
    }
    EXPECT_EQ(codes[0], expected);
    // Guards the prediction itself: the case must reject or keep the first candidate for the
    // reason its name gives.
    EXPECT_EQ(codes[0] != first, c.first_rejected);
  }
}

TEST(DataModuleRunTest, LengthFourIsReadFromTheDatabaseBeforeItIsRefused) {
  DatabaseWorld world;
  DatabaseContent content;
  // The 12 PINs of length four are what the run must report, which proves that the refused length
  // really was used for a read.
  content.pins = Concat(RandomPins(4, 12, 13), RandomPins(5, 3, 14));
  world.Create(content);
  EXPECT_EQ(world.Run({"4"}), kExitFailure);
  const std::string box = "[box] Длина код должна быть от 5 до 14";
  // EventIndex gives -1 for an event that did not happen, so the box is shown to exist before its
  // position is used as a limit.
  ASSERT_NE(world.EventIndex(box), -1);
  EXPECT_LT(world.EventIndex("Existing 12 PINs loaded"), world.EventIndex(box));
  // The refusal comes after the database has been closed, so no connection stays open while the
  // operator looks at the box.
  EXPECT_LT(world.EventIndex("Data Base closed"), world.EventIndex(box));
  // The length is refused before the list of generated codes is touched, so no such file is opened
  // for it.
  EXPECT_FALSE(world.HasLineStartingWith("Opening pregenerated codes file"));
}

}  // namespace
}  // namespace codepregen
