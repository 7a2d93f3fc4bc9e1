// The parts of the multipart layout that do not need a server: the boundary's form, the file
// name taken from a path, the split of a response into lines.
#include "upload/multipart_form.h"

#include <gtest/gtest.h>

#include <regex>

#include "upload/http_send.h"

namespace rostermark::upload {
namespace {

TEST(MultipartForm, BoundaryIsEightUpperCaseHexDigitsAndTheSuffix) {
  EXPECT_EQ(Boundary(0), "00000000_Synapse_boundary");
  EXPECT_EQ(Boundary(0x0FFFFFF6), "0FFFFFF6_Synapse_boundary");
  EXPECT_EQ(Boundary(0xABCDEF), "00ABCDEF_Synapse_boundary");
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(
        std::regex_match(RandomBoundary(0x0FFFFFF7), std::regex("0[0-9A-F]{7}_Synapse_boundary")));
  }
}

TEST(MultipartForm, OnlyTheLastPathComponentIsSent) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"backup.fbk", "backup.fbk"},
      {"C:\\Data\\main.fbk", "main.fbk"},
      {"C:main.fbk", "main.fbk"},
      {"/srv/backups/LOCAL_7_x.zip", "LOCAL_7_x.zip"},
      {"dir\\sub/name with blank.zip", "name with blank.zip"},
      {"ends\\", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NameAfterLastSeparator(c.path), c.name) << c.path;
}

TEST(MultipartForm, ResponseLinesSplitAtEveryKindOfLineBreak) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitLines(""), std::vector<std::string>{});
  EXPECT_EQ(LinesText({"File was", "received"}), "File was\r\nreceived\r\n");
}

}  // namespace
}  // namespace rostermark::upload
