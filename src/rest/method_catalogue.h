// The method catalogue: the one table of TServerMonitor's published methods.
//
// Each entry gives the method's name, its parameters (names and kinds) in order, its result
// type and a function that binds text arguments to the parameters, calls the method and returns
// the result's JSON value. REST dispatch, the JavaScript client and the invoker page are all
// made from this table, so publishing a method is one entry in method_catalogue.cpp.
// Each entry also says whether the method may block (files, tools, the database, the network,
// waits); one that never does is answered on the HTTP server's event loop (web/http_server.h).
// The table is built on first use and only read afterwards; safe on any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rostermark {
class TServerMonitor;
}

namespace rostermark::rest {

enum class ParamKind { kText, kInteger };

struct ParamInfo {
  std::string name;
  ParamKind kind;
};

// Whether a method may block the thread it runs on. kNever: it computes its result from its
// arguments and memory alone, in bounded time.
enum class Blocking { kMay, kNever };

struct MethodEntry {
  std::string name;
  Blocking blocking = Blocking::kMay;
  std::vector<ParamInfo> params;
  // "string" for a text result, else the result record's class name ("TSidResult").
  std::string result_type;
  // REQUIRES: args.size() == params.size(). Returns the JSON value of the result. Throws
  // Exception when an integer argument is not a decimal integer; whatever the method lets
  // escape passes through.
  std::function<std::string(TServerMonitor&, const std::vector<std::string>& args)> invoke;
};

// The published methods, in the class's declaration order.
const std::vector<MethodEntry>& MethodCatalogue();

// The entry named exactly `name`, or nullptr.
const MethodEntry* FindMethod(std::string_view name);

// The entry a REST call names: the fourth segment of the path ("/datasnap/rest/<class>/<method>
// /..."), decoded, with the HTTP method's prefix ("update" for POST, "accept" for PUT, "cancel"
// for DELETE); nullptr when that names no entry or does not decode. The class segment is not
// looked at. Throws nothing but std::bad_alloc.
const MethodEntry* CalledMethod(std::string_view path, std::string_view http_method);

// Reads an integer argument: an empty text is 0; otherwise an optional sign and decimal digits
// that fit 32 bits, or Exception "'%s' is not a valid integer value".
int ParseIntegerArgument(const std::string& text);

}  // namespace rostermark::rest
