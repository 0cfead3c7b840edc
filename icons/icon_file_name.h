#pragma once

#include <string>
#include <string_view>

namespace spindrel::icons {

// The name of a game's icon cache file inside the assets folder, made from its exe name:
// lower-cased as exe names are compared, every ".exe" removed wherever it stands, then
// ".png" appended. Game.EXE, game.exe.exe and game all give "game.png", and
// tool.executor.exe gives "toolcutor.png". The name may carry the exe name's folder part
// and is not checked for containment here.
std::string icon_cache_file_name(std::string_view exe_name);

}  // namespace spindrel::icons
