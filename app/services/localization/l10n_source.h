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

class Consumer;
class ProviderContainer;
class Ref;
struct LocaleTarget;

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

// --- The text lookup every screen calls ---
//
// A text is asked for by key with its English wording as fallback. The primary
// language target decides: a curated language without dialect shows its curated
// text, English shows the English table's text (else the fallback, else the key),
// and everything else shows the hub translation when cached, then the curated text
// of that language, then English; a miss queues the key for the hub. The Consumer
// and Ref forms watch the language targets (and the translation counter once the
// hub is asked), so the caller is built again when either changes; the container
// form only reads.
QString dlString(Consumer& consumer, const QString& key, const std::optional<QString>& fallback = std::nullopt);
QString dlString(Ref& ref, const QString& key, const std::optional<QString>& fallback = std::nullopt);
QString dlString(ProviderContainer& container, const QString& key,
                 const std::optional<QString>& fallback = std::nullopt);

// Placeholder name -> value, filled in this order.
using DlValues = std::vector<std::pair<QString, QString>>;

// Every "{name}" of the values replaced by its value, in the values' order.
QString fillPlaceholders(QString text, const DlValues& values);
// True when the text holds "{name}" for every name of the values.
bool keepsPlaceholders(const QString& text, const DlValues& values);

// dlString with the English template as fallback, then filled; a looked-up text that
// lost a placeholder is replaced by the English wording first.
QString dlFill(Consumer& consumer, const QString& key, const DlValues& values, const QString& englishTemplate);
QString dlFill(Ref& ref, const QString& key, const DlValues& values, const QString& englishTemplate);
QString dlFill(ProviderContainer& container, const QString& key, const DlValues& values,
               const QString& englishTemplate);

// A hub translation of free content (a work item title) for `target`; the text itself
// while none has arrived or when the target is not content-translatable.
QString dlDynamic(Consumer& consumer, const LocaleTarget& target, const QString& key, const QString& text);
QString dlDynamic(Ref& ref, const LocaleTarget& target, const QString& key, const QString& text);
QString dlDynamic(ProviderContainer& container, const LocaleTarget& target, const QString& key, const QString& text);

}  // namespace wendrake
