/*
 * Turns a text key into the wording a screen shows, taking it from the curated tables, the hub
 * translations or English in an order set by the primary language target. The public overloads
 * differ in the scope they wrap around their caller: Consumer and Ref get one that watches, a
 * container gets one that reads. Each then runs a shared routine, so a change to the order of
 * sources belongs in lookup and reaches dlString and dlFill alike, while dlDynamic consults the
 * hub translations alone.
 */
#include "app/providers/l10n_source.h"

#include "app/providers/locale_providers.h"
#include "app/services/localization/dynamic_l10n.h"
#include "app/services/localization/locale_target.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

// What a lookup needs of its caller's scope: the language targets and the hub
// translations, watched or only read.
class LookupScope {
 public:
  virtual ~LookupScope() = default;
  virtual const LocaleTargets& targets() = 0;
  virtual DynamicL10nController& dynamic() = 0;
};

// Holds only a reference, so the Consumer or Ref must outlive the scope; each public function
// below builds one for a single call.
template <class W>
class WatchingScope final : public LookupScope {
 public:
  explicit WatchingScope(W& watcher) : watcher_(watcher) {}
  const LocaleTargets& targets() override { return watcher_.watch(localeTargetsProvider); }
  // The watch is there for the rebuild and its value is dropped; the controller itself comes from
  // the read. As this runs only when the hub is asked, a text settled earlier adds no dependency
  // on the translations.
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
  // "auto" names no language of its own, so the curated tables are skipped and the lookup goes to
  // the hub, then to English.
  const bool automatic = target.language == QLatin1String("auto");
  // Worked out first because it is both the source text handed to the hub and the last resort.
  const QString english = source.englishFor(key, fallback);
  const bool curatedHit = !automatic && source.hasCurated(target.language, key);
  // Without a dialect, a curated text ends the lookup before the hub is involved. With a dialect
  // set, the same key goes on to the hub and returns to the curated text only when no translation
  // is there.
  if (!target.dialect && !automatic && curatedHit) return source.curated(target.language, key, fallback);
  if (!target.dialect && target.language == QLatin1String("en")) return english;
  if (auto translated = scope.dynamic().lookup(target, key, english)) return *translated;
  // Reached with a hit only for a target with a dialect, since the plain language has already
  // returned above.
  if (curatedHit) return source.curated(target.language, key, fallback);
  return english;
}

QString fill(LookupScope& scope, const QString& key, const DlValues& values, const QString& englishTemplate) {
  QString text = lookup(scope, key, englishTemplate);
  // Must run before filling, while the placeholders can still be found; a translation that lost
  // one would otherwise drop its value from the shown text.
  if (!keepsPlaceholders(text, values)) text = L10nSource::instance().englishFor(key, englishTemplate);
  return fillPlaceholders(std::move(text), values);
}

// Returns before touching the scope when the content is not translatable, so such a caller does
// not watch the translations either.
QString dynamicText(LookupScope& scope, const LocaleTarget& target, const QString& key, const QString& text) {
  if (!target.contentTranslatable()) return text;
  return scope.dynamic().lookup(target, key, text).value_or(text);
}

}  // namespace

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

// The target comes from the caller, so this call adds no dependency on the language targets
// itself.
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

}  // namespace wendrake
