// The service program's command-line switches. A switch is a parameter that begins with "-" or
// "/"; its name is compared without regard to letter case. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rostermark {

// True iff some parameter is exactly "-name" or "/name" (letter case ignored).
bool HasSwitch(const std::vector<std::string>& params, std::string_view name);

// The value of switch `name`: the text after the name in the same parameter, after one optional
// ':' ("-se:30", "-se30"); or, when the parameter is exactly the switch, the next parameter
// unless that begins with "-" or "/" ("-se 30"). nullopt when the switch has no value.
std::optional<std::string> SwitchValue(const std::vector<std::string>& params,
                                       std::string_view name);

}  // namespace rostermark
