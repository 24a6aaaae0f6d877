#include "app/services/daemon/daemon_screen_cache.h"

#include <algorithm>
#include <cmath>

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_frame_transition.h"
#include "app/services/terminal/terminal_link_extractor.h"
#include "runtime/core/log.h"
#include "runtime/json/json_text_writer.h"

namespace wendrake {

namespace screen_cache_detail {

constexpr QStringView kScreenCacheTag = u"DaemonClient";

qint64 screenCacheNowMs() { return Clock::current().wallMillis(); }

// Any JSON number, truncated toward zero.
std::optional<qint64> truncatedNumber(const Json& entry, std::string_view key) {
  const Json* value = json::member(entry, key);
  if (!value || !value->is_number()) return std::nullopt;
  if (const std::optional<std::int64_t> whole = json::asInt(*value)) return *whole;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return static_cast<qint64>(std::trunc(number));
}

qint64 numberOr(const Json& entry, std::string_view key, qint64 fallback) {
  return truncatedNumber(entry, key).value_or(fallback);
}

bool flagOr(const Json& entry, std::string_view key, bool fallback) {
  return json::readBool(entry, key).value_or(fallback);
}

QString textOr(const Json& entry, std::string_view key, const QString& fallback = QString()) {
  return json::readQString(entry, key).value_or(fallback);
}

}  // namespace screen_cache_detail

using namespace screen_cache_detail;

// ---- DaemonCachedTerminalState ----

DaemonCachedTerminalState DaemonCachedTerminalState::of(const TerminalContent& content, qint64 nowMs) {
  return DaemonCachedTerminalState{.content = content,
                                   .seq = content.terminalSeq(),
                                   .journalEnd = content.journalEnd(),
                                   .streamEpoch = content.terminalStreamEpoch().value_or(QString()),
                                   .cachedAtMs = nowMs};
}

Json DaemonCachedTerminalState::toJson() const {
  const TerminalContent& c = content;
  Json entry = Json::object();
  entry["content"] = c.content().toStdString();
  entry["seq"] = seq;
  entry["journal_end"] = journalEnd;
  entry["stream_epoch"] = streamEpoch.toStdString();
  entry["cached_at_ms"] = cachedAtMs;
  entry["pane_width"] = c.paneWidth();
  entry["pane_height"] = c.paneHeight();
  entry["cursor_x"] = c.cursorX();
  entry["cursor_y"] = c.cursorY();
  entry["cursor_visible"] = c.cursorVisible();
  entry["alternate_on"] = c.alternateOn();
  entry["mouse_reporting_on"] = c.mouseReportingOn();
  entry["pane_id"] = c.paneId().value_or(QString()).toStdString();
  entry["scrollback_mode"] = c.scrollbackMode().toStdString();
  entry["rows_from_bottom"] = c.rowsFromBottom();
  entry["history_size"] = c.historySize();
  entry["slice_start_line"] = c.sliceStartLine();
  entry["slice_end_line"] = c.sliceEndLine();
  entry["content_hash"] = c.contentHash().toStdString();
  return entry;
}

QByteArray DaemonCachedTerminalState::toJsonText() const {
  const TerminalContent& c = content;
  // The screen's text dominates; the other members take well under a kilobyte.
  json::JsonTextWriter out(c.content().size() + c.content().size() / 8 + 1024);
  out.textMember("content", c.content());
  out.integerMember("seq", seq);
  out.integerMember("journal_end", journalEnd);
  out.textMember("stream_epoch", streamEpoch);
  out.integerMember("cached_at_ms", cachedAtMs);
  out.integerMember("pane_width", c.paneWidth());
  out.integerMember("pane_height", c.paneHeight());
  out.integerMember("cursor_x", c.cursorX());
  out.integerMember("cursor_y", c.cursorY());
  out.booleanMember("cursor_visible", c.cursorVisible());
  out.booleanMember("alternate_on", c.alternateOn());
  out.booleanMember("mouse_reporting_on", c.mouseReportingOn());
  out.textMember("pane_id", c.paneId() ? QStringView(*c.paneId()) : QStringView());
  out.textMember("scrollback_mode", c.scrollbackMode());
  out.integerMember("rows_from_bottom", c.rowsFromBottom());
  out.integerMember("history_size", c.historySize());
  out.integerMember("slice_start_line", c.sliceStartLine());
  out.integerMember("slice_end_line", c.sliceEndLine());
  out.textMember("content_hash", c.contentHash());
  return out.take();
}

std::optional<DaemonCachedTerminalState> DaemonCachedTerminalState::fromJson(const Json& entry,
                                                                             const QString& connectionId) {
  const std::optional<QString> paneId = json::readQString(entry, "pane_id");
  const std::optional<QString> text = json::readQString(entry, "content");
  const qint64 seq = numberOr(entry, "seq", 0);
  if (!paneId || !text || seq < 1) return std::nullopt;
  const std::optional<QString> epoch = json::readQString(entry, "stream_epoch");
  TerminalContentFields fields;
  fields.connectionId = connectionId;
  fields.content = *text;
  fields.paneWidth = static_cast<int>(numberOr(entry, "pane_width", 80));
  fields.paneHeight = static_cast<int>(numberOr(entry, "pane_height", 24));
  fields.cursorX = static_cast<int>(numberOr(entry, "cursor_x", 0));
  fields.cursorY = static_cast<int>(numberOr(entry, "cursor_y", 0));
  fields.cursorVisible = flagOr(entry, "cursor_visible", true);
  fields.alternateOn = flagOr(entry, "alternate_on", false);
  fields.mouseReportingOn = flagOr(entry, "mouse_reporting_on", false);
  fields.paneId = *paneId;
  fields.terminalStreamEpoch = epoch;
  fields.terminalSeq = seq;
  fields.journalEnd = numberOr(entry, "journal_end", 0);
  if (const Json* links = json::member(entry, "terminal_links")) {
    // A malformed list only loses the links, not the screen.
    auto read = TerminalLinkExtractor::candidatesFromWire(*links);
    if (read.ok()) fields.terminalLinks = read.value();
  }
  fields.scrollbackMode = textOr(entry, "scrollback_mode", QStringLiteral("auto"));
  fields.rowsFromBottom = numberOr(entry, "rows_from_bottom", 0);
  fields.historySize = numberOr(entry, "history_size", 0);
  fields.sliceStartLine = numberOr(entry, "slice_start_line", 0);
  fields.sliceEndLine = numberOr(entry, "slice_end_line", 0);
  fields.contentHash = textOr(entry, "content_hash");
  return DaemonCachedTerminalState{.content = TerminalContent(std::move(fields)),
                                   .seq = seq,
                                   .journalEnd = numberOr(entry, "journal_end", 0),
                                   .streamEpoch = epoch.value_or(QString()),
                                   .cachedAtMs = numberOr(entry, "cached_at_ms", 0)};
}

bool DaemonCachedTerminalState::isFreshForDisplay(qint64 nowMs) const {
  if (cachedAtMs <= 0) return false;
  const qint64 age = nowMs - cachedAtMs;
  return age >= 0 && age <= DaemonScreenCache::kFreshForDisplayMs;
}

// ---- DaemonScreenCache ----

DaemonScreenCache::DaemonScreenCache(DaemonClientImpl& client)
    : d_(client), store_(std::make_unique<DaemonScreenCacheStore>()) {}

DaemonScreenCache::~DaemonScreenCache() = default;

QString DaemonScreenCache::cacheKey(const QString& connectionId, const QString& paneId) {
  return connectionId + QStringLiteral("::") + paneId;
}

std::optional<DaemonCachedTerminalState> DaemonScreenCache::cachedState(const QString& key) const {
  const DaemonCachedTerminalState* held = findCachedState(key);
  if (!held) return std::nullopt;
  return *held;
}

const DaemonCachedTerminalState* DaemonScreenCache::findCachedState(const QString& key) const {
  // Newest last: the pane that is streaming is found first.
  for (auto it = memory_.rbegin(); it != memory_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

void DaemonScreenCache::cacheTerminalState(const QString& key, DaemonCachedTerminalState state) {
  // A streaming pane is already the newest: replaced in place.
  if (!memory_.empty() && memory_.back().first == key) {
    memory_.back().second = std::move(state);
    return;
  }
  std::erase_if(memory_, [&](const auto& entry) { return entry.first == key; });
  memory_.emplace_back(key, std::move(state));
  while (memory_.size() > static_cast<std::size_t>(kMaxPanes)) {
    const QString oldest = memory_.front().first;
    memory_.erase(memory_.begin());
    persistTimers_.erase(oldest);
    forgetPersisted(oldest);
  }
}

std::optional<DaemonCachedTerminalState> DaemonScreenCache::loadCachedState(const QString& connectionId,
                                                                           const QString& paneId) {
  const QString key = cacheKey(connectionId, paneId);
  if (std::optional<DaemonCachedTerminalState> held = cachedState(key)) return held;
  try {
    const std::optional<Json> entry = store_->load(key);
    if (!entry) return std::nullopt;
    std::optional<DaemonCachedTerminalState> state = DaemonCachedTerminalState::fromJson(*entry, connectionId);
    if (state) cacheTerminalState(key, *state);
    return state;
  } catch (const std::exception& error) {
    consoleLog(kScreenCacheTag, QStringLiteral("Failed to load terminal cache: ") + QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

QStringList DaemonScreenCache::cachedKeys() const {
  QStringList keys;
  for (const auto& entry : memory_) keys << entry.first;
  return keys;
}

void DaemonScreenCache::schedulePersist(const QString& connectionId, const QString& paneId,
                                        DaemonCachedTerminalState state) {
  schedulePersist(cacheKey(connectionId, paneId), std::move(state));
}

void DaemonScreenCache::schedulePersist(const QString& key, DaemonCachedTerminalState state) {
  PendingPersist& pending = persistTimers_.try_emplace(key).first->second;
  pending.state = std::move(state);
  pending.lastAt = Clock::current().monotonic();
  if (!pending.timer.isActive()) armPersist(key, pending, kPersistDelay);
}

void DaemonScreenCache::armPersist(const QString& key, PendingPersist& pending, Millis delay) {
  pending.timer.start(delay, [this, key] {
    const auto it = persistTimers_.find(key);
    if (it == persistTimers_.end()) return;
    const Millis quiet = Clock::current().monotonic() - it->second.lastAt;
    if (quiet < kPersistDelay) {
      armPersist(key, it->second, kPersistDelay - quiet);
      return;
    }
    persistNow(key, it->second.state);
    // The timer runs a copy of this call, so it may go while the call runs.
    persistTimers_.erase(key);
  });
}

void DaemonScreenCache::persistNow(const QString& key, const DaemonCachedTerminalState& state) {
  // A huge screen would be rewritten on every quiet second; the older file stays.
  if (daemonUtf8Length(state.content.content()) > DaemonScreenCacheStore::kMaxContentBytes) return;
  const Result<void, QString> written = store_->saveText(key, state.toJsonText());
  if (!written.ok()) consoleLog(kScreenCacheTag, QStringLiteral("Failed to persist terminal cache: ") + written.error());
}

void DaemonScreenCache::forgetPersisted(const QString& key) {
  const Result<void, QString> removed = store_->forget(key);
  if (!removed.ok()) {
    consoleLog(kScreenCacheTag, QStringLiteral("Failed to drop terminal cache key: ") + removed.error());
  }
}

bool DaemonScreenCache::canReplayDisplayCache(const TerminalContent& content) const {
  return TerminalReflowPolicy::canCacheDisplayContent(content.paneWidth(), d_.viewportCols, d_.viewportRows,
                                                      content.paneHeight());
}

std::optional<TerminalContent> DaemonScreenCache::cachedExpectedContent() const {
  if (!d_.connectionId || !d_.attachedPaneId) return std::nullopt;
  const std::optional<DaemonCachedTerminalState> held = cachedState(cacheKey(*d_.connectionId, *d_.attachedPaneId));
  if (!held || !canReplayDisplayCache(held->content)) return std::nullopt;
  return held->content.copyWith({.attachGeneration = d_.attachGeneration, .fromCache = true});
}

QCoro::Task<std::optional<DaemonCachedResume>> DaemonScreenCache::prepareAttach(QString connectionId,
                                                                                QString paneId) {
  const std::optional<DaemonCachedTerminalState> held = loadCachedState(connectionId, paneId);
  if (!held) co_return std::nullopt;
  const qint64 now = screenCacheNowMs();
  const TerminalContent& content = held->content;
  Json ctx = Json::object();
  ctx["conn_id"] = connectionId.toStdString();
  ctx["pane_id"] = paneId.toStdString();
  ctx["seq"] = held->seq;
  ctx["age_ms"] = now - held->cachedAtMs;
  ctx["cols"] = content.paneWidth();
  ctx["rows"] = content.paneHeight();
  if (d_.viewportCols) ctx["expected_cols"] = *d_.viewportCols;
  if (d_.viewportRows) ctx["expected_rows"] = *d_.viewportRows;
  if (canReplayDisplayCache(content)) {
    if (!d_.streamsClosed) {
      d_.output.add(content.copyWith({.attachGeneration = d_.attachGeneration, .fromCache = true}));
    }
    if (!held->isFreshForDisplay(now)) {
      Telemetry::instance().info(QStringLiteral("daemon.cache"), QStringLiteral("replay_stale_attach_cache"), ctx);
    }
  } else {
    Telemetry::instance().info(QStringLiteral("daemon.cache"), QStringLiteral("suppress_unreplayable_attach_cache"),
                               ctx);
  }
  co_return DaemonCachedResume{.seq = held->seq,
                               .streamEpoch = held->streamEpoch,
                               .contentHash = content.contentHash(),
                               .journalEnd = held->journalEnd};
}

void DaemonScreenCache::setStore(std::unique_ptr<DaemonScreenCacheStore> store) { store_ = std::move(store); }

int DaemonScreenCache::sweepPersisted(PreferenceStore* prefs) {
  if (prefs) DaemonScreenCacheStore::sweepLegacyPreferences(*prefs);
  const int removed = store_->sweep();
  if (removed > 0) consoleLog(kScreenCacheTag, QStringLiteral("Swept %1 stale terminal cache keys").arg(removed));
  return removed;
}

void DaemonScreenCache::cancelPersistTimers() { persistTimers_.clear(); }

void DaemonScreenCache::forgetAll() {
  persistTimers_.clear();
  memory_.clear();
}

}  // namespace wendrake
