#include "generation/code_list_file.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "generation/code_list_verifier.h"
#include "generation/index/choose_distance_index.h"
#include "generation/index/part_pairs_index.h"
#include "platform/failure.h"
#include "tests/failure_of.h"
#include "tests/file_system_wrapper.h"
#include "tests/test_support.h"

namespace codepregen {
namespace {

using test_support::FakeConsole;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

std::string Record(const std::string& digits) { return digits + std::string(1, '\0'); }

class CodeListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lock_ = SystemPlatform().locks->Open(CodeListLockName(5), dir_.File("Codes5.lst"));
    table_.SetCapacity(65536);
    table_.Append(0);
  }
  void Load(const std::string& name, int len) {
    LoadCodeFile(dir_.File(name), len, lock_.get(), SystemPlatform().files, &console_, &table_);
  }
  // The fixture's process: its share of Codes5.lst, through |files|.
  SharedCodeList List(FileSystem* files = SystemPlatform().files, NamedLock* lock = nullptr) {
    return SharedCodeList(dir_.File("Codes5.lst"), 5, lock ? lock : lock_.get(), files, &console_);
  }
  // One append of table_'s pending codes by |list|; what it did.
  AppendCounts Append(SharedCodeList* list) {
    AppendCounts counts;
    list->Append(&table_, SharedCodeList::Others::kTakeIn, &counts);
    return counts;
  }

  TempDir dir_;
  FakeConsole console_;
  CodeTable table_;
  std::unique_ptr<NamedLock> lock_;
};

TEST_F(CodeListFileTest, MissingFileIsCreatedEmptyAndNothingIsRead) {
  Load("Codes5.lst", 5);
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{"Opening pregenerated codes file " + dir_.File("Codes5.lst"),
                                      "Buffer length=65536"}));
  struct stat st;
  ASSERT_EQ(stat(dir_.File("Codes5.lst").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(table_.CodeCount(), 1u);
}

TEST_F(CodeListFileTest, ReadsWholeRecordsInOrderAndIgnoresATrailingFragment) {
  WriteFile(dir_.File("Codes6.lst"), Record("123456") + Record("000001") + Record("987650") + "12");
  Load("Codes6.lst", 6);
  EXPECT_TRUE(console_.HasLine("Reading 3 previosly pregenerated codes"));
  ASSERT_EQ(table_.CodeCount(), 4u);  // after the sentinel in slot 0
  EXPECT_EQ(table_[1], 0x123456u);
  EXPECT_EQ(table_[2], 0x000001u);
  EXPECT_EQ(table_[3], 0x987650u);
}

TEST_F(CodeListFileTest, AFileBehindAWrapperIsMappedThroughIt) {
  // The mapping belongs to the file, so a file system that wraps the real
  // files (as the tests' own do) still loads them.
  class WrappingFileSystem : public test_support::FileSystemWrapper {
   public:
    WrappingFileSystem() : FileSystemWrapper(SystemPlatform().files) {}
    std::unique_ptr<File> OpenForReading(const std::string& path) override {
      ++opened;
      return std::make_unique<test_support::FileWrapper>(FileSystemWrapper::OpenForReading(path));
    }
    int opened = 0;
  } files;
  WriteFile(dir_.File("Codes5.lst"), Record("12345") + Record("67890"));
  LoadCodeFile(dir_.File("Codes5.lst"), 5, lock_.get(), &files, &console_, &table_);
  EXPECT_EQ(files.opened, 1);
  ASSERT_EQ(table_.CodeCount(), 3u);
  EXPECT_EQ(table_[1], 0x12345u);
  EXPECT_EQ(table_[2], 0x67890u);
}

TEST_F(CodeListFileTest, CapacityIsTheNextMultipleOf65536StrictlyAboveTheCount) {
  struct Case {
    uint32_t count_before;
    int records;
    size_t capacity;
  } cases[] = {{1, 0, 65536}, {65535, 1, 131072}, {65534, 1, 65536}, {1, 70000, 131072}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count_before);
    CodeTable table;
    table.SetCapacity(65536);
    for (uint32_t i = 0; i < c.count_before; ++i) table.Append(i);
    std::string bytes;
    for (int i = 0; i < c.records; ++i) bytes += Record("12345");
    WriteFile(dir_.File("Codes5.lst"), bytes);
    FakeConsole console;
    LoadCodeFile(dir_.File("Codes5.lst"), 5, lock_.get(), SystemPlatform().files, &console, &table);
    EXPECT_EQ(table.Capacity(), c.capacity);
    EXPECT_TRUE(console.HasLine("Buffer length=" + std::to_string(c.capacity)));
    EXPECT_EQ(table.CodeCount(), c.count_before + c.records);
  }
}

TEST_F(CodeListFileTest, DamagedRecordFailsAndLeavesTableAndFileAsTheyWere) {
  table_.UseIndex(ChooseDistanceIndex(IndexNeeds::AnyCandidate(5)));
  // Every record must be the digits and a zero byte: a letter, the bytes
  // just above and below the digits, a hexadecimal letter, a record without
  // its zero byte, one with a zero byte inside, one of zeros; as shown.
  struct Case {
    std::string record;
    const char* shown;
  } cases[] = {
      {Record("12x45"), "12x45"},
      {Record("12:45"), "12:45"},
      {Record("12/45"), "12/45"},
      {Record("12a45"), "12a45"},
      {"222223", "222223"},
      {Record("12") + Record("45"), "12\\x0045"},
      {std::string(6, '\0'), "\\x00\\x00\\x00\\x00\\x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string bytes = Record("11111") + c.record + Record("33333");
    WriteFile(dir_.File("Codes5.lst"), bytes);
    std::string hint;
    EXPECT_EQ(FailureOf([&] {
                try {
                  Load("Codes5.lst", 5);
                } catch (const Failure& failure) {
                  hint = failure.Hint();
                  throw;
                }
              }),
              std::string("ConversionFailure: '$") + c.shown + "' is not a valid integer value");
    // Where the damage is, counted as the check of the file counts.
    EXPECT_EQ(hint, "Запись 2 файла кодов " + dir_.File("Codes5.lst") +
                        " повреждена (записи считаются с 1, как в проверке codepregen 5 /verify)");
    EXPECT_EQ(table_.CodeCount(), 1u);
    EXPECT_TRUE(table_.IsDistinctCode(0x11111, 5));  // nothing reached the index
    EXPECT_EQ(ReadFile(dir_.File("Codes5.lst")), bytes);
  }
  // The lock was released on the way out.
  lock_->Acquire();
  lock_->Release();
}

// A table that forgets written codes takes a large file in parts, never
// holding all its codes beside the index; what it answers afterwards is what
// a table that read the whole file at once answers, and a damaged record is
// still named by its place in the whole file, before anything is taken in.
TEST_F(CodeListFileTest, ATableThatForgetsLoadsALargeFileInPartsAndAnswersTheSame) {
  constexpr int kLen = 14;
  constexpr int kRecords = 2000;
  std::vector<CodeValue> codes;
  std::string bytes;
  for (CodeValue i = 0; i < kRecords; ++i) {
    // Digits spread over every position; whether two come near each other
    // does not matter: the answers are compared with a scan.
    const CodeValue code = i * 0x13579246813ull % 0x99999999999999ull;
    std::string text = CodeToText(code, kLen);
    for (char& ch : text) ch = static_cast<char>('0' + (ch - '0') % 10);
    codes.push_back(CodeFromText(text));
    bytes += Record(text);
  }
  WriteFile(dir_.File("Codes14.lst"), bytes);
  auto load = [&](CodeTable* table, uint32_t kept, FakeConsole* console) {
    table->SetWrittenCodesKept(kept);
    table->UseIndex(MakePartPairsIndex(kLen, nullptr, 0, 64));
    LoadCodeFile(dir_.File("Codes14.lst"), kLen, lock_.get(), SystemPlatform().files, console,
                 table);
  };
  FakeConsole whole_console;
  load(&table_, kWrittenCodesKept, &whole_console);
  ASSERT_EQ(table_.FirstHeld(), 0u);
  CodeTable parts;
  parts.SetCapacity(kCodeTableStep);
  parts.Append(0);
  FakeConsole parts_console;
  load(&parts, 100, &parts_console);
  // Eight parts of 250, each forgotten before the next is read.
  EXPECT_EQ(parts.CodeCount(), 1u + kRecords);
  EXPECT_EQ(parts.FirstHeld(), parts.CodeCount());
  EXPECT_EQ(parts.Capacity(), parts.FirstHeld() + kCodeTableStep);
  EXPECT_EQ(parts_console.lines, whole_console.lines);
  for (CodeValue code : codes) {
    for (CodeValue candidate : {code, code ^ (CodeValue{1} << (4 * (code % kLen))), code ^ 0x11}) {
      ASSERT_EQ(parts.IsDistinctCode(candidate, kLen), table_.IsDistinctCodeByScan(candidate, kLen))
          << std::hex << candidate;
    }
  }

  bytes.replace(1500 * (kLen + 1) + 3, 1, "x");
  WriteFile(dir_.File("Codes14.lst"), bytes);
  CodeTable damaged;
  damaged.SetCapacity(kCodeTableStep);
  damaged.Append(0);
  std::string hint;
  FakeConsole console;
  EXPECT_EQ(FailureOf([&] {
              try {
                load(&damaged, 100, &console);
              } catch (const Failure& failure) {
                hint = failure.Hint();
                throw;
              }
            }).rfind("ConversionFailure: ", 0),
            0u);
  EXPECT_EQ(hint, "Запись 1501 файла кодов " + dir_.File("Codes14.lst") +
                      " повреждена (записи считаются с 1, как в проверке codepregen 14 /verify)");
  // The first reading found it, before anything was taken in.
  EXPECT_EQ(damaged.CodeCount(), 1u);
  EXPECT_TRUE(damaged.IsDistinctCode(codes[1], kLen));

  // A writer that ignores the lock changes a record between the two
  // readings: the load fails and the table is left as it was.
  bytes.replace(1500 * (kLen + 1) + 3, 1, "7");
  WriteFile(dir_.File("Codes14.lst"), bytes);
  test_support::ChangedAtSecondReading changing(SystemPlatform().files, 1999 * (kLen + 1), '9');
  CodeTable changed;
  changed.SetCapacity(kCodeTableStep);
  changed.Append(0);
  changed.SetWrittenCodesKept(100);
  changed.UseIndex(MakePartPairsIndex(kLen, nullptr, 0, 64));
  EXPECT_EQ(FailureOf([&] {
              LoadCodeFile(dir_.File("Codes14.lst"), kLen, lock_.get(), &changing, &console,
                           &changed);
            }),
            "Failure: Файл кодов изменился во время чтения: " + dir_.File("Codes14.lst"));
  EXPECT_TRUE(changing.Changed());
  EXPECT_EQ(changed.CodeCount(), 1u);
  EXPECT_EQ(changed.FirstHeld(), 0u);
  EXPECT_TRUE(changed.IsDistinctCode(codes[1], kLen));
}

TEST_F(CodeListFileTest, AppendWritesPendingCodesAsRecordsAndMarksThemWritten) {
  SharedCodeList list = List();
  table_.MarkWritten();
  table_.Append(0x12345);
  table_.Append(0x00070);
  EXPECT_EQ(Append(&list).written, 2u);
  EXPECT_EQ(ReadFile(dir_.File("Codes5.lst")), Record("12345") + Record("00070"));
  EXPECT_FALSE(list.HasPending(table_));
  EXPECT_EQ(list.KnownRecords(), 2u);
  struct stat st;
  ASSERT_EQ(stat(dir_.File("Codes5.lst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0007, 0u) << "others may read secret PINs";

  table_.Append(0x99999);
  Append(&list);
  EXPECT_EQ(ReadFile(dir_.File("Codes5.lst")), Record("12345") + Record("00070") + Record("99999"));
}

TEST_F(CodeListFileTest, AppendCutsOffAPartialRecordLeftByACrash) {
  WriteFile(dir_.File("Codes5.lst"), Record("11111") + "222");
  SharedCodeList list = List();
  list.Load(&table_);
  table_.MarkWritten();
  table_.Append(0x54321);
  Append(&list);
  EXPECT_EQ(ReadFile(dir_.File("Codes5.lst")), Record("11111") + Record("54321"));
  EXPECT_TRUE(console_.HasLine("В конце файла кодов " + dir_.File("Codes5.lst") +
                               " отрезан обрывок записи (байт: 3 из 6), оставленный прерванной "
                               "записью"))
      << testing::PrintToString(console_.lines);
  // A file that ends on a record boundary has nothing to cut.
  table_.Append(0x67890);
  Append(&list);
  EXPECT_EQ(
      std::count_if(console_.lines.begin(), console_.lines.end(),
                    [](const std::string& line) { return line.find("обрывок") != line.npos; }),
      1);
}

// The real file system, with writes that stop half-way after a budget of
// bytes, as a full disk does, and flushes that may fail as a failing disk's
// do. Writes and flushes are logged in order.
class FullDiskFileSystem : public test_support::FileSystemWrapper {
 public:
  class BudgetFile : public test_support::FileWrapper {
   public:
    BudgetFile(std::unique_ptr<File> real, FullDiskFileSystem* disk)
        : FileWrapper(std::move(real)), disk_(disk) {}
    void Write(const void* data, size_t size) override {
      size_t part = std::min(size, disk_->budget);
      FileWrapper::Write(data, part);
      disk_->budget -= part;
      disk_->events.push_back("write");
      if (part < size) throw OsFailure("No space left on device");
    }
    void Flush() override {
      disk_->events.push_back("flush");
      if (disk_->flush_fails) throw OsFailure("Input/output error");
      FileWrapper::Flush();
    }

   private:
    FullDiskFileSystem* disk_;
  };
  FullDiskFileSystem() : FileSystemWrapper(SystemPlatform().files) {}
  std::unique_ptr<File> OpenForAppending(const std::string& path) override {
    return std::make_unique<BudgetFile>(FileSystemWrapper::OpenForAppending(path), this);
  }
  size_t budget = SIZE_MAX;
  bool flush_fails = false;
  std::vector<std::string> events;
};

// The real lock, with its moves logged beside the file's.
class LoggedLock : public NamedLock {
 public:
  LoggedLock(NamedLock* real, std::vector<std::string>* events) : real_(real), events_(events) {}
  void Acquire() override {
    real_->Acquire();
    events_->push_back("acquire");
  }
  bool TryAcquireFor(uint32_t wait_ms) override {
    const bool held = real_->TryAcquireFor(wait_ms);
    if (held) events_->push_back("acquire");
    return held;
  }
  void Release() override {
    events_->push_back("release");
    real_->Release();
  }
  std::string Where() const override { return real_->Where(); }

 private:
  NamedLock* real_;
  std::vector<std::string>* events_;
};

TEST_F(CodeListFileTest, AppendFlushesToTheDiskAfterTheLastWriteBeforeTheLockGoes) {
  table_.MarkWritten();
  // Two batches' worth, so that the flush must come after more than one write.
  for (CodeValue c = 0x20002; c < 0x20002 + 20000 * 0x10; c += 0x10) table_.Append(c);
  FullDiskFileSystem disk;
  LoggedLock lock(lock_.get(), &disk.events);
  SharedCodeList list = List(&disk, &lock);
  Append(&list);
  ASSERT_GE(disk.events.size(), 5u);
  EXPECT_EQ(disk.events.front(), "acquire");
  EXPECT_EQ(disk.events[disk.events.size() - 2], "flush");
  EXPECT_EQ(disk.events.back(), "release");
  EXPECT_EQ(std::count(disk.events.begin(), disk.events.end(), "flush"), 1);
  EXPECT_EQ(ReadFile(dir_.File("Codes5.lst")).size(), 6u * 20000);
}

TEST_F(CodeListFileTest, AFailedFlushCutsTheAppendBackAndKeepsTheCodesPending) {
  const std::string before = Record("11111");
  WriteFile(dir_.File("Codes5.lst"), before);
  FullDiskFileSystem disk;
  SharedCodeList list = List(&disk);
  list.Load(&table_);
  table_.MarkWritten();
  table_.Append(0x12345);
  disk.flush_fails = true;
  AppendCounts counts;
  EXPECT_EQ(FailureOf([&] { list.Append(&table_, SharedCodeList::Others::kTakeIn, &counts); }),
            "OsFailure: Не удалось записать в файл кодов " + dir_.File("Codes5.lst") +
                ": Input/output error");
  // Records the disk may not keep are not left for others to build on.
  EXPECT_EQ(ReadFile(dir_.File("Codes5.lst")), before);
  EXPECT_EQ(counts.written, 0u);
  EXPECT_EQ(list.PendingCount(table_), 1u);
  disk.flush_fails = false;
  Append(&list);
  EXPECT_EQ(ReadFile(dir_.File("Codes5.lst")), before + Record("12345"));
}

TEST_F(CodeListFileTest, AFullDiskKeepsTheWholeRecordsThatFitAndTheNextAppendWritesTheRestOnce) {
  const std::string before = Record("11111");
  WriteFile(dir_.File("Codes5.lst"), before);
  FullDiskFileSystem disk;
  SharedCodeList list = List(&disk);
  list.Load(&table_);
  table_.MarkWritten();
  for (CodeValue c = 0x20002; c < 0x20002 + 20000 * 0x10; c += 0x10) table_.Append(c);
  disk.budget = 70000;  // more than one batch, then stops inside a record
  AppendCounts counts;
  EXPECT_EQ(FailureOf([&] { list.Append(&table_, SharedCodeList::Others::kTakeIn, &counts); }),
            "OsFailure: Не удалось записать в файл кодов " + dir_.File("Codes5.lst") +
                ": No space left on device");
  // The whole records that fitted stay, and count as written; the torn one
  // after them goes.
  constexpr size_t kFitted = 70000 / 6;
  std::string fitted = before;
  for (uint32_t i = 0; i < kFitted; ++i) fitted += Record(CodeToText(0x20002 + i * 0x10, 5));
  EXPECT_EQ(ReadFile(dir_.File("Codes5.lst")), fitted);
  EXPECT_EQ(counts.written, kFitted);
  EXPECT_EQ(list.PendingCount(table_), 20000 - kFitted);
  EXPECT_EQ(list.KnownRecords(), 1 + kFitted);

  disk.budget = SIZE_MAX;
  EXPECT_EQ(Append(&list).written, 20000 - kFitted);
  EXPECT_FALSE(list.HasPending(table_));
  const std::string after = ReadFile(dir_.File("Codes5.lst"));
  ASSERT_EQ(after.size(), 6u * 20001);
  for (uint32_t i = 0; i < 20000; ++i) {
    ASSERT_EQ(after.substr(6 * (i + 1), 6), Record(CodeToText(0x20002 + i * 0x10, 5))) << i;
  }
}

TEST(CodeListNamesTest, FileAndLockNamesCarryTheLength) {
  EXPECT_EQ(CodeListFileName("/opt/gen/", 8), "/opt/gen/Codes8.lst");
  EXPECT_EQ(CodeListFileName("/opt/gen/", 14), "/opt/gen/Codes14.lst");
  EXPECT_EQ(CodeListLockName(8), "muCodePreGenFile8");
}

// A console that cuts the code list file down when the load announces how
// many records it is about to read: another member truncating the shared
// file between the size and the read, at a moment the test decides.
class CuttingConsole : public FakeConsole {
 public:
  CuttingConsole(std::string path, std::string announcement, off_t cut_to)
      : path_(std::move(path)), announcement_(std::move(announcement)), cut_to_(cut_to) {}
  void WriteLine(const std::string& line) override {
    FakeConsole::WriteLine(line);
    if (line.compare(0, announcement_.size(), announcement_) == 0) {
      EXPECT_EQ(truncate(path_.c_str(), cut_to_), 0);
    }
  }

 private:
  std::string path_;
  std::string announcement_;
  off_t cut_to_;
};

// The failure of a generation run's load of |path| (|verify| false) or of a
// check of it, into table_; empty when it loads.
std::string LoadFailure(bool verify, const std::string& path, Console* console, NamedLock* lock,
                        CodeTable* table) {
  try {
    if (verify) {
      VerifyRequest request;
      request.CodeLen = 5;
      VerifyCodeList(request, path, lock, SystemPlatform().files, console);
    } else {
      LoadCodeFile(path, 5, lock, SystemPlatform().files, console, table);
    }
  } catch (const Failure& failure) {
    return failure.Message();
  }
  return std::string();
}

TEST_F(CodeListFileTest, LoadsReadAFileOfManyBatchesWhole) {
  // More than a megabyte: several batches, the last one short.
  std::string bytes;
  constexpr uint32_t kRecords = 250000;
  for (uint32_t i = 0; i < kRecords; ++i) {
    char digits[6];
    std::snprintf(digits, sizeof digits, "%05u", i * 7 % 100000);
    bytes += Record(digits);
  }
  WriteFile(dir_.File("Codes5.lst"), bytes);
  Load("Codes5.lst", 5);
  ASSERT_EQ(table_.CodeCount(), kRecords + 1);
  for (uint32_t i : {0u, 174762u, 174763u, kRecords - 1}) {
    char digits[6];
    std::snprintf(digits, sizeof digits, "%05u", i * 7 % 100000);
    EXPECT_EQ(table_[i + 1], CodeFromText(digits)) << i;
  }
}

TEST_F(CodeListFileTest, AFileCutDuringTheLoadFailsNamingItAndLeavesTheTableAlone) {
  constexpr uint32_t kRecords = 250000;  // several batches
  std::string bytes;
  for (uint32_t i = 0; i < kRecords; ++i) bytes += Record("12345");
  const std::string path = dir_.File("Codes5.lst");
  struct Case {
    const char* name;
    bool verify;
    off_t cut_to;
  } cases[] = {
      {"generation load, cut to nothing", false, 0},
      {"generation load, cut inside a later batch", false, 200000 * 6 + 3},
      {"check of the file, cut to nothing", true, 0},
      {"check of the file, cut inside a later batch", true, 200000 * 6 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, bytes);
    CuttingConsole console(path, c.verify ? "Checking " : "Reading ", c.cut_to);
    EXPECT_EQ(LoadFailure(c.verify, path, &console, lock_.get(), &table_),
              "Файл кодов укоротился во время чтения: " + path);
    EXPECT_EQ(table_.CodeCount(), 1u);
    lock_->Acquire();  // released on the way out
    lock_->Release();
  }
}

TEST_F(CodeListFileTest, AFileWithMoreRecordsThanATableHoldsIsRefusedBeforeAnyMemoryIsTaken) {
  const std::string path = dir_.File("Codes5.lst");
  struct Case {
    const char* name;
    bool verify;
    uint64_t records;
  } cases[] = {
      // The table already holds the sentinel: one record too many.
      {"generation load, the table's limit reached", false, kMaxLoadedRecords},
      {"generation load, 2^32 records", false, uint64_t{1} << 32},
      {"check of the file, 2^32 records", true, uint64_t{1} << 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Sparse: the size is all the check looks at.
      WriteFile(path, "");
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.records * 6)), 0);
    }
    FakeConsole console;
    EXPECT_EQ(LoadFailure(c.verify, path, &console, lock_.get(), &table_),
              "Файл кодов слишком велик: " + path);
    EXPECT_EQ(console.lines, std::vector<std::string>{"Opening pregenerated codes file " + path});
    EXPECT_EQ(table_.CodeCount(), 1u);
    EXPECT_EQ(table_.Capacity(), 65536u);
  }
}

}  // namespace
}  // namespace codepregen
