// The data module against a Firebird server on loopback (the private instance
// of tests/firebird_server.sh, whose SYSDBA password is CODEPREGEN_FB_PASSWORD
// and whose port is CODEPREGEN_FB_PORT): the remote path forms, a wrong
// password, a closed port, and the password kept out of every output. Paths
// always name the port, so a server the machine runs itself is never reached.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "database/firebird_data_module.h"
#include "tests/database_fixture.h"

namespace codepregen {
namespace {

using dbtest::DatabaseContent;
using dbtest::DatabaseWorld;
using dbtest::RandomPins;

// The server's SYSDBA password, set by the fixture for every test.
dbtest::ScriptedLogin g_login;

// Has the plain function form that Run takes as a factory. The module holds a pointer to g_login,
// and Ask reads the password from it at each login, so a value written there after this call still
// counts.
std::unique_ptr<TDM> CreateWithFixedLogin(const Platform& platform) {
  return dbtest::WithScriptedLogin(&g_login)(platform);
}

// Makes a full connection and drops it at once without sending anything, so the answer is about
// the port alone and not about what listens behind it.
bool PortAccepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// A loopback port nobody listens on: one the system just handed out and took
// back.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero from the initializer, which makes the system pick a free port;
  // getsockname below reads back which one. There is no listen call, so the port refuses
  // connections even before it is closed.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// A relay on loopback between the program and the server that cuts the
// connection once the server has sent |limit| bytes through it: a server
// gone in the middle of a read, as the client sees it.
class CuttingRelay {
 public:
  // The socket is listening before the constructor returns, so a client may connect to port() at
  // once: the connection waits in the backlog until Run accepts it.
  CuttingRelay(int server_port, size_t limit) : server_port_(server_port), limit_(limit) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, because Run reads listener_, which the lines above set.
    relay_ = std::thread([this] { Run(); });
  }
  // The order matters: stop_ makes Run leave its loops, whose polls time out after 100 ms, and the
  // listener is closed only after the join, so the thread never polls a descriptor that is already
  // closed.
  ~CuttingRelay() {
    stop_ = true;
    relay_.join();
    close(listener_);
  }
  int port() const { return port_; }
  // Bytes the server sent before the cut.
  size_t relayed() const { return relayed_; }
  // True only when the byte limit was reached. A loop that ended because either side hung up first
  // leaves it false, which lets a test tell the planned cut from another loss.
  bool cut() const { return cut_; }

 private:
  // Returns a connected descriptor that the caller must close, or -1 with nothing left open.
  static int ConnectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // Closes |fd| with a reset, as a connection a dead server leaves.
  static void Reset(int fd) {
    // Linger switched on with a time of zero makes close drop unsent data and send a reset instead
    // of the usual orderly shutdown.
    linger abrupt{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    close(fd);
  }

  // Serves a single connection and then ends. The listener stays open until the destructor, so a
  // later connection to the port is never accepted or relayed.
  void Run() {
    pollfd waiting{listener_, POLLIN, 0};
    // A timeout (0) and an error (-1) both just go round again; stop_ is looked at between the
    // waits, so a relay nobody connects to can still be destroyed.
    while (!stop_ && poll(&waiting, 1, 100) <= 0) {
    }
    if (stop_) return;
    const int client = accept(listener_, nullptr, nullptr);
    const int server = ConnectTo(server_port_);
    if (client < 0 || server < 0) {
      if (client >= 0) close(client);
      if (server >= 0) close(server);
      return;
    }
    char buffer[16384];
    while (!stop_) {
      pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(both, 2, 100) <= 0) continue;
      // Any event counts, not only POLLIN: after a hangup or an error the read returns 0 or -1,
      // and that ends the loop.
      if (both[0].revents) {
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0 || write(server, buffer, static_cast<size_t>(got)) != got) break;
      }
      if (both[1].revents) {
        // Reading no more than the room left makes relayed_ land exactly on limit_. With a limit
        // of 65536 and 60000 bytes passed on, the next read takes at most 5536 bytes even though
        // the buffer holds 16384.
        const size_t room = limit_ - relayed_;
        const ssize_t got = read(server, buffer, std::min(room, sizeof buffer));
        if (got <= 0 || write(client, buffer, static_cast<size_t>(got)) != got) break;
        // Counted after the write to the client has succeeded, so relayed_ covers only bytes that
        // were handed on.
        relayed_ += static_cast<size_t>(got);
        if (relayed_ == limit_) {
          cut_ = true;
          break;
        }
      }
    }
    Reset(client);
    Reset(server);
  }

  int server_port_;
  size_t limit_;
  int listener_ = -1;
  int port_ = 0;
  // These three are shared between the relay thread and the test's thread, hence atomic; the plain
  // members above are set before the thread starts.
  std::atomic<size_t> relayed_{0};
  std::atomic<bool> cut_{false};
  std::atomic<bool> stop_{false};
  std::thread relay_;
};

class DatabaseServerTest : public ::testing::Test {
 protected:
  // Without a password the tests are skipped, but a password without a port, or a port that
  // refuses, is a failure: a half-made setup must not pass for a skipped one. Setting g_login here
  // also undoes a password that an earlier test put in.
  void SetUp() override {
    const char* password = getenv("CODEPREGEN_FB_PASSWORD");
    if (!password) {
      GTEST_SKIP() << "no test server: run tests/firebird_server.sh start and set "
                      "CODEPREGEN_FB_PASSWORD and CODEPREGEN_FB_PORT";
    }
    const char* port = getenv("CODEPREGEN_FB_PORT");
    ASSERT_TRUE(port && *port) << "CODEPREGEN_FB_PASSWORD is set but not CODEPREGEN_FB_PORT";
    port_ = port;
    ASSERT_TRUE(PortAccepts(std::stoi(port_))) << "no server listens on 127.0.0.1:" << port_;
    password_ = password;
    g_login.password = password_;
  }
  // The test server's database |file| as "localhost/PORT:file".
  std::string OnServer(const std::string& file) const { return "localhost/" + port_ + ":" + file; }
  std::string password_;
  std::string port_;
};

TEST_F(DatabaseServerTest, RemotePathFormsReachTheServer) {
  DatabaseWorld world;
  DatabaseContent content;
  // With 1500 PINs the load goes past the progress line for 1024 and ends between round numbers,
  // so both that line and the exact total can be checked.
  content.pins = RandomPins(6, 1500, 31);
  CreateDatabase(world.DatabaseFile(), content);
  const std::string file = world.DatabaseFile();
  for (const std::string& path : {OnServer(file), "127.0.0.1/" + port_ + ":" + file,
                                  "inet://127.0.0.1:" + port_ + "/" + file}) {
    SCOPED_TRACE(path);
    dbtest::WriteSettingsKey(world.Registry(), "GDB=" + path + "\n");
    // One world serves all the path forms, so the lines of the previous pass must go, or HasLine
    // could be satisfied by them. The recorded errors are kept: one from any pass fails the later
    // ones too.
    world.console().lines.clear();
    auto dm = CreateWithFixedLogin(world.platform);
    EXPECT_TRUE(world.boxes().errors.empty());
    EXPECT_TRUE(world.HasLine("Database connected " + path));
    CodeTable table;
    std::string keys;
    EXPECT_EQ(dm->LoadExistingCodes(6, &table, &keys), 1500u);
    EXPECT_EQ(keys, "1-5,7");
    EXPECT_TRUE(world.HasLine("  Loaded 1024 codes"));
    EXPECT_EQ(world.console().lines.back(), "Existing 1500 PINs loaded");
  }
}

TEST_F(DatabaseServerTest, WholeRunOverTheServer) {
  DatabaseWorld world;
  DatabaseContent content;
  std::vector<std::string> fives = RandomPins(5, 400, 32);
  content.pins = fives;
  // The database is made directly as a file, while the settings key names the same file through
  // the server.
  world.Create(content, OnServer(world.DatabaseFile()));
  EXPECT_EQ(world.Run({"5"}, CreateWithFixedLogin), kExitStopped);
  EXPECT_TRUE(world.HasLine("Existing 400 PINs loaded"));
  EXPECT_TRUE(world.HasLine("Stopped. "));
  size_t too_close = 0;
  std::vector<std::string> codes = world.CodeListRecords(5);
  // Guards the check below, which an empty code list would pass without comparing anything.
  ASSERT_GT(codes.size(), 1000u);
  for (const std::string& code : codes) {
    // Adds 1 for each pair that differs in fewer than two positions. 12345 and 12346 differ in one
    // and are counted; 12345 and 12354 differ in two and are not.
    for (const std::string& pin : fives) too_close += dbtest::DifferingPositions(code, pin) < 2;
  }
  EXPECT_EQ(too_close, 0u);
}

TEST_F(DatabaseServerTest, RefusedConnectionsShowTheClientMessageThenNoDataBase) {
  struct Case {
    const char* name;
    bool wrong_password;
    bool closed_port;
    int exit_status;
    const char* hint;  // what the line after the message starts with
  } cases[] = {
      {"wrong password", true, false, kExitLoginRefused, "Вход в базу данных \""},
      {"closed port", false, true, kExitServerUnreachable, "Сервер базы данных \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWorld world;
    // The database exists in both cases, so only the password or the port can be the cause of the
    // refusal.
    CreateDatabase(world.DatabaseFile(), DatabaseContent());
    std::string path =
        c.closed_port ? "127.0.0.1/" + std::to_string(ClosedPort()) + ":" + world.DatabaseFile()
                      : OnServer(world.DatabaseFile());
    dbtest::WriteSettingsKey(world.Registry(), "GDB=" + path + "\n");
    g_login.password = c.wrong_password ? password_ + "-wrong" : password_;
    EXPECT_EQ(world.Run({"5", "/local"}, CreateWithFixedLogin), c.exit_status);
    ASSERT_EQ(world.boxes().errors.size(), 1u);
    const std::string& text = world.boxes().errors[0].text;
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(text.back() == '.' || text.back() == '!') << text;
    // The wrong password is the right one with a suffix, so a search for password_ finds either.
    EXPECT_EQ(text.find(password_), std::string::npos);
    EXPECT_LT(world.EventIndex("[box] " + text), world.EventIndex("No Data Base"));
    // The client's message, then what to check, naming the database.
    ASSERT_EQ(world.boxes().hints.size(), 1u);
    const std::string& hint = world.boxes().hints[0];
    // rfind with position 0 is a prefix test: the hint must begin with the case's words followed
    // by the whole path and its closing quote.
    EXPECT_EQ(hint.rfind(std::string(c.hint) + path + "\"", 0), 0u) << hint;
    EXPECT_EQ(hint.find(password_), std::string::npos);
    // Boxes, hints and console lines share one event list, so a difference of 1 means nothing was
    // shown between the message and its hint.
    EXPECT_EQ(world.EventIndex("[hint] " + hint), world.EventIndex("[box] " + text) + 1);
    EXPECT_EQ(world.console().lines.back(), "No Data Base");
    EXPECT_FALSE(world.HasLineStartingWith("Database connected"));
  }
}

TEST_F(DatabaseServerTest, PasswordNeverAppearsInTheProgramsOutput) {
  for (bool right : {true, false}) {
    SCOPED_TRACE(right ? "right password" : "wrong password");
    DatabaseWorld world;
    DatabaseContent content;
    content.pins = RandomPins(5, 50, 33);
    world.Create(content, OnServer(world.DatabaseFile()));
    std::string program = world.ProgramDirectory() + "codepregen";
    dbtest::WriteFile(program, dbtest::ReadFile(CODEPREGEN_BINARY));
    chmod(program.c_str(), 0755);
    std::string password = right ? password_ : "Wr0ng-5e1d-" + password_;
    // The real program runs as a child here, so the login comes from the environment variables and
    // g_login plays no part.
    test_support::ChildResult run =
        test_support::RunChild(program, {"5"}, "\n",
                               {{"ISC_USER", "SYSDBA"},
                                {"ISC_PASSWORD", password},
                                {"CODEPREGEN_REGISTRY", world.Registry()}});
    EXPECT_EQ(run.exit_status, right ? 0 : kExitLoginRefused) << run.out << run.err;
    EXPECT_EQ(run.out.find(password), std::string::npos);
    EXPECT_EQ(run.err.find(password), std::string::npos);
    // Compares two truth values: the connected line must be there with the right password and
    // missing with the wrong one.
    EXPECT_EQ(run.out.find("Database connected") != std::string::npos, right) << run.out;
    if (!right) {
      EXPECT_FALSE(run.err.empty()) << "the refusal is shown";
    }
  }
}

// A copy of the program in the world's program folder, so that its code list
// file is the test's alone.
std::string InstallBeside(const DatabaseWorld& world) {
  const std::string program = world.ProgramDirectory() + "codepregen";
  dbtest::WriteFile(program, dbtest::ReadFile(CODEPREGEN_BINARY));
  chmod(program.c_str(), 0755);
  return program;
}

// A run as a service or cron starts it: no terminal, standard input closed,
// no ISC_* in the environment. The server refuses SYSDBA without a password;
// the run says before the login that it had no terminal to ask on, and after
// the refusal how an unattended run gives its login. Nothing is written.
TEST_F(DatabaseServerTest, ARunWithoutTerminalOrLoginSaysHowToGiveOneAndWritesNothing) {
  DatabaseWorld world;
  DatabaseContent content;
  content.pins = RandomPins(6, 40, 35);
  world.Create(content, OnServer(world.DatabaseFile()));
  const std::string program = InstallBeside(world);
  // SpawnChild starts the program in a session of its own, as setsid does.
  test_support::ChildResult run =
      test_support::RunChild(program, {"6"}, "",
                             {{"ISC_USER", ""},
                              {"ISC_PASSWORD", ""},
                              {"CODEPREGEN_PASSWORD_FILE", ""},
                              {"CODEPREGEN_REGISTRY", world.Registry()}});
  EXPECT_EQ(run.exit_status, kExitLoginRefused) << run.out << run.err;
  const std::vector<std::string> err = test_support::Lines(run.err);
  ASSERT_FALSE(err.empty());
  // The first line of the error stream is the one about the terminal.
  EXPECT_EQ(err[0].rfind("Нет терминала, чтобы спросить вход в базу данных: вход как \"SYSDBA\" "
                         "без пароля",
                         0),
            0u)
      << run.err;
  size_t refusal_hint = 0;
  for (size_t i = 1; i < err.size(); ++i) {
    if (err[i].rfind("Вход в базу данных \"", 0) == 0) refusal_hint = i;
  }
  ASSERT_NE(refusal_hint, 0u) << run.err;
  const std::string& hint = err[refusal_hint];
  for (const char* named :
       {"нет терминала", "ISC_USER", "ISC_PASSWORD", "CODEPREGEN_PASSWORD_FILE"}) {
    EXPECT_NE(hint.find(named), std::string::npos) << named << "\n" << hint;
  }
  EXPECT_NE(run.out.find("No Data Base"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Database connected"), std::string::npos) << run.out;
  struct stat st;
  EXPECT_NE(stat((world.ProgramDirectory() + "Codes6.lst").c_str(), &st), 0)
      << "a code list file was made";
  EXPECT_EQ(run.out.find(password_), std::string::npos);
}

// CODEPREGEN_PASSWORD_FILE: the password is the file's first line, and only
// a regular file that no one but its owner may read is taken. A refused file
// ends the run before the connection (the right password in it is never
// sent), naming the file and what is wrong.
TEST_F(DatabaseServerTest, APasswordFileGivesThePasswordOnlyWhenItIsPrivate) {
  struct Case {
    const char* name;
    // Makes what |path| names; |password| is the server's.
    std::function<void(const std::string& path, const std::string& password)> make;
    std::string isc_password;  // empty: not set
    int exit_status;
    std::vector<std::string> said;  // in the error stream
  };
  const auto file_of_mode = [](mode_t mode, const std::string& suffix) {
    return [mode, suffix](const std::string& path, const std::string& password) {
      dbtest::WriteFile(path, password + suffix);
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
  };
  const std::string kRefused = " (CODEPREGEN_PASSWORD_FILE) не принят: ";
  const Case cases[] = {
      {"mode 0600", file_of_mode(0600, "\n"), "", 0, {}},
      {"mode 0400, CR LF and a second line", file_of_mode(0400, "\r\nsecond line\n"), "", 0, {}},
      {"no line break", file_of_mode(0600, ""), "", 0, {}},
      {"the file outranks ISC_PASSWORD", file_of_mode(0600, "\n"), "Wr0ng-isc", 0, {}},
      {"mode 0644",
       file_of_mode(0644, "\n"),
       "",
       kExitLoginRefused,
       {kRefused + "права 0644 позволяют читать его не только владельцу", "chmod 0600 '"}},
      {"mode 0640",
       file_of_mode(0640, "\n"),
       "",
       kExitLoginRefused,
       {kRefused + "права 0640 позволяют читать его не только владельцу"}},
      {"a symbolic link to a private file",
       [](const std::string& path, const std::string& password) {
         dbtest::WriteFile(path + ".real", password + "\n");
         ASSERT_EQ(chmod((path + ".real").c_str(), 0600), 0);
         ASSERT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
       },
       "",
       kExitLoginRefused,
       {kRefused + "это символическая ссылка, а не обычный файл"}},
      {"a FIFO",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       "",
       kExitLoginRefused,
       {kRefused + "это именованный канал, а не обычный файл"}},
      {"a folder",
       [](const std::string& path, const std::string&) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       "",
       kExitLoginRefused,
       {kRefused + "это папка, а не обычный файл"}},
      {"a missing file",
       [](const std::string&, const std::string&) {},
       "",
       kExitLoginRefused,
       {kRefused + "No such file or directory"}},
      {"the password on the second line",
       [](const std::string& path, const std::string& password) {
         dbtest::WriteFile(path, "\n" + password + "\n");
         ASSERT_EQ(chmod(path.c_str(), 0600), 0);
       },
       "",
       kExitLoginRefused,
       {kRefused + "первая строка файла пуста"}},
      {"a wrong password",
       [](const std::string& path, const std::string& password) {
         dbtest::WriteFile(path, "Wr0ng-" + password + "\n");
         ASSERT_EQ(chmod(path.c_str(), 0600), 0);
       },
       "",
       kExitLoginRefused,
       {"не выполнен: проверьте имя пользователя (ISC_USER или ответ на терминале) и пароль в "
        "первой строке файла \""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseWorld world;
    DatabaseContent content;
    content.pins = RandomPins(5, 30, 36);
    world.Create(content, OnServer(world.DatabaseFile()));
    const std::string program = InstallBeside(world);
    // A name with a control character: shown escaped wherever it is named.
    const std::string path = world.Folder() + "/pass\x1b[1mword";
    const std::string shown = world.Folder() + "/pass\\x1b[1mword";
    c.make(path, password_);
    std::map<std::string, std::string> env = {{"ISC_USER", "SYSDBA"},
                                              {"ISC_PASSWORD", c.isc_password},
                                              {"CODEPREGEN_PASSWORD_FILE", path},
                                              {"CODEPREGEN_REGISTRY", world.Registry()}};
    test_support::ChildResult run = test_support::RunChild(program, {"5"}, "\n", env);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out << run.err;
    EXPECT_EQ(run.out.find(password_), std::string::npos);
    EXPECT_EQ(run.err.find(password_), std::string::npos);
    EXPECT_EQ((run.out + run.err).find('\x1b'), std::string::npos) << run.err;
    if (c.exit_status == 0) {
      EXPECT_NE(run.out.find("Database connected"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("Existing 30 PINs loaded"), std::string::npos) << run.out;
      // Nothing on the error stream but the run's end line for a script.
      EXPECT_EQ(run.err.rfind("{\"length\":5,", 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      continue;
    }
    EXPECT_EQ(run.out.find("Database connected"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("No Data Base"), std::string::npos) << run.out;
    for (const std::string& text : c.said) {
      EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    }
    EXPECT_NE(run.err.find("\"" + shown + "\""), std::string::npos) << run.err;
    struct stat st;
    EXPECT_NE(stat((world.ProgramDirectory() + "Codes5.lst").c_str(), &st), 0);
  }
}

// The server lost while the PINs load: "No Data Base" as always,
// then the client's reason, and the status of a server that is gone.
TEST_F(DatabaseServerTest, AConnectionLostWhileThePinsLoadGivesTheReasonAfterNoDataBase) {
  DatabaseWorld world;
  DatabaseContent content;
  // The digits alone come to 30000 * 6 = 180000 bytes, well over the relay's 65536, so the cut
  // falls before the last row.
  content.pins = RandomPins(6, 30000, 34);
  CreateDatabase(world.DatabaseFile(), content);
  // Far more than the login and the first rows take, far less than the rows.
  CuttingRelay relay(std::stoi(port_), 64 * 1024);
  // The path names the relay's port, not the server's, so the program's traffic passes through the
  // relay.
  const std::string path = "127.0.0.1/" + std::to_string(relay.port()) + ":" + world.DatabaseFile();
  dbtest::WriteSettingsKey(world.Registry(), "GDB=" + path + "\n");
  EXPECT_EQ(world.Run({"6"}, CreateWithFixedLogin), kExitServerUnreachable);
  // Shows that the loss was the relay's cut at its limit and not an earlier hangup by either side.
  EXPECT_TRUE(relay.cut()) << relay.relayed();
  EXPECT_TRUE(world.HasLine("Database connected " + path));
  EXPECT_TRUE(world.HasLine("Protected codes list opened. Loading ..."));
  EXPECT_FALSE(world.HasLineStartingWith("Existing "));
  // The streamed text is evaluated only when the check fails, that is, when errors[0] exists.
  EXPECT_TRUE(world.boxes().errors.empty()) << world.boxes().errors[0].text;
  EXPECT_EQ(world.console().lines.back(), "No Data Base");
  ASSERT_EQ(world.boxes().hints.size(), 1u);
  const std::string& hint = world.boxes().hints[0];
  EXPECT_EQ(hint.rfind("Причина: ", 0), 0u) << hint;
  // At least nine bytes must follow the prefix, so a bare heading without a reason fails.
  EXPECT_GT(hint.size(), std::string("Причина: ").size() + 8) << hint;
  EXPECT_EQ(hint.find(password_), std::string::npos);
  // Here the hint comes right after "No Data Base", whereas a refused connection shows its hint
  // before that line.
  EXPECT_EQ(world.EventIndex("[hint] " + hint), world.EventIndex("No Data Base") + 1);
}

}  // namespace
}  // namespace codepregen
