// Frame plausibility rules and the two holds that re-offer a frame by timer.
#include "app/screens/terminal/terminal_frame_gate.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/terminal/terminal_frame_transition.h"

namespace wendrake {

namespace terminal_frame_rules_detail {

// The pane id and size that the frame records have in common; a frame without a pane id gets an
// empty text.
Json frameDims(const TerminalContent& f) {
  return Json{{"paneId", json::toStd(f.paneId().value_or(QString()))}, {"contentCols", f.paneWidth()},
              {"contentRows", f.paneHeight()}};
}

// Drops a live daemon frame whose size cannot be that of the pane and asks for a new fit, so that
// the refusal leads to a frame of a better size. Cached frames and other io modes pass untouched.
class ImplausibleDaemonFrame final : public FrameRule {
 public:
  const char* name() const override { return "implausible-daemon"; }
  FrameVerdict judge(TerminalScreenState& s, const TerminalContent& f, const SessionState& session) override {
    if (f.fromCache() || session.ioMode != TerminalIOMode::daemon) return FrameVerdict::accept;
    // A frame needs at least 4 columns and 5 rows. Below 30 columns it also needs an expected
    // width of 29 or less: with 80 expected a frame of 20 columns is dropped, with 25 expected it
    // passes.
    if (f.paneWidth() >= 4 && f.paneHeight() >= 5 && !(s.expectedCols() > 29 && f.paneWidth() < 30)) {
      return FrameVerdict::accept;
    }
    Json ctx = frameDims(f);
    ctx["viewCols"] = s.viewData().paneWidth;
    ctx["viewRows"] = s.viewData().paneHeight;
    if (s._reflowTargetCols) ctx["targetCols"] = *s._reflowTargetCols;
    if (s._reflowTargetRows) ctx["targetRows"] = *s._reflowTargetRows;
    s._debugResize(QStringLiteral("content_discard_implausible_daemon_dims"), ctx);
    s._scheduleViewportFitRetry(QStringLiteral("implausible-daemon-frame-dims"));
    return FrameVerdict::drop;
  }
};

// Applies the same smallest sizes in any io mode, but only while a reflow is under way or recent.
class ImplausibleReflowFrame final : public FrameRule {
 public:
  const char* name() const override { return "implausible-reflow"; }
  FrameVerdict judge(TerminalScreenState& s, const TerminalContent& f, const SessionState&) override {
    if (f.fromCache() || !s.inReflowWindow()) return FrameVerdict::accept;
    // Narrowness is measured against an explicit reflow target only; without one, a frame of 10
    // columns passes here, whatever width expectedCols() would give.
    const bool narrow = s._reflowTargetCols && *s._reflowTargetCols > 29 && f.paneWidth() < 30;
    if (f.paneWidth() >= 4 && f.paneHeight() >= 5 && !narrow) return FrameVerdict::accept;
    s._debugResize(QStringLiteral("content_discard_implausible_reflow_dims"), frameDims(f));
    s._scheduleViewportFitRetry(QStringLiteral("implausible-frame-dims"));
    return FrameVerdict::drop;
  }
};

// Builds the reason for the record, for example "reflow-window+cols-mismatch". The first part
// tells whether the reflow window is open; the others are added as they apply.
QString uncertainReasonFor(const TerminalScreenState& s, const TerminalContent& f, qsizetype previousLen) {
  QStringList parts{s.inReflowWindow() ? QStringLiteral("reflow-window") : QStringLiteral("attach-resync-window")};
  if (s.expectedCols() != f.paneWidth()) parts << QStringLiteral("cols-mismatch");
  if (s.expectedRows() != f.paneHeight()) parts << QStringLiteral("rows-mismatch");
  const qsizetype len = f.content().size();
  // A difference of 8000 characters counts in either direction. Growth to three times the length
  // counts only from 2000 characters on, so 2000 to 6000 is large while 100 to 300 is not.
  if (std::abs(len - previousLen) >= 8000 || (previousLen >= 2000 && len >= 3 * previousLen)) {
    parts << QStringLiteral("large-diff");
  }
  return parts.join(QLatin1Char('+'));
}

// Decides about a frame whose size is not the expected one: show it, drop it, or hold it for a
// while in case a better one comes. The checks run from the firmest evidence to the weakest, and a
// hold is used only when the screen already has text to keep showing meanwhile.
class UncertainFrameDebounce final : public FrameRule {
 public:
  const char* name() const override { return "uncertain"; }
  FrameVerdict judge(TerminalScreenState& s, const TerminalContent& f, const SessionState& session) override {
    if (f.fromCache() || s._contentMatchesDesiredDisplayGeometry(f)) return FrameVerdict::accept;
    // This call can also ask for a repair fit and still return false; the frame then goes on
    // through the checks below.
    if (leaseMismatchedColumns(s, f, session)) return FrameVerdict::drop;
    if (s._contentMatchesViewportLease(f)) {
      // A desired size that is not set agrees with any lease. One that is set must equal the lease
      // exactly, although the frame itself may be up to 3 rows off the lease.
      const bool agrees = (!s._desiredDisplayCols || s._desiredDisplayCols == s._viewportLeaseCols) &&
                          (!s._desiredDisplayRows || s._desiredDisplayRows == s._viewportLeaseRows);
      if (agrees) return FrameVerdict::accept;
      // The frame fits the lease but the lease is not what is wanted: a new fit is asked for, and
      // the frame still has to pass the remaining checks.
      s._scheduleViewportFitRetry(QStringLiteral("desired-geometry-differs-from-lease"));
    }
    // The key holds the expected and the actual size, so a pass given to one mismatch does not
    // cover another.
    if (s._acceptedUncertainGeometryKey == s._uncertainGeometryKeyFor(f)) return FrameVerdict::accept;
    if (!s._paneContent->isAwaiting() && !s.viewData().content.trimmed().isEmpty()) {
      // With no reflow, no resync after an attach and no desired size there is nothing the frame
      // could be late for, so its size is taken as the new one.
      if (!s.inReflowWindow() && !std::holds_alternative<AttachResyncing>(session.attach) && !s._desiredDisplayCols &&
          !s._desiredDisplayRows) {
        return FrameVerdict::accept;
      }
      const QString reason = uncertainReasonFor(s, f, s.viewData().content.size());
      s._scheduleViewportFitRetry(QStringLiteral("uncertain-frame-dimensions"));
      // The verdict is drop, but the frame is kept by the hold and offered again when its timer
      // ends.
      s._debounceUncertainFrame(f, reason);
      return FrameVerdict::drop;
    }
    // With a blank or awaiting pane even a frame of doubtful size is better than nothing; it is
    // shown while the new fit is on its way.
    s._scheduleViewportFitRetry(QStringLiteral("uncertain-frame-dimensions"));
    return FrameVerdict::accept;
  }

 private:
  // True when the viewport lease confirms the expected size while the frame has another width,
  // which makes the frame the odd one out. Without such a lease the mismatch only triggers a
  // repair fit, once per episode.
  static bool leaseMismatchedColumns(TerminalScreenState& s, const TerminalContent& f, const SessionState& session) {
    // Only the width counts here; a frame that differs in rows alone is left to the caller's other
    // checks.
    if (f.fromCache() || session.ioMode != TerminalIOMode::daemon || f.paneWidth() == s.expectedCols()) return false;
    const auto pane = f.paneId() ? f.paneId() : s._attachedPaneId();
    if (!pane) return false;
    Json ctx = frameDims(f);
    ctx["expectedCols"] = s.expectedCols();
    ctx["expectedRows"] = s.expectedRows();
    if (s._viewportLeaseMatches(pane, s.expectedCols(), s.expectedRows(), 3)) {
      ctx["leaseCols"] = s._viewportLeaseCols.value_or(0);
      ctx["leaseRows"] = s._viewportLeaseRows.value_or(0);
      s._debugResize(QStringLiteral("uncertain_frame_discarded_lease_cols_mismatch"), ctx);
      s._scheduleViewportFitRetry(QStringLiteral("lease-cols-mismatch"));
      return true;
    }
    // The key is empty for a mismatch equal to the last one noted, so a stream of equal frames
    // asks for one repair instead of one per frame.
    if (auto key = unleasedDriftEpisodeKey(s.expectedCols(), s.expectedRows(), s._lastUnleasedDriftKey, f.paneWidth(),
                                           f.paneHeight(), pane.value_or(QString()))) {
      s._lastUnleasedDriftKey = key;
      s._debugResize(QStringLiteral("unleased_geometry_drift_repair"), ctx);
      s._scheduleViewportFitRetry(QStringLiteral("unleased-geometry-drift"));
    }
    return false;
  }
};

}  // namespace terminal_frame_rules_detail

// Names one mismatch of frame and expected width, for example "p1:100x30->80x24". Empty when a
// width is unknown, when the widths are equal, or when the key is the last one. Only one key is
// remembered, so a mismatch that returns after a different one counts as new.
std::optional<QString> unleasedDriftEpisodeKey(int expectedCols, int expectedRows, const std::optional<QString>& lastKey,
                                               int frameCols, int frameRows, const QString& paneId) {
  if (frameCols <= 0 || expectedCols <= 0 || frameCols == expectedCols) return std::nullopt;
  const QString key = QStringLiteral("%1:%2x%3->%4x%5").arg(paneId).arg(frameCols).arg(frameRows).arg(expectedCols).arg(expectedRows);
  if (lastKey == key) return std::nullopt;
  return key;
}

FrameGate::FrameGate(TerminalScreenState& state) : state_(state) {
  // The daemon rule goes first and the first drop ends the walk, so a tiny daemon frame during a
  // reflow is recorded and retried once, not by both rules.
  plausibility_.push_back(std::make_unique<terminal_frame_rules_detail::ImplausibleDaemonFrame>());
  plausibility_.push_back(std::make_unique<terminal_frame_rules_detail::ImplausibleReflowFrame>());
  uncertain_ = std::make_unique<terminal_frame_rules_detail::UncertainFrameDebounce>();
}

FrameGate::~FrameGate() = default;

FrameVerdict FrameGate::plausibility(const TerminalContent& frame, const SessionState& session) {
  for (auto& rule : plausibility_) {
    if (rule->judge(state_, frame, session) == FrameVerdict::drop) return FrameVerdict::drop;
  }
  return FrameVerdict::accept;
}

FrameVerdict FrameGate::uncertain(const TerminalContent& frame, const SessionState& session) {
  return uncertain_->judge(state_, frame, session);
}

// True for a first live daemon frame that carries only the visible screen: the pane still awaits
// its content and the frame brings no scrollback, neither apart nor inside its text. The alternate
// screen is left out, so its frames need not wait.
bool FrameGate::holdsViewportOnly(const TerminalContent& f, const SessionState& session) const {
  return !f.fromCache() && !f.content().isEmpty() && session.ioMode == TerminalIOMode::daemon &&
         state_._paneContent->isAwaiting() && !f.alternateOn() &&
         (!f.scrollbackHistory() || f.scrollbackHistory()->isEmpty()) &&
         !TerminalScreenState::_contentAlreadyIncludesScrollback(f);
}

// ---------------------------------------------------------------- predicates

int TerminalScreenState::expectedCols() const {
  // A running reflow's target outranks the desired size, and that outranks what the view shows
  // now. With a target of 100 and a desired width of 80 the answer is 100. Columns and rows fall
  // back separately, so they can come from different sources.
  return _reflowTargetCols.value_or(_desiredDisplayCols.value_or(viewData().paneWidth));
}
int TerminalScreenState::expectedRows() const {
  return _reflowTargetRows.value_or(_desiredDisplayRows.value_or(viewData().paneHeight));
}

bool TerminalScreenState::inReflowWindow() const {
  // The window outlasts the reflow itself: it stays open up to and including 7000 ms after the
  // start, for frames of the old size still on their way. A start of 0 means that none is noted.
  return _reflowing || (_reflowStartedMs > 0 && Clock::current().wallMillis() - _reflowStartedMs <= 7000);
}

bool TerminalScreenState::_viewportLeaseMatches(const std::optional<QString>& paneId, int cols, int rows,
                                                int rowTolerance) const {
  // A missing pane id on either side is no match. Columns must be equal, and only rows have a
  // tolerance.
  return _viewportLeasePaneId && _viewportLeasePaneId == paneId && _viewportLeaseCols == cols && _viewportLeaseRows &&
         std::abs(*_viewportLeaseRows - rows) <= rowTolerance;
}

bool TerminalScreenState::_contentMatchesViewportLease(const TerminalContent& f) const {
  if (!_viewportLeaseCols || !_viewportLeaseRows) return false;
  // Unlike _viewportLeaseMatches(), a pane id missing on one side does not count against the
  // frame; only two different ids do.
  if (f.paneId() && _viewportLeasePaneId && f.paneId() != _viewportLeasePaneId) return false;
  // A lease of 80x24 takes frames of 80 columns and 21 to 27 rows.
  return f.paneWidth() == *_viewportLeaseCols && std::abs(f.paneHeight() - *_viewportLeaseRows) <= 3;
}

bool TerminalScreenState::_contentMatchesDesiredDisplayGeometry(const TerminalContent& f) const {
  // The last argument is 0 here, while the check of a timed-out frame passes 3.
  return TerminalReflowPolicy::canCacheDisplayContent(f.paneWidth(), expectedCols(), expectedRows(), f.paneHeight(), 0);
}

QString TerminalScreenState::_uncertainGeometryKeyFor(const TerminalContent& f) const {
  // The expected size is part of the key, so a frame size accepted earlier is judged anew once a
  // different size is expected.
  return QStringLiteral("%1:%2:%3:%4:%5")
      .arg(f.paneId().value_or(QString()))
      .arg(expectedCols())
      .arg(expectedRows())
      .arg(f.paneWidth())
      .arg(f.paneHeight());
}

// ---------------------------------------------------------------- holds

void HeldTerminalFrame::hold(const TerminalContent& f, QString why, Millis delay,
                             std::function<void(std::optional<TerminalContent>)> onTimeout) {
  // The newest frame replaces the held one, but a running timer is not restarted. The wait
  // therefore counts from the first frame, and a steady stream cannot put off the timeout for
  // ever.
  frame = f;
  reason = std::move(why);
  // While the timer runs, the delay and callback of the first call stay in force and those of this
  // call are ignored.
  if (timing()) return;
  const int serial = ++serial_;
  if (!timer_) timer_ = std::make_unique<Timer>();
  timer_->start(delay, [this, serial, onTimeout = std::move(onTimeout)] {
    // clear() raises the serial, so a timeout that belongs to a cleared hold does nothing.
    if (serial != serial_) return;
    // The hold is emptied before the callback runs, so that a frame the callback puts on hold
    // again is not wiped afterwards.
    std::optional<TerminalContent> held = std::move(frame);
    frame.reset();
    reason.reset();
    onTimeout(std::move(held));
  });
}

bool HeldTerminalFrame::clear() {
  // Read before the stop, which would end the timing and so hide that a hold was running.
  const bool had = frame || timing();
  if (timer_) timer_->stop();
  frame.reset();
  reason.reset();
  ++serial_;
  return had;
}

void TerminalScreenState::_debounceUncertainFrame(const TerminalContent& frame, const QString& reason) {
  Json ctx = terminal_frame_rules_detail::frameDims(frame);
  ctx["reason"] = json::toStd(reason);
  _debugResize(QStringLiteral("uncertain_frame_debounced"), ctx);
  // The frame gets 3000 ms to be overtaken by one of the right size. After that it is either
  // discarded with a new fit or fed back into the normal path.
  _uncertainHold.hold(frame, reason, Millis(3000), [this](std::optional<TerminalContent> held) {
    if (!_refUsable() || !held) return;
    if (_shouldDiscardTimedOutUncertainFrame(*held)) {
      _debugResize(QStringLiteral("uncertain_frame_timeout_discarded"), terminal_frame_rules_detail::frameDims(*held));
      _scheduleViewportFitRetry(QStringLiteral("uncertain-frame-timeout-stale-dims"));
      return;
    }
    _debugResize(QStringLiteral("uncertain_frame_timeout_apply"), terminal_frame_rules_detail::frameDims(*held));
    _onPollingContent(*held, false, true);
  });
}

bool TerminalScreenState::_shouldDiscardTimedOutUncertainFrame(const TerminalContent& f) const {
  // The session is read again because the io mode may have changed while the frame was held.
  const SessionState& session = container_->read(terminalPollingSessionPortProvider)->sessionState();
  if (session.ioMode != TerminalIOMode::daemon || _contentMatchesDesiredDisplayGeometry(f)) return false;
  const bool explicitGeometry = _reflowTargetCols || _reflowTargetRows || _desiredDisplayCols || _desiredDisplayRows ||
                                _viewportLeaseCols || _viewportLeaseRows;
  // Only a pane that already shows text, or no longer awaits any, can afford to lose the frame. An
  // empty, awaiting pane takes it whatever its size.
  if (!_paneContent->isAwaiting() || !viewData().content.trimmed().isEmpty()) {
    // Without an explicit target, desired size or lease the expected size is merely what the view
    // has now, which is no ground for refusing a new one.
    if (explicitGeometry &&
        !TerminalReflowPolicy::canCacheDisplayContent(f.paneWidth(), expectedCols(), expectedRows(), f.paneHeight(), 3)) {
      return true;
    }
    const auto pane = f.paneId() ? f.paneId() : _attachedPaneId();
    // A lease for the expected size says that the pane should already have it, so a frame that
    // still differs is treated as stale.
    if (pane) return _viewportLeaseMatches(pane, expectedCols(), expectedRows());
  }
  return false;
}

void TerminalScreenState::_clearUncertainFrame(const QString& reason) {
  // Clearing an idle hold leaves no record.
  if (_uncertainHold.clear()) {
    _debugResize(QStringLiteral("uncertain_frame_cleared"), Json{{"reason", json::toStd(reason)}});
  }
}

void TerminalScreenState::_holdInitialViewportOnlyFrame(const TerminalContent& frame) {
  // Gives a frame with the scrollback 260 ms to arrive; otherwise the visible screen alone is
  // offered again.
  _viewportOnlyHold.hold(frame, QStringLiteral("awaiting-initial-scrollback"), Millis(260),
                         [this](std::optional<TerminalContent> held) {
                           if (_refUsable() && held) _onPollingContent(*held, true, false);
                         });
}

void TerminalScreenState::_clearInitialViewportOnlyFrame(const QString&) { _viewportOnlyHold.clear(); }

// Handles a frame that shows the lease's placeholder instead of the pane. Blank frames of that
// pane are ignored for a while, and the lease is released and the transport recovered, at most
// once in 5 seconds.
void TerminalScreenState::_handleInternalLeasePlaceholderLeak(const TerminalContent& frame) {
  _diag(QStringLiteral("internal_lease_placeholder_discarded"),
        Json{{"pane", json::toStd(frame.paneId().value_or(QString()))},
             {"gen", frame.attachGeneration()},
             {"lease", json::toStd(_viewportLeaseId.value_or(QString()))}});
  const qint64 now = Clock::current().wallMillis();
  // Set before the limit below, so each leak extends the blank period even when no recovery
  // starts. With leaks at 10000, 13000 and 15000 ms, blanks are ignored until 20000, while
  // recovery runs at 10000 and 15000.
  _placeholderLeakPaneId = frame.paneId();
  _ignoreBlankUntilMs = now + 5000;
  // A leak stopped here does not move the stored time, so a steady run of leaks still starts a
  // recovery every 5 seconds.
  if (_lastPlaceholderLeakMs > 0 && now - _lastPlaceholderLeakMs < 5000) return;
  _lastPlaceholderLeakMs = now;
  _setDaemonLeaseState(_localLeaseState(QStringLiteral("recovering"), frame.paneId(), QStringLiteral("placeholder-leak")));
  if (hooks_.markPlaceholderPaneLeak && frame.paneId()) hooks_.markPlaceholderPaneLeak(*frame.paneId());
  spawn(_releaseViewportLease(QStringLiteral("placeholder-leak")), "terminal.release");
  if (hooks_.recoverDaemonTransport) spawn(hooks_.recoverDaemonTransport(QStringLiteral("placeholder-leak")), "terminal.recover");
}

bool TerminalScreenState::_shouldIgnoreBlankAfterPlaceholderLeak(const TerminalContent& f) {
  // Only an entirely empty frame of the pane that leaked is affected; any text passes at once.
  if (!f.content().isEmpty() || !f.paneId() || f.paneId() != _placeholderLeakPaneId) return false;
  const qint64 now = Clock::current().wallMillis();
  if (now <= _ignoreBlankUntilMs) {
    _diag(QStringLiteral("placeholder_blank_frame_ignored"),
          Json{{"pane", json::toStd(*f.paneId())}, {"remainingMs", _ignoreBlankUntilMs - now}});
    return true;
  }
  // The first blank frame after the period ends the watch and is taken as the pane's real content.
  _placeholderLeakPaneId.reset();
  _ignoreBlankUntilMs = 0;
  return false;
}

}  // namespace wendrake
