/*
 * Joins the configured path, the checked read and the INI parser into one call.
 */
#include "platform/secrets_file.h"

namespace rostermark::platform {

std::string SecretsFileName(const Env& env) { return env.Files().secrets; }

IniFile OpenSecretsFile(const Env& env) {
  return IniFile::FromBytes(ReadPrivateFile(SecretsFileName(env)));
}

}  // namespace rostermark::platform
