// libFuzzer target for the game list reader and writer. For any bytes the reader
// accepts, writing the value and reading it back must give an equal value (NaN equal to
// NaN), writing that again must give the same bytes, and both written forms must be
// ASCII; a json::Document of the same bytes must write the same two texts, and the
// reading of a stored game list the same compact text. Built by fuzz/build.sh, outside
// the normal build.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalog/game_list_scan.h"
#include "json/document.h"
#include "json/reader.h"
#include "json/writer.h"


namespace {

using namespace spindrel;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s\n--- text (%zu bytes) ---\n%.*s\n", what, text.size(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

void check_ascii(const std::string& text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x7f || (byte < 0x20 && c != '\r' && c != '\n')) fail("written text is not ASCII", text);
  }
}

void check_round_trip(const json::Value& value, const std::string& written) {
  check_ascii(written);
  Result<json::Value> again = json::parse(written);
  if (!again) fail(("written text does not read back: " + again.message()).c_str(), written);
  if (!(*again == value)) fail("written text reads back to another value", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<json::Value> value = json::parse(text);
  Result<catalog::StoredList> stored = catalog::scan_stored_list(text);
  if (stored.ok() != value.ok()) fail("the stored list's reading and the reader disagree", text);
  if (!value) {
    if (value.message().rfind("line ", 0) != 0) fail("error without a position", value.message());
    if (stored.message() != value.message()) fail("the stored list's reading gives another error", text);
    return 0;
  }
  std::string pretty = json::format_indented(*value);
  check_round_trip(*value, pretty);
  Result<json::Value> again = json::parse(pretty);
  if (json::format_indented(*again) != pretty) fail("writing again gives other bytes", pretty);
  std::string compact = json::format_compact(*value);
  check_round_trip(*value, compact);
  Result<json::Document> document = json::Document::parse(std::string(text));
  if (!document) fail("a document refuses what the reader reads", text);
  if (json::format_indented(*document) != pretty) fail("the document writes other bytes", text);
  if (json::format_compact(*document) != compact) fail("the document writes other compact bytes", text);
  if (*stored->compact != compact) fail("the stored list's reading writes other compact bytes", text);
  return 0;
}
