/*
 * Sends one file from disk as a multipart POST and reports how far it has come. UploadFileToOBR
 * fills in the client's settings and the account, then runs UploadFile, which opens the file,
 * records its size and passes the descriptor to the base class's PostFile. While that runs, socket
 * events come back through SocketStatus and SocketMonitor, which work on the same byte counts and
 * open stream. An engaged FFileStream marks an upload in progress; without it no progress is
 * reported.
 */
#include "upload/file_uploader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "config/settings.h"
#include "platform/error.h"
#include "platform/file_read.h"
#include "upload/curl_transfer.h"
#include "upload/multipart_form.h"

namespace rostermark::upload {

std::string SupportUploadUrl(const std::string& host, const std::string& sub_folder) {
  std::string url = "HTTPS://" + host + kSupportUploadPath;
  if (sub_folder.empty()) return url;
  url += "?SubFolder=";
  // The text goes in as it stands, except for the bytes that cannot stand in a request line
  // (blanks, controls, non-ASCII, '#' and the like), which are percent-encoded.
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The byte is unsigned so that values from 0x80 up meet the >= 0x7F test and c >> 4 stays within
  // kHex: a blank (0x20) becomes "%20", the bytes C3 A9 become "%C3%A9".
  for (const unsigned char c : sub_folder) {
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("\"#<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    } else {
      url += static_cast<char>(c);
    }
  }
  return url;
}

bool TobrHTTPFileUploader::UploadFile(const std::string& URL, const std::string& FieldName,
                                      const std::string& FileName,
                                      std::vector<std::string>& ResultData,
                                      const std::string& ArrivingFileName) {
  // The file itself, never what a link in its place names: it may lie in a folder others can
  // write.
  platform::UniqueFd fd = platform::OpenRegularFile(FileName);
  if (!fd.valid()) throw Exception("Cannot open file \"" + FileName + "\". " + strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw Exception("Cannot open file \"" + FileName + "\". " + strerror(errno));
  }
  // Ownership moves to the member before the request starts, because the progress events test it;
  // release() keeps fd from closing the same descriptor again.
  FFileStream.emplace(fd.release());
  FBytesToUpload = st.st_size;
  fBytesUploaded = 0;
  const std::string name =
      ArrivingFileName.empty() ? NameAfterLastSeparator(FileName) : ArrivingFileName;
  try {
    const bool ok = PostFile(URL, FieldName, name, FFileStream->get(), ResultData);
    FFileStream.reset();
    return ok;
  } catch (...) {
    FFileStream.reset();
    throw;
  }
}

bool TobrHTTPFileUploader::UploadFileToOBR(const std::string& FileName,
                                           std::vector<std::string>& ResultData,
                                           const std::string& SubFolder) {
  // These must be set before UploadFile, since Perform copies them into the request; they stay set
  // on the object afterwards.
  UserAgent = kSupportUserAgent;
  MaxAnswerBytes = kMaxSupportAnswerBytes;
  AnswerSeconds = Timeout;
  const SupportAccount account = GetSupportAccount(HostEnv());
  UserName = account.user;
  Password = account.password;
  UploadFile(SupportUploadUrl(account.host, SubFolder), "UploadedFile", FileName, ResultData, "");
  // LinesText puts CR LF between lines, so the phrase is found just where it stands whole within
  // one line of the answer.
  return LinesText(ResultData).find(kUploadConfirmation) != std::string::npos;
}

void TobrHTTPFileUploader::ReportProgress() {
  if (FFileStream && OnUploadProgress) OnUploadProgress(*this, FBytesToUpload, fBytesUploaded);
}

void TobrHTTPFileUploader::SocketMonitor() { ReportProgress(); }

void TobrHTTPFileUploader::SocketStatus(int Reason, const std::string& Value) {
  TobrHttpSend::SocketStatus(Reason, Value);
  if (Reason == kSocketBytesWritten && FFileStream) {
    // Value is the decimal count of the bytes in this one write, so the total is summed here.
    fBytesUploaded += std::stoll(Value);
    ReportProgress();
  }
}

}  // namespace rostermark::upload
