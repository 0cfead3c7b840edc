#include "launcher/launcher_api.h"

#include <exception>
#include <string_view>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"
#include "launcher/result_record.h"

namespace spindrel {

namespace {

// The exe name a page passed, when it is text. The Error says that the name given to
// `action` ("launch", "stop") is no text, and shows it.
Result<std::string> exe_name_text(const json::Value& exe_name, std::string_view action) {
  if (const json::String* text = exe_name.as_string()) return text->str();
  return Error{"Cannot " + std::string(action) + " a game by the exe name " +
               json::format_compact(exe_name) + ": an exe name is text"};
}

// {"success":true,"exe":exe} for a step that succeeded, else its failure's text.
json::Value exe_record(const Result<void>& done, const std::string& exe) {
  if (!done) return failure_record(done.message());
  return success_record("exe", exe);
}

}  // namespace

RodivedAvodidodIVE::RodivedAvodidodIVE(const Paths& paths, Services services)
    : game_list_(paths),
      icon_cache_(paths.ASSETS_DIR, services.http, services.icon_hosts),
      runner_(paths, services.processes, services.compiler, game_list_) {
  // get_games, whose result is not used: the list is not made into values for it.
  game_list_.refresh();
}

json::Value RodivedAvodidodIVE::get_games() { return game_list_.reload(); }

std::shared_ptr<const std::string> RodivedAvodidodIVE::get_games_json() {
  return game_list_.reload_as_json();
}

void RodivedAvodidodIVE::write_games_json(const json::TextSink& sink) { game_list_.reload_into(sink); }

json::Value RodivedAvodidodIVE::add_custom_game(const json::Value& name,
                                                const json::Value& exe_name,
                                                const json::Value& color) {
  // Every record must have a text exe name: the index and stop_all go by it.
  const json::String* exe = exe_name.as_string();
  if (exe == nullptr) {
    return failure_record("Cannot add the game " + json::format_compact(name) +
                          ": its exe name " + json::format_compact(exe_name) + " is not text");
  }
  // A stored game stands two levels deep (the list, the record): what it holds may nest
  // no deeper than the rest, or the stored list would no longer read back.
  constexpr int kDeepestInAGame = json::kMaxNestingDepth - 2;
  for (const auto& [what, value] : {std::pair{"name", &name}, std::pair{"color", &color}}) {
    if (int depth = json::nesting_depth(*value); depth > kDeepestInAGame) {
      return failure_record("Cannot add the game " + json::format_compact(exe_name) + ": its " + what +
                            " nests " + std::to_string(depth) + " levels deep, and a game in the stored " +
                            "game list can hold no more than " + std::to_string(kDeepestInAGame));
    }
  }
  json::Object new_game;
  new_game.append("name", name);
  new_game.append("exe", exe_name);
  new_game.append("color", color);
  new_game.append("steamId", nullptr);
  new_game.append("icon", nullptr);

  Result<void> written = game_list_.add(new_game, *exe);
  if (!written) return failure_record(written.message());
  return success_record("game", std::move(new_game));
}

json::Value RodivedAvodidodIVE::launch_game(const json::Value& exe_name) {
  Result<std::string> exe = exe_name_text(exe_name, "launch");
  if (!exe) return failure_record(exe.message());
  // Any failure that escapes the launch is answered with its own text alone.
  try {
    auto icon_step = [this](const std::string& name, const json::Object& game) {
      return _cache_icon(name, game);
    };
    return exe_record(runner_.launch(*exe, icon_step), *exe);
  } catch (const std::exception& failure) {
    return failure_record(failure.what());
  }
}

json::Value RodivedAvodidodIVE::stop_game(const json::Value& exe_name) {
  Result<std::string> exe = exe_name_text(exe_name, "stop");
  if (!exe) return failure_record(exe.message());
  return exe_record(runner_.stop(*exe), *exe);
}

json::Value RodivedAvodidodIVE::stop_all() {
  Result<std::int64_t> stopped = runner_.stop_all();
  if (!stopped) return failure_record(stopped.message());
  return success_record("stopped", json::Value::integer(*stopped));
}

json::Value RodivedAvodidodIVE::get_status() { return runner_.status(); }

Result<std::optional<std::string>> RodivedAvodidodIVE::_get_icon_url(const json::Object& game) {
  return icon_cache_.address(game);
}

Result<std::optional<std::string>> RodivedAvodidodIVE::_cache_icon(const std::string& exe_name,
                                                                   const json::Object& game) {
  return icon_cache_.cached_icon(exe_name, game);
}

}  // namespace spindrel
