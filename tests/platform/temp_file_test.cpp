// Temporary files for tools' input, on either host: the content byte for byte, a name of its
// own each, private, and gone with the object.
#include "platform/temp_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_read.h"
#include "platform/secrets_file.h"

namespace rostermark::platform {
namespace {

TEST(TempFile, HoldsTheContentPrivatelyUntilItGoes) {
  const std::string content("SELECT 1;\r\n\0binary\xFF", 20);
  std::string path;
  {
    const TempFile first(content);
    const TempFile second("");
    path = first.Path();
    EXPECT_NE(first.Path(), second.Path());
    EXPECT_EQ(ReadFileBytes(first.Path()), content);
    EXPECT_EQ(ReadFileBytes(second.Path()), "");
    EXPECT_FALSE(OpenToOthers(first.Path()));
  }
  EXPECT_TRUE(NothingAt(path));
}

}  // namespace
}  // namespace rostermark::platform
