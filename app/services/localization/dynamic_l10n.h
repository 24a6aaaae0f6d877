#pragma once
// Hub translations: texts that the curated tables do not hold for a language target
// (dialects, the automatic language, keys missing from the ja or zh table, free
// content). Lookups never wait: a miss queues the key and answers nothing; queued
// keys go to the hub in batches of at most 100 per request tag after the frame, and
// the answers are cached in memory and in "dynamic_l10n_cache.json". The published
// state is a change counter that grows whenever new translations arrive or the cache
// is cleared. A key the hub answered without a translation is asked again only when
// its English text changes or the cache is cleared.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/insertion_map.h"
#include "app/services/localization/locale_target.h"
#include "runtime/async/alive.h"
#include "runtime/clock/timer.h"
#include "runtime/core/result.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

inline constexpr const char* kDynamicL10nCacheFile = "dynamic_l10n_cache.json";
inline constexpr int kLocalizeBatchSize = 100;
inline constexpr Millis kLocalizeSaveDelay{2'000};
// Until the response head has arrived: 8 s to connect, 35 s to open the request and
// 35 s to send the body and receive the head. The body has no time-out of its own.
inline constexpr Millis kLocalizeHeadTimeout{8'000 + 35'000 + 35'000};

struct ResolvedDialect {
  QString localeTag;
  QString language;
  std::optional<QString> region;
  std::optional<QString> dialectNote;
  bool operator==(const ResolvedDialect&) const = default;
};

// The cache key of one text: the key, a blank and the first 16 hexadecimal digits of
// the SHA-256 of the English text, so a changed English wording is translated anew.
QString l10nCellKey(const QString& key, const QString& english);

// The HTTP base of a hub WebSocket address as the translation client derives it:
// the first "ws://" becomes "http://", then the first "wss://" "https://", a final
// "/ws" and then one final "/" are dropped. None for an address that is blank.
std::optional<QString> localizeHubBase(const QString& wsUrl);

class DynamicL10nController final : public Notifier<int> {
 public:
  struct Deps {
    // The hub WebSocket address now; read for every batch.
    std::function<QString()> hubUrl;
    // The access token now; empty when there is none.
    std::function<QString()> accessToken;
    // Runs the function after the next frame; FrameScheduler's post-frame callback
    // when unset.
    std::function<void(std::function<void()>)> afterFrame;
    // The cache file; the application-support folder's when empty.
    QString cacheFile;
  };

  // Reads the cache file at once; an unreadable file is ignored.
  explicit DynamicL10nController(Deps deps);
  ~DynamicL10nController() override;

  // The cached translation for the target, or none (the key is then queued). Nothing
  // is queued for a target that is not content-translatable.
  std::optional<QString> lookup(const LocaleTarget& target, const QString& key, const QString& english);
  // The hub's resolution for a dynamic target, or none.
  std::optional<ResolvedDialect> resolvedDialectFor(const LocaleTarget& target) const;
  // Forgets every translation and deletes the cache file; queued keys and batches
  // in flight stay, and a batch answered later fills the emptied cache.
  QCoro::Task<void> clearCache();

  // Tests: tags with a batch on the way, and keys still queued for a tag.
  bool inFlight(const QString& requestTag) const { return inFlight_.count(requestTag) > 0; }
  int queuedCount(const QString& requestTag) const;

 private:
  struct Pending {
    LocaleTarget target;  // the target the tag was first queued for
    QList<QString> order;  // keys in queue order
    QHash<QString, QString> english;  // key -> its latest English text
  };
  using Batch = std::vector<std::pair<QString, QString>>;
  struct LocalizeResult;

  std::optional<QString> _localeTagFor(const QString& requestTag) const;
  void _enqueue(const LocaleTarget& target, const QString& key, const QString& english);
  void _scheduleFlush();
  void _flush();
  QCoro::Task<void> _fetch(QString tag, LocaleTarget target, Batch batch);
  // None when the batch was dropped (no token or address, an error status, an
  // unusable reply); the error's type name when the exchange or the reply failed.
  QCoro::Task<Result<std::optional<LocalizeResult>, QString>> _postBatch(LocaleTarget target, Batch batch);
  void _loadCache();
  void _scheduleSave();
  void _save() const;
  void _bump() { setState(state() + 1); }

  Deps deps_;
  InsertionMap<QString, QString> requestToLocale_;
  InsertionMap<QString, ResolvedDialect> requestToRegion_;
  QHash<QString, QHash<QString, QString>> strings_;  // locale tag -> cell key -> text
  std::map<QString, Pending> pending_;
  std::set<QString> inFlight_;
  // Request tag -> key -> cell key of the English text that the hub answered without
  // a translation; such a key is not queued again until its English text changes.
  std::map<QString, QHash<QString, QString>> unanswered_;
  bool flushScheduled_ = false;
  Timer saveTimer_;
  AliveFlag alive_;
};

}  // namespace wendrake
