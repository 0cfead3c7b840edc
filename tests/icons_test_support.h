#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_api.h"
#include "platform/csharp_compiler.h"
#include "platform/http_client.h"
#include "platform/process_facility.h"
#include "tests/catalog_test_support.h"
#include "tests/icons_test_server.h"
#include "tests/test_support.h"

namespace spindrel::testing {

// A launcher API object over folders of its own, with both image services on `hosts`
// and downloads through `http`, for calling the icon operations directly.
class IconLauncher {
 public:
  IconLauncher(const IconHosts& hosts, platform::HttpClient& http)
      : api_(folders_.paths, Services{*processes_, http, *compiler_, hosts}) {}

  Result<std::optional<std::string>> icon_url(const json::Object& game) { return api_._get_icon_url(game); }

  // The icon step's path or nothing; a failure of the step fails the test.
  std::optional<std::string> cache_icon(const std::string& exe_name, const json::Object& game) {
    Result<std::optional<std::string>> path = cache_icon_result(exe_name, game);
    if (!path) {
      ADD_FAILURE() << "the icon step failed: " << path.message();
      return std::nullopt;
    }
    return *path;
  }
  Result<std::optional<std::string>> cache_icon_result(const std::string& exe_name,
                                                       const json::Object& game) {
    return api_._cache_icon(exe_name, game);
  }

  const std::string& assets() const { return folders_.paths.ASSETS_DIR; }
  std::string asset(const std::string& file_name) const { return assets() + "/" + file_name; }

  // The names of the entries in the assets folder, hidden ones included.
  std::vector<std::string> asset_names() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(assets(), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  CatalogFolders folders_;
  std::unique_ptr<platform::ProcessFacility> processes_ = platform::make_process_facility();
  std::unique_ptr<platform::CSharpCompiler> compiler_ = platform::make_csharp_compiler();
  RodivedAvodidodIVE api_;
};

// The test server with its certificates, and a client that trusts the server's
// authority: made once for a test suite, as the certificates take a while to make.
struct TrustedTestServer {
  TempDir certificates;
  IconTestServer server{certificates.path()};
  std::unique_ptr<platform::HttpClient> http =
      client_trusting(IconTestServer::trusted_certificates(certificates.path()));

  // A client of a test's own, for tests that make a host give no answer: the shared
  // client would then pause that host for every later test.
  std::unique_ptr<platform::HttpClient> own_client(platform::DownloadLimits limits = {}) const {
    return client_trusting(IconTestServer::trusted_certificates(certificates.path()), limits);
  }
};

// A test suite against one TrustedTestServer, started for the suite and told to forget
// its recorded requests and counts before each test.
class TrustedServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { shared = new TrustedTestServer; }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }
  void SetUp() override { server.reset(); }

  static inline TrustedTestServer* shared = nullptr;
  IconTestServer& server = shared->server;
};

}  // namespace spindrel::testing
