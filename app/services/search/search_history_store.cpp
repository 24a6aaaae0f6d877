/*
 * Keeps the search history as notifier state and mirrors it to the preference store as JSON text.
 * Recording updates the state at once through the merge, but writes only after the load has run.
 * The load joins what was recorded meanwhile with the stored list, and each write replaces the
 * whole stored text.
 */
#include "app/services/search/search_history_store.h"

#include "app/services/prefs/preference_store_ready.h"
#include "runtime/core/log.h"
#include "runtime/json/json.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr auto kSearchHistoryLogTag = u"SearchHistory";

}  // namespace

SearchHistoryNotifier::SearchHistoryNotifier(Future<PreferenceStore*> store) {
  whenPreferenceStoreReady(std::move(store), alive_, kSearchHistoryLogTag, QStringLiteral("load failed"),
                           [this](PreferenceStore* prefs) { _load(prefs); });
}

SearchHistoryNotifier::~SearchHistoryNotifier() = default;

QStringList SearchHistoryNotifier::_merged(const QStringList& front, const QStringList& rest) {
  QStringList out;
  QSet<QString> seen;
  for (const QStringList* list : {&front, &rest}) {
    for (const QString& entry : *list) {
      // Tested before each entry is added, so a full list drops the tail of `rest`, the oldest
      // entries.
      if (out.size() == kSearchHistoryLimit) return out;
      const QString folded = entry.toLower();
      if (seen.contains(folded)) continue;
      seen.insert(folded);
      out.push_back(entry);
    }
  }
  return out;
}

void SearchHistoryNotifier::record(const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return;
  // A repeat moves to the front in its new spelling: " build " recorded over {"logs", "Build"}
  // gives {"build", "logs"}.
  setState(_merged({q}, state()));
  // Writing before the load would replace the stored list with the early queries alone; _load
  // writes the merged list instead.
  if (loaded_) _persist();
}

void SearchHistoryNotifier::_load(PreferenceStore* store) {
  store_ = store;
  QStringList stored;
  if (store_) {
    try {
      const QString text = store_->getString(QString::fromLatin1(kSearchHistoryKey)).value_or(QString());
      if (!text.isEmpty()) {
        // Text that does not parse leaves `stored` empty, as a missing value does.
        if (const std::optional<Json> parsed = json::parse(text.toUtf8())) stored = json::textItems(*parsed);
      }
    } catch (const std::exception& e) {
      consoleLog(kSearchHistoryLogTag, QStringLiteral("load failed: ") + QString::fromUtf8(e.what()));
    }
  }
  loaded_ = true;
  // Queries recorded while the read was pending go in front; the stored ones survive.
  const QStringList early = state();
  if (early.isEmpty()) {
    setState(stored);
    return;
  }
  setState(_merged(early, stored));
  _persist();
}

void SearchHistoryNotifier::_persist() {
  if (!store_) return;
  Json list = Json::array();
  for (const QString& entry : state()) list.push_back(json::toStd(entry));
  // A failed write is only logged: the state keeps the entry, and the next write carries the full
  // list again.
  if (auto written = store_->setString(QString::fromLatin1(kSearchHistoryKey), QString::fromStdString(json::dump(list)));
      !written) {
    consoleLog(kSearchHistoryLogTag, QStringLiteral("persist failed: ") + written.error().message);
  }
}

}  // namespace wendrake
