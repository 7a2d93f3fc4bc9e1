#include "rest/result_json.h"

#include <initializer_list>

#include "config/settings.h"
#include "platform/json_writer.h"
#include "platform/secrets_file.h"

namespace rostermark {

namespace rest {
namespace {

// Writes the record's frame around the fields that `fields` writes.
template <class Fields>
void AppendRecord(std::string& out, std::string_view class_name, Fields fields) {
  std::string type = "ServerMonitorResultTypes.";
  type += class_name;
  platform::JsonWriter json(out);
  json.BeginObject().Member("type", type).Member("id", 1).Key("fields").BeginObject();
  fields(json);
  json.EndObject().EndObject();
}

// message with the paths of the service's own settings and secrets files cut down to their
// names: a remote caller learns which file a message is about, not where the service is
// installed (the event log keeps the whole paths).
std::string WithoutInstallationPaths(const platform::Env& env, std::string message) {
  for (const std::string& path : {GetSettingsFileName(env), platform::SecretsFileName(env)}) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string folder = path.substr(0, slash + 1);
    for (auto at = message.find(path); at != std::string::npos; at = message.find(path, at)) {
      message.erase(at, folder.size());
    }
  }
  return message;
}

// The base class's fields close every record.
void BaseFields(platform::JsonWriter& json, const TJsonResult& r, const platform::Env& env) {
  json.Member("FMessage", WithoutInstallationPaths(env, r.FMessage))
      .Member("FResultCode", r.FResultCode);
}

}  // namespace

void AppendResultJson(std::string& out, const TJsonResult& r, const platform::Env& env) {
  AppendRecord(out, "TJsonResult", [&](platform::JsonWriter& json) { BaseFields(json, r, env); });
}

void AppendResultJson(std::string& out, const TAuthorizeResult& r, const platform::Env& env) {
  AppendRecord(out, "TAuthorizeResult",
               [&](platform::JsonWriter& json) { BaseFields(json, r, env); });
}

void AppendResultJson(std::string& out, const TSidResult& r, const platform::Env& env) {
  AppendRecord(out, "TSidResult", [&](platform::JsonWriter& json) {
    json.Member("FSID", r.FSID);
    BaseFields(json, r, env);
  });
}

void AppendResultJson(std::string& out, const TDatabaseOperationResult& r,
                      const platform::Env& env) {
  AppendRecord(out, "TDatabaseOperationResult", [&](platform::JsonWriter& json) {
    json.Member("FOperation", OperationName(r.FOperation))
        .Member("FStatus", r.FStatus)
        .Member("FValue", r.FValue);
    BaseFields(json, r, env);
  });
}

void AppendResultJson(std::string& out, const TDriveInfoResult& r, const platform::Env& env) {
  AppendRecord(out, "TDriveInfoResult", [&](platform::JsonWriter& json) {
    json.Member("FDriveLetter", r.FDriveLetter)
        .Member("FDriveType", r.FDriveType)
        .Member("FFreeSpace", r.FFreeSpace);
    BaseFields(json, r, env);
  });
}

void AppendResultJson(std::string& out, const TMemoryStatusResult& r, const platform::Env& env) {
  // Unsigned figures go through a signed conversion, as the wire contract writes them.
  AppendRecord(out, "TMemoryStatusResult", [&](platform::JsonWriter& json) {
    json.Member("FAvailExtendedVirtual", static_cast<std::int64_t>(r.FAvailExtendedVirtual))
        .Member("FAvailPageFile", static_cast<std::int64_t>(r.FAvailPageFile))
        .Member("FAvailPhys", static_cast<std::int64_t>(r.FAvailPhys))
        .Member("FAvailVirtual", static_cast<std::int64_t>(r.FAvailVirtual))
        .Member("FMemoryLoad", static_cast<std::int32_t>(r.FMemoryLoad))
        .Member("FTotalPageFile", static_cast<std::int64_t>(r.FTotalPageFile))
        .Member("FTotalPhys", static_cast<std::int64_t>(r.FTotalPhys))
        .Member("FTotalVirtual", static_cast<std::int64_t>(r.FTotalVirtual));
    BaseFields(json, r, env);
  });
}

void AppendResultJson(std::string& out, const std::string& text) {
  platform::AppendJsonString(out, text);
}

}  // namespace rest
}  // namespace rostermark
