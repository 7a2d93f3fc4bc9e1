#include "web/js_client_generator.h"

#include <gtest/gtest.h>

#include <string>

#include "rest/method_catalogue.h"

namespace rostermark::web {
namespace {

size_t CountOccurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// Every published method gets exactly one client function, named after it and taking its
// parameters by name in order, and one entry of the catalogue data for the invoker page.
TEST(ClientScript, OneFunctionAndOneDataEntryPerPublishedMethod) {
  const std::string script = GenerateClientScript();
  const auto& catalogue = rest::MethodCatalogue();
  ASSERT_FALSE(catalogue.empty());
  EXPECT_EQ(CountOccurrences(script, "TServerMonitor.prototype."), catalogue.size());
  for (const auto& entry : catalogue) {
    std::string params;
    std::string data = "{ name: \"" + entry.name + "\", params: [";
    for (size_t i = 0; i < entry.params.size(); ++i) {
      const auto& param = entry.params[i];
      params += (i == 0 ? "" : ", ") + param.name;
      data += (i == 0 ? "" : ", ") + std::string("{ name: \"") + param.name + "\", type: \"" +
              (param.kind == rest::ParamKind::kInteger ? "integer" : "string") + "\" }";
    }
    data += "], result: \"" + entry.result_type + "\" }";
    EXPECT_EQ(CountOccurrences(script, "TServerMonitor.prototype." + entry.name + " = function (" +
                                           params + ") {\n    return callOn(this, \"" + entry.name +
                                           "\", [" + params + "]);"),
              1u)
        << entry.name;
    EXPECT_EQ(CountOccurrences(script, data), 1u) << data;
  }
}

}  // namespace
}  // namespace rostermark::web
