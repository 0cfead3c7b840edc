#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace spindrel::json {

class Value;

// UTF-8 text in 24 bytes, against std::string's 32: up to 23 bytes are kept inside, longer
// text in one heap block of exactly its size. A parsed catalog holds tens of thousands of
// keys and texts, and with 23 bytes inside most of its exe names and app ids need no heap
// block at all (15 bytes, as in std::string, leave most of them on the heap, which made
// parsing markedly slower). Read it as a std::string_view; it changes only by assignment.
class String {
 public:
  // The empty text.
  String() noexcept { set_inline_size(0); }
  // A copy of `text`. Throws std::length_error for texts of 4 GiB or more.
  String(std::string_view text) { assign(text); }
  String(const char* text) : String(std::string_view(text)) {}
  String(const std::string& text) : String(std::string_view(text)) {}
  String(const String& other) : String(other.view()) {}
  String(String&& other) noexcept;
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  ~String() { release(); }

  // The text; valid until this String changes or ends.
  std::string_view view() const {
    return on_heap() ? std::string_view(heap_data(), heap_size())
                     : std::string_view(reinterpret_cast<const char*>(raw_), raw_[kTag]);
  }
  operator std::string_view() const { return view(); }
  // A std::string copy, for callers that keep or concatenate the text.
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return on_heap() ? heap_size() : raw_[kTag]; }
  bool empty() const { return size() == 0; }

  friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }
  friend bool operator==(const String& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const String& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const String& a, const char* b) { return a.view() == b; }

 private:
  // Text inside takes bytes 0 to 22; text on the heap keeps its address in bytes 0 to 7
  // and its length in bytes 8 to 11. The last byte tells the two apart: the length when
  // the text is inside, kOnHeap when it is not.
  static constexpr std::size_t kInlineCapacity = 23, kTag = 23;
  static constexpr unsigned char kOnHeap = 0xff;

  bool on_heap() const { return raw_[kTag] == kOnHeap; }
  const char* heap_data() const {
    const char* data;
    std::memcpy(&data, raw_, sizeof data);
    return data;
  }
  std::uint32_t heap_size() const {
    std::uint32_t size;
    std::memcpy(&size, raw_ + 8, sizeof size);
    return size;
  }
  void set_inline_size(std::size_t size) { raw_[kTag] = static_cast<unsigned char>(size); }
  // Fills an empty or released String with a copy of `text`.
  void assign(std::string_view text);
  void release() noexcept;

  alignas(8) unsigned char raw_[24] = {};
};
static_assert(sizeof(String) == 24);

// For test messages.
std::ostream& operator<<(std::ostream& out, const String& text);

// An integer kept exactly, whatever its size, as its decimal digits with an optional
// leading "-" (never "-0", never leading zeros).
struct Integer {
  String digits;
  bool operator==(const Integer&) const = default;
};

using Array = std::vector<Value>;

// A JSON object that keeps its members in order. Setting a key that is present keeps
// its place and replaces its value, as a repeated key in a file does.
class Object {
 public:
  using Member = std::pair<String, Value>;

  // The value under `key`, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Appends `key`, or replaces the value of the member that already has it.
  void set(std::string_view key, Value value);
  // Appends without looking for `key`: for callers that know it is new. The returned
  // reference stays valid until the next member is added.
  Value& append(std::string_view key, Value value);
  // The same with a null value: for readers that fill the value afterwards.
  Value& append(std::string_view key);

  const std::vector<Member>& members() const { return members_; }
  std::size_t size() const;
  bool empty() const;
  // Room for `n` members without reallocation, the room there is, and the room given
  // back down to the members there are.
  void reserve(std::size_t n);
  std::size_t capacity() const;
  void shrink_to_fit();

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
  Value(String s) : data_(std::move(s)) {}
  Value(const std::string& s) : data_(std::in_place_type<String>, s) {}
  Value(std::string_view s) : data_(std::in_place_type<String>, s) {}
  Value(const char* s) : data_(std::in_place_type<String>, s) {}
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
  const String* as_string() const { return std::get_if<String>(&data_); }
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
  std::variant<std::monostate, bool, Integer, double, String, Array, Object> data_;
};

// Defined here, where Value is complete, as every compiler needs for a pair holding one.
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
inline std::size_t Object::capacity() const { return members_.capacity(); }
inline void Object::shrink_to_fit() { members_.shrink_to_fit(); }

// The number of levels of arrays and objects in `value`: 0 for a scalar, 1 for [] or
// [1], 2 for [[1]] or [{}]. Walks the whole value, without recursion.
int nesting_depth(const Value& value);

}  // namespace spindrel::json
