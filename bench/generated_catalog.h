#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"

namespace spindrel::bench {

// The path of the shipped-catalog-sized game list that bench/generate_catalog.py writes
// beside the running benchmark program, generated on the first call when it is missing.
// Ends the program when the generator fails: no figure means anything without it.
inline const std::string& generated_catalog_path() {
  static const std::string path = [] {
    std::string catalog = platform::join_path(
        platform::parent_folder(platform::own_executable_path()), "bench_catalog.json");
    if (!std::filesystem::exists(catalog)) {
      std::string command =
          "python3 '" SPINDREL_SOURCE_DIR "/bench/generate_catalog.py' '" + catalog + "'";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot generate the catalog %s\n", catalog.c_str());
        std::exit(1);
      }
    }
    return catalog;
  }();
  return path;
}

}  // namespace spindrel::bench
