#include "json/value.h"

#include <algorithm>
#include <bit>
#include <ostream>
#include <stdexcept>

namespace spindrel::json {

void String::assign(std::string_view text) {
  if (text.size() <= kInlineCapacity) {
    std::memcpy(raw_, text.data(), text.size());
    set_inline_size(text.size());
    return;
  }
  // The length is kept in 32 bits; no game list comes near, but a cut text would be wrong.
  if (text.size() > UINT32_MAX) throw std::length_error("json::String: text of 4 GiB or more");
  char* data = new char[text.size()];
  std::memcpy(data, text.data(), text.size());
  auto size = static_cast<std::uint32_t>(text.size());
  std::memcpy(raw_, &data, sizeof data);
  std::memcpy(raw_ + 8, &size, sizeof size);
  raw_[kTag] = kOnHeap;
}

void String::release() noexcept {
  if (on_heap()) delete[] heap_data();
  set_inline_size(0);
}

String::String(String&& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof raw_);
  other.set_inline_size(0);
}

String& String::operator=(const String& other) {
  if (this != &other) {
    // Copied before releasing, so no reader sees a half-made text if new fails.
    String copy(other);
    *this = std::move(copy);
  }
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_inline_size(0);
  }
  return *this;
}

std::ostream& operator<<(std::ostream& out, const String& text) { return out << text.view(); }

const Value* Object::find(std::string_view key) const {
  for (const Member& member : members_) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

void Object::set(std::string_view key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
  } else {
    members_.emplace_back(key, std::move(value));
  }
}

Value& Object::append(std::string_view key, Value value) {
  return members_.emplace_back(key, std::move(value)).second;
}

Value& Object::append(std::string_view key) { return members_.emplace_back(key, Value()).second; }

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

bool Value::operator==(const Value& other) const {
  if (is_number() && other.is_number()) {
    return std::bit_cast<std::uint64_t>(*as_number()) ==
           std::bit_cast<std::uint64_t>(*other.as_number());
  }
  return data_ == other.data_;
}

int nesting_depth(const Value& value) {
  // An explicit stack: a value read from a page call may nest as deep as the reader
  // allows, and this must not be what exhausts a thread's stack.
  std::vector<std::pair<const Value*, int>> pending{{&value, 0}};
  int deepest = 0;
  while (!pending.empty()) {
    auto [current, depth] = pending.back();
    pending.pop_back();
    if (const Array* array = current->as_array()) {
      deepest = std::max(deepest, depth + 1);
      for (const Value& element : *array) pending.emplace_back(&element, depth + 1);
    } else if (const Object* object = current->as_object()) {
      deepest = std::max(deepest, depth + 1);
      for (const auto& member : object->members()) pending.emplace_back(&member.second, depth + 1);
    }
  }
  return deepest;
}

}  // namespace spindrel::json
