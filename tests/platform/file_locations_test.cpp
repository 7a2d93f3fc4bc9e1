#include "platform/file_locations.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/program_path.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark::platform {
namespace {

// Members in a fixed order, so that one comparison shows every difference.
std::vector<std::string> Members(const FileLocations& f) {
  return {f.program, f.site, f.settings, f.secrets, f.state, f.journal, f.backup_runs, f.sibling};
}

TEST(FileLocations, EachLayoutPutsEveryFileInItsPlace) {
  const struct {
    const char* program;
    FileLocations wanted;
  } cases[] = {
      // The package's: the FHS folders.
      {"/usr/sbin/RostermarkMonitorService",
       {"/usr/sbin/RostermarkMonitorService", "/usr/share/rostermark-monitor",
        "/etc/rostermark-monitor/RostermarkMonitorService.ini",
        "/etc/rostermark-monitor/RostermarkMonitorService.secrets", "/var/lib/rostermark-monitor",
        "/var/lib/rostermark-monitor/RostermarkMonitorService.journal",
        "/var/lib/rostermark-monitor/backup-runs", "/opt/"}},
      // Installed by hand: everything beside the program, the sibling's file one folder up.
      {"/opt/rostermark/RostermarkMonitorService",
       {"/opt/rostermark/RostermarkMonitorService", "/opt/rostermark",
        "/opt/rostermark/RostermarkMonitorService.ini",
        "/opt/rostermark/RostermarkMonitorService.secrets", "/opt/rostermark",
        "/opt/rostermark/RostermarkMonitorService.journal", "/opt/rostermark/backup-runs",
        "/opt/rostermark/../"}},
      // Near the package's folder is not in it; the files follow the program's own name.
      {"/usr/sbin/tools/Monitor.bin",
       {"/usr/sbin/tools/Monitor.bin", "/usr/sbin/tools", "/usr/sbin/tools/Monitor.ini",
        "/usr/sbin/tools/Monitor.secrets", "/usr/sbin/tools", "/usr/sbin/tools/Monitor.journal",
        "/usr/sbin/tools/backup-runs", "/usr/sbin/tools/../"}},
      {"/usr/local/sbin/RostermarkMonitorService",
       {"/usr/local/sbin/RostermarkMonitorService", "/usr/local/sbin",
        "/usr/local/sbin/RostermarkMonitorService.ini",
        "/usr/local/sbin/RostermarkMonitorService.secrets", "/usr/local/sbin",
        "/usr/local/sbin/RostermarkMonitorService.journal", "/usr/local/sbin/backup-runs",
        "/usr/local/sbin/../"}},
      {"/Monitor",
       {"/Monitor", "/", "/Monitor.ini", "/Monitor.secrets", "/", "/Monitor.journal",
        "/backup-runs", "/../"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Members(LocateFiles(c.program)), Members(c.wanted)) << c.program;
  }
}

TEST(FileLocations, FixedAtStartUpFromTheProgramPath) {
  // The real host's are those of the running program, /proc/self/exe.
  const std::string self = ResolveOwnExecutable();
  EXPECT_EQ(RealEnv().Files().program, self);
  EXPECT_EQ(Members(RealEnv().Files()), Members(LocateFiles(self)));
  // A test's host has none unless it sets them; a program folder's are those of its program.
  EXPECT_EQ(Members(testing::TestEnv().Files()), Members(FileLocations{}));
  testing::ProgramFolder folder(false);
  EXPECT_EQ(Members(folder.Env().Files()), Members(LocateFiles(folder.ProgramFile())));
  EXPECT_EQ(folder.Env().Files().settings, folder.SettingsFile());
  testing::TestEnv package;
  package.files = LocateFiles("/usr/sbin/RostermarkMonitorService");
  EXPECT_EQ(package.Files().journal,
            "/var/lib/rostermark-monitor/RostermarkMonitorService.journal");
  EXPECT_EQ(package.Files().program, "/usr/sbin/RostermarkMonitorService");
}

}  // namespace
}  // namespace rostermark::platform
