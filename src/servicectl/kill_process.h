// Ending, by force, every process that runs from a given folder.
//
// KillFolderProcesses(Folder): enables the debug privilege (on Linux: requires CAP_KILL), then
// sends SIGKILL to every process whose executable's folder (its path up to the last '/') is
// Folder. Folder is resolved first (links, "//", "/./", ".."), as the kernel names executables
// by their resolved paths; the comparison is exact, as letter case makes a different folder
// here. Processes in subfolders or in folders whose names merely begin alike are not chosen.
// Each process is held through a pidfd before its executable is read, so the signal reaches
// the process that was looked at, never a later one with its pid. Returns true when every
// chosen process was signalled (also when none was chosen, Folder does not exist or no process
// list could be taken), false when at least one could not be (also when it ended before the
// signal); does not wait for them to exit. Throws Exception only from the privilege step, and
// then ends nothing. Any thread; no state of its own.
//
// KillProgramProcesses(Programs): the same, for the processes whose executable is one of the
// given program files (each resolved likewise; one that does not exist chooses nothing). For a
// folder that other programs share (/usr/sbin), where only a server's own programs may be ended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rostermark::servicectl {

// Switches the named privilege on or off. The only privilege with a stand-in is the debug
// privilege, held when the process has CAP_KILL; enabling it without CAP_KILL throws Exception
// "Not all privileges or groups referenced are assigned to the caller" (the text of system
// error 1300). Disabling, and any other name, succeed. Returns true.
bool EnablePrivilege(std::string_view Name, bool Enable);

bool KillFolderProcesses(std::string_view Folder);
bool KillProgramProcesses(const std::vector<std::string>& Programs);

}  // namespace rostermark::servicectl
