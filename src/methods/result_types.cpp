/*
 * Maps an operation's enumerator to its JSON name by a table lookup.
 */
#include "methods/result_types.h"

#include <iterator>

namespace rostermark {

std::string_view OperationName(TDatabaseOperation op) {
  // Must keep the enum's declaration order: doSweep is 3, so kNames[3] has to be "doSweep".
  static constexpr std::string_view kNames[] = {
      "doStart",           "doStop",         "doRestart",  "doSweep",  "doSweepInterval",
      "doBackup",          "doValidate",     "doShutdown", "doOnline", "doClearForcedWrites",
      "doSetForcedWrites", "doDatabaseSize", "doSendHome"};
  const auto index = static_cast<size_t>(op);
  // A value past the table, such as 13, yields "doStart".
  return index < std::size(kNames) ? kNames[index] : std::string_view("doStart");
}

}  // namespace rostermark
