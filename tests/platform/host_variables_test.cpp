// The one reader of the process environment: each variable lands in its member, an empty one
// counts as unset, and of the rest only the proxy variables are kept.
#include "platform/host_variables.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace rostermark::platform {
namespace {

TEST(HostVariables, EachVariableLandsInItsMember) {
  const testing::ScopedEnv variables[] = {
      {"ROSTERMARK_EVENTLOG", "stderr"},  {"ROSTERMARK_REGISTRY", "/r/registry.reg"},
      {"ROSTERMARK_SYSTEM_ROOT", "/sys"}, {"ROSTERMARK_SERVICE_MANAGER", "lsb"},
      {"ROSTERMARK_INIT_DIR", "/init"},   {"ROSTERMARK_UNIT_DIR", "/units"},
      {"ProgramFiles", "/programs"},
  };
  const HostVariables read = ReadHostVariables();
  EXPECT_EQ(read.event_log, "stderr");
  EXPECT_EQ(read.registry, "/r/registry.reg");
  EXPECT_EQ(read.system_root, "/sys");
  EXPECT_EQ(read.service_manager, "lsb");
  EXPECT_EQ(read.init_dir, "/init");
  EXPECT_EQ(read.unit_dir, "/units");
  EXPECT_EQ(read.program_files, "/programs");
}

TEST(HostVariables, ProxiesKeepTheirNamesAndEmptyValuesCountAsUnset) {
  const testing::ScopedEnv https("https_proxy", "lower:1");
  const testing::ScopedEnv empty("ftp_proxy", "");
  const testing::ScopedEnv registry("ROSTERMARK_REGISTRY", "");
  const testing::ScopedEnv other("RM_NOT_A_PROXY_X", "x");
  const HostVariables read = ReadHostVariables();
  EXPECT_EQ(read.Proxy("https_proxy"), "lower:1");
  EXPECT_EQ(read.proxies.count("ftp_proxy"), 0U);
  EXPECT_EQ(read.Proxy("ftp_proxy"), "");
  EXPECT_EQ(read.proxies.count("RM_NOT_A_PROXY_X"), 0U);
  EXPECT_EQ(read.registry, "");
}

}  // namespace
}  // namespace rostermark::platform
