/*
 * Looks up switches by scanning the parameters from the front. HasSwitch wants the whole name to
 * match, while SwitchValue accepts a parameter that merely starts with it, as the value may be
 * attached.
 */
#include "platform/command_switches.h"

#include "platform/text.h"

namespace rostermark {
namespace {
bool IsSwitchChar(char c) { return c == '-' || c == '/'; }
}  // namespace

bool HasSwitch(const std::vector<std::string>& params, std::string_view name) {
  for (const auto& p : params) {
    if (p.size() == name.size() + 1 && IsSwitchChar(p[0]) &&
        text::EqualsIgnoreCase(std::string_view(p).substr(1), name)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> SwitchValue(const std::vector<std::string>& params,
                                       std::string_view name) {
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& p = params[i];
    // Since only the start is compared, the name "se" also matches "-server" and gives "rver". The
    // first match decides; later parameters are not tried.
    if (p.empty() || !IsSwitchChar(p[0]) ||
        !text::StartsWithIgnoreCase(std::string_view(p).substr(1), name)) {
      continue;
    }
    std::string_view rest = std::string_view(p).substr(1 + name.size());
    if (!rest.empty()) {
      // "-se:" ends here with an empty string, not nullopt.
      if (rest[0] == ':') rest.remove_prefix(1);
      return std::string(rest);
    }
    if (i + 1 < params.size() && !params[i + 1].empty() && !IsSwitchChar(params[i + 1][0])) {
      return params[i + 1];
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace rostermark
