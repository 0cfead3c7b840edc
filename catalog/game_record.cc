#include "catalog/game_record.h"

#include "json/number_format.h"


namespace spindrel::catalog {

bool is_set(const json::Value* value) {
  if (value == nullptr) return false;
  switch (value->kind()) {
    case json::Value::Kind::null: return false;
    case json::Value::Kind::boolean: return *value->as_bool();
    case json::Value::Kind::integer: return value->as_integer()->digits.view().find_first_not_of("-0") != std::string::npos;
    // NaN compares unequal to zero, so it counts as set.
    case json::Value::Kind::number: return *value->as_number() != 0.0;
    case json::Value::Kind::string: return !value->as_string()->empty();
    case json::Value::Kind::array: return !value->as_array()->empty();
    case json::Value::Kind::object: return !value->as_object()->empty();
  }
  return false;
}

bool is_custom_record(const json::Object& record) {
  if (record.contains("color")) return true;
  return !is_set(record.find("appId"));
}

std::optional<std::string> identifier_text(const json::Value& value) {
  if (const json::String* text = value.as_string()) return text->str();
  if (value.is_integer() || value.is_number()) return json::number_text(value);
  return std::nullopt;
}

const json::String* RecordView::exe() const {
  const json::Value* exe = record_.find("exe");
  return exe ? exe->as_string() : nullptr;
}

std::string RecordView::name() const {
  const json::Value* name = record_.find("name");
  const json::String* text = name ? name->as_string() : nullptr;
  return text ? text->str() : std::string();
}

std::string RecordView::app_id() const {
  const json::Value* app_id = record_.find("appId");
  return app_id ? identifier_text(*app_id).value_or("") : std::string();
}

}  // namespace spindrel::catalog
