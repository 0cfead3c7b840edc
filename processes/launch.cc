#include <exception>
#include <mutex>

#include "catalog/game_record.h"
#include "catalog/launcher_api.h"
#include "catalog/result_record.h"
#include "json/number_format.h"
#include "platform/environment.h"
#include "platform/process_facility.h"
#include "processes/build.h"
#include "processes/game_processes.h"
#include "support/containment.h"
#include "support/lowercase.h"

namespace spindrel {

namespace {

using catalog::failure_record;
using catalog::success_record;

constexpr const char* kGameSource = "GenericGame.cs";

// The game's name as its program receives it: text unchanged; a missing "name", or one
// that is not text, gives empty text.
std::string game_name_text(const json::Object& record) {
  const json::Value* name = record.find("name");
  const json::String* text = name ? name->as_string() : nullptr;
  return text ? text->str() : std::string();
}

// The application identifier as text: text unchanged, a number as the game list file
// writes it (an integer's exact digits). A missing "appId", null, true, false, an array
// or an object gives empty text, as none of them is an identifier.
std::string app_id_text(const json::Object& record) {
  const json::Value* app_id = record.find("appId");
  if (app_id == nullptr) return {};
  if (const json::String* text = app_id->as_string()) return text->str();
  if (app_id->is_integer() || app_id->is_number()) return json::number_text(*app_id);
  return {};
}

}  // namespace

json::Value RodivedAvodidodIVE::launch_game(const json::Value& exe_name) {
  Result<std::string> exe_text = processes::exe_name_text(exe_name, "launch");
  if (!exe_text) return failure_record(exe_text.message());
  const std::string& exe = *exe_text;
  const std::string lower_exe = lowercase(exe);
  if (!find_game(lower_exe)) return failure_record("Game not found");

  std::mutex* turn;
  {
    std::lock_guard<std::mutex> guard(launch_turns_lock_);
    turn = &launch_turns_[lower_exe];
  }
  std::lock_guard<std::mutex> my_turn(*turn);

  Result<bool> running = processes::any_process_named(services_.processes, lower_exe);
  if (!running) return failure_record(running.message());
  if (*running) return failure_record("Already running");

  if (leads_outside_folder(exe)) {
    return failure_record(processes::outside_folder_message(exe, paths_.ACTIVE_DIR));
  }
  const std::string exe_path = platform::join_path(paths_.ACTIVE_DIR, exe);
  const std::string src_cs = platform::join_path(paths_.BASE_DIR, kGameSource);

  Result<bool> need_build = processes::needs_build(exe_path, src_cs);
  if (!need_build) return failure_record(need_build.message());
  if (*need_build) {
    Result<void> built = processes::build_game(services_.compiler, exe_path, src_cs);
    if (!built) return failure_record(built.message());
  }

  // The start: any failure from here on is answered with its own text alone.
  try {
    std::optional<json::Object> record = find_game(lower_exe);
    if (!record) return failure_record("Game not found");
    std::optional<std::string> icon_path = _cache_icon(exe, *record);
    Result<void> started = services_.processes.start(
        {exe_path, icon_path.value_or(""), game_name_text(*record), app_id_text(*record)},
        paths_.ACTIVE_DIR);
    if (!started) return failure_record(started.message());
    return success_record("exe", exe);
  } catch (const std::exception& failure) {
    return failure_record(failure.what());
  }
}

}  // namespace spindrel
