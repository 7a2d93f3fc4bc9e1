// The proxy setting of the environment: lower-case name first, the forms of its value.
#include "platform/internet_proxy.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace rostermark::platform {
namespace {

TEST(InternetProxy, ValueFormsGiveHostAndPort) {
  const struct {
    const char* value;
    const char* host;
    const char* port;
  } cases[] = {
      {"proxy.lan:3128", "proxy.lan", "3128"},
      {"http://proxy.lan:3128/", "proxy.lan", "3128"},
      {"http://user:pw@proxy.lan:81", "proxy.lan", "81"},
      {" proxy.lan ", "proxy.lan", ""},
      {"[::1]:8888", "[::1]", "8888"},
  };
  for (const auto& c : cases) {
    const InternetProxy p = ParseProxySetting(c.value);
    EXPECT_EQ(p.host, c.host) << c.value;
    EXPECT_EQ(p.port, c.port) << c.value;
  }
}

TEST(InternetProxy, LowerCaseNameComesFirstAndEmptyProtocolIsHttp) {
  testing::ScopedEnv lower("https_proxy", "lower:1");
  testing::ScopedEnv upper("HTTPS_PROXY", "upper:2");
  testing::ScopedEnv http("http_proxy", "plain:3");
  EXPECT_EQ(LookupInternetProxy("HTTPS").host, "lower");
  EXPECT_EQ(LookupInternetProxy("").host, "plain");
  {
    testing::ScopedEnv gone("https_proxy", std::nullopt);
    EXPECT_EQ(LookupInternetProxy("https").host, "upper");
  }
  testing::ScopedEnv none("ftp_proxy", std::nullopt);
  testing::ScopedEnv none_upper("FTP_PROXY", std::nullopt);
  EXPECT_EQ(LookupInternetProxy("ftp").host, "");
}

}  // namespace
}  // namespace rostermark::platform
