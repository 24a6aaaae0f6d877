// The history side of the polling service: the cache of the followed pane, attached
// to every daemon frame, fetched after frames and when the user nears the top.

#include "app/models/app_settings.h"
#include "app/models/mesh_state.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_frame_transition.h"
#include "app/services/terminal/terminal_polling_members.h"
#include "app/services/terminal/terminal_polling_service.h"
#include "app/services/terminal/terminal_polling_session_port.h"
#include "runtime/async/spawn.h"

namespace wendrake {

namespace terminal_polling_history {

constexpr qint64 kTailRefreshSpacingMs = 1000;
constexpr int kInitialRetryAttempts = 3;
constexpr qint64 kInitialRetryBaseMs = 800;
const QString kInitialFrameReason = QStringLiteral("daemon_initial_frame");
const QString kInitialRetryReason = QStringLiteral("daemon_initial_frame_retry");

void historyLog(TelemetryLevel level, const char* event, const Json& ctx) {
  Telemetry::instance().log(level, QStringLiteral("terminal.scrollback"), QString::fromLatin1(event), ctx);
}

// For the events of every frame, which sampling mostly drops: their context is built
// only when kept.
void historyLogLazy(TelemetryLevel level, const char* event, const std::function<Json()>& ctx) {
  Telemetry::instance().logLazy(level, QStringLiteral("terminal.scrollback"), QString::fromLatin1(event), ctx);
}

int lineCount(const QString& text) { return text.isEmpty() ? 0 : int(text.count(QLatin1Char('\n'))) + 1; }

// The content already carries history rows above its screen.
bool screenIncludesHistory(const TerminalContent& c) {
  return !c.alternateOn() && c.paneHeight() > 0 && !c.content().isEmpty() &&
         c.content().count(QLatin1Char('\n')) + 1 > c.paneHeight();
}

bool hasPane(const TerminalContent& c) { return c.paneId() && !c.paneId()->isEmpty(); }

QStringList nonBlankTrimmed(const QString& text) {
  QStringList out;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString t = line.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

std::string paneText(const TerminalContent& c) { return json::toStd(c.paneId().value_or(QString())); }

}  // namespace terminal_polling_history

using namespace terminal_polling_history;

bool TerminalPollingNotifier::_usesLocalScrollback(const TerminalContent& content) {
  const bool local = TerminalScrollPolicy::usesLocalScrollback(content.alternateOn(), content.mouseReportingOn(),
                                                               m_->settings().scrollbackMode);
  if (local) {
    historyLogLazy(TelemetryLevel::debug, "local_owner", [&] {
      QString command, title, window, session;
      if (const MachineState* machine = m_->machine(content.connectionId()); machine && machine->sessionTree) {
        for (const TmuxSession& s : *machine->sessionTree) {
          for (const TmuxWindow& w : s.windows) {
            for (const TmuxPane& p : w.panes) {
              if (p.id != content.paneId()) continue;
              command = p.currentCommand.value_or(QString());
              title = p.title.value_or(QString());
              window = w.name;
              session = s.name;
            }
          }
        }
      }
      return Json{{"pane_id", paneText(content)},
                  {"alternate", content.alternateOn()},
                  {"command", json::toStd(command)},
                  {"title", json::toStd(title)},
                  {"window", json::toStd(window)},
                  {"session", json::toStd(session)}};
    });
  }
  return local;
}

bool TerminalPollingNotifier::_matchesDisplayGeometry(const TerminalContent& content) const {
  const QSize display = m_->deps.displayCells();
  return TerminalReflowPolicy::canCacheDisplayContent(content.paneWidth(), display.width(), display.height(),
                                                      content.paneHeight());
}

void TerminalPollingNotifier::_logGeometryMismatch(const QString& reason, const TerminalContent& content) const {
  historyLogLazy(TelemetryLevel::debug, "suppress_geometry_mismatch", [&] {
    const QSize display = m_->deps.displayCells();
    return Json{{"reason", json::toStd(reason)},
                {"pane_id", paneText(content)},
                {"content_cols", content.paneWidth()},
                {"content_rows", content.paneHeight()},
                {"display_cols", display.width()},
                {"display_rows", display.height()}};
  });
}

void TerminalPollingNotifier::_clearInitialRetry() {
  m_->initialRetry.stop();
  m_->retryPane.reset();
  m_->retryColumns.reset();
  m_->retryAttempts = 0;
}

void TerminalPollingNotifier::_resetScrollbackCache() {
  _clearInitialRetry();
  m_->cache.reset();
  m_->fetchInFlight = false;
  m_->lastTailRefreshMs = 0;
}

void TerminalPollingNotifier::_checkViewportReset(const TerminalContent& content) {
  const std::optional<TerminalContent>& last = state().lastContent;
  if (!last || last->paneId() != content.paneId() || last->alternateOn() || content.alternateOn() ||
      last->paneWidth() != content.paneWidth() || last->paneHeight() != content.paneHeight() ||
      m_->cache.historyText.isEmpty()) {
    return;
  }
  const QStringList oldLines = nonBlankTrimmed(last->content());
  const QStringList newLines = nonBlankTrimmed(content.content());
  if (oldLines.size() < last->paneHeight() || newLines.size() > content.paneHeight() / 2) return;
  for (qsizetype i = std::max<qsizetype>(0, oldLines.size() - 3); i < oldLines.size(); ++i) {
    if (newLines.contains(oldLines[i])) return;
  }
  historyLog(TelemetryLevel::debug, "viewport_reset_detected",
             {{"pane_id", paneText(content)},
              {"old_lines", lineCount(last->content())},
              {"new_lines", lineCount(content.content())},
              {"old_non_empty", oldLines.size()},
              {"new_non_empty", newLines.size()}});
  _resetScrollbackCache();
}

TerminalContent TerminalPollingNotifier::_attachHistory(const TerminalContent& content) {
  if (m_->settings().scrollbackMode != ScrollbackMode::automatic || !hasPane(content) ||
      !_matchesDisplayGeometry(content)) {
    return content;
  }
  const QString& pane = *content.paneId();
  const std::optional<TerminalContent>& last = state().lastContent;
  if (last && last->paneId() == pane && last->alternateOn() != content.alternateOn() &&
      !m_->cache.historyText.isEmpty()) {
    _resetScrollbackCache();
  }
  if (m_->cache.pane && (*m_->cache.pane != pane || m_->cache.columns != content.paneWidth())) _resetScrollbackCache();
  if (m_->cache.historyText.isEmpty()) return content;

  if (!scrollbackHistoryConnectsToViewport(m_->cache.historyText, content.content())) {
    historyLog(TelemetryLevel::debug, "stale_cache_discontinuity",
               {{"pane_id", json::toStd(pane)},
                {"history_lines", lineCount(m_->cache.historyText)},
                {"viewport_lines", lineCount(content.content())}});
    const qint64 now = Clock::current().wallMillis();
    if (now - m_->lastTailRefreshMs >= kTailRefreshSpacingMs) {
      m_->lastTailRefreshMs = now;
      spawn(requestScrollback(QStringLiteral("discontinuity_revalidate"), {.refreshNewest = true}),
            "terminal polling revalidate");
    }
  }
  return content.copyWith({.scrollbackHistory = m_->cache.historyText});
}

void TerminalPollingNotifier::_scrollbackFollowUp(const TerminalContent& content) {
  if (m_->settings().scrollbackMode != ScrollbackMode::automatic || !_usesLocalScrollback(content) ||
      screenIncludesHistory(content) || !hasPane(content)) {
    return;
  }
  if (!_matchesDisplayGeometry(content)) {
    _logGeometryMismatch(QStringLiteral("frame"), content);
    return;
  }
  // A history the daemon has answered for, even an empty one, is only refreshed at the
  // tail refresh's pace: a pane with no history yet is not asked again with every frame.
  const ScrollbackCache& cache = m_->cache;
  const bool answered = cache.pane == *content.paneId() && cache.columns == content.paneWidth() &&
                        (!cache.historyText.isEmpty() || cache.knownHistorySize >= 0);
  if (answered) {
    const qint64 now = Clock::current().wallMillis();
    if (now - m_->lastTailRefreshMs < kTailRefreshSpacingMs) return;
    m_->lastTailRefreshMs = now;
    spawn(requestScrollback(QStringLiteral("daemon_tail_refresh"), {.refreshNewest = true}),
          "terminal polling tail refresh");
    return;
  }
  spawn(requestScrollback(kInitialFrameReason), "terminal polling first history");
}

QCoro::Task<void> TerminalPollingNotifier::requestScrollback(QString reason, ScrollbackRequestOptions options) {
  Members& m = *m_;
  if (m.settings().scrollbackMode != ScrollbackMode::automatic || m.stopped || m.fetchInFlight ||
      m.session().ioMode != TerminalIOMode::daemon || !state().lastContent) {
    co_return;
  }
  const TerminalContent requested = *state().lastContent;
  if (!_usesLocalScrollback(requested) || screenIncludesHistory(requested) || !hasPane(requested)) co_return;
  if (!_matchesDisplayGeometry(requested)) {
    _logGeometryMismatch(reason, requested);
    co_return;
  }
  const QString pane = *requested.paneId();
  const int columns = requested.paneWidth();
  if (m.cache.pane && (*m.cache.pane != pane || m.cache.columns != columns)) _resetScrollbackCache();
  const bool cacheIsOfPane = m.cache.pane == pane;
  m.lineCap = m.settings().scrollback;
  const int effectiveCap = scrollbackEffectiveCap(m.lineCap);

  std::optional<qint64> startLine, endLine;
  if (options.older) {
    const OlderScrollbackFetch plan = planOlderScrollbackFetch(m.cache, cacheIsOfPane, m.lineCap);
    if (plan.kind == OlderScrollbackFetch::Kind::nothingOlder) co_return;
    if (plan.kind == OlderScrollbackFetch::Kind::atCap) {
      historyLog(TelemetryLevel::debug, "older_fetch_at_cap",
                 {{"pane_id", json::toStd(pane)},
                  {"loaded_start", m.cache.loadedStart},
                  {"loaded_end", m.cache.loadedEnd},
                  {"line_cap", effectiveCap}});
      co_return;
    }
    startLine = plan.startLine;
    endLine = plan.endLine;
  } else if (!options.refreshNewest && cacheIsOfPane && !m.cache.historyText.isEmpty()) {
    co_return;
  }

  DaemonClient* daemon = m.daemon();
  AliveToken token = m.alive.token();
  m.fetchInFlight = true;
  // The newest lines are on their way: a tail refresh in the next second would repeat them.
  if (!options.older) m.lastTailRefreshMs = Clock::current().wallMillis();
  QString error;
  if (!daemon) {
    error = QStringLiteral("daemon is not connected");
  } else {
    QString paneArg = pane;
    QCoro::Task<DaemonResult<DaemonScrollbackChunk>> fetch =
        daemon->scrollback(std::move(paneArg), scrollbackChunkSize(m.lineCap), startLine, endLine);
    DaemonResult<DaemonScrollbackChunk> result = co_await std::move(fetch);
    if (!token) co_return;
    if (m_->stopped) {
      m_->fetchInFlight = false;
      co_return;
    }
    if (result.ok()) {
      _mergeFetchedChunk(result.value(), reason, options, pane, columns);
      co_return;
    }
    error = result.error().message;
  }
  historyLog(TelemetryLevel::debug, "fetch_failed",
             {{"reason", json::toStd(reason)}, {"pane_id", json::toStd(pane)}, {"error", json::toStd(error)}});
  if (!options.older && !options.refreshNewest && (reason == kInitialFrameReason || reason == kInitialRetryReason)) {
    _scheduleInitialRetry(error, pane, columns, reason);
  }
  m_->fetchInFlight = false;
}

void TerminalPollingNotifier::_mergeFetchedChunk(const DaemonScrollbackChunk& chunk, const QString& reason,
                                                 ScrollbackRequestOptions options, const QString& pane, int columns) {
  Members& m = *m_;
  const std::optional<TerminalContent> current = state().lastContent;
  if (!current || current->paneId() != pane || !_usesLocalScrollback(*current)) {
    m.fetchInFlight = false;
    return;
  }
  if (current->paneWidth() != columns) {
    _resetScrollbackCache();
    return;
  }
  const MachineState* machine = m.machine(current->connectionId());
  if (!machine || machine->currentTarget() != pane || chunk.paneId != pane) {
    m.fetchInFlight = false;
    return;
  }
  _clearInitialRetry();
  const ScrollbackMergeResult merged =
      mergeScrollbackChunk(m.cache, chunk, columns, current->content(), scrollbackEffectiveCap(m.lineCap));
  switch (merged.note) {
    case ScrollbackMergeNote::merged: break;
    case ScrollbackMergeNote::placeholderIgnored:
      historyLog(TelemetryLevel::warn, "placeholder_chunk_ignored",
                 {{"pane_id", json::toStd(pane)},
                  {"history_size", chunk.historySize},
                  {"start", chunk.startLine},
                  {"end", chunk.endLine}});
      break;
    case ScrollbackMergeNote::shrunkenIgnored:
      historyLog(TelemetryLevel::debug, "transient_shrunken_chunk_ignored",
                 {{"pane_id", json::toStd(pane)},
                  {"history_size", chunk.historySize},
                  {"known_history_size", m.cache.knownHistorySize},
                  {"start", chunk.startLine},
                  {"end", chunk.endLine},
                  {"loaded_start", m.cache.loadedStart},
                  {"loaded_end", m.cache.loadedEnd}});
      break;
    case ScrollbackMergeNote::emptyIgnored:
      historyLog(TelemetryLevel::debug, "transient_empty_chunk_ignored",
                 {{"pane_id", json::toStd(pane)},
                  {"history_size", chunk.historySize},
                  {"known_history_size", m.cache.knownHistorySize},
                  {"loaded_start", m.cache.loadedStart},
                  {"loaded_end", m.cache.loadedEnd}});
      break;
  }
  historyLog(TelemetryLevel::debug, "chunk",
             {{"reason", json::toStd(reason)},
              {"pane_id", json::toStd(pane)},
              {"older", options.older},
              {"refresh_newest", options.refreshNewest},
              {"history_size", chunk.historySize},
              {"start", chunk.startLine},
              {"end", chunk.endLine},
              {"bytes", chunk.content.toUtf8().size()},
              {"cols", columns},
              {"changed", merged.changed}});
  if (merged.cappedGrowth) {
    historyLog(TelemetryLevel::debug, "capped",
               {{"pane_id", json::toStd(pane)},
                {"grew_at", json::toStd(scrollbackGrowthName(*merged.cappedGrowth))},
                {"evicted_top", merged.evictedTop},
                {"evicted_bottom", merged.evictedBottom},
                {"loaded_start", m.cache.loadedStart},
                {"loaded_end", m.cache.loadedEnd},
                {"line_cap", scrollbackEffectiveCap(m.lineCap)},
                {"bytes", m.cache.historyText.size()}});
  }
  if (merged.changed) {
    // Not a frame: neither marked nor kept by the preloader.
    const TerminalContent withHistory = current->copyWith({.scrollbackHistory = m.cache.historyText});
    setState(state().copyWith({.lastContent = withHistory}));
    _publish(withHistory);
  }
  m.fetchInFlight = false;
}

void TerminalPollingNotifier::_scheduleInitialRetry(const QString& error, const QString& pane, int columns,
                                                    const QString& reason) {
  Members& m = *m_;
  if (m.stopped) return;
  if (m.retryPane != pane || m.retryColumns != columns) {
    m.initialRetry.stop();
    m.retryPane = pane;
    m.retryColumns = columns;
    m.retryAttempts = 0;
  }
  if (m.retryAttempts >= kInitialRetryAttempts) {
    historyLog(TelemetryLevel::warn, "initial_retry_give_up",
               {{"reason", json::toStd(reason)},
                {"pane_id", json::toStd(pane)},
                {"cols", columns},
                {"attempts", m.retryAttempts},
                {"error", json::toStd(error)}});
    return;
  }
  if (m.initialRetry.isActive()) return;
  const qint64 delayMs = kInitialRetryBaseMs << m.retryAttempts;
  ++m.retryAttempts;
  historyLog(TelemetryLevel::debug, "initial_retry_scheduled",
             {{"reason", json::toStd(reason)},
              {"pane_id", json::toStd(pane)},
              {"cols", columns},
              {"attempt", m.retryAttempts},
              {"delay_ms", delayMs},
              {"error", json::toStd(error)}});
  m.initialRetry.start(Millis(delayMs), [this] { _onInitialRetryTimer(); });
}

void TerminalPollingNotifier::_onInitialRetryTimer() {
  Members& m = *m_;
  if (m.stopped || m.fetchInFlight || !state().lastContent || !m.retryPane || !m.retryColumns) return;
  const TerminalContent& last = *state().lastContent;
  if (last.paneId() != m.retryPane || last.paneWidth() != *m.retryColumns || !_usesLocalScrollback(last) ||
      screenIncludesHistory(last) || m.cache.holdsTextFor(*m.retryPane, *m.retryColumns)) {
    return;
  }
  spawn(requestScrollback(kInitialRetryReason), "terminal polling history retry");
}

}  // namespace wendrake
