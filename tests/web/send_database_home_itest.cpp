// SendDatabaseHome end to end: real HTTP over loopback into the web module, the newest backup
// of a real folder made into its upload file, and the upload to a real HTTPS server of the
// tests' own; every row of the method's failure table, with its event-log entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/client_id_check.h"
#include "support/event_capture.h"
#include "support/time_auth_support.h"
#include "support/tls_server.h"
#include "support/web_fixture.h"

namespace rostermark {
namespace {

using nlohmann::json;
using Event = testing::EventEntry;

constexpr char kPassword[] = "pw-that-must-not-show";

class SendDatabaseHome : public testing::WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    certificates_ = testing::MakeTestCertificates(folder_->Folder());
    server_ = std::make_unique<testing::TlsTestServer>(certificates_);
    Secrets("SupportPassword=" + std::string(kPassword) + "\n");
    InitTimeAuth(env_, platform::RealEnv().Now());
    Settings("LocalNumber=7\n");
    folder_->WriteFile("backups/main.fbk", "an old backup");
  }
  void Secrets(const std::string& more) const {
    testing::WriteSecretsFile(
        *folder_, std::string("LeadingSalt=") + testing::kTestLeadingSalt +
                      "\nTrailingSalt=" + testing::kTestTrailingSalt + "\nSupportHost=localhost:" +
                      std::to_string(server_->Port()) + "\nSupportUser=site7\n" + more);
  }
  void Settings(const std::string& more) const {
    folder_->WriteSettings("[Settings]\nSupportCAFile=" + certificates_.ca_file + "\n" + more);
  }
  std::string Backups() const { return folder_->Folder() + "/backups"; }
  std::string ClientId() {
    const json body = json::parse(Get("/datasnap/rest/TServerMonitor/SID").body);
    return testing::ClientIdOfSid(body["result"][0]["fields"]["FSID"]);
  }
  // Calls the method; the record's fields, and the event-log entries in events_.
  json Call(const std::string& clid) {
    std::string path = Backups();
    std::string encoded;
    for (const char c : path) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    testing::EventCapture capture;
    const auto response =
        Get("/datasnap/rest/TServerMonitor/SendDatabaseHome/" + encoded + "/" + clid);
    events_ = capture.Entries();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.find(kPassword), std::string::npos);
    const json fields = json::parse(response.body)["result"][0]["fields"];
    EXPECT_EQ(fields["FOperation"], "doSendHome");
    EXPECT_EQ(fields["FStatus"], "");
    EXPECT_EQ(fields["FValue"], "");
    return fields;
  }
  // The one error entry an "of failed" outcome writes, checked with the answer.
  // answered: the reason as the answer gives it, where it differs from the entry's (an
  // answer names the service's own files without their folder).
  void ExpectFailed(const json& fields, const std::string& reason, std::string answered = {}) {
    const std::string message = "Send database home of failed, reason: " + reason;
    EXPECT_EQ(fields["FResultCode"], 1);
    EXPECT_EQ(fields["FMessage"],
              answered.empty() ? message : "Send database home of failed, reason: " + answered);
    EXPECT_EQ(events_, (std::vector<Event>{{1, message}}));
  }

  testing::TestCertificates certificates_;
  std::unique_ptr<testing::TlsTestServer> server_;
  std::vector<Event> events_;
};

TEST_F(SendDatabaseHome, ConfirmedUploadSucceedsWithoutAnEntry) {
  const json fields = Call(ClientId());
  EXPECT_EQ(fields["FResultCode"], 0);
  EXPECT_EQ(fields["FMessage"], "Send database home succeeded");
  EXPECT_EQ(events_, std::vector<Event>{});
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("filename=\"LOCAL_7_main.zip\"\r\n"), std::string::npos);
  // The upload file stays beside the backup, and what arrived is that file.
  const std::string zip = testing::ReadFile(Backups() + "/LOCAL_7_main.zip");
  EXPECT_NE(requests[0].body.find("\r\n\r\n" + zip + "\r\n--"), std::string::npos);
  // The call is in the service's journal, as every maintenance call is.
  const json status = json::parse(Get("/status.json").body, nullptr, false);
  ASSERT_FALSE(status.is_discarded());
  bool journaled = false;
  for (const auto& record : status["journal"]) {
    if (record["method"] == "SendDatabaseHome" && record["result"] == 0) journaled = true;
  }
  EXPECT_TRUE(journaled) << status["journal"].dump();
}

TEST_F(SendDatabaseHome, FailureTable) {
  const std::string clid = ClientId();
  ExpectFailed(Call("not-a-client-id"), "Invalid Client ID");

  // The server answers, but not with the confirmation: its lines are the reason.
  server_->Answer(200, "Quota exceeded\nTry later");
  ExpectFailed(Call(clid), "Error uploading database: Quota exceeded\r\nTry later\r\n");
  server_->Answer(500, "Internal Server Error");
  ExpectFailed(Call(clid), "Error uploading database: Internal Server Error\r\n");

  // TLS refused: the server's certificate is not trusted without the support CA.
  folder_->WriteSettings("[Settings]\nLocalNumber=7\n");
  json fields = Call(clid);
  EXPECT_EQ(fields["FMessage"].get<std::string>().rfind(
                "Send database home of failed, reason: Socket error 60: ", 0),
            0u)
      << fields["FMessage"];
  EXPECT_EQ(events_.size(), 1u);
  Settings("LocalNumber=7\n");

  Secrets("");
  ExpectFailed(Call(clid),
               "SupportPassword not specified in " + folder_->ProgramFile() + ".secrets",
               "SupportPassword not specified in RostermarkMonitorService.secrets");

  Settings("");
  ExpectFailed(Call(clid), "LocalNumber not specifed in " + folder_->SettingsFile(),
               "LocalNumber not specifed in RostermarkMonitorService.ini");

  std::filesystem::remove_all(Backups());
  ExpectFailed(Call(clid), "Cannot locate database file in path");
  EXPECT_EQ(server_->Requests().size(), 2u);
}

TEST_F(SendDatabaseHome, UnmadeUploadFileFailsWithoutAnEntry) {
  const std::string clid = ClientId();
  folder_->WriteFile("backups/main.fbk", std::string(64 * 1024, 'x'));
  folder_->WriteFile("backups/main_QVDBUP.zip", std::string(64 * 1024, 'z'));
  // Files may grow no larger than 1 KiB: the upload file cannot be written.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = 1024;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  const json fields = Call(clid);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(fields["FResultCode"], 1);
  EXPECT_EQ(fields["FMessage"], "Send database home failed");
  EXPECT_EQ(events_, std::vector<Event>{});
  EXPECT_EQ(server_->Connections(), 0);
}

// The support server's answer is not trusted: a huge one is cut off at 64 KB, one that trickles
// is given SupportTimeoutSeconds in all, and the reason quotes a few hundred bytes of it.
TEST_F(SendDatabaseHome, TheSupportServersAnswerIsBoundedInSizeTimeAndQuote) {
  const std::string clid = ClientId();
  server_->Answer(200, "Quota exceeded " + std::string(20000, 'q'));
  json fields = Call(clid);
  EXPECT_EQ(fields["FResultCode"], 1);
  const std::string quoted = fields["FMessage"];
  EXPECT_EQ(quoted.rfind("Send database home of failed, reason: Error uploading database: Quota "
                         "exceeded qqq",
                         0),
            0u)
      << quoted.substr(0, 200);
  EXPECT_LT(quoted.size(), 600u);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_LT(events_[0].message.size(), 600u);

  constexpr std::int64_t kHuge = 300 << 20;
  server_->SetBehaviour(testing::TlsTestServer::Behaviour::kStreamAnswer, kHuge);
  fields = Call(clid);
  EXPECT_EQ(fields["FResultCode"], 1);
  EXPECT_LT(fields["FMessage"].get<std::string>().size(), 600u);
  EXPECT_LT(server_->AnswerBytesTaken(), 32 << 20) << "the whole answer was read";

  Settings("LocalNumber=7\nSupportTimeoutSeconds=2\n");
  server_->SetBehaviour(testing::TlsTestServer::Behaviour::kTrickleAnswer);
  const auto started = std::chrono::steady_clock::now();
  fields = Call(clid);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(fields["FResultCode"], 1) << fields["FMessage"];
  EXPECT_LT(took, std::chrono::seconds(8));
}

// The folder may be one that others can write: only a regular file counts as a backup (a link
// named like one is not followed, a FIFO does not hang the call), and the upload file is
// readable by no one but its owner and group, whatever the backup's mode.
TEST_F(SendDatabaseHome, OnlyRegularFilesAreSentAndTheUploadFileStaysPrivate) {
  const std::string clid = ClientId();
  chmod(Backups().c_str(), 01777);
  folder_->WriteFile("secret.txt", "not for the support server");
  folder_->WriteFile("backups/older_QVDBUP.zip", "an archive of a backup");
  chmod((Backups() + "/older_QVDBUP.zip").c_str(), 0644);
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, (Backups() + "/main.fbk").c_str(), old_times, 0);
  // Newer than either: a link to another file, and a FIFO.
  ASSERT_EQ(symlink((folder_->Folder() + "/secret.txt").c_str(), (Backups() + "/z.fbk").c_str()),
            0);
  ASSERT_EQ(mkfifo((Backups() + "/zz.gbk").c_str(), 0666), 0);
  const timespec new_times[2] = {{4000000000, 0}, {4000000000, 0}};
  utimensat(AT_FDCWD, (folder_->Folder() + "/secret.txt").c_str(), new_times, 0);
  utimensat(AT_FDCWD, (Backups() + "/zz.gbk").c_str(), new_times, 0);

  testing::HttpConnection connection("127.0.0.1", port_);
  connection.SendRaw("GET /datasnap/rest/TServerMonitor/SendDatabaseHome/" +
                     testing::EncodeSegment(Backups()) + "/" + clid +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const auto response = connection.Read(20000);
  ASSERT_EQ(response.status, 200) << "no answer: the call hangs";
  EXPECT_EQ(json::parse(response.body)["result"][0]["fields"]["FResultCode"], 0) << response.body;
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body.find("not for the support server"), std::string::npos);
  EXPECT_NE(requests[0].body.find("an archive of a backup"), std::string::npos);
  struct stat upload {};
  ASSERT_EQ(lstat((Backups() + "/LOCAL_7_older_QVDBUP.zip").c_str(), &upload), 0);
  EXPECT_EQ(upload.st_mode & 07, 0u) << std::oct << upload.st_mode;
}

TEST_F(SendDatabaseHome, OfferedByTheClientScript) {
  // The client script comes from the catalogue.
  const auto script = Get("/js/serverfunctions.js");
  EXPECT_NE(
      script.body.find("TServerMonitor.prototype.SendDatabaseHome = function (DatabasePath, CLID)"),
      std::string::npos)
      << script.body.substr(0, 2000);
}

}  // namespace
}  // namespace rostermark
