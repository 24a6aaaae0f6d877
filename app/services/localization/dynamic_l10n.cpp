/*
 * Answers text lookups from tables held in memory and fetches what is missing from the hub in the
 * background. A miss in lookup() goes to _enqueue, a flush after the frame cuts one batch per
 * request tag, and _fetch posts it through _postBatch and stores the reply. Two levels connect a
 * request to its text: request tag to locale tag, then locale tag and cell key to text. inFlight_
 * holds a tag from flush until its reply is handled, so batches of one tag run one after another.
 * New content bumps the state and schedules a save.
 */
#include "app/services/localization/dynamic_l10n.h"

#include <filesystem>

#include <QCryptographicHash>
#include <QFile>

#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "runtime/async/spawn.h"
#include "runtime/net/http_client.h"
#include "runtime/platform/app_folders.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

// A hub reply that passed the checks of _postBatch. Its translations are listed by plain key;
// _fetch turns them into cell keys with the English text that was sent.
struct DynamicL10nController::LocalizeResult {
  QString localeTag;
  QHash<QString, QString> translations;
  std::optional<QString> language;
  std::optional<QString> region;
  std::optional<QString> dialectNote;
};

namespace {

const QString kL10nSource = QStringLiteral("DynamicL10n");

void l10nLog(const char* message, Json ctx) {
  PhoneDiagnosticLog::instance().add(kL10nSource, QString::fromLatin1(message), ctx);
}

// The request tag up to and including its second ":" (language and dialect flag).
QString tagPrefix(const QString& requestTag) {
  // In "auto:true:35.7,139.8" the colons stand at 4 and 9, so left(10) gives "auto:true:". A tag
  // with fewer than two colons comes back whole.
  const qsizetype first = requestTag.indexOf(u':');
  const qsizetype second = first < 0 ? -1 : requestTag.indexOf(u':', first + 1);
  return second < 0 ? requestTag : requestTag.left(second + 1);
}

// Scans the whole map and keeps the last match in its iteration order. The result points at the
// map's own entry, so callers copy the value before the map can change; null means no match.
template <class V>
const V* lastWithPrefix(const InsertionMap<QString, V>& map, const QString& prefix) {
  const V* found = nullptr;
  for (const auto& [tag, value] : map) {
    if (tag.startsWith(prefix)) found = &value;
  }
  return found;
}


// Locale tag and language are required. Without either the entry yields nothing and _loadCache
// skips it, while a missing region or note is accepted.
std::optional<ResolvedDialect> dialectFromJson(const Json& value) {
  const auto localeTag = json::readQString(value, "localeTag");
  const auto language = json::readQString(value, "language");
  if (!localeTag || !language) return std::nullopt;
  return ResolvedDialect{*localeTag, *language, json::readQString(value, "region"),
                         json::readQString(value, "dialectNote")};
}

Json dialectToJson(const ResolvedDialect& dialect) {
  Json out{{"localeTag", dialect.localeTag.toStdString()}, {"language", dialect.language.toStdString()}};
  if (dialect.region) out["region"] = dialect.region->toStdString();
  if (dialect.dialectNote) out["dialectNote"] = dialect.dialectNote->toStdString();
  return out;
}

// A member that is there (and not null) must be a text; none means it is not.
bool textOrAbsent(const Json& object, const char* name, std::optional<QString>& out) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = QString::fromStdString(it->get<std::string>());
  return true;
}

// The name ends up as "error" in the fetch_throw log entry. _postBatch handles status errors
// before it calls this, so they do not arrive here from there.
QString httpErrorName(HttpError::Kind kind) {
  switch (kind) {
    case HttpError::Kind::timeout: return QStringLiteral("TimeoutException");
    case HttpError::Kind::cancelled: return QStringLiteral("HttpCancelled");
    case HttpError::Kind::status:
    case HttpError::Kind::transport:
    case HttpError::Kind::tooLarge: break;
  }
  return QStringLiteral("HttpTransportError");
}

}  // namespace

QString l10nCellKey(const QString& key, const QString& english) {
  // Cell keys are stored in the cache file and must come out the same in the next run. A content
  // digest does that; Qt's own string hash is seeded per process.
  const QByteArray digest = QCryptographicHash::hash(english.toUtf8(), QCryptographicHash::Sha256).toHex();
  return key + u' ' + QString::fromLatin1(digest.left(16));
}

std::optional<QString> localizeHubBase(const QString& wsUrl) {
  QString base = wsUrl.trimmed();
  if (base.isEmpty()) return std::nullopt;
  auto replaceFirst = [&base](const QString& from, const QString& to) {
    const qsizetype at = base.indexOf(from);
    if (at >= 0) base.replace(at, from.size(), to);
  };
  replaceFirst(QStringLiteral("ws://"), QStringLiteral("http://"));
  replaceFirst(QStringLiteral("wss://"), QStringLiteral("https://"));
  if (base.endsWith(QStringLiteral("/ws"))) base.chop(3);
  if (base.endsWith(u'/')) base.chop(1);
  return base;
}

// Both defaults must be in place before _loadCache, which opens deps_.cacheFile.
DynamicL10nController::DynamicL10nController(Deps deps) : deps_(std::move(deps)) {
  if (!deps_.afterFrame) {
    deps_.afterFrame = [](std::function<void()> fn) { FrameScheduler::instance().addPostFrameCallback(std::move(fn)); };
  }
  if (deps_.cacheFile.isEmpty()) {
    deps_.cacheFile = AppFolders::applicationSupport() + u'/' + QString::fromLatin1(kDynamicL10nCacheFile);
  }
  _loadCache();
}

DynamicL10nController::~DynamicL10nController() = default;

// Keys of a batch already on its way are not counted, because _flush takes them out of the queue
// when it cuts the batch.
int DynamicL10nController::queuedCount(const QString& requestTag) const {
  const auto it = pending_.find(requestTag);
  return it == pending_.end() ? 0 : static_cast<int>(it->second.order.size());
}

std::optional<QString> DynamicL10nController::_localeTagFor(const QString& requestTag) const {
  if (const QString* exact = requestToLocale_.find(requestTag)) return *exact;
  // A place the hub has not resolved yet borrows the locale of another place with the same
  // language and dialect flag, so moving to a new location bucket can still show cached texts.
  if (const QString* near = lastWithPrefix(requestToLocale_, tagPrefix(requestTag))) return *near;
  return std::nullopt;
}

std::optional<QString> DynamicL10nController::lookup(const LocaleTarget& target, const QString& key,
                                                     const QString& english) {
  if (!target.contentTranslatable()) return std::nullopt;
  const QString cell = l10nCellKey(key, english);
  // A hit through a borrowed locale returns like an exact one and queues nothing. The key is sent
  // for the new tag when the borrowed table lacks it.
  if (const auto localeTag = _localeTagFor(target.requestTag())) {
    const auto table = strings_.constFind(*localeTag);
    if (table != strings_.constEnd()) {
      const auto text = table->constFind(cell);
      if (text != table->constEnd()) return *text;
    }
  }
  _enqueue(target, key, english);
  return std::nullopt;
}

void DynamicL10nController::_enqueue(const LocaleTarget& target, const QString& key, const QString& english) {
  const QString tag = target.requestTag();
  auto it = pending_.find(tag);
  // The entry is made before the checks below, so an early return can leave it with an empty
  // queue. _flush erases such entries.
  if (it == pending_.end()) it = pending_.emplace(tag, Pending{target, {}, {}}).first;
  if (const QString* localeTag = requestToLocale_.find(tag)) {
    const auto table = strings_.constFind(*localeTag);
    if (table != strings_.constEnd() && table->contains(l10nCellKey(key, english))) return;
  }
  // Answered once without a translation: asking again for the same text would get
  // the same answer, once per rebuild.
  if (const auto asked = unanswered_.find(tag);
      asked != unanswered_.end() && asked->second.value(key) == l10nCellKey(key, english)) {
    return;
  }
  Pending& pending = it->second;
  // order and english hold the same keys: a key queued twice keeps its first place but is sent
  // with its newest English text. _flush relies on this when it takes the text for each key in
  // order.
  if (!pending.english.contains(key)) pending.order.push_back(key);
  pending.english.insert(key, english);
  _scheduleFlush();
}

void DynamicL10nController::_scheduleFlush() {
  // Many misses in one frame share a single flush.
  if (flushScheduled_) return;
  flushScheduled_ = true;
  deps_.afterFrame([this, alive = alive_.token()] {
    // The callback may run after the controller is gone, so the token is checked before any member
    // is touched.
    if (!alive.alive()) return;
    // Cleared before _flush, because a batch that ends at once (without a token, say) calls
    // _scheduleFlush from inside it, and a flag still set would swallow that request.
    flushScheduled_ = false;
    _flush();
  });
}

void DynamicL10nController::_flush() {
  std::vector<QString> tags;
  // The tags are copied first since the loop erases entries of pending_.
  for (const auto& [tag, _] : pending_) tags.push_back(tag);
  for (const QString& tag : tags) {
    // The queue of a busy tag stays as it is; _fetch schedules another flush when its batch is
    // done.
    if (inFlight_.count(tag)) continue;
    const auto it = pending_.find(tag);
    if (it == pending_.end()) continue;
    Pending& pending = it->second;
    if (pending.order.empty()) {
      pending_.erase(it);
      continue;
    }
    // With 250 queued keys, three successive flushes send 100, 100 and 50.
    const qsizetype n = std::min<qsizetype>(kLocalizeBatchSize, pending.order.size());
    Batch batch;
    batch.reserve(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
      const QString& key = pending.order[i];
      // take() removes the text along with the key's place in the queue, so the same key can be
      // queued afresh while this batch is away.
      batch.emplace_back(key, pending.english.take(key));
    }
    pending.order.remove(0, n);
    // Copied because the next line may erase the entry that pending refers to.
    const LocaleTarget target = pending.target;
    if (pending.order.empty()) pending_.erase(it);
    // Must come before spawn: _fetch can run to its end without suspending, and its erase of the
    // tag would then precede the insert and leave the tag busy for good.
    inFlight_.insert(tag);
    spawn(_fetch(tag, target, std::move(batch)), "localize batch");
  }
}

// The arguments are taken by value because the coroutine outlives the flush that started it.
QCoro::Task<void> DynamicL10nController::_fetch(QString tag, LocaleTarget target, Batch batch) {
  AliveToken alive = alive_.token();
  l10nLog("fetch_start", Json{{"tag", tag.toStdString()},
                              {"language", target.language.toStdString()},
                              {"dialect", target.dialect},
                              {"hasLocation", target.lat.has_value() && target.lon.has_value()},
                              {"batchSize", batch.size()}});
  const Millis started = Clock::current().monotonic();
  auto answer = co_await _postBatch(target, batch);
  // The controller may have been destroyed during the wait; nothing after this point may run
  // without it.
  if (!alive.alive()) co_return;
  const qint64 ms = (Clock::current().monotonic() - started).count();

  // A dropped or failed batch stores nothing and does not mark its keys as unanswered, so the next
  // lookup that misses queues them again.
  if (answer.ok() && answer.value()) {
    const LocalizeResult& result = *answer.value();
    l10nLog("fetch_ok", Json{{"tag", tag.toStdString()},
                             {"localeTag", result.localeTag.toStdString()},
                             {"language", json::textOrNull(result.language)},
                             {"region", json::textOrNull(result.region)},
                             {"count", result.translations.size()},
                             {"ms", ms}});
    const ResolvedDialect dialect{result.localeTag, result.language.value_or(target.language), result.region,
                                  result.dialectNote};
    const QString* knownLocale = requestToLocale_.find(tag);
    const ResolvedDialect* knownDialect = requestToRegion_.find(tag);
    // Compared before the two inserts below, which overwrite the values these pointers refer to.
    bool changed = !knownLocale || *knownLocale != result.localeTag || !knownDialect || *knownDialect != dialect;
    requestToLocale_.insert(tag, result.localeTag);
    requestToRegion_.insert(tag, dialect);
    // The table belongs to the locale tag, so request tags that resolve to the same locale share
    // their translations.
    QHash<QString, QString>& table = strings_[result.localeTag];
    QHash<QString, QString>& unanswered = unanswered_[tag];
    for (const auto& [key, english] : batch) {
      // Built from the English text that was sent, not the one queued since. If the wording
      // changed meanwhile, the answer is filed under the old wording and the new one still counts
      // as missing.
      const QString cell = l10nCellKey(key, english);
      const auto text = result.translations.constFind(key);
      if (text == result.translations.constEnd()) {
        // Reached also when the hub sent a value that is not a string, since _postBatch leaves
        // those out.
        unanswered.insert(key, cell);
        continue;
      }
      unanswered.remove(key);
      const auto held = table.constFind(cell);
      if (held != table.constEnd() && *held == *text) continue;
      table.insert(cell, *text);
      changed = true;
    }
    if (unanswered.isEmpty()) unanswered_.erase(tag);
    // Watchers rebuild on a bump and look their keys up again; an answer that
    // brought nothing new must not send them round once more.
    if (changed) {
      _scheduleSave();
      _bump();
    }
  } else if (!answer.ok()) {
    l10nLog("fetch_throw", Json{{"tag", tag.toStdString()}, {"error", answer.error().toStdString()}, {"ms", ms}});
  }

  // Done for success, drop and failure alike; a tag left here would be skipped by each later
  // flush. Keys queued during the wait were passed over for that reason, so they need a new flush
  // now.
  inFlight_.erase(tag);
  if (const auto it = pending_.find(tag); it != pending_.end() && !it->second.order.empty()) _scheduleFlush();
}

QCoro::Task<Result<std::optional<DynamicL10nController::LocalizeResult>, QString>>
DynamicL10nController::_postBatch(LocaleTarget target, Batch batch) {
  using Answer = Result<std::optional<LocalizeResult>, QString>;
  const QString token = deps_.accessToken ? deps_.accessToken() : QString();
  if (token.isEmpty()) {
    l10nLog("fetch_skip", Json{{"reason", "no_token"}});
    co_return Answer(std::nullopt);
  }
  const auto base = localizeHubBase(deps_.hubUrl ? deps_.hubUrl() : QString());
  if (!base) {
    l10nLog("fetch_skip", Json{{"reason", "no_base"}});
    co_return Answer(std::nullopt);
  }

  Json items = Json::array();
  for (const auto& [key, english] : batch) items.push_back(Json{{"key", key.toStdString()}, {"en", english.toStdString()}});
  Json body{{"items", std::move(items)}, {"language", target.language.toStdString()}, {"dialect", target.dialect}};
  // The position is sent as a pair or not at all.
  if (target.lat && target.lon) {
    body["lat"] = *target.lat;
    body["lon"] = *target.lon;
  }
  HttpRequest request;
  request.method = "POST";
  request.url = QUrl(*base + QStringLiteral("/v1/localize/batch"));
  request.headers = {{"content-type", "application/json; charset=utf-8"}};
  request.body = json::dumpBytes(body);
  request.bearerToken = token;
  request.connectTimeout = kLocalizeHeadTimeout;
  request.responseTimeout = Millis(0);
  request.usageTag = QStringLiteral("localize_batch");

  // One client per batch; leaving this scope ends whatever it still has open.
  HttpClient client;
  auto response = co_await client.send(std::move(request));
  if (!response.ok()) {
    const HttpError& error = response.error();
    // An error status is logged here and reported as a dropped batch, so _fetch does not log it a
    // second time as fetch_throw.
    if (error.kind == HttpError::Kind::status) {
      l10nLog("fetch_http_error", Json{{"status", error.status}, {"base", base->toStdString()}});
      co_return Answer(std::nullopt);
    }
    co_return fail(httpErrorName(error.kind));
  }
  const auto& decoded = response.value().json();
  if (!decoded) co_return fail(QStringLiteral("FormatException"));
  if (!decoded->is_object()) co_return fail(QStringLiteral("TypeError"));

  LocalizeResult result;
  std::optional<QString> localeTag;
  // A wrongly typed header member fails the whole reply, whereas a wrongly typed translation
  // further down costs just that one key.
  if (!textOrAbsent(*decoded, "localeTag", localeTag) || !textOrAbsent(*decoded, "language", result.language) ||
      !textOrAbsent(*decoded, "region", result.region) ||
      !textOrAbsent(*decoded, "dialectNote", result.dialectNote)) {
    co_return fail(QStringLiteral("TypeError"));
  }
  const Json* translations = json::readObject(*decoded, "translations");
  // Without a locale tag there is no table to file the texts under. An empty translations object
  // does pass, and the whole batch then counts as unanswered.
  if (!localeTag || !translations) {
    l10nLog("fetch_bad_body", Json{{"hasLocaleTag", localeTag.has_value()}});
    co_return Answer(std::nullopt);
  }
  result.localeTag = *localeTag;
  for (const auto& [key, value] : translations->items()) {
    if (value.is_string()) {
      result.translations.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
  }
  co_return Answer(std::optional<LocalizeResult>(std::move(result)));
}

std::optional<ResolvedDialect> DynamicL10nController::resolvedDialectFor(const LocaleTarget& target) const {
  // Plain "en", "ja" and "zh" targets stop here even if the hub has resolved their tag. The others
  // use the same exact-then-prefix search as _localeTagFor.
  if (!target.isDynamic()) return std::nullopt;
  const QString tag = target.requestTag();
  if (const ResolvedDialect* exact = requestToRegion_.find(tag)) return *exact;
  if (const ResolvedDialect* near = lastWithPrefix(requestToRegion_, tagPrefix(tag))) return *near;
  return std::nullopt;
}

QCoro::Task<void> DynamicL10nController::clearCache() {
  requestToLocale_ = {};
  requestToRegion_ = {};
  strings_.clear();
  // The hub's translations may have changed: what it could not translate is asked again.
  unanswered_.clear();
  // Watchers look their texts up again, miss in the emptied tables and so queue them anew.
  _bump();
  if (QFile::exists(deps_.cacheFile)) (void)QFile::remove(deps_.cacheFile);
  co_return;
}

// Reading is tolerant: a file that is not a JSON object leaves the tables empty, and a malformed
// entry is skipped without losing its neighbours. The three sections are read independently.
void DynamicL10nController::_loadCache() {
  QFile file(deps_.cacheFile);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
  const auto decoded = json::parse(file.readAll());
  if (!decoded || !decoded->is_object()) return;
  if (const Json* map = json::readObject(*decoded, "requestToLocale")) {
    for (const auto& [tag, value] : map->items()) {
      if (value.is_string()) requestToLocale_.insert(QString::fromStdString(tag), QString::fromStdString(value.get<std::string>()));
    }
  }
  if (const Json* map = json::readObject(*decoded, "requestToRegion")) {
    for (const auto& [tag, value] : map->items()) {
      if (auto dialect = dialectFromJson(value)) requestToRegion_.insert(QString::fromStdString(tag), std::move(*dialect));
    }
  }
  if (const Json* map = json::readObject(*decoded, "strings")) {
    for (const auto& [localeTag, cells] : map->items()) {
      if (!cells.is_object()) continue;
      QHash<QString, QString> table;
      for (const auto& [cell, text] : cells.items()) {
        if (text.is_string()) table.insert(QString::fromStdString(cell), QString::fromStdString(text.get<std::string>()));
      }
      strings_.insert(QString::fromStdString(localeTag), std::move(table));
    }
  }
  _bump();
}

void DynamicL10nController::_scheduleSave() {
  // A running timer is not restarted, so a steady flow of answers cannot put the save off. Answers
  // at 0 s and 1.5 s both go into the write at 2 s.
  if (saveTimer_.isActive()) return;
  saveTimer_.start(kLocalizeSaveDelay, [this] { _save(); });
}

// unanswered_ is not written, so after a restart the hub is asked once more for keys it could not
// translate.
void DynamicL10nController::_save() const {
  Json toLocale = Json::object();
  for (const auto& [tag, localeTag] : requestToLocale_) toLocale[tag.toStdString()] = localeTag.toStdString();
  Json toRegion = Json::object();
  for (const auto& [tag, dialect] : requestToRegion_) toRegion[tag.toStdString()] = dialectToJson(dialect);
  Json strings = Json::object();
  // Sorted, so the file does not churn with hash order.
  QStringList localeTags = strings_.keys();
  localeTags.sort();
  for (const QString& localeTag : localeTags) {
    // On a const QHash operator[] returns a value; the reference keeps that copy alive, and
    // implicit sharing keeps it cheap.
    const auto& table = strings_[localeTag];
    QStringList cells = table.keys();
    cells.sort();
    Json out = Json::object();
    for (const QString& cell : cells) out[cell.toStdString()] = table[cell].toStdString();
    strings[localeTag.toStdString()] = std::move(out);
  }
  const Json cache{{"requestToLocale", std::move(toLocale)},
                   {"requestToRegion", std::move(toRegion)},
                   {"strings", std::move(strings)}};

  // The cache file is replaced only by a completely written temporary file.
  const QString temporary = deps_.cacheFile + QStringLiteral(".tmp");
  QFile file(temporary);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  const QByteArray bytes = json::dumpBytes(cache);
  // QFile buffers its output, so a full count from write() is no proof yet; flush() brings out
  // errors such as a full disk.
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  if (!written) return;
  std::error_code ignored;
  // Unlike QFile::rename, this replaces an existing target. With the error code it does not throw,
  // and a failed rename leaves the previous cache in place.
  std::filesystem::rename(temporary.toStdString(), deps_.cacheFile.toStdString(), ignored);
}

}  // namespace wendrake
