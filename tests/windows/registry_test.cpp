// The real registry behind RegistryKey: keys written with the system's own reg.exe (as an
// installer or an administrator would), read back through the same calls as the .reg stand-in,
// with the same results: texts, "" for a missing value, the read error for any other type.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "platform/registry_file.h"
#include "platform/win32_text.h"

namespace rostermark::platform {
namespace {

constexpr char kKey[] = "SOFTWARE\\Rostermark Test\\Instances";

// Runs reg.exe with the arguments; true when it succeeded.
bool Reg(const std::string& arguments) {
  const std::wstring command = WideText("reg.exe " + arguments + " >NUL 2>NUL");
  return _wsystem(command.c_str()) == 0;
}

class RealRegistry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string key = "\"HKLM\\" + std::string(kKey) + "\"";
    Reg("delete " + key + " /f");
    ASSERT_TRUE(
        Reg("add " + key + " /v DefaultInstance /t REG_SZ /d \"C:\\Program Files\\Fb\" /f"));
    ASSERT_TRUE(Reg("add " + key + " /ve /t REG_SZ /d unnamed /f"));
    ASSERT_TRUE(Reg("add " + key + " /v Empty /t REG_SZ /d \"\" /f"));
    ASSERT_TRUE(Reg("add " + key + " /v Port /t REG_DWORD /d 3050 /f"));
    ASSERT_TRUE(Reg("add " + key + " /v Expanded /t REG_EXPAND_SZ /d \"%SystemRoot%\" /f"));
  }
  static void TearDownTestSuite() { Reg("delete \"HKLM\\SOFTWARE\\Rostermark Test\" /f"); }
};

TEST_F(RealRegistry, TextValuesByNameIgnoringCase) {
  const HostVariables variables;
  // The key's path, too, is matched without regard to letter case.
  const auto key = RegistryKey::OpenLocalMachine(variables, "software\\ROSTERMARK TEST\\instances");
  ASSERT_TRUE(key.has_value());
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"DefaultInstance", "C:\\Program Files\\Fb"},
      {"defaultinstance", "C:\\Program Files\\Fb"},
      {"", "unnamed"},  // the key's default value, "@" in an export
      {"Empty", ""},
      {"Absent", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(key->ReadString(c.name), c.text) << c.name;
}

TEST_F(RealRegistry, ValuesOfOtherTypesGiveTheReadError) {
  const auto key = RegistryKey::OpenLocalMachine(HostVariables{}, kKey);
  ASSERT_TRUE(key.has_value());
  for (const char* name : {"Port", "Expanded"}) {
    try {
      key->ReadString(name);
      ADD_FAILURE() << name << " read as a text";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Invalid data type for '" + std::string(name) + "'");
    }
  }
}

TEST_F(RealRegistry, MissingKeyIsNothing) {
  EXPECT_FALSE(RegistryKey::OpenLocalMachine(HostVariables{}, "SOFTWARE\\Rostermark Test\\None"));
  EXPECT_FALSE(RegistryKey::OpenLocalMachine(HostVariables{}, "SOFTWARE\\No Such Vendor\\X"));
}

}  // namespace
}  // namespace rostermark::platform
