// A folder of LSB init scripts for the service-control tests, made the service manager's
// backend of a test's host (its variables ROSTERMARK_SERVICE_MANAGER=lsb, ROSTERMARK_INIT_DIR).
//
// A sleeper service is a real init script whose service is a sleeping process: start runs it
// and writes its pid file, stop ends it and removes the file, each after the delay (seconds,
// fractions allowed) set for that action; every action appends its name to the service's log.
// A Firebird service runs the private Firebird server of tests/fixtures/firebird-init.sh.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace rostermark::testing {

class InitScripts {
 public:
  // folder: created; the scripts and their state live in it. env's variables are set to use
  // them from now on; without env, a child program is told through ChildEnvironment().
  InitScripts(std::string folder, TestEnv& env);
  explicit InitScripts(std::string folder);
  ~InitScripts();
  InitScripts(const InitScripts&) = delete;
  InitScripts& operator=(const InitScripts&) = delete;

  const std::string& Folder() const { return folder_; }
  // The assignments ("NAME=value") that make the scripts a child program's backend.
  std::vector<std::string> ChildEnvironment() const;

  void AddSleeper(const std::string& name);
  void SetDelay(const std::string& name, const std::string& action, const std::string& seconds);
  // Runs the script's action directly and returns its exit status.
  int Run(const std::string& name, const std::string& action) const;
  // The actions run so far, one name per line (status runs are not listed).
  std::string Log(const std::string& name) const;
  // How often a sleeper's status has been run.
  int StatusRuns(const std::string& name) const;
  // Waits up to timeout_ms for status to answer the code; true when it did.
  bool WaitForStatus(const std::string& name, int code, int timeout_ms = 10000) const;

  // A script NAME that runs a private Firebird server with its state in state_dir on port.
  void AddFirebird(const std::string& name, const std::string& state_dir, int port);

  // A script that answers every action with the exit status code.
  void AddAnswering(const std::string& name, int code);

 private:
  void WriteScript(const std::string& name, const std::string& body) const;

  std::string folder_;
};

}  // namespace rostermark::testing
