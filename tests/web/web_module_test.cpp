#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "rest/method_catalogue.h"
#include "support/web_fixture.h"
#include "web/js_client_generator.h"
#include "web/page_producer.h"

namespace rostermark {
namespace {

using testing::HttpConnection;
using testing::ReadFile;
using testing::WebFixture;

class WebModule : public WebFixture {
 protected:
  // A template that shows every tag, so each replacement can be read off the page.
  void WriteTagTemplate(const std::string& name) {
    folder_->WriteFile("templates/" + name,
                       "[<#urlpath>][<#port>][<#host>][<#classname>][<#loginrequired>]"
                       "[<#serverfunctionsjs>][<#servertime>][<#serverfunctioninvoker>]"
                       "[<#unknown>][<#CLASSNAME a=b>]");
  }
};

TEST_F(WebModule, PagesReplaceEveryTagOfTheTable) {
  env_.now = [] { return platform::LocalDateTime{2024, 6, 21, 14, 3, 7, 500}; };
  WriteTagTemplate("ReverseString.html");
  const std::string port = std::to_string(port_);
  const std::string invoker =
      R"(<div><a href="/ServerFunctionInvoker" target="_blank">Server Functions</a></div>)";
  const std::string expected = "[][" + port +
                               "][127.0.0.1][TServerMonitor][false]"
                               "[/js/serverfunctions.js][6/21/2024 2:03:07 PM][" +
                               invoker + "][][TServerMonitor]";
  for (const char* path : {"/", "/ReverseString", "/reversestring"}) {
    const auto r = Get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, expected) << path;
  }
  // The port tag is the one the Host header names.
  EXPECT_EQ(Get("/", {"X: y"}).body, expected);
}

// A Host header is the caller's text: the page shows it, and runs nothing of it.
TEST_F(WebModule, PageValuesStandAsText) {
  WriteTagTemplate("ReverseString.html");
  HttpConnection connection("127.0.0.1", port_);
  connection.SendRaw("GET / HTTP/1.1\r\nHost: <img src=x onerror='alert(1)'>\"&\r\n\r\n");
  const auto r = connection.Read();
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("[&lt;img src=x onerror=&#39;alert(1)&#39;&gt;&quot;&amp;]"),
            std::string::npos)
      << r.body;
  EXPECT_EQ(r.body.find("<img"), std::string::npos);
  EXPECT_EQ(web::EscapeHtml("plain text 1.2"), "plain text 1.2");
}

// REST answers hold decoded path text, so no browser may read them as a page.
TEST_F(WebModule, RestAnswersAreJsonThatNoBrowserSniffs) {
  for (const char* target : {"/datasnap/rest/TServerMonitor/EchoString/%3Cimg%20src%3Dx%3E",
                             "/datasnap/rest/TServerMonitor/NoSuchMethod/%3Cb%3E"}) {
    const auto r = Get(target);
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8") << target;
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << target;
  }
}

TEST_F(WebModule, InvokerIsForLocalCallersOnly) {
  WriteTagTemplate("ReverseString.html");
  folder_->WriteFile("templates/ServerFunctionInvoker.html", "invoker <#serverfunctioninvoker>");
  const std::string link =
      R"(<div><a href="/ServerFunctionInvoker" target="_blank">Server Functions</a></div>)";
  EXPECT_EQ(Get("/ServerFunctionInvoker").body, "invoker " + link);
  HttpConnection v6("::1", port_);
  EXPECT_EQ(v6.Request("GET", "/ServerFunctionInvoker").body, "invoker " + link);

  // Another address of this machine is not local: redirect, and no link on the start page.
  HttpConnection remote("127.0.0.1", port_, "127.0.0.2");
  const auto r = remote.Request("GET", "/ServerFunctionInvoker");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Header("Location"), "/");
  HttpConnection remote_page("127.0.0.1", port_, "127.0.0.2");
  const std::string page = remote_page.Request("GET", "/").body;
  EXPECT_NE(page.find("[TServerMonitor][false]"), std::string::npos);
  EXPECT_EQ(page.find("Server Functions"), std::string::npos);
}

TEST_F(WebModule, EverythingElseIsRedirectedToTheStartPage) {
  for (const char* path : {"/nothing", "/ReverseString/x", "/templates/ReverseString.html",
                           "/templates/site.css", "/TEMPLATES/x.js", "/page.html"}) {
    const auto r = Get(path);
    EXPECT_EQ(r.status, 302) << path;
    EXPECT_EQ(r.Header("Location"), "/") << path;
  }
}

TEST_F(WebModule, StaticFilesOfTheListedTypes) {
  folder_->WriteFile("css/t.css", "body{}");
  folder_->WriteFile("js/t.js", "var x;");
  folder_->WriteFile("images/t.png", std::string("\x89PNG\0", 5));
  struct Case {
    const char* path;
    int status;
    const char* type;
  } cases[] = {
      {"/css/t.css", 200, "text/css"},       {"/js/t.js", 200, "text/javascript"},
      {"/images/t.png", 200, "image/x-png"}, {"/css/T.CSS", 404, nullptr},
      {"/css/missing.css", 404, nullptr},    {"/images/%74.png", 200, "image/x-png"},
  };
  for (const auto& c : cases) {
    const auto r = Get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.type != nullptr) {
      EXPECT_EQ(r.Header("Content-Type"), c.type) << c.path;
    }
  }
  EXPECT_EQ(Get("/images/t.png").body, std::string("\x89PNG\0", 5));
  // The site's own assets are served too.
  EXPECT_EQ(Get("/css/site.css").status, 200);
}

TEST_F(WebModule, PathsThatLeaveTheSiteFolderAreRefused) {
  // A file just outside the site folder that a traversal would reach.
  const std::string outside = std::filesystem::path(folder_->Folder()).parent_path() /
                              ("outside-" + std::to_string(getpid()) + ".css");
  { std::ofstream(outside) << "secret"; }
  const std::string name = std::filesystem::path(outside).filename();
  for (const std::string& path : {"/../" + name, "/css/../../" + name, "/css/%2E%2E/%2e%2e/" + name,
                                  "/css/..%2F..%2F" + name, "/css/%u002E%u002E/../" + name}) {
    const auto r = Get(path);
    EXPECT_NE(r.status, 200) << path;
    EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
  }
  // A link inside the site that points out of it.
  std::filesystem::create_symlink(outside, folder_->Folder() + "/css/link.css");
  EXPECT_EQ(Get("/css/link.css").status, 403);
  std::filesystem::remove(outside);
}

// The client script is the catalogue's, answered from memory: a file of that name in the site is
// neither served nor needed, and nothing is written into the site (the package's is read-only).
TEST_F(WebModule, ClientScriptComesFromTheCatalogueAndIsNeverWritten) {
  const std::string script = folder_->Folder() + "/js/serverfunctions.js";
  const std::string generated = web::GenerateClientScript();
  ASSERT_NE(generated.find("ReverseString"), std::string::npos);
  folder_->WriteFile("js/serverfunctions.js", "stale");
  for (const char* path : {"/js/serverfunctions.js", "/js/ServerFunctions.js"}) {
    const auto r = Get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.Header("Content-Type"), "text/javascript") << path;
    EXPECT_EQ(r.body, generated) << path;
  }
  EXPECT_EQ(ReadFile(script), "stale");

  std::filesystem::remove(script);
  EXPECT_EQ(Get("/js/serverfunctions.js").body, generated);
  EXPECT_FALSE(std::filesystem::exists(script));
  // Other scripts are the site's files.
  folder_->WriteFile("js/other.js", "other");
  EXPECT_EQ(Get("/js/other.js").body, "other");
}

TEST_F(WebModule, MissingTemplateFailsThePageRequestOnly) {
  std::filesystem::remove(folder_->Folder() + "/templates/ReverseString.html");
  EXPECT_EQ(Get("/").status, 500);
  EXPECT_EQ(Get("/datasnap/rest/TServerMonitor/EchoString/x").status, 200);
}

// Only REST calls of methods that the catalogue declares never blocking are answered on the
// event loop; everything that may touch a file, a tool or the database goes to the slots.
TEST_F(WebModule, OnlyMethodsDeclaredNeverBlockingSkipTheSlots) {
  struct Case {
    const char* method;
    const char* path;
    bool never_blocks;
  } cases[] = {
      {"GET", "/datasnap/rest/TServerMonitor/EchoString/x", true},
      {"GET", "/DataSnap/rest/TServerMonitor/ReverseString/x", true},
      {"GET", "/datasnap/rest/TServerMonitor/Echo%53tring/x", true},  // decoded as dispatched
      {"GET", "/datasnap/rest/TOther/EchoString/x", true},            // an error from memory
      {"GET", "/datasnap/rest/TServerMonitor/BackupDatabase/a/b/c", false},
      {"GET", "/datasnap/rest/TServerMonitor/DatabaseSize/a", false},
      {"GET", "/datasnap/rest/TServerMonitor/MemoryStatus", false},
      {"GET", "/datasnap/rest/TServerMonitor/SID", false},
      {"GET", "/datasnap/rest/TServerMonitor/Nothing/x", false},
      {"GET", "/datasnap/rest/TServerMonitor/Echo%zz/x", false},
      {"POST", "/datasnap/rest/TServerMonitor/EchoString/x", false},  // updateEchoString
      {"GET", "/ReverseString", false},                               // the page, from a file
      {"GET", "/status.json", false},
      {"GET", "/js/serverfunctions.js", false},
  };
  for (const auto& c : cases) {
    rest::HttpRequest request;
    request.method = c.method;
    request.path = c.path;
    EXPECT_EQ(module_->NeverBlocks(request), c.never_blocks) << c.method << " " << c.path;
  }
  // The catalogue declares exactly these two.
  std::vector<std::string> declared;
  for (const auto& entry : rest::MethodCatalogue()) {
    if (entry.blocking == rest::Blocking::kNever) declared.push_back(entry.name);
  }
  EXPECT_EQ(declared, (std::vector<std::string>{"EchoString", "ReverseString"}));
}

TEST(PageProducer, TagsWithAndWithoutAttributes) {
  const auto out =
      web::ReplaceTags("a<#x>b<#y p=1 q='2'>c<# z><#>d<#w", [](auto name, auto params) {
        return "{" + std::string(name) + "|" + std::string(params) + "}";
      });
  EXPECT_EQ(out, "a{x|}b{y|p=1 q='2'}c<# z><#>d<#w");
}

}  // namespace
}  // namespace rostermark
