// One HTTP(S) request over libcurl with OpenSSL: the single place that talks to libcurl.
//
// TLS always verifies the certificate chain (system roots, plus the certificates of
// ca_file when it is set) and that the certificate names the URL's host. A proxy, when given,
// tunnels HTTPS with CONNECT; none given means none at all (libcurl's own environment lookup is
// switched off). Each wait for data, and the connect, ends after timeout_seconds without
// progress. HTTP/1.1 always. The request's headers are Host, Authorization (Basic, when
// user_name is set), User-Agent, Accept, Content-Length and Content-Type (with a body); never
// "Expect: 100-continue". The connection is closed at the end of the request. Blocks the calling
// thread; any thread, one request each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "upload/request_body.h"

namespace rostermark::upload {

struct TransferSettings {
  std::string user_agent;
  std::string user_name;
  std::string password;
  std::string proxy_host;    // empty: no proxy
  std::string proxy_port;    // empty: 8080
  std::string ca_file;       // extra trusted certificates (PEM); empty: system roots only
  std::string content_type;  // sent when the body is not empty
  long timeout_seconds = 90;
  // The most response body bytes taken; a longer answer fails the exchange. 0: no bound.
  std::int64_t max_response_bytes = 0;
  // Once the request is sent, the time the whole response may take (however it trickles).
  // 0: no bound but timeout_seconds for each wait.
  long response_seconds = 0;
};

// Socket events, numbered as the client's events are: opened (value "address:port"), closed
// (empty), bytes written (the count as decimal text). Errors are not reported here; the caller
// gets them in the outcome.
inline constexpr int kSocketClosed = 3;
inline constexpr int kSocketOpened = 5;
inline constexpr int kSocketBytesWritten = 11;
inline constexpr int kSocketError = 13;

struct TransferEvents {
  std::function<void(int reason, const std::string& value)> status;
  // Called for every buffer written to or read from the connection (request and response).
  std::function<void()> monitor;
};

struct TransferOutcome {
  int code = 0;             // 0: the exchange completed (whatever the HTTP status)
  std::string description;  // the failure, when code is not 0
  long http_status = 0;
};

// Performs method on url with body (may be empty), handing each piece of the response body to
// sink (which returns false to abort). Never throws for a failed exchange.
TransferOutcome PerformTransfer(const std::string& method, const std::string& url,
                                const TransferSettings& settings, RequestBody& body,
                                const std::function<bool(const char*, std::size_t)>& sink,
                                const TransferEvents& events);

}  // namespace rostermark::upload
