/*
 * Builds an installation folder, registry file, secrets and settings in the test's own folder,
 * then talks to the web module over HTTP and parses its JSON replies. ClientId hashes the SID with
 * the two salts that SetUp puts in the secrets file, so both places must use the same constants.
 * CopyLargeDatabase stands apart from the fixture: it fills one shared master database and hands
 * out copies.
 */
#include "support/maintenance_site.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "auth/client_id_check.h"
#include "methods/server_monitor.h"
#include "support/firebird_server.h"
#include "support/time_auth_support.h"

namespace rostermark::testing {
void MaintenanceSite::SetUp() {
  WebFixture::SetUp();
  const std::string install = Path("fb/Firebird_2_5/");
  std::filesystem::create_directories(install + "bin");
  for (const char* tool :
       {"bin/gfix", "bin/gbak", "bin/gstat", "bin/isql", "bin/fbsvcmgr", "firebird.conf"}) {
    // The install path ends in a slash, so the names are simply joined. Creating a link fails when
    // it already exists, so this relies on a fresh folder.
    std::filesystem::create_symlink(FirebirdInstallFolder() + tool, install + tool);
  }
  std::filesystem::create_directories(Path("data"));
  // An empty list still creates aliases.conf, without entries.
  WriteAliases({});
  folder_->WriteFile("registry.reg",
                     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                     "Firebird Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\"" +
                         install + "\"\n");
  env_.variables.registry = Path("registry.reg");
  // The secrets file is replaced as a whole, so the password and both salts go in together; a
  // later WriteTestSalts would drop the password.
  WriteSecretsFile(*folder_, "DefaultSysdbaPassword=" + FirebirdPassword() + "\nLeadingSalt=" +
                                 kTestLeadingSalt + "\nTrailingSalt=" + kTestTrailingSalt + "\n");
  ReadKeys();
  folder_->WriteSettings("[Settings]\nLocalNumber=0\n");
}

void MaintenanceSite::TearDown() { WebFixture::TearDown(); }

// Each call replaces the whole file, so earlier aliases are lost. The pair {"live", "a.fdb"}
// becomes "live = <folder>/data/a.fdb".
void MaintenanceSite::WriteAliases(
    const std::vector<std::pair<std::string, std::string>>& aliases) const {
  std::string text;
  for (const auto& [name, file] : aliases) text += name + " = " + Path("data/" + file) + "\n";
  folder_->WriteFile("fb/Firebird_2_5/aliases.conf", text);
}

std::string MaintenanceSite::ClientId() const {
  const std::string sid = TServerMonitor(env_, *keys_, {}).SID()->FSID;
  return Sha256Sum(AsciiUtf16Le(kTestLeadingSalt + sid + kTestTrailingSalt));
}

nlohmann::json MaintenanceSite::Call(const std::string& method,
                                     const std::vector<std::string>& args) {
  std::string target = "/datasnap/rest/TServerMonitor/" + method;
  for (const auto& arg : args) target += "/" + EncodeSegment(arg);
  const auto response = Get(target);
  // With exceptions off, a body that is not JSON gives a discarded value, so the failure below can
  // show the status and the raw text.
  const auto body = nlohmann::json::parse(response.body, nullptr, false);
  if (response.status != 200 || body.is_discarded() || !body.contains("result")) {
    ADD_FAILURE() << target << ": " << response.status << " " << response.body;
    return nlohmann::json::object();
  }
  return body["result"][0]["fields"];
}

nlohmann::json MaintenanceSite::StatusJson() {
  const auto response = Get("/status.json");
  EXPECT_EQ(response.status, 200);
  return nlohmann::json::parse(response.body);
}

void MaintenanceSite::RestartModule() {
  server_->SetActive(false);
  // The server is inactive during the swap. The new module is constructed before the assignment
  // destroys the old one, so both exist for a moment.
  module_ = std::make_unique<web::TWebModule1>(env_, *keys_);
  server_->SetActive(true);
  // Activating the server again may bind another port, so later requests need the port read
  // afresh.
  port_ = server_->BoundPorts().at(0);
}

void CopyLargeDatabase(const std::string& path) {
  const std::string folder = FirebirdStateDir() + "/large";
  const std::string master = folder + "/large.fdb";
  std::filesystem::create_directories(folder);
  {
    const int lock = open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + folder);
    if (!std::filesystem::exists(master)) {
      // Built under another name and renamed when complete, so an existing large.fdb is a finished
      // one. What an interrupted run left behind is removed first.
      const std::string building = folder + "/building.fdb";
      std::filesystem::remove(building);
      CreateDatabase(building);
      // Rows of incompressible-looking text: about 100 MB of pages.
      RunSql(building,
             "create table filler (id integer, pad varchar(4000));\ncommit;\nset term ^;\n"
             "execute block as declare i integer = 0; begin while (i < 24000) do begin "
             "insert into filler values (:i, rpad('', 3900, uuid_to_char(gen_uuid()))); "
             "i = i + 1; end end^\nset term ;^\ncommit;");
      std::filesystem::rename(building, master);
    }
    // Closing the descriptor releases the lock. The copy below needs none, as this function does
    // not change the master once it is renamed.
    close(lock);
  }
  std::filesystem::copy_file(master, path, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace rostermark::testing
