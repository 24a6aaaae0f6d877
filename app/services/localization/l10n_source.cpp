#include "app/services/localization/l10n_source.h"

#include <stdexcept>

#include <QFile>

#include "app/services/localization/dynamic_l10n.h"
#include "app/services/localization/locale_target.h"
#include "runtime/json/json.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

QString assetPath(const char* code) { return QStringLiteral(":/lib/l10n/app_%1.arb").arg(QLatin1String(code)); }

// What a lookup needs of its caller's scope: the language targets and the hub
// translations, watched or only read.
class LookupScope {
 public:
  virtual ~LookupScope() = default;
  virtual const LocaleTargets& targets() = 0;
  virtual DynamicL10nController& dynamic() = 0;
};

template <class W>
class WatchingScope final : public LookupScope {
 public:
  explicit WatchingScope(W& watcher) : watcher_(watcher) {}
  const LocaleTargets& targets() override { return watcher_.watch(localeTargetsProvider); }
  DynamicL10nController& dynamic() override {
    (void)watcher_.watch(dynamicL10nProvider);
    return watcher_.read(dynamicL10nProvider);
  }

 private:
  W& watcher_;
};

class ReadingScope final : public LookupScope {
 public:
  explicit ReadingScope(ProviderContainer& container) : container_(container) {}
  const LocaleTargets& targets() override { return container_.read(localeTargetsProvider); }
  DynamicL10nController& dynamic() override { return container_.read(dynamicL10nProvider); }

 private:
  ProviderContainer& container_;
};

QString lookup(LookupScope& scope, const QString& key, const std::optional<QString>& fallback) {
  const L10nSource& source = L10nSource::instance();
  // Copied: asking the hub below may rebuild the targets' holder.
  const LocaleTarget target = scope.targets().primary;
  const bool automatic = target.language == QLatin1String("auto");
  const QString english = source.englishFor(key, fallback);
  const bool curatedHit = !automatic && source.hasCurated(target.language, key);
  if (!target.dialect && !automatic && curatedHit) return source.curated(target.language, key, fallback);
  if (!target.dialect && target.language == QLatin1String("en")) return english;
  if (auto translated = scope.dynamic().lookup(target, key, english)) return *translated;
  if (curatedHit) return source.curated(target.language, key, fallback);
  return english;
}

QString fill(LookupScope& scope, const QString& key, const DlValues& values, const QString& englishTemplate) {
  QString text = lookup(scope, key, englishTemplate);
  if (!keepsPlaceholders(text, values)) text = L10nSource::instance().englishFor(key, englishTemplate);
  return fillPlaceholders(std::move(text), values);
}

QString dynamicText(LookupScope& scope, const LocaleTarget& target, const QString& key, const QString& text) {
  if (!target.contentTranslatable()) return text;
  return scope.dynamic().lookup(target, key, text).value_or(text);
}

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
  tables_["en"] = english_;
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

QString dlString(Consumer& consumer, const QString& key, const std::optional<QString>& fallback) {
  WatchingScope<Consumer> scope(consumer);
  return lookup(scope, key, fallback);
}

QString dlString(Ref& ref, const QString& key, const std::optional<QString>& fallback) {
  WatchingScope<Ref> scope(ref);
  return lookup(scope, key, fallback);
}

QString dlString(ProviderContainer& container, const QString& key, const std::optional<QString>& fallback) {
  ReadingScope scope(container);
  return lookup(scope, key, fallback);
}

QString fillPlaceholders(QString text, const DlValues& values) {
  for (const auto& [name, value] : values) text.replace(u'{' + name + u'}', value);
  return text;
}

bool keepsPlaceholders(const QString& text, const DlValues& values) {
  for (const auto& [name, _] : values) {
    if (!text.contains(u'{' + name + u'}')) return false;
  }
  return true;
}

QString dlFill(Consumer& consumer, const QString& key, const DlValues& values, const QString& englishTemplate) {
  WatchingScope<Consumer> scope(consumer);
  return fill(scope, key, values, englishTemplate);
}

QString dlFill(Ref& ref, const QString& key, const DlValues& values, const QString& englishTemplate) {
  WatchingScope<Ref> scope(ref);
  return fill(scope, key, values, englishTemplate);
}

QString dlFill(ProviderContainer& container, const QString& key, const DlValues& values,
               const QString& englishTemplate) {
  ReadingScope scope(container);
  return fill(scope, key, values, englishTemplate);
}

QString dlDynamic(Consumer& consumer, const LocaleTarget& target, const QString& key, const QString& text) {
  WatchingScope<Consumer> scope(consumer);
  return dynamicText(scope, target, key, text);
}

QString dlDynamic(Ref& ref, const LocaleTarget& target, const QString& key, const QString& text) {
  WatchingScope<Ref> scope(ref);
  return dynamicText(scope, target, key, text);
}

QString dlDynamic(ProviderContainer& container, const LocaleTarget& target, const QString& key, const QString& text) {
  ReadingScope scope(container);
  return dynamicText(scope, target, key, text);
}

void L10nSource::installForTesting(std::map<QString, L10nTable> tables) {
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
