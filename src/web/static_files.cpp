/*
 * Decides whether a request names a css, js or png file of the site, then answers it from disk.
 * Matching works on the decoded path segments and fills the target only when it returns kFile;
 * serving takes that target and reads the file. The caller can step in between the two.
 */
#include "web/static_files.h"

#include <filesystem>

#include "platform/error.h"
#include "platform/file_read.h"
#include "platform/text.h"
#include "rest/url_decode.h"

namespace fs = std::filesystem;

namespace rostermark::web {
namespace {

const char* ContentTypeFor(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string::npos) return nullptr;
  const std::string ext = text::ToLowerAscii(file_name.substr(dot + 1));
  if (ext == "css") return "text/css";
  if (ext == "js") return "text/javascript";
  if (ext == "png") return "image/x-png";
  return nullptr;
}

// Compares whole path components, so "/site2/a.js" is not within "/site", as a plain text prefix
// test would say. The root itself counts as within.
bool Within(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

StaticMatch MatchStaticFile(const std::string& root, const rest::HttpRequest& request,
                            StaticTarget* target) {
  if (request.method != "GET" && request.method != "HEAD") return StaticMatch::kNotMine;
  std::vector<std::string> parts;
  try {
    for (std::string_view raw : rest::SplitPath(request.path)) {
      parts.push_back(rest::DecodeSegment(raw));
    }
  } catch (const Exception&) {
    return StaticMatch::kNotMine;  // not a file name of ours; the default action answers
  }
  if (parts.empty()) return StaticMatch::kNotMine;
  // The type is settled before the path checks, so "/../notes.txt" is kNotMine while "/../a.js" is
  // kRefused.
  const char* type = ContentTypeFor(parts.back());
  if (type == nullptr) return StaticMatch::kNotMine;
  if (text::EqualsIgnoreCase(parts.front(), "templates")) return StaticMatch::kNotMine;
  fs::path relative;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // Checked after decoding, since an encoded slash or dot shows only then. A slash inside one
    // part would add further segments that this loop never sees.
    if (part == ".." || part == "." || part.find('/') != std::string::npos) {
      return StaticMatch::kRefused;
    }
    relative /= part;
  }
  // A link inside the site must not lead out of it either.
  std::error_code ec;
  const fs::path canonical_root = fs::weakly_canonical(root, ec);
  // Links are resolved in the part of the path that exists, so a missing file can still match and
  // gets its 404 later.
  const fs::path file = fs::weakly_canonical(fs::path(root) / relative, ec);
  if (ec || !Within(canonical_root, file)) return StaticMatch::kRefused;
  target->file_path = (fs::path(root) / relative).string();
  target->content_type = type;
  return StaticMatch::kFile;
}

void ServeStaticFile(const StaticTarget& target, rest::HttpResponse& response) {
  std::error_code ec;
  std::optional<std::string> content;
  // With the error code, a missing file gives false here instead of an exception, and content
  // stays empty.
  if (fs::is_regular_file(target.file_path, ec))
    content = platform::ReadFileBytes(target.file_path);
  if (!content) {
    response.status = 404;
    response.content_type = "text/html";
    response.body = "<html><body><h1>404 Not Found</h1></body></html>";
    return;
  }
  response.status = 200;
  response.content_type = target.content_type;
  response.body = std::move(*content);
}

}  // namespace rostermark::web
