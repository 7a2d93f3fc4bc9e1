/*
 * Configures one libcurl easy handle, runs it to the end and folds the result into a
 * TransferOutcome. The libcurl callbacks share one Context, through which they reach the caller's
 * body, sink and events, and in which they leave a text when they end the transfer themselves.
 * PerformTransfer prefers that text to libcurl's, which can only say that a callback gave up. The
 * Context lives on PerformTransfer's stack, so the handle must be cleaned up before that function
 * returns.
 */
#include "upload/curl_transfer.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace rostermark::upload {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The flag makes first transfers on several threads wait for a single initialisation.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Everything the callbacks need, for the length of one request.
struct Context {
  const TransferSettings* settings;
  RequestBody* body;
  const std::function<bool(const char*, std::size_t)>* sink;
  const TransferEvents* events;
  // The three texts stay empty unless a callback ends the transfer; PerformTransfer tests them
  // afterwards to choose the description.
  std::string body_error;
  std::string ca_error;
  std::string bound_error;  // the answer broke a bound of the settings
  std::int64_t response_bytes = 0;
  std::optional<std::chrono::steady_clock::time_point> sent;  // when the request was all sent
};

void Status(Context& c, int reason, const std::string& value) {
  // The event function is optional, and calling an empty std::function would throw through
  // libcurl's C code.
  if (c.events->status) c.events->status(reason, value);
}

size_t OnRead(char* buffer, size_t size, size_t count, void* data) {
  auto& c = *static_cast<Context*>(data);
  const std::int64_t got = c.body->Read(buffer, size * count);
  // A negative count must not reach the cast below, where it would become a huge size. The body's
  // own error text is kept, since libcurl only learns of an abort. A count of 0 tells libcurl that
  // the body has ended.
  if (got < 0) {
    c.body_error = c.body->Error();
    return CURL_READFUNC_ABORT;
  }
  return static_cast<size_t>(got);
}

// libcurl calls this to rewind the body when it has to send it again. Offsets count from the start
// only; a failed seek fails the transfer rather than sending the body from the wrong place.
int OnSeek(void* data, curl_off_t offset, int origin) {
  auto& c = *static_cast<Context*>(data);
  return origin == SEEK_SET && c.body->Seek(offset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

size_t OnWrite(char* bytes, size_t size, size_t count, void* data) {
  auto& c = *static_cast<Context*>(data);
  // Counted before the check, so the piece that crosses the bound never reaches the sink. With a
  // bound of 1000, pieces of 600 and 500 bytes make 1100: the sink has seen 600 and the transfer
  // ends.
  c.response_bytes += static_cast<std::int64_t>(size * count);
  const std::int64_t bound = c.settings->max_response_bytes;
  if (bound > 0 && c.response_bytes > bound) {
    c.bound_error = "The answer is longer than " + std::to_string(bound) + " bytes";
    return 0;
  }
  // Taking 0 bytes of a non-empty piece makes libcurl stop with a write error. A refusal by the
  // sink leaves no text in the Context, so the description is then libcurl's.
  return (*c.sink)(bytes, size * count) ? size * count : 0;
}

// Called at least once a second: ends a response that takes longer than response_seconds from
// the moment the request was all sent.
int OnProgress(void* data, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t uploaded) {
  auto& c = *static_cast<Context*>(data);
  if (c.settings->response_seconds <= 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (!c.sent && uploaded >= upload_total) c.sent = now;
  if (c.sent && now - *c.sent > std::chrono::seconds(c.settings->response_seconds)) {
    c.bound_error =
        "No whole answer within " + std::to_string(c.settings->response_seconds) + " seconds";
    // Any value but 0 makes libcurl abort the transfer.
    return 1;
  }
  return 0;
}

// libcurl reports every buffer it writes or reads (after TLS on the way out, before it on the
// way in) here; the request line, headers and body written are the bytes the server receives.
int OnDebug(CURL*, curl_infotype type, char*, size_t size, void* data) {
  auto& c = *static_cast<Context*>(data);
  switch (type) {
    case CURLINFO_HEADER_OUT:
    case CURLINFO_DATA_OUT:
      if (c.events->monitor) c.events->monitor();
      Status(c, kSocketBytesWritten, std::to_string(size));
      break;
    case CURLINFO_HEADER_IN:
    case CURLINFO_DATA_IN:
      if (c.events->monitor) c.events->monitor();
      break;
    // Informational text and raw TLS records are left out, so the counts are of HTTP bytes and not
    // of encrypted ones.
    default:
      break;
  }
  return 0;
}

// Called once the connection (and its TLS and proxy tunnel) stands, before the request.
int OnConnected(void* data, char* primary_ip, char*, int primary_port, int) {
  auto& c = *static_cast<Context*>(data);
  // libcurl gives an IPv6 address without brackets, so ::1 on port 443 is reported as "::1:443".
  Status(c, kSocketOpened, std::string(primary_ip) + ":" + std::to_string(primary_port));
  return CURL_PREREQFUNC_OK;
}

// With this callback set, libcurl leaves the closing to it, so the descriptor must be closed here.
// The event follows the close.
int OnCloseSocket(void* data, curl_socket_t fd) {
  auto& c = *static_cast<Context*>(data);
  const int result = ::close(fd);
  Status(c, kSocketClosed, "");
  return result;
}

// Adds the extra CA file's certificates to the roots libcurl has loaded.
CURLcode OnSslContext(CURL*, void* ssl_ctx, void* data) {
  auto& c = *static_cast<Context*>(data);
  // The store still belongs to the SSL_CTX and must not be freed here.
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (X509_STORE_load_file(store, c.settings->ca_file.c_str()) != 1) {
    // OpenSSL's error queue belongs to the thread; entries left in it could be taken for the
    // failure of a later TLS call.
    ERR_clear_error();
    c.ca_error = "Cannot load the CA file " + c.settings->ca_file;
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

}  // namespace

TransferOutcome PerformTransfer(const std::string& method, const std::string& url,
                                const TransferSettings& settings, RequestBody& body,
                                const std::function<bool(const char*, std::size_t)>& sink,
                                const TransferEvents& events) {
  GlobalInit();
  TransferOutcome outcome;
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) {
    outcome.code = CURLE_FAILED_INIT;
    outcome.description = curl_easy_strerror(CURLE_FAILED_INIT);
    return outcome;
  }
  CURL* curl = handle.get();
  // Filled by position, so the values must follow the order of Context's fields.
  Context context{&settings, &body, &sink, &events, {}, {}, {}, 0, std::nullopt};
  // libcurl writes here during the transfer, so the buffer must outlive its use by the handle. It
  // starts zeroed so that an empty one can be recognised at the end.
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&headers](const std::string& line) {
    // Appending returns the head of the list, the same pointer from the second line on. Without
    // the release, reset would free the list it is about to keep.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  // A name with nothing after the colon makes libcurl leave that header out. The empty
  // Content-Type below likewise keeps it from adding its form type to a POST.
  add_header("Expect:");
  if (body.Size() > 0 && !settings.content_type.empty()) {
    add_header("Content-Type: " + settings.content_type);
  } else {
    add_header("Content-Type:");
  }

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which would affect the whole process when
  // transfers run on several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // libcurl keeps the pointer and does not copy the list, so headers must live until the transfer
  // is over.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (!settings.user_agent.empty())
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent.c_str());
  if (!settings.user_name.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings.user_name.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.c_str());
  }
  // An empty proxy switches libcurl's own lookup in the environment off.
  curl_easy_setopt(curl, CURLOPT_PROXY, settings.proxy_host.c_str());
  if (!settings.proxy_host.empty()) {
    long port = 8080;
    if (!settings.proxy_port.empty()) port = std::strtol(settings.proxy_port.c_str(), nullptr, 10);
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, port);
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  }

  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Turns off libcurl's cached certificate store, so the additions of OnSslContext do not go into
  // a store kept for later connections.
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (!settings.ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &context);
  }

  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.timeout_seconds);
  // Together with the next option, this ends a transfer that stays below 1 byte a second for
  // timeout_seconds. No limit is set on the total time, so a long upload that keeps moving goes
  // on.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.timeout_seconds);

  // A GET with a body takes the other branch: it is built as a POST and only the method word is
  // replaced. An empty body with another method also goes there, with a size of 0.
  if (method == "GET" && body.Size() == 0) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Giving the size makes libcurl send Content-Length, so the body has to deliver that many
    // bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.Size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &context);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, OnSeek);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, &context);
    if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);
  // libcurl calls OnDebug only in verbose mode; with the callback set, nothing is printed to
  // stderr.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &context);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &context);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &context);
  // Progress reports are off by default, and OnProgress would not be called without this.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);

  const CURLcode code = curl_easy_perform(curl);
  // Must be read before the handle is released. It can be set on a failure too, such as a 200
  // whose body then breaks the size bound.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.http_status);
  handle.reset();  // closes what is still open while the callbacks' context lives
  // An HTTP error status alone does not come here: a complete 404 answer leaves code at 0.
  if (code != CURLE_OK) {
    outcome.code = code;
    if (!context.bound_error.empty()) {
      outcome.description = context.bound_error;
    } else if (!context.body_error.empty()) {
      outcome.description = context.body_error;
    } else if (!context.ca_error.empty()) {
      outcome.description = context.ca_error;
    } else if (error_buffer[0] != '\0') {
      outcome.description = error_buffer;
    } else {
      outcome.description = curl_easy_strerror(code);
    }
  }
  return outcome;
}

}  // namespace rostermark::upload
