#include "rest/result_json.h"

#include <initializer_list>

#include "config/settings.h"
#include "platform/secrets_file.h"
#include "rest/json_writer.h"

namespace rostermark {

namespace rest {
namespace {

// Writes the record's frame around the fields that `fields` appends.
template <class Fields>
void AppendRecord(std::string& out, std::string_view class_name, Fields fields) {
  out += "{\"type\":\"ServerMonitorResultTypes.";
  out += class_name;
  out += "\",\"id\":1,\"fields\":{";
  fields();
  out += "}}";
}

void Name(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += "\":";
}

void Text(std::string& out, std::string_view name, const std::string& value) {
  Name(out, name);
  AppendJsonString(out, value);
  out += ',';
}

void Number(std::string& out, std::string_view name, std::int64_t value) {
  Name(out, name);
  AppendJsonInteger(out, value);
  out += ',';
}

// message with the paths of the service's own settings and secrets files cut down to their
// names: a remote caller learns which file a message is about, not where the service is
// installed (the event log keeps the whole paths).
std::string WithoutInstallationPaths(std::string message) {
  for (const std::string& path : {GetSettingsFileName(), platform::SecretsFileName()}) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string folder = path.substr(0, slash + 1);
    for (auto at = message.find(path); at != std::string::npos; at = message.find(path, at)) {
      message.erase(at, folder.size());
    }
  }
  return message;
}

// The base class's fields close every record; the last member has no trailing comma.
void BaseFields(std::string& out, const TJsonResult& r) {
  Text(out, "FMessage", WithoutInstallationPaths(r.FMessage));
  Name(out, "FResultCode");
  AppendJsonInteger(out, r.FResultCode);
}

}  // namespace

void AppendResultJson(std::string& out, const TJsonResult& r) {
  AppendRecord(out, "TJsonResult", [&] { BaseFields(out, r); });
}

void AppendResultJson(std::string& out, const TAuthorizeResult& r) {
  AppendRecord(out, "TAuthorizeResult", [&] { BaseFields(out, r); });
}

void AppendResultJson(std::string& out, const TSidResult& r) {
  AppendRecord(out, "TSidResult", [&] {
    Text(out, "FSID", r.FSID);
    BaseFields(out, r);
  });
}

void AppendResultJson(std::string& out, const TDatabaseOperationResult& r) {
  AppendRecord(out, "TDatabaseOperationResult", [&] {
    Name(out, "FOperation");
    AppendJsonString(out, OperationName(r.FOperation));
    out += ',';
    Text(out, "FStatus", r.FStatus);
    Text(out, "FValue", r.FValue);
    BaseFields(out, r);
  });
}

void AppendResultJson(std::string& out, const TDriveInfoResult& r) {
  AppendRecord(out, "TDriveInfoResult", [&] {
    Text(out, "FDriveLetter", r.FDriveLetter);
    Text(out, "FDriveType", r.FDriveType);
    Number(out, "FFreeSpace", r.FFreeSpace);
    BaseFields(out, r);
  });
}

void AppendResultJson(std::string& out, const TMemoryStatusResult& r) {
  // Unsigned figures go through a signed conversion, as the wire contract writes them.
  AppendRecord(out, "TMemoryStatusResult", [&] {
    Number(out, "FAvailExtendedVirtual", static_cast<std::int64_t>(r.FAvailExtendedVirtual));
    Number(out, "FAvailPageFile", static_cast<std::int64_t>(r.FAvailPageFile));
    Number(out, "FAvailPhys", static_cast<std::int64_t>(r.FAvailPhys));
    Number(out, "FAvailVirtual", static_cast<std::int64_t>(r.FAvailVirtual));
    Number(out, "FMemoryLoad", static_cast<std::int32_t>(r.FMemoryLoad));
    Number(out, "FTotalPageFile", static_cast<std::int64_t>(r.FTotalPageFile));
    Number(out, "FTotalPhys", static_cast<std::int64_t>(r.FTotalPhys));
    Number(out, "FTotalVirtual", static_cast<std::int64_t>(r.FTotalVirtual));
    BaseFields(out, r);
  });
}

void AppendResultJson(std::string& out, const std::string& text) { AppendJsonString(out, text); }

}  // namespace rest
}  // namespace rostermark
