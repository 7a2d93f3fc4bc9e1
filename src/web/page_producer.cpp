/*
 * Fills page templates by a single pass from left to right: text between tags is copied, and each
 * tag gives way to whatever the handler returns. ProducePage reads the file and leaves the rest to
 * ReplaceTags; EscapeHtml is there for handlers, as their text goes into the page unchanged.
 */
#include "web/page_producer.h"

#include "platform/error.h"
#include "platform/file_read.h"
#include "platform/text.h"

namespace rostermark::web {
namespace {
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}
}  // namespace

std::string ReplaceTags(std::string_view content, const TagHandler& on_tag) {
  std::string out;
  out.reserve(content.size());
  size_t pos = 0;
  for (;;) {
    const size_t open = content.find("<#", pos);
    if (open == std::string_view::npos) break;
    size_t name_end = open + 2;
    while (name_end < content.size() && IsNameChar(content[name_end])) ++name_end;
    // The first closing bracket ends the tag, even inside a quoted attribute, so attribute values
    // cannot contain one.
    const size_t close = content.find('>', name_end);
    if (name_end == open + 2 || close == std::string_view::npos) {
      // Not a tag: keep the text as it stands.
      out.append(content.substr(pos, open + 2 - pos));
      // Only the two opening characters are passed over, so a proper tag later in the same text is
      // still found.
      pos = open + 2;
      continue;
    }
    out.append(content.substr(pos, open - pos));
    // Both arguments are views into content, which ProducePage frees on return: a handler must
    // copy what it wants to keep. Its result is not searched for tags again.
    out += on_tag(content.substr(open + 2, name_end - open - 2),
                  text::Trim(content.substr(name_end, close - name_end)));
    pos = close + 1;
  }
  out.append(content.substr(pos));
  return out;
}

std::string ProducePage(const std::string& template_path, const TagHandler& on_tag) {
  const std::optional<std::string> content = platform::ReadFileBytes(template_path);
  if (!content) throw Exception("Cannot open template file " + template_path);
  return ReplaceTags(*content, on_tag);
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each character is looked at once, so the ampersands written here are not escaped a second
  // time.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace rostermark::web
