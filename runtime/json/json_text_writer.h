#pragma once
// Compact JSON text written without building a Json value first, for writers of large
// stored records. Both writers give exactly the bytes json::dump gives for the equal
// value built in the same order. `JsonTextWriter` writes one flat object into a byte
// buffer (a lone surrogate becomes "?", as QString::toUtf8 makes it); `TextWriter`
// writes any structure into a std::string.

#include <cstdint>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "runtime/json/json.h"

namespace wendrake::json {


class JsonTextWriter {
 public:
  // `expectedBytes` is reserved up front, so a good guess means one allocation.
  explicit JsonTextWriter(qsizetype expectedBytes = 0);

  // Members of the one object; `key` is written as it is (plain ASCII, no escapes).
  void textMember(std::string_view key, QStringView value);
  void integerMember(std::string_view key, qint64 value);
  void booleanMember(std::string_view key, bool value);

  // The object's text; the writer is empty afterwards.
  QByteArray take();

 private:
  void startMember(std::string_view key);

  QByteArray out_;
};

// Appends `text` as a JSON string, quotes included.
void appendJsonString(QByteArray& out, QStringView text);



// Appends to `out`. The caller keeps the structure sound: a key before each member's
// value, ends matching begins. Keys written here are never merged: the caller knows
// they are distinct.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();

  void key(std::string_view utf8);
  void key(const char* utf8) { key(std::string_view(utf8)); }
  // The key as json::utf8Text gives it.
  void key(const QString& text);

  void text(std::string_view utf8);
  void text(const char* utf8) { text(std::string_view(utf8)); }
  // The text as json::utf8Text gives it.
  void text(const QString& text);
  // As dump writes a float: its shortest form, or null when not finite.
  void number(double value);
  void integer(std::int64_t value);
  void boolean(bool value);
  void null();
  // A value built beforehand, as dump writes it.
  void value(const Json& value);

 private:
  void separate() {
    if (needsComma_) out_.push_back(',');
    needsComma_ = true;
  }
  void quoted(std::string_view utf8);
  void quoted(const QString& text);

  std::string& out_;
  bool needsComma_ = false;  // a value was written since the last begin or key
};

}  // namespace wendrake::json
