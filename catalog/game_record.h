#pragma once

#include <string>
#include <string_view>

#include "catalog/json.h"

namespace spindrel::catalog {

// True when `value` is present and none of: null, false, a number equal to zero, empty
// text, an empty array, an empty object. The text "0" is set.
bool is_set(const json::Value* value);

// A record with a "color" key (whatever its value) is custom; otherwise one whose
// "appId" is set is a catalog record; every other record is custom.
bool is_custom_record(const json::Object& record);

// The text form of a number as the game list file format writes it: an integer's exact
// digits, a double's shortest round-trip form (1500.0, 1e+16, NaN). A value that is not a
// number gives empty text.
std::string number_text(const json::Value& number);

}  // namespace spindrel::catalog
