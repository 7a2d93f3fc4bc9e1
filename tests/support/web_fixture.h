// A running web module on loopback for tests: a temporary program folder with the site, the
// module and an HTTP server listening on a free port on every address (127.0.0.1 and ::1). The
// module's host is env_, the real one unless a test fixes a member before SetUp, with the files
// of the program folder; its client-ID keys are keys_, read when the module was made (none
// usable until a test writes the salts and calls ReadKeys).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "auth/client_id_check.h"
#include "support/http_client.h"
#include "support/program_folder.h"
#include "support/test_env.h"
#include "web/http_server.h"
#include "web/web_module.h"

namespace rostermark::testing {

class WebFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ProgramFolder>();
    env_.files = folder_->Files();
    keys_ = std::make_unique<ClientIdKeys>(env_, env_.Now());
    module_ = std::make_unique<web::TWebModule1>(env_, *keys_);
    server_ = std::make_unique<web::HttpServer>(
        [this](const rest::HttpRequest& request, rest::HttpResponse& response) {
          module_->HandleRequest(request, response);
        },
        web::HttpServerOptions{},
        [this](const rest::HttpRequest& request) { return module_->NeverBlocks(request); });
    server_->SetDefaultPort(0);
    server_->SetActive(true);
    port_ = server_->BoundPorts().at(0);
  }
  void TearDown() override { server_->SetActive(false); }

  // Reads the client-ID keys anew from the folder's files (once the test wrote its salts) and
  // gives them to a new module on the same server, as a restart of the service would.
  void ReadKeys() {
    server_->SetActive(false);
    auto keys = std::make_unique<ClientIdKeys>(env_, env_.Now());
    module_ = std::make_unique<web::TWebModule1>(env_, *keys);
    keys_ = std::move(keys);
    server_->SetActive(true);
    port_ = server_->BoundPorts().at(0);
  }

  RawResponse Get(const std::string& target, const std::vector<std::string>& headers = {}) {
    return rostermark::testing::Get(port_, target, headers);
  }

  TestEnv env_;
  std::unique_ptr<ProgramFolder> folder_;
  std::unique_ptr<ClientIdKeys> keys_;  // outlives the module that uses it
  std::unique_ptr<web::TWebModule1> module_;
  std::unique_ptr<web::HttpServer> server_;
  std::uint16_t port_ = 0;
};

}  // namespace rostermark::testing
