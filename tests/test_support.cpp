#include "tests/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace codepregen::test_support {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "codepregen-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place, so from here on |pattern| holds
  // the real folder.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // A Firebird server running under its own account must reach the
  // databases the tests make here.
  chmod(pattern.c_str(), 0755);
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot open " + path + " for reading: " + std::strerror(errno));
  }
  std::stringstream buffer;
  // An empty file sets the buffer's failbit; only the file's state tells.
  buffer << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return buffer.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  struct stat before;
  // This has to be asked before the stream below creates the file. An existing file keeps the mode
  // it had.
  const bool existed = lstat(path.c_str(), &before) == 0;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  // A new file is made as the program makes its shared files, whatever the
  // umask: for the owner and the group only (the program refuses a code
  // list file that others may open).
  if (!existed && chmod(path.c_str(), 0660) != 0) {
    throw std::runtime_error("cannot chmod " + path);
  }
}

SpawnedChild SpawnChild(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec drops the original descriptors in the program, while the dup2 copies on 0, 1 and
  // 2 stay open. Otherwise the child would hold the write end of its own input and never see it
  // end.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal: a login is never asked there
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Whatever started the tests (a script that ran them in the background
    // ignores SIGINT; this process ignores SIGPIPE), the program sees the
    // signals as it would from a terminal.
    for (int stop_signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(stop_signal, SIG_DFL);
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    // The pointers borrow from |program| and |args|, which stay alive until execv replaces the
    // process image.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, and the caller sees status 127.
    _exit(127);
  }
  // While the parent kept these write ends of the outputs open, its reads would never reach end of
  // file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  return {pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::map<std::string, std::string>& env) {
  SpawnedChild child = SpawnChild(program, args, env);
  ChildResult result;
  size_t input_at = 0;
  int in_fd = child.in;
  // With nothing to send, the child sees end of input at once.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  // The loop ends when both outputs are closed, not when the input is used up. A child may exit
  // without reading all of it.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    // The set is rebuilt each round and its size varies, so entries are recognised below by
    // descriptor, not by index.
    if (out_open) fds[n++] = {child.out, POLLIN, 0};
    if (err_open) fds[n++] = {child.err, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + input_at, input.size() - input_at);
        if (w > 0) input_at += static_cast<size_t>(w);
        // A write may take only part of the input, and |input_at| marks where the next one
        // resumes. An error, such as a child that closed its input, ends the feeding but not the
        // reading.
        if (w < 0 || input_at == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof(buffer));
      bool is_out = fds[i].fd == child.out;
      if (r <= 0) {
        (is_out ? out_open : err_open) = false;
      } else {
        (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(r));
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(child.out);
  close(child.err);
  int status = 0;
  // Waits again only when a signal interrupted the call.
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string InstallProgram(const TempDir& dir) {
  std::string target = dir.File("codepregen");
  // Overwriting lets a test install twice into the same folder.
  std::filesystem::copy_file(CODEPREGEN_BINARY, target,
                             std::filesystem::copy_options::overwrite_existing);
  chmod(target.c_str(), 0755);
  return target;
}

// A final line break adds no empty line, but blank lines inside the text are kept: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace codepregen::test_support
