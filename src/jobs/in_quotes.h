// A value between double quotes, as the jobs' messages show what an administrator wrote.
#pragma once

#include <string>
#include <string_view>

namespace rostermark::jobs {

inline std::string InQuotes(std::string_view value) {
  std::string quoted(1, '"');
  quoted.append(value).push_back('"');
  return quoted;
}

}  // namespace rostermark::jobs
