// The private Firebird server of the "firebird" test fixture (tests/fixtures/firebird-start.sh):
// where its state lies, its SYSDBA password, and helpers that make databases and hold
// transactions open on it with the real isql tool.
#pragma once

#include <sys/types.h>

#include <string>

namespace rostermark::testing {

// The fixture's state folder: $RM_FIREBIRD_STATE, else the one the build configured.
std::string FirebirdStateDir();
std::string FirebirdPassword();
// The server's port: RemoteServicePort of its own configuration in the state folder (the test
// setup picks a free one), so that a state folder of one's own with a port of its own serves.
std::string FirebirdPort();
// The installation folder the fixture lays out, ending with '/'.
std::string FirebirdInstallFolder();
// The registry file that names it.
std::string FirebirdRegistryFile();

// Creates a database at path through the server (on FirebirdPort()); throws std::runtime_error with
// isql's output when that fails.
void CreateDatabase(const std::string& path);

// Runs an SQL script on the database at path through the server, after connecting to it, and
// returns isql's output; throws std::runtime_error with that output when isql fails.
std::string RunSql(const std::string& path, const std::string& sql);

// An isql session connected to a database with a transaction open until the object goes away.
class OpenTransaction {
 public:
  explicit OpenTransaction(const std::string& database);
  ~OpenTransaction();
  OpenTransaction(const OpenTransaction&) = delete;
  OpenTransaction& operator=(const OpenTransaction&) = delete;

 private:
  void WaitUntilOpen(const std::string& database);
  void Release();

  pid_t pid_ = -1;
  int input_ = -1;
  std::string log_;
};

}  // namespace rostermark::testing
