#pragma once
// The curated text tables (English, Japanese, Chinese), read once at start-up from
// the application's resources ("lib/l10n/app_<code>.arb") and read-only after that.

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/core/result.h"

namespace wendrake {


using L10nTable = QHash<QString, QString>;

// True for "en", "ja" and "zh", the only curated (and selectable) languages.
bool isCuratedLanguage(const QString& language);

// The entries of one table: every member whose name does not begin with "@" and
// whose value is a string. Fails with a message when the text is not a JSON object.
Result<L10nTable, QString> parseArbTable(const QByteArray& text);

class L10nSource {
 public:
  static L10nSource& instance();

  // Reads the three tables once; later calls return at once. Throws when a table is
  // missing or malformed (the start-up sequence reports it).
  QCoro::Task<void> load();
  bool loaded() const { return loaded_; }

  // The English entry (also an empty one), else the fallback, else the key.
  QString englishFor(const QString& key, const std::optional<QString>& fallback = std::nullopt) const;
  // "en": whether the English table holds the key; other languages: whether their
  // table holds a non-empty text for it (false without a table).
  bool hasCurated(const QString& language, const QString& key) const;
  // The language's non-empty text, else englishFor.
  QString curated(const QString& language, const QString& key,
                  const std::optional<QString>& fallback = std::nullopt) const;

  // Tests: replaces the tables as if loaded; "en" in `tables` is the English table.
  void installForTesting(std::map<QString, L10nTable> tables);
  // Tests: back to the tables of the resources, read again on the next load().
  void resetForTesting();

 private:
  L10nSource() = default;
  void _loadNow();

  L10nTable english_;
  std::map<QString, L10nTable> tables_;
  bool loaded_ = false;
};

// Placeholder name -> value, filled in this order.
using DlValues = std::vector<std::pair<QString, QString>>;

// Every "{name}" of the values replaced by its value, in the values' order.
QString fillPlaceholders(QString text, const DlValues& values);
// True when the text holds "{name}" for every name of the values.
bool keepsPlaceholders(const QString& text, const DlValues& values);

}  // namespace wendrake
