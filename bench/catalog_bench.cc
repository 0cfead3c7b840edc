// The catalog work that runs on every get_games, on a shipped-catalog-sized list: the
// merge that finds the numbers equal (counts both files, writes nothing), get_games (that
// merge plus the load of the stored list), as values and as the page's text, each with
// unchanged files (read once in the process) and with files changed before every call,
// and add_custom_game (writes the whole list).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/generated_catalog.h"
#include "catalog/merge.h"
#include "launcher/launcher_api.h"
#include "launcher/startup.h"
#include "platform/csharp_compiler.h"
#include "platform/http_client.h"
#include "platform/process_facility.h"

namespace {

using namespace spindrel;
namespace fs = std::filesystem;

// A resource folder with the generated catalog and a data folder whose stored list was
// seeded from it and then given a few custom games, as after some use. Removed at exit.
class CatalogRun {
 public:
  static CatalogRun& get() {
    static CatalogRun run;
    return run;
  }

  const Paths& paths() const { return paths_; }
  RodivedAvodidodIVE& api() { return *api_; }

  std::uintmax_t catalog_bytes() const { return fs::file_size(paths_.GAMES_JSON_SRC); }
  std::uintmax_t stored_bytes() const { return fs::file_size(paths_.GAMES_JSON_DEST); }

 private:
  CatalogRun()
      : root_(fs::temp_directory_path() /
              ("spindrel-catalog-bench-" + std::to_string(std::random_device{}()))),
        paths_(form_paths((root_ / "app").string(), (root_ / "appdata").string(), root_.string())) {
    fs::create_directories(paths_.BASE_DIR);
    fs::copy_file(bench::generated_catalog_path(), paths_.GAMES_JSON_SRC);
    if (Result<void> made = create_data_folders(paths_); !made) {
      std::fprintf(stderr, "%s\n", made.message().c_str());
      std::exit(1);
    }
    catalog::update_or_merge_games_json(paths_);
    api_ = std::make_unique<RodivedAvodidodIVE>(
        paths_, Services{*processes_, *http_, *compiler_, IconHosts{}});
    for (int i = 0; i < 10; ++i) {
      std::string exe = "custom" + std::to_string(i) + ".exe";
      api_->add_custom_game("Custom " + std::to_string(i), exe, "#ff8800");
    }
    age_files();
  }

 public:
  // Gives both files a modification time of an hour ago, one nanosecond-step later than
  // the last time: a new version of each, as a user's lists are (not written within the
  // last seconds).
  void age_files() {
    ++versions_;
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::nanoseconds(versions_);
    fs::last_write_time(paths_.GAMES_JSON_SRC, old);
    fs::last_write_time(paths_.GAMES_JSON_DEST, old);
  }

 private:
  std::int64_t versions_ = 0;
  ~CatalogRun() {
    api_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path root_;
  Paths paths_;
  std::unique_ptr<platform::ProcessFacility> processes_ = platform::make_process_facility();
  std::unique_ptr<platform::HttpClient> http_ = platform::make_http_client();
  std::unique_ptr<platform::CSharpCompiler> compiler_ = platform::make_csharp_compiler();
  std::unique_ptr<RodivedAvodidodIVE> api_;
};

void BM_MergeEqualCounts(benchmark::State& state) {
  CatalogRun& run = CatalogRun::get();
  for (auto _ : state) catalog::update_or_merge_games_json(run.paths());
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * (run.catalog_bytes() + run.stored_bytes())));
}
BENCHMARK(BM_MergeEqualCounts)->Unit(benchmark::kMillisecond);

// The same merge when both files changed since the last one: the first merge of a run.
void BM_MergeEqualCountsChangedFiles(benchmark::State& state) {
  CatalogRun& run = CatalogRun::get();
  for (auto _ : state) {
    state.PauseTiming();
    run.age_files();
    state.ResumeTiming();
    catalog::update_or_merge_games_json(run.paths());
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * (run.catalog_bytes() + run.stored_bytes())));
}
BENCHMARK(BM_MergeEqualCountsChangedFiles)->Unit(benchmark::kMillisecond);

void BM_GetGames(benchmark::State& state) {
  CatalogRun& run = CatalogRun::get();
  for (auto _ : state) {
    json::Value games = run.api().get_games();
    benchmark::DoNotOptimize(games);
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * (run.catalog_bytes() + 2 * run.stored_bytes())));
}
BENCHMARK(BM_GetGames)->Unit(benchmark::kMillisecond);

// get_games as the page receives it: the list's compact text.
void BM_GetGamesJson(benchmark::State& state) {
  CatalogRun& run = CatalogRun::get();
  for (auto _ : state) {
    std::shared_ptr<const std::string> games = run.api().get_games_json();
    benchmark::DoNotOptimize(games);
  }
}
BENCHMARK(BM_GetGamesJson)->Unit(benchmark::kMillisecond);

// The same when both files changed since the last call: both read again, the text
// written again.
void BM_GetGamesJsonChangedFiles(benchmark::State& state) {
  CatalogRun& run = CatalogRun::get();
  for (auto _ : state) {
    state.PauseTiming();
    run.age_files();
    state.ResumeTiming();
    std::shared_ptr<const std::string> games = run.api().get_games_json();
    benchmark::DoNotOptimize(games);
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * (run.catalog_bytes() + run.stored_bytes())));
}
BENCHMARK(BM_GetGamesJsonChangedFiles)->Unit(benchmark::kMillisecond);

// Last: every call adds one more custom game to the list the others read.
void BM_AddCustomGame(benchmark::State& state) {
  CatalogRun& run = CatalogRun::get();
  int added = 0;
  for (auto _ : state) {
    std::string exe = "bench" + std::to_string(added++) + ".exe";
    json::Value result = run.api().add_custom_game("Bench", exe, "#08080c");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_AddCustomGame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
