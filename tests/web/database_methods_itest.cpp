// The database maintenance methods end to end: real HTTP over loopback into the web module, the
// real private Firebird server of the "firebird" fixture and its real tools, reached through an
// installation folder of the test's own whose tools note each start in a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "auth/client_id_check.h"
#include "support/event_capture.h"
#include "support/firebird_server.h"
#include "support/time_auth_support.h"
#include "support/web_fixture.h"

namespace rostermark {
namespace {

using nlohmann::json;
using testing::FirebirdPassword;
using testing::ReadFile;

constexpr char kBase[] = "/datasnap/rest/TServerMonitor/";

using Event = testing::EventEntry;

// A web module on loopback whose settings give local number 0, whose secrets give the private
// server's password for it, and whose installation folder knows the aliases "main" (a fresh
// database), "missing" (no file) and "junk" (a file that is not a database).
class DatabaseMethods : public testing::WebFixture {
 protected:
  // Builds an installation that is found through the registry file, whose aliases lead to this
  // test's files and whose tools are wrappers around the real ones. The salts are in the secrets
  // file before InitTimeAuth is called, and the database is created last.
  void SetUp() override {
    WebFixture::SetUp();
    const std::string install = Path("fb/Firebird_2_5/");
    for (const char* tool : {"gfix", "gbak", "gstat"}) {
      // Each wrapper appends its own name as a line to tools.ran and then replaces itself with the
      // real tool through exec, passing the arguments on unchanged. Output and exit code are
      // therefore the real tool's, and the lines in tools.ran count the starts.
      folder_->WriteFile(std::string("fb/Firebird_2_5/bin/") + tool,
                         "#!/bin/sh\necho " + std::string(tool) + " >> '" + Path("tools.ran") +
                             "'\nexec '" + testing::FirebirdInstallFolder() + "bin/" + tool +
                             "' \"$@\"\n");
      // The wrappers are started as programs, so they need the execute bit.
      chmod((install + "bin/" + tool).c_str(), 0700);
    }
    std::filesystem::create_symlink(testing::FirebirdInstallFolder() + "firebird.conf",
                                    install + "firebird.conf");
    database_ = Path("data/main.fdb");
    folder_->WriteFile("fb/Firebird_2_5/aliases.conf",
                       "main = " + database_ + "\nmissing = " + Path("data/gone.fdb") +
                           "\njunk = " + Path("data/junk.fdb") + "\n");
    // The file exists and is not empty, so what fails later is its content, unlike "missing",
    // where there is no file to open.
    folder_->WriteFile("data/junk.fdb", std::string(8192, 'j'));
    folder_->WriteFile("registry.reg",
                       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                       "Firebird Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\"" +
                           install + "\"\n");
    env_.variables.registry = Path("registry.reg");
    WriteSecrets(std::string("LeadingSalt=") + testing::kTestLeadingSalt +
                 "\nTrailingSalt=" + testing::kTestTrailingSalt + "\n");
    InitTimeAuth(env_, platform::RealEnv().Now());
    folder_->WriteSettings("[Settings]\nLocalNumber=0\n");
    testing::CreateDatabase(database_);
  }
  void TearDown() override { WebFixture::TearDown(); }

  std::string Path(const std::string& relative) const { return folder_->Folder() + "/" + relative; }
  // `more` is appended after the password line of the [Secrets] section, so it has to consist of
  // whole Key=value lines.
  void WriteSecrets(const std::string& more) const {
    folder_->WriteFile("RostermarkMonitorService.secrets",
                       "[Secrets]\nDefaultSysdbaPassword=" + FirebirdPassword() + "\n" + more);
    chmod(Path("RostermarkMonitorService.secrets").c_str(), 0600);
  }
  // A client ID as a caller makes it: the SID fetched over HTTP, hashed with the salts.
  std::string ClientId() {
    const json body = json::parse(Get(std::string(kBase) + "SID").body);
    const std::string sid = body["result"][0]["fields"]["FSID"];
    return testing::Sha256Sum(testing::AsciiUtf16Le(std::string(testing::kTestLeadingSalt) + sid +
                                                    testing::kTestTrailingSalt));
  }
  // True once a wrapper has started since the set-up, or since a test last removed tools.ran.
  bool ToolsRan() const { return std::filesystem::exists(Path("tools.ran")); }

  // Calls a method with URL-encoded arguments; the record's fields, and the event-log entries
  // written meanwhile in events_.
  json Call(const std::string& method, const std::vector<std::string>& args) {
    std::string target = kBase + method;
    // Encoding keeps an argument such as a path with slashes in it within a single URL segment.
    for (const auto& arg : args) target += "/" + testing::EncodeSegment(arg);
    // The capture begins before the request and is read after it, so events_ holds the entries of
    // the latest call only; a test must look at them before it calls again.
    testing::EventCapture capture;
    const auto response = Get(target);
    events_ = capture.Entries();
    EXPECT_EQ(response.status, 200) << target;
    const json body = json::parse(response.body, nullptr, false);
    // An answer that is not JSON, or has no result, is recorded as a failure and gives an empty
    // object instead of an exception.
    if (body.is_discarded() || !body.contains("result")) {
      ADD_FAILURE() << response.body;
      return json::object();
    }
    // The parts that the database methods have in common, the record type and an empty FStatus,
    // are checked here, so the tests compare only what differs.
    EXPECT_EQ(body["result"][0]["type"], "ServerMonitorResultTypes.TDatabaseOperationResult");
    const json fields = body["result"][0]["fields"];
    EXPECT_EQ(fields["FStatus"], "") << target;
    return fields;
  }

  std::string database_;
  std::vector<Event> events_;
};

TEST_F(DatabaseMethods, RefusedClientIdIsOneErrorEntryBeforeAnySettingOrTool) {
  // No LocalNumber: a refused call must not get as far as reading it.
  folder_->WriteSettings("[Settings]\n");
  const std::string reason = ", reason: Invalid Client ID";
  // An empty `entry` means that the event log gets the same text as the answer. Two rows differ:
  // Shutdown logs the bare reason, and SetForcedWrites logs its message with the reason a second
  // time. The Sweep row sends an empty client ID, which is refused like a wrong one.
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
  // Looked at after the whole table, so a tool started by any of the refused calls would show
  // here. The next line does the same for the backup's destination folder.
  EXPECT_FALSE(ToolsRan());
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

// Without a client ID nothing is told of a file that is not a database, and nothing can be made
// to hang: a FIFO, a device, a readable file of someone else's.
TEST_F(DatabaseMethods, WithoutAClientIdOnlyADatabaseIsRead) {
  // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
  // does here. /dev/zero is the opposite case: it opens at once but never comes to an end.
  const std::string fifo = Path("data/pipe.fdb");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path :
       {fifo, std::string("/etc/shadow"), std::string("/dev/zero"), Path("data/junk.fdb")}) {
    SCOPED_TRACE(path);
    // The clock covers both calls for one path, so a wait in either of them breaks the two-second
    // limit below.
    const auto start = std::chrono::steady_clock::now();
    json fields = Call("DatabaseSize", {path});
    EXPECT_EQ(fields["FResultCode"], 1);
    EXPECT_EQ(fields["FMessage"], "Invalid file handle ");
    EXPECT_EQ(fields["FValue"], "-1");
    fields = Call("GetSweepInterval", {path});
    EXPECT_EQ(fields["FResultCode"], 1);
    // The path that appears in the answer is the caller's own argument; nothing about the kind or
    // the content of the file is added to it.
    EXPECT_EQ(fields["FMessage"], "GetSweepInterval for " + path +
                                      " failed, reason: Sweep Interval not returned by GStat"
                                      "\r\n\r\nUnable to open database file " +
                                      path + "\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // These paths are turned down before gstat is started; the answers above come from the service
  // alone.
  EXPECT_FALSE(ToolsRan());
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
  // rfind with position 0 can only match at the very start, so a result of 0 means that the
  // message begins with the prefix. The engine's own words after it are left open.
  EXPECT_EQ(fields["FMessage"].get<std::string>().rfind(prefix, 0), 0u) << fields["FMessage"];
  EXPECT_EQ(fields["FValue"], "");
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0], (Event{1, fields["FMessage"]}));
  // Here gstat did run, so the failure comes from what it printed and not from an earlier refusal.
  EXPECT_TRUE(ToolsRan());
}

TEST_F(DatabaseMethods, MissingLocalNumberAndUnknownAliasAreCaughtErrors) {
  const std::string aliases = Path("fb/Firebird_2_5/aliases.conf");
  // An unknown alias fails before there is a file to measure, so FValue is empty, where a file
  // that cannot be opened gives "-1".
  json fields = Call("DatabaseSize", {"nosuch"});
  EXPECT_EQ(fields["FResultCode"], 1);
  // Anyone may ask: the answer names the alias file, only the event log says where it lies.
  EXPECT_EQ(fields["FMessage"], "Unable to find alias nosuch in aliases.conf");
  EXPECT_EQ(fields["FValue"], "");
  EXPECT_EQ(
      events_,
      (std::vector<Event>{{1,
                           "DatabaseSize for nosuch failed, reason: Unable to find alias nosuch "
                           "in " +
                               aliases}}));

  // The new settings have a section and a key but no LocalNumber, so the error is about the
  // missing key and not about an empty file.
  folder_->WriteSettings("[Settings]\nCustomPassword=x\n");
  // The answer names the settings file; only the event log says where it lies.
  const std::string missing = "LocalNumber not specifed in RostermarkMonitorService.ini";
  fields = Call("GetSweepInterval", {"main"});
  EXPECT_EQ(fields["FResultCode"], 1);
  EXPECT_EQ(fields["FMessage"], "GetSweepInterval for main failed, reason: " + missing);
  EXPECT_EQ(events_, (std::vector<Event>{{1,
                                          "GetSweepInterval for main failed, reason: "
                                          "LocalNumber not specifed in " +
                                              folder_->SettingsFile()}}));
  EXPECT_FALSE(ToolsRan());
}

// Anyone may ask for the sweep interval, as often as they like: calls close together share one
// gstat run and get the same answer, and a change the service makes shows at the next call.
TEST_F(DatabaseMethods, SweepIntervalCallsCloseTogetherShareOneGstatRun) {
  const std::string clid = ClientId();
  // A fresh database has no sweep interval line in its header, and reading it would fail. Setting
  // 300 first gives the calls below a value to agree on.
  ASSERT_EQ(Call("SetSweepInterval", {"main", "300", clid})["FResultCode"], 0);
  // Drops the line that gfix has just written, so that the count below holds only the starts
  // caused by the reading calls.
  std::filesystem::remove(Path("tools.ran"));
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> callers;
  std::mutex mu;
  std::vector<std::string> messages;
  for (int t = 0; t < 8; ++t) {
    // The threads use Get directly because Call stores into events_, which they would share
    // without a lock. The mutex guards only the list of messages, so the requests themselves
    // overlap.
    callers.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        const auto response = Get(std::string(kBase) + "GetSweepInterval/main");
        const json fields = json::parse(response.body)["result"][0]["fields"];
        std::lock_guard lock(mu);
        messages.push_back(fields["FValue"].get<std::string>() + " " +
                           fields["FMessage"].get<std::string>());
      }
    });
  }
  for (auto& caller : callers) caller.join();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
          .count();
  ASSERT_EQ(messages.size(), 40u);
  EXPECT_EQ(messages[0].rfind("300 ", 0), 0u) << messages[0];
  const std::string ran = ReadFile(Path("tools.ran"));
  const auto runs = std::count(ran.begin(), ran.end(), '\n');
  // One read per freshness time at most (2 s).
  EXPECT_LE(runs, 1 + seconds / 2 + 1) << seconds << " s";

  // The new value must show at once, even though the shared answer of 300 may still be within its
  // freshness time. A change made through the service therefore has to put that answer out of use.
  ASSERT_EQ(Call("SetSweepInterval", {"main", "400", clid})["FResultCode"], 0);
  EXPECT_EQ(Call("GetSweepInterval", {"main"})["FValue"], "400");
}

TEST_F(DatabaseMethods, GfixFamilySucceedsAndTakesEffect) {
  // One client ID serves all the calls of this test; a call does not use it up.
  const std::string clid = ClientId();
  json fields = Call("ClearForcedWrites", {"main", clid});
  EXPECT_EQ(fields["FResultCode"], 0);
  EXPECT_EQ(fields["FMessage"], "Forced Writes disabled for main");
  EXPECT_EQ(events_, (std::vector<Event>{{4, "Forced Writes disabled for main"}}));

  // Has to come before the GetSweepInterval below, which finds an interval in the header only
  // after one has been set.
  fields = Call("SetSweepInterval", {"main", "20000", clid});
  EXPECT_EQ(fields["FOperation"], "doSweepInterval");
  EXPECT_EQ(fields["FResultCode"], 0);
  EXPECT_EQ(fields["FMessage"].get<std::string>().rfind(
                "Sweep interval for database main set to 20000.  ", 0),
            0u);
  EXPECT_EQ(events_, (std::vector<Event>{{4, fields["FMessage"]}}));

  fields = Call("GetSweepInterval", {"main"});
  EXPECT_EQ(fields["FResultCode"], 0);
  EXPECT_EQ(fields["FValue"], "20000");
  EXPECT_NE(fields["FMessage"].get<std::string>().find("Sweep interval:"), std::string::npos);
  EXPECT_EQ(events_, (std::vector<Event>{{4, "GetSweepInterval succeeded for main"}}));

  // The order matters: Online follows Shutdown, so that the Sweep and Validate after the loop find
  // the database online again.
  const struct {
    std::string method;
    std::string operation;
    std::string message;
  } cases[] = {
      {"SetForcedWrites", "doSetForcedWrites", "Forced Writes enabled for main"},
      {"Sweep", "doSweep", "Sweep succeeded for main"},
      {"Shutdown", "doShutdown", "Database main Shutdown"},
      {"Online", "doOnline", "Database main brought Online"},
  };
  for (const auto& c : cases) {
    fields = Call(c.method, {"main", clid});
    EXPECT_EQ(fields["FOperation"], c.operation);
    EXPECT_EQ(fields["FResultCode"], 0) << c.method << " " << fields["FMessage"];
    EXPECT_EQ(fields["FMessage"], c.message);
    EXPECT_EQ(fields["FValue"], "");
    ASSERT_EQ(events_.size(), 1u) << c.method;
    // Only the level is compared in the loop, because the text of Sweep's entry is not its
    // message.
    EXPECT_EQ(events_[0].level, 4) << c.method;
  }
  // Sweep's entry is the tool's output (gfix says nothing on success), not the message.
  fields = Call("Sweep", {"main", clid});
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_NE(events_[0].message, "Sweep succeeded for main");

  fields = Call("Validate", {"main", clid});
  EXPECT_EQ(fields["FResultCode"], 0);
  EXPECT_EQ(
      fields["FMessage"].get<std::string>().rfind("Database main validation succeeded.\r\n\r\n", 0),
      0u);
  EXPECT_EQ(events_, (std::vector<Event>{{4, fields["FMessage"]}}));
}

TEST_F(DatabaseMethods, ToolFailuresCarryTheToolsCodeAndTexts) {
  const std::string clid = ClientId();
  // gfix refuses a file that is not a database; its output is quoted where the method says so.
  const struct {
    std::string method;
    std::string prefix;  // FMessage starts with it; "=" + text: FMessage is exactly text
    int level;
    // When false, the log entry differs from the answer, and the loop only checks that it mentions
    // the database.
    bool entry_is_message;
  } cases[] = {
      {"ClearForcedWrites", "ClearForcedWrites failed for junk, reason: ", 4, true},
      {"SetForcedWrites", "=Enabling Forced Writes for junk failed", 4, true},
      {"Shutdown", "Shutdown for junk failed, reason: ", 4, true},
      {"Online", "Failed to bring database junk Online, reason: ", 4, true},
      {"Sweep", "=Sweep failed for junk", 1, false},
      {"Validate", "Database junk validation failed.\r\n\r\n", 1, true},
  };
  for (const auto& c : cases) {
    const json fields = Call(c.method, {"junk", clid});
    const std::string message = fields["FMessage"];
    // The tool's exit code is passed on, so any value but 0 counts as failure here.
    EXPECT_NE(fields["FResultCode"], 0) << c.method;
    if (c.prefix[0] == '=') {
      EXPECT_EQ(message, c.prefix.substr(1)) << c.method;
    } else {
      EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
      // At least eleven characters must follow the prefix. For Shutdown the prefix has 34, so a
      // message of 44 would still fail and one of 45 passes.
      EXPECT_GT(message.size(), c.prefix.size() + 10) << c.method;  // the tool's words
    }
    ASSERT_EQ(events_.size(), 1u) << c.method;
    EXPECT_EQ(events_[0].level, c.level) << c.method;
    if (c.entry_is_message) {
      EXPECT_EQ(events_[0].message, message) << c.method;
    } else {
      EXPECT_NE(events_[0].message.find("junk"), std::string::npos) << events_[0].message;
    }
  }
  // Kept out of the table because this method takes the interval as an additional argument.
  json fields = Call("SetSweepInterval", {"junk", "300", clid});
  EXPECT_NE(fields["FResultCode"], 0);
  EXPECT_EQ(
      fields["FMessage"].get<std::string>().rfind("Sweep interval for databse junk not set.  ", 0),
      0u);

  // An interval of 0 is refused with a reason of its own, which is also logged as an error.
  fields = Call("SetSweepInterval", {"main", "0", clid});
  EXPECT_EQ(fields["FResultCode"], 1);
  EXPECT_EQ(fields["FMessage"],
            "SetSweepInterval for main failed, reason: 0 is not a valid Firebird Sweep interval");
  EXPECT_EQ(events_, (std::vector<Event>{{1, fields["FMessage"]}}));

  // Admitted, but no LocalNumber.
  folder_->WriteSettings("[Settings]\n");
  // The client ID was made before the settings changed and is still accepted, so the call gets
  // past admission and fails at the settings.
  fields = Call("Online", {"main", clid});
  EXPECT_EQ(fields["FResultCode"], 1);
  EXPECT_EQ(fields["FMessage"],
            "Failed to bring database main Online, reason: LocalNumber not specifed in "
            "RostermarkMonitorService.ini");
}

TEST_F(DatabaseMethods, BackupAnswersWithTheArchiveOrTheEnginesReport) {
  const std::string clid = ClientId();
  // The test does not create out/x; the destination folder comes into being with the backup.
  json fields = Call("BackupDatabase", {"main", Path("out/x"), clid});
  EXPECT_EQ(fields["FOperation"], "doBackup");
  EXPECT_EQ(fields["FResultCode"], 0) << fields["FMessage"];
  EXPECT_EQ(fields["FMessage"], "Backup successful");
  const std::string archive = fields["FValue"];
  // The archive is named after the alias, followed by fourteen digits, so repeated backups into
  // one folder can lie side by side.
  EXPECT_TRUE(std::regex_match(archive, std::regex(Path("out/x/main") + "[0-9]{14}\\.zip")))
      << archive;
  EXPECT_TRUE(std::filesystem::exists(archive));
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0].message.rfind("Path = ", 0), 0u);
  // The intermediate backup is put in Backup/Temp below the database's own folder, not in the
  // destination that the caller named.
  EXPECT_EQ(events_[1].message.rfind("Validating " + Path("data/Backup/Temp/main"), 0), 0u);
  EXPECT_EQ(events_[2], (Event{4, "Backup successful"}));

  fields = Call("BackupDatabase", {"junk", Path("out/x"), clid});
  EXPECT_EQ(fields["FResultCode"], 1);
  const std::string message = fields["FMessage"];
  // The result code in the text is that of the failed backup. The report still goes on to the
  // zipping step, whose failure is its last line.
  const std::string head = "Database back up returned result code 1\r\n\r\nBackup to file " +
                           Path("data/Backup/Temp/junk");
  EXPECT_EQ(message.rfind(head, 0), 0u) << message;
  EXPECT_TRUE(message.ends_with("\n\rZipping Backup\r\nCould not zip backup file")) << message;
  EXPECT_EQ(fields["FValue"], "");
  // One entry fewer than for the successful backup; the last one carries the whole report as an
  // error.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1], (Event{1, message}));  // no "backed up" in it to turn round
}

}  // namespace
}  // namespace rostermark
