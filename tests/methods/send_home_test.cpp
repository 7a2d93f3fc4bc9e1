// Choosing the backup to send home and making its upload file, on real folders: which entry
// counts as a backup and which is newest, the upload file's name (with the numbering when it
// is taken), copy versus compression, and the refusals.
#include "methods/send_home.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "platform/zip_archive.h"
#include "support/error_of.h"
#include "support/program_folder.h"

namespace rostermark {
namespace {

using testing::ErrorOf;
using testing::ReadFile;

class SendHome : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.WriteSettings("[Settings]\nLocalNumber=0042\n");
    folder_.WriteFile("b/.keep", "");
  }
  // Writes backups/<name> with the content and a last-write time of second seconds.
  std::string Backup(const std::string& name, const std::string& content, long second) const {
    const std::string path = Dir() + "/" + name;
    folder_.WriteFile("b/" + name, content);
    const timespec times[2] = {{second, 0}, {second, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }
  std::string Dir() const { return folder_.Folder() + "/b"; }
  std::string Make() const {
    std::string upload;
    EXPECT_EQ(MakeUploadFile(folder_.Env(), Dir(), upload), 0);
    return upload;
  }
  // True iff the archive holds the file under its name, byte for byte.
  static bool Holds(const std::string& archive, const std::string& file) {
    const auto digest = platform::DigestFile(file);
    return digest && platform::ZipEntryMatches(archive, file.substr(file.rfind('/') + 1),
                                               digest->size, digest->crc);
  }

  testing::ProgramFolder folder_{false};
};

TEST_F(SendHome, NewerQvdbupZipIsCopiedNotRecompressed) {
  Backup("main.fbk", "old backup", 1000);
  const std::string zip = Backup("main_QvDbUp_1.zip", "PK not really a zip", 2000);
  EXPECT_EQ(FindNewestBackup(Dir()), zip);
  EXPECT_EQ(FindNewestBackup(Dir() + "/"), zip);
  const std::string upload = Make();
  EXPECT_EQ(upload, Dir() + "/LOCAL_0042_main_QvDbUp_1.zip");
  EXPECT_EQ(ReadFile(upload), "PK not really a zip");
  // The upload file keeps QVDBUP in its name, so it is a backup for the next call too.
  EXPECT_EQ(FindNewestBackup(Dir()), upload);
}

TEST_F(SendHome, WhatCountsAsABackup) {
  const struct {
    const char* name;
    bool backup;
  } cases[] = {
      {"a.fbk", true},      {"a.FBK", true},           {"a.gbk", true},  {"a.Gbk", true},
      {"QVDBUP.ZIP", true}, {"x.qvdbup.zip", true},    {"a.zip", false}, {"a.fbk.bak", false},
      {"fbk", false},       {"QVDBUP.zip.tmp", false}, {".fbk", true},
  };
  for (const auto& c : cases) {
    folder_.WriteFile("one/" + std::string(c.name), "x");
    const std::string found = ErrorOf([&] { FindNewestBackup(folder_.Folder() + "/one"); });
    EXPECT_EQ(found == "(no error)", c.backup) << c.name << ": " << found;
    std::remove((folder_.Folder() + "/one/" + c.name).c_str());
  }
  // A folder with a backup's name is no backup; nor is a missing folder.
  folder_.WriteFile("b/folder.fbk/inner", "x");
  folder_.WriteFile("b/plain.zip", "x");
  EXPECT_EQ(ErrorOf([&] { FindNewestBackup(Dir()); }), "Cannot locate database file in path");
  EXPECT_EQ(ErrorOf([&] { FindNewestBackup(Dir() + "/none"); }),
            "Cannot locate database file in path");
}

TEST_F(SendHome, CapitalExtensionsAreCompressedIntoANewZip) {
  const std::string fbk = Backup("MAIN.FBK", std::string(100'000, 'f'), 1000);
  std::string upload = Make();
  EXPECT_EQ(upload, Dir() + "/LOCAL_0042_MAIN.zip");
  EXPECT_TRUE(Holds(upload, fbk));
  EXPECT_LT(std::filesystem::file_size(upload), 10'000u);  // deflated

  // ".ZIP" is not exactly ".zip": the archive is put into a new one.
  const std::string zip = Backup("X_QVDBUP.ZIP", "inner archive", 3000);
  upload = Make();
  EXPECT_EQ(upload, Dir() + "/LOCAL_0042_X_QVDBUP.zip");
  EXPECT_TRUE(Holds(upload, zip));
}

TEST_F(SendHome, TakenNamesAreNumberedWithoutTheLocalNumber) {
  const std::string fbk = Backup("site.v2.fbk", "backup", 1000);
  const std::vector<std::string> expected = {Dir() + "/LOCAL_0042_site.v2.zip",
                                             Dir() + "/site.v2_1.zip", Dir() + "/site.v2_2.zip"};
  for (const auto& name : expected) {
    // Each upload file is newer, but without QVDBUP in its name it is no backup.
    EXPECT_EQ(Make(), name);
    EXPECT_TRUE(Holds(name, fbk));
    EXPECT_EQ(FindNewestBackup(Dir()), fbk);
  }
}

TEST_F(SendHome, AmongEqualTimesTheFirstListedWins) {
  for (const char* name : {"a.fbk", "b.gbk", "c.fbk", "d.gbk"}) Backup(name, name, 5000);
  Backup("old.fbk", "old", 10);
  std::string first;
  DIR* dir = opendir(Dir().c_str());
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.ends_with("bk") && name != "old.fbk") {
      first = name;
      break;
    }
  }
  closedir(dir);
  EXPECT_EQ(FindNewestBackup(Dir()), Dir() + "/" + first);
}

TEST_F(SendHome, EmptyBackupGivesAnArchiveWithAnEmptyEntry) {
  const std::string fbk = Backup("empty.fbk", "", 1000);
  const std::string upload = Make();
  EXPECT_TRUE(platform::ZipEntryMatches(upload, "empty.fbk", 0, 0));
}

TEST_F(SendHome, MissingLocalNumberAndUnmadeFileAreTold) {
  Backup("main.fbk", "x", 1000);
  folder_.WriteSettings("[Settings]\n");
  std::string upload;
  EXPECT_EQ(ErrorOf([&] { MakeUploadFile(folder_.Env(), Dir(), upload); }),
            "LocalNumber not specifed in " + folder_.SettingsFile());

  // Files may grow no larger than 4 KiB: neither the copy nor the archive can be written.
  folder_.WriteSettings("[Settings]\nLocalNumber=1\n");
  std::mt19937 random(7);
  std::string noise(64 * 1024, '\0');
  for (auto& b : noise) b = static_cast<char>(random());
  Backup("big.fbk", noise, 2000);
  Backup("big_QVDBUP.zip", noise, 1500);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit{};
  limit = old;
  limit.rlim_cur = 4096;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  const std::int32_t archive_code = MakeUploadFile(folder_.Env(), Dir(), upload);
  std::filesystem::remove(Dir() + "/big.fbk");
  const std::int32_t copy_code = MakeUploadFile(folder_.Env(), Dir(), upload);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(archive_code, 1);
  EXPECT_EQ(copy_code, 1);
  EXPECT_EQ(upload, "");
  // Nothing is left under the upload names.
  EXPECT_FALSE(std::filesystem::exists(Dir() + "/LOCAL_1_big.zip"));
  EXPECT_FALSE(std::filesystem::exists(Dir() + "/LOCAL_1_big_QVDBUP.zip"));
}

}  // namespace
}  // namespace rostermark
