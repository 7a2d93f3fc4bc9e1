// Who may read the status page, its JSON and the metrics.
//
// Local callers (as TWebModule1::IsLocalRequest has them) always; a remote caller only when its
// address lies in the allow list (setting "AllowFrom" of section "Monitoring") and, when the
// secrets file sets "MetricsToken", only with the header "Authorization: Bearer <token>". A
// secrets file that exists but is refused admits no remote caller. Settings are read on each
// request. Safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "rest/http_types.h"

namespace rostermark::web {

// One entry of the allow list: an address with the length of its network prefix.
struct AllowedNetwork {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> address{};  // IPv4 in the first 4 bytes
  int prefix = 0;                          // bits that must match
};

// The entries of an allow list: comma-separated addresses ("192.0.2.7", "2001:db8::1") and
// networks ("10.0.0.0/8", "fd00::/8"), blanks around entries ignored. Entries that are not one
// of these forms (a bad address, a prefix out of range) are left out and named in *rejected.
std::vector<AllowedNetwork> ParseAllowList(std::string_view text,
                                           std::vector<std::string>* rejected = nullptr);

// True iff address (an IPv4 or IPv6 literal) lies in one of the networks. An IPv4 address
// matches IPv4 entries only, an IPv6 one IPv6 entries only.
bool AddressAllowed(const std::string& address, const std::vector<AllowedNetwork>& networks);

// True iff header is "Bearer <token>" ("Bearer" in any letter case), compared in constant time.
bool BearerMatches(std::string_view header, std::string_view token);

// The whole rule for one request, with the settings and secrets of env. Unusable entries of the
// allow list go to env's event log, once per value of the setting.
bool MonitoringAccessAllowed(const platform::Env& env, const rest::HttpRequest& request);

}  // namespace rostermark::web
