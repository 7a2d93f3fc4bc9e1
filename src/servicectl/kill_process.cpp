/*
 * Ends processes by matching the resolved path of their executables against a folder or a list of
 * program files. Both entry points pass the privilege check, resolve their targets the way /proc
 * names executables, and hand a predicate to one shared scan, which takes the pid list, holds each
 * process, reads its executable and signals it through the same handle.
 */
#include "servicectl/kill_process.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "servicectl/processes.h"

namespace rostermark::servicectl {

bool EnablePrivilege(std::string_view Name, bool Enable) {
  if (Enable && text::EqualsIgnoreCase(Name, "SeDebugPrivilege") &&
      !servicectl::HoldsKillCapability()) {
    throw Exception(platform::TrimmedSystemErrorText(platform::kErrorNotAllAssigned));
  }
  return true;
}

namespace {

// Signals every process whose executable (the kernel's resolved path) `chosen` accepts.
template <typename Choose>
bool KillChosenProcesses(const Choose& chosen) {
  bool all_ended = true;
  for (const pid_t pid : servicectl::ProcessIds()) {
    const servicectl::HeldProcess process(pid);
    const std::string executable = process.Executable();
    // A process whose path cannot be read counts as not chosen, so it does not turn the result
    // false.
    if (executable.empty() || !chosen(executable)) continue;
    // A failed signal is remembered but the scan goes on, so later matches are still signalled.
    if (!process.Kill()) all_ended = false;
  }
  return all_ended;
}

}  // namespace

bool KillFolderProcesses(std::string_view Folder) {
  EnablePrivilege("SeDebugPrivilege", true);
  // The folder as the kernel names executables: a link, "//", "/./" or ".." in it would
  // otherwise hide every process that runs from it.
  const std::string folder = servicectl::ResolvedPath(std::string(Folder));
  if (folder.empty()) return true;
  return KillChosenProcesses([&](std::string_view executable) {
    const auto slash = executable.rfind('/');
    // For an executable directly under the root, such as "/init", the slash is at 0 and one
    // character is kept, giving "/" and not an empty folder.
    return slash != std::string_view::npos &&
           executable.substr(0, slash == 0 ? 1 : slash) == folder;
  });
}

bool KillProgramProcesses(const std::vector<std::string>& Programs) {
  EnablePrivilege("SeDebugPrivilege", true);
  std::vector<std::string> programs;
  for (const std::string& program : Programs) {
    if (std::string resolved = servicectl::ResolvedPath(program); !resolved.empty()) {
      programs.push_back(std::move(resolved));
    }
  }
  if (programs.empty()) return true;
  return KillChosenProcesses([&](std::string_view executable) {
    return std::find(programs.begin(), programs.end(), executable) != programs.end();
  });
}

}  // namespace rostermark::servicectl
