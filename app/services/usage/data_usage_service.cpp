/*
 * Counts traffic into one row per client, minute and network, and keeps those rows in memory and
 * in a file of one JSON line per row. Byte reports and operating system samples both change a row
 * through bucketFor() and mark its key dirty; saveNow() then hands the dirty keys to writeStore(),
 * which appends them or rewrites the whole file. Loading replays the lines in order, so a later
 * line for a key replaces an earlier one. init() has to run first, because recording and sampling
 * do nothing until it has set initialized_. Rows fetched from the hub go in through store() and
 * never displace a row whose source is local.
 */
#include "app/services/usage/data_usage_service.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QUuid>

#include "app/utils/owner_only_file.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/channels/messenger.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

constexpr auto kUsageTag = u"DataUsage";
constexpr Millis kRefreshConnectionTimeout{5'000};
// At most 5 s to connect and send, then at most 10 s for the answer to begin.
constexpr Millis kRefreshHeadersTimeout{15'000};
constexpr Millis kRefreshExchangeTimeout{20'000};
// 5000 bucket lines of a few hundred bytes each, with room for many categories.
constexpr qint64 kRefreshMaxBodyBytes = 16 << 20;
constexpr int kRefreshLimit = 5000;

qint64 nowMs() { return Clock::current().wallMillis(); }

// Rounds down to the minute for times before the epoch too: 125000 gives 120000, and -1 gives
// -60000, where plain division would give 0.
qint64 minuteStart(qint64 ms) {
  qint64 q = ms / kUsageMinuteMs;
  if (ms % kUsageMinuteMs < 0) --q;
  return q * kUsageMinuteMs;
}

// The integer reading rule over a method-channel value.
qint64 channelInt(const ChannelValue* value) {
  if (!value) return 0;
  if (auto i = value->integer()) return *i;
  if (auto d = value->real()) {
    const Json number(*d);
    return readUsageInt(&number);
  }
  if (const QString* s = value->string()) {
    const Json text(s->toStdString());
    return readUsageInt(&text);
  }
  return 0;
}

// The sort has to be stable: rows of the same minute, such as one for wifi and one for mobile,
// keep the order in which they were handed in.
void sortByMinute(std::vector<const UsageMinuteBucket*>& buckets) {
  std::stable_sort(buckets.begin(), buckets.end(), [](const UsageMinuteBucket* a, const UsageMinuteBucket* b) {
    return a->minuteStartMs < b->minuteStartMs;
  });
}

// Every line gets its own line end, the last included, so a later append starts on a fresh line.
QByteArray joinLines(const std::vector<const UsageMinuteBucket*>& buckets) {
  QByteArray out;
  for (const UsageMinuteBucket* b : buckets) {
    out += b->toLine();
    out += '\n';
  }
  return out;
}

}  // namespace

QCoro::Task<std::optional<UsageTrafficSample>> NoTrafficCounters::read() { co_return std::nullopt; }

ChannelTrafficCounters::ChannelTrafficCounters(Messenger* messenger) : messenger_(messenger) {}

// The answer must be a map. Only an explicit false under "supported" means no counters; if that
// entry is missing or not a boolean, the counts are still read, and an absent count reads as 0.
QCoro::Task<std::optional<UsageTrafficSample>> ChannelTrafficCounters::read() {
  QPointer<Messenger> messenger(messenger_);
  if (!messenger) co_return std::nullopt;
  const MethodResult result = co_await messenger->invokeMethod(QString::fromLatin1(kChannel),
                                                               MethodCall{QStringLiteral("getUidTraffic"), {}});
  if (!result.isSuccess() || !result.value().map()) co_return std::nullopt;
  const ChannelValue& answer = result.value();
  if (const ChannelValue* supported = answer.find(ChannelValue("supported"));
      supported && supported->boolean() == false) {
    co_return std::nullopt;
  }
  co_return UsageTrafficSample{channelInt(answer.find(ChannelValue("rx_bytes"))),
                               channelInt(answer.find(ChannelValue("tx_bytes")))};
}

UsageNetwork SystemNetworkProbe::current() {
  // The backend is loaded once, on the first call, and the outcome is kept for the life of the
  // process; if loading failed, every later call answers unknown.
  static const bool loaded =
      QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::TransportMedium);
  QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
  if (!info) return UsageNetwork::unknown;
  switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Cellular:
      return UsageNetwork::mobile;
    case QNetworkInformation::TransportMedium::WiFi:
      return UsageNetwork::wifi;
    case QNetworkInformation::TransportMedium::Ethernet:
      return UsageNetwork::ethernet;
    // Other media, and a medium the backend cannot tell, count as unknown. This probe never
    // answers vpn.
    default:
      return UsageNetwork::unknown;
  }
}

DataUsageService& DataUsageService::instance() {
  // Never disposed: its timers must not be torn down after the event loop is gone.
  static auto* service =
      new DataUsageService({}, std::make_unique<NoTrafficCounters>(), std::make_unique<SystemNetworkProbe>());
  return *service;
}

DataUsageService::DataUsageService(QString filePath, std::unique_ptr<UsageTrafficCounters> counters,
                                   std::unique_ptr<UsageNetworkProbe> network)
    : filePath_(std::move(filePath)), counters_(std::move(counters)), network_(std::move(network)) {
  if (!counters_) counters_ = std::make_unique<NoTrafficCounters>();
  if (!network_) network_ = std::make_unique<SystemNetworkProbe>();
}

DataUsageService::~DataUsageService() = default;

QString DataUsageService::defaultFilePath() {
  return AppFolders::applicationSupport() + QStringLiteral("/usage/minute_buckets.jsonl");
}

void DataUsageService::setTrafficCounters(std::unique_ptr<UsageTrafficCounters> counters) {
  // Once init() has begun, a read() may be suspended inside the current counters object, and
  // replacing it would destroy that object under the running coroutine. Null is ignored, so
  // counters_ always points to something.
  if (initialized_ || !counters) return;
  counters_ = std::move(counters);
}

QString DataUsageService::effectiveClientId() const {
  if (clientIdOverride_) return *clientIdOverride_;
  // launchId_ is drawn in init(), so anonymous rows of two launches never share a key. When the
  // override arrives later, new counts go to rows under the new id; rows already recorded keep the
  // anonymous one.
  return QStringLiteral("anonymous:") + launchId_;
}

std::vector<UsageMinuteBucket> DataUsageService::buckets() const { return rows_; }

// The pointer leads into rows_, so it must not be used after a row is added or pruned.
const UsageMinuteBucket* DataUsageService::find(const QString& key) const {
  auto it = index_.constFind(key);
  return it == index_.constEnd() ? nullptr : &rows_[*it];
}

std::optional<UsageMinuteBucket> DataUsageService::bucket(const QString& key) const {
  if (const UsageMinuteBucket* b = find(key)) return *b;
  return std::nullopt;
}

// The order of the steps matters: "/ws" is cut before the slash, so a path ending in "/base/ws"
// becomes "/base", while one ending in "/ws/" loses only its last slash and keeps "/ws".
QString DataUsageService::normalizeToHttp(QString address) {
  if (const qsizetype at = address.indexOf(u"ws://"); at >= 0) address.replace(at, 5, QStringLiteral("http://"));
  if (const qsizetype at = address.indexOf(u"wss://"); at >= 0) address.replace(at, 6, QStringLiteral("https://"));
  if (address.endsWith(u"/ws")) address.chop(3);
  if (address.endsWith(u'/')) address.chop(1);
  return address;
}

QCoro::Task<Result<void, QString>> DataUsageService::init() {
  // A second call returns success at once, even if the first one failed or is still waiting for
  // its sample.
  if (initialized_) co_return Result<void, QString>{};
  // Set first: recording is accepted while the file is being prepared.
  initialized_ = true;
  launchId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (auto prepared = ensureFile(); !prepared) co_return fail(prepared.error());
  // Loading comes before the first sample because store() replaces the row of an equal key; counts
  // already made for the current minute would be overwritten by the file's line.
  if (auto loaded = load(); !loaded) co_return fail(loaded.error());
  // fullRewrite_ is still true here, so this save rewrites the file and the pruned rows leave the
  // disk as well. A failure is only logged, since the rows in memory are complete.
  if (pruneOld(nowMs())) {
    if (auto saved = save(); !saved) consoleLog(kUsageTag, QStringLiteral("Usage save failed: ") + saved.error(), LogLevel::warn);
  }
  // The service may be destroyed while the sample is awaited. The token is taken beforehand and
  // tested before any member is touched again.
  const AliveToken alive = alive_.token();
  co_await sampleNow();
  if (!alive) co_return Result<void, QString>{};
  sampleTimer_.startPeriodic(kSampleInterval, [this] { spawn(sampleNow(), "DataUsageService.sampleNow"); });
  co_return Result<void, QString>{};
}

// The age is measured on the monotonic clock, so setting the wall clock neither prolongs nor ends
// the cached answer. A forced call also renews the cache for the recordings that follow.
UsageNetwork DataUsageService::currentNetworkCached(bool force) {
  const Millis now = Clock::current().monotonic();
  if (!force && cachedNetwork_ && now - cachedNetworkAt_ < kNetworkCacheAge) return *cachedNetwork_;
  cachedNetwork_ = network_->current();
  cachedNetworkAt_ = now;
  return *cachedNetwork_;
}

UsageMinuteBucket& DataUsageService::bucketFor(const QString& clientId, qint64 minuteStartMs, UsageNetwork network) {
  const QString key = usageBucketKey(clientId, minuteStartMs, network);
  auto it = index_.constFind(key);
  if (it != index_.constEnd()) return rows_[*it];
  // The size before the append is the new row's position, so the index entry has to be made before
  // the row is added.
  index_.insert(key, rows_.size());
  return rows_.emplace_back(UsageMinuteBucket::empty(clientId, minuteStartMs, network));
}

// Replaces the whole row and adds no counts together. A replaced row keeps its position, and the
// caller decides whether to mark it dirty: load() does not, the hub refresh does.
void DataUsageService::store(UsageMinuteBucket bucket) {
  const QString key = bucket.key();
  auto it = index_.constFind(key);
  if (it != index_.constEnd()) {
    rows_[*it] = std::move(bucket);
    return;
  }
  index_.insert(key, rows_.size());
  rows_.push_back(std::move(bucket));
}

// The set keeps a key from being queued twice, and the vector keeps the order of the first change.
// saveNow() empties both together; a key left in the set alone would never be queued again.
void DataUsageService::markDirty(const QString& key) {
  if (dirtySet_.contains(key)) return;
  dirtySet_.insert(key);
  dirty_.push_back(key);
}

void DataUsageService::recordBytes(UsageCategory category, qint64 rxBytes, qint64 txBytes) {
  if (!initialized_ || (rxBytes <= 0 && txBytes <= 0)) return;
  const QString clientId = effectiveClientId();
  const qint64 now = nowMs();
  const UsageNetwork network = currentNetworkCached(false);
  UsageMinuteBucket& bucket = bucketFor(clientId, minuteStart(now), network);
  // addCategory() also raises the revision and makes the row local, so a hub copy that gets new
  // counts here is no longer replaced by a later refresh.
  bucket = bucket.addCategory(category, rxBytes, txBytes);
  markDirty(bucket.key());
  scheduleSave();
  schedulePublish();
}

void DataUsageService::scheduleSave() {
  savePending_ = true;
  // A running timer is not restarted. Under steady traffic the save still comes 5 s after the
  // first change and is not pushed back by each new one.
  if (saveTimer_.isActive()) return;
  saveTimer_.start(kSaveDelay, [this] {
    if (!savePending_) return;
    savePending_ = false;
    if (auto saved = saveNow(); !saved) {
      consoleLog(kUsageTag, QStringLiteral("Usage save failed: ") + saved.error(), LogLevel::warn);
      reportUncaught(std::make_exception_ptr(std::runtime_error(saved.error().toStdString())),
                     "DataUsageService.save");
    }
  });
}

void DataUsageService::schedulePublish() {
  // Changes within the delay share one event, which carries no data; listeners read the rows
  // again.
  if (publishTimer_.isActive()) return;
  publishTimer_.start(kPublishDelay, [this] { publish(); });
}

void DataUsageService::publish() { changes_.add(DataUsageChange{}); }

// Stops the timer first, so the changes written here are not followed by a second, needless save.
Result<void, QString> DataUsageService::save() {
  saveTimer_.stop();
  savePending_ = false;
  return saveNow();
}

// The dirty keys are taken out before writing and are not put back on failure. Setting
// fullRewrite_ makes up for that: the next save writes every row, which also replaces a line that
// a failed append may have left half written.
Result<void, QString> DataUsageService::saveNow() {
  const bool full = fullRewrite_;
  std::vector<QString> keys = std::move(dirty_);
  dirty_.clear();
  dirtySet_.clear();
  fullRewrite_ = false;
  auto written = writeStore(full, keys);
  if (!written) fullRewrite_ = true;
  return written;
}

// filePrepared_ is set only on success, so after a failure the next save tries again.
Result<void, QString> DataUsageService::ensureFile() {
  if (filePrepared_) return {};
  if (filePath_.isEmpty()) filePath_ = defaultFilePath();
  if (auto prepared = prepareOwnerOnlyFile(filePath_); !prepared) return prepared;
  filePrepared_ = true;
  return {};
}

Result<void, QString> DataUsageService::load() {
  QFile file(filePath_);
  if (!file.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("cannot read %1: %2").arg(filePath_, file.errorString()));
  }
  const QByteArray content = file.readAll();
  int lineNumber = 0;
  int skipped = 0;
  for (const QByteArray& line : content.split('\n')) {
    ++lineNumber;
    if (line.trimmed().isEmpty()) continue;
    auto bucket = UsageMinuteBucket::tryFromLine(line);
    if (!bucket) {
      // One damaged line costs that line only; start-up goes on.
      if (++skipped <= 5) consoleLog(kUsageTag, QStringLiteral("skipped unreadable usage line %1").arg(lineNumber), LogLevel::warn);
      continue;
    }
    // The file can hold several lines for one key, because saves append changed rows. The last
    // line wins, but the row stays at the position of the first.
    store(std::move(*bucket));
  }
  if (skipped > 5) consoleLog(kUsageTag, QStringLiteral("skipped %1 unreadable usage lines").arg(skipped), LogLevel::warn);
  return {};
}

bool DataUsageService::pruneOld(qint64 now) {
  // A row whose minute starts exactly at the cutoff is kept.
  const qint64 cutoff = now - kRetentionMs;
  // Kept rows close up in order; the index learns each kept row's new place
  // without hashing a key again.
  constexpr std::size_t kGone = std::numeric_limits<std::size_t>::max();
  // Maps old positions to new ones. With rows A, B, C, D, of which A and C are too old, it holds
  // gone, 0, gone, 1, and rows_ ends as B, D.
  std::vector<std::size_t> placeOf(rows_.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].minuteStartMs < cutoff) {
      placeOf[i] = kGone;
      continue;
    }
    if (kept != i) rows_[kept] = std::move(rows_[i]);
    placeOf[i] = kept++;
  }
  if (kept == rows_.size()) return false;
  rows_.resize(kept);
  // Values first, removals after: an erase while iterating may move a later entry
  // into the freed slot, where the walk would see it twice.
  for (auto it = index_.begin(); it != index_.end(); ++it) *it = placeOf[*it];
  index_.removeIf([](const std::pair<const QString&, std::size_t&>& entry) { return entry.second == kGone; });
  return true;
}

Result<void, QString> DataUsageService::writeStore(bool fullRewrite, const std::vector<QString>& keys) {
  if (auto prepared = ensureFile(); !prepared) return prepared;
  // The keys of this save count toward the limit: with 990 lines appended since the last rewrite,
  // 10 more keys are still appended, while 11 lead to a rewrite that leaves one line per row.
  if (!fullRewrite && appendedLines_ + qsizetype(keys.size()) <= kMaxAppendedLines) {
    std::vector<const UsageMinuteBucket*> changed;
    for (const QString& key : keys) {
      if (const UsageMinuteBucket* b = find(key)) changed.push_back(b);
    }
    if (changed.empty()) return {};
    sortByMinute(changed);
    QFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
      return fail(QStringLiteral("cannot append to %1: %2").arg(filePath_, file.errorString()));
    }
    const QByteArray text = joinLines(changed);
    if (file.write(text) != text.size() || !file.flush()) {
      return fail(QStringLiteral("cannot append to %1: %2").arg(filePath_, file.errorString()));
    }
    appendedLines_ += int(changed.size());
    return {};
  }
  // Hosts without traffic counters never prune after a sample, so every rewrite does.
  pruneOld(nowMs());
  std::vector<const UsageMinuteBucket*> all;
  all.reserve(rows_.size());
  for (const UsageMinuteBucket& b : rows_) all.push_back(&b);
  sortByMinute(all);
  // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a failed
  // or interrupted rewrite leaves the old content in place.
  QSaveFile file(filePath_);
  if (!file.open(QIODevice::WriteOnly)) {
    return fail(QStringLiteral("cannot rewrite %1: %2").arg(filePath_, file.errorString()));
  }
  const QByteArray text = joinLines(all);
  if (file.write(text) != text.size() || !file.commit()) {
    return fail(QStringLiteral("cannot rewrite %1: %2").arg(filePath_, file.errorString()));
  }
  appendedLines_ = 0;
  return {};
}

QCoro::Task<void> DataUsageService::sampleNow() {
  if (!initialized_) co_return;
  const AliveToken alive = alive_.token();
  const std::optional<UsageTrafficSample> sample = co_await counters_->read();
  if (!alive) co_return;
  if (!sample) {
    countersAvailable_ = false;
    publish();
    co_return;
  }
  countersAvailable_ = true;
  const qint64 now = nowMs();
  const std::optional<OsSample> previous = lastSample_;
  // The baseline moves with every successful read, also when nothing grew, so the next increase is
  // spread only over the time since this sample. The first sample has nothing to compare with and
  // merely sets the baseline.
  lastSample_ = OsSample{sample->rxBytes, sample->txBytes, now};
  if (!previous) co_return;
  const qint64 rx = sample->rxBytes - previous->rx;
  const qint64 tx = sample->txBytes - previous->tx;
  // A drop means the counters were reset: only the baseline moves.
  if (rx < 0 || tx < 0 || (rx == 0 && tx == 0)) co_return;
  // Raised before use, so numbers start at 1 and 0 can mean "no sample yet" in a row's
  // sampleSeqStart.
  ++sampleSeq_;
  const UsageNetwork network = currentNetworkCached(true);
  spreadOsDelta(now, network, rx, sampleSeq_, previous->atMs, tx);
  pruneOld(now);
  // An append cannot take pruned rows off the disk, so a sample with an increase always rewrites
  // the file.
  fullRewrite_ = true;
  if (auto saved = save(); !saved) consoleLog(kUsageTag, QStringLiteral("Usage save failed: ") + saved.error(), LogLevel::warn);
  publish();
}

// Splits the increase at minute boundaries in proportion to time. For 1000 bytes between 12:00:50
// and 12:01:05, the 12:00 row gets 1000 * 10000 / 15000 = 666, and the 12:01 row takes the
// remaining 334, so the shares add up to exactly 1000 despite the truncation.
void DataUsageService::spreadOsDelta(qint64 now, UsageNetwork network, qint64 rx, qint64 seq, qint64 previousMs,
                                     qint64 tx) {
  // If the wall clock stood still or was set back, there is no span to spread over, and the
  // division by total below needs one above zero.
  if (previousMs >= now) return;
  const qint64 total = now - previousMs;
  const QString clientId = effectiveClientId();
  qint64 rxLeft = rx;
  qint64 txLeft = tx;
  qint64 segmentStart = previousMs;
  while (segmentStart < now) {
    const qint64 segmentEnd = std::min(minuteStart(segmentStart) + kUsageMinuteMs, now);
    const bool last = segmentEnd >= now;
    const qint64 length = segmentEnd - segmentStart;
    // Every share but the last comes from the whole differences; the last takes the rest.
    const qint64 rxShare = last ? rxLeft : qint64((__int128(rx) * length) / total);
    const qint64 txShare = last ? txLeft : qint64((__int128(tx) * length) / total);
    rxLeft -= rxShare;
    txLeft -= txShare;
    // Fetched anew for each segment, as adding a row may move the others and end the previous
    // reference.
    UsageMinuteBucket& bucket = bucketFor(clientId, minuteStart(segmentStart), network);
    bucket.osRxBytes += rxShare;
    bucket.osTxBytes += txShare;
    bucket.revision += 1;
    if (bucket.sampleSeqStart == 0) bucket.sampleSeqStart = seq;
    bucket.sampleSeqEnd = seq;
    bucket.source = kUsageSourceLocal;
    markDirty(bucket.key());
    segmentStart = segmentEnd;
  }
}

QCoro::Task<int> DataUsageService::refreshFromHub(UsageRange range) {
  std::optional<QString> hubUrl = hubUrlResolver_ ? hubUrlResolver_() : std::nullopt;
  if (!hubUrl || hubUrl->isEmpty()) co_return 0;
  const QString base = normalizeToHttp(*hubUrl);
  // One extra minute takes in the row that begins before the window but reaches into it: at
  // 12:30:40 the hour starts at 11:30:40, and the 11:30:00 row lies before that.
  const qint64 since = nowMs() - usageRangeWindow(range).count() - kUsageMinuteMs;

  QUrl url(base + QStringLiteral("/usage/recent"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("client_id"), effectiveClientId());
  query.addQueryItem(QStringLiteral("since"), QString::number(since));
  query.addQueryItem(QStringLiteral("limit"), QString::number(kRefreshLimit));
  url.setQuery(query);
  if (!url.isValid() || url.host().isEmpty()) {
    consoleLog(kUsageTag, QStringLiteral("Usage refresh failed: invalid hub address"), LogLevel::warn);
    co_return 0;
  }

  HttpRequest request{.method = "GET",
                      .url = url,
                      .bearerToken = accessTokenReader_ ? accessTokenReader_() : QString(),
                      .connectionTimeout = kRefreshConnectionTimeout,
                      .connectTimeout = kRefreshHeadersTimeout,
                      .responseTimeout = kRefreshExchangeTimeout,
                      .maxBodyBytes = kRefreshMaxBodyBytes,
                      .usageTag = QStringLiteral("usage_refresh")};
  const AliveToken alive = alive_.token();
  auto client = std::make_unique<HttpClient>();
  auto result = co_await client->send(std::move(request));
  if (!alive) co_return 0;

  // The answer's text counts whatever its status; only a body that is not UTF-8 is
  // a failure before that.
  const bool answered = result || result.error().kind == HttpError::Kind::status;
  if (!answered) {
    consoleLog(kUsageTag, QStringLiteral("Usage refresh failed: ") + result.error().describe(), LogLevel::warn);
    co_return 0;
  }
  const QByteArray& body = result ? result.value().body : result.error().body;
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString text = decoder(body);
  if (decoder.hasError()) {
    consoleLog(kUsageTag, QStringLiteral("Usage refresh failed: malformed UTF-8"), LogLevel::warn);
    co_return 0;
  }
  // An answer with an error status is counted too, though its lines are not read. This call makes
  // the current minute's row local before the merge, so a hub copy of that same row is passed over
  // below.
  recordBytes(UsageCategory::usageRefresh, text.size(), 0);
  if (!result) co_return 0;

  int taken = 0;
  for (const QByteArray& line : body.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    auto bucket = UsageMinuteBucket::tryFromLine(line);
    // A line that cannot be parsed is dropped without a log entry, and the rest of the answer is
    // still merged.
    if (!bucket) continue;
    bucket->source = kUsageSourceHub;
    // Taken before the row is moved into store(), since markDirty() still needs it afterwards.
    const QString key = bucket->key();
    // The device's own count wins over the hub's copy.
    if (const UsageMinuteBucket* own = find(key); own && own->source != kUsageSourceHub) continue;
    store(std::move(*bucket));
    markDirty(key);
    ++taken;
  }
  if (taken == 0) co_return 0;
  // When the save fails the result is 0, but the merged rows stay in memory and the next save
  // writes them.
  if (auto saved = save(); !saved) {
    consoleLog(kUsageTag, QStringLiteral("Usage refresh failed: ") + saved.error(), LogLevel::warn);
    co_return 0;
  }
  publish();
  co_return taken;
}

}  // namespace wendrake
