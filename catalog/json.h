#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace spindrel::json {

class Value;

// An integer kept exactly, whatever its size, as its decimal digits with an optional
// leading "-" (never "-0", never leading zeros).
struct Integer {
  std::string digits;
  bool operator==(const Integer&) const = default;
};

using Array = std::vector<Value>;

// A JSON object that keeps its members in order. Setting a key that is present keeps
// its place and replaces its value, as a repeated key in a file does.
class Object {
 public:
  using Member = std::pair<std::string, Value>;

  // The value under `key`, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Appends `key`, or replaces the value of the member that already has it.
  void set(std::string key, Value value);
  // Appends without looking for `key`: for callers that know it is new. The returned
  // reference stays valid until the next member is added.
  Value& append(std::string key, Value value);
  // The same with a null value, the key built in place: for readers that fill the value
  // afterwards.
  Value& append(std::string_view key);

  const std::vector<Member>& members() const { return members_; }
  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);

  bool operator==(const Object&) const;

 private:
  std::vector<Member> members_;
};

// One JSON value: null, true or false, an exact integer, a double (NaN and the
// infinities included), text (UTF-8), an array or an object.
class Value {
 public:
  enum class Kind { null, boolean, integer, number, string, array, object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(Integer i) : data_(std::move(i)) {}
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::in_place_type<std::string>, s) {}
  Value(const char* s) : data_(std::in_place_type<std::string>, s) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}
  // Integers from machine words, so `Value(0)` does not turn into a bool or a double.
  static Value integer(std::int64_t n) { return Value(Integer{std::to_string(n)}); }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_integer() const { return kind() == Kind::integer; }
  bool is_number() const { return kind() == Kind::number; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // The held value when the kind fits, else nullptr.
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const Integer* as_integer() const { return std::get_if<Integer>(&data_); }
  const double* as_number() const { return std::get_if<double>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  Array* as_array() { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }

  // Replaces the held value with a `T` (one of the kinds above) built in place from
  // `args`, and returns it: for readers that fill a tree without moving values around.
  template <typename T, typename... Args>
  T& emplace(Args&&... args) {
    return data_.template emplace<T>(std::forward<Args>(args)...);
  }

  // Equality of values; doubles compare by bits so NaN equals NaN (round-trip checks).
  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, bool, Integer, double, std::string, Array, Object> data_;
};

// Defined here, where Value is complete, as every compiler needs for a pair holding one.
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }

}  // namespace spindrel::json
