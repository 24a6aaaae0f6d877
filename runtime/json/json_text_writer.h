#pragma once
// Writes a flat JSON object straight into one byte buffer, for stored records too
// large to build as a Json value first. The bytes equal Json::dump() of the same
// members in the same order: no spaces, UTF-8 kept as it is, quote, backslash and
// control characters escaped as nlohmann escapes them; a lone surrogate becomes
// "?", as QString::toUtf8 makes it.

#include <string_view>

#include <QByteArray>
#include <QStringView>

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

}  // namespace wendrake::json
