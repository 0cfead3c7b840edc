#include "catalog/game_record.h"

#include "catalog/game_list_format.h"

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

std::string number_text(const json::Value& number) {
  if (const json::Integer* integer = number.as_integer()) return integer->digits.str();
  if (const double* real = number.as_number()) return format_double(*real);
  return {};
}

}  // namespace spindrel::catalog
