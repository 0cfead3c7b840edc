#include "json/document.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "json/event_parser.h"

namespace spindrel::json {

// Builds a Document's cells from the parser's events. Open containers keep their
// children on one stack; a closed container's children move into the document's links
// as one run, so every container's children stand together.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document& document) : document_(document) {
    // About one value in every dozen bytes of a written game list; reserving more only
    // takes address space, as pages that are never touched cost no memory.
    std::size_t size = document.text_->size();
    document.cells_.reserve(size / 8 + 16);
    document.links_.reserve(size / 8 + 16);
  }

  void null() { attach(add(Value::Kind::null)); }
  void boolean(bool value) {
    Document::Cell& cell = new_cell(Value::Kind::boolean);
    cell.boolean = value;
    attach(last());
  }
  void integer(std::string_view digits) { attach(add_text(Value::Kind::integer, digits, true)); }
  void number(double value) {
    Document::Cell& cell = new_cell(Value::Kind::number);
    cell.number = value;
    attach(last());
  }
  void string(std::string_view text, bool stable) {
    attach(add_text(Value::Kind::string, text, stable));
  }

  void begin_array() { open(Value::Kind::array); }
  void begin_object() { open(Value::Kind::object); }
  void end_array() { close(); }
  void end_object() { close(); }

  // A repeated key keeps the place of its first occurrence; its value slot takes the new
  // value (the old one stays in the cells, unreachable).
  void key(std::string_view text, bool stable) {
    Open& object = open_.back();
    std::size_t members = (stack_.size() - object.start) / 2;
    if (members < kLinearKeySearchLimit) {
      for (std::size_t slot = object.start; slot < stack_.size(); slot += 2) {
        const Document::Cell& key = document_.cells_[stack_[slot]];
        if (key.size == text.size() && std::memcmp(key.chars, text.data(), text.size()) == 0) {
          object.pending = slot + 1;
          return;
        }
      }
    } else {
      if (!object.index) object.index = index_members(object);
      if (auto found = object.index->find(text); found != object.index->end()) {
        object.pending = found->second + 1;
        return;
      }
    }
    std::uint32_t key = add_text(Value::Kind::string, text, stable);
    stack_.push_back(key);
    stack_.push_back(0);
    object.pending = stack_.size() - 1;
    if (object.index) object.index->emplace(key_text(key), object.pending - 1);
  }

 private:
  // Objects with more members than this find repeated keys through a hash index rather
  // than by walking the members.
  static constexpr std::size_t kLinearKeySearchLimit = 32;
  static constexpr std::size_t kBlockSize = 64 * 1024;

  using KeyIndex = std::unordered_map<std::string_view, std::size_t>;

  struct Open {
    std::uint32_t cell;
    bool object;
    std::size_t start;    // where its children begin on the stack
    std::size_t pending;  // an object's value slot for the member being read
    std::unique_ptr<KeyIndex> index;
  };

  Document::Cell& new_cell(Value::Kind kind) {
    Document::Cell& cell = document_.cells_.emplace_back();
    cell.first = 0;
    cell.size = 0;
    cell.kind = kind;
    return cell;
  }
  std::uint32_t last() const { return static_cast<std::uint32_t>(document_.cells_.size() - 1); }
  std::uint32_t add(Value::Kind kind) {
    new_cell(kind);
    return last();
  }

  std::uint32_t add_text(Value::Kind kind, std::string_view text, bool stable) {
    Document::Cell& cell = new_cell(kind);
    cell.chars = stable ? text.data() : keep(text);
    cell.size = static_cast<std::uint32_t>(text.size());
    return last();
  }

  std::string_view key_text(std::uint32_t key) const {
    const Document::Cell& cell = document_.cells_[key];
    return std::string_view(cell.chars, cell.size);
  }

  // A copy of `text` in the document's blocks of decoded texts.
  const char* keep(std::string_view text) {
    if (text.size() > room_) {
      std::size_t size = std::max(kBlockSize, text.size());
      document_.decoded_.push_back(std::make_unique<char[]>(size));
      free_ = document_.decoded_.back().get();
      room_ = size;
    }
    char* kept = free_;
    std::memcpy(kept, text.data(), text.size());
    free_ += text.size();
    room_ -= text.size();
    return kept;
  }

  void attach(std::uint32_t cell) {
    if (open_.empty()) return;  // the top-level value
    Open& parent = open_.back();
    if (parent.object) {
      stack_[parent.pending] = cell;
    } else {
      stack_.push_back(cell);
    }
  }

  void open(Value::Kind kind) {
    std::uint32_t cell = add(kind);
    attach(cell);
    open_.push_back(Open{cell, kind == Value::Kind::object, stack_.size(), 0, nullptr});
  }

  void close() {
    Open& container = open_.back();
    Document::Cell& cell = document_.cells_[container.cell];
    std::size_t count = stack_.size() - container.start;
    cell.first = document_.links_.size();
    cell.size = static_cast<std::uint32_t>(cell.kind == Value::Kind::object ? count / 2 : count);
    document_.links_.insert(document_.links_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(container.start),
                            stack_.end());
    stack_.resize(container.start);
    open_.pop_back();
  }

  std::unique_ptr<KeyIndex> index_members(const Open& object) const {
    auto index = std::make_unique<KeyIndex>();
    for (std::size_t slot = object.start; slot < stack_.size(); slot += 2) {
      index->emplace(key_text(stack_[slot]), slot);
    }
    return index;
  }

  Document& document_;
  std::vector<Open> open_;
  std::vector<std::uint32_t> stack_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
};

Result<Document> Document::parse(std::string text) {
  return parse(std::make_shared<const std::string>(std::move(text)));
}

Result<Document> Document::parse(std::shared_ptr<const std::string> text) {
  // Cells count their texts and children in 32 bits; no game list comes near.
  if (text->size() >= UINT32_MAX) return Error{"a JSON text of 4 GiB or more cannot be read"};
  Document document;
  document.text_ = std::move(text);
  DocumentBuilder builder(document);
  event_parser::Parser<DocumentBuilder> parser(*document.text_, builder);
  if (Result<void> parsed = parser.parse_document(); !parsed) return parsed.error();
  return document;
}

std::size_t Node::find(std::string_view key) const {
  std::size_t members = size();
  for (std::size_t i = 0; i < members; ++i) {
    if (this->key(i) == key) return i;
  }
  return members;
}

Value Node::to_value() const {
  switch (kind()) {
    case Value::Kind::null: return Value();
    case Value::Kind::boolean: return Value(boolean());
    case Value::Kind::integer: return Value(Integer{String(text())});
    case Value::Kind::number: return Value(number());
    case Value::Kind::string: return Value(String(text()));
    case Value::Kind::array: {
      Value value;
      Array& array = value.emplace<Array>();
      std::size_t count = size();
      array.reserve(count);
      for (std::size_t i = 0; i < count; ++i) array.push_back(element(i).to_value());
      return value;
    }
    case Value::Kind::object: {
      Value value;
      Object& object = value.emplace<Object>();
      std::size_t count = size();
      object.reserve(count);
      for (std::size_t i = 0; i < count; ++i) object.append(key(i), this->value(i).to_value());
      return value;
    }
  }
  return Value();
}

}  // namespace spindrel::json
