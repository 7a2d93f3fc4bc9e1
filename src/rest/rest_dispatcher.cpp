#include "rest/rest_dispatcher.h"

#include "methods/server_monitor.h"
#include "platform/error.h"
#include "platform/json_writer.h"
#include "platform/text.h"
#include "rest/method_catalogue.h"
#include "rest/url_decode.h"

namespace rostermark::rest {
namespace {

constexpr const char* kClassName = "TServerMonitor";

void Fail(rest::HttpResponse& response, int status, std::string body) {
  response.status = status;
  response.body = std::move(body);
}

void FailJson(rest::HttpResponse& response, int status, std::string_view member,
              std::string_view message) {
  std::string body;
  platform::JsonWriter(body).BeginObject().Member(member, message).EndObject();
  Fail(response, status, std::move(body));
}

// The prefix of the invoked method's name, and the success status, for an HTTP method.
struct Command {
  const char* prefix;
  int status;
};
// The match is exact, so "get" has no command and Dispatch answers 501.
std::optional<Command> CommandFor(const std::string& method) {
  if (method == "GET") return Command{"", 200};
  if (method == "POST") return Command{"update", 200};
  if (method == "PUT") return Command{"accept", 201};
  if (method == "DELETE") return Command{"cancel", 200};
  return std::nullopt;
}

// The session identifier a request names: the query parameter wins over the Pragma header.
std::optional<std::string> RequestedSession(const rest::HttpRequest& request) {
  // The first match wins even when its value is empty: "?sid=" then fails in SessionManager::Find
  // and answers 403 instead of opening a session.
  for (const auto& [name, value] : request.query) {
    if (text::EqualsIgnoreCase(name, "SESSIONID") || text::EqualsIgnoreCase(name, "sid")) {
      return value;
    }
  }
  const std::string pragma = request.Header("Pragma");
  std::string_view rest = pragma;
  // "no-cache, dssession=1.2.3" gives "no-cache", then "dssession=1.2.3" once trimmed, and returns
  // "1.2.3". The equals sign in the prefix keeps an echoed "dssessionexpires=" from matching.
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = text::Trim(rest.substr(0, comma));
    if (text::StartsWithIgnoreCase(item, "dssession=")) {
      return std::string(item.substr(std::string_view("dssession=").size()));
    }
    // Needed to end the loop: npos + 1 wraps to 0, which would remove nothing.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

// Binds and runs the call; returns the JSON value of its result. Throws for every failure
// that answers 500.
std::string Invoke(const std::vector<std::string_view>& segments, const Command& command,
                   TServerMonitor& monitor) {
  // segments: datasnap, rest, class, method, arguments...
  if (segments.size() < 4 || segments[2].empty() || segments[3].empty()) {
    throw Exception(
        "Invalid request format. /className/methodName and eventual parameters expected.");
  }
  const std::string class_name = DecodeSegment(segments[2]);
  std::string method_name = DecodeSegment(segments[3]);
  // A name that starts with a quote is looked up without the prefix. Otherwise PUT of SID becomes
  // "acceptSID", and the error below shows that name.
  if (method_name[0] != '"' && method_name[0] != '\'') method_name = command.prefix + method_name;
  const MethodEntry* entry = class_name == kClassName ? FindMethod(method_name) : nullptr;
  if (entry == nullptr) {
    throw Exception(class_name + "." + method_name + " method not found in the server method list");
  }
  const size_t params = entry->params.size();
  // Cannot wrap below zero, since fewer than four segments were refused above.
  const size_t given = segments.size() - 4;
  if (given > params) {
    const std::string qualified = class_name + "." + method_name;
    // For DatabaseSize, with one parameter, two arguments give "consumed only 1" out of 2, while
    // three give "has only 2 parameters", as that text counts params + 1.
    if (given > params + 1) {
      throw Exception("Server method " + qualified + " has only " + std::to_string(params + 1) +
                      " parameters. Too many arguments actual arguments: " + std::to_string(given) +
                      ".");
    }
    throw Exception("Server method " + qualified + " consumed only " + std::to_string(params) +
                    " input parameters out of " + std::to_string(given) +
                    ". Decrease the call input parameters for a successful execution.");
  }
  // Sized to the parameters, as invoke requires. Arguments left out or given as "null" stay empty,
  // which an integer parameter reads as 0.
  std::vector<std::string> args(params);
  for (size_t i = 0; i < given; ++i) {
    std::string value = DecodeSegment(segments[4 + i]);
    if (value != "null") args[i] = std::move(value);
  }
  return entry->invoke(monitor, args);
}

}  // namespace

void RestDispatcher::Dispatch(const rest::HttpRequest& request,
                              rest::HttpResponse& response) const {
  // Answers are JSON and carry decoded path text; a browser must never take them for a page.
  response.content_type = "application/json; charset=utf-8";
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // Splitting comes before decoding, so an escaped slash in a database path stays within its
  // argument.
  const std::vector<std::string_view> segments = SplitPath(request.path);
  if (segments.empty() || !text::EqualsIgnoreCase(segments[0], "datasnap")) {
    return Fail(response, 404, "Expected datasnap context in request " + request.path);
  }
  // A path of just "/datasnap" has no second segment; the empty protocol then answers 501.
  const std::string_view protocol = segments.size() > 1 ? segments[1] : std::string_view();
  if (!text::EqualsIgnoreCase(protocol, "rest")) {
    return Fail(response, 501,
                "Specified protocol in request " + std::string(protocol) +
                    " is not supported. Current supported protocols are: rest, json, tunnel");
  }
  const auto command = CommandFor(request.method);
  if (!command) {
    return Fail(response, 501,
                "Command " + request.method +
                    " in request is not supported. Accepted commands are: GET, POST, PUT and "
                    "DELETE");
  }
  for (const auto& [name, value] : request.query) {
    if (!text::EqualsIgnoreCase(name, "SESSIONID") && !text::EqualsIgnoreCase(name, "sid")) {
      return Fail(response, 409,
                  "Query parameter " + name + " (" + value +
                      ") is not accepted as a valid converter. The converter type might not be "
                      "registered yet hence the request is rejected");
    }
  }

  std::optional<SessionManager::Session> session;
  if (auto id = RequestedSession(request)) {
    // An unknown identifier is refused, not replaced by a new session; the caller gets one by
    // calling without it.
    session = sessions_.Find(*id);
    if (!session) {
      return FailJson(
          response, 403, "SessionExpired",
          "The specified session has expired due to inactivity or was an invalid Session ID");
    }
  } else {
    session = sessions_.Open();
  }
  std::string pragma = "dssession=";
  pragma.reserve(64);
  pragma += session->id;
  pragma += ",dssessionexpires=";
  // The count is in milliseconds: the default timeout of 20 minutes gives
  // "dssessionexpires=1200000".
  pragma += std::to_string(session->expires_in.count());
  response.headers.emplace_back("Pragma", std::move(pragma));
  try {
    const std::string value = Invoke(segments, *command, *session->monitor);
    response.status = command->status;
    // 13 is the frame: 11 characters before the value and 2 after it.
    response.body.reserve(value.size() + 13);
    response.body = "{\"result\":[";
    response.body += value;
    response.body += "]}";
  } catch (const Exception& e) {
    // FailJson replaces both status and body, so nothing set in the try block remains in the
    // answer.
    FailJson(response, 500, "error", e.Message());
  } catch (const std::exception& e) {
    FailJson(response, 500, "error", e.what());
  }
}

}  // namespace rostermark::rest
