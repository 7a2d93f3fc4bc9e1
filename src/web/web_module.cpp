/*
 * Routes each HTTP request through a fixed chain of tests, where the first step that takes the
 * path writes the response. HTML pages come from templates whose tags are filled from the request,
 * the clock and constants. REST calls go to the dispatcher and are timed for the metrics, which
 * the monitoring paths then report together with the session count. The handlers are const and run
 * concurrently, so shared state lives in the members that REST calls and monitoring use.
 */
#include "web/web_module.h"

#include <filesystem>

#include "config/settings.h"
#include "platform/clock.h"
#include "platform/locale_format.h"
#include "platform/text.h"
#include "rest/method_catalogue.h"
#include "web/js_client_generator.h"
#include "web/monitoring_access.h"
#include "web/page_producer.h"
#include "web/static_files.h"

namespace fs = std::filesystem;

namespace rostermark::web {
namespace {

constexpr const char* kReverseStringTemplate = "ReverseString.html";
constexpr const char* kInvokerTemplate = "ServerFunctionInvoker.html";
constexpr const char* kStatusTemplate = "Status.html";

// The site's templates folder, whatever the letter case of its name.
std::string TemplatesFolder(const platform::Env& env) {
  const std::string& folder = env.Files().site;
  std::error_code ec;
  // If the folder cannot be opened, the error code leaves the iterator at its end, the loop does
  // not run and the fallback name below is returned.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (text::EqualsIgnoreCase(entry.path().filename().string(), "templates") &&
        entry.is_directory(ec)) {
      return entry.path().string();
    }
  }
  return folder + "/templates";
}

// The client script, made once from the catalogue (which the program holds from its start).
const std::string& ClientScript() {
  // The language runs this initialisation once even when several requests arrive together; the
  // others wait for it. The returned reference stays valid for later calls.
  static const std::string script = GenerateClientScript();
  return script;
}

}  // namespace

// Members are built in the order of their declaration: monitoring_ must come before sessions_,
// which takes the address of its operation log, and sessions_ before rest_. Reordering them in the
// class would hand out members not yet constructed. The session cap is read here once, so a later
// change of the setting has no effect on this module.
TWebModule1::TWebModule1(const platform::Env& env, const ClientIdKeys& keys,
                         std::vector<std::string> params)
    : env_(env),
      monitoring_(env),
      sessions_(env, keys, std::move(params), std::chrono::minutes(20), &monitoring_.Operations(),
                static_cast<std::size_t>(GetMaxSessions(env))),
      rest_(sessions_) {}

bool TWebModule1::IsLocalRequest(const rest::HttpRequest& request) {
  const std::string& a = request.remote_address;
  return a == "127.0.0.1" || a == "0:0:0:0:0:0:0:1" || a == "::1";
}

void TWebModule1::HandleRequest(const rest::HttpRequest& request,
                                rest::HttpResponse& response) const {
  // The invoker action is enabled only for local callers; for others the path falls through
  // to the later steps and ends as a redirect.
  const bool invoker_enabled = IsLocalRequest(request);
  if (text::EqualsIgnoreCase(request.path, "/ReverseString")) {
    response.body = ProducePage(request, kReverseStringTemplate);
    return;
  }
  if (invoker_enabled && text::EqualsIgnoreCase(request.path, "/ServerFunctionInvoker")) {
    response.body = ProducePage(request, kInvokerTemplate);
    return;
  }
  if (request.path == "/") return WebModuleDefaultAction(request, response);
  if (text::StartsWithIgnoreCase(request.path, "/datasnap")) {
    // The monotonic clock keeps a change of the wall clock out of the measured duration.
    const auto started = env_.Monotonic();
    rest_.Dispatch(request, response);
    // Must follow Dispatch, because the status and the elapsed time are known only then.
    monitoring_.Rest().Count(request.path, request.method, response.status,
                             std::chrono::duration<double>(env_.Monotonic() - started).count());
    return;
  }
  if (MonitoringAction(request, response)) return;
  StaticTarget target;
  switch (MatchStaticFile(env_.Files().site, request, &target)) {
    case StaticMatch::kFile:
      // Asked before the disk is read, so the client script is answered even when the site holds
      // no such file.
      if (WebFileDispatcher1BeforeDispatch(target.file_path, response)) return;
      return ServeStaticFile(target, response);
    case StaticMatch::kRefused:
      response.status = 403;
      response.content_type = "text/plain";
      response.body = "Forbidden";
      return;
    case StaticMatch::kNotMine:
      break;
  }
  WebModuleDefaultAction(request, response);
}

bool TWebModule1::NeverBlocks(const rest::HttpRequest& request) const {
  // The order of HandleRequest: no page path begins with "/datasnap".
  if (!text::StartsWithIgnoreCase(request.path, "/datasnap")) return false;
  // A name outside the catalogue gives null and is reported as possibly blocking, as are all paths
  // outside "/datasnap", whose pages and files are read from disk.
  const rest::MethodEntry* entry = rest::CalledMethod(request.path, request.method);
  return entry != nullptr && entry->blocking == rest::Blocking::kNever;
}

bool TWebModule1::MonitoringAction(const rest::HttpRequest& request,
                                   rest::HttpResponse& response) const {
  const bool status_page = text::EqualsIgnoreCase(request.path, "/status");
  const bool status_json = text::EqualsIgnoreCase(request.path, "/status.json");
  const bool metrics = text::EqualsIgnoreCase(request.path, "/metrics");
  if (!status_page && !status_json && !metrics) return false;
  // Tested only once the path is known to be one of the three. A refused caller also gets true,
  // which stops HandleRequest from going on to the static files and the redirect.
  if (!MonitoringAccessAllowed(env_, request)) {
    response.status = 403;
    response.content_type = "text/plain";
    response.body = "Forbidden";
    return true;
  }
  // The figures change from one request to the next, so a cached copy would show old ones.
  response.headers.emplace_back("Cache-Control", "no-store");
  if (status_page) {
    response.body = ProducePage(request, kStatusTemplate);
  } else if (status_json) {
    response.content_type = "application/json";
    response.body = monitoring_.StatusJson();
  } else {
    // The content type of the Prometheus text format; a scraper uses the version to choose its
    // parser.
    response.content_type = "text/plain; version=0.0.4; charset=utf-8";
    response.body = monitoring_.MetricsText(sessions_.Count());
  }
  return true;
}

std::string TWebModule1::ProducePage(const rest::HttpRequest& request,
                                     const std::string& template_name) const {
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function that fills the template. The lambda is called with a tag's name and supplies its
  // value.
  return web::ProducePage(TemplatesFolder(env_) + "/" + template_name,
                          [&](std::string_view tag, std::string_view) {
                            // Values stand as text; only the invoker link is markup.
                            std::string value = ServerFunctionInvokerHTMLTag(request, tag);
                            if (text::EqualsIgnoreCase(tag, "serverfunctioninvoker")) return value;
                            // Values such as the host come from the request, so markup characters
                            // in them must not reach the page as markup.
                            return EscapeHtml(value);
                          });
}

std::string TWebModule1::ServerFunctionInvokerHTMLTag(const rest::HttpRequest& request,
                                                      std::string_view tag) const {
  // The script name of this stand-alone server is empty: every link begins at "/".
  const std::string script_name;
  if (text::EqualsIgnoreCase(tag, "urlpath")) return script_name;
  if (text::EqualsIgnoreCase(tag, "port")) return std::to_string(request.ServerPort());
  if (text::EqualsIgnoreCase(tag, "host")) return request.Host();
  if (text::EqualsIgnoreCase(tag, "classname")) return "TServerMonitor";
  if (text::EqualsIgnoreCase(tag, "loginrequired")) return "false";
  // This link comes back as a static js request, which WebFileDispatcher1BeforeDispatch answers
  // from memory.
  if (text::EqualsIgnoreCase(tag, "serverfunctionsjs"))
    return script_name + "/js/serverfunctions.js";
  if (text::EqualsIgnoreCase(tag, "servertime")) {
    return platform::FormatGeneralDateTime(GetLocaleFormats(env_), env_.Now());
  }
  if (text::EqualsIgnoreCase(tag, "serverfunctioninvoker")) {
    // The same test as in HandleRequest, so a remote caller is not shown a link that would only
    // redirect.
    if (!IsLocalRequest(request)) return {};
    return "<div><a href=\"" + script_name +
           "/ServerFunctionInvoker\" target=\"_blank\">Server Functions</a></div>";
  }
  // An unknown tag yields empty text instead of an error.
  return {};
}

// The redirect cannot loop, because its target "/" produces the start page here.
void TWebModule1::WebModuleDefaultAction(const rest::HttpRequest& request,
                                         rest::HttpResponse& response) const {
  if (request.path.empty() || request.path == "/") {
    response.body = ProducePage(request, kReverseStringTemplate);
  } else {
    response.Redirect("/");
  }
}

bool TWebModule1::WebFileDispatcher1BeforeDispatch(const std::string& file_name,
                                                   rest::HttpResponse& response) const {
  // Only the last component counts, in any letter case: "/js/serverfunctions.js" and
  // "/other/ServerFunctions.JS" both get the script.
  if (text::ToLowerAscii(fs::path(file_name).filename().string()) != "serverfunctions.js") {
    return false;
  }
  response.content_type = "text/javascript";
  response.body = ClientScript();
  return true;
}

}  // namespace rostermark::web
