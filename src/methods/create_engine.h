// The maintenance engine for one call: the database given, with the local number and the custom
// SYSDBA password of the settings as they stand now (read afresh for every call).
#pragma once

#include <string>

#include "firebird/firebird_utils.h"
#include "platform/env.h"

namespace rostermark {

// database: an alias, a path, or "" for the operations that name none (KillTasks).
TFirebirdUtilities CreateEngine(const platform::Env& env, const std::string& database);

}  // namespace rostermark
