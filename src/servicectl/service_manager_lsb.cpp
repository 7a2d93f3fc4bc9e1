// The LSB init-script backend of the service manager (see servicectl/service_manager.h).
//
// A start or stop runs in the background while this process holds an exclusive flock on the
// service's lock file, "<lock folder>/rostermark-<name>.lock" (the lock folder is /run/lock for
// /etc/init.d, else the init folder itself); a thread reaps the script and then drops the lock.
// The file holds the running action's name, so any process reads a held lock as that action's
// pending state. Every verb takes the lock (without waiting) while it looks at the status, so
// two controllers never start two scripts for one service.
//
// A status run costs a shell or two, and a controller asks several times within one call (a
// start asks whether it runs, then starts it). So a handle remembers, for kStatusMemo, what it
// last learned of the state: from a status run, or from the end of an action it ran itself (an
// LSB script's start or stop that exits 0 leaves the service running or stopped). Control and
// Start act on what was remembered (an LSB start of a running service and a stop of a stopped
// one do no harm should it have changed meanwhile); QueryStatus always asks the script. A
// pending action always wins, as the lock is taken first.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/script_runner.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"
#include "servicectl/service_manager.h"

namespace rostermark::servicectl {
namespace {

using Clock = std::chrono::steady_clock;

// How long a status query may take before the service counts as not answering.
constexpr std::chrono::seconds kStatusTimeout{30};
// How long a handle trusts what it last learned of the state.
constexpr std::chrono::seconds kStatusMemo{1};

// Whether the service ran, and when that was learned.
struct Observation {
  bool running = false;
  Clock::time_point at;
};

// The end of an action a handle started, filled in by the thread that reaps its script.
struct ActionEnd {
  std::mutex mu;
  std::optional<Observation> seen;  // GUARDED_BY(mu); empty until it ends, or if it failed
};

class LsbService : public ServiceHandle {
 public:
  LsbService(std::string name, std::string script, std::string lock_file)
      : name_(std::move(name)), script_(std::move(script)), lock_file_(std::move(lock_file)) {}
  const std::string& Name() const override { return name_; }
  const std::string& Script() const { return script_; }
  const std::string& LockFile() const { return lock_file_; }

  // What was learned within kStatusMemo, if anything. Call with the lock held.
  std::optional<bool> Recent() {
    if (action_) {
      const std::lock_guard<std::mutex> hold(action_->mu);
      if (action_->seen) last_ = action_->seen;
    }
    action_.reset();
    if (last_ && Clock::now() - last_->at < kStatusMemo) return last_->running;
    return std::nullopt;
  }
  void Remember(bool running) { last_ = Observation{running, Clock::now()}; }
  // An action of ours has begun: what was known before no longer holds.
  void Began(std::shared_ptr<ActionEnd> action) {
    last_.reset();
    action_ = std::move(action);
  }

 private:
  std::string name_;
  std::string script_;
  std::string lock_file_;
  std::optional<Observation> last_;
  std::shared_ptr<ActionEnd> action_;
};

// The status as the manager sees it: running, stopped, or an error code.
struct ScriptStatus {
  int error = 0;
  bool running = false;
};

// The status, asked of the script or, where `recent` allows, remembered. Call with the lock
// held.
ScriptStatus Status(LsbService& service, bool recent) {
  if (const auto known = service.Recent(); known && recent) return {0, *known};
  const int code = platform::RunDetached({service.Script(), "status"}, kStatusTimeout);
  if (code == -2) return {platform::kErrorServiceRequestTimeout, false};
  if (code == -1) return {platform::kErrorServiceDoesNotExist, false};
  if (code == 4) return {platform::kErrorServiceDoesNotExist, false};
  service.Remember(code == 0);
  return {0, code == 0};
}

// An exclusive hold of a service's lock file, or the fact that another action holds it.
class ActionLock {
 public:
  explicit ActionLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (!fd_.valid()) {
      error_ = errno == EACCES || errno == EPERM ? platform::kErrorAccessDenied
                                                 : platform::kErrorExceptionInService;
      return;
    }
    if (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      busy_ = true;
      char action[16] = {};
      const ssize_t n = pread(fd_.get(), action, sizeof action - 1, 0);
      stopping_ = n > 0 && std::string_view(action, static_cast<size_t>(n)) == "stop";
    }
  }
  int Error() const { return error_; }
  bool Busy() const { return busy_; }
  ServiceStatus PendingState() const {
    return stopping_ ? ServiceStatus::kStopPending : ServiceStatus::kStartPending;
  }

  // Runs `<script> action` ("start" or "stop") in the background, handing the lock to a thread
  // that holds it until the script has ended and then tells the service's handle how it ended.
  // Returns 0 or an error code.
  int RunInBackground(LsbService& service, const char* action) {
    if (ftruncate(fd_.get(), 0) != 0 || pwrite(fd_.get(), action, strlen(action), 0) < 0) {
      return platform::kErrorExceptionInService;
    }
    const pid_t pid = platform::SpawnDetached({service.Script(), action});
    if (pid <= 0) return platform::kErrorExceptionInService;
    auto end = std::make_shared<ActionEnd>();
    service.Began(end);
    const bool starts = std::string_view(action) == "start";
    const int fd = fd_.release();
    std::thread([pid, fd, starts, end] {
      int status = 0;
      pid_t reaped;
      while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        const std::lock_guard<std::mutex> hold(end->mu);
        end->seen = Observation{starts, Clock::now()};
      }
      ::close(fd);  // after the end is told: whoever finds the lock free may rely on it
    }).detach();
    return 0;
  }

 private:
  platform::UniqueFd fd_;
  int error_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
};

class LsbServiceManager : public ServiceManager {
 public:
  explicit LsbServiceManager(std::string init_folder)
      : init_folder_(std::move(init_folder)),
        lock_folder_(init_folder_ == "/etc/init.d" ? "/run/lock" : init_folder_) {}

  int OpenService(const std::string& name, std::unique_ptr<ServiceHandle>& service) override {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      return platform::kErrorServiceDoesNotExist;
    }
    const std::string script = init_folder_ + "/" + name;
    struct stat info {};
    if (stat(script.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        access(script.c_str(), X_OK) != 0) {
      return platform::kErrorServiceDoesNotExist;
    }
    // A script that answers status 4 is found out by the first verb: one status run less on
    // every call.
    service =
        std::make_unique<LsbService>(name, script, lock_folder_ + "/rostermark-" + name + ".lock");
    return 0;
  }

  int QueryStatus(ServiceHandle& handle, ServiceStatus& status) override {
    auto& service = static_cast<LsbService&>(handle);
    ActionLock lock(service.LockFile());
    if (lock.Error() != 0) return lock.Error();
    if (lock.Busy()) {
      status = lock.PendingState();
      return 0;
    }
    const ScriptStatus now = Status(service, false);
    if (now.error != 0) return now.error;
    status = now.running ? ServiceStatus::kRunning : ServiceStatus::kStopped;
    return 0;
  }

  int Control(ServiceHandle& handle, ServiceControl control) override {
    return Act(
        static_cast<LsbService&>(handle),
        [control](bool running) {
          if (!running) return platform::kErrorServiceNotActive;
          return control == ServiceControl::kStop ? 0 : platform::kErrorInvalidServiceControl;
        },
        "stop");
  }

  int Start(ServiceHandle& handle) override {
    return Act(
        static_cast<LsbService&>(handle),
        [](bool running) { return running ? platform::kErrorServiceAlreadyRunning : 0; }, "start");
  }

  int EnumerateActiveDependents(ServiceHandle&, std::vector<std::string>& names) override {
    names.clear();
    return 0;
  }

 private:
  // Runs the script's action in the background when, with no action pending, refusal(whether
  // the service runs) is 0; else the refusal or the error met on the way.
  template <typename Refusal>
  static int Act(LsbService& service, const Refusal& refusal, const char* action) {
    ActionLock lock(service.LockFile());
    if (lock.Error() != 0) return lock.Error();
    if (lock.Busy()) return platform::kErrorServiceCannotAcceptCtrl;
    const ScriptStatus now = Status(service, true);
    if (now.error != 0) return now.error;
    if (const int refused = refusal(now.running); refused != 0) return refused;
    return lock.RunInBackground(service, action);
  }

  std::string init_folder_;
  std::string lock_folder_;
};

}  // namespace

std::unique_ptr<ServiceManager> OpenLsbServiceManager(const std::string& init_folder) {
  return std::make_unique<LsbServiceManager>(init_folder);
}

}  // namespace rostermark::servicectl
