// The Firebird half of --check-config: that the service can really work with the local server,
// not only that files are in place. Checks the installation and its tools, the port the tools
// use (something must answer there), the administrator password's source (named, never the
// password), and for every alias (the server's security database left out): a logon through the
// server that reads the database's header, gstat's reading of the header, and that the server's
// account (the database file's owner) can write the backup's temporary folder.
// The settings and secrets are those of env. Runs tools; the calling thread only.
#pragma once

#include "platform/env.h"
#include "service/check_report.h"

namespace rostermark {

void CheckFirebird(CheckReport& report, const platform::Env& env);

}  // namespace rostermark
