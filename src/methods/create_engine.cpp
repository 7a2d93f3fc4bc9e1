/*
 * Looks up two settings and builds the engine; all three constructor strings share one type, so
 * swapping them still compiles.
 */
#include "methods/create_engine.h"

#include "config/settings.h"

namespace rostermark {

TFirebirdUtilities CreateEngine(const platform::Env& env, const std::string& database) {
  const std::string custom_password = GetCustomPassword(env);
  const std::string local_number = GetLocalNumber(env);
  return TFirebirdUtilities(env, local_number, database, custom_password);
}

}  // namespace rostermark
