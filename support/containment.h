#pragma once

#include <string_view>

namespace spindrel {

// True when a path formed by joining `name` to a folder could lead outside that folder:
// `name` is absolute ("/x", "\x", "\\server\x"), names a drive ("C:", "C:x"), or has a
// ".." segment, with "/" and "\" both taken as separators whatever the system.
bool leads_outside_folder(std::string_view name);

// True when `name` holds a control character (below U+0020, NUL included), which no
// file name of a game may hold: the system would cut a name at its NUL.
bool holds_control_character(std::string_view name);

}  // namespace spindrel
