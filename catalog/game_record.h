#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace spindrel::catalog {

// True when `value` is present and none of: null, false, a number equal to zero, empty
// text, an empty array, an empty object. The text "0" is set.
bool is_set(const json::Value* value);

// A record with a "color" key (whatever its value) is custom; otherwise one whose
// "appId" is set is a catalog record; every other record is custom.
bool is_custom_record(const json::Object& record);

// An identifier as text: text unchanged, a number as the game list file writes it (an
// integer's exact digits). Nothing for null, true, false, an array or an object, as none
// of them names an identifier.
std::optional<std::string> identifier_text(const json::Value& value);

// One game record seen through the fields the system reads by kind: its exe name, its
// name and its application identifier. The view lives no longer than the record.
class RecordView {
 public:
  explicit RecordView(const json::Object& record) : record_(record) {}

  // The "exe" when it is text; nullptr when it is missing or of another kind.
  const json::String* exe() const;

  // The name as the game's program receives it: text unchanged; a missing "name", or one
  // that is not text, gives empty text.
  std::string name() const;

  // The application identifier as identifier_text gives it; empty text when "appId" is
  // missing or names no identifier.
  std::string app_id() const;

 private:
  const json::Object& record_;
};

}  // namespace spindrel::catalog
