// The server's port and security database, as the installation's own firebird.conf names them,
// on real files (a tree installation in a temporary folder) and on Debian's installed packages.
#include "firebird/server_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "firebird/alias_file.h"
#include "firebird/firebird_folder.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

using testing::ProgramFolder;

FirebirdInstallation TreeIn(const std::string& folder) {
  return {"tree", folder, folder + "bin/", folder, false, {{"dir_secDb", folder + "sec"}}, {}};
}

TEST(FirebirdServerPort, SettingThenFirebirdConfThenFirebirdsDefault) {
  ProgramFolder program(false);
  const FirebirdInstallation fb = TreeIn(program.Folder() + "/fb/");
  const std::string conf = program.Folder() + "/fb/firebird.conf";
  const std::string settings = program.SettingsFile();
  const struct {
    std::optional<std::string> setting;  // the FirebirdPort line
    std::optional<std::string> conf;     // firebird.conf's text
    std::int32_t port;
    std::string source;
  } cases[] = {
      {std::nullopt, std::nullopt, 3050, "Firebird's default, no RemoteServicePort in " + conf},
      {std::nullopt, "#RemoteServicePort = 3053\n", 3050,
       "Firebird's default, no RemoteServicePort in " + conf},
      {std::nullopt, "# x\n  remoteserviceport\t=  3053  # the site's\nRemoteServicePort=1\n", 3053,
       "RemoteServicePort in " + conf},
      {std::nullopt, "RemoteServicePort = \"3054\"\n", 3054, "RemoteServicePort in " + conf},
      {std::nullopt, "RemoteServicePort = 70000\n", 3050,
       "Firebird's default, no RemoteServicePort in " + conf},
      {"FirebirdPort=3060", "RemoteServicePort = 3053\n", 3060, "FirebirdPort in " + settings},
      {"FirebirdPort=abc", "RemoteServicePort = 3053\n", 3053, "RemoteServicePort in " + conf},
      {"FirebirdPort=0", std::nullopt, 3050, "Firebird's default, no RemoteServicePort in " + conf},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(conf);
    if (c.conf) program.WriteFile("fb/firebird.conf", *c.conf);
    program.WriteSettings("[Settings]\n" + c.setting.value_or("") + "\n");
    const ServerPort port = FirebirdServerPort(program.Env(), fb);
    EXPECT_EQ(port.port, c.port) << c.setting.value_or("-") << " / " << c.conf.value_or("-");
    EXPECT_EQ(port.source, c.source);
  }
}

TEST(IsSecurityDatabase, NamedByFirebirdConfOrFoundInTheSecurityFolder) {
  ProgramFolder program(false);
  const std::string fb_folder = program.Folder() + "/fb/";
  const FirebirdInstallation fb = TreeIn(fb_folder);
  program.WriteFile("fb/sec/security3.fdb", "x");
  program.WriteFile("fb/data/stock.fdb", "x");
  // No SecurityDatabase entry: the security<N>.fdb of $(dir_secDb), however the path is written.
  EXPECT_TRUE(IsSecurityDatabase(fb, fb_folder + "sec/security3.fdb"));
  EXPECT_TRUE(IsSecurityDatabase(fb, fb_folder + "data/../sec/security3.fdb"));
  EXPECT_FALSE(IsSecurityDatabase(fb, fb_folder + "data/stock.fdb"));
  EXPECT_FALSE(IsSecurityDatabase(fb, fb_folder + "data/security3.fdb"));
  // An entry names it, by path (with macros) or by alias; then only that file is it.
  program.WriteFile("fb/firebird.conf", "SecurityDatabase = $(dir_secDb)/users.fdb\n");
  EXPECT_TRUE(IsSecurityDatabase(fb, fb_folder + "sec/users.fdb"));
  EXPECT_FALSE(IsSecurityDatabase(fb, fb_folder + "sec/security3.fdb"));
  program.WriteFile("fb/aliases.conf", "users = " + fb_folder + "data/stock.fdb\n");
  program.WriteFile("fb/firebird.conf", "SecurityDatabase = users\n");
  EXPECT_TRUE(IsSecurityDatabase(fb, fb_folder + "data/stock.fdb"));
}

// Debian's packages as installed on this machine: RemoteServicePort is commented out in
// /etc/firebird/3.0/firebird.conf, so the server listens on Firebird's default, and the alias
// security.db is the server's security database.
TEST(DebianPackages, ListenOnTheDefaultPortAndNameTheirSecurityDatabase) {
  ProgramFolder program(false);
  testing::TestEnv env;
  env.variables.registry = program.Folder() + "/registry.reg";
  env.variables.program_files = program.Folder();
  env.variables.system_root.clear();
  const FirebirdInstallation fb = FindFirebirdInstallation(env);
  ASSERT_EQ(fb.layout, "debian");
  EXPECT_EQ(FirebirdServerPort(program.Env(), fb).port, 3050);
  EXPECT_TRUE(IsSecurityDatabase(fb, GetAliasPath(fb, "security.db")));
}

}  // namespace
}  // namespace rostermark
