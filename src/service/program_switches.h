// The switches the program answers at once, before (or instead of) running as the service:
// the usage text, the version, and the refusal of switches it does not know. Pure functions.
//
// Known switches (a switch begins with "-" or "/", letter case ignored): INSTALL, UNINSTALL,
// SILENT, ne, se (with its value as "-se:30", "-se30" or "-se 30"), "--help", "-h", "/?",
// "--version" and "--check-config". A parameter that begins with neither "-" nor "/" (the value
// after "-se", for one) is not a switch.
#pragma once

#include <string>
#include <vector>

namespace rostermark {

enum class ProgramAction { kService, kHelp, kVersion, kCheckConfig, kUnknownSwitch };

// What the command line asks for. A switch the program does not know wins over everything: the
// program then runs nothing (a mistyped "--check-confg" must not start the service as root, nor
// "/install -bogus" install it). Then help wins over the version, the version over the check;
// anything else (install and uninstall included) is the service application's to handle.
ProgramAction ActionOf(const std::vector<std::string>& params);

// The usage text, ending with a line break.
std::string UsageText();

// What the program prints to standard error for kUnknownSwitch: one line naming each unknown
// switch, then the usage text.
std::string UnknownSwitchText(const std::vector<std::string>& params);

// The parameters that look like switches but are none of the known ones, in order. The value
// parameter after "-se" is not a switch.
std::vector<std::string> UnknownSwitches(const std::vector<std::string>& params);

}  // namespace rostermark
