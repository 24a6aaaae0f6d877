/*
 * Looks up each key of the built-in canvas string table once and keeps the results in a map, so
 * later reads need no provider. Both resolve overloads share one loop and differ only in whether
 * the lookup goes through a consumer or a container. Comparison and hash then work on that stored
 * map.
 */
#include "app/screens/workspace/localized_canvas_strings.h"

#include <QHashFunctions>

#include "app/providers/l10n_source.h"

namespace wendrake {
namespace {

template <class Lookup>
QHash<QString, QString> resolveCanvasTexts(Lookup&& lookup) {
  QHash<QString, QString> out;
  out.reserve(static_cast<qsizetype>(canvasStringTable().size()));
  for (const CanvasStringEntry& entry : canvasStringTable()) {
    const QString key = QString::fromLatin1(entry.key);
    out.insert(key, lookup(key, QString::fromUtf16(entry.english)));
  }
  return out;
}

}  // namespace

LocalizedCanvasStrings::LocalizedCanvasStrings(QHash<QString, QString> resolved) : resolved_(std::move(resolved)) {}

LocalizedCanvasStrings LocalizedCanvasStrings::resolve(Consumer& consumer) {
  return LocalizedCanvasStrings(
      resolveCanvasTexts([&consumer](const QString& key, const QString& english) { return dlString(consumer, key, english); }));
}

LocalizedCanvasStrings LocalizedCanvasStrings::resolve(ProviderContainer& container) {
  return LocalizedCanvasStrings(resolveCanvasTexts(
      [&container](const QString& key, const QString& english) { return dlString(container, key, english); }));
}

QString LocalizedCanvasStrings::text(const char* key) const {
  const QString k = QString::fromLatin1(key);
  // A key that was not resolved falls back to its built-in English text, and a key unknown there
  // too comes back as itself.
  if (auto it = resolved_.constFind(k); it != resolved_.constEnd()) return *it;
  return canvasEnglishText(k).value_or(k);
}

bool LocalizedCanvasStrings::sameTexts(const CanvasStrings& other) const {
  const auto* localized = dynamic_cast<const LocalizedCanvasStrings*>(&other);
  return localized && *this == *localized;
}

size_t LocalizedCanvasStrings::hash() const {
  size_t seed = 0;
  for (const CanvasStringEntry& entry : canvasStringTable()) {
    // Follows the table because QHash iteration order is not stable: two equal maps could
    // otherwise give different hashes.
    seed = qHashMulti(seed, resolved_.value(QString::fromLatin1(entry.key)));
  }
  return seed;
}

}  // namespace wendrake
