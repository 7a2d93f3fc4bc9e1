// The Internet proxy the system is configured with for a protocol, from the proxy variables
// (HostVariables::proxies).
//
// "<protocol>_proxy" in lower case is read first, then in upper case ("https_proxy",
// "HTTPS_PROXY"); an empty protocol counts as "http". The value is "host:port" or a URL
// ("http://host:port/"); user information in a URL is dropped. no_proxy is not read: the
// callers use no bypass list. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_variables.h"

namespace rostermark::platform {

struct InternetProxy {
  std::string host;  // empty when no proxy is configured
  std::string port;  // empty when the setting names none
};

// The proxy for the protocol text (any letter case).
InternetProxy LookupInternetProxy(const HostVariables& variables, std::string_view protocol);

// The host and port of one proxy setting's value (exposed for its own tests).
InternetProxy ParseProxySetting(std::string_view value);

}  // namespace rostermark::platform
