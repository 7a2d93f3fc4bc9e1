/*
 * Runs HTTP requests through PerformTransfer and hands back the answer as text, lines or a file on
 * disk. Operations that send a body first set body_ and MimeType; requests then go through
 * HTTPMethod to Perform, except in GetFile, which calls Perform itself with a sink that writes to
 * disk. Perform settles the proxy, copies the object's settings, runs the transfer, stores
 * Document and ResultCode, and turns a failure into an event followed by an Exception or false.
 * The PostFile overload with ErrMsg stands apart: it builds its own body and settings and leaves
 * the object's request state alone.
 */
#include "upload/http_send.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/settings.h"
#include "platform/error.h"
#include "platform/internet_proxy.h"
#include "platform/unique_fd.h"
#include "upload/curl_transfer.h"
#include "upload/multipart_form.h"

namespace rostermark::upload {
namespace {

// Boundary numbers are drawn below these bounds.
constexpr std::uint32_t kUploadBoundaryBound = 0x0FFFFFF7;
constexpr std::uint32_t kPlainBoundaryBound = 2147483647;

// The protocol text of a URL as it is written there ("HTTPS" in "HTTPS://host/"); empty when
// the URL names none.
std::string ProtocolOf(const std::string& url) {
  // The case is kept, so "https" and "HTTPS" count as two protocols in CheckForProxy and each
  // change between them brings a new lookup.
  const auto end = url.find("://");
  return end == std::string::npos ? std::string() : url.substr(0, end);
}

// The size of an open file; Exception when it cannot be read.
std::int64_t OpenFileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throw Exception(std::string("Cannot read the file: ") + strerror(errno));
  return st.st_size;
}

// A descriptor open for reading; Exception when the file cannot be opened.
int OpenForReading(const std::string& path) {
  // The caller owns the descriptor and must close it. O_CLOEXEC keeps it from leaking into
  // programs this process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception("Cannot open file \"" + path + "\". " + strerror(errno));
  return fd;
}

std::string SocketErrorMessage(const TransferOutcome& outcome) {
  return "Socket error " + std::to_string(outcome.code) + ": " + outcome.description;
}

}  // namespace

// Each pass takes the text up to the next break and then skips that break. "a\r\n\r\nb" gives "a",
// "" and "b"; "a\n" gives just "a", because start then equals the size; an empty text gives no
// lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF must be skipped as a pair, or its LF would add an empty line. With a lone CR at the
    // very end, compare sees one character, finds no match and skips one.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

std::string LinesText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// The initializers read env rather than FEnv: members are initialized in declaration order, and
// FEnv is declared after CAFile and Timeout, so it is not bound yet when they are set.
TobrHttpSend::TobrHttpSend(const platform::Env& env)
    : CAFile(GetSupportCAFile(env)), Timeout(GetSupportTimeoutSeconds(env)), FEnv(env) {
  RaiseExcept = true;
}

void TobrHttpSend::CheckForProxy(const std::string& Protocol) {
  // The flag is needed beside the comparison: FCurrentProt starts empty, and a URL without "://"
  // also gives an empty protocol, which would otherwise pass for one already looked up.
  if (FCheckedForProxy && Protocol == FCurrentProt) return;
  FCurrentProt = Protocol;
  const platform::InternetProxy proxy = platform::LookupInternetProxy(FEnv.Variables(), Protocol);
  // Host and port are replaced separately, and just by values that are not empty, so a lookup that
  // finds nothing keeps an earlier proxy or one the caller set.
  if (!proxy.port.empty()) ProxyPort = proxy.port;
  if (!proxy.host.empty()) ProxyHost = proxy.host;
  FCheckedForProxy = true;
}

bool TobrHttpSend::HTTPMethod(const std::string& Method, const std::string& URL) {
  return Perform(Method, URL, nullptr);
}

// Without a sink the body collects in response and ends up in Document; with one, Document is left
// empty. The proxy lookup has to come before the settings are copied, because it may change
// ProxyHost and ProxyPort.
bool TobrHttpSend::Perform(const std::string& Method, const std::string& URL,
                           const std::function<bool(const char*, std::size_t)>* sink) {
  CheckForProxy(ProtocolOf(URL));
  TransferSettings settings;
  settings.user_agent = UserAgent;
  settings.user_name = UserName;
  settings.password = Password;
  settings.proxy_host = ProxyHost;
  settings.proxy_port = ProxyPort;
  settings.ca_file = CAFile;
  settings.content_type = MimeType;
  settings.timeout_seconds = Timeout;
  settings.max_response_bytes = MaxAnswerBytes;
  settings.response_seconds = AnswerSeconds;
  TransferEvents events;
  events.status = [this](int reason, const std::string& value) { SocketStatus(reason, value); };
  events.monitor = [this] { SocketMonitor(); };
  std::string response;
  const auto to_document = [&response](const char* bytes, std::size_t n) {
    response.append(bytes, n);
    return true;
  };
  const TransferOutcome outcome =
      PerformTransfer(Method, URL, settings, body_, sink ? *sink : to_document, events);
  // The body serves one request. Clearing it keeps a following GET from sending it again and drops
  // the borrowed file descriptor, which the caller may close once this returns.
  body_ = RequestBody();
  ResultCode = outcome.http_status;
  Document = std::move(response);
  if (outcome.code == 0) return true;
  // Document and ResultCode are already stored and the error event is sent before the throw, so
  // handlers and whoever catches the Exception can still read what arrived.
  SocketStatus(kSocketError, std::to_string(outcome.code) + "," + outcome.description);
  if (RaiseExcept) throw Exception(SocketErrorMessage(outcome));
  return false;
}

void TobrHttpSend::SocketStatus(int Reason, const std::string& Value) {
  switch (Reason) {
    case kSocketOpened:
      if (OnConnect) OnConnect(*this, Value);
      FSocketOpened = true;
      break;
    case kSocketClosed:
      // A close is passed on just once for each reported opening; further closes, or one without
      // an opening, are dropped.
      if (FSocketOpened) {
        if (OnCloseSocket) OnCloseSocket(*this, Value);
        FSocketOpened = false;
      }
      break;
    case kSocketError:
      if (OnSocketError) OnSocketError(*this, Value);
      break;
    default:
      break;
  }
}

// body_ borrows Data, so the caller must keep it open until this returns. HTTPMethod takes both
// body_ and MimeType from the object, and the same boundary must go into the head, the closing
// delimiter and the content type.
bool TobrHttpSend::PostFile(const std::string& URL, const std::string& FieldName,
                            const std::string& FileName, int Data,
                            std::vector<std::string>& ResultData) {
  const std::string boundary = RandomBoundary(kUploadBoundaryBound);
  body_ = RequestBody(PartHead(boundary, FieldName, NameAfterLastSeparator(FileName)), Data,
                      OpenFileSize(Data), ClosingDelimiter(boundary));
  MimeType = MultipartContentType(boundary);
  const bool ok = HTTPMethod("POST", URL);
  if (ok) ResultData = SplitLines(Document);
  return ok;
}

// A failed exchange is returned through ErrMsg whatever RaiseExcept says, but failing to open or
// measure the file still throws. On success ErrMsg is left as it was. The CA file and timeout are
// read from the settings again, so changes to CAFile or Timeout on this object have no effect
// here.
bool TobrHttpSend::PostFile(const std::string& URL, const std::string& FieldName,
                            const std::string& FileName, std::vector<std::string>& ResultData,
                            std::string& ErrMsg) {
  // Declared before body, which only borrows the descriptor, so the file is closed after body is
  // gone.
  const platform::UniqueFd file(OpenForReading(FileName));
  const std::string boundary = RandomBoundary(kPlainBoundaryBound);
  RequestBody body(PartHead(boundary, FieldName, FileName), file.get(), OpenFileSize(file.get()),
                   ClosingDelimiter(boundary));
  TransferSettings settings;
  settings.user_agent = kDefaultUserAgent;
  settings.ca_file = GetSupportCAFile(FEnv);
  settings.timeout_seconds = GetSupportTimeoutSeconds(FEnv);
  settings.content_type = MultipartContentType(boundary);
  std::string response;
  const TransferOutcome outcome = PerformTransfer("POST", URL, settings, body,
                                                  [&response](const char* bytes, std::size_t n) {
                                                    response.append(bytes, n);
                                                    return true;
                                                  },
                                                  {});
  if (outcome.code != 0) {
    ErrMsg = SocketErrorMessage(outcome);
    return false;
  }
  ResultData = SplitLines(response);
  return true;
}

bool TobrHttpSend::PostURL(const std::string& URL, const std::string& URLData, std::string& Data) {
  body_ = RequestBody(URLData);
  MimeType = "application/x-www-form-urlencoded";
  const bool ok = HTTPMethod("POST", URL);
  // Appends, so text already in Data stays in front; the overload below passes an empty string and
  // thus gets this answer's lines alone.
  if (ok) Data += Document;
  return ok;
}

bool TobrHttpSend::PostURL(const std::string& URL, const std::string& URLData,
                           std::vector<std::string>& DataStrings) {
  std::string response;
  const bool ok = PostURL(URL, URLData, response);
  if (ok) DataStrings = SplitLines(response);
  return ok;
}

bool TobrHttpSend::GetText(const std::string& URL, std::vector<std::string>& Datastrings) {
  const bool ok = HTTPMethod("GET", URL);
  if (ok) Datastrings = SplitLines(Document);
  return ok;
}

bool TobrHttpSend::GetBinary(const std::string& URL, std::string& Response) {
  const bool ok = HTTPMethod("GET", URL);
  if (ok) Response = Document;
  return ok;
}

bool TobrHttpSend::GetFile(const std::string& URL, const std::string& FileLocation) {
  // O_TRUNC empties an existing file before the request is made, so its old content is lost even
  // if the exchange then fails.
  platform::UniqueFd file(
      ::open(FileLocation.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) {
    throw Exception("Cannot create file \"" + FileLocation + "\". " + strerror(errno));
  }
  // The body goes straight to the file, so a large download needs no memory.
  std::string write_error;
  const std::function<bool(const char*, std::size_t)> to_file = [&](const char* bytes,
                                                                    std::size_t n) {
    // write may take fewer bytes than asked, so the loop goes on with the rest: of 10 bytes with 4
    // taken, the next call gets the last 6. An interrupted call is repeated with nothing advanced.
    while (n > 0) {
      const ssize_t w = ::write(file.get(), bytes, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        write_error = strerror(errno);
        return false;
      }
      bytes += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  };
  const bool ok = Perform("GET", URL, &to_file);
  if (!write_error.empty())
    throw Exception("Cannot write file \"" + FileLocation + "\". " + write_error);
  // Closed explicitly because some file systems report a failed write no earlier than at close,
  // and a destructor could not pass that on.
  if (!file.Close())
    throw Exception("Cannot write file \"" + FileLocation + "\". " + strerror(errno));
  return ok;
}

}  // namespace rostermark::upload
