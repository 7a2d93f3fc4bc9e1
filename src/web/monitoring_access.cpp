/*
 * Decides per request whether a caller may see the monitoring pages, and holds the parsing and
 * comparing this takes. MonitoringAccessAllowed runs the checks from cheapest to strictest: a
 * local request passes at once, otherwise the allow list is parsed, the peer's address matched
 * against it, and only then the token looked up. List entries and peer addresses go through the
 * same ParseAddress, so both sides of a match have the same byte layout. The only state kept
 * between calls is the last setting text reported to the event log.
 */
#include "web/monitoring_access.h"

#include <arpa/inet.h>

#include <charconv>
#include <mutex>

#include "config/event_log.h"
#include "config/monitoring_settings.h"
#include "platform/text.h"
#include "web/web_module.h"

namespace rostermark::web {
namespace {

// The address's bytes; nullopt when it is no literal.
std::optional<AllowedNetwork> ParseAddress(const std::string& text) {
  AllowedNetwork parsed;
  if (inet_pton(AF_INET, text.c_str(), parsed.address.data()) == 1) {
    // A full-length prefix stands for one single address; ParseAllowList also takes it as the
    // upper bound for a written prefix.
    parsed.prefix = 32;
    return parsed;
  }
  if (inet_pton(AF_INET6, text.c_str(), parsed.address.data()) == 1) {
    parsed.ipv6 = true;
    parsed.prefix = 128;
    return parsed;
  }
  return std::nullopt;
}

bool PrefixMatches(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b,
                   int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    const int mask = bits >= 8 ? 0xff : (0xff << (8 - bits)) & 0xff;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

// Names the unusable entries of a setting in the event log once per value of the setting, not
// on every request.
void ReportRejectedOnce(const platform::Env& env, const std::string& setting,
                        const std::vector<std::string>& rejected) {
  static std::mutex mu;
  static std::string reported;  // GUARDED_BY(mu)
  {
    // The lock covers only the check and the update, so the thread that records a new value writes
    // the entries after releasing it. Just the last value is remembered: a setting changed and
    // later changed back is reported again.
    std::lock_guard lock(mu);
    if (reported == setting) return;
    reported = setting;
  }
  for (const auto& entry : rejected) {
    WriteEventLog(env, kEventError,
                  "Monitoring AllowFrom: \"" + entry + "\" is not an address or network");
  }
}

}  // namespace

std::vector<AllowedNetwork> ParseAllowList(std::string_view text,
                                           std::vector<std::string>* rejected) {
  std::vector<AllowedNetwork> networks;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = text::Trim(text.substr(0, comma));
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    if (entry.empty()) continue;
    const std::size_t slash = entry.find('/');
    auto network = ParseAddress(std::string(entry.substr(0, slash)));
    if (network && slash != std::string_view::npos) {
      const std::string_view bits = entry.substr(slash + 1);
      int prefix = -1;
      const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
      // from_chars accepts a minus sign and stops at the first character that is no digit, hence
      // the tests for a negative value and for unread text: "/8x" is refused, as are "/" and, for
      // IPv4, "/33".
      if (bits.empty() || error != std::errc() || end != bits.data() + bits.size() || prefix < 0 ||
          prefix > network->prefix) {
        network.reset();
      } else {
        network->prefix = prefix;
      }
    }
    if (network) {
      networks.push_back(*network);
    } else if (rejected != nullptr) {
      rejected->emplace_back(entry);
    }
  }
  return networks;
}

bool AddressAllowed(const std::string& address, const std::vector<AllowedNetwork>& networks) {
  const auto peer = ParseAddress(address);
  if (!peer) return false;
  for (const auto& network : networks) {
    if (network.ipv6 == peer->ipv6 && PrefixMatches(network.address, peer->address, network.prefix))
      return true;
  }
  return false;
}

bool BearerMatches(std::string_view header, std::string_view token) {
  constexpr std::string_view kScheme = "Bearer ";
  if (token.empty() || !text::StartsWithIgnoreCase(header, kScheme)) return false;
  const std::string_view given = text::Trim(header.substr(kScheme.size()));
  // Differences are gathered without leaving the loop early, so the time taken does not tell where
  // the first wrong character stands. The length counts as a difference of its own, since the loop
  // looks no further than the token's end.
  unsigned difference = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(token[i]) ^
                  static_cast<unsigned char>(i < given.size() ? given[i] : 0);
  }
  return difference == 0;
}

bool MonitoringAccessAllowed(const platform::Env& env, const rest::HttpRequest& request) {
  if (TWebModule1::IsLocalRequest(request)) return true;
  const std::string allow_from = GetMonitoringAllowFrom(env);
  std::vector<std::string> rejected;
  const auto networks = ParseAllowList(allow_from, &rejected);
  if (!rejected.empty()) ReportRejectedOnce(env, allow_from, rejected);
  if (!AddressAllowed(request.remote_address, networks)) return false;
  // No value refuses the caller, while an empty token means that the address alone is enough.
  const auto token = GetMetricsToken(env);
  if (!token) return false;
  return token->empty() || BearerMatches(request.Header("Authorization"), *token);
}

}  // namespace rostermark::web
