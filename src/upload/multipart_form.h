// The layout of the one-file multipart/form-data body that the HTTP client posts.
//
// Body = PartHead + the file's bytes unchanged + ClosingDelimiter, with the Content-Type
// "multipart/form-data; boundary=<boundary>". Texts are UTF-8, the system's ANSI code page on
// this platform, written byte for byte. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rostermark::upload {

// The boundary for a random number: eight upper-case hexadecimal digits, then
// "_Synapse_boundary".
std::string Boundary(std::uint32_t number);

// A boundary whose number is drawn uniformly below bound (0x0FFFFFF7 for uploads).
std::string RandomBoundary(std::uint32_t bound);

// "--B" CRLF, the content-disposition line naming field and file name, the content type
// "Application/octet-string", and the empty line.
std::string PartHead(std::string_view boundary, std::string_view field_name,
                     std::string_view file_name);

// CRLF "--B--" CRLF.
std::string ClosingDelimiter(std::string_view boundary);

// "multipart/form-data; boundary=B".
std::string MultipartContentType(std::string_view boundary);

// The part of a path after its last separator: a backslash, a colon, or '/', this platform's
// own separator, so that only the file's name, never its folder, reaches the server.
std::string NameAfterLastSeparator(std::string_view path);

}  // namespace rostermark::upload
