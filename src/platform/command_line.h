// Command lines in the Windows form, split into arguments without a shell.
//
// SplitCommandLine follows the rules Windows programs use: the first token (the program) ends at
// the first blank or tab, or, when it starts with a double quote, at the next double quote, and
// knows no escapes; every later argument is separated by blanks and tabs, double quotes group,
// 2n backslashes before a quote give n backslashes and toggle the quoting, 2n+1 give n
// backslashes and a literal quote, other backslashes are literal, and "" inside a quoted part
// gives a literal quote. Line breaks are ordinary characters. QuoteArgument is its inverse for
// the later arguments. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rostermark::platform {

std::vector<std::string> SplitCommandLine(std::string_view command_line);

// Returns the argument quoted so that SplitCommandLine gives it back unchanged as one argument
// (not as the first token), whatever characters it holds.
std::string QuoteArgument(std::string_view argument);

}  // namespace rostermark::platform
