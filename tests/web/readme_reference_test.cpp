// The README's method reference follows the method table: every published method, and no other,
// in the table's order, each with its path in the order of its parameters and a curl line that
// gives as many arguments.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rest/method_catalogue.h"

namespace rostermark {
namespace {

struct ReferenceEntry {
  std::string name;
  std::string path;  // the "GET /datasnap/..." text
  std::string curl;  // the curl line's URL path after TServerMonitor/
};

constexpr char kPrefix[] = "/datasnap/rest/TServerMonitor/";

std::vector<ReferenceEntry> ReadReference() {
  std::ifstream in(std::string(RM_SOURCE_DIR) + "/README.md");
  std::vector<ReferenceEntry> entries;
  bool in_reference = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) in_reference = line == "## Method reference";
    if (!in_reference) continue;
    if (line.starts_with("### `") && line.ends_with("`")) {
      entries.push_back({line.substr(5, line.size() - 6), "", ""});
    } else if (!entries.empty() && entries.back().path.empty() && line.starts_with("`GET ")) {
      entries.back().path = line.substr(5, line.find('`', 1) - 5);
    } else if (!entries.empty() && line.starts_with("    curl ")) {
      const auto at = line.find(kPrefix);
      if (at != std::string::npos) entries.back().curl = line.substr(at + sizeof(kPrefix) - 1);
    }
  }
  return entries;
}

std::size_t Segments(const std::string& path) {
  std::size_t count = 1;
  for (char c : path) count += c == '/';
  return count;
}

TEST(ReadmeReference, ListsEveryPublishedMethodWithItsArgumentsInOrder) {
  const auto& catalogue = rest::MethodCatalogue();
  const std::vector<ReferenceEntry> reference = ReadReference();
  std::vector<std::string> documented, published;
  for (const auto& entry : reference) documented.push_back(entry.name);
  for (const auto& method : catalogue) published.push_back(method.name);
  ASSERT_EQ(documented, published);

  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const rest::MethodEntry& method = catalogue[i];
    std::string path = std::string(kPrefix) + method.name;
    for (const auto& param : method.params) path += "/<" + param.name + ">";
    EXPECT_EQ(reference[i].path, path) << method.name;
    ASSERT_FALSE(reference[i].curl.empty()) << method.name << ": no curl line";
    EXPECT_TRUE(reference[i].curl.starts_with(method.name)) << reference[i].curl;
    EXPECT_EQ(Segments(reference[i].curl), method.params.size() + 1) << reference[i].curl;
  }
}

}  // namespace
}  // namespace rostermark
