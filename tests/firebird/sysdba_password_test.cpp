// Password resolution: the order of the sources and the derivation from the local number, with
// a real secrets file and a real sibling settings file beside a temporary program folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "firebird/cipher_pack.h"
#include "firebird/password_source.h"
#include "firebird/sysdba_utils.h"
#include "platform/error.h"
#include "platform/file_locations.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

using testing::ProgramFolder;

// 105 characters; its letters lower-case to themselves or to a distinct neighbour, so every
// position below shows in the result.
const std::string kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz" + std::string(43, '.');

std::string At(std::initializer_list<int> positions) {
  std::string out;
  for (int p : positions) out += static_cast<char>(std::tolower(kAlphabet[p - 1]));
  return out;
}

TEST(DerivePassword, WalksTheTableByParityDigitRootAndSeed) {
  // Positions worked out by hand from the rules: 7 is odd (from 106 downwards, digit root 7,
  // seed 7777); 7777 shares the seed but has digit root 1; 42 is even (from 0 upwards, root 6,
  // seed 4242); 12345 keeps its own first four digits (root 6, odd).
  EXPECT_EQ(DerivePassword(7, kAlphabet), At({99, 92, 85, 78, 71, 64, 57, 50}));
  EXPECT_EQ(DerivePassword(7777, kAlphabet), At({105, 98, 97, 90, 89, 82, 81, 74}));
  EXPECT_EQ(DerivePassword(42, kAlphabet), At({6, 10, 16, 18, 24, 28, 34, 36}));
  EXPECT_EQ(DerivePassword(12345, kAlphabet), At({100, 99, 93, 91, 85, 82, 76, 72}));
  EXPECT_NE(DerivePassword(7, kAlphabet), DerivePassword(7777, kAlphabet));
  EXPECT_EQ(DerivePassword(42, kAlphabet), DerivePassword(42, kAlphabet));
  EXPECT_EQ(DerivePassword(42, kAlphabet).size(), 8u);
}

// A program folder with a secrets file and, one folder up, the sibling's settings file.
class PasswordSources : public ::testing::Test {
 protected:
  PasswordSources() : program_(false) {
    program_.WriteFile("bin/RostermarkMonitorService", "");
    env_.files = platform::LocateFiles(program_.Folder() + "/bin/RostermarkMonitorService");
    WriteSecrets("[Secrets]\nPasswordAlphabet=" + kAlphabet +
                 "\nSysdbaPassPhrase=Test passphrs!\nDefaultSysdbaPassword=factory-pw\n");
  }
  void WriteSecrets(const std::string& content) {
    const std::string path = program_.Folder() + "/bin/RostermarkMonitorService.secrets";
    program_.WriteFile("bin/RostermarkMonitorService.secrets", content);
    chmod(path.c_str(), 0600);
  }
  void WriteStored(const std::string& value) {
    program_.WriteFile("RostermarkUtils_.ini", "[Custom]\r\nData=" + value + "\r\n");
  }

  ProgramFolder program_;
  testing::TestEnv env_;  // the program in bin/
};

TEST_F(PasswordSources, StoredValueWinsThenDefaultThenDerivation) {
  EXPECT_EQ(GetSysdbaPassword(env_, 0, true), "factory-pw");  // no sibling file
  EXPECT_EQ(GetSysdbaPassword(env_, 42, true), DerivePassword(42, kAlphabet));

  WriteStored("MYvuijpXcvPqt2F04qR5ZSXqnf5fJRmX");  // "masterkey" under the pass phrase
  EXPECT_EQ(GetSysdbaPassword(env_, 0, true), "masterkey");
  EXPECT_EQ(GetSysdbaPassword(env_, 42, true), "masterkey");
  EXPECT_EQ(GetSysdbaPassword(env_, 42, false), DerivePassword(42, kAlphabet));

  WriteStored("MYvuijpXcvOH1hIAh9YSAA==");  // the empty text falls through
  EXPECT_EQ(GetSysdbaPassword(env_, 0, true), "factory-pw");

  WriteStored("abc!");
  try {
    GetSysdbaPassword(env_, 42, true);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid Base64 Character");
  }
}

TEST_F(PasswordSources, MissingSecretsFailClosedAndNameTheKey) {
  WriteSecrets("[Secrets]\nPasswordAlphabet=short\n");
  const struct {
    std::int32_t number;
    std::string key;
  } cases[] = {{0, "DefaultSysdbaPassword"}, {42, "PasswordAlphabet"}};
  for (const auto& c : cases) {
    try {
      GetSysdbaPassword(env_, c.number, true);
      ADD_FAILURE() << c.key;
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.key), std::string::npos) << e.Message();
    }
  }
  WriteStored("MYvuijpXcvPqt2F04qR5ZSXqnf5fJRmX");
  // No pass phrase for the stored value.
  EXPECT_THROW(GetSysdbaPassword(env_, 42, true), Exception);
}

// Debian's packages keep the server's password in a shell file of their own; it is the last
// source, after everything an administrator sets up on purpose, and only for that layout.
TEST_F(PasswordSources, DebiansPasswordFileComesAfterEveryConfiguredSource) {
  program_.WriteFile("etc/SYSDBA.password",
                     "# Password for firebird SYSDBA user\nISC_USER=sysdba\n"
                     "ISC_PASSWORD=\"from \\\"debian\\\"\"\n");
  FirebirdInstallation debian{
      "debian", "/usr/lib/x/", "/usr/bin/", program_.Folder() + "/etc/", true, {}, {}};
  FirebirdInstallation tree = debian;
  tree.layout = "tree";
  const std::string settings = program_.Folder() + "/bin/RostermarkMonitorService.ini";
  const std::string secrets = program_.Folder() + "/bin/RostermarkMonitorService.secrets";
  const std::string debian_file = program_.Folder() + "/etc/SYSDBA.password";

  // Configured sources keep their order on both layouts.
  for (const auto* fb : {&debian, &tree}) {
    EXPECT_EQ(ResolveSysdbaPassword(env_, *fb, "0042", "custom").source,
              "CustomPassword in " + settings);
    EXPECT_EQ(ResolveSysdbaPassword(env_, *fb, "0042", "").password, DerivePassword(42, kAlphabet));
    EXPECT_EQ(ResolveSysdbaPassword(env_, *fb, "0000", "").password, "factory-pw");
  }
  // The package's secrets name neither: Debian's own file answers, and the tree still fails,
  // naming what is missing.
  WriteSecrets("[Secrets]\nLeadingSalt=x\n");
  const SysdbaPassword found = ResolveSysdbaPassword(env_, debian, "0042", "");
  EXPECT_EQ(found.password, "from \"debian\"");
  EXPECT_EQ(found.source, "ISC_PASSWORD in " + debian_file);
  EXPECT_EQ(ResolveSysdbaPassword(env_, debian, "0000", "").password, "from \"debian\"");
  try {
    ResolveSysdbaPassword(env_, tree, "0042", "");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "PasswordAlphabet not specified in " + secrets);
  }
  // A stored value of the sibling utility still wins over Debian's file.
  WriteSecrets("[Secrets]\nSysdbaPassPhrase=Test passphrs!\n");
  WriteStored("MYvuijpXcvPqt2F04qR5ZSXqnf5fJRmX");
  EXPECT_EQ(ResolveSysdbaPassword(env_, debian, "0042", "").password, "masterkey");

  // Without a readable file the Debian layout fails too, and says where it looked.
  WriteStored("");
  std::filesystem::remove(debian_file);
  try {
    ResolveSysdbaPassword(env_, debian, "0042", "");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("PasswordAlphabet not specified"), std::string::npos);
    EXPECT_NE(e.Message().find(debian_file), std::string::npos) << e.Message();
  }
}

TEST(ReadShellPassword, TakesTheAssignmentAsTheShellWouldRead) {
  ProgramFolder folder(false);
  const std::string file = folder.Folder() + "/SYSDBA.password";
  const struct {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"ISC_USER=sysdba\nISC_PASSWORD=\"Ab1 x\"\n", "Ab1 x"},
      {"ISC_PASSWORD='a\\\"b'\n", "a\\\"b"},  // single quotes keep everything
      {"ISC_PASSWORD=\"a\\$b\\\\c\"\n", "a$b\\c"},
      {"  export ISC_PASSWORD=plain\r\n", "plain"},
      {"#ISC_PASSWORD=old\nISC_PASSWORD=new\n", "new"},
      {"ISC_PASSWORD=\"\"\n", std::nullopt},
      {"ISC_USER=sysdba\n", std::nullopt},
  };
  for (const auto& c : cases) {
    folder.WriteFile("SYSDBA.password", c.text);
    EXPECT_EQ(ReadShellPassword(file), c.expected) << c.text;
  }
  EXPECT_EQ(ReadShellPassword(folder.Folder() + "/missing"), std::nullopt);
}

}  // namespace
}  // namespace rostermark
