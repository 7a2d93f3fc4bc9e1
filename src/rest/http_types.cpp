/*
 * Looks up request headers, derives host and port from the Host header, and turns a response into
 * a redirect.
 */
#include "rest/http_types.h"

#include <charconv>

#include "platform/text.h"

namespace rostermark::rest {
namespace {

// Splits a Host header into host and port text; "[::1]:8080" keeps the brackets' content.
std::pair<std::string_view, std::string_view> SplitHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return {host, {}};
    std::string_view rest = host.substr(close + 1);
    // For "[::1]:8080" the host is "::1" and the port text "8080".
    if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
    return {host.substr(1, close - 1), rest};
  }
  const auto colon = host.rfind(':');
  // Several colons without brackets mean a bare IPv6 address, so "::1" is all host and has no
  // port.
  if (colon == std::string_view::npos || host.find(':') != colon) return {host, {}};
  return {host.substr(0, colon), host.substr(colon + 1)};
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

std::string HttpRequest::Host() const {
  const std::string host = Header("Host");
  return std::string(SplitHost(host).first);
}

std::uint16_t HttpRequest::ServerPort() const {
  // Kept in a named variable because SplitHost returns views into it.
  const std::string host = Header("Host");
  const std::string_view port = SplitHost(host).second;
  std::uint16_t value = 0;
  auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The whole text must be a number that fits 16 bits: "8080x" and "70000" both fall back to
  // local_port.
  if (port.empty() || ec != std::errc() || ptr != port.data() + port.size()) return local_port;
  return value;
}

void HttpResponse::Redirect(const std::string& location) {
  status = 302;
  headers.emplace_back("Location", location);
  body.clear();
}

}  // namespace rostermark::rest
