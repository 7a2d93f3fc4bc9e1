// Who may read /status, /status.json and /metrics: the allow-list rules, and the whole rule over
// real HTTP from a peer that is not local (127.0.0.2).
#include "web/monitoring_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/web_fixture.h"

namespace rostermark {
namespace {

TEST(AllowList, MatchesAddressesAndNetworksOfTheirOwnFamily) {
  struct Case {
    const char* list;
    const char* peer;
    bool allowed;
  };
  const Case cases[] = {
      {"", "127.0.0.2", false},
      {"127.0.0.2", "127.0.0.2", true},
      {"127.0.0.3", "127.0.0.2", false},
      {" 10.1.2.3 , 127.0.0.0/8 ", "127.0.0.2", true},
      {"192.168.0.0/16", "192.168.255.1", true},
      {"192.168.0.0/16", "192.169.0.1", false},
      {"10.0.0.0/9", "10.127.0.1", true},
      {"10.0.0.0/9", "10.128.0.1", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "::1", false},  // IPv4 entries never admit IPv6 peers
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::1", false},
      {"fe80::1", "fe80::1", true},
      {"fd00::/7", "fdff::1", true},
      {"fd00::/8", "fe00::1", false},
      {"::/0", "127.0.0.2", false},
      {"127.0.0.2/33, 127.0.0.2/x, 127.0.0.2/, bogus, 127.0.0.2 /8", "127.0.0.2", false},
      {"127.0.0.2", "not-an-address", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web::AddressAllowed(c.peer, web::ParseAllowList(c.list)), c.allowed)
        << c.list << " / " << c.peer;
  }
  std::vector<std::string> rejected;
  // Entries that cannot be used come back trimmed and in list order, while the usable first and
  // last ones are left out. The prefixes fail because 40 exceeds the 32 bits of IPv4 and 129 the
  // 128 bits of IPv6.
  web::ParseAllowList("10.0.0.1, 10.0.0.0/40,::1/129,nonsense, fd00::/8", &rejected);
  EXPECT_EQ(rejected, (std::vector<std::string>{"10.0.0.0/40", "::1/129", "nonsense"}));
}

// The scheme word matches in any letter case, but the token must be equal from end to end: neither
// a prefix nor a longer text passes. An empty expected token matches nothing, not even an empty
// bearer value.
TEST(AllowList, BearerTokenMustMatchWhole) {
  EXPECT_TRUE(web::BearerMatches("Bearer s3cret", "s3cret"));
  EXPECT_TRUE(web::BearerMatches("bearer s3cret", "s3cret"));
  EXPECT_FALSE(web::BearerMatches("Bearer s3cre", "s3cret"));
  EXPECT_FALSE(web::BearerMatches("Bearer s3cret2", "s3cret"));
  EXPECT_FALSE(web::BearerMatches("Basic s3cret", "s3cret"));
  EXPECT_FALSE(web::BearerMatches("s3cret", "s3cret"));
  EXPECT_FALSE(web::BearerMatches("Bearer ", ""));
}

class MonitoringAccess : public testing::WebFixture {
 protected:
  int StatusFrom(const std::string& from, const std::string& path,
                 const std::vector<std::string>& headers = {}) {
    testing::HttpConnection connection("127.0.0.1", port_, from);
    return connection.Request("GET", path, headers).status;
  }
  // The mode is set after the write because it decides whether the file is accepted: the 0600
  // default keeps it to its owner.
  void WriteSecrets(const std::string& content, mode_t mode = 0600) {
    folder_->WriteFile("RostermarkMonitorService.secrets", content);
    chmod((folder_->Folder() + "/RostermarkMonitorService.secrets").c_str(), mode);
  }
};

TEST_F(MonitoringAccess, LocalAlwaysRemoteOnlyWhenListedAndWithTheToken) {
  const std::vector<std::string> paths = {"/status", "/status.json", "/metrics", "/METRICS"};
  for (const auto& path : paths) {
    EXPECT_EQ(StatusFrom("127.0.0.1", path), 200) << path;
    EXPECT_EQ(StatusFrom("127.0.0.2", path), 403) << path;
  }
  folder_->WriteSettings("[Monitoring]\nAllowFrom=10.0.0.0/8, 127.0.0.3\n");
  EXPECT_EQ(StatusFrom("127.0.0.2", "/metrics"), 403);
  folder_->WriteSettings("[Monitoring]\nAllowFrom=10.0.0.0/8, 127.0.0.0/30\n");
  for (const auto& path : paths) EXPECT_EQ(StatusFrom("127.0.0.2", path), 200) << path;

  // The peer stays listed from here on, so the token alone decides each answer below.
  WriteSecrets("[Secrets]\nMetricsToken=tok-123\n");
  const std::vector<std::pair<std::vector<std::string>, int>> tokens = {
      {{}, 403},
      {{"Authorization: Bearer tok-12"}, 403},
      {{"Authorization: Bearer tok-1234"}, 403},
      {{"Authorization: Basic tok-123"}, 403},
      {{"Authorization: Bearer tok-123"}, 200},
  };
  for (const auto& [headers, status] : tokens) {
    EXPECT_EQ(StatusFrom("127.0.0.2", "/metrics", headers), status)
        << (headers.empty() ? "" : headers[0]);
  }
  EXPECT_EQ(StatusFrom("127.0.0.1", "/metrics"), 200);  // local callers need no token

  // A secrets file others can read is refused, and then no remote caller gets in.
  WriteSecrets("[Secrets]\nMetricsToken=tok-123\n", 0644);
  EXPECT_EQ(StatusFrom("127.0.0.2", "/metrics", {"Authorization: Bearer tok-123"}), 403);
  EXPECT_EQ(StatusFrom("127.0.0.1", "/metrics"), 200);
}

TEST_F(MonitoringAccess, UnusableAllowFromEntryIsReportedOnceAndTheRestStillCounts) {
  folder_->WriteSettings("[Monitoring]\nAllowFrom=127.0.0.2/40, 127.0.0.2\n");
  // Clears earlier entries, so that the comparison below sees only what the two requests log.
  env_.TakeEvents();
  EXPECT_EQ(StatusFrom("127.0.0.2", "/metrics"), 200);
  EXPECT_EQ(StatusFrom("127.0.0.2", "/metrics"), 200);
  EXPECT_EQ(env_.TakeEvents(),
            (std::vector<testing::EventEntry>{
                {1, "Monitoring AllowFrom: \"127.0.0.2/40\" is not an address or network"}}));
}

TEST_F(MonitoringAccess, RefusalNamesNothing) {
  testing::HttpConnection connection("127.0.0.1", port_, "127.0.0.2");
  const auto response = connection.Request("GET", "/status.json");
  EXPECT_EQ(response.status, 403);
  EXPECT_EQ(response.body, "Forbidden");
}

}  // namespace
}  // namespace rostermark
