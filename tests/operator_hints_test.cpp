// What a run tells the operator besides the texts it must show: the exit
// status that says why the database could not be read, and the hints that
// say which argument, which setting or which file, each in its place among
// the run's lines and boxes.
#include <gtest/gtest.h>

#include "database/database_trouble.h"
#include "entry/program.h"
#include "generation/random_source.h"
#include "tests/platform_fixture.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeDataModule;

class OperatorHintsTest : public test_support::FakePlatformTest {
 protected:
  OperatorHintsTest() {
    console_.events = &events_;
    boxes_.events = &events_;
  }

  void Reset() {
    events_.clear();
    console_.lines.clear();
    console_.input.clear();
    boxes_.errors.clear();
    boxes_.hints.clear();
    boxes_.questions.clear();
  }

  int EventIndex(const std::string& event) const {
    for (size_t i = 0; i < events_.size(); ++i) {
      if (events_[i] == event) return static_cast<int>(i);
    }
    return -1;
  }
  int HintIndex(const std::string& part) const {
    for (size_t i = 0; i < events_.size(); ++i) {
      if (events_[i].rfind("[hint] ", 0) == 0 && events_[i].find(part) != std::string::npos) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  std::vector<std::string> events_;
};

// Each cause has its status, in a generation run and in a check of a sound
// file alike; the reason follows "No Data Base" unless the connection step
// showed it already.
TEST_F(OperatorHintsTest, TheCauseOfAnUnreadDatabaseDecidesTheExitStatus) {
  const struct {
    DatabaseTrouble trouble;
    bool shown;
    int status;
  } cases[] = {
      {DatabaseTrouble::kUnreadable, false, kExitNoDatabase},
      {DatabaseTrouble::kUnreadable, true, kExitNoDatabase},
      {DatabaseTrouble::kNotConfigured, true, kExitNoSetting},
      {DatabaseTrouble::kLoginRefused, true, kExitLoginRefused},
      {DatabaseTrouble::kServerUnreachable, true, kExitServerUnreachable},
      {DatabaseTrouble::kServerUnreachable, false, kExitServerUnreachable},
  };
  test_support::WriteFile(dir_.File("Codes5.lst"), std::string("12345\0", 6));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.trouble) * 10 + c.shown);
    const auto failing = [&](FakeDataModule& dm) {
      dm.trouble = c.trouble;
      dm.trouble_shown = c.shown;
    };
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"5"}, {"5", "/local"}, {"5", "/verify"}}) {
      Reset();
      EXPECT_EQ(RunWithModule(args, failing), c.status) << args.back();
      const int no_database = EventIndex("No Data Base");
      ASSERT_NE(no_database, -1);
      if (c.shown) {
        EXPECT_TRUE(boxes_.hints.empty()) << boxes_.hints[0];
      } else {
        ASSERT_EQ(boxes_.hints.size(), 1u);
        EXPECT_EQ(boxes_.hints[0], "Причина: connection refused");
        EXPECT_EQ(EventIndex("[hint] Причина: connection refused"), no_database + 1);
      }
    }
  }
  // A violation outranks the unread database: the file itself is wrong.
  Reset();
  test_support::WriteFile(dir_.File("Codes5.lst"), std::string("12345\0"
                                                               "12346\0",
                                                               12));
  EXPECT_EQ(RunWithModule({"5", "/verify"},
                          [](FakeDataModule& dm) { dm.trouble = DatabaseTrouble::kLoginRefused; }),
            kExitViolations);
}

TEST_F(OperatorHintsTest, AnIgnoredSecondArgumentIsNamedBeforeTheLogin) {
  const struct {
    std::vector<std::string> args;
    const char* ignored;  // null: no warning
  } cases[] = {
      {{"6", "/mx"}, "/mx"},    {{"6", "-max"}, "-max"},         {{"6", "/max", "extra"}, "extra"},
      {{"6", "/max"}, nullptr}, {{"6", "/LOCAL", "1"}, nullptr}, {{"6"}, nullptr},
  };
  boxes_.answer_yes = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1 % c.args.size()]);
    Reset();
    bool created_after_warning = false;
    ReproducibleRandom random(&clock_);
    // The warning must be out before the module (and its login) is made.
    const int status = RunProgram(
        c.args, platform_,
        [&](const Platform&) -> std::unique_ptr<TDM> {
          created_after_warning = !boxes_.hints.empty();
          return std::make_unique<FakeDataModule>();
        },
        random);
    // The run goes on as the command line says: without the argument.
    EXPECT_EQ(status, kExitNoDatabase);
    if (c.ignored) {
      EXPECT_TRUE(created_after_warning);
      EXPECT_EQ(boxes_.hints.front(), std::string("Аргумент \"") + c.ignored +
                                          "\" не распознан и не учитывается: после длины "
                                          "ожидается /max, /local КЛЮЧИ или /verify. Генерация "
                                          "идёт без него.");
    } else {
      EXPECT_EQ(HintIndex("не распознан"), -1);
    }
  }
}

// The failure's text stays as it is; the line after it says where the list
// came from, with the list as it was given.
TEST_F(OperatorHintsTest, AKeyListFailureSaysWhereTheListCameFrom) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool readable;
    const char* database_keys;
    std::string message;
    std::string source;
    std::string problem;  // what the hint says is wrong with the list
  } cases[] = {
      {"empty GENKEYS",
       {"6"},
       true,
       "",
       "'' is not a valid integer value",
       "Список ключей \"\" взят из базы данных: таблица DBOptions, строка с "
       "OPTIONNAME='GENKEYS', столбец STRVALUE",
       "; список пуст: такой строки нет или значение пусто."},
      {"a letter in GENKEYS",
       {"8"},
       true,
       "2,5-x",
       "'x' is not a valid integer value",
       "Список ключей \"2,5-x\" взят из базы данных",
       "; диапазон \"5-x\" (элемент 2): верхняя граница \"x\" не целое число."},
      {"no key for 8 digits in GENKEYS",
       {"8", "/verify"},
       true,
       "5-1",
       "Список ключей генерации не содержит ни одного ключа",
       "Список ключей \"5-1\" взят из базы данных",
       "; список не называет ни одного ключа: у диапазона \"5-1\" нижняя граница больше "
       "верхней."},
      {"two commas on the command line",
       {"6", "/local", "1,,2"},
       false,
       "",
       "'' is not a valid integer value",
       "Список ключей \"1,,2\" взят из третьего аргумента командной строки (локальный режим)",
       "; элемент 2 пуст (две запятые подряд)."},
  };
  test_support::WriteFile(dir_.File("Codes8.lst"), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    EXPECT_EQ(RunWithModule(c.args,
                            [&](FakeDataModule& dm) {
                              dm.readable = c.readable;
                              dm.keys = c.database_keys;
                            }),
              kExitFailure);
    ASSERT_EQ(boxes_.errors.size(), 1u);
    EXPECT_EQ(boxes_.errors[0].text, c.message);
    const int source = HintIndex(c.source);
    ASSERT_NE(source, -1) << (boxes_.hints.empty() ? "" : boxes_.hints.back());
    EXPECT_EQ(source, EventIndex("[box] " + c.message) + 1);
    EXPECT_NE(boxes_.hints.back().find("например 1,5-7"), std::string::npos);
    EXPECT_NE(boxes_.hints.back().find(c.problem), std::string::npos) << boxes_.hints.back();
    // Only a list that is empty is called so.
    EXPECT_EQ(boxes_.hints.back().find("пуст") != std::string::npos,
              c.problem.find("пуст") != std::string::npos)
        << boxes_.hints.back();
  }
  // A length out of range is still the first failure, without a hint.
  Reset();
  EXPECT_EQ(RunWithModule({"4"}, [](FakeDataModule& dm) { dm.readable = true; }), kExitFailure);
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].text, "Длина код должна быть от 5 до 14");
  EXPECT_TRUE(boxes_.hints.empty());
}

TEST_F(OperatorHintsTest, ARunOutsideTheFolderCodeGenNamesSaysWhichListItKeeps) {
  const std::string elsewhere = "/opt/codepregen/";
  for (bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "database read" : "local mode");
    Reset();
    console_.input = {""};
    EXPECT_EQ(RunWithModule({"5", "/local", "1"},
                            [&](FakeDataModule& dm) {
                              dm.readable = readable;
                              dm.keys = "1";
                              dm.recorded_directory = elsewhere;
                            }),
              kExitStopped);
    const int hint = HintIndex("файлом кодов " + dir_.File("Codes5.lst"));
    ASSERT_NE(hint, -1);
    EXPECT_NE(events_[static_cast<size_t>(hint)].find("\"" + elsewhere + "\""), std::string::npos)
        << events_[static_cast<size_t>(hint)];
    // Before the file is opened, so that the operator can stop the run.
    EXPECT_LT(hint, EventIndex("Opening pregenerated codes file " + dir_.File("Codes5.lst")));
  }
  // The key naming this folder, with or without its separator, or naming
  // none: nothing to say.
  for (const std::string& recorded :
       {dir_.path(), dir_.path().substr(0, dir_.path().size() - 1), std::string()}) {
    Reset();
    console_.input = {""};
    EXPECT_EQ(RunWithModule({"5"},
                            [&](FakeDataModule& dm) {
                              dm.readable = true;
                              dm.keys = "1";
                              dm.recorded_directory = recorded;
                            }),
              kExitStopped);
    EXPECT_TRUE(boxes_.hints.empty()) << boxes_.hints[0];
  }
  // A check says it too.
  Reset();
  EXPECT_EQ(RunWithModule({"5", "/verify"},
                          [&](FakeDataModule& dm) {
                            dm.readable = true;
                            dm.keys = "1";
                            dm.recorded_directory = elsewhere;
                          }),
            kExitStopped);
  EXPECT_NE(HintIndex("файлом кодов " + dir_.File("Codes5.lst")), -1);
}

TEST_F(OperatorHintsTest, TheLineBeforeTheLocalModeQuestionSaysHowToCheckAfterwards) {
  boxes_.answer_yes = false;
  EXPECT_EQ(RunWithModule({" 7 ", "/local", "1"}), kExitNoDatabase);
  const int question = EventIndex("[ask] Начать генерацию с чистого листа?");
  ASSERT_NE(question, -1);
  EXPECT_EQ(HintIndex("проверьте файл кодов командой codepregen 7 /verify."), question - 1);
  // Without a key list there is no question, and no line for it.
  Reset();
  EXPECT_EQ(RunWithModule({"7", "/local"}), kExitNoDatabase);
  EXPECT_EQ(HintIndex("codepregen 7 /verify"), -1);
}

}  // namespace
}  // namespace codepregen
