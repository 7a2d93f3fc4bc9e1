// A backup interrupted by the death of the service, in each of its phases: the tools die with
// the service, and the next start removes what the run left behind, and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_program.h"
#include "support/firebird_server.h"
#include "support/http_client.h"
#include "support/polling.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"

namespace rostermark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProgram;
using testing::FilesIn;
using testing::WaitFor;

constexpr char kBase[] = "/datasnap/rest/TServerMonitor/";

// The processes whose command line mentions text.
std::vector<pid_t> ProcessesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// One database of some tens of MB, made once for the suite, and a service program folder that
// knows the private server.
class InterruptedBackup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testing::ProgramFolder(false);
    fs::create_directories(folder_->Folder() + "/data");
    testing::CreateDatabase(Database());
    testing::RunSql(Database(),
                    "create table t (id integer, a varchar(120), b varchar(120));\ncommit;\n"
                    "set term ^;\nexecute block as declare i integer = 0; begin "
                    "while (i < 250000) do begin insert into t values (:i, "
                    "uuid_to_char(gen_uuid()) || uuid_to_char(gen_uuid()) || "
                    "uuid_to_char(gen_uuid()), uuid_to_char(gen_uuid()) || "
                    "uuid_to_char(gen_uuid())); i = i + 1; end end^\nset term ;^\ncommit;\n");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string Database() { return folder_->Folder() + "/data/big.fdb"; }
  static std::string Path(const std::string& relative) {
    return folder_->Folder() + "/" + relative;
  }

  void SetUp() override {
    port_ = testing::FreePort();
    folder_->WriteSettings("[Settings]\nPortNumber=" + std::to_string(port_) + "\nLocalNumber=0\n");
    testing::WriteSecretsFile(*folder_,
                              std::string("LeadingSalt=") + testing::kTestLeadingSalt +
                                  "\nTrailingSalt=" + testing::kTestTrailingSalt +
                                  "\nDefaultSysdbaPassword=" + testing::FirebirdPassword() + "\n",
                              0600);
    fs::remove_all(Path("out"));
    fs::remove_all(Path("data/Backup"));
  }

  std::unique_ptr<ChildProgram> StartService() {
    auto program = std::make_unique<ChildProgram>(
        folder_->Folder(), std::vector<std::string>{},
        std::vector<std::string>{"ROSTERMARK_REGISTRY=" + testing::FirebirdRegistryFile()});
    EXPECT_TRUE(program->WaitForEvent("4 Enter Service Execute")) << program->Stderr();
    return program;
  }

  std::string ClientId() {
    const auto answer = testing::Get(port_, std::string(kBase) + "SID");
    const auto at = answer.body.find("\"FSID\":\"");
    const std::string sid = answer.body.substr(at + 8, 64);
    return testing::Sha256Sum(testing::AsciiUtf16Le(std::string(testing::kTestLeadingSalt) + sid +
                                                    testing::kTestTrailingSalt));
  }

  // Starts a backup into out/ over HTTP; the answer, if any, arrives in the future.
  std::future<testing::RawResponse> StartBackup(const std::string& clid) {
    return StartGet(std::string(kBase) + "BackupDatabase/" + Encoded(Database()) + "/" +
                    Encoded(Path("out")) + "/" + clid);
  }
  // Sends a GET of target; the answer, if any, arrives in the future.
  std::future<testing::RawResponse> StartGet(const std::string& target) {
    const std::uint16_t port = port_;
    return std::async(std::launch::async, [port, target] {
      try {
        testing::HttpConnection connection("127.0.0.1", port);
        connection.SendRaw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return connection.Read(120000);
      } catch (const std::exception&) {
        return testing::RawResponse{};
      }
    });
  }
  static std::string Encoded(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return out;
  }

  static testing::ProgramFolder* folder_;
  std::uint16_t port_ = 0;
};
testing::ProgramFolder* InterruptedBackup::folder_ = nullptr;

TEST_F(InterruptedBackup, KilledInAnyPhaseLeavesNothingAfterTheNextStart) {
  const std::string temp = Path("data/Backup/Temp");
  auto has = [](const std::string& folder, const std::string& ending) {
    for (const auto& name : FilesIn(folder)) {
      if (name.ends_with(ending)) return true;
    }
    return false;
  };
  auto zipping = [&] {
    for (const auto& name : FilesIn(Path("out"))) {
      if (name.find(".zip.") != std::string::npos) return true;
    }
    return false;
  };
  const struct {
    const char* phase;
    std::function<bool()> reached;
  } phases[] = {
      {"backup", [&] { return has(temp, ".fbk") && !has(temp, "_temp.fdb"); }},
      {"verifying restore", [&] { return has(temp, "_temp.fdb"); }},
      {"zip", zipping},
  };
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.phase);
    fs::remove_all(Path("out"));
    fs::remove_all(Path("data/Backup"));
    auto service = StartService();
    auto answer = StartBackup(ClientId());
    ASSERT_TRUE(WaitFor(phase.reached, 60s, 2ms)) << service->Stderr();  // phases can be short
    service->Signal(SIGKILL);
    service->Wait();
    // The tools died with the service.
    EXPECT_TRUE(WaitFor([&] { return ProcessesMentioning(temp).empty(); }, 5s));
    EXPECT_EQ(answer.get().status, 0);  // the caller's connection was closed, not answered

    service = StartService();
    EXPECT_EQ(FilesIn(temp), std::set<std::string>{}) << phase.phase;
    EXPECT_EQ(FilesIn(Path("out")), std::set<std::string>{}) << phase.phase;
    bool told = false;
    for (const auto& line : service->EventLines()) {
      if (line.starts_with("4 Removed ") && line.ends_with(", left by an interrupted backup")) {
        told = true;
      }
    }
    EXPECT_TRUE(told);
    service->Signal(SIGTERM);
    service->Wait();
  }
}

TEST_F(InterruptedBackup, ASecondBackupOfTheSameDatabaseFailsClearlyAndTheFirstFinishes) {
  auto service = StartService();
  const std::string clid = ClientId();
  auto first = StartBackup(clid);
  ASSERT_TRUE(WaitFor(
      [&] {
        return fs::exists(Path("data/Backup/Temp")) && !FilesIn(Path("data/Backup/Temp")).empty();
      },
      60s));
  const auto second = StartBackup(clid).get();
  EXPECT_EQ(second.status, 200);
  const auto fields = [](const testing::RawResponse& r) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    return body.is_discarded() ? nlohmann::json::object() : body["result"][0]["fields"];
  };
  EXPECT_EQ(fields(second)["FResultCode"], 1);
  EXPECT_EQ(fields(second)["FMessage"], "Database " + Database() + " failed to back up to " +
                                            Path("out") + ", reason: Another backup of " +
                                            Database() + " is running");
  const auto done = first.get();
  EXPECT_EQ(fields(done)["FMessage"], "Backup successful") << done.body;
  service->Signal(SIGTERM);
  service->Wait();
}

// Files that are not a run's own are never touched by the clean-up, even where a dead run's
// files lay: a newer backup's archive and an unrelated file in the same folders.
TEST_F(InterruptedBackup, TheCleanUpTouchesNothingButTheDeadRunsFiles) {
  auto service = StartService();
  auto answer = StartBackup(ClientId());
  const std::string temp = Path("data/Backup/Temp");
  ASSERT_TRUE(WaitFor([&] { return !FilesIn(temp).empty(); }, 60s));
  service->Signal(SIGKILL);
  service->Wait();
  answer.get();
  folder_->WriteFile("data/Backup/Temp/notes.txt", "mine");
  folder_->WriteFile("out/big20991231235959.zip", "an archive of another day");
  service = StartService();
  EXPECT_EQ(FilesIn(temp), std::set<std::string>{"notes.txt"});
  EXPECT_EQ(FilesIn(Path("out")), std::set<std::string>{"big20991231235959.zip"});
  service->Signal(SIGTERM);
  service->Wait();
}

// A line break in a destination must not forge an entry of the run's record ("F <any file>")
// for the clean-up after a stop to delete as root: the call is refused before anything is made,
// and a stop at any time leaves every file but the run's own alone.
TEST_F(InterruptedBackup, APathWithControlCharactersCannotNameAFileForTheCleanUp) {
  const std::string victim = Path("victim/file");
  folder_->WriteFile("victim/file", "not a backup");
  fs::remove_all(Path("out"));
  auto service = StartService();
  const std::string target =
      std::string(kBase) + "BackupDatabase/" + testing::EncodeSegment(Database()) + "/" +
      testing::EncodeSegment(Path("out/inj\nF " + victim + "\n")) + "/" + ClientId();
  auto answer = StartGet(target);
  // Stop the service as soon as the call has answered or the run zips (the moment an injected
  // record would be there).
  auto zipping = [&] {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Path("out"), error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().filename().string().find(".zip.") != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(
      WaitFor([&] { return answer.wait_for(0s) == std::future_status::ready || zipping(); }, 120s));
  service->Signal(SIGKILL);
  service->Wait();
  const auto response = answer.get();
  service = StartService();
  EXPECT_TRUE(fs::exists(victim)) << "the clean-up deleted a file the run never made";
  const auto body = nlohmann::json::parse(response.body, nullptr, false);
  ASSERT_FALSE(body.is_discarded()) << response.status << " " << response.body;
  const auto fields = body["result"][0]["fields"];
  EXPECT_EQ(fields["FResultCode"], 1);
  EXPECT_NE(fields["FMessage"].get<std::string>().find("control character"), std::string::npos)
      << fields["FMessage"];
  EXPECT_FALSE(fs::exists(Path("out")));  // nothing was made
  service->Signal(SIGTERM);
  service->Wait();
}

// A record written by an earlier version, in which such a path had already planted a line:
// the clean-up removes what a run of that database could have made, and nothing else.
TEST_F(InterruptedBackup, AnEarlierVersionsRecordRemovesOnlyNamesARunCouldMake) {
  const std::string victim = Path("victim/file");
  folder_->WriteFile("victim/file", "not a backup");
  const std::string final_path = Path("out/inj\nF " + victim + "\n/big20240101000000.fbk");
  const std::string temp = Path("data/Backup/Temp/big20240101000000.fbk");
  folder_->WriteFile("data/Backup/Temp/big20240101000000.fbk", "a dead run's backup");
  folder_->WriteFile("data/Backup/Temp/big20240101000000.fbk.Ab3dE9", "a dead run's copy");
  // "<pid>-<start>-<n>.run" of a process that is long gone.
  folder_->WriteFile("backup-runs/999999999-1-0.run", "F " + temp + "\nT " + temp + "\nF " +
                                                          final_path + "\nT " + final_path + "\n");
  auto service = StartService();
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_EQ(FilesIn(Path("data/Backup/Temp")), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(Path("backup-runs/999999999-1-0.run")));
  service->Signal(SIGTERM);
  service->Wait();
}

// While the service's scheduled backup runs, the administrator's command line finds the
// database taken: a validate and a backup of it fail at once and say why, and the job's backup
// ends well.
TEST_F(InterruptedBackup, TheCommandLineMeetsTheRunningServicesJobLock) {
  // Due every two seconds, whenever the service is up; it is killed once an archive is made,
  // so that it does not wait for the next run.
  folder_->WriteSettings("[Settings]\nPortNumber=" + std::to_string(port_) +
                         "\nLocalNumber=0\n[Job:nightly]\nDatabase=" + Database() +
                         "\nAction=Backup\nWhen=*:*:0/2\nDestination=" + Path("out") + "\n");
  auto service = StartService();
  const std::string temp = Path("data/Backup/Temp");
  ASSERT_TRUE(WaitFor([&] { return !FilesIn(temp).empty(); }, 60s)) << service->Stderr();
  const std::string busy = "Another maintenance call of " + Database() + " is running";
  const std::vector<std::string> registry = {"ROSTERMARK_REGISTRY=" +
                                             testing::FirebirdRegistryFile()};
  for (const std::vector<std::string>& verb :
       {std::vector<std::string>{"validate", Database()},
        std::vector<std::string>{"backup", Database(), Path("out-cli")}}) {
    const auto started = std::chrono::steady_clock::now();
    ChildProgram cli(folder_->Folder(), verb, registry);
    EXPECT_EQ(cli.Wait(60s), 1) << verb[0] << ": " << cli.Stdout() << cli.Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << verb[0];
    EXPECT_NE(cli.Stdout().find(busy), std::string::npos) << verb[0] << ": " << cli.Stdout();
  }
  EXPECT_TRUE(WaitFor(
      [&] {
        for (const auto& name : FilesIn(Path("out"))) {
          if (name.ends_with(".zip")) return true;
        }
        return false;
      },
      120s))
      << service->Stderr();
  service->Signal(SIGKILL);
  service->Wait();
  EXPECT_FALSE(fs::exists(Path("out-cli")) && !fs::is_empty(Path("out-cli")));
}

// An administrator stops the command line's backup with Ctrl-C: the tools die with it, and the
// next backup (here the command line's own) removes what it left and succeeds.
TEST_F(InterruptedBackup, ACommandLineBackupStoppedWithCtrlCIsCleanedUpByTheNext) {
  const std::string temp = Path("data/Backup/Temp");
  const std::vector<std::string> registry = {"ROSTERMARK_REGISTRY=" +
                                             testing::FirebirdRegistryFile()};
  {
    ChildProgram backup(folder_->Folder(), {"backup", Database(), Path("out")}, registry);
    ASSERT_TRUE(WaitFor([&] { return !FilesIn(temp).empty(); }, 60s)) << backup.Stderr();
    // What a terminal does: SIGINT to the foreground process; the tools run in groups of their
    // own, so only their parent's death can end them.
    backup.Signal(SIGINT);
    EXPECT_EQ(backup.Wait(), -1);  // died by the signal
  }
  EXPECT_TRUE(WaitFor([&] { return ProcessesMentioning(temp).empty(); }, 5s));
  EXPECT_FALSE(FilesIn(temp).empty());  // what the dead run left

  ChildProgram again(folder_->Folder(), {"backup", Database(), Path("out")}, registry);
  ASSERT_EQ(again.Wait(180s), 0) << again.Stdout() << again.Stderr();
  EXPECT_EQ(FilesIn(temp), std::set<std::string>{});
  std::size_t removed = 0;
  for (const auto& line : again.EventLines()) {
    if (line.starts_with("4 Removed ") && line.ends_with(", left by an interrupted backup")) {
      ++removed;
    }
  }
  EXPECT_GE(removed, 1u) << again.Stderr();
  std::size_t archives = 0;
  for (const auto& name : FilesIn(Path("out"))) archives += name.ends_with(".zip") ? 1 : 0;
  EXPECT_EQ(archives, 1u);
}

}  // namespace
}  // namespace rostermark
