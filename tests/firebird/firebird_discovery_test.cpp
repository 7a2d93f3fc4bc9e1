// Installation discovery, aliases, the constructor's local number and database sizes, on real
// files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "firebird/alias_file.h"
#include "firebird/firebird_folder.h"
#include "firebird/firebird_utils.h"
#include "platform/error.h"
#include "support/collect.h"
#include "support/database_header.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

namespace fs = std::filesystem;
using testing::ProgramFolder;

// Compared as a whole, so the wording is part of what callers may rely on. It is expected when
// neither the registry file, the program-files folder nor the system root leads to an
// installation.
constexpr char kNotRegistered[] =
    "A Firebird database server does not appear to be registered in SOFTWARE\\Firebird "
    "Project\\Firebird Server\\Instances";

// Strings in a registry file need a backslash before each backslash and quote: C:\a is written as
// C:\\a. Without this a path holding either character would be read back changed.
std::string RegEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A temporary tree with a registry file and a program-files folder pointed at by the
// host's variables.
class DiscoveryTest : public ::testing::Test {
 protected:
  // None of the three paths exists yet, so a test starts with nothing to discover and adds what it
  // needs. The system root must point into the tree as well: otherwise Firebird packages installed
  // on the machine could be found and the tests that expect a failure would break.
  DiscoveryTest() : root_(false) {
    env_.variables.registry = root_.Folder() + "/registry.reg";
    env_.variables.program_files = root_.Folder() + "/programs";
    env_.variables.system_root = root_.Folder() + "/system";
  }

  // The path comes back without a trailing '/', while the discovery functions return folders with
  // one; callers add it where they compare.
  std::string MakeFolder(const std::string& relative) const {
    const std::string path = root_.Folder() + "/" + relative;
    fs::create_directories(path);
    return path;
  }
  // The same value name also stands under an unrelated key, placed first, so a reader that ignored
  // the key headers would answer /nowhere/Firebird_2_5/. The caller ends each line of values with
  // its own line break.
  void WriteRegistry(const std::string& values, const std::string& key =
                                                    "SOFTWARE\\Firebird Project\\Firebird "
                                                    "Server\\Instances") const {
    root_.WriteFile("registry.reg",
                    "Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
                    "\"Firebird 2.5\"=\"/nowhere/Firebird_2_5/\"\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\" +
                        key + "]\r\n" + values);
  }
  // Gives the folder on success and "error: " plus the message on failure, so that one string
  // comparison covers both outcomes and neither can pass for the other.
  std::string ErrorOf() const {
    try {
      return GetFirebirdFolder(env_);
    } catch (const Exception& e) {
      return "error: " + e.Message();
    }
  }

  ProgramFolder root_;
  testing::TestEnv env_;
};

TEST_F(DiscoveryTest, RegisteredFolderNeedsTheExactNameAndMustExist) {
  // All four folders exist, and the two unsuitable ones differ from the good one only in their
  // last part. A refusal of them is therefore due to the name, and because the fallback is there
  // too it shows as the fallback's path, not as an error.
  const std::string registered = MakeFolder("FB/Firebird_2_5");
  const std::string fallback = MakeFolder("programs/Firebird/Firebird_2_5") + "/";
  const std::string no_name = MakeFolder("FB25");
  const std::string other_case = MakeFolder("FB/firebird_2_5");
  // Value names are matched without regard to case ("firebird 2.5" works), but the folder's own
  // name is not (firebird_2_5 is refused). The result ends in exactly one '/', whether or not the
  // registered value had it.
  const struct {
    std::string values;
    std::string expected;
  } cases[] = {
      {"\"Firebird 2.5\"=\"" + RegEscape(registered) + "\"\r\n", registered + "/"},
      {"\"firebird 2.5\"=\"" + RegEscape(registered) + "/\"\r\n", registered + "/"},
      {"\"Firebird 2.5\"=\"" + RegEscape(no_name) + "/\"\r\n", fallback},
      {"\"Firebird 2.5\"=\"" + RegEscape(other_case) + "/\"\r\n", fallback},
      {"\"Firebird 2.5\"=\"" + RegEscape(registered) + "-gone/\"\r\n", fallback},
      // Absent or empty "Firebird 2.5": DefaultInstance decides, a trailing '/' added.
      {"\"DefaultInstance\"=\"" + RegEscape(registered) + "\"\r\n", registered + "/"},
      {"\"Firebird 2.5\"=\"\"\r\n\"DefaultInstance\"=\"" + RegEscape(registered) + "\"\r\n",
       registered + "/"},
  };
  for (const auto& c : cases) {
    WriteRegistry(c.values);
    EXPECT_EQ(ErrorOf(), c.expected) << c.values;
  }
}

TEST_F(DiscoveryTest, FallsBackToProgramFilesThenFails) {
  EXPECT_EQ(ErrorOf(), std::string("error: ") + kNotRegistered);  // no registry file at all
  const std::string fallback = MakeFolder("programs/Firebird/Firebird_2_5") + "/";
  EXPECT_EQ(ErrorOf(), fallback);
  fs::remove_all(fallback);
  // The registered folder exists but lacks the required name, and the fallback has just been
  // removed: the search must fail and not settle for FB25.
  WriteRegistry("\"Firebird 2.5\"=\"" + RegEscape(MakeFolder("FB25")) + "\"\r\n");
  EXPECT_EQ(ErrorOf(), std::string("error: ") + kNotRegistered);
}

TEST_F(DiscoveryTest, RegistryExportsOfWindowsAreRead) {
  const std::string registered = MakeFolder("x/Firebird_2_5");
  // A 64-bit machine's export holds the 32-bit view below WOW6432Node; Windows writes UTF-16LE.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Firebird Project\\"
      "Firebird Server\\Instances]\r\n\"Firebird 2.5\"=\"" +
      RegEscape(registered) + "\"\r\n";
  // The byte order mark of UTF-16LE, then each character as its low byte followed by a zero byte.
  // This simple widening is right only for ASCII text, which includes the temporary folder's path.
  std::string utf16 = "\xFF\xFE";
  for (char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  root_.WriteFile("registry.reg", utf16);
  EXPECT_EQ(ErrorOf(), registered + "/");

  // hex(2) marks an expandable string, here continued on a second line by the backslash. A value
  // of the wrong type is reported as an error; it does not count as absent, which would lead on to
  // the fallback.
  WriteRegistry("\"Firebird 2.5\"=hex(2):43,00,3a,00,5c,00,\\\r\n  00,00\r\n");
  EXPECT_EQ(ErrorOf(), "error: Invalid data type for 'Firebird 2.5'");
}

TEST(AliasFile, CleansLinesAndFindsTheFirstMatch) {
  ProgramFolder folder(false);
  // The commented line must not answer for "employee", and of the two real entries the earlier
  // wins, whatever its case and the tabs around its '='. A space or '#' inside a path belongs to
  // the path.
  folder.WriteFile("aliases.conf",
                   "# employee = /commented/out.fdb\r\n"
                   "\r\n"
                   "other = /data/other.fdb\r\n"
                   "EMPLOYEE\t=\t/data/EMP.FDB  \r\n"
                   "employee=/data/second.fdb\r\n"
                   "spaced   =   /data/my db.fdb\n"
                   "hash = /data/a#b.fdb\n"
                   "empty =\n");
  const std::string dir = folder.Folder() + "/";
  EXPECT_EQ(GetAliasPath(dir, "employee"), "/data/EMP.FDB");
  EXPECT_EQ(GetAliasPath(dir, "Spaced"), "/data/my db.fdb");
  EXPECT_EQ(GetAliasPath(dir, "hash"), "/data/a#b.fdb");
  // "empty" has a name but no path, and "data" occurs only inside paths: both must fail just like
  // a name that is nowhere in the file.
  for (const char* missing : {"empty", "nosuch", "data"}) {
    try {
      GetAliasPath(dir, missing);
      ADD_FAILURE() << missing;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(),
                std::string("Unable to find alias ") + missing + " in " + dir + "aliases.conf");
    }
  }
  // A folder without an alias file is an exception too, not an empty list of aliases.
  EXPECT_THROW(GetAliasPath(dir + "nowhere/", "employee"), Exception);
}

TEST_F(DiscoveryTest, ConstructorResolvesFilesAndAliases) {
  const std::string install = MakeFolder("programs/Firebird/Firebird_2_5");
  root_.WriteFile("programs/Firebird/Firebird_2_5/aliases.conf", "emp = /data/EMP.FDB\n");
  root_.WriteFile("db.fdb", "x");
  const std::string file = root_.Folder() + "/db.fdb";

  // Only the digits are kept, then padded with zeros on the left to four: "S-42" becomes "42" and
  // then "0042". Longer numbers are not cut. The empty database name is accepted without an alias
  // lookup.
  const struct {
    std::string local;
    std::string expected;
  } numbers[] = {{"S-42", "0042"}, {"", "0000"}, {"AB", "0000"}, {"123456", "123456"}};
  for (const auto& n : numbers) {
    EXPECT_EQ(TFirebirdUtilities(env_, n.local, "", "").LocalNumber(), n.expected) << n.local;
  }
  const TFirebirdUtilities by_file(env_, "1", file, "");
  EXPECT_EQ(by_file.DatabaseName(), file);
  // The alias is written "emp" in the file, and its target was never created here: the constructor
  // takes the path from the alias file without requiring the database to exist.
  EXPECT_EQ(TFirebirdUtilities(env_, "1", "EMP", "").DatabaseName(), "/data/EMP.FDB");
  EXPECT_THROW(TFirebirdUtilities(env_, "1", "nosuch", ""), Exception);

  // An existing file needs no alias file, and no installation at all.
  fs::remove_all(install);
  EXPECT_EQ(TFirebirdUtilities(env_, "1", file, "").DatabaseName(), file);
  // With the installation gone there is no alias file to search, so the message is about the
  // missing server, not about an unknown alias.
  try {
    TFirebirdUtilities(env_, "1", "EMP", "");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kNotRegistered);
  }
}

TEST(DatabaseSize, ReportsTheFull64BitSizeOrInvalidHandle) {
  ProgramFolder folder(false);
  const std::string big = folder.Folder() + "/big.fdb";
  testing::WriteDatabaseHeader(big);
  {
    // Opened without O_TRUNC, so the header just written stays and the file is only extended. The
    // size is 5368709243 bytes; cut to 32 bits it would read 1073741947. The shift needs the
    // 64-bit type, as 5 << 30 does not fit an int.
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (std::int64_t{5} << 30) + 123), 0);  // sparse: takes no space
    close(fd);
  }
  // Filled beforehand so that the check below proves the text is cleared on success.
  std::string output = "stale";
  std::int64_t size = 0;
  EXPECT_EQ(Collect(TFirebirdUtilities(folder.Env(), "1", big, "").GetDatabaseSize(size), output),
            0);
  EXPECT_EQ(size, (std::int64_t{5} << 30) + 123);
  EXPECT_EQ(output, "");  // success carries no text

  // A file that vanished after the object was made, and no database at all.
  const std::string path = folder.Folder() + "/vanishing.fdb";
  // The file must exist while the constructor runs, or its path would be looked up as an alias and
  // throw. Removing it afterwards leaves the failure to GetDatabaseSize.
  folder.WriteFile("vanishing.fdb", "");
  const TFirebirdUtilities vanishing(folder.Env(), "1", path, "");
  fs::remove(path);
  const TFirebirdUtilities nothing(folder.Env(), "1", "", "");
  for (const TFirebirdUtilities* utilities : {&vanishing, &nothing}) {
    // size still holds an earlier result here, so -1 shows that a failure overwrites it.
    EXPECT_EQ(Collect(utilities->GetDatabaseSize(size), output), 1);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(output, "Invalid file handle ");
  }
}

// The official archive's tree ("/opt/firebird", here below $ProgramFiles): tools in its bin/,
// databases.conf before aliases.conf, blocks skipped, Firebird's macros expanded.
TEST_F(DiscoveryTest, ArchiveTreeUnderProgramFilesWithDatabasesConf) {
  const std::string tree = MakeFolder("programs/firebird") + "/";
  EXPECT_EQ(ErrorOf(), std::string("error: ") + kNotRegistered);  // no bin/ yet
  MakeFolder("programs/firebird/bin");
  root_.WriteFile("programs/firebird/bin/gstat", "");
  // The blocks come in both forms, with the brace on a line of its own and at the end of an entry.
  // In the second form the path must lose the brace: "/data/x.fdb".
  root_.WriteFile("programs/firebird/databases.conf",
                  "security.db = $(dir_secDb)/security3.fdb\n"
                  "{\n"
                  "\tRemoteAccess = false\n"
                  "}\n"
                  "employee = $(dir_sampleDb)/employee.fdb\n"
                  "inblock = /data/x.fdb {\n"
                  "\tDefaultDbCachePages = 50\n"
                  "}\n"
                  "here = $(this)/here.fdb\n"
                  "odd = $(dir_nosuch)/a.fdb\n");
  // "employee" is in both files with different paths; the entry of databases.conf has to win,
  // while "legacy" is still found here.
  root_.WriteFile("programs/firebird/aliases.conf",
                  "employee = /old/employee.fdb\nlegacy = /data/legacy.fdb\n");

  const FirebirdInstallation fb = FindFirebirdInstallation(env_);
  EXPECT_EQ(fb.bin, tree + "bin/");
  EXPECT_FALSE(fb.shared_bin);
  EXPECT_EQ(GetFirebirdFolder(env_), tree);
  EXPECT_EQ(ToolPath(fb, "gstat"), tree + "bin/gstat");
  const auto aliases = ReadAliases(fb);
  // The order counts as well: entries as they stand in databases.conf, then those only
  // aliases.conf has. $(this) becomes the folder of the configuration file, and an unknown macro
  // stays as written.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"security.db", tree + "security3.fdb"},
      {"employee", tree + "examples/empbuild/employee.fdb"},
      {"inblock", "/data/x.fdb"},
      {"here", tree + "here.fdb"},
      {"odd", "$(dir_nosuch)/a.fdb"},
      {"legacy", "/data/legacy.fdb"}};
  EXPECT_EQ(aliases, expected);
  EXPECT_EQ(GetAliasPath(fb, "EMPLOYEE"), tree + "examples/empbuild/employee.fdb");
  EXPECT_THROW(GetAliasPath(fb, "RemoteAccess"), Exception);  // a block's setting, not an alias

  // The registry file keeps priority over what is discovered.
  const std::string registered = MakeFolder("FB/Firebird_2_5") + "/";
  // This folder has no bin/ of its own, yet its path is what comes back: a registered folder is
  // taken even while a complete tree stands under program files.
  WriteRegistry("\"Firebird 2.5\"=\"" + RegEscape(registered) + "\"\r\n");
  EXPECT_EQ(FindFirebirdInstallation(env_).bin, registered + "bin/");
}

// Debian's packages as installed on this machine (firebird3.0-server, firebird3.0-utils): tools
// in the shared /usr/bin, which is never taken for Firebird's own folder.
TEST(DebianPackages, AreFoundWithTheirAliasesAndTools) {
  ProgramFolder root(false);
  testing::TestEnv env;
  // The registry file does not exist yet and the program-files folder is empty, so neither can
  // answer first. The cleared system root makes the search look at the machine's real folders,
  // which is why this test needs the packages installed.
  env.variables.registry = root.Folder() + "/registry.reg";
  env.variables.program_files = root.Folder();
  env.variables.system_root.clear();
  const FirebirdInstallation fb = FindFirebirdInstallation(env);
  EXPECT_EQ(fb.layout, "debian");
  EXPECT_EQ(fb.bin, "/usr/bin/");
  EXPECT_EQ(fb.config, "/etc/firebird/3.0/");
  EXPECT_TRUE(fb.shared_bin);
  EXPECT_EQ(ToolPath(fb, "gbak"), "/usr/bin/gbak");
  EXPECT_EQ(ToolPath(fb, "gfix"), "/usr/bin/gfix");
  // Debian's name for this tool differs, so tool paths have to come from ToolPath; appending the
  // usual name to bin would miss it.
  EXPECT_EQ(ToolPath(fb, "gstat"), "/usr/bin/fbstat");
  // The only programs KillTasks may end in the shared folders: the installed server's own.
  EXPECT_EQ(fb.server_programs,
            (std::vector<std::string>{"/usr/sbin/firebird", "/usr/sbin/fbguard"}));
  for (const std::string& program : fb.server_programs) EXPECT_TRUE(fs::exists(program)) << program;
  // Debian's databases.conf names the security database through $(dir_secDb): the expansion
  // must give the file the package installed.
  const std::string security = GetAliasPath(fb, "security.db");
  EXPECT_EQ(security, "/var/lib/firebird/3.0/system/security3.fdb");
  EXPECT_TRUE(fs::exists(security));
  // GetFirebirdFolder has only a folder to return and so cannot tell its caller that it is shared.
  // It must refuse even though FindFirebirdInstallation succeeds on the same variables.
  try {
    GetFirebirdFolder(env);
    ADD_FAILURE() << "a shared system folder was taken for Firebird's own";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kNotRegistered);
  }

  // What /install records reads back as the same installation.
  root.WriteFile("registry.reg", RegistryTextFor(fb));
  // The system root now names a folder that does not exist, so the packages cannot be discovered a
  // second time: what is found below comes from the recorded text alone.
  env.variables.system_root = root.Folder() + "/none";
  const FirebirdInstallation recorded = FindFirebirdInstallation(env);
  EXPECT_EQ(recorded.layout, "debian");
  EXPECT_EQ(recorded.bin, fb.bin);
  EXPECT_EQ(recorded.config, fb.config);
  EXPECT_EQ(recorded.root, fb.root);
  EXPECT_EQ(recorded.server_programs, fb.server_programs);
  // The alias goes through $(dir_secDb) again, so this also shows that a recorded installation
  // still expands Debian's macros to the same folders.
  EXPECT_EQ(GetAliasPath(recorded, "security.db"), security);
}

}  // namespace
}  // namespace rostermark
