/*
 * Carries out one maintenance verb through the monitor on the calling thread and prints its
 * outcome as text or as one JSON object. Meanwhile a helper thread polls the operation log and
 * redraws a progress line when a terminal is given. The helper is tied to the scope of the call,
 * so it has been joined, and its line erased, before a result or an error is printed.
 */
#include "service/admin_maintenance.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/json_writer.h"

namespace rostermark {
namespace {

using namespace std::chrono_literals;

std::string Megabytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Rewrites one line of progress on a terminal from its own thread until destroyed.
class ProgressLine {
 public:
  ProgressLine(const OperationLog& log, std::FILE* terminal) : log_(log), terminal_(terminal) {
    if (terminal_ != nullptr) thread_ = std::thread([this] { Run(); });
  }
  // Without a terminal no thread was started, and there is nothing to stop. Otherwise the flag is
  // set under the mutex so that the wake-up cannot be missed, and the join comes before shown_ is
  // read.
  ~ProgressLine() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (shown_) {
      std::fputs("\r\x1b[K", terminal_);
      std::fflush(terminal_);
    }
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void Run() {
    std::unique_lock lock(mu_);
    // The wait releases the mutex and gives it up early once stop_ is set. Nothing is drawn for
    // the first 250 ms, so a quick call shows no progress at all.
    while (!wake_.wait_for(lock, 250ms, [this] { return stop_; })) {
      const auto running = log_.Running();
      if (running.empty()) continue;
      const std::string text = ProgressText(running.front());
      // "\r" returns to the start of the line, and the escape sequence after the text erases what
      // a longer earlier text left behind.
      std::fprintf(terminal_, "\r%s\x1b[K", text.c_str());
      std::fflush(terminal_);
      shown_ = true;
    }
  }

  const OperationLog& log_;
  std::FILE* const terminal_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;   // GUARDED_BY(mu_)
  bool shown_ = false;  // written by the thread; read after it is joined
  std::thread thread_;
};

}  // namespace

std::string ProgressText(const RunningOperation& running) {
  std::string text = running.phase.empty() ? std::string("starting") : running.phase;
  // A negative count adds nothing to the phase. A count without a positive expectation is shown
  // alone: 13107200 bytes done gives "12.5 MB" with no "of".
  if (running.done >= 0) {
    text += "  ";
    text += Megabytes(running.done);
    if (running.expected > 0) {
      text += " of ";
      text += Megabytes(running.expected);
    }
  }
  return text;
}

int RunMaintenanceVerb(const AdminCommand& command, TServerMonitor& monitor,
                       const std::string& clid, const OperationLog& log, std::FILE* out,
                       std::FILE* err, std::FILE* progress) {
  const std::string& database = command.args.at(0);
  std::unique_ptr<TDatabaseOperationResult> result;
  const char* verb = "";
  try {
    // Lives only inside the try block: it is destroyed on return and also before a handler runs,
    // so an error message never shares the progress line.
    const ProgressLine line(log, progress);
    switch (command.verb) {
      case AdminVerb::kBackup:
        verb = "backup";
        result = monitor.BackupDatabase(database, command.args.at(1), clid);
        break;
      case AdminVerb::kValidate:
        verb = "validate";
        result = monitor.Validate(database, clid);
        break;
      case AdminVerb::kSweep:
        verb = "sweep";
        result = monitor.Sweep(database, clid);
        break;
      default:
        return kAdminBadUsage;
    }
  } catch (const std::exception& e) {
    std::fprintf(err, "%s\n", e.what());
    return kAdminFailed;
  }
  // A call that returns may still have failed: its message is printed to out either way, and only
  // the exit code and the archive differ.
  const bool succeeded = result->FResultCode == 0;
  const bool archived = command.verb == AdminVerb::kBackup && succeeded;
  if (command.json) {
    std::string json;
    platform::JsonWriter writer(json);
    writer.BeginObject()
        .Member("verb", verb)
        .Member("database", database)
        .Member("result", result->FResultCode)
        .Member("message", result->FMessage);
    if (command.verb == AdminVerb::kBackup) {
      // A failed backup keeps the member, with an empty string, so the object has the same shape
      // for each backup.
      writer.Member("archive", archived ? result->FValue : std::string());
    }
    writer.EndObject();
    json += '\n';
    std::fputs(json.c_str(), out);
  } else {
    std::fprintf(out, "%s\n", result->FMessage.c_str());
    if (archived) std::fprintf(out, "Archive: %s\n", result->FValue.c_str());
  }
  return succeeded ? kAdminSucceeded : kAdminFailed;
}

}  // namespace rostermark
