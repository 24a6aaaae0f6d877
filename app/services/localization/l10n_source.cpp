/*
 * Loads the three curated tables from resources and answers text queries with a fixed order of
 * fallbacks. load() has to finish before the queries are useful: until then they find empty tables
 * and return the fallback or the key. A language's own text comes first, then the English entry,
 * then the caller's fallback, then the key itself.
 */
#include "app/services/localization/l10n_source.h"

#include <stdexcept>

#include <QFile>

#include "runtime/json/json.h"

namespace wendrake {
namespace {

QString assetPath(const char* code) { return QStringLiteral(":/lib/l10n/app_%1.arb").arg(QLatin1String(code)); }

L10nTable readTable(const char* code) {
  QFile file(assetPath(code));
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("cannot read " + assetPath(code).toStdString() + ": " +
                             file.errorString().toStdString());
  }
  auto table = parseArbTable(file.readAll());
  if (!table) throw std::runtime_error(assetPath(code).toStdString() + ": " + table.error().toStdString());
  return std::move(table).value();
}

}  // namespace

bool isCuratedLanguage(const QString& language) {
  return language == QLatin1String("en") || language == QLatin1String("ja") || language == QLatin1String("zh");
}

Result<L10nTable, QString> parseArbTable(const QByteArray& text) {
  const auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return fail(QStringLiteral("not a JSON object"));
  L10nTable table;
  for (const auto& [name, value] : parsed->items()) {
    // Names beginning with "@" hold ARB metadata, not texts.
    if (name.starts_with('@') || !value.is_string()) continue;
    table.insert(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
  }
  return table;
}

L10nSource& L10nSource::instance() {
  static L10nSource source;
  return source;
}

QCoro::Task<void> L10nSource::load() {
  _loadNow();
  co_return;
}

void L10nSource::_loadNow() {
  if (loaded_) return;
  english_ = readTable("en");
  tables_["ja"] = readTable("ja");
  tables_["zh"] = readTable("zh");
  // English is also stored under its code, so curated() can treat it like the other languages.
  tables_["en"] = english_;
  // Set last: if a table throws, the flag stays false and the next load() reads them again.
  loaded_ = true;
}

QString L10nSource::englishFor(const QString& key, const std::optional<QString>& fallback) const {
  if (const auto it = english_.constFind(key); it != english_.constEnd()) return *it;
  return fallback.value_or(key);
}

bool L10nSource::hasCurated(const QString& language, const QString& key) const {
  if (language == QLatin1String("en")) return english_.contains(key);
  const auto table = tables_.find(language);
  if (table == tables_.end()) return false;
  // An empty entry counts as untranslated here, though the English branch above accepts one.
  const auto it = table->second.constFind(key);
  return it != table->second.constEnd() && !it->isEmpty();
}

QString L10nSource::curated(const QString& language, const QString& key,
                            const std::optional<QString>& fallback) const {
  const auto table = tables_.find(language);
  if (table != tables_.end()) {
    const auto it = table->second.constFind(key);
    if (it != table->second.constEnd() && !it->isEmpty()) return *it;
  }
  return englishFor(key, fallback);
}

QString fillPlaceholders(QString text, const DlValues& values) {
  // Values are filled one after another, so an inserted value is searched too: "{a}" with a =
  // "{b}" and b = "x" ends as "x".
  for (const auto& [name, value] : values) text.replace(u'{' + name + u'}', value);
  return text;
}

bool keepsPlaceholders(const QString& text, const DlValues& values) {
  for (const auto& [name, _] : values) {
    if (!text.contains(u'{' + name + u'}')) return false;
  }
  return true;
}

void L10nSource::installForTesting(std::map<QString, L10nTable> tables) {
  // Must precede the move, which empties the argument. Without an "en" table this yields an empty
  // one.
  english_ = tables[QStringLiteral("en")];
  tables_ = std::move(tables);
  loaded_ = true;
}

void L10nSource::resetForTesting() {
  english_.clear();
  tables_.clear();
  loaded_ = false;
}

}  // namespace wendrake
