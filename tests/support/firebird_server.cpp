/*
 * Finds a Firebird server through the files of a state folder and drives it with isql-fb. Port and
 * password are read afresh on each call, so a changed state folder counts from the next call on.
 * CreateDatabase and RunSql write a script beside the database, wait for isql to end and throw on
 * a nonzero exit code. OpenTransaction keeps isql running with a pipe as its standard input: its
 * constructor returns once the log shows a query's answer, and closing the pipe ends the session.
 */
#include "support/firebird_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "firebird/run_command.h"
#include "support/collect.h"
#include "support/program_folder.h"

extern char** environ;

namespace rostermark::testing {

namespace {

// Doubles each quote inside the text, so that it's becomes 'it''s' and cannot end the SQL literal
// early.
std::string SqlQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string Connection(const std::string& database) {
  return "localhost/" + FirebirdPort() + ":" + database;
}

}  // namespace

std::string FirebirdStateDir() {
  const char* env = std::getenv("RM_FIREBIRD_STATE");
  // A variable set to an empty text counts as not set.
  return env != nullptr && *env != '\0' ? env : RM_FIREBIRD_STATE_DIR;
}

std::string FirebirdPassword() { return ReadFile(FirebirdStateDir() + "/sysdba.password"); }

std::string FirebirdPort() {
  std::ifstream conf(FirebirdStateDir() + "/root/firebird.conf");
  std::string line;
  while (std::getline(conf, line)) {
    const auto equals = line.find('=');
    // The name must start the line, so a commented-out setting is passed over.
    if (line.starts_with("RemoteServicePort") && equals != std::string::npos) {
      // From "RemoteServicePort = 3060" the part after the sign is " 3060"; stoi skips the blank,
      // and the round trip through a number drops anything after the digits.
      return std::to_string(std::stoi(line.substr(equals + 1)));
    }
  }
  // Also reached when the file cannot be opened, as the first getline then fails.
  return "3053";
}

std::string FirebirdInstallFolder() { return FirebirdStateDir() + "/install/Firebird_2_5/"; }

std::string FirebirdRegistryFile() { return FirebirdStateDir() + "/registry.reg"; }

namespace {

// Runs an isql script (written to script_path and removed afterwards) as SYSDBA, stopping at
// the first error; returns its output, or throws std::runtime_error with what plus the output.
std::string RunIsqlScript(const std::string& script_path, const std::string& script,
                          const std::string& what) {
  std::ofstream(script_path) << script;
  std::string output;
  const int code =
      Collect(RunCommandCollecting({"/usr/bin/isql-fb", "-q", "-b", "-i", script_path},
                                   {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", FirebirdPassword()}}),
              output);
  // Removed before the exit code is checked, so that a failed script leaves no file behind either.
  std::remove(script_path.c_str());
  if (code != 0) throw std::runtime_error(what + " failed: " + output);
  return output;
}

}  // namespace

void CreateDatabase(const std::string& path) {
  RunIsqlScript(path + ".create.sql", "create database " + SqlQuote(Connection(path)) + ";\n",
                "creating " + path);
}

std::string RunSql(const std::string& path, const std::string& sql) {
  return RunIsqlScript(path + ".run.sql",
                       "connect " + SqlQuote(Connection(path)) + ";\n" + sql + "\n",
                       "SQL on " + path);
}

OpenTransaction::OpenTransaction(const std::string& database) : log_(database + ".isql.log") {
  int fds[2];
  // Close-on-exec keeps the child from inheriting the write end; if it held one, closing input_
  // here would never give it an end of input. The copy made on descriptor 0 does not carry the
  // flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  input_ = fds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // These two variables are the child's whole environment; nothing of the test's own is passed on.
  std::vector<std::string> env_strings = {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + FirebirdPassword()};
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  char arg0[] = "isql-fb";
  char arg1[] = "-q";
  char* argv[] = {arg0, arg1, nullptr};
  const int rc = posix_spawn(&pid_, "/usr/bin/isql-fb", &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (rc != 0) throw std::runtime_error("cannot start isql-fb");
  try {
    WaitUntilOpen(database);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the child, the pipe
    // and the log are released here.
    Release();
    throw;
  }
}

void OpenTransaction::WaitUntilOpen(const std::string& database) {
  const std::string commands = "connect " + SqlQuote(Connection(database)) +
                               ";\nselect 'HELD' || 'OPEN' from rdb$database;\n";
  // The pipe stays open after the write, so isql waits for more input and keeps its transaction.
  if (write(input_, commands.data(), commands.size()) != static_cast<ssize_t>(commands.size())) {
    throw std::runtime_error("cannot talk to isql-fb");
  }
  // The transaction is open once the query has answered.
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(log_);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The query joins two literals, so the joined word can come only from the server's answer, not
    // from an echo of the command. The log is read anew every 10 ms, for about 5 seconds.
    if (text.find("HELDOPEN") != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("isql-fb did not open a transaction on " + database);
}

OpenTransaction::~OpenTransaction() { Release(); }

void OpenTransaction::Release() {
  if (input_ >= 0) close(input_);
  input_ = -1;  // end of input: isql rolls back and leaves
  // Gives isql about 3 seconds to leave by itself. A reaped child sets pid_ to -1, which ends the
  // wait and skips the kill below.
  for (int i = 0; i < 300 && pid_ > 0; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the killed child, which would otherwise stay as a zombie until the test program ends.
    waitpid(pid_, nullptr, 0);
  }
  std::remove(log_.c_str());
}

}  // namespace rostermark::testing
