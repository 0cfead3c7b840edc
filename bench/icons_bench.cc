// What an icon costs a launch: a cached icon (an existence test and a size query), and a
// download from the scripted test server on 127.0.0.1 (a new connection, and for HTTPS a
// new TLS handshake, every time).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "launcher/launcher_api.h"
#include "launcher/startup.h"
#include "platform/csharp_compiler.h"
#include "platform/http_client.h"
#include "platform/process_facility.h"
#include "tests/icons_test_server.h"

namespace spindrel {
namespace {

// A folder of its own under the system's temporary folder, removed at the end.
struct ScratchFolder {
  ScratchFolder() {
    std::random_device random;
    path = std::filesystem::temp_directory_path() / ("spindrel-bench-" + std::to_string(random()));
    std::filesystem::create_directories(path);
  }
  // A new folder `name` inside.
  std::string folder(const std::string& name) const {
    std::filesystem::create_directories(path / name);
    return (path / name).string();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// The test server, a client that trusts it, and a launcher API object whose image
// services are that server; made once for every benchmark of the program.
struct Setting {
  ScratchFolder scratch;
  std::string certificates = scratch.folder("certificates");
  testing::IconTestServer server{certificates};
  std::unique_ptr<platform::HttpClient> http =
      testing::client_trusting(testing::IconTestServer::trusted_certificates(certificates));
  std::unique_ptr<platform::ProcessFacility> processes = platform::make_process_facility();
  std::unique_ptr<platform::CSharpCompiler> compiler = platform::make_csharp_compiler();
  Paths paths = make_folders();
  RodivedAvodidodIVE api{paths, Services{*processes, *http, *compiler, {server.host(), server.host()}}};

  Paths make_folders() {
    Paths formed = form_paths((scratch.path / "app").string(), (scratch.path / "appdata").string(),
                              (scratch.path / "home").string());
    std::filesystem::create_directories(formed.BASE_DIR);
    (void)create_data_folders(formed);
    return formed;
  }

  static Setting& get() {
    static Setting setting;
    return setting;
  }
};

json::Object record_with_icon(const std::string& address) {
  json::Object game;
  game.append("name", "Star Tug");
  game.append("exe", "startug.exe");
  game.append("icon", address);
  return game;
}

void BM_CachedIcon(benchmark::State& state) {
  Setting& setting = Setting::get();
  std::ofstream(setting.paths.ASSETS_DIR + "/startug.png", std::ios::binary) << std::string(8192, 'x');
  json::Object game = record_with_icon(setting.server.https("/never/requested"));
  for (auto _ : state) {
    Result<std::optional<std::string>> path = setting.api._cache_icon("StarTug.exe", game);
    if (!path || !*path) state.SkipWithError("the cached icon was not found");
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_CachedIcon);

// A download of a body of state.range(0) bytes, stored in the cache; the cache file is
// removed between rounds so that each one fetches.
void download(benchmark::State& state, bool secure) {
  Setting& setting = Setting::get();
  std::string target = "/bytes?count=" + std::to_string(state.range(0)) + "&image=png";
  json::Object game = record_with_icon(secure ? setting.server.https(target) : setting.server.http(target));
  std::string cache_file = setting.paths.ASSETS_DIR + "/startug.png";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(cache_file);
    state.ResumeTiming();
    Result<std::optional<std::string>> path = setting.api._cache_icon("startug.exe", game);
    if (!path || !*path) state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DownloadIconHttps(benchmark::State& state) { download(state, true); }
void BM_DownloadIconHttp(benchmark::State& state) { download(state, false); }
BENCHMARK(BM_DownloadIconHttps)->Arg(8 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadIconHttp)->Arg(8 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace spindrel

BENCHMARK_MAIN();
