#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/value.h"
#include "launcher/startup.h"
#include "support/paths.h"
#include "tests/test_support.h"

namespace spindrel::testing {

// The folders of one run in a temporary folder of their own: a resource folder "app" for
// the shipped catalog and a per-user data folder under "appdata", created as start-up
// creates it. Nothing is shipped or stored until a test says so.
struct CatalogFolders {
  CatalogFolders() : paths(form_paths(root / "app", root / "appdata", root / "home")) {
    std::filesystem::create_directories(paths.BASE_DIR);
    EXPECT_TRUE(create_data_folders(paths).ok());
  }

  void ship(std::string_view text) const { write_file(paths.GAMES_JSON_SRC, text); }
  void store(std::string_view text) const { write_file(paths.GAMES_JSON_DEST, text); }
  std::string stored() const { return read_file(paths.GAMES_JSON_DEST); }
  bool has_stored_list() const { return std::filesystem::exists(paths.GAMES_JSON_DEST); }

  TempDir root;
  Paths paths;
};

// The JSON value of `text`; a test's own fixture text that does not parse fails the test.
inline json::Value json_of(std::string_view text) {
  Result<json::Value> value = json::parse(text);
  if (!value) {
    ADD_FAILURE() << "fixture is not JSON: " << value.message() << "\n" << text;
    return json::Value();
  }
  return std::move(*value);
}

// The stored game list, parsed.
inline json::Value stored_list(const CatalogFolders& folders) { return json_of(folders.stored()); }

// Makes the file at `path` read-only for everyone.
inline void make_read_only(const std::string& path) {
  using std::filesystem::perms;
  std::filesystem::permissions(path, perms::owner_read | perms::group_read | perms::others_read);
}

}  // namespace spindrel::testing
