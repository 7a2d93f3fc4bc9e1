#include "winsys/kill_process.h"

#include <string>

#include "platform/error.h"
#include "platform/processes.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace rostermark {

bool EnablePrivilege(std::string_view Name, bool Enable) {
  if (Enable && text::EqualsIgnoreCase(Name, "SeDebugPrivilege") &&
      !platform::HoldsKillCapability()) {
    throw Exception(platform::TrimmedSystemErrorText(platform::kErrorNotAllAssigned));
  }
  return true;
}

bool KillFolderProcesses(std::string_view Folder) {
  EnablePrivilege("SeDebugPrivilege", true);
  // The folder as the kernel names executables: a link, "//", "/./" or ".." in it would
  // otherwise hide every process that runs from it.
  const std::string folder = platform::ResolvedPath(std::string(Folder));
  if (folder.empty()) return true;
  bool all_ended = true;
  for (const pid_t pid : platform::ProcessIds()) {
    const platform::HeldProcess process(pid);
    const std::string executable = process.Executable();
    const auto slash = executable.rfind('/');
    if (slash == std::string::npos) continue;
    if (std::string_view(executable).substr(0, slash == 0 ? 1 : slash) != folder) continue;
    if (!process.Kill()) all_ended = false;
  }
  return all_ended;
}

}  // namespace rostermark
