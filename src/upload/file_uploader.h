// TobrHTTPFileUploader: the upload of one file from disk to the support server, with progress.
//
// UploadFile streams the file from disk (memory stays flat whatever its size) and reports
// progress through OnUploadProgress: the file's size and the bytes written to the connection so
// far (request line, headers, part head, file and closing delimiter, so the count ends above
// the size, and a pair may repeat). Both counts are 64-bit. One upload at a time; the events run
// on the uploading thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "upload/http_send.h"

namespace rostermark::upload {

inline constexpr char kSupportUserAgent[] =
    "Mozilla/4.0+(compatible;+MSIE+6.0;+Windows+NT+5.1;+SV1)";
inline constexpr char kSupportUploadPath[] = "/scripts/transfer.dll/Upload";
inline constexpr char kUploadConfirmation[] = "File was received";
inline constexpr std::int64_t kMaxSupportAnswerBytes = 64 * 1024;

class TobrHTTPFileUploader : public TobrHttpSend {
 public:
  using TUploadProgressEvent = std::function<void(
      TobrHTTPFileUploader& sender, std::int64_t BytestoSend, std::int64_t BytesSent)>;

  explicit TobrHTTPFileUploader(const platform::Env& env) : TobrHttpSend(env) {}

  TUploadProgressEvent OnUploadProgress;

  // Opens FileName, a regular file and not a link (Exception otherwise), and posts it under
  // FieldName, named
  // ArrivingFileName or, when that is empty, the part of FileName after its last separator.
  // Returns PostFile's result; the file is closed on every path.
  bool UploadFile(const std::string& URL, const std::string& FieldName, const std::string& FileName,
                  std::vector<std::string>& ResultData, const std::string& ArrivingFileName);

  // Uploads FileName to the support server named by the secrets file (SupportHost,
  // SupportUser, SupportPassword; Exception when one is missing), under field "UploadedFile",
  // to "HTTPS://<host>/scripts/transfer.dll/Upload" plus "?SubFolder=<SubFolder>" when
  // SubFolder is not empty. True iff the response text contains "File was received". The
  // answer may hold kMaxSupportAnswerBytes at most and take Timeout seconds in all once the
  // file is sent; beyond either, the exchange fails.
  bool UploadFileToOBR(const std::string& FileName, std::vector<std::string>& ResultData,
                       const std::string& SubFolder);

 protected:
  void SocketStatus(int Reason, const std::string& Value) override;
  void SocketMonitor() override;

 private:
  void ReportProgress();

  std::int64_t FBytesToUpload = 0;
  std::int64_t fBytesUploaded = 0;
  std::optional<platform::UniqueFd> FFileStream;
};

// The upload URL for a support host ("host" or "host:port") and an optional subfolder
// (appended as it stands).
std::string SupportUploadUrl(const std::string& host, const std::string& sub_folder);

}  // namespace rostermark::upload
