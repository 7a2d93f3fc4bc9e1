// The secrets file on either host: where it lies, what is refused whatever the host's rights,
// and that a file written private is accepted.
#include "platform/secrets_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/error_of.h"
#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

using testing::ErrorOf;

TEST(SecretsFile, PathIsProgramPathWithSecretsExtension) {
  testing::ProgramFolder folder(false);
  // The other tests rely on this name when they put a file in the folder under its literal name
  // and then open it through the environment.
  EXPECT_EQ(SecretsFileName(folder.Env()), folder.Folder() + "/RostermarkMonitorService.secrets");
}

TEST(SecretsFile, MissingFileOrFolderInItsPlaceIsRefusedByName) {
  testing::ProgramFolder folder(false);
  const std::string path = SecretsFileName(folder.Env());
  EXPECT_EQ(ErrorOf([&] { OpenSecretsFile(folder.Env()); }),
            "The secrets file " + path + " is missing");
  // A folder at the path exists but cannot be read as a file, so it gets its own message instead
  // of being called missing.
  ASSERT_TRUE(std::filesystem::create_directory(path));
  EXPECT_EQ(ErrorOf([&] { OpenSecretsFile(folder.Env()); }),
            "The secrets file " + path + " is not a file");
}

// A private file is read back whole; writing it again replaces it (a shorter content leaves
// nothing of the longer one behind).
TEST(SecretsFile, WrittenPrivateFileIsAcceptedAndReplaced) {
  testing::ProgramFolder folder(false);
  const std::string path = SecretsFileName(folder.Env());
  WritePrivateFile(path, "[Secrets]\nLeadingSalt=pepper and salt\n");
  EXPECT_EQ(OpenSecretsFile(folder.Env()).ReadString(kSecretsSection, "leadingsalt", ""),
            "pepper and salt");
  WritePrivateFile(path, "[Secrets]\nA=1\n");
  EXPECT_EQ(ReadPrivateFile(path), "[Secrets]\nA=1\n");
  // The folder "none" does not exist and the write must fail, not create it. Only the front of the
  // message is searched for, because the text after the colon is the cause of the failure.
  EXPECT_NE(ErrorOf([&] {
              WritePrivateFile(folder.Folder() + "/none/x.secrets", "");
            }).find("Cannot write the private file " + folder.Folder() + "/none/x.secrets: "),
            std::string::npos);
}

TEST(SecretsFile, NothingAtAndOpenToOthersOfMissingAndPrivateFiles) {
  testing::ProgramFolder folder(false);
  const std::string path = SecretsFileName(folder.Env());
  EXPECT_TRUE(NothingAt(path));
  // A path whose parent folders are missing counts as nothing too, not as an error.
  EXPECT_TRUE(NothingAt(folder.Folder() + "/no/such/folder"));
  // False is also the answer for a missing file, so it does not show by itself that a private file
  // exists; NothingAt tells the two apart.
  EXPECT_FALSE(OpenToOthers(path));
  WritePrivateFile(path, "[Secrets]\n");
  EXPECT_FALSE(NothingAt(path));
  EXPECT_FALSE(NothingAt(folder.Folder()));
  EXPECT_FALSE(OpenToOthers(path));
}

TEST(SecretsFile, LargerThanTheLimitIsRefused) {
  testing::ProgramFolder folder(false);
  const std::string path = SecretsFileName(folder.Env());
  // The limit is inclusive: 65536 bytes are read back whole and 65537 are refused. Writing does
  // not enforce it, only reading does, which is how the test can create the larger file.
  WritePrivateFile(path, std::string(kMaxSecretsBytes, 'x'));
  EXPECT_EQ(ReadPrivateFile(path).size(), static_cast<std::size_t>(kMaxSecretsBytes));
  WritePrivateFile(path, std::string(kMaxSecretsBytes + 1, 'x'));
  // The message is compared with the number written out, so a change of kMaxSecretsBytes must be
  // made here as well.
  EXPECT_EQ(ErrorOf([&] { ReadPrivateFile(path); }),
            "The secrets file " + path + " is larger than 65536 bytes");
}

}  // namespace
}  // namespace rostermark::platform
