#include "json/writer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "json/text_output.h"

namespace spindrel::json {

namespace {

using text_output::Output;

// What the writer needs to know of a tree: a json::Value, or a json::Node of a Document.
struct ValueAccess {
  static Value::Kind kind(const Value& v) { return v.kind(); }
  static bool boolean(const Value& v) { return *v.as_bool(); }
  static std::string_view digits(const Value& v) { return v.as_integer()->digits; }
  static double number(const Value& v) { return *v.as_number(); }
  static std::string_view text(const Value& v) { return *v.as_string(); }
  static std::size_t size(const Value& v) {
    if (const Array* array = v.as_array()) return array->size();
    if (const Object* object = v.as_object()) return object->size();
    return 0;
  }
  static const Value& element(const Value& v, std::size_t i) { return (*v.as_array())[i]; }
  static std::string_view key(const Value& v, std::size_t i) { return v.as_object()->members()[i].first; }
  static const Value& member(const Value& v, std::size_t i) { return v.as_object()->members()[i].second; }
};

struct NodeAccess {
  static Value::Kind kind(const Node& n) { return n.kind(); }
  static bool boolean(const Node& n) { return n.boolean(); }
  static std::string_view digits(const Node& n) { return n.text(); }
  static double number(const Node& n) { return n.number(); }
  static std::string_view text(const Node& n) { return n.text(); }
  static std::size_t size(const Node& n) { return n.size(); }
  static Node element(const Node& n, std::size_t i) { return n.element(i); }
  static std::string_view key(const Node& n, std::size_t i) { return n.key(i); }
  static Node member(const Node& n, std::size_t i) { return n.value(i); }
};

// Writes values in the file layout (`pretty`) or on one line.
template <typename Access>
class Writer {
 public:
  Writer(Output& out, bool pretty) : out_(out), pretty_(pretty) {}

  template <typename Tree>
  void write(const Tree& value, int level) {
    switch (Access::kind(value)) {
      case Value::Kind::null: out_.put("null"); return;
      case Value::Kind::boolean: out_.put(Access::boolean(value) ? "true" : "false"); return;
      case Value::Kind::integer: out_.put(Access::digits(value)); return;
      case Value::Kind::number: text_output::put_double(out_, Access::number(value)); return;
      case Value::Kind::string: text_output::put_quoted(out_, Access::text(value)); return;
      case Value::Kind::array: write_array(value, level); return;
      case Value::Kind::object: write_object(value, level); return;
    }
  }

 private:
  template <typename Tree>
  void write_array(const Tree& array, int level) {
    write_elements(array, Access::size(array), level);
  }

 public:
  // An array given as its elements (`array[i]` for i below `count`).
  template <typename Elements>
  void write_elements(const Elements& array, std::size_t count, int level) {
    if (count == 0) {
      out_.put("[]");
      return;
    }
    out_.put('[');
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out_.put(',');
      break_line(level + 1);
      write(element(array, i), level + 1);
    }
    break_line(level);
    out_.put(']');
  }

 private:
  template <typename Tree>
  static decltype(auto) element(const Tree& array, std::size_t i) { return Access::element(array, i); }
  static const Value& element(const Array& array, std::size_t i) { return array[i]; }

  template <typename Tree>
  void write_object(const Tree& object, int level) {
    std::size_t count = Access::size(object);
    if (count == 0) {
      out_.put("{}");
      return;
    }
    out_.put('{');
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out_.put(',');
      break_line(level + 1);
      text_output::put_quoted(out_, Access::key(object, i));
      out_.put(pretty_ ? std::string_view(": ") : std::string_view(":"));
      write(Access::member(object, i), level + 1);
    }
    break_line(level);
    out_.put('}');
  }

  void break_line(int level) {
    if (!pretty_) return;
    std::size_t indent = static_cast<std::size_t>(level) * 2;
    char* out = out_.room(indent + 2);
    out[0] = '\r';
    out[1] = '\n';
    std::memset(out + 2, ' ', indent);
    out_.advance(out + 2 + indent);
  }

  Output& out_;
  bool pretty_;
};

std::string format(const Value& value, bool pretty) {
  Output out(4096);
  Writer<ValueAccess>(out, pretty).write(value, 0);
  return out.finish();
}

// A document's text is a close estimate of its written size.
std::string format(const Node& node, bool pretty, std::size_t estimate) {
  Output out(estimate + estimate / 8);
  Writer<NodeAccess>(out, pretty).write(node, 0);
  return out.finish();
}

// Below this many elements for each part, an array is written by one thread.
constexpr std::size_t kElementsPerPart = 2048;
constexpr unsigned kMostParts = 4;

// A large array on one line, written by up to kMostParts threads at once, each writing one
// run of its elements into a text of its own; the texts are joined in order. A game list
// of 15 000 games is megabytes of text, and the page waits for it.
std::string format_compact_in_parts(const Node& array, std::size_t estimate) {
  std::size_t count = array.size();
  std::size_t parts = std::min<std::size_t>({kMostParts, std::max(1u, std::thread::hardware_concurrency()),
                                             count / kElementsPerPart});
  if (parts < 2) return format(array, false, estimate);
  // Each part stays in its own buffer until the one copy that joins them: a copy more of
  // megabytes costs as much again in fresh memory as the writing.
  std::vector<std::unique_ptr<Output>> texts(parts);
  std::vector<std::exception_ptr> failures(parts);
  auto write_part = [&](std::size_t part) {
    try {
      std::size_t first = count * part / parts, end = count * (part + 1) / parts;
      texts[part] = std::make_unique<Output>((estimate + estimate / 8) / parts);
      Output& out = *texts[part];
      Writer<NodeAccess> writer(out, false);
      for (std::size_t i = first; i < end; ++i) {
        if (i > 0) out.put(',');
        writer.write(array.element(i), 1);
      }
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (std::size_t part = 1; part < parts; ++part) helpers.emplace_back(write_part, part);
  } catch (const std::system_error&) {
    // Parts without a thread of their own are written here, after the first.
  }
  write_part(0);
  for (std::size_t part = helpers.size() + 1; part < parts; ++part) write_part(part);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  std::size_t size = 2;
  for (const std::unique_ptr<Output>& text : texts) size += text->written().size();
  std::string joined;
  joined.reserve(size);
  joined += '[';
  for (const std::unique_ptr<Output>& text : texts) joined += text->written();
  joined += ']';
  return joined;
}

}  // namespace

std::string format_indented(const Value& value) { return format(value, true); }

std::string format_compact(const Value& value) { return format(value, false); }

std::string format_compact(const Array& array) {
  Output out(4096);
  Writer<ValueAccess>(out, false).write_elements(array, array.size(), 0);
  return out.finish();
}

std::string format_indented(const Document& document) {
  return format(document.root(), true, document.text_size());
}

std::string format_compact(const Document& document) {
  Node root = document.root();
  if (root.is_array()) return format_compact_in_parts(root, document.text_size());
  return format(root, false, document.text_size());
}

}  // namespace spindrel::json
