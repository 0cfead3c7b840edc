#pragma once

#include <optional>
#include <string>

#include "json/value.h"
#include "support/result.h"

namespace spindrel {

// Host names of the two image services, read once at start-up.
struct IconHosts {
  std::string steam_host = "shared.akamai.steamstatic.com";
  std::string bing_host = "tse.mm.bing.net";
};

namespace icons {

// What the address rules give for a game: its address, nothing, or an Error when its
// "icon" is set but is not text, since no request can be made from it.
using IconAddress = Result<std::optional<std::string>>;

// The address of a game's icon image, by the first of these rules that applies ("set" as
// catalog::is_set tells):
//   1. "icon" is set: its value, unchanged and untested.
//   2. "steamId" is set and is a number or text: the capsule image on the Steam host,
//      "https://<steam_host>/store_item_assets/steam/apps/<id>/capsule_231x87.jpg", the id
//      written as the game list file writes numbers, text unchanged. A "steamId" of true,
//      an array or an object names no Steam app and passes on to the next rule.
//   3. "name" is set: the thumbnail search on the Bing host for the percent-encoded name
//      followed by " game icon square".
// Otherwise there is no address (nothing). The outer Error, when "name" is set but is not
// text, says that no address can be chosen at all: a launch that needs the icon fails with
// that text, where a game whose "icon" can make no request only goes without an icon.
Result<IconAddress> icon_address(const json::Object& game, const IconHosts& hosts);

}  // namespace icons
}  // namespace spindrel
