/*
 * Splits the two body-length headers into elements, so that repeated header lines and one
 * comma-joined line are judged alike. Transfer-Encoding is settled first; the length rule is
 * reached only without it.
 */
#include "web/message_framing.h"

#include <string_view>
#include <vector>

#include "platform/text.h"

namespace rostermark::web {

namespace {

// The comma-separated elements of every header of that name, trimmed.
std::vector<std::string> Elements(const rest::HeaderList& headers, std::string_view name) {
  // An empty value still yields one empty element, so a header that is present is not mistaken for
  // an absent one.
  std::vector<std::string> elements;
  for (const auto& [key, value] : headers) {
    if (!text::EqualsIgnoreCase(key, name)) continue;
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      elements.emplace_back(text::Trim(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return elements;
}

bool IsDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> FramingProblem(const rest::HeaderList& headers) {
  const auto lengths = Elements(headers, "Content-Length");
  const auto codings = Elements(headers, "Transfer-Encoding");
  if (!codings.empty()) {
    if (!lengths.empty()) return "Both Transfer-Encoding and Content-Length";
    if (codings.size() != 1 || !text::EqualsIgnoreCase(codings[0], "chunked")) {
      return "Unsupported transfer coding";
    }
    return std::nullopt;
  }
  for (const auto& length : lengths) {
    // Compared as text: "5, 5" passes, while "5, 05" is refused.
    if (!IsDecimal(length) || length != lengths.front()) return "Conflicting Content-Length";
  }
  return std::nullopt;
}

}  // namespace rostermark::web
