#include "platform/secrets_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/error.h"
#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "<no error>";
}

TEST(SecretsFile, PathIsProgramPathWithSecretsExtension) {
  testing::ProgramFolder folder(false);
  EXPECT_EQ(SecretsFileName(folder.Env()), folder.Folder() + "/RostermarkMonitorService.secrets");
}

TEST(SecretsFile, OwnerOnlyFileIsRead) {
  testing::ProgramFolder folder(false);
  folder.WriteFile("RostermarkMonitorService.secrets", "[Secrets]\nLeadingSalt=pepper\n");
  const std::string path = SecretsFileName(folder.Env());
  for (mode_t mode : {0600, 0400, 0700}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(OpenSecretsFile(folder.Env()).ReadString(kSecretsSection, "leadingsalt", ""),
              "pepper")
        << std::oct << mode;
  }
}

TEST(SecretsFile, RefusedWhenGroupOrOthersMayReadOrWrite) {
  testing::ProgramFolder folder(false);
  folder.WriteFile("RostermarkMonitorService.secrets", "[Secrets]\nLeadingSalt=pepper\n");
  const std::string path = SecretsFileName(folder.Env());
  for (mode_t mode : {0640, 0620, 0604, 0602, 0644, 0666}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    const std::string message = ErrorOf([&] { OpenSecretsFile(folder.Env()); });
    EXPECT_NE(message.find(path), std::string::npos) << std::oct << mode << ": " << message;
    EXPECT_NE(message.find("group or others"), std::string::npos) << message;
  }
}

TEST(SecretsFile, MissingFileOrFolderInItsPlaceIsRefusedByName) {
  testing::ProgramFolder folder(false);
  const std::string path = SecretsFileName(folder.Env());
  EXPECT_EQ(ErrorOf([&] { OpenSecretsFile(folder.Env()); }),
            "The secrets file " + path + " is missing");
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(ErrorOf([&] { OpenSecretsFile(folder.Env()); }),
            "The secrets file " + path + " is not a file");
}

}  // namespace
}  // namespace rostermark::platform
