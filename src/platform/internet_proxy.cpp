/*
 * Finds the proxy variable for a protocol and cuts its value down to host and port. The value is
 * stripped from the outside in: scheme, path, user information, then the port. Neither part is
 * validated, so the port stays whatever text was set.
 */
#include "platform/internet_proxy.h"

#include "platform/text.h"

namespace rostermark::platform {

InternetProxy ParseProxySetting(std::string_view value) {
  value = text::Trim(value);
  if (const auto scheme = value.find("://"); scheme != std::string_view::npos) {
    value.remove_prefix(scheme + 3);
  }
  // Must follow the removal of the scheme, whose own slashes would otherwise end the text. Without
  // a slash the whole value is kept.
  value = value.substr(0, value.find('/'));
  if (const auto at = value.rfind('@'); at != std::string_view::npos) value.remove_prefix(at + 1);
  InternetProxy proxy;
  std::string_view host = value;
  std::string_view port;
  // An IPv6 address contains colons itself, so the port is sought only after the bracket:
  // "[::1]:3128" gives host "[::1]", brackets kept, and port "3128".
  if (value.starts_with('[')) {  // [IPv6]:port
    const auto close = value.find(']');
    host = value.substr(0, close == std::string_view::npos ? value.size() : close + 1);
    const std::string_view rest = value.substr(host.size());
    if (rest.starts_with(':')) port = rest.substr(1);
  } else if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
  }
  proxy.host = std::string(text::Trim(host));
  proxy.port = std::string(text::Trim(port));
  return proxy;
}

InternetProxy LookupInternetProxy(const HostVariables& variables, std::string_view protocol) {
  const std::string name =
      (protocol.empty() ? std::string("http") : std::string(protocol)) + "_proxy";
  std::string value = variables.Proxy(text::ToLowerAscii(name));
  if (value.empty()) value = variables.Proxy(text::ToUpperAscii(name));
  if (value.empty()) return {};
  return ParseProxySetting(value);
}

}  // namespace rostermark::platform
