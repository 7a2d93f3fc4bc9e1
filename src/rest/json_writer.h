// The JSON text of the REST answers.
//
// No white space between tokens. Inside strings '"', '\' and '/' are escaped as \", \\ and \/;
// backspace, tab, line feed, form feed and carriage return as \b \t \n \f \r; every other
// character below U+0020 or above U+007F as \u and four upper-case hexadecimal digits of each
// UTF-16 code unit (lone surrogates included). The output is therefore pure ASCII.
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rostermark::rest {

// Appends the JSON string literal (quotes included) of a generalised UTF-8 text.
void AppendJsonString(std::string& out, std::string_view utf8);

// Appends a JSON number written through a signed conversion (an unsigned 64-bit value above
// INT64_MAX comes out negative, as the wire contract has it).
void AppendJsonInteger(std::string& out, std::int64_t value);

}  // namespace rostermark::rest
