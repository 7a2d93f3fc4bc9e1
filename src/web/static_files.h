// The static-file server for the site's folder: css, js and png files.
//
// Types: "css" as "text/css", "js" as "text/javascript", "png" as "image/x-png" (extension
// compared without regard to letter case). The folder "templates" (any letter case) directly
// under the site root is excluded. A path with a ".." or "." segment, plainly or percent-encoded,
// or one that resolves outside the root (through a link), is refused.
// Safe on any thread.
#pragma once

#include <optional>
#include <string>

#include "rest/http_types.h"

namespace rostermark::web {

struct StaticTarget {
  std::string file_path;     // full path of the file under the root
  std::string content_type;  // from the table of types
};

enum class StaticMatch { kNotMine, kRefused, kFile };

// Whether the static-file server takes this request path, and for which file. Only GET and
// HEAD are taken. kRefused: a listed type, but the path tries to leave the root.
StaticMatch MatchStaticFile(const std::string& root, const rest::HttpRequest& request,
                            StaticTarget* target);

// Answers with the file's content and type, or 404 when it is not a readable regular file.
void ServeStaticFile(const StaticTarget& target, rest::HttpResponse& response);

}  // namespace rostermark::web
