// The start-up of a run against many issued PINs, beside its floors, each
// measured in the same process run:
//   - the engine's own count of the PINs, with the WHERE clause the program
//     sends (the engine evaluates ufStrLength on every row either way);
//   - a minimal fetch loop of the program's query through the client
//     library's legacy interface (isc_dsql_fetch, as the program fetches)
//     and through its object interface (IResultSet::fetchNext), each doing
//     nothing with a row but touch it;
//   - with PROGRAM, the program itself, from its start to its line "Existing
//     N PINs loaded" (the database read) and to ". Starting generation..."
//     (the PINs in the table and the index too), in a scratch folder of its
//     own, stopped by SIGTERM there.
//
//   codepregen_pin_read_bench DATABASE LEN [PROGRAM] [REPETITIONS]
//
// DATABASE is opened as SYSDBA (embedded for a plain path); ISC_PASSWORD is
// passed on when set. bench/make_pin_database.sh makes one. The program
// lowers its own priority to niceness 10; on a machine with other work run
// the whole benchmark under `nice -n 10` so that the floors compete for the
// processor as the program does.
#include <firebird/Interface.h>
#include <ibase.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Password() {
  const char* password = std::getenv("ISC_PASSWORD");
  return password ? password : "";
}

// The count and the object-interface loop, on one attachment each.
class ObjectSession {
 public:
  explicit ObjectSession(const std::string& database)
      : master_(Firebird::fb_get_master_interface()), status_(master_->getStatus()) {
    Firebird::IXpbBuilder* dpb = master_->getUtilInterface()->getXpbBuilder(
        &status_, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status_, isc_dpb_user_name, "SYSDBA");
    const std::string password = Password();
    if (!password.empty()) dpb->insertString(&status_, isc_dpb_password, password.c_str());
    attachment_ = master_->getDispatcher()->attachDatabase(
        &status_, database.c_str(), dpb->getBufferLength(&status_), dpb->getBuffer(&status_));
    dpb->dispose();
    transaction_ = attachment_->startTransaction(&status_, 0, nullptr);
  }
  ~ObjectSession() {
    try {
      transaction_->commit(&status_);
      attachment_->detach(&status_);
    } catch (const Firebird::FbException&) {
    }
    status_.dispose();
  }

  // Rows of |sql|, each fetched into a message buffer and touched.
  uint64_t FetchAll(const std::string& sql, uint64_t* touched) {
    Firebird::IStatement* statement = attachment_->prepare(
        &status_, transaction_, 0, sql.c_str(), 1, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* meta = statement->getOutputMetadata(&status_);
    std::vector<unsigned char> message(meta->getMessageLength(&status_));
    const unsigned offset = meta->getOffset(&status_, 0);
    Firebird::IResultSet* rows =
        statement->openCursor(&status_, transaction_, nullptr, nullptr, meta, 0);
    uint64_t count = 0;
    while (rows->fetchNext(&status_, message.data()) == Firebird::IStatus::RESULT_OK) {
      ++count;
      *touched += message[offset + sizeof(short)];
    }
    rows->close(&status_);
    meta->release();
    statement->free(&status_);
    return count;
  }

  // The one integer |sql| answers.
  int64_t Count(const std::string& sql) {
    Firebird::IStatement* statement = attachment_->prepare(
        &status_, transaction_, 0, sql.c_str(), 1, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* meta = statement->getOutputMetadata(&status_);
    std::vector<unsigned char> message(meta->getMessageLength(&status_));
    const unsigned offset = meta->getOffset(&status_, 0);
    const unsigned type = meta->getType(&status_, 0);
    Firebird::IResultSet* rows =
        statement->openCursor(&status_, transaction_, nullptr, nullptr, meta, 0);
    int64_t count = -1;
    if (rows->fetchNext(&status_, message.data()) == Firebird::IStatus::RESULT_OK) {
      if ((type & ~1u) == SQL_INT64) {
        std::memcpy(&count, &message[offset], sizeof count);
      } else {
        int32_t narrow;
        std::memcpy(&narrow, &message[offset], sizeof narrow);
        count = narrow;
      }
    }
    rows->close(&status_);
    meta->release();
    statement->free(&status_);
    return count;
  }

 private:
  Firebird::IMaster* master_;
  Firebird::ThrowStatusWrapper status_;
  Firebird::IAttachment* attachment_ = nullptr;
  Firebird::ITransaction* transaction_ = nullptr;
};

[[noreturn]] void FailLegacy(const ISC_STATUS* status) {
  char text[512];
  const ISC_STATUS* vector = status;
  std::string message;
  while (fb_interpret(text, sizeof text, &vector)) message += std::string(text) + "; ";
  throw std::runtime_error(message);
}

// The legacy-interface loop, as the program's query component fetches.
uint64_t LegacyFetchAll(const std::string& database, const std::string& sql, uint64_t* touched) {
  ISC_STATUS_ARRAY status;
  isc_db_handle db = 0;
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  auto add = [&dpb](char tag, const std::string& value) {
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
  };
  add(isc_dpb_user_name, "SYSDBA");
  if (!Password().empty()) add(isc_dpb_password, Password());
  if (isc_attach_database(status, 0, database.c_str(), &db, static_cast<short>(dpb.size()),
                          dpb.data())) {
    FailLegacy(status);
  }
  isc_tr_handle transaction = 0;
  static char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
  if (isc_start_transaction(status, &transaction, 1, &db, sizeof tpb, tpb)) FailLegacy(status);
  isc_stmt_handle statement = 0;
  if (isc_dsql_allocate_statement(status, &db, &statement)) FailLegacy(status);
  std::vector<char> area(XSQLDA_LENGTH(1));
  XSQLDA* da = reinterpret_cast<XSQLDA*>(area.data());
  da->version = SQLDA_VERSION1;
  da->sqln = 1;
  if (isc_dsql_prepare(status, &transaction, &statement, 0, sql.c_str(), 1, da)) {
    FailLegacy(status);
  }
  std::vector<char> data(static_cast<size_t>(da->sqlvar[0].sqllen) + sizeof(short) + 8);
  short indicator = 0;
  da->sqlvar[0].sqldata = data.data();
  da->sqlvar[0].sqlind = &indicator;
  da->sqlvar[0].sqltype = static_cast<ISC_SHORT>(da->sqlvar[0].sqltype | 1);
  if (isc_dsql_execute(status, &transaction, &statement, SQLDA_VERSION1, nullptr)) {
    FailLegacy(status);
  }
  uint64_t count = 0;
  ISC_STATUS result;
  while ((result = isc_dsql_fetch(status, &statement, SQLDA_VERSION1, da)) == 0) {
    ++count;
    *touched += static_cast<unsigned char>(data[sizeof(short)]);
  }
  if (result != 100) FailLegacy(status);
  isc_dsql_free_statement(status, &statement, DSQL_drop);
  isc_commit_transaction(status, &transaction);
  isc_detach_database(status, &db);
  return count;
}

struct ProgramTimes {
  double read = -1;   // to "Existing N PINs loaded"
  double start = -1;  // to ". Starting generation..."
};

// The program in a scratch folder with a settings key naming |database|,
// its standard output read line by line as it comes.
ProgramTimes RunProgram(const std::string& program, const std::string& database, int length) {
  char folder_template[] = "/tmp/codepregen-pin-read.XXXXXX";
  const std::string folder = mkdtemp(folder_template);
  const std::string key_folder = folder + "/registry/HKEY_LOCAL_MACHINE/Software/KALDOR";
  for (const std::string& part : {folder + "/registry", folder + "/registry/HKEY_LOCAL_MACHINE",
                                  folder + "/registry/HKEY_LOCAL_MACHINE/Software", key_folder}) {
    mkdir(part.c_str(), 0700);
  }
  std::ofstream(key_folder + "/KaldorAdmin") << "GDB=" << database << "\n";
  const std::string copy = folder + "/codepregen";
  if (std::system(("cp '" + program + "' '" + copy + "'").c_str()) != 0) {
    throw std::runtime_error("cannot copy " + program);
  }
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const Clock::time_point begin = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const std::string registry = folder + "/registry";
    setenv("CODEPREGEN_REGISTRY", registry.c_str(), 1);
    setenv("ISC_USER", "SYSDBA", 1);
    if (!std::getenv("ISC_PASSWORD")) setenv("ISC_PASSWORD", "x", 1);
    const std::string len = std::to_string(length);
    execl(copy.c_str(), copy.c_str(), len.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  ProgramTimes times;
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.rfind("Existing ", 0) == 0 && line.find(" PINs loaded") != std::string::npos) {
      times.read = SecondsSince(begin);
    }
    if (line.find(". Starting generation...") != std::string::npos) {
      times.start = SecondsSince(begin);
      kill(child, SIGTERM);
    }
    line.clear();
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (std::system(("rm -rf '" + folder + "'").c_str()) != 0) {
    std::fprintf(stderr, "could not remove %s\n", folder.c_str());
  }
  if (times.start < 0) throw std::runtime_error("the program did not reach its generation");
  return times;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Print(const char* what, const std::vector<double>& seconds) {
  std::printf("%-44s min %7.2f s  median %7.2f s  max %7.2f s\n", what,
              *std::min_element(seconds.begin(), seconds.end()), Median(seconds),
              *std::max_element(seconds.begin(), seconds.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATABASE LEN [PROGRAM] [REPETITIONS]\n", argv[0]);
    return 2;
  }
  const std::string database = argv[1];
  const int length = std::atoi(argv[2]);
  const std::string program = argc > 3 ? argv[3] : "";
  const int repetitions = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  const std::string where = "WHERE ufStrLength(PIN)=" + std::to_string(length);
  const std::string query = "SELECT PIN FROM tbPins " + where;
  try {
    std::vector<double> count_s, legacy_s, object_s, read_s, start_s;
    int64_t count = 0;
    uint64_t touched = 0;
    for (int r = 0; r < repetitions; ++r) {
      // One after another within each repetition, so that a change in the
      // machine's load meets all of them.
      {
        ObjectSession session(database);
        Clock::time_point begin = Clock::now();
        count = session.Count("SELECT count(*) FROM tbPins " + where);
        count_s.push_back(SecondsSince(begin));
        begin = Clock::now();
        const uint64_t rows = session.FetchAll(query, &touched);
        object_s.push_back(SecondsSince(begin));
        if (static_cast<int64_t>(rows) != count) throw std::runtime_error("row counts differ");
      }
      Clock::time_point begin = Clock::now();
      const uint64_t rows = LegacyFetchAll(database, query, &touched);
      legacy_s.push_back(SecondsSince(begin));
      if (static_cast<int64_t>(rows) != count) throw std::runtime_error("row counts differ");
      if (!program.empty()) {
        const ProgramTimes times = RunProgram(program, database, length);
        read_s.push_back(times.read);
        start_s.push_back(times.start);
      }
    }
    std::printf("%lld PINs of %d digits, %d repetitions (touched %llu)\n",
                static_cast<long long>(count), length, repetitions,
                static_cast<unsigned long long>(touched % 1000));
    Print("engine's count, same WHERE", count_s);
    Print("fetch loop, legacy interface", legacy_s);
    Print("fetch loop, object interface", object_s);
    if (!program.empty()) {
      Print("program: start to \"Existing N PINs loaded\"", read_s);
      Print("program: start to \". Starting generation...\"", start_s);
      std::printf(
          "program's read / engine's count: %.2f; / legacy loop: %.2f; / object loop: %.2f\n",
          Median(read_s) / Median(count_s), Median(read_s) / Median(legacy_s),
          Median(read_s) / Median(object_s));
      if (count > 0) {
        std::printf("PINs into the table and the index: %.0f ns a PIN (median)\n",
                    (Median(start_s) - Median(read_s)) * 1e9 / static_cast<double>(count));
      }
    }
  } catch (const Firebird::FbException& e) {
    char text[512];
    Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text,
                                                                          e.getStatus());
    std::fprintf(stderr, "%s\n", text);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
