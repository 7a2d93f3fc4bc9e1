// TobrHttpSend: the system's HTTP(S) client.
//
// Each request looks up the proxy for the URL's protocol text first (CheckForProxy: once per
// protocol text, compared with case; a proxy once found is kept), reports the connection's
// socket events through SocketStatus (opened 5 "address:port", closed 3, error 13
// "code,description", bytes written 11; the uploader overrides it), and in raise-on-socket-error
// mode (set by the constructor) turns a failed exchange (name resolution, connect, TLS
// verification, sending, receiving, a wait for data longer than Timeout) into Exception
// "Socket error <code>: <description>". An HTTP error status is no failure: the request returns
// true and the body is delivered. TLS always verifies the chain and the host name; the roots
// are the system's plus the certificates of CAFile. The password is sent only as Basic
// credentials and appears in no message.
// One request at a time; events run synchronously on the requesting thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "upload/request_body.h"

namespace rostermark::upload {

// Lines of a text: split at CR LF, LF or CR; a final line break ends the last line.
std::vector<std::string> SplitLines(const std::string& text);
// The lines, each followed by CR LF.
std::string LinesText(const std::vector<std::string>& lines);

inline constexpr char kDefaultUserAgent[] = "RostermarkMonitor";

class TobrHttpSend {
 public:
  using TSocketEvent = std::function<void(TobrHttpSend& sender, const std::string& value)>;

  // The client's defaults, with CAFile and Timeout from the settings file (SupportCAFile,
  // SupportTimeoutSeconds); raise-on-socket-error mode on. The proxy comes from env's proxy
  // variables; env outlives the object.
  explicit TobrHttpSend(const platform::Env& env);
  virtual ~TobrHttpSend() = default;
  TobrHttpSend(const TobrHttpSend&) = delete;
  TobrHttpSend& operator=(const TobrHttpSend&) = delete;

  // The client's settings, used by the next request.
  std::string UserAgent = kDefaultUserAgent;
  std::string UserName;  // Basic credentials are sent when it is not empty
  std::string Password;
  std::string ProxyHost;
  std::string ProxyPort;  // 8080 when empty
  std::string MimeType;   // Content-Type of a non-empty request body
  std::string CAFile;
  std::int32_t Timeout = 90;  // seconds, for each wait for data
  // Bounds on the answer, for servers that are not trusted with the client's memory and time
  // (0: none): its body's bytes, and the seconds it may take once the request is sent. An
  // answer beyond either fails the exchange.
  std::int64_t MaxAnswerBytes = 0;
  std::int32_t AnswerSeconds = 0;
  bool RaiseExcept = false;
  // After a request: the response body and its HTTP status.
  std::string Document;
  long ResultCode = 0;

  TSocketEvent OnConnect;
  TSocketEvent OnCloseSocket;
  TSocketEvent OnSocketError;

  // One request with the body set by the operations below (empty otherwise); true when the
  // exchange completed. Looks up the proxy first.
  virtual bool HTTPMethod(const std::string& Method, const std::string& URL);

  // Posts the open file Data (all its bytes from offset 0, streamed; its size read now) as the
  // one part of a multipart form, under FieldName and the part of FileName after its last
  // separator. On true, ResultData holds the response body's lines; else it is left alone.
  bool PostFile(const std::string& URL, const std::string& FieldName, const std::string& FileName,
                int Data, std::vector<std::string>& ResultData);
  // Opens FileName (Exception when it cannot) and posts it through a separate client with the
  // defaults: no proxy lookup, none of this object's settings or events; the part names
  // FileName as given. A failed exchange gives false with its message in ErrMsg.
  bool PostFile(const std::string& URL, const std::string& FieldName, const std::string& FileName,
                std::vector<std::string>& ResultData, std::string& ErrMsg);
  // Form POST of URLData ("application/x-www-form-urlencoded"); on true the response body is
  // appended to Data, or DataStrings holds its lines.
  bool PostURL(const std::string& URL, const std::string& URLData, std::string& Data);
  bool PostURL(const std::string& URL, const std::string& URLData,
               std::vector<std::string>& DataStrings);
  // GET; on true Datastrings holds the body's lines, Response the body, or the file
  // FileLocation (created or emptied first, kept even when the request fails) the body.
  bool GetText(const std::string& URL, std::vector<std::string>& Datastrings);
  bool GetBinary(const std::string& URL, std::string& Response);
  bool GetFile(const std::string& URL, const std::string& FileLocation);

 protected:
  // Reports one socket event (see the banner); overriders call this first.
  virtual void SocketStatus(int Reason, const std::string& Value);
  // Called for every buffer written to or read from the connection.
  virtual void SocketMonitor() {}
  // The host given at construction (its settings and secrets files).
  const platform::Env& HostEnv() const { return FEnv; }

 private:
  void CheckForProxy(const std::string& Protocol);
  // The request, with the response body handed to sink instead of Document when given.
  bool Perform(const std::string& Method, const std::string& URL,
               const std::function<bool(const char*, std::size_t)>* sink);

  const platform::Env& FEnv;
  RequestBody body_;
  bool FCheckedForProxy = false;
  std::string FCurrentProt;
  bool FSocketOpened = false;
};

}  // namespace rostermark::upload
