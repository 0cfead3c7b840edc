#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "support/result.h"

namespace spindrel::json {

class Document;

// One value inside a Document, seen read-only; valid while the Document lives. Cheap to
// copy (a pointer and an index).
class Node {
 public:
  Value::Kind kind() const;
  bool is_null() const { return kind() == Value::Kind::null; }
  bool is_string() const { return kind() == Value::Kind::string; }
  bool is_array() const { return kind() == Value::Kind::array; }
  bool is_object() const { return kind() == Value::Kind::object; }

  // The value of a boolean; of a double (number); the text of a string, or the digits of
  // an integer (an optional "-", never "-0"). Only for a node of that kind.
  bool boolean() const;
  double number() const;
  std::string_view text() const;

  // The number of elements of an array or members of an object, 0 for other kinds.
  std::size_t size() const;
  // Element `i` of an array (i < size()).
  Node element(std::size_t i) const;
  // The key and the value of member `i` of an object (i < size()), in text order.
  std::string_view key(std::size_t i) const;
  Node value(std::size_t i) const;
  // The position of the member with `key` in an object, or size() when it has none.
  std::size_t find(std::string_view key) const;

  // A json::Value with the same content, for a caller that keeps or changes it.
  Value to_value() const;

 private:
  friend class Document;
  Node(const Document* document, std::uint32_t cell) : document_(document), cell_(cell) {}

  const Document* document_;
  std::uint32_t cell_;
};

// A JSON text read once, for reading many times: the text itself and a compact tree over
// it in a few large blocks, instead of a tree of small allocations (a catalog of 15 000
// games holds some 200 000 values). Texts without escapes are not copied: they are views
// into the text the document keeps. Read-only; movable, never copied.
class Document {
 public:
  // Parses `text` by the rules of json::parse (json/reader.h), with its messages. The
  // document keeps the text.
  static Result<Document> parse(std::string text);
  // The same, for a text that others hold too: the document shares it, unchanged.
  static Result<Document> parse(std::shared_ptr<const std::string> text);

  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  // The top-level value.
  Node root() const { return Node(this, 0); }
  // The bytes of the text the document was read from.
  std::size_t text_size() const { return text_->size(); }

 private:
  friend class Node;
  friend class DocumentBuilder;
  Document() = default;

  // One value: its kind, and its text (string, integer digits), its number, or where its
  // children stand in `links_` (array: one cell index per element; object: a key cell and
  // a value cell per member).
  struct Cell {
    union {
      const char* chars;
      double number;
      std::uint64_t first;
      bool boolean;
    };
    std::uint32_t size;
    Value::Kind kind;
  };
  static_assert(sizeof(Cell) == 16);

  const Cell& cell(std::uint32_t index) const { return cells_[index]; }

  std::shared_ptr<const std::string> text_;  // on the heap, so moving the document keeps views valid
  std::vector<Cell> cells_;
  std::vector<std::uint32_t> links_;
  // Texts that escapes made different from their source, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> decoded_;
};

inline Value::Kind Node::kind() const { return document_->cell(cell_).kind; }
inline bool Node::boolean() const { return document_->cell(cell_).boolean; }
inline double Node::number() const { return document_->cell(cell_).number; }
inline std::string_view Node::text() const {
  const Document::Cell& cell = document_->cell(cell_);
  return std::string_view(cell.chars, cell.size);
}
inline std::size_t Node::size() const {
  const Document::Cell& cell = document_->cell(cell_);
  return cell.kind == Value::Kind::array || cell.kind == Value::Kind::object ? cell.size : 0;
}
inline Node Node::element(std::size_t i) const {
  return Node(document_, document_->links_[document_->cell(cell_).first + i]);
}
inline std::string_view Node::key(std::size_t i) const {
  return Node(document_, document_->links_[document_->cell(cell_).first + 2 * i]).text();
}
inline Node Node::value(std::size_t i) const {
  return Node(document_, document_->links_[document_->cell(cell_).first + 2 * i + 1]);
}

// Tells `handler` what `node` holds in the events of event_parser::Parser, in order, as a
// reading of the text it was read from would, but with each repeated key given once, at
// its first place with its last value. Texts come as not `stable`: they live with the
// document, but are not known to be plain.
template <typename Handler>
void replay(Node node, Handler& handler) {
  switch (node.kind()) {
    case Value::Kind::null: handler.null(); return;
    case Value::Kind::boolean: handler.boolean(node.boolean()); return;
    case Value::Kind::integer: handler.integer(node.text()); return;
    case Value::Kind::number: handler.number(node.number()); return;
    case Value::Kind::string: handler.string(node.text(), false); return;
    case Value::Kind::array:
      handler.begin_array();
      for (std::size_t i = 0; i < node.size(); ++i) replay(node.element(i), handler);
      handler.end_array();
      return;
    case Value::Kind::object:
      handler.begin_object();
      for (std::size_t i = 0; i < node.size(); ++i) {
        handler.key(node.key(i), false);
        replay(node.value(i), handler);
      }
      handler.end_object();
      return;
  }
}

}  // namespace spindrel::json
