// A web module on loopback set up for real maintenance calls against the private Firebird
// server of the "firebird" fixture: settings with local number 0, secrets with the server's
// password and the test salts, and an installation folder of the test's own (bin/ links to the
// fixture's real tools) whose aliases.conf names databases in the test's folder.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/web_fixture.h"

namespace rostermark::testing {

class MaintenanceSite : public WebFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& relative) const { return folder_->Folder() + "/" + relative; }
  // Writes aliases.conf: "name = <folder>/data/<file>" for each pair.
  void WriteAliases(const std::vector<std::pair<std::string, std::string>>& aliases) const;
  // A client ID valid now.
  std::string ClientId() const;
  // GET of a REST method with URL-encoded arguments; the result record's fields (an empty
  // object, and a test failure, when the answer is not one).
  nlohmann::json Call(const std::string& method, const std::vector<std::string>& args);
  nlohmann::json StatusJson();
  // Replaces the web module by a new one on the same server, as a restart of the service
  // would (the journal is read back).
  void RestartModule();
};

// A copy at path of a database of about 100 MB, made once per fixture state (under a lock, so
// that parallel tests share the work) and copied from there.
void CopyLargeDatabase(const std::string& path);

}  // namespace rostermark::testing
