// Reading and writing a shipped-catalog-sized game list, beside two general JSON
// libraries on the same bytes: simdjson's DOM parser (the speed to aim at) and RapidJSON's
// default parser and pretty writer (the floor to beat). The game list is read as a
// json::Document (BM_SpindrelParse); json::parse, which makes json::Values of it, is
// measured beside it, and the writers from both.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/generated_catalog.h"
#include "catalog/game_list_scan.h"
#include "json/document.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/files.h"

namespace {

using namespace spindrel;

const std::string& catalog_text() {
  static const std::string text = [] {
    Result<std::string> bytes = platform::read_whole_file(bench::generated_catalog_path());
    if (!bytes) {
      std::fprintf(stderr, "%s\n", bytes.message().c_str());
      std::exit(1);
    }
    return std::move(bytes).value();
  }();
  return text;
}

const json::Value& catalog_value() {
  static const json::Value value = [] {
    Result<json::Value> parsed = json::parse(catalog_text());
    if (!parsed) {
      std::fprintf(stderr, "the catalog does not parse: %s\n", parsed.message().c_str());
      std::exit(1);
    }
    return std::move(parsed).value();
  }();
  return value;
}

void count_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * catalog_text().size()));
}

const json::Document& catalog_document() {
  static const json::Document document = [] {
    Result<json::Document> parsed = json::Document::parse(catalog_text());
    if (!parsed) std::exit(1);
    return std::move(parsed).value();
  }();
  return document;
}

// The game list's parse: the document the stored list is read into. A file's text is
// moved into the document; here each round's copy of the text is made outside the
// timing, as simdjson's padded copy is.
void BM_SpindrelParse(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = catalog_text();
    state.ResumeTiming();
    Result<json::Document> document = json::Document::parse(std::move(text));
    benchmark::DoNotOptimize(document);
  }
  count_bytes(state);
}
BENCHMARK(BM_SpindrelParse)->Unit(benchmark::kMillisecond);

void BM_SpindrelParseValues(benchmark::State& state) {
  const std::string& text = catalog_text();
  for (auto _ : state) {
    Result<json::Value> value = json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  count_bytes(state);
}
BENCHMARK(BM_SpindrelParseValues)->Unit(benchmark::kMillisecond);

// The merge's scan of the shipped catalog: every rule of the reader, nothing built.
void BM_SpindrelCountingScan(benchmark::State& state) {
  const std::string& text = catalog_text();
  for (auto _ : state) {
    Result<catalog::GameListCounts> counts = catalog::scan_game_list(text);
    benchmark::DoNotOptimize(counts);
  }
  count_bytes(state);
}
BENCHMARK(BM_SpindrelCountingScan)->Unit(benchmark::kMillisecond);

// The reading of the stored game list: every rule of the reader, its compact text written
// and its records classified in the same pass.
void BM_SpindrelStoredListScan(benchmark::State& state) {
  const std::string& text = catalog_text();
  for (auto _ : state) {
    Result<catalog::StoredList> list = catalog::scan_stored_list(text);
    benchmark::DoNotOptimize(list);
  }
  count_bytes(state);
}
BENCHMARK(BM_SpindrelStoredListScan)->Unit(benchmark::kMillisecond);

// Copying a parsed catalog allocates exactly what parsing it must allocate, without
// reading any text: the floor under BM_SpindrelParseValues that json::Value's
// representation sets.
void BM_SpindrelCopyTree(benchmark::State& state) {
  const json::Value& value = catalog_value();
  for (auto _ : state) {
    json::Value copy = value;
    benchmark::DoNotOptimize(copy);
  }
  count_bytes(state);
}
BENCHMARK(BM_SpindrelCopyTree)->Unit(benchmark::kMillisecond);

void BM_SpindrelWrite(benchmark::State& state) {
  const json::Value& value = catalog_value();
  for (auto _ : state) {
    std::string text = json::format_indented(value);
    benchmark::DoNotOptimize(text);
  }
  count_bytes(state);
}
BENCHMARK(BM_SpindrelWrite)->Unit(benchmark::kMillisecond);

void BM_SpindrelWriteCompact(benchmark::State& state) {
  const json::Value& value = catalog_value();
  for (auto _ : state) {
    std::string text = json::format_compact(value);
    benchmark::DoNotOptimize(text);
  }
  count_bytes(state);
}
BENCHMARK(BM_SpindrelWriteCompact)->Unit(benchmark::kMillisecond);

void BM_SpindrelWriteDocument(benchmark::State& state) {
  const json::Document& document = catalog_document();
  for (auto _ : state) {
    std::string text = json::format_indented(document);
    benchmark::DoNotOptimize(text);
  }
  count_bytes(state);
}
BENCHMARK(BM_SpindrelWriteDocument)->Unit(benchmark::kMillisecond);

// What get_games answers with: the stored list's document written on one line.
void BM_SpindrelWriteDocumentCompact(benchmark::State& state) {
  const json::Document& document = catalog_document();
  for (auto _ : state) {
    std::string text = json::format_compact(document);
    benchmark::DoNotOptimize(text);
  }
  count_bytes(state);
}
BENCHMARK(BM_SpindrelWriteDocumentCompact)->Unit(benchmark::kMillisecond);

void BM_SimdjsonDomParse(benchmark::State& state) {
  simdjson::padded_string text(catalog_text());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(text).get(root) != simdjson::SUCCESS) state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(root);
  }
  count_bytes(state);
}
BENCHMARK(BM_SimdjsonDomParse)->Unit(benchmark::kMillisecond);

void BM_RapidJsonParse(benchmark::State& state) {
  const std::string& text = catalog_text();
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) state.SkipWithError("RapidJSON failed");
    benchmark::DoNotOptimize(document);
  }
  count_bytes(state);
}
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);

void BM_RapidJsonPrettyWrite(benchmark::State& state) {
  const std::string& text = catalog_text();
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  count_bytes(state);
}
BENCHMARK(BM_RapidJsonPrettyWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
