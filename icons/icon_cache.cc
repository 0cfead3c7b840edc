#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "catalog/launcher_api.h"
#include "icons/icon_address.h"
#include "icons/icon_file_name.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "support/containment.h"
#include "support/fs_path.h"

namespace spindrel {

namespace {

// What stands at an icon cache file's path.
enum class CacheEntry {
  nothing,
  usable,     // a file of more than 0 bytes
  empty,      // a file of 0 bytes, left by an earlier attempt
  not_a_file  // a folder or anything else that can never hold an icon
};

std::runtime_error examine_failure(const std::string& path, const std::error_code& error) {
  return std::runtime_error("Cannot examine the icon file " + path + ": " + error.message());
}

// One existence test and one size query. Throws std::runtime_error when either fails,
// for instance when the file vanishes between the two.
CacheEntry examine(const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(fs_path(path), error);
  if (status.type() == std::filesystem::file_type::not_found) return CacheEntry::nothing;
  if (error) throw examine_failure(path, error);
  if (!std::filesystem::is_regular_file(status)) return CacheEntry::not_a_file;
  std::uintmax_t size = std::filesystem::file_size(fs_path(path), error);
  if (error) throw examine_failure(path, error);
  return size > 0 ? CacheEntry::usable : CacheEntry::empty;
}

// Deletes the 0-byte file at `path`, if one stands there; a failure is ignored, as the
// next attempt deletes it again. A file with content is never deleted: since icons are
// put in place whole, it is the icon that a concurrent launch of the same game stored.
void delete_empty_leftover(const std::string& path) {
  std::error_code ignored;
  std::filesystem::path entry = fs_path(path);
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(entry, ignored)) &&
      std::filesystem::file_size(entry, ignored) == 0) {
    std::filesystem::remove(entry, ignored);
  }
}

// The end of a failed download: no icon, and no 0-byte file left at `path`.
std::optional<std::string> abandon_attempt(const std::string& path) {
  delete_empty_leftover(path);
  return std::nullopt;
}

}  // namespace

Result<std::optional<std::string>> RodivedAvodidodIVE::_get_icon_url(const json::Object& game) {
  return icons::icon_address(game, services_.icon_hosts);
}

std::optional<std::string> RodivedAvodidodIVE::_cache_icon(const std::string& exe_name,
                                                           const json::Object& game) {
  std::string file_name = icons::icon_cache_file_name(exe_name);
  if (leads_outside_folder(file_name)) return std::nullopt;
  std::string path = platform::join_path(paths_.ASSETS_DIR, file_name);

  switch (examine(path)) {
    case CacheEntry::usable: return path;
    // Never removed, and no download could be stored in its place.
    case CacheEntry::not_a_file: return std::nullopt;
    case CacheEntry::empty: delete_empty_leftover(path); break;
    case CacheEntry::nothing: break;
  }

  Result<std::optional<std::string>> address = _get_icon_url(game);
  if (!address) return abandon_attempt(path);
  if (!address->has_value()) return std::nullopt;
  Result<std::string> body = services_.http.get(**address);
  if (!body) return abandon_attempt(path);
  if (body->empty()) return std::nullopt;
  // A new file renamed into place: a concurrent launch sharing this icon never reads half
  // an image, and a failed write leaves no file behind.
  if (!platform::replace_file_contents(path, *body)) return abandon_attempt(path);
  return path;
}

}  // namespace spindrel
