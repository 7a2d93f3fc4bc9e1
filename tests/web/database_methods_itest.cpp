// The database maintenance methods end to end: real HTTP over loopback into the web module, the
// real private Firebird server of the "firebird" fixture and its real tools, reached through an
// installation folder of the test's own whose tools note each start in a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/firebird_server.h"
#include "support/scoped_env.h"
#include "support/web_fixture.h"

namespace rostermark {
namespace {

using nlohmann::json;
using testing::FirebirdPassword;
using testing::ReadFile;

constexpr char kBase[] = "/datasnap/rest/TServerMonitor/";

std::string Encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

struct Event {
  int level = 0;
  std::string message;
  friend bool operator==(const Event&, const Event&) = default;
};

void PrintTo(const Event& e, std::ostream* os) { *os << e.level << ":" << json(e.message).dump(); }

// The event-log entries in captured standard error: each starts a line with its level, a tab,
// the date and time, and a tab; a message may run over several lines.
std::vector<Event> ParseEvents(const std::string& captured) {
  static const std::regex kStart(R"((^|\n)([14])\t[^\t\n]*\t)");
  std::vector<Event> events;
  std::vector<std::pair<std::size_t, std::size_t>> starts;  // (entry start, message start)
  for (auto it = std::sregex_iterator(captured.begin(), captured.end(), kStart);
       it != std::sregex_iterator(); ++it) {
    const auto at = static_cast<std::size_t>(it->position(2));
    starts.emplace_back(at, static_cast<std::size_t>(it->position(0) + it->length(0)));
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1].first - 1 : captured.size() - 1;
    events.push_back({captured[starts[i].first] - '0',
                      captured.substr(starts[i].second, end - starts[i].second)});
  }
  return events;
}

// A web module on loopback whose settings give local number 0, whose secrets give the private
// server's password for it, and whose installation folder knows the aliases "main" (a fresh
// database), "missing" (no file) and "junk" (a file that is not a database).
class DatabaseMethods : public testing::WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    const std::string install = Path("fb/Firebird_2_5/");
    for (const char* tool : {"gfix", "gbak", "gstat"}) {
      folder_->WriteFile(std::string("fb/Firebird_2_5/bin/") + tool,
                         "#!/bin/sh\necho " + std::string(tool) + " >> '" + Path("tools.ran") +
                             "'\nexec '" + testing::FirebirdInstallFolder() + "bin/" + tool +
                             "' \"$@\"\n");
      chmod((install + "bin/" + tool).c_str(), 0700);
    }
    database_ = Path("data/main.fdb");
    folder_->WriteFile("fb/Firebird_2_5/aliases.conf",
                       "main = " + database_ + "\nmissing = " + Path("data/gone.fdb") +
                           "\njunk = " + Path("data/junk.fdb") + "\n");
    folder_->WriteFile("data/junk.fdb", std::string(8192, 'j'));
    folder_->WriteFile("registry.reg",
                       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                       "Firebird Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\"" +
                           install + "\"\n");
    registry_ = std::make_unique<testing::ScopedEnv>("ROSTERMARK_REGISTRY", Path("registry.reg"));
    event_log_ = std::make_unique<testing::ScopedEnv>("ROSTERMARK_EVENTLOG", "stderr");
    WriteSecrets("");
    folder_->WriteSettings("[Settings]\nLocalNumber=0\n");
    testing::CreateDatabase(database_);
  }
  void TearDown() override {
    WebFixture::TearDown();
    event_log_.reset();
    registry_.reset();
  }

  std::string Path(const std::string& relative) const { return folder_->Folder() + "/" + relative; }
  void WriteSecrets(const std::string& more) const {
    folder_->WriteFile("RostermarkMonitorService.secrets",
                       "[Secrets]\nDefaultSysdbaPassword=" + FirebirdPassword() + "\n" + more);
    chmod(Path("RostermarkMonitorService.secrets").c_str(), 0600);
  }
  bool ToolsRan() const { return std::filesystem::exists(Path("tools.ran")); }

  // Calls a method with URL-encoded arguments; the record's fields, and the event-log entries
  // written meanwhile in events_.
  json Call(const std::string& method, const std::vector<std::string>& args) {
    std::string target = kBase + method;
    for (const auto& arg : args) target += "/" + Encode(arg);
    ::testing::internal::CaptureStderr();
    const auto response = Get(target);
    events_ = ParseEvents(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(response.status, 200) << target;
    const json body = json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.contains("result")) {
      ADD_FAILURE() << response.body;
      return json::object();
    }
    EXPECT_EQ(body["result"][0]["type"], "ServerMonitorResultTypes.TDatabaseOperationResult");
    const json fields = body["result"][0]["fields"];
    EXPECT_EQ(fields["FStatus"], "") << target;
    return fields;
  }

  std::string database_;
  std::unique_ptr<testing::ScopedEnv> registry_;
  std::unique_ptr<testing::ScopedEnv> event_log_;
  std::vector<Event> events_;
};

TEST_F(DatabaseMethods, RefusedClientIdIsOneErrorEntryBeforeAnySettingOrTool) {
  // No LocalNumber: a refused call must not get as far as reading it.
  folder_->WriteSettings("[Settings]\n");
  const std::string reason = ", reason: Invalid Client ID";
  const struct {
    std::string method;
    std::vector<std::string> args;
    std::string operation;
    std::string message;
    std::string entry;
  } cases[] = {
      {"BackupDatabase",
       {"main", Path("out"), "bad"},
       "doBackup",
       "Database main failed to back up to " + Path("out") + reason,
       ""},
      {"ClearForcedWrites",
       {"main", "bad"},
       "doClearForcedWrites",
       "ClearForcedWrites failed for main" + reason,
       ""},
      {"Online", {"main", "bad"}, "doOnline", "Failed to bring database main Online" + reason, ""},
      {"Shutdown",
       {"main", "bad"},
       "doShutdown",
       "Shutdown for main failed" + reason,
       "Invalid Client ID"},
      {"SetForcedWrites",
       {"main", "bad"},
       "doSetForcedWrites",
       "Enabling Forced Writes for main failed" + reason,
       "Enabling Forced Writes for main failed" + reason + reason},
      {"SetSweepInterval",
       {"main", "100", "bad"},
       "doSweepInterval",
       "SetSweepInterval for main failed" + reason,
       ""},
      {"Sweep", {"main", ""}, "doSweep", "Sweep of main failed" + reason, ""},
      {"Validate", {"main", "bad"}, "doValidate", "Validation for main failed" + reason, ""},
  };
  for (const auto& c : cases) {
    const json fields = Call(c.method, c.args);
    EXPECT_EQ(fields["FOperation"], c.operation) << c.method;
    EXPECT_EQ(fields["FResultCode"], 1) << c.method;
    EXPECT_EQ(fields["FMessage"], c.message) << c.method;
    EXPECT_EQ(fields["FValue"], "") << c.method;
    EXPECT_EQ(events_, (std::vector<Event>{{1, c.entry.empty() ? c.message : c.entry}}))
        << c.method;
  }
  EXPECT_FALSE(ToolsRan());
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

TEST_F(DatabaseMethods, SizeAndSweepIntervalNeedNoClientId) {
  json fields = Call("DatabaseSize", {"main"});
  EXPECT_EQ(fields["FOperation"], "doDatabaseSize");
  EXPECT_EQ(fields["FResultCode"], 0);
  EXPECT_EQ(fields["FMessage"], "");
  EXPECT_EQ(fields["FValue"], std::to_string(std::filesystem::file_size(database_)));
  EXPECT_EQ(events_, (std::vector<Event>{{4, "DatabaseSize succeeded for main"}}));

  // The alias names a file that is not there.
  fields = Call("DatabaseSize", {"missing"});
  EXPECT_EQ(fields["FResultCode"], 1);
  EXPECT_EQ(fields["FMessage"], "Invalid file handle ");
  EXPECT_EQ(fields["FValue"], "-1");
  EXPECT_EQ(events_, (std::vector<Event>{{4, "DatabaseSize succeeded for missing"}}));

  // A new database's header has no sweep interval line: the engine's error is the reason.
  fields = Call("GetSweepInterval", {"main"});
  EXPECT_EQ(fields["FOperation"], "doSweepInterval");
  EXPECT_EQ(fields["FResultCode"], 1);
  const std::string prefix =
      "GetSweepInterval for main failed, reason: Sweep Interval not returned by GStat\r\n\r\n";
  EXPECT_EQ(fields["FMessage"].get<std::string>().rfind(prefix, 0), 0u) << fields["FMessage"];
  EXPECT_EQ(fields["FValue"], "");
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], (Event{1, fields["FMessage"]}));
  EXPECT_TRUE(ToolsRan());
}

TEST_F(DatabaseMethods, MissingLocalNumberAndUnknownAliasAreCaughtErrors) {
  const std::string aliases = Path("fb/Firebird_2_5/aliases.conf");
  json fields = Call("DatabaseSize", {"nosuch"});
  EXPECT_EQ(fields["FResultCode"], 1);
  EXPECT_EQ(fields["FMessage"], "Unable to find alias nosuch in " + aliases);
  EXPECT_EQ(fields["FValue"], "");
  EXPECT_EQ(
      events_,
      (std::vector<Event>{{1,
                           "DatabaseSize for nosuch failed, reason: Unable to find alias nosuch "
                           "in " +
                               aliases}}));

  folder_->WriteSettings("[Settings]\nCustomPassword=x\n");
  const std::string missing = "LocalNumber not specifed in " + folder_->SettingsFile();
  fields = Call("GetSweepInterval", {"main"});
  EXPECT_EQ(fields["FResultCode"], 1);
  EXPECT_EQ(fields["FMessage"], "GetSweepInterval for main failed, reason: " + missing);
  EXPECT_EQ(events_, (std::vector<Event>{{1, fields["FMessage"]}}));
  EXPECT_FALSE(ToolsRan());
}

}  // namespace
}  // namespace rostermark
