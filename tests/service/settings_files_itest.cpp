// The settings and secrets files as anyone who may write the program's folder could leave them
// (a FIFO, a huge file), against the real service program: it starts, answers every call at
// once, reads the settings once per change rather than once per access, and still sees an
// edit at the next call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/child_program.h"
#include "support/http_client.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"

namespace rostermark {
namespace {

using namespace std::chrono_literals;
using testing::ChildProgram;

class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::FreePort();
    folder_.WriteSettings(Settings("LocalNumber=0"));
    testing::WriteTestSalts(folder_);
  }
  std::string Settings(const std::string& line) const {
    return "[Settings]\nPortNumber=" + std::to_string(port_) + "\n" + line + "\n";
  }
  std::string Path(const std::string& name) const { return folder_.Folder() + "/" + name; }
  // Puts a FIFO where the file was; ReleaseFifo lets a reader that waits on it go.
  void MakeFifo(const std::string& name) const {
    std::filesystem::remove(Path(name));
    ASSERT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
  }
  void ReleaseFifo(const std::string& name) const {
    for (int i = 0; i < 64; ++i) {
      const int fd = open(Path(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) break;  // no reader waits
      close(fd);
    }
  }
  std::unique_ptr<ChildProgram> Start() const {
    auto program = std::make_unique<ChildProgram>(folder_.Folder(), std::vector<std::string>{});
    EXPECT_TRUE(program->WaitForEvent("4 Enter Service Execute", 20s)) << program->Stderr();
    return program;
  }
  // The message of a DatabaseSize call (which reads the settings), or "no answer" when none came
  // within 10 seconds.
  std::string DatabaseSizeMessage() const {
    try {
      testing::HttpConnection connection("127.0.0.1", port_);
      connection.SendRaw(
          "GET /datasnap/rest/TServerMonitor/DatabaseSize/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      const auto response = connection.Read(10000);
      if (response.status != 200) return "no answer";
      return nlohmann::json::parse(response.body)["result"][0]["fields"]["FMessage"];
    } catch (const std::exception&) {
      return "no answer";
    }
  }

  testing::ProgramFolder folder_{false};
  std::uint16_t port_ = 0;
};

constexpr char kNoLocalNumber[] = "LocalNumber not specifed in RostermarkMonitorService.ini";

TEST_F(SettingsFiles, AFifoInPlaceOfTheSettingsHoldsUpNoCall) {
  auto program = Start();
  MakeFifo("RostermarkMonitorService.ini");
  // More calls than there are request slots: a call waiting on the FIFO would hold one each.
  for (int i = 0; i < 40; ++i) {
    const std::string message = DatabaseSizeMessage();
    ASSERT_EQ(message, kNoLocalNumber) << "call " << i;
  }
  ReleaseFifo("RostermarkMonitorService.ini");
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
}

TEST_F(SettingsFiles, AFifoInPlaceOfTheSecretsDoesNotStopTheStart) {
  MakeFifo("RostermarkMonitorService.secrets");
  auto program = Start();
  bool told = false;
  for (const auto& line : program->EventLines()) {
    told = told || (line.starts_with("1 Client IDs cannot be checked: ") &&
                    line.find("is not a file") != std::string::npos);
  }
  EXPECT_TRUE(told) << program->Stderr();
  EXPECT_NE(DatabaseSizeMessage(), "no answer");
  ReleaseFifo("RostermarkMonitorService.secrets");
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
}

// A settings file of 100 MB is not read at each call (nor at all: it is larger than any
// settings file needs to be).
TEST_F(SettingsFiles, AHugeSettingsFileCostsNothingPerCall) {
  auto program = Start();
  {
    std::ofstream out(Path("RostermarkMonitorService.ini"), std::ios::trunc);
    out << Settings("LocalNumber=0");
    const std::string comment = "; " + std::string(1000, 'c') + "\n";
    for (int i = 0; i < 100000; ++i) out << comment;
  }
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(DatabaseSizeMessage(), kNoLocalNumber);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
}

// Read once per change: an edit that keeps the file's size is seen at the next call all the
// same.
TEST_F(SettingsFiles, AnEditCountsFromTheNextCall) {
  auto program = Start();
  const std::string before = DatabaseSizeMessage();
  EXPECT_NE(before, kNoLocalNumber);
  EXPECT_EQ(DatabaseSizeMessage(), before);
  folder_.WriteSettings(Settings("LocalNumbex=0"));
  EXPECT_EQ(DatabaseSizeMessage(), kNoLocalNumber);
  folder_.WriteSettings(Settings("LocalNumber=0"));
  EXPECT_EQ(DatabaseSizeMessage(), before);
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
}

}  // namespace
}  // namespace rostermark
