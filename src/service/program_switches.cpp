/*
 * Decides what a command line asks for and supplies the texts printed for it. Parameters are first
 * sifted for unknown switches, then searched for help, version and check in that order; what
 * remains is left to the service. The functions keep no state between calls. The known forms, the
 * tests in ActionOf and the usage text are separate lists, so a new switch has to be entered in
 * each one that concerns it.
 */
#include "service/program_switches.h"

#include <algorithm>

#include "platform/command_switches.h"
#include "platform/text.h"
#include "service/admin_command.h"

namespace rostermark {

namespace {

// Compares whole parameters at any position, so "/install --help" finds the help switch; an empty
// command line matches nothing.
bool IsAny(const std::vector<std::string>& params, std::initializer_list<std::string_view> forms) {
  return std::any_of(params.begin(), params.end(), [&](const std::string& param) {
    return std::any_of(forms.begin(), forms.end(),
                       [&](std::string_view form) { return text::EqualsIgnoreCase(param, form); });
  });
}

// The test for an empty parameter must come first, since param[0] is read right after it.
bool IsSwitch(std::string_view param) {
  return !param.empty() && (param[0] == '-' || param[0] == '/');
}

// True iff param is a known switch; "-se" followed by its value in the same parameter counts.
bool IsKnown(std::string_view param) {
  // The words with two dashes have no slash form here: "/version" is not in the list and is
  // refused.
  static constexpr std::string_view kWhole[] = {
      "-install", "/install", "-uninstall", "/uninstall", "-silent",   "/silent",       "-ne",
      "/ne",      "--help",   "-h",         "/?",         "--version", "--check-config"};
  for (std::string_view known : kWhole) {
    if (text::EqualsIgnoreCase(param, known)) return true;
  }
  // The length test comes first because substr and param[3] rely on it. Only the character right
  // after "se" is examined: "-se", "/SE:30" and "-se30" pass, while "-setup" fails on its "t".
  return param.size() >= 3 && text::EqualsIgnoreCase(param.substr(1, 2), "se") &&
         (param.size() == 3 || param[3] == ':' || (param[3] >= '0' && param[3] <= '9') ||
          param[3] == '-');
}

}  // namespace

ProgramAction ActionOf(const std::vector<std::string>& params) {
  if (!UnknownSwitches(params).empty()) return ProgramAction::kUnknownSwitch;
  if (IsAny(params, {"--help", "-h", "/?"})) return ProgramAction::kHelp;
  if (IsAny(params, {"--version"})) return ProgramAction::kVersion;
  if (IsAny(params, {"--check-config"})) return ProgramAction::kCheckConfig;
  return ProgramAction::kService;
}

// The text ends with what AdminUsageText returns, so the final line break has to come from there.
std::string UsageText() {
  return "Usage: RostermarkMonitorService [switches]\n"
         "\n"
         "Without switches the program runs as the service (systemd unit "
         "svcRostermarkMonitor.service).\n"
         "\n"
         "  /install [/silent]    write and enable the systemd unit (run as root)\n"
         "  /uninstall [/silent]  disable and remove the systemd unit\n"
         "                        /silent prints nothing; switches begin with - or /, any case\n"
         "  -ne                   accept DriveInfo without checking its SID\n"
         "  -se <seconds>         how far a SID may be from the service's clock (default 60);\n"
         "                        also written -se:<seconds> or -se<seconds>\n"
         "  --check-config        check the settings (every line), secrets, Firebird and the\n"
         "                        port: logs on to the server, reads every alias's header and\n"
         "                        checks its backup folder; one line per check; exit code 1 if\n"
         "                        any fails\n"
         "  --version             print the version\n"
         "  --help, -h, /?        print this text\n"
         "\n"
         "Any other switch is refused with this text and exit code 2; nothing is run.\n"
         "\n" +
         AdminUsageText();
}

std::vector<std::string> UnknownSwitches(const std::vector<std::string>& params) {
  std::vector<std::string> unknown;
  for (const std::string& param : params) {
    // A switch given twice is listed twice, and UnknownSwitchText then prints a line for each.
    if (IsSwitch(param) && !IsKnown(param)) unknown.push_back(param);
  }
  return unknown;
}

std::string UnknownSwitchText(const std::vector<std::string>& params) {
  std::string text;
  for (const std::string& unknown : UnknownSwitches(params)) {
    text += "RostermarkMonitorService: unknown switch " + unknown + "\n";
  }
  return text + "\n" + UsageText();
}

}  // namespace rostermark
