#pragma once
// The one way the program writes JSON text: compact, members in the order the writer adds them (a
// Json value keeps its own, ascending byte order), strings escaped only where JSON requires it and
// every other character written as its UTF-8 bytes.
//
// Ill-formed UTF-8 (only text that came from outside the page, such as an old or restored
// database, can hold it) is written as U+FFFD, byte sequence by byte sequence, so writing never
// fails: every well-formed character the user typed is kept, and peers get valid JSON. Refusing
// the whole text instead would lose the record, the reply or the push that holds it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace tessoly {

// Compact text of a value.
std::string dump_compact(const Json& value);
void append_json(std::string& out, const Json& value);

// One JSON string.
void append_json_string(std::string& out, std::string_view text);

// Writes one object's members in the order they are added: the reply's key order.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

  ObjectWriter& text(std::string_view key, std::string_view value) {
    append_json_string(open(key), value);
    return *this;
  }
  ObjectWriter& text(std::string_view key, const std::string& value) { return text(key, std::string_view(value)); }
  ObjectWriter& text(std::string_view key, const std::optional<std::string>& value) {
    return value ? text(key, *value) : null(key);
  }
  ObjectWriter& number(std::string_view key, std::int64_t value) {
    open(key) += std::to_string(value);
    return *this;
  }
  ObjectWriter& number(std::string_view key, std::uint64_t value) {
    open(key) += std::to_string(value);
    return *this;
  }
  ObjectWriter& number(std::string_view key, const std::optional<std::int64_t>& value) {
    return value ? number(key, *value) : null(key);
  }
  ObjectWriter& flag(std::string_view key, bool value) {
    open(key) += value ? "true" : "false";
    return *this;
  }
  ObjectWriter& null(std::string_view key) {
    open(key) += "null";
    return *this;
  }
  // Opens a member whose value the caller appends to the returned text.
  std::string& open(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;  // keys are the program's own ASCII names
    out_ += "\":";
    return out_;
  }
  void close() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace tessoly
