// One HTTP request as the web layer sees it, and the answer it builds.
//
// Texts are as they arrived: the path and the query values are NOT percent-decoded (the REST
// layer decodes argument segments itself, by its own rules).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rostermark::rest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;            // "GET", "POST", ...
  std::string path;              // undecoded path, without the query
  HeaderList query;              // query parameters in order (names and values undecoded)
  HeaderList headers;            // request headers in order
  std::string remote_address;    // peer address as text: "127.0.0.1", "::1"
  std::uint16_t local_port = 0;  // port on which the connection was accepted

  // The first header of that name (letter case ignored), or an empty text.
  std::string Header(std::string_view name) const;
  // The "Host" header without its port.
  std::string Host() const;
  // The port named in the "Host" header, or local_port when it names none.
  std::uint16_t ServerPort() const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/html";
  std::string body;
  HeaderList headers;  // further headers ("Pragma", "Location", "Retry-After")

  void Redirect(const std::string& location);
};

}  // namespace rostermark::rest
