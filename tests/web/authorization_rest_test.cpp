/*
 * Fetches a SID over HTTP and presents it, raw or hashed between the two test salts, to Authorize
 * and DriveInfo, then compares the JSON answers as text, so the order of the members counts as
 * much as their values. The set-up writes the salts before it starts the time-based authorization,
 * and both tests get their SID from the one helper, which also pins the form of the SID answer.
 * MemoryStatus is called without a SID.
 */
#include <gtest/gtest.h>

#include <regex>

#include "auth/client_id_check.h"
#include "support/time_auth_support.h"
#include "support/web_fixture.h"

namespace rostermark {
namespace {

constexpr const char* kBase = "/datasnap/rest/TServerMonitor/";

// The caller's side over real HTTP, with the real clock: fetch a SID, hash it with the shared
// salts, present it as the client ID; use the SID itself for DriveInfo.
class AuthorizationOverRest : public testing::WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    testing::WriteTestSalts(*folder_);
    InitTimeAuth(env_, platform::RealEnv().Now());
    // Finish the window's build here: a refused client ID waits for it, which under the
    // sanitizers takes longer than the test client waits for an answer.
    EXPECT_FALSE(ClientIdAccepted(std::string(64, '0'), platform::RealEnv().Now()));
  }

  // Returns the 64 hex digits captured from the answer. When the body has another form the match
  // stays empty, the expectation fails and the caller goes on with an empty string.
  std::string FetchSid() {
    const auto r = Get(std::string(kBase) + "SID");
    EXPECT_EQ(r.status, 200);
    std::smatch match;
    const std::regex shape(
        R"re(\{"result":\[\{"type":"ServerMonitorResultTypes\.TSidResult","id":1,"fields":)re"
        R"re(\{"FSID":"([0-9a-f]{64})","FMessage":"","FResultCode":0\}\}\]\})re");
    EXPECT_TRUE(std::regex_match(r.body, match, shape)) << r.body;
    return match.size() == 2 ? match[1].str() : std::string();
  }
};

TEST_F(AuthorizationOverRest, ClientIdFromAFetchedSidIsValidAndTheSidItselfIsNot) {
  const std::string sid = FetchSid();
  const std::string clid = testing::Sha256Sum(testing::AsciiUtf16Le(
      std::string(testing::kTestLeadingSalt) + sid + testing::kTestTrailingSalt));
  EXPECT_EQ(Get(std::string(kBase) + "Authorize/" + clid).body,
            R"({"result":[{"type":"ServerMonitorResultTypes.TAuthorizeResult","id":1,)"
            R"("fields":{"FMessage":"Client ID valid","FResultCode":0}}]})");
  // A SID has the same form as a SHA-256 in hex, so this refusal depends on the value and not on
  // the length or the alphabet.
  EXPECT_EQ(Get(std::string(kBase) + "Authorize/" + sid).body,
            R"({"result":[{"type":"ServerMonitorResultTypes.TAuthorizeResult","id":1,)"
            R"("fields":{"FMessage":"Client ID invalid","FResultCode":1}}]})");
  // An empty ID gets the ordinary refusal record.
  EXPECT_EQ(Get(std::string(kBase) + "Authorize/").body,
            R"({"result":[{"type":"ServerMonitorResultTypes.TAuthorizeResult","id":1,)"
            R"("fields":{"FMessage":"Client ID invalid","FResultCode":1}}]})");
}

TEST_F(AuthorizationOverRest, DriveInfoTakesAFreshSidAndMemoryStatusNone) {
  folder_->WriteSettings("");
  const std::string sid = FetchSid();
  const auto drive = Get(std::string(kBase) + "DriveInfo/C:%5C/" + sid);
  EXPECT_EQ(drive.status, 200);
  EXPECT_TRUE(std::regex_match(
      drive.body,
      std::regex(R"(\{"result":\[\{"type":"ServerMonitorResultTypes\.TDriveInfoResult","id":1,)"
                 R"("fields":\{"FDriveLetter":"C:\\\\","FDriveType":"Fixed Drive",)"
                 R"("FFreeSpace":[1-9][0-9]*,"FMessage":"","FResultCode":0\}\}\]\})")))
      << drive.body;
  // With no SID the drive is echoed as sent, and its type and free space stay empty and 0.
  EXPECT_EQ(Get(std::string(kBase) + "DriveInfo/C/").body,
            R"({"result":[{"type":"ServerMonitorResultTypes.TDriveInfoResult","id":1,"fields":)"
            R"({"FDriveLetter":"C","FDriveType":"","FFreeSpace":0,)"
            R"("FMessage":"SID invalid or expired","FResultCode":1}}]})");
  const auto memory = Get(std::string(kBase) + "MemoryStatus");
  EXPECT_TRUE(std::regex_match(
      memory.body,
      std::regex(R"(\{"result":\[\{"type":"ServerMonitorResultTypes\.TMemoryStatusResult",)"
                 R"("id":1,"fields":\{"FAvailExtendedVirtual":0,"FAvailPageFile":\d+,)"
                 R"("FAvailPhys":\d+,"FAvailVirtual":\d+,"FMemoryLoad":\d+,"FTotalPageFile":\d+,)"
                 R"("FTotalPhys":\d+,"FTotalVirtual":\d+,"FMessage":"","FResultCode":0\}\}\]\})")))
      << memory.body;
}

}  // namespace
}  // namespace rostermark
