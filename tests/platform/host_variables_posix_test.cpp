// Variable names are case-sensitive on Linux (on Windows the two names below are one variable).
#include "platform/host_variables.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace rostermark::platform {
namespace {

TEST(HostVariables, ProxyNamesDifferingInLetterCaseAreTwoVariables) {
  const testing::ScopedEnv https("https_proxy", "lower:1");
  const testing::ScopedEnv upper("HTTPS_PROXY", "upper:2");
  const HostVariables read = ReadHostVariables();
  EXPECT_EQ(read.Proxy("https_proxy"), "lower:1");
  EXPECT_EQ(read.Proxy("HTTPS_PROXY"), "upper:2");
}

}  // namespace
}  // namespace rostermark::platform
