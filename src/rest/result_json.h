// The JSON form of the result records: {"type":"<unit>.<class>","id":1,"fields":{...}} with
// the class's own fields first, then its base's, each named with its leading "F". FMessage has
// the paths of env's settings and secrets files cut down to the files' names.
// Safe on any thread.
#pragma once

#include <string>

#include "methods/result_types.h"
#include "platform/env.h"

namespace rostermark::rest {

void AppendResultJson(std::string& out, const TJsonResult& r, const platform::Env& env);
void AppendResultJson(std::string& out, const TAuthorizeResult& r, const platform::Env& env);
void AppendResultJson(std::string& out, const TSidResult& r, const platform::Env& env);
void AppendResultJson(std::string& out, const TDatabaseOperationResult& r,
                      const platform::Env& env);
void AppendResultJson(std::string& out, const TDriveInfoResult& r, const platform::Env& env);
void AppendResultJson(std::string& out, const TMemoryStatusResult& r, const platform::Env& env);

// The text methods' result: a JSON string.
void AppendResultJson(std::string& out, const std::string& text);

}  // namespace rostermark::rest
