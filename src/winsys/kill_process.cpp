#include "winsys/kill_process.h"

#include <string>

#include "platform/error.h"
#include "platform/processes.h"
#include "platform/text.h"

namespace rostermark {

bool EnablePrivilege(std::string_view Name, bool Enable) {
  if (Enable && text::EqualsIgnoreCase(Name, "SeDebugPrivilege") &&
      !platform::HoldsKillCapability()) {
    throw Exception("Not all privileges or groups referenced are assigned to the caller");
  }
  return true;
}

bool KillFolderProcesses(std::string_view Folder) {
  EnablePrivilege("SeDebugPrivilege", true);
  bool all_ended = true;
  for (const auto& process : platform::SnapshotProcesses()) {
    const auto slash = process.executable.rfind('/');
    if (slash == std::string::npos) continue;
    if (!text::EqualsIgnoreCase(std::string_view(process.executable).substr(0, slash), Folder)) {
      continue;
    }
    if (!platform::TerminateProcess(process.pid)) all_ended = false;
  }
  return all_ended;
}

}  // namespace rostermark
