// The two pages and the generated REST client, in a real headless Chromium driven over
// WebDriver, against the real HTTP server and web module over loopback.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/client_id_check.h"
#include "platform/env.h"
#include "rest/method_catalogue.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"
#include "support/webdriver.h"
#include "web/http_server.h"
#include "web/web_module.h"

namespace rostermark {
namespace {

using nlohmann::json;
using testing::Browser;
using testing::ChromeDriver;
using testing::ProgramFolder;

// A program folder with the site content, the web module and its HTTP server on a free
// loopback port, and one browser, shared by the tests of the suite (starting Chromium is the
// slow part).
class Pages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<ProgramFolder>();
    testing::WriteTestSalts(*folder_);
    keys_ = std::make_unique<ClientIdKeys>(folder_->Env(), platform::RealEnv().Now());

    module_ = std::make_unique<web::TWebModule1>(folder_->Env(), *keys_);
    server_ = std::make_unique<web::HttpServer>(
        [](const rest::HttpRequest& request, rest::HttpResponse& response) {
          module_->HandleRequest(request, response);
        });
    server_->Bindings().push_back({"127.0.0.1", 0});
    server_->SetDefaultPort(0);  // a free port of the system's choosing
    server_->SetActive(true);
    base_ = "http://127.0.0.1:" + std::to_string(server_->BoundPorts().at(0));

    driver_ = std::make_unique<ChromeDriver>();
    browser_ = std::make_unique<Browser>(*driver_);
  }

  static void TearDownTestSuite() {
    browser_.reset();
    driver_.reset();
    if (server_) server_->SetActive(false);
    server_.reset();
    module_.reset();
    keys_.reset();
    folder_.reset();
  }

  void SetUp() override { ASSERT_TRUE(browser_) << "the browser did not start"; }

  // Waits until the element's data-state is "done" or "error" and returns it.
  static std::string WaitForOutcome(const std::string& css) {
    std::string state;
    browser_->WaitUntil(
        [&] {
          state = browser_->Attribute(browser_->Find(css), "data-state");
          return state == "done" || state == "error";
        },
        "an answer in " + css);
    return state;
  }

  static std::unique_ptr<ProgramFolder> folder_;
  static std::unique_ptr<ClientIdKeys> keys_;
  static std::unique_ptr<web::TWebModule1> module_;
  static std::unique_ptr<web::HttpServer> server_;
  static std::unique_ptr<ChromeDriver> driver_;
  static std::unique_ptr<Browser> browser_;
  static std::string base_;
};

std::unique_ptr<ProgramFolder> Pages::folder_;
std::unique_ptr<ClientIdKeys> Pages::keys_;
std::unique_ptr<web::TWebModule1> Pages::module_;
std::unique_ptr<web::HttpServer> Pages::server_;
std::unique_ptr<ChromeDriver> Pages::driver_;
std::unique_ptr<Browser> Pages::browser_;
std::string Pages::base_;

TEST_F(Pages, StartPageReversesTheTypedText) {
  browser_->Navigate(base_ + "/");
  // The tags are filled, and the style sheet, logo and client script all arrived.
  EXPECT_FALSE(browser_->Text(browser_->Find("#server-time")).empty());
  EXPECT_EQ(browser_->Text(browser_->Find("#server-port")), base_.substr(base_.rfind(':') + 1));
  EXPECT_EQ(browser_->Attribute(browser_->Find("#invoker-link a"), "href"),
            "/ServerFunctionInvoker");
  EXPECT_EQ(browser_->Attribute(browser_->Find("#status-link"), "href"), "/status");
  json loaded = browser_->Execute(R"(
      return { logo: document.querySelector(".masthead img").naturalWidth,
               css: getComputedStyle(document.querySelector("main")).maxWidth,
               client: typeof RostermarkRest.TServerMonitor };)");
  EXPECT_EQ(loaded["logo"], 64);
  EXPECT_EQ(loaded["css"], "960px");
  EXPECT_EQ(loaded["client"], "function");

  browser_->Type(browser_->Find("#reverse-input"), "Hello, w\xC3\xB6rld/ 100%");
  browser_->Click(browser_->Find("#reverse-button"));
  EXPECT_EQ(WaitForOutcome("#reverse-result"), "done");
  EXPECT_EQ(browser_->Text(browser_->Find("#reverse-result")), "%001 /dlr\xC3\xB6w ,olleH");
}

TEST_F(Pages, InvokerListsEveryPublishedMethodWithItsParameters) {
  browser_->Navigate(base_ + "/ServerFunctionInvoker");
  EXPECT_EQ(browser_->Attribute(browser_->Find("#status-link"), "href"), "/status");
  for (const auto& entry : rest::MethodCatalogue()) {
    EXPECT_TRUE(browser_->Exists("#method-" + entry.name)) << entry.name;
    EXPECT_TRUE(browser_->Exists("#invoke-" + entry.name)) << entry.name;
    for (const auto& param : entry.params) {
      EXPECT_TRUE(browser_->Exists("#param-" + entry.name + "-" + param.name))
          << entry.name << "." << param.name;
    }
  }
}

TEST_F(Pages, InvokerShowsTheJsonAnswerOfEchoString) {
  browser_->Navigate(base_ + "/ServerFunctionInvoker");
  browser_->Type(browser_->Find("#param-EchoString-Value"), "a/b c");
  browser_->Click(browser_->Find("#invoke-EchoString"));
  EXPECT_EQ(WaitForOutcome("#result-EchoString"), "done");
  EXPECT_EQ(browser_->Text(browser_->Find("#result-EchoString")), R"({"result":["a\/b c"]})");
  EXPECT_EQ(browser_->Text(browser_->Find("#status-EchoString")), "200");
  EXPECT_NE(browser_->Text(browser_->Find("#session-id")), "none");
}

// A call that fails (status 500, here one argument too many) resolves invoke() with the
// server's error text and rejects the typed call with it.
TEST_F(Pages, ClientReportsTheErrorOfAFailedCall) {
  browser_->Navigate(base_ + "/");
  json outcome = browser_->ExecuteAsync(R"(
      var done = arguments[arguments.length - 1];
      var answer;
      RostermarkRest.invoke("EchoString", ["a", "b"])
        .then(function (a) { answer = a; return RostermarkRest.call("EchoString", ["a", "b"]); })
        .then(function () { done("the call did not fail"); },
              function (e) {
                done({ status: answer.status, error: answer.error, text: answer.text,
                       rejected: e.message, rejectedStatus: e.status });
              });)");
  ASSERT_TRUE(outcome.is_object()) << outcome.dump();
  EXPECT_EQ(outcome["status"], 500);
  const std::string error = outcome["error"];
  EXPECT_NE(error.find("EchoString"), std::string::npos) << error;
  EXPECT_EQ(json::parse(outcome["text"].get<std::string>())["error"], error);
  EXPECT_EQ(outcome["rejected"], error);
  EXPECT_EQ(outcome["rejectedStatus"], 500);
}

// Arguments travel as one path segment each and come back unchanged, whatever characters they
// hold: "/" is not a separator, dot segments are not folded away by the browser, and a lone
// UTF-16 surrogate (which encodeURIComponent refuses) survives as %uXXXX.
TEST_F(Pages, ClientSendsEveryArgumentUnchanged) {
  browser_->Navigate(base_ + "/");
  json outcome = browser_->ExecuteAsync(R"(
      var done = arguments[arguments.length - 1];
      var inputs = ["a/b", "a//b/", "..", ".", "", "100% ?x=1#y&z", "a+b", "007",
                    "caf\u00e9 \u20ac \ud83d\ude00", "x\ud800y", "\udc00", "tab\there\r\n"];
      var monitor = new RostermarkRest.TServerMonitor();
      Promise.all(inputs.map(function (text) { return monitor.EchoString(text); }))
        .then(function (outputs) {
          done(inputs.map(function (text, i) { return { sent: escape(text), got: escape(outputs[i]) }; }));
        }, function (e) { done(String(e)); });)");
  ASSERT_TRUE(outcome.is_array()) << outcome.dump();
  for (const auto& pair : outcome) EXPECT_EQ(pair["got"], pair["sent"]);
}

// The session identifier from the "Pragma" answer header goes back with the next call; an
// identifier the server refuses (403) is dropped and the call made once more without it.
TEST_F(Pages, ClientKeepsItsSessionAndRecoversFromAnExpiredOne) {
  browser_->Navigate(base_ + "/");
  json outcome = browser_->ExecuteAsync(R"(
      var done = arguments[arguments.length - 1];
      var monitor = new RostermarkRest.TServerMonitor();
      var ids = [];
      RostermarkRest.forgetSession();
      monitor.EchoString("one")
        .then(function () { ids.push(RostermarkRest.sessionId()); return monitor.EchoString("two"); })
        .then(function () {
          ids.push(RostermarkRest.sessionId());
          RostermarkRest.setSession("1.2.3");
          return monitor.ReverseString("abc");
        })
        .then(function (reversed) {
          done({ ids: ids, after: RostermarkRest.sessionId(), reversed: reversed,
                 status: monitor.lastAnswer.status });
        }, function (e) { done(String(e)); });)");
  ASSERT_TRUE(outcome.is_object()) << outcome.dump();
  const std::string first = outcome["ids"][0];
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(outcome["ids"][1], first) << "the second call did not send the session back";
  EXPECT_EQ(outcome["reversed"], "cba");
  EXPECT_EQ(outcome["status"], 200);
  EXPECT_NE(outcome["after"], "1.2.3");
  EXPECT_NE(outcome["after"], first);
}

// Answers show as fields beside the raw text: a message keeps its line breaks, and the badge
// turns red for a result code other than 0 even when the HTTP status is 200.
TEST_F(Pages, InvokerShowsFieldsAndABadgeThatTellsFailure) {
  browser_->Navigate(base_ + "/ServerFunctionInvoker");
  browser_->Type(browser_->Find("#param-EchoString-Value"), "plain");
  browser_->Click(browser_->Find("#invoke-EchoString"));
  EXPECT_EQ(WaitForOutcome("#result-EchoString"), "done");
  json echo = browser_->Execute(R"(
      var badge = document.getElementById("status-EchoString");
      return { name: document.querySelector("#fields-EchoString dt").textContent,
               value: document.querySelector("#fields-EchoString dd").textContent,
               ok: badge.getAttribute("data-ok"), color: getComputedStyle(badge).color };)");
  EXPECT_EQ(echo["name"], "result");
  EXPECT_EQ(echo["value"], "plain");
  EXPECT_EQ(echo["ok"], "true");

  // A file that is no database: gstat's message has line breaks, and they show.
  folder_->WriteSettings("[Settings]\nLocalNumber=1\n");
  browser_->Type(browser_->Find("#param-GetSweepInterval-database"),
                 folder_->Folder() + "/css/site.css");
  browser_->Click(browser_->Find("#invoke-GetSweepInterval"));
  EXPECT_EQ(WaitForOutcome("#result-GetSweepInterval"), "done");
  json message = browser_->Execute(R"(
      var dts = document.querySelectorAll("#fields-GetSweepInterval dt");
      for (var i = 0; i < dts.length; i++) {
        if (dts[i].textContent !== "FMessage") continue;
        var dd = dts[i].nextElementSibling;
        var shown = dd.getBoundingClientRect().height;
        dd.style.whiteSpace = "normal";  // as it would show with its line breaks lost
        var folded = dd.getBoundingClientRect().height;
        dd.style.whiteSpace = "";
        return { text: dd.textContent, extra: (shown - folded) /
                     parseFloat(getComputedStyle(dd).fontSize) };
      })");
  ASSERT_TRUE(message.is_object()) << message.dump();
  EXPECT_NE(message["text"].get<std::string>().find("\r\n"), std::string::npos) << message.dump();
  // The breaks (a blank line among them) take more lines than the same text folded.
  EXPECT_GE(message["extra"].get<double>(), 1.0) << "the line breaks are not shown";

  // A result record that reports a failure: HTTP 200, FResultCode 1.
  browser_->Type(browser_->Find("#param-Authorize-CLID"), "00");
  browser_->Click(browser_->Find("#invoke-Authorize"));
  EXPECT_EQ(WaitForOutcome("#result-Authorize"), "done");
  json refused = browser_->Execute(R"(
      var pairs = {};
      var dts = document.querySelectorAll("#fields-Authorize dt");
      dts.forEach(function (dt) { pairs[dt.textContent] = dt.nextElementSibling.textContent; });
      var badge = document.getElementById("status-Authorize");
      return { pairs: pairs, status: badge.textContent, ok: badge.getAttribute("data-ok"),
               color: getComputedStyle(badge).color };)");
  EXPECT_EQ(refused["pairs"]["FResultCode"], "1");
  EXPECT_EQ(refused["pairs"]["FMessage"], "Client ID invalid");
  EXPECT_EQ(refused["status"], "200");
  EXPECT_EQ(refused["ok"], "false");
  EXPECT_NE(refused["color"], echo["color"]);

  // A failed call (HTTP 500): red, with the error as a field.
  browser_->Execute(R"(document.getElementById("param-SetSweepInterval-interval").value = "x";)");
  browser_->Click(browser_->Find("#invoke-SetSweepInterval"));
  EXPECT_EQ(WaitForOutcome("#result-SetSweepInterval"), "error");
  EXPECT_EQ(browser_->Attribute(browser_->Find("#status-SetSweepInterval"), "data-ok"), "false");
  EXPECT_EQ(browser_->Text(browser_->Find("#fields-SetSweepInterval dt")), "error");
}

// Nothing runs off the side of a phone's screen, even with a long answer shown.
TEST_F(Pages, InvokerHasNoSidewaysOverflowOnAPhoneOrADesktop) {
  for (const auto& [width, height] : {std::pair{390, 844}, std::pair{1280, 900}}) {
    browser_->Resize(width, height);
    browser_->Navigate(base_ + "/ServerFunctionInvoker");
    browser_->Execute(
        R"(document.getElementById("param-EchoString-Value").value = "x".repeat(300);)");
    browser_->Click(browser_->Find("#invoke-EchoString"));
    EXPECT_EQ(WaitForOutcome("#result-EchoString"), "done");
    json sizes = browser_->Execute(
        R"(return { page: document.documentElement.scrollWidth, view: window.innerWidth };)");
    EXPECT_LE(sizes["view"].get<int>(), width);
    EXPECT_LE(sizes["page"].get<int>(), sizes["view"].get<int>()) << width << " px, wider: "
                                                                  << browser_
                                                                         ->Execute(R"(
               return Array.prototype.filter.call(document.querySelectorAll("body *"),
                   function (e) { return e.getBoundingClientRect().right > window.innerWidth; })
                 .slice(0, 8).map(function (e) {
                   return e.tagName + "#" + e.id + "." + e.className + " " +
                       Math.round(e.getBoundingClientRect().width); });)")
                                                                         .dump();
  }
  browser_->Resize(1280, 900);
}

// The helper computes, in the browser, a client ID that the service accepts, and fills it into
// the client-ID arguments; the salts go into no request and no storage.
TEST_F(Pages, ClientIdHelperComputesAnAcceptedClientIdInTheBrowser) {
  browser_->Navigate(base_ + "/ServerFunctionInvoker");
  browser_->Type(browser_->Find("#clid-leading"), testing::kTestLeadingSalt);
  browser_->Type(browser_->Find("#clid-trailing"), testing::kTestTrailingSalt);
  browser_->Click(browser_->Find("#clid-compute"));
  EXPECT_EQ(WaitForOutcome("#clid-output"), "done");
  const std::string clid = browser_->Text(browser_->Find("#clid-output"));
  EXPECT_EQ(clid.size(), 64u) << clid;
  EXPECT_EQ(browser_->Execute(R"(return document.getElementById("param-Sweep-CLID").value;)"),
            clid);

  browser_->Click(browser_->Find("#invoke-Authorize"));
  EXPECT_EQ(WaitForOutcome("#result-Authorize"), "done");
  EXPECT_NE(browser_->Text(browser_->Find("#result-Authorize")).find("Client ID valid"),
            std::string::npos)
      << browser_->Text(browser_->Find("#result-Authorize"));
  EXPECT_EQ(browser_->Attribute(browser_->Find("#status-Authorize"), "data-ok"), "true");

  json traces = browser_->Execute(R"(
      return { urls: performance.getEntriesByType("resource").map(function (e) { return e.name; }),
               stored: localStorage.length + sessionStorage.length };)");
  EXPECT_EQ(traces["stored"], 0);
  for (const auto& url : traces["urls"]) {
    const std::string text = url;
    EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos) << text;
    EXPECT_EQ(text.find("ABCDEFGHIJ"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace rostermark
