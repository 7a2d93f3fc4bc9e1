// Page producer: a template file whose tags "<#name>" (optionally with attributes after the name,
// "<#name a=b>") are replaced by the text a tag handler returns. The template is read anew for
// each page. Throws Exception when the template cannot be read. Safe on any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace rostermark::web {

// tag_name: the name after "<#"; params: the rest of the tag up to ">", trimmed.
using TagHandler = std::function<std::string(std::string_view tag_name, std::string_view params)>;

std::string ProducePage(const std::string& template_path, const TagHandler& on_tag);

// Replaces the tags of a template text (the part of ProducePage after reading the file).
std::string ReplaceTags(std::string_view content, const TagHandler& on_tag);

// text with &, <, >, " and ' written as character references, so that it stands as text in an
// element or a quoted attribute of a page.
std::string EscapeHtml(std::string_view text);

}  // namespace rostermark::web
