/*
 * Publishes member functions of TServerMonitor as a table of entries that take text arguments, and
 * finds entries by name or request path. Entry reads a member pointer's signature at compile time
 * for the parameter kinds and result type, and stores a function that runs Call: Bind converts the
 * texts, the method runs, and AppendResult writes the result as JSON. MethodCatalogue builds the
 * table once and never changes it, so the pointers that FindMethod and CalledMethod return stay
 * valid.
 */
#include "rest/method_catalogue.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "methods/server_monitor.h"
#include "platform/error.h"
#include "rest/result_json.h"
#include "rest/url_decode.h"

namespace rostermark::rest {
namespace {

// The result type's name as the catalogue gives it.
template <class R>
constexpr const char* ResultTypeName() {
  if constexpr (std::is_same_v<R, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<R, std::unique_ptr<TJsonResult>>) {
    return "TJsonResult";
  } else if constexpr (std::is_same_v<R, std::unique_ptr<TAuthorizeResult>>) {
    return "TAuthorizeResult";
  } else if constexpr (std::is_same_v<R, std::unique_ptr<TSidResult>>) {
    return "TSidResult";
  } else if constexpr (std::is_same_v<R, std::unique_ptr<TDatabaseOperationResult>>) {
    return "TDatabaseOperationResult";
  } else if constexpr (std::is_same_v<R, std::unique_ptr<TDriveInfoResult>>) {
    return "TDriveInfoResult";
  } else {
    // A method with some other result type stops the build here; it needs its own branch and an
    // AppendResultJson overload.
    static_assert(std::is_same_v<R, std::unique_ptr<TMemoryStatusResult>>,
                  "results are texts or result records");
    return "TMemoryStatusResult";
  }
}

template <class T>
constexpr ParamKind KindOf() {
  if constexpr (std::is_same_v<T, std::int32_t>) {
    return ParamKind::kInteger;
  } else {
    static_assert(std::is_same_v<T, std::string>, "parameters are texts or 32-bit integers");
    return ParamKind::kText;
  }
}

// Takes the same two types as KindOf, whose assertion rejects others. An empty text gives an
// integer parameter 0 and a text parameter an empty string.
template <class T>
T Bind(const std::string& argument) {
  if constexpr (std::is_same_v<T, std::int32_t>) {
    return ParseIntegerArgument(argument);
  } else {
    return argument;
  }
}

void AppendResult(std::string& out, const std::string& text, const platform::Env&) {
  AppendResultJson(out, text);
}
// The record must not be null, as it is dereferenced unchecked.
template <class R>
void AppendResult(std::string& out, const std::unique_ptr<R>& record, const platform::Env& env) {
  AppendResultJson(out, *record, env);
}

// The index sequence pairs args[0] with the first parameter, args[1] with the second and so on.
// Decayed types make the tuple own its values, so references the method receives stay valid until
// it returns.
template <class R, class... A, size_t... I>
std::string Call(R (TServerMonitor::*fn)(A...), TServerMonitor& monitor,
                 const std::vector<std::string>& args, std::index_sequence<I...>) {
  // Arguments are bound left to right, so the first bad one names the error.
  std::tuple<std::decay_t<A>...> bound{Bind<std::decay_t<A>>(args[I])...};
  R result = (monitor.*fn)(std::get<I>(bound)...);
  std::string out;
  AppendResult(out, result, monitor.HostEnv());
  return out;
}

// Give one name per parameter, in signature order: a surplus name does not compile, but a missing
// one leaves a null pointer, from which a std::string must not be made.
template <class R, class... A>
MethodEntry Entry(std::string name, R (TServerMonitor::*fn)(A...),
                  std::array<const char*, sizeof...(A)> param_names,
                  Blocking blocking = Blocking::kMay) {
  MethodEntry entry;
  entry.name = std::move(name);
  entry.blocking = blocking;
  // The extra element keeps the array from having length zero for a method without parameters,
  // such as SID; the loop stops before it.
  constexpr ParamKind kinds[] = {KindOf<std::decay_t<A>>()..., ParamKind::kText};
  for (size_t i = 0; i < sizeof...(A); ++i) entry.params.push_back({param_names[i], kinds[i]});
  entry.result_type = ResultTypeName<R>();
  // Only the member pointer is captured. The monitor comes with each call, so one table serves the
  // instances of all sessions.
  entry.invoke = [fn](TServerMonitor& monitor, const std::vector<std::string>& args) {
    return Call(fn, monitor, args, std::index_sequence_for<A...>{});
  };
  return entry;
}

std::vector<MethodEntry> BuildCatalogue() {
  using M = TServerMonitor;
  // One entry per published method, in the class's declaration order. Blocking::kNever only for
  // a method that touches nothing but its arguments: not the settings, the clock's keys, files
  // or /proc.
  return {
      Entry("BackupDatabase", &M::BackupDatabase, {"database", "backupPath", "CLID"}),
      Entry("ClearForcedWrites", &M::ClearForcedWrites, {"database", "CLID"}),
      Entry("DatabaseSize", &M::DatabaseSize, {"database"}),
      Entry("DriveInfo", &M::DriveInfo, {"DriveLetter", "sid"}),
      Entry("EchoString", &M::EchoString, {"Value"}, Blocking::kNever),
      Entry("GetSweepInterval", &M::GetSweepInterval, {"database"}),
      Entry("MemoryStatus", &M::MemoryStatus, {}),
      Entry("Online", &M::Online, {"database", "CLID"}),
      Entry("Restart", &M::Restart, {"CLID"}),
      Entry("ReverseString", &M::ReverseString, {"Value"}, Blocking::kNever),
      Entry("Shutdown", &M::Shutdown, {"database", "CLID"}),
      Entry("SetForcedWrites", &M::SetForcedWrites, {"database", "CLID"}),
      Entry("SetSweepInterval", &M::SetSweepInterval, {"database", "interval", "CLID"}),
      Entry("Start", &M::Start, {"CLID"}),
      Entry("Stop", &M::Stop, {"CLID"}),
      Entry("Sweep", &M::Sweep, {"database", "CLID"}),
      Entry("Validate", &M::Validate, {"database", "CLID"}),
      Entry("SID", &M::SID, {}),
      Entry("Authorize", &M::Authorize, {"CLID"}),
      Entry("SendDatabaseHome", &M::SendDatabaseHome, {"DatabasePath", "CLID"}),
  };
}

}  // namespace

const std::vector<MethodEntry>& MethodCatalogue() {
  static const std::vector<MethodEntry> catalogue = BuildCatalogue();
  return catalogue;
}

const MethodEntry* FindMethod(std::string_view name) {
  for (const auto& entry : MethodCatalogue()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

namespace {

// The fourth segment of a path ("/datasnap/rest/<class>/<method>/..."), undecoded.
std::string_view MethodSegment(std::string_view path) {
  // Each round drops the text up to and including a slash: "/datasnap/rest/TServerMonitor/SID/x"
  // shrinks to "SID/x", and the return gives "SID". A path with fewer than four slashes has no
  // method segment.
  for (int skip = 0; skip < 4; ++skip) {
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return {};
    path.remove_prefix(slash + 1);
  }
  return path.substr(0, path.find('/'));
}

}  // namespace

const MethodEntry* CalledMethod(std::string_view path, std::string_view http_method) {
  const std::string_view segment = MethodSegment(path);
  if (segment.empty()) return nullptr;
  // The common case costs no allocation: a GET of a name that needs no decoding.
  if (http_method == "GET" && segment.find('%') == std::string_view::npos) {
    return FindMethod(segment);
  }
  std::string name;
  try {
    name = DecodeSegment(segment);
  } catch (const Exception&) {
    return nullptr;  // no method has a name that does not decode
  }
  // POST of SID looks for "updateSID", which is not in the table. The prefixes must match those of
  // CommandFor in rest_dispatcher.cpp, or the entry found here could differ from the one the
  // dispatcher invokes.
  if (http_method == "POST") name.insert(0, "update");
  if (http_method == "PUT") name.insert(0, "accept");
  if (http_method == "DELETE") name.insert(0, "cancel");
  return FindMethod(name);
}

int ParseIntegerArgument(const std::string& text) {
  if (text.empty()) return 0;
  std::int32_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (*begin == '+' && text.size() > 1) ++begin;  // from_chars takes "-" but not "+"
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // Checking ptr as well refuses trailing text: "12x" reads as 12 but stops at the x. ec covers
  // texts without digits and values beyond 32 bits, such as 2147483648.
  if (ec != std::errc() || ptr != end) {
    throw Exception("'" + text + "' is not a valid integer value");
  }
  return value;
}

}  // namespace rostermark::rest
