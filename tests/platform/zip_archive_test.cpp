// The ZIP writer and the no-replace copy on real files: what the archive holds, updates of an
// existing archive, refusals, and what a process killed in the middle leaves behind.
#include "platform/zip_archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/file_copy.h"
#include "support/program_folder.h"

namespace rostermark {
namespace {

using testing::ProgramFolder;
using testing::ReadFile;

// One entry as ReadArchive found it: the uncompressed data, and the compression method as libzip
// reports it.
struct Entry {
  std::string name;
  std::string data;
  std::int32_t method = -1;
};

// Every entry of an archive, read back through libzip (which checks each entry's CRC-32).
std::vector<Entry> ReadArchive(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  // An archive that cannot be opened gives the same empty list as one without entries, so callers
  // check the size before they index.
  if (archive == nullptr) return {};
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    // The data is sized to the uncompressed length first, so that zip_fread can fill it in place.
    Entry entry{stat.name, std::string(stat.size, '\0'), stat.comp_method};
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    const zip_int64_t n = zip_fread(file, entry.data.data(), stat.size);
    // A short read or an error on close replaces the data with a marker, so that the caller's
    // comparison of the content fails.
    if (zip_fclose(file) != 0 || n != static_cast<zip_int64_t>(stat.size)) entry.data = "(bad)";
    entries.push_back(entry);
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return entries;
}

std::string RandomBytes(std::size_t size) {
  // The fixed seed gives the same bytes on each run, so sizes and timings do not vary with the
  // data.
  std::mt19937_64 random(42);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() % 16);  // compressible, not trivially
  return bytes;
}

// GoogleTest builds a new fixture object for each test, so each one starts with a folder object of
// its own.
class ZipArchive : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Folder() + "/" + name; }
  ProgramFolder folder_{false};
};

TEST_F(ZipArchive, AddsDeflatedUnderThePlainNameAndUpdatesAnExistingArchive) {
  const std::string text(100000, 'x');
  folder_.WriteFile("sub/a.fbk", text);
  folder_.WriteFile("sub/b.fbk", "second");
  ASSERT_EQ(platform::ZipFileInto(Path("out.zip"), Path("sub/a.fbk"), "a.fbk", 6), 1);
  auto entries = ReadArchive(Path("out.zip"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.fbk");
  EXPECT_EQ(entries[0].data, text);
  EXPECT_EQ(entries[0].method, ZIP_CM_DEFLATE);
  // A stored entry would take more than 100000 bytes, so the bound shows that the data really was
  // compressed, whatever the method field says.
  EXPECT_LT(std::filesystem::file_size(Path("out.zip")), 2000u);

  // Another entry is added beside it; the same name again replaces the old entry.
  ASSERT_EQ(platform::ZipFileInto(Path("out.zip"), Path("sub/b.fbk"), "b.fbk", 6), 1);
  folder_.WriteFile("sub/a.fbk", "new");
  ASSERT_EQ(platform::ZipFileInto(Path("out.zip"), Path("sub/a.fbk"), "a.fbk", 6), 1);
  entries = ReadArchive(Path("out.zip"));
  ASSERT_EQ(entries.size(), 2u);
  // The order is part of the check: the replaced a.fbk keeps its place in front of b.fbk.
  EXPECT_EQ(entries[0].name + "=" + entries[0].data + " " + entries[1].name + "=" + entries[1].data,
            "a.fbk=new b.fbk=second");

  const auto digest = platform::DigestFile(Path("sub/a.fbk"));
  ASSERT_TRUE(digest);
  // Name, size and CRC must all agree. Each refusal below changes just one of the arguments, and
  // an archive that does not exist is answered with false as well.
  EXPECT_TRUE(platform::ZipEntryMatches(Path("out.zip"), "a.fbk", digest->size, digest->crc));
  EXPECT_FALSE(platform::ZipEntryMatches(Path("out.zip"), "a.fbk", digest->size, ~digest->crc));
  EXPECT_FALSE(platform::ZipEntryMatches(Path("out.zip"), "a.fbk", digest->size + 1, digest->crc));
  EXPECT_FALSE(platform::ZipEntryMatches(Path("out.zip"), "c.fbk", digest->size, digest->crc));
  EXPECT_FALSE(platform::ZipEntryMatches(Path("none.zip"), "a.fbk", digest->size, digest->crc));
}

// ZipFileInto answers 1 for success and 0 for a refusal. A file that is no archive must keep its
// bytes, and a missing source must not leave a new, empty archive behind.
TEST_F(ZipArchive, RefusalsLeaveNoArchiveAndNoDamage) {
  folder_.WriteFile("a.fbk", "data");
  folder_.WriteFile("broken.zip", "this is not an archive");
  EXPECT_EQ(platform::ZipFileInto(Path("broken.zip"), Path("a.fbk"), "a.fbk", 6), 0);
  EXPECT_EQ(ReadFile(Path("broken.zip")), "this is not an archive");
  EXPECT_EQ(platform::ZipFileInto(Path("new.zip"), Path("missing.fbk"), "a.fbk", 6), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("new.zip")));
  EXPECT_EQ(platform::ZipFileInto(Path("no/such/folder.zip"), Path("a.fbk"), "a.fbk", 6), 0);
  // The size 4 is right for "data", but the archive cannot be opened, so the answer is false
  // before any entry could match.
  EXPECT_FALSE(platform::ZipEntryMatches(Path("broken.zip"), "a.fbk", 4, 0));
}

TEST(FileDigest, IsTheZipCrc32) {
  ProgramFolder folder(false);
  folder.WriteFile("check", "123456789");
  const auto digest = platform::DigestFile(folder.Folder() + "/check");
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->size, 9u);
  // This is the well-known check value of CRC-32 for the nine digits "123456789"; another
  // polynomial or bit order would give a different number.
  EXPECT_EQ(digest->crc, 0xCBF43926u);
  EXPECT_FALSE(platform::DigestFile(folder.Folder() + "/missing"));
}

TEST(CopyFileNoReplace, CopiesWithItsDigestAndNeverReplaces) {
  ProgramFolder folder(false);
  const std::string from = folder.Folder() + "/from";
  const std::string to = folder.Folder() + "/to";
  // The 17 extra bytes make the length 3145745, so the last block read is a partial one.
  const std::string data = RandomBytes(3 * 1048576 + 17);  // more than one buffer
  folder.WriteFile("from", data);
  const auto copied = platform::CopyFileNoReplace(from, to);
  ASSERT_TRUE(copied);
  EXPECT_EQ(ReadFile(to), data);
  const auto digest = platform::DigestFile(from);
  // The digest gathered while copying must equal the one from a separate pass over the source.
  EXPECT_EQ(copied->size, digest->size);
  EXPECT_EQ(copied->crc, digest->crc);

  folder.WriteFile("to", "older");
  EXPECT_FALSE(platform::CopyFileNoReplace(from, to));
  EXPECT_EQ(ReadFile(to), "older");
  EXPECT_FALSE(platform::CopyFileNoReplace(folder.Folder() + "/missing", folder.Folder() + "/x"));
  // Nothing but the three files: no temporary copy stays behind after a refusal.
  std::size_t files = 0;
  // The files "from" and "to" are two of the three. A leftover temporary file, or an "x" created
  // for the missing source, would make it four.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Folder())) {
    ++files;
  }
  EXPECT_EQ(files, 3u);
}

// Runs action in a child process and kills it after delay; returns false when the child ended
// before it could be killed (the delay was too long for this machine).
template <class Action>
bool KilledDuring(Action action, std::chrono::milliseconds delay) {
  const pid_t pid = fork();
  if (pid == 0) {
    action();
    // _exit skips the destructors and exit handlers copied from the parent, and keeps the child
    // from running on into the rest of the test.
    _exit(0);
  }
  std::this_thread::sleep_for(delay);
  // A child that has already ended stays a zombie until waitpid, so its pid cannot have been
  // reused. The signal then changes nothing and the status still shows a normal exit, which gives
  // false.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

TEST(KilledWriter, LeavesNoPartialFileUnderTheFinalName) {
  ProgramFolder folder(false);
  const std::string big = folder.Folder() + "/big.fbk";
  const std::string archive = folder.Folder() + "/big.zip";
  {
    // The block around the stream closes and flushes it before a child starts to read the file.
    // The 64 MiB are one random block written 64 times, which gives the writers enough work to be
    // caught in the middle.
    std::ofstream out(big, std::ios::binary);
    const std::string block = RandomBytes(1048576);
    for (int i = 0; i < 64; ++i) out << block;
  }
  folder.WriteFile("old.fbk", "old");
  ASSERT_EQ(platform::ZipFileInto(archive, folder.Folder() + "/old.fbk", "old.fbk", 6), 1);

  bool killed = KilledDuring([&] { platform::ZipFileInto(archive, big, "big.fbk", 6); },
                             std::chrono::milliseconds(300));
  // A child that finished in time has rightly added big.fbk, so the check for one old entry holds
  // only after a kill.
  if (killed) {
    const auto entries = ReadArchive(archive);  // still the old, whole archive
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].data, "old");
  }
  const std::string copy = folder.Folder() + "/copy.fbk";
  killed |=
      KilledDuring([&] { platform::CopyFileNoReplace(big, copy); }, std::chrono::milliseconds(20));
  // Whether or not the child was killed, the final name must be absent or hold the full size; a
  // shorter file there is the failure looked for.
  if (!std::filesystem::exists(copy)) {
    SUCCEED();
  } else {
    EXPECT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(big));
  }
  // The test is skipped only if neither writer was caught; one kill is enough for it to count.
  if (!killed) GTEST_SKIP() << "the writers finished before they could be killed";
}

}  // namespace
}  // namespace rostermark
