// The JSON form of the result records: {"type":"<unit>.<class>","id":1,"fields":{...}} with
// the class's own fields first, then its base's, each named with its leading "F".
// Pure functions, safe on any thread.
#pragma once

#include <string>

#include "methods/result_types.h"

namespace rostermark::rest {

void AppendResultJson(std::string& out, const TJsonResult& r);
void AppendResultJson(std::string& out, const TAuthorizeResult& r);
void AppendResultJson(std::string& out, const TSidResult& r);
void AppendResultJson(std::string& out, const TDatabaseOperationResult& r);
void AppendResultJson(std::string& out, const TDriveInfoResult& r);
void AppendResultJson(std::string& out, const TMemoryStatusResult& r);

// The text methods' result: a JSON string.
void AppendResultJson(std::string& out, const std::string& text);

}  // namespace rostermark::rest
