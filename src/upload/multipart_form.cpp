/*
 * Builds the texts that surround a file in a multipart form post. One boundary, made by
 * RandomBoundary, has to be passed to PartHead, ClosingDelimiter and MultipartContentType alike,
 * or the receiver cannot find the part.
 */
#include "upload/multipart_form.h"

#include <cstdio>

#include "platform/secure_random.h"

namespace rostermark::upload {

std::string Boundary(std::uint32_t number) {
  // Eight digits and the terminating zero; a 32-bit number never needs more. 255 gives "000000FF".
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(number));
  return std::string(digits) + "_Synapse_boundary";
}

std::string RandomBoundary(std::uint32_t bound) {
  return Boundary(platform::SecureRandomBelow(bound));
}

std::string PartHead(std::string_view boundary, std::string_view field_name,
                     std::string_view file_name) {
  std::string head = "--";
  head += boundary;
  head += "\r\ncontent-disposition: form-data; name=\"";
  head += field_name;
  head += "\"; filename=\"";
  head += file_name;
  head += "\"\r\nContent-Type: Application/octet-string\r\n\r\n";
  return head;
}

std::string ClosingDelimiter(std::string_view boundary) {
  // The leading CR LF belongs to the delimiter, not to the file, so the file's bytes stay
  // unchanged.
  return "\r\n--" + std::string(boundary) + "--\r\n";
}

std::string MultipartContentType(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string NameAfterLastSeparator(std::string_view path) {
  // "C:\dir\a.txt" gives "a.txt"; a path ending in a separator gives an empty name.
  const auto last = path.find_last_of("\\:/");
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

}  // namespace rostermark::upload
