#pragma once

#include <optional>
#include <string>

#include "catalog/launcher_api.h"
#include "json/value.h"
#include "support/result.h"

namespace spindrel::icons {

// The address of a game's icon image, by the first of these rules that applies ("set" as
// catalog::is_set tells):
//   1. "icon" is set: its value, unchanged and untested.
//   2. "steamId" is set and is a number or text: the capsule image on the Steam host,
//      "https://<steam_host>/store_item_assets/steam/apps/<id>/capsule_231x87.jpg", the id
//      written as the game list file writes numbers, text unchanged. A "steamId" of true,
//      an array or an object names no Steam app and passes on to the next rule.
//   3. "name" is set: the thumbnail search on the Bing host for the percent-encoded name
//      followed by " game icon square".
// Otherwise there is no address (nothing). An Error when "icon" is set but is not text,
// since no request can be made from it. Throws std::runtime_error when "name" is set but
// is not text: no address can be chosen, and that failure belongs to the caller's caller.
Result<std::optional<std::string>> icon_address(const json::Object& game, const IconHosts& hosts);

}  // namespace spindrel::icons
