/*
 * Builds a JavaScript source text by joining four pieces: a fixed prologue that opens a function
 * scope and defines the runtime, the catalogue as data, one prototype function per catalogue
 * entry, and an epilogue that closes the scope and calls it. The order matters, because the
 * generated functions use `callOn` and `TServerMonitor`, which are local to the scope the prologue
 * opens. Catalogue names reach the output in two ways: as quoted JSON strings, and as bare code
 * after an identifier check. Nothing is kept between calls; the helpers append to one string that
 * the caller receives.
 */
#include "web/js_client_generator.h"

#include <string_view>

#include "platform/error.h"
#include "platform/json_writer.h"
#include "rest/method_catalogue.h"

namespace rostermark::web {
namespace {

// Becomes RostermarkRest.className, which callPath in the prologue reads at call time for the
// class segment of the URL. The constructor's name is spelled out separately in the prologue and
// in AppendMethodFunction, so changing this value alone changes the URL and not the JavaScript
// type.
constexpr std::string_view kClassName = "TServerMonitor";

// The part of the client that does not depend on the catalogue. It expects `methods` (the
// catalogue as data) to be assigned before the method functions are added.
constexpr std::string_view kPrologue =
    R"js(// serverfunctions.js: the REST client of RostermarkMonitorService.
// Written by the service from its method catalogue whenever the program is newer than this file;
// edits are overwritten.
(function (global) {
  "use strict";

  var RostermarkRest = (global.RostermarkRest = global.RostermarkRest || {});
  // Prefix of every call path; a page served below a script name sets it to that name.
  if (typeof RostermarkRest.baseUrl !== "string") RostermarkRest.baseUrl = "";

  // The REST session identifier from the last "Pragma" answer header, or null.
  var sessionId = null;

  function hex4(unit) {
    return ("000" + unit.toString(16).toUpperCase()).slice(-4);
  }

  // One argument as one path segment. "/" becomes %2F so it stays inside the argument; a lone
  // UTF-16 surrogate (which encodeURIComponent rejects) and the dots of a "." or ".." segment
  // (which URL parsing would fold away) are sent as %uXXXX, one UTF-16 code unit each.
  function encodeArgument(value) {
    var text = value === undefined || value === null ? "" : String(value);
    if (text === "." || text === "..") return text.replace(/\./g, "%u002E");
    var out = "";
    for (var i = 0; i < text.length; i++) {
      var unit = text.charCodeAt(i);
      if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
        var next = text.charCodeAt(i + 1);
        if (next >= 0xdc00 && next <= 0xdfff) {
          out += encodeURIComponent(text.substr(i, 2));
          i++;
          continue;
        }
      }
      if (unit >= 0xd800 && unit <= 0xdfff) {
        out += "%u" + hex4(unit);
      } else {
        out += encodeURIComponent(text.charAt(i));
      }
    }
    return out;
  }

  // The item dssession=<id> of a "Pragma" header such as
  // "dssession=123.456.789,dssessionexpires=1200000", or null.
  function sessionFromPragma(header) {
    if (!header) return null;
    var items = header.split(",");
    for (var i = 0; i < items.length; i++) {
      var item = items[i].trim();
      if (item.toLowerCase().indexOf("dssession=") === 0) {
        var id = item.substring("dssession=".length);
        return id === "" ? null : id;
      }
    }
    return null;
  }

  function callPath(method, args) {
    var path = RostermarkRest.baseUrl + "/datasnap/rest/" + encodeURIComponent(RostermarkRest.className) +
      "/" + encodeURIComponent(method);
    for (var i = 0; i < args.length; i++) path += "/" + encodeArgument(args[i]);
    return path;
  }

  function send(path, withSession) {
    var headers = {};
    if (withSession && sessionId !== null) headers["Pragma"] = "dssession=" + sessionId;
    return fetch(path, { method: "GET", headers: headers, cache: "no-store", credentials: "same-origin" });
  }

  // The answer of one call: status, the raw body text, its JSON (or null), the result value
  // (the first element of "result") and the error text of a failed call (or null).
  function makeAnswer(status, text) {
    var answer = { status: status, ok: status >= 200 && status < 300, text: text, json: null,
                   result: undefined, error: null };
    try {
      answer.json = JSON.parse(text);
    } catch (e) {
      answer.json = null;
    }
    var json = answer.json;
    if (json !== null && typeof json === "object") {
      if (answer.ok && Array.isArray(json.result)) answer.result = json.result[0];
      if (typeof json.error === "string") answer.error = json.error;
      else if (typeof json.SessionExpired === "string") answer.error = json.SessionExpired;
    }
    if (answer.error === null && !(answer.ok && json !== null && Array.isArray(json.result))) {
      answer.error = "HTTP " + status + (text ? ": " + text : "");
    }
    return answer;
  }

  // Calls a method by name with an array of arguments. Resolves to the answer (see makeAnswer)
  // whatever the status; rejects only when the server cannot be reached. An expired session
  // (403) is forgotten and the call is made once more without it.
  RostermarkRest.invoke = function (method, args) {
    var path = callPath(method, args || []);
    var hadSession = sessionId !== null;
    return send(path, true)
      .then(function (response) {
        if (response.status === 403 && hadSession) {
          sessionId = null;
          return send(path, false);
        }
        return response;
      })
      .then(function (response) {
        var id = sessionFromPragma(response.headers.get("Pragma"));
        if (id !== null) sessionId = id;
        return response.text().then(function (text) {
          return makeAnswer(response.status, text);
        });
      });
  };

  // Like invoke, but resolves to the result value alone and rejects a failed call with an Error
  // that carries status and responseText.
  function resultOf(answer) {
    if (answer.error === null) return answer.result;
    var error = new Error(answer.error);
    error.status = answer.status;
    error.responseText = answer.text;
    throw error;
  }
  RostermarkRest.call = function (method, args) {
    return RostermarkRest.invoke(method, args).then(resultOf);
  };

  RostermarkRest.encodeArgument = encodeArgument;
  RostermarkRest.sessionId = function () {
    return sessionId;
  };
  RostermarkRest.forgetSession = function () {
    sessionId = null;
  };
  RostermarkRest.setSession = function (id) {
    sessionId = id === undefined || id === "" ? null : id;
  };

  // new RostermarkRest.TServerMonitor().ReverseString("abc").then(...): one function per
  // published method; lastAnswer holds the answer of the instance's last call.
  function TServerMonitor() {
    this.lastAnswer = null;
  }
  function callOn(instance, method, args) {
    return RostermarkRest.invoke(method, args).then(function (answer) {
      instance.lastAnswer = answer;
      return resultOf(answer);
    });
  }
  RostermarkRest.TServerMonitor = TServerMonitor;
)js";

// Closes the function the prologue opened and calls it with the global object. The typeof test is
// needed because reading an undeclared `window` directly would throw a ReferenceError where there
// is none, as in a worker.
constexpr std::string_view kEpilogue = R"js(})(typeof window !== "undefined" ? window : globalThis);
)js";

// Tests characters only: ASCII letters, digits, `_` and `$`, with no digit first. "get2" passes;
// "2get", "a-b" and the empty string do not. JavaScript's Unicode letters are turned down too.
bool IsIdentifier(std::string_view name) {
  auto head = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
  };
  auto tail = [&](char c) { return head(c) || (c >= '0' && c <= '9'); };
  // The empty test must come first, because front() of an empty view is undefined.
  if (name.empty() || !head(name.front())) return false;
  for (char c : name.substr(1)) {
    if (!tail(c)) return false;
  }
  return true;
}

// Guards the names that AppendMethodFunction writes unquoted. Throwing abandons the whole script,
// so a caller never receives one with some methods left out.
void RequireIdentifier(std::string_view name) {
  if (!IsIdentifier(name)) {
    throw Exception("'" + std::string(name) + "' cannot name a JavaScript client function");
  }
}

// Every kind but kInteger is reported as "string", so a kind added to the enum shows as a string
// until it gets a case here.
const char* TypeName(rest::ParamKind kind) {
  return kind == rest::ParamKind::kInteger ? "integer" : "string";
}

// Writes statements for the inside of the prologue's scope. A JSON string is also a JavaScript
// string literal, so names and types can go through AppendJsonString. An entry Foo with an integer
// parameter n and the result type "string" gives `{ name: "Foo", params: [{ name: "n", type:
// "integer" }], result: "string" },`.
void AppendCatalogueData(std::string& out, const std::vector<rest::MethodEntry>& catalogue) {
  out += "  RostermarkRest.className = ";
  platform::AppendJsonString(out, kClassName);
  out += ";\n  RostermarkRest.methods = [\n";
  for (const auto& entry : catalogue) {
    out += "    { name: ";
    platform::AppendJsonString(out, entry.name);
    out += ", params: [";
    for (size_t i = 0; i < entry.params.size(); ++i) {
      out += i == 0 ? "{ name: " : ", { name: ";
      platform::AppendJsonString(out, entry.params[i].name);
      out += ", type: ";
      platform::AppendJsonString(out, TypeName(entry.params[i].kind));
      out += " }";
    }
    out += "], result: ";
    platform::AppendJsonString(out, entry.result_type);
    // The comma after the last entry may stay: a JavaScript array literal allows one without
    // gaining an element.
    out += " },\n";
  }
  out += "  ];\n\n";
}

// Uses the same text as parameter list and as argument array, so arguments reach the URL in
// catalogue order. Echo with parameters a and b becomes `function (a, b)` returning `callOn(this,
// "Echo", [a, b])`. An argument the page leaves out is undefined there, and encodeArgument turns
// it into an empty path segment.
void AppendMethodFunction(std::string& out, const rest::MethodEntry& entry) {
  RequireIdentifier(entry.name);
  std::string params;
  for (const auto& param : entry.params) {
    RequireIdentifier(param.name);
    // `params` is empty only before the first name, since RequireIdentifier has refused empty
    // ones.
    if (!params.empty()) params += ", ";
    params += param.name;
  }
  out += "  TServerMonitor.prototype." + entry.name + " = function (" + params + ") {\n";
  out += "    return callOn(this, ";
  platform::AppendJsonString(out, entry.name);
  out += ", [" + params + "]);\n  };\n";
}

}  // namespace

std::string GenerateClientScript() {
  // The data and the functions are made from this one catalogue, so a method listed in
  // RostermarkRest.methods also has its function.
  const auto& catalogue = rest::MethodCatalogue();
  std::string out(kPrologue);
  out += '\n';
  AppendCatalogueData(out, catalogue);
  for (const auto& entry : catalogue) AppendMethodFunction(out, entry);
  out += kEpilogue;
  return out;
}

}  // namespace rostermark::web
