// The secrets file on Linux: its mode bits decide, and a private file is written 0600.
#include "platform/secrets_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/error_of.h"
#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

using testing::ErrorOf;

// The file starts out longer than the new text and with mode 0666, so the write has to drop the
// old tail and also tighten the mode of a file that already exists, not only of one it creates.
TEST(SecretsFilePosix, PrivateFileIsWrittenOwnerOnlyAndNotThroughALink) {
  testing::ProgramFolder folder(false);
  const std::string path = SecretsFileName(folder.Env());
  folder.WriteFile("RostermarkMonitorService.secrets", "old and longer");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  WritePrivateFile(path, "new");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask 07777 drops the file type from st_mode and keeps the setuid, setgid and sticky bits,
  // so none of those may be set either.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadPrivateFile(path), "new");
  const std::string target = folder.Folder() + "/target";
  const std::string link = folder.Folder() + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_NE(ErrorOf([&] { WritePrivateFile(link, "x"); }).find("Cannot write the private file"),
            std::string::npos);
  // The target was never created, so access must still fail: the refused write may not create the
  // file that the link names.
  EXPECT_NE(access(target.c_str(), F_OK), 0);
  // A link that leads nowhere is something.
  EXPECT_FALSE(NothingAt(link));
}

TEST(SecretsFilePosix, OpenToOthersIsAnyBitOfGroupOrOthers) {
  testing::ProgramFolder folder(false);
  const std::string path = SecretsFileName(folder.Env());
  WritePrivateFile(path, "");
  // The owner's own bits do not count, not even execute: 0700 has nothing in the lower six bits.
  for (mode_t mode : {0600, 0400, 0700}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_FALSE(OpenToOthers(path)) << std::oct << mode;
  }
  // A lone execute bit is enough, for the group in 0610 and for others in 0601.
  for (mode_t mode : {0640, 0610, 0601, 0644}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_TRUE(OpenToOthers(path)) << std::oct << mode;
  }
}

TEST(SecretsFilePosix, OwnerOnlyFileIsRead) {
  testing::ProgramFolder folder(false);
  folder.WriteFile("RostermarkMonitorService.secrets", "[Secrets]\nLeadingSalt=pepper\n");
  const std::string path = SecretsFileName(folder.Env());
  // The key is asked for in lower case while the file spells it LeadingSalt, so the lookup must
  // ignore case.
  for (mode_t mode : {0600, 0400, 0700}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(OpenSecretsFile(folder.Env()).ReadString(kSecretsSection, "leadingsalt", ""),
              "pepper")
        << std::oct << mode;
  }
}

TEST(SecretsFilePosix, RefusedWhenGroupOrOthersMayReadOrWrite) {
  testing::ProgramFolder folder(false);
  folder.WriteFile("RostermarkMonitorService.secrets", "[Secrets]\nLeadingSalt=pepper\n");
  const std::string path = SecretsFileName(folder.Env());
  // Read alone or write alone, for either class, is refused. The content stays valid throughout,
  // so only the mode can be the cause.
  for (mode_t mode : {0640, 0620, 0604, 0602, 0644, 0666}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    const std::string message = ErrorOf([&] { OpenSecretsFile(folder.Env()); });
    EXPECT_NE(message.find(path), std::string::npos) << std::oct << mode << ": " << message;
    EXPECT_NE(message.find("group or others"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace rostermark::platform
