#include "icons/icon_address.h"

#include <stdexcept>

#include "catalog/game_record.h"
#include "icons/percent_encoding.h"
#include "json/number_format.h"

namespace spindrel::icons {

namespace {

// The text that stands for a Steam app id in its address, or nothing for a value that
// cannot name one.
std::optional<std::string> steam_id_text(const json::Value& steam_id) {
  if (const json::String* text = steam_id.as_string()) return text->str();
  if (steam_id.is_integer() || steam_id.is_number()) return json::number_text(steam_id);
  return std::nullopt;
}

// How a message names `game`: by its exe name where it has a text one.
std::string game_label(const json::Object& game) {
  const json::Value* exe = game.find("exe");
  if (exe != nullptr && exe->is_string()) return "the game \"" + exe->as_string()->str() + "\"";
  return "a game";
}

// The Steam store's capsule image of app `steam_id` on `host`.
std::string steam_capsule_address(const std::string& host, const std::string& steam_id) {
  return "https://" + host + "/store_item_assets/steam/apps/" + steam_id + "/capsule_231x87.jpg";
}

// The Bing thumbnail search on `host` for an icon of the game called `name`.
std::string thumbnail_search_address(const std::string& host, const std::string& name) {
  return "https://" + host + "/th?q=" + percent_encode(name + " game icon square") +
         "&w=256&h=256&c=7&rs=1&p=0&dpr=1&pid=1.7&mkt=en-US&adlt=moderate";
}

}  // namespace

Result<std::optional<std::string>> icon_address(const json::Object& game, const IconHosts& hosts) {
  if (const json::Value* icon = game.find("icon"); catalog::is_set(icon)) {
    if (const json::String* address = icon->as_string()) return std::optional<std::string>(address->str());
    return Error{"The \"icon\" of " + game_label(game) + " is not text, so it is no address"};
  }
  if (const json::Value* steam_id = game.find("steamId"); catalog::is_set(steam_id)) {
    if (std::optional<std::string> id = steam_id_text(*steam_id)) {
      return std::optional<std::string>(steam_capsule_address(hosts.steam_host, *id));
    }
  }
  if (const json::Value* name = game.find("name"); catalog::is_set(name)) {
    const json::String* text = name->as_string();
    if (text == nullptr) {
      throw std::runtime_error("Cannot choose an icon for " + game_label(game) +
                               ": its \"name\" is not text");
    }
    return std::optional<std::string>(thumbnail_search_address(hosts.bing_host, text->str()));
  }
  return std::optional<std::string>();
}

}  // namespace spindrel::icons
