// The settings that could not be read as written, each told with the value used instead, so
// that an administrator learns of a typing error from the event log rather than from a service
// that behaves otherwise than configured. Reads the settings file afresh; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace rostermark {

// One text per problem, in this order:
//  - an existing settings file without a [Settings] section: "<path> has no [Settings] section;
//    the defaults are used (PortNumber=8080)";
//  - a "PortNumber" that is not an integer: "PortNumber=<value> in <path> is not a number;
//    8080 is used instead";
//  - a "LocalNumber" that holds no digit: "LocalNumber=<value> in <path> holds no digit; 0000 is
//    used instead".
// Empty when every setting reads as written (a missing file is not a problem: it means defaults).
std::vector<std::string> SettingsWarnings(const platform::Env& env);

}  // namespace rostermark
