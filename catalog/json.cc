#include "catalog/json.h"

#include <bit>
#include <tuple>

namespace spindrel::json {

const Value* Object::find(std::string_view key) const {
  for (const Member& member : members_) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

void Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
  } else {
    members_.emplace_back(std::move(key), std::move(value));
  }
}

Value& Object::append(std::string key, Value value) {
  return members_.emplace_back(std::move(key), std::move(value)).second;
}

Value& Object::append(std::string_view key) {
  return members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::tuple<>())
      .second;
}

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

bool Value::operator==(const Value& other) const {
  if (is_number() && other.is_number()) {
    return std::bit_cast<std::uint64_t>(*as_number()) ==
           std::bit_cast<std::uint64_t>(*other.as_number());
  }
  return data_ == other.data_;
}

}  // namespace spindrel::json
