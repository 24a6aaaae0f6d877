#include "runtime/json/json_text_writer.h"

#include <charconv>
#include <cmath>

#include "runtime/json/json_append.h"

namespace wendrake::json {

namespace {

// Printable ASCII other than the quote and the backslash goes out as it is; anything
// else takes the dump's own escaping, so both forms always agree.
bool plainJsonTextByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

void TextWriter::beginObject() {
  separate();
  out_.push_back('{');
  needsComma_ = false;
}

void TextWriter::endObject() {
  out_.push_back('}');
  needsComma_ = true;
}

void TextWriter::beginArray() {
  separate();
  out_.push_back('[');
  needsComma_ = false;
}

void TextWriter::endArray() {
  out_.push_back(']');
  needsComma_ = true;
}

void TextWriter::key(std::string_view utf8) {
  separate();
  quoted(utf8);
  out_.push_back(':');
  needsComma_ = false;
}

void TextWriter::key(const QString& text) {
  separate();
  quoted(text);
  out_.push_back(':');
  needsComma_ = false;
}

void TextWriter::text(std::string_view utf8) {
  separate();
  quoted(utf8);
}

void TextWriter::text(const QString& text) {
  separate();
  quoted(text);
}

void TextWriter::number(double value) {
  separate();
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  // The dump's own conversion, into a buffer of the dump's size.
  char buffer[64];
  char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

void TextWriter::integer(std::int64_t value) {
  separate();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void TextWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void TextWriter::null() {
  separate();
  out_ += "null";
}

void TextWriter::value(const Json& value) {
  separate();
  out_ += dump(value);
}

void TextWriter::quoted(std::string_view utf8) {
  for (const char c : utf8) {
    if (!plainJsonTextByte(static_cast<unsigned char>(c))) {
      out_ += dump(Json(std::string(utf8)));
      return;
    }
  }
  out_.push_back('"');
  out_.append(utf8);
  out_.push_back('"');
}

void TextWriter::quoted(const QString& text) {
  const qsizetype size = text.size();
  const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
  const std::size_t start = out_.size();
  out_.resize(start + static_cast<std::size_t>(size) + 2);
  char* write = out_.data() + start;
  *write++ = '"';
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t u = units[i];
    if (u >= 0x80 || !plainJsonTextByte(static_cast<unsigned char>(u))) {
      out_.resize(start);
      out_ += dump(Json(utf8Text(text)));
      return;
    }
    *write++ = static_cast<char>(u);
  }
  *write = '"';
}

}  // namespace wendrake::json
