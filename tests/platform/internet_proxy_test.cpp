// The proxy setting of the proxy variables: lower-case name first, the forms of its value.
#include "platform/internet_proxy.h"

#include <gtest/gtest.h>

#include "platform/host_variables.h"

namespace rostermark::platform {
namespace {

// The scheme, the user with the password, the closing slash and outer blanks are dropped. A
// missing port stays empty instead of being filled in. An IPv6 host keeps its brackets, so its
// port starts after the closing bracket, not at the first colon.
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
  HostVariables variables;
  variables.proxies = {
      {"https_proxy", "lower:1"}, {"HTTPS_PROXY", "upper:2"}, {"http_proxy", "plain:3"}};
  // The protocol's own letter case does not matter: HTTPS still finds the lower-case variable
  // first.
  EXPECT_EQ(LookupInternetProxy(variables, "HTTPS").host, "lower");
  EXPECT_EQ(LookupInternetProxy(variables, "").host, "plain");
  variables.proxies.erase("https_proxy");
  EXPECT_EQ(LookupInternetProxy(variables, "https").host, "upper");
  // A protocol without a variable gets an empty host and does not borrow the one of http.
  EXPECT_EQ(LookupInternetProxy(variables, "ftp").host, "");
}

}  // namespace
}  // namespace rostermark::platform
