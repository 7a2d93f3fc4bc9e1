#include "platform/host_event_log.h"

#include <string>

#include "platform/env.h"
#include "platform/event_sink.h"
#include "platform/locale_format.h"
#include "platform/watched_ini_file.h"

namespace rostermark::platform {
namespace {

// The stand-in for the debug output: one line "level<TAB>local date and time<TAB>message",
// written to standard error in a single write so that lines of concurrent callers do not mix.
void WriteDebugLine(const Env& env, std::int32_t level, std::string_view message) {
  std::string stamp;
  try {
    // The settings file is parsed once per change, not for every line.
    static WatchedIniFile settings;
    stamp =
        FormatGeneralDateTime(ReadLocaleFormats(settings.Read(env.Files().settings)), env.Now());
  } catch (...) {
    stamp = FormatGeneralDateTime(LocaleFormats{}, env.Now());
  }
  std::string line = std::to_string(level) + "\t" + stamp + "\t";
  line.append(message);
  line += '\n';
  WriteToStandardError(line);
}

}  // namespace

void WriteHostEvent(const Env& env, const std::string& source, std::int32_t level,
                    std::string_view message) {
  try {
    if (!source.empty() && env.Variables().event_log != "stderr" &&
        SendToEventLog(source, level, message)) {
      return;
    }
    WriteDebugLine(env, level, message);
  } catch (...) {
    // An entry that cannot be written is lost; the caller is never told.
  }
}

}  // namespace rostermark::platform
