/*
 * Writes shell scripts into a folder and runs them the way a service manager would. A sleeper
 * keeps its state in "<name>.state" beside its script: the script writes pid, log and status-runs
 * there, SetDelay writes the delay files, and Log and StatusRuns read the records back. AddSleeper
 * must therefore come before SetDelay, which does not create that folder. The destructor stops
 * sleepers that still have a pid file, but not services added by AddFirebird.
 */
#include "support/init_scripts.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/program_folder.h"

namespace fs = std::filesystem;

namespace rostermark::testing {

InitScripts::InitScripts(std::string folder) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
}

InitScripts::InitScripts(std::string folder, TestEnv& env) : InitScripts(std::move(folder)) {
  env.variables.service_manager = "lsb";
  env.variables.init_dir = folder_;
}

std::vector<std::string> InitScripts::ChildEnvironment() const {
  return {"ROSTERMARK_SERVICE_MANAGER=lsb", "ROSTERMARK_INIT_DIR=" + folder_};
}

InitScripts::~InitScripts() {
  // Leave no sleeper behind.
  std::error_code ec;
  // With an error code, a folder that is already gone gives an empty loop instead of an exception
  // from the destructor.
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    if (entry.path().extension() == ".state" && fs::exists(entry.path() / "pid")) {
      // The stem of "alpha.state" is "alpha", the script's name. A stop delay still set for the
      // sleeper is waited out here.
      Run(entry.path().stem().string(), "stop");
    }
  }
}

void InitScripts::WriteScript(const std::string& name, const std::string& body) const {
  // The inner block closes the file before it is made executable, since Linux refuses to run a
  // file that is open for writing.
  const std::string path = folder_ + "/" + name;
  {
    std::ofstream out(path, std::ios::trunc);
    out << body;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  chmod(path.c_str(), 0755);
}

void InitScripts::AddSleeper(const std::string& name) {
  const std::string state = folder_ + "/" + name + ".state";
  fs::create_directories(state);
  // The delays are read at each action, with 0 when none is set. The sleeper's streams go to
  // /dev/null so that it does not hold its caller's output open. The pid file is written after the
  // start delay and removed after the stop delay, so status answers 0 until a slow stop is over,
  // then 3. Each status run adds an empty line to status-runs.
  WriteScript(
      name,
      "#!/bin/sh\n"
      "state='" +
          state +
          "'\n"
          "delay() { cat \"$state/$1-delay\" 2>/dev/null || echo 0; }\n"
          "case \"$1\" in\n"
          "  start) echo start >>\"$state/log\"; sleep \"$(delay start)\"\n"
          "    sleep 1000 </dev/null >/dev/null 2>&1 &\n"
          "    echo $! >\"$state/pid\" ;;\n"
          "  stop) echo stop >>\"$state/log\"; kill \"$(cat \"$state/pid\")\"\n"
          "    sleep \"$(delay stop)\"; rm -f \"$state/pid\" ;;\n"
          "  status) echo >>\"$state/status-runs\"; [ -f \"$state/pid\" ] && exit 0; exit 3 ;;\n"
          "  *) exit 2 ;;\n"
          "esac\n");
}

void InitScripts::SetDelay(const std::string& name, const std::string& action,
                           const std::string& seconds) {
  // Truncating replaces an earlier delay; the new one counts from the next run of that action.
  std::ofstream(folder_ + "/" + name + ".state/" + action + "-delay", std::ios::trunc) << seconds;
}

int InitScripts::Run(const std::string& name, const std::string& action) const {
  const std::string command = "'" + folder_ + "/" + name + "' " + action + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // system returns a wait status, not the exit code: it has to be unpacked, and a shell ended by a
  // signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string InitScripts::Log(const std::string& name) const {
  try {
    return ReadFile(folder_ + "/" + name + ".state/log");
  } catch (const std::runtime_error&) {
    // No log file exists before the first action, which reads as an empty log.
    return "";
  }
}

int InitScripts::StatusRuns(const std::string& name) const {
  try {
    const std::string runs = ReadFile(folder_ + "/" + name + ".state/status-runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  } catch (const std::runtime_error&) {
    return 0;
  }
}

bool InitScripts::WaitForStatus(const std::string& name, int code, int timeout_ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    // For a sleeper each poll also raises StatusRuns, so a test that counts status runs must allow
    // for the waits it made.
    if (Run(name, "status") == code) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void InitScripts::AddFirebird(const std::string& name, const std::string& state_dir, int port) {
  // exec replaces the shell, so the fixture's exit status is the script's own, and "$@" hands the
  // action on unchanged.
  WriteScript(name, "#!/bin/sh\nexec sh '" RM_FIREBIRD_FIXTURE_SCRIPT_DIR "/firebird-init.sh' '" +
                        state_dir + "' " + std::to_string(port) + " \"$@\"\n");
}

void InitScripts::AddAnswering(const std::string& name, int code) {
  WriteScript(name, "#!/bin/sh\nexit " + std::to_string(code) + "\n");
}

}  // namespace rostermark::testing
