/*
 * Shows scrollback as slices of history placed at an offset counted in rows up from the bottom,
 * where 0 is the live view. Incoming frames are first checked against the last known bottom line,
 * then either left to the live path or held so the scrolled-back view stays in place. Scroll
 * actions set the offset and look for text in the painted surface, the slice store and finally the
 * daemon. The offset lives in the screen state, and the scroll serial, attach generation and
 * viewport key keep late answers from being painted over newer ones. While the pane size is
 * unsettled, fetches are put off and resumed after a fit.
 */
#include "app/screens/terminal/terminal_virtualized_render.h"

#include <algorithm>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/providers/session_service_provider.h"
#include "app/screens/terminal/terminal_input_routing.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/recorder/recording_event.h"
#include "app/services/session/session_service.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_content.h"
#include "app/services/terminal/terminal_scroll_anchor.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

namespace wendrake {

namespace terminal_virtualized_render_detail {

void scrollDebug(const char* event, const Json& ctx) {
  Telemetry::instance().debug(QStringLiteral("terminal.scroll"), QString::fromLatin1(event), ctx);
}

void scrollWarn(const char* event, const Json& ctx) {
  Telemetry::instance().warn(QStringLiteral("terminal.scroll"), QString::fromLatin1(event), ctx);
}

// Logs the entry's own bottom line next to the one computed from the history, so that a difference
// shows up. With 1000 history lines and 24 rows the latter is 1023, as line numbers start at 0.
Json entryContext(const QString& source, const VirtualizedSliceEntry& e, std::optional<int> previous) {
  return Json{{"source", json::toStd(source)},
              {"connection_id", json::toStd(e.connectionId)},
              {"pane_id", json::toStd(e.paneId)},
              {"attach_generation", e.attachGeneration},
              {"previous_bottom", previous ? Json(*previous) : Json(nullptr)},
              {"next_bottom", e.bottomLine()},
              {"legacy_bottom", e.historySize + e.rows - 1},
              {"rows_from_bottom", e.rowsFromBottom},
              {"start", e.startLine},
              {"end", e.endLine},
              {"history_size", e.historySize},
              {"cols", e.cols},
              {"rows", e.rows}};
}

// The desired display and leased sizes, each only when set.
Json withGeometryTargets(const TerminalScreenState& s, Json ctx) {
  if (s._desiredDisplayCols) ctx["desired_cols"] = *s._desiredDisplayCols;
  if (s._desiredDisplayRows) ctx["desired_rows"] = *s._desiredDisplayRows;
  if (s._viewportLeaseCols) ctx["lease_cols"] = *s._viewportLeaseCols;
  if (s._viewportLeaseRows) ctx["lease_rows"] = *s._viewportLeaseRows;
  return ctx;
}

}  // namespace terminal_virtualized_render_detail

namespace tvr = terminal_virtualized_render_detail;

// ---------------------------------------------------------------- rules

bool VirtualizedRenderRules::isAuthoritative(const QString& entryPane, const std::optional<QString>& attachedPane,
                                             const QString& source) {
  // A source counts only for the attached pane. Fetches caused by a gesture or a local scroll
  // qualify through their prefix, while prefetches, which arrive as fetch-prefetch-older or
  // fetch-prefetch-newer, do not.
  if (!attachedPane || entryPane != *attachedPane) return false;
  return source == QLatin1String("content-stream") || source == QLatin1String("detached-content-stream") ||
         source == QLatin1String("daemon-awaited") || source == QLatin1String("daemon-current") ||
         source.startsWith(QLatin1String("fetch-virtualized-gesture")) ||
         source.startsWith(QLatin1String("fetch-virtualized-local"));
}

std::optional<int> VirtualizedRenderRules::offsetAfterGrowth(int offset, std::optional<int> previousBottom, int bottom,
                                                             int rows, qint64 msSinceScroll) {
  // New lines push the text being read further from the bottom, so the offset grows by the same
  // amount: offset 40 with the bottom going from 1000 to 1006 becomes 46. At offset 0 the view
  // follows the output, and nullopt means no adjustment.
  if (offset == 0 || !previousBottom) return std::nullopt;
  const int growth = bottom - *previousBottom;
  if (growth <= 0) return std::nullopt;
  // Soon after a scroll, a jump in the bottom line may come from a change of numbering instead of
  // new output. Adding such a jump to the offset would move the view away from what the user is
  // reading.
  if (msSinceScroll < kVirtualizedRebaseWindowMs &&
      VirtualizedScrollbackAnchor::looksLikeTailCoordinateRebase(growth, offset, rows)) {
    return std::nullopt;
  }
  return offset + growth;
}

int VirtualizedRenderRules::offsetAfterWheel(int offset, int lines, std::optional<int> latestBottom, int rows) {
  // Positive lines move towards older text. From offset 10, a step of -15 stops at 0.
  int next = std::max(0, offset + lines);
  // Past the top there is nothing to show: the oldest window starts at line 0.
  if (latestBottom) next = std::min(next, std::max(0, *latestBottom - std::max(1, rows) + 1));
  return next;
}

// ---------------------------------------------------------------- keys and geometry

TerminalVirtualizedRender::TerminalVirtualizedRender(TerminalScreenState& state) : s_(state) {}

TerminalVirtualizedRender::~TerminalVirtualizedRender() = default;

// The session service is asked first; the client's number is the fallback when that gives zero or
// less. Store keys contain this value, so the two paths must describe the same attach.
qint64 TerminalVirtualizedRender::currentAttachGeneration() const {
  qint64 g = 0;
  if (s_.container_) g = s_.container_->read(sessionServiceProvider).state().attachGeneration();
  if (g <= 0 && s_._daemonClientForDispose) g = s_._daemonClientForDispose->attachGeneration();
  return g;
}

// Stored lines are wrapped for one width, so columns must match exactly, while up to 3 rows of
// difference are accepted, as in the viewport fit. A reflow or a resize in flight makes the size
// unsettled whatever the numbers say.
bool TerminalVirtualizedRender::geometryStableForLocalSurface(const QString& paneId) const {
  const TerminalViewData& v = s_.viewData();
  if (s_._reflowing || s_._viewportFitInFlight) return false;
  if (s_._desiredDisplayCols && v.paneWidth != *s_._desiredDisplayCols) return false;
  if (s_._desiredDisplayRows && std::abs(v.paneHeight - *s_._desiredDisplayRows) > 3) return false;
  // A lease held for another pane says nothing about this one and is ignored.
  if (!s_._viewportLeasePaneId || *s_._viewportLeasePaneId != paneId) return true;
  if (s_._viewportLeaseCols && *s_._viewportLeaseCols != v.paneWidth) return false;
  if (s_._viewportLeaseRows && std::abs(*s_._viewportLeaseRows - v.paneHeight) > 3) return false;
  return true;
}

// Built from the view's present size and the attach generation, so after a resize or a new attach
// the lookups use another key and do not find text wrapped for the old width.
QString TerminalVirtualizedRender::currentViewportKey(const QString& paneId) const {
  const TerminalViewData& v = s_.viewData();
  return VirtualizedSliceEntry::viewportKey(s_.params_.connectionId, paneId, currentAttachGeneration(), v.paneWidth,
                                            v.paneHeight);
}

// Leaves out size and generation on purpose: a fetch is put off because the size is about to
// change, and the note must still be found afterwards.
QString TerminalVirtualizedRender::_deferredPaneKey(const QString& paneId) const {
  return s_.params_.connectionId + QStringLiteral("::") + paneId;
}

// ---------------------------------------------------------------- frames

bool TerminalVirtualizedRender::interceptFrame(const TerminalContent& frame) {
  // A return of true means the frame has been dealt with here and the caller should not paint it.
  // Frames that cannot be read as a slice give false and take the normal path.
  const std::optional<VirtualizedSliceEntry> entry =
      VirtualizedSliceEntry::fromTerminalContent(frame, currentAttachGeneration());
  if (!entry) return false;
  if (shouldDropLowerFrame(*entry, QStringLiteral("content-stream"))) return true;
  // Must run before the entry is remembered. The growth is measured against the latest stored
  // bottom line, which would otherwise already be the one of this frame.
  adjustOffsetForNewSlice(*entry);
  if (shouldHoldDetachedFrame(frame)) return true;
  store.remember(*entry);
  return false;
}

bool TerminalVirtualizedRender::shouldDropLowerFrame(const VirtualizedSliceEntry& entry, const QString& source) {
  // A bottom line lower than the last one can be a late frame or a true restart of the numbering,
  // for instance after the history was cleared. The anchor policy decides between accept, drop and
  // reset, using whether the source is authoritative.
  const std::optional<int> previous = store.latestBottomLine(entry.viewportKey());
  const bool authoritative = VirtualizedRenderRules::isAuthoritative(entry.paneId, s_._attachedPaneId(), source);
  const VirtualizedLowerCoordinateFrameAction action =
      VirtualizedScrollbackAnchor::lowerCoordinateFrameAction(authoritative, entry.bottomLine(), previous, entry.rows);
  if (action == VirtualizedLowerCoordinateFrameAction::accept) return false;
  if (action == VirtualizedLowerCoordinateFrameAction::drop) {
    tvr::scrollWarn("virtualized_lower_coordinate_frame_dropped", tvr::entryContext(source, entry, previous));
    return true;
  }
  tvr::scrollWarn("virtualized_lower_coordinate_frame_reset", tvr::entryContext(source, entry, previous));
  // After the reset the frame is accepted, so it can become the first entry of the new numbering.
  resetViewportCoordinate(entry);
  return false;
}

void TerminalVirtualizedRender::resetViewportCoordinate(const VirtualizedSliceEntry& entry) {
  const QString key = entry.viewportKey();
  store.resetViewportKey(key);
  // The painted surface is measured in the old line numbers, so it has to go with the store
  // entries of its key or later lookups would mix two numberings.
  if (renderedSurfaceKey == key && renderedSurfacePaneId == entry.paneId) {
    renderedSurface.reset();
    renderedSurfaceKey.reset();
    renderedSurfacePaneId.reset();
  }
  if (s_._attachedPaneId() != entry.paneId || entry.bottomLine() >= s_._rowsFromBottom) return;
  const int previous = s_._rowsFromBottom;
  s_._rowsFromBottom = 0;
  awaitingRowsFromBottom.reset();
  TerminalScrollSync& sync = s_.scrollSync();
  sync.clearPendingViewportScrollSync();
  sync.hideScrollToBottomButton();
  sync.paneAttachedToBottom[sync.paneAttachKey(entry.paneId)] = true;
  tvr::scrollWarn("virtualized_coordinate_reset_detached_offset_cleared",
                  Json{{"pane_id", json::toStd(entry.paneId)},
                       {"previous_offset", previous},
                       {"reset_bottom", entry.bottomLine()},
                       {"history_size", entry.historySize},
                       {"rows", entry.rows}});
}

// Keeps the same text on screen while output arrives below it. Nothing happens at the bottom, for
// another pane, or without a known earlier bottom line.
void TerminalVirtualizedRender::adjustOffsetForNewSlice(const VirtualizedSliceEntry& entry) {
  if (s_._rowsFromBottom == 0 || s_._attachedPaneId() != entry.paneId) return;
  const std::optional<int> previous = store.latestBottomLine(entry.viewportKey());
  if (!previous || entry.bottomLine() - *previous <= 0) return;
  const int growth = entry.bottomLine() - *previous;
  const qint64 since = Clock::current().wallMillis() - lastScrollAtMs;
  const std::optional<int> next =
      VirtualizedRenderRules::offsetAfterGrowth(s_._rowsFromBottom, previous, entry.bottomLine(), entry.rows, since);
  const Json ctx{{"pane_id", json::toStd(entry.paneId)},
                 {"appended_rows", growth},
                 {"offset", s_._rowsFromBottom},
                 {"previous_bottom", *previous},
                 {"bottom_line", entry.bottomLine()},
                 {"legacy_bottom_line", entry.historySize + entry.rows - 1},
                 {"history_size", entry.historySize},
                 {"slice_start", entry.startLine},
                 {"slice_end", entry.endLine},
                 {"frame_rows_from_bottom", entry.rowsFromBottom}};
  if (!next) {
    tvr::scrollDebug("virtualized_append_anchor_skipped_coordinate_rebase", ctx);
    return;
  }
  s_._rowsFromBottom = *next;
  // An offset still waited for moves by the same growth. Left alone, it would no longer equal the
  // view's offset, and the matching frame would not be recognised in shouldHoldDetachedFrame.
  if (awaitingRowsFromBottom) *awaitingRowsFromBottom += growth;
  ViewportScrollSyncOptions o;
  // The sync is forced because the daemon has to learn the shifted offset, and no snapshot is
  // asked for since the visible text is meant to stay the same.
  o.force = true;
  o.reason = QStringLiteral("virtualized-append-anchor");
  o.requestSnapshot = false;
  s_.scrollSync().scheduleViewportRowsFromBottomSync(entry.paneId, *next, o);
  tvr::scrollDebug("virtualized_append_anchor_adjusted", ctx);
}

bool TerminalVirtualizedRender::shouldHoldDetachedFrame(const TerminalContent& frame) {
  // Holding applies only while scrolled back on the normal screen. At offset 0 the frame goes on
  // to the live path.
  if (!s_.scrollSync().isCurrentVirtualizedNormalScreen() || s_._rowsFromBottom <= 0) return false;
  const std::optional<VirtualizedSliceEntry> entry =
      VirtualizedSliceEntry::fromTerminalContent(frame, currentAttachGeneration());
  if (!entry) return false;
  if (shouldDropLowerFrame(*entry, QStringLiteral("detached-content-stream"))) return true;
  store.remember(*entry);
  // The frame shows exactly the offset that was waited for, so the wait ends. An empty
  // awaitingRowsFromBottom does not compare equal to a number, and the frame then falls to one of
  // the branches below.
  if (entry->rowsFromBottom == awaitingRowsFromBottom && entry->rowsFromBottom == s_._rowsFromBottom) {
    awaitingRowsFromBottom.reset();
    renderSlice(*entry, QStringLiteral("daemon-awaited"));
  } else if (entry->rowsFromBottom != s_._rowsFromBottom) {
    // The frame belongs to another offset, for example the live bottom while the user is 46 rows
    // up. Its lines are already stored, but the view is painted for the user's own offset instead.
    renderOrFetchRows(entry->paneId, s_._rowsFromBottom, QStringLiteral("daemon-anchor-preserve"));
    tvr::scrollDebug("virtualized_detached_frame_anchor_preserved",
                     Json{{"pane_id", json::toStd(entry->paneId)},
                          {"attach_generation", entry->attachGeneration},
                          {"frame_rows", entry->rowsFromBottom},
                          {"wanted_rows", s_._rowsFromBottom},
                          {"start", entry->startLine},
                          {"end", entry->endLine},
                          {"bottom", entry->bottomLine()},
                          {"legacy_bottom", entry->historySize + entry->rows - 1},
                          {"history_size", entry->historySize}});
    return true;
  } else {
    renderSlice(*entry, QStringLiteral("daemon-current"));
  }
  // The neighbouring slices are loaded from here only when the frame itself was painted; in the
  // branch above renderOrFetchRows takes care of it.
  prefetchSlices(entry->paneId, entry->rowsFromBottom);
  return true;
}

// ---------------------------------------------------------------- showing an offset

std::optional<VirtualizedLocalSurface> TerminalVirtualizedRender::renderedSurfaceForRows(const QString& paneId,
                                                                                         int rows) const {
  // Answers whether the text already painted still covers an offset. Pane, viewport key and a
  // known bottom line must all fit; a resize or new attach alone changes the key and rules the
  // surface out.
  if (!renderedSurface || renderedSurfacePaneId != paneId) return std::nullopt;
  const QString key = currentViewportKey(paneId);
  if (renderedSurfaceKey != key) return std::nullopt;
  const std::optional<int> bottom = store.latestBottomLine(key);
  if (!bottom) return std::nullopt;
  const int r = std::max(0, rows);
  if (!renderedSurface->covers(*bottom, r, s_.viewData().paneHeight)) return std::nullopt;
  // The caller gets a copy with the current bottom and offset, so the stored surface keeps the
  // values it was painted with.
  VirtualizedLocalSurface copy = *renderedSurface;
  copy.bottomLine = *bottom;
  copy.rowsFromBottom = r;
  return copy;
}

std::optional<VirtualizedLocalSurface> TerminalVirtualizedRender::localSurface(const QString& paneId, int rows) const {
  if (!geometryStableForLocalSurface(paneId)) return std::nullopt;
  const QString key = currentViewportKey(paneId);
  // The painted surface is offered to the store only if it belongs to this pane and key. Otherwise
  // its lines could be joined with slices of another width.
  const bool ours = renderedSurfacePaneId == paneId && renderedSurfaceKey == key;
  return store.surfaceFor(ours ? renderedSurface : std::nullopt, key, s_.viewData().paneHeight, rows);
}

bool TerminalVirtualizedRender::localSurfaceCanScroll(const VirtualizedLocalSurface& surface, int viewRows) {
  return VirtualizedScrollbackAnchor::hasUsefulLocalSurfaceSpan(surface.firstLine, surface.lastLine, viewRows);
}

// Looks up a single slice under the present size and generation. It is the second choice after
// localSurface and does not itself check whether the geometry is stable.
std::optional<VirtualizedSliceEntry> TerminalVirtualizedRender::cachedSlice(const QString& paneId, int rows) const {
  const TerminalViewData& v = s_.viewData();
  return store.cachedSlice(s_.params_.connectionId, paneId, currentAttachGeneration(), v.paneWidth, v.paneHeight, rows);
}

void TerminalVirtualizedRender::_scheduleHistoryPaint(const QString& paneId, const QString& text,
                                                      const std::optional<QList<TerminalLinkCandidate>>& links, int cols,
                                                      int rows, bool cursorVisible, bool fromCache) {
  // History is always the normal screen, with no paste or mouse modes; latency and
  // the cursor's cell stay the live view's.
  const TerminalViewData& v = s_.viewData();
  PendingTerminalPaint paint;
  paint.content = text;
  paint.latency = v.latency;
  paint.alternateOn = false;
  paint.bracketedPasteOn = false;
  paint.paneId = paneId;
  paint.cursorVisible = cursorVisible;
  paint.cursorX = v.cursorX;
  paint.cursorY = v.cursorY;
  paint.fromCache = fromCache;
  paint.linkCandidates = links;
  paint.mouseReportingOn = false;
  paint.rows = rows;
  paint.cols = cols;
  // The transition is classified against what the view holds now, so it has to be worked out
  // before the paint replaces those values.
  paint.transition =
      classifyTerminalFrameTransition(false, cols, text, rows, v.alternateOn, v.paneWidth, v.content, v.paneHeight);
  s_._scheduleUpdate(std::move(paint));
}

void TerminalVirtualizedRender::renderLocalSurface(const QString& paneId, const VirtualizedLocalSurface& surface,
                                                   const QString& source) {
  // The surface is recorded together with its key and pane, since renderedSurfaceForRows and
  // localSurface trust it only when both still match.
  renderedSurface = surface;
  renderedSurfaceKey = currentViewportKey(paneId);
  renderedSurfacePaneId = paneId;
  const TerminalViewData& v = s_.viewData();
  // The surface is drawn at the view's own size; the cursor shows only at the bottom.
  _scheduleHistoryPaint(paneId, surface.text, surface.links, v.paneWidth, v.paneHeight, s_._rowsFromBottom == 0, true);
  tvr::scrollDebug("virtualized_local_surface_render",
                   Json{{"source", json::toStd(source)},
                        {"pane_id", json::toStd(paneId)},
                        {"rows_from_bottom", s_._rowsFromBottom},
                        {"first", surface.firstLine},
                        {"last", surface.lastLine},
                        {"bottom", surface.bottomLine},
                        {"line_count", surface.lastLine - surface.firstLine + 1},
                        {"cols", v.paneWidth},
                        {"rows", v.paneHeight},
                        {"reflowing", s_._reflowing},
                        {"bytes", surface.text.size()}});
}

void TerminalVirtualizedRender::renderSlice(const VirtualizedSliceEntry& entry, const QString& source) {
  if (shouldDropLowerFrame(entry, source)) return;
  // Remembered before the lookup that follows, so the new slice can take part in a larger surface.
  // Such a surface lets the view scroll without a paint per step.
  store.remember(entry);
  if (auto surface = localSurface(entry.paneId, entry.rowsFromBottom)) {
    renderLocalSurface(entry.paneId, *surface, source);
    return;
  }
  // Without a usable surface the slice is painted by itself at its own size. The cursor keeps its
  // present visibility, and fromCache is false.
  _scheduleHistoryPaint(entry.paneId, entry.content, entry.links, entry.cols, entry.rows, s_.viewData().cursorVisible,
                        false);
  tvr::scrollDebug("virtualized_slice_render",
                   Json{{"source", json::toStd(source)},
                        {"pane_id", json::toStd(entry.paneId)},
                        {"attach_generation", entry.attachGeneration},
                        {"rows_from_bottom", entry.rowsFromBottom},
                        {"start", entry.startLine},
                        {"end", entry.endLine},
                        {"bottom", entry.bottomLine()},
                        {"legacy_bottom", entry.historySize + entry.rows - 1},
                        {"history_size", entry.historySize},
                        {"bytes", entry.content.size()}});
}

bool TerminalVirtualizedRender::renderOrFetchRows(const QString& paneId, int rows, const QString& reason,
                                                  int directionRows) {
  // Tries the painted surface, then a surface from the store, then a single slice, and asks the
  // daemon last. True means the text was at hand; false means a fetch was started and the view
  // keeps what it has until the answer comes.
  const int r = std::max(0, rows);
  // Reuse is limited to scrolling done by the view itself, which has already moved inside the
  // surface. For other reasons the view has not moved yet, so a paint is needed.
  if (reason == QLatin1String("virtualized-local")) {
    if (auto reused = renderedSurfaceForRows(paneId, r)) {
      // The view already shows this surface and scrolls inside it: no new paint.
      awaitingRowsFromBottom.reset();
      prefetchSlices(paneId, r, directionRows);
      tvr::scrollDebug("virtualized_local_surface_reuse",
                       Json{{"pane_id", json::toStd(paneId)},
                            {"rows_from_bottom", r},
                            {"first", reused->firstLine},
                            {"last", reused->lastLine},
                            {"bottom", reused->bottomLine},
                            {"line_count", reused->lastLine - reused->firstLine + 1}});
      return true;
    }
  }
  if (auto surface = localSurface(paneId, r)) {
    awaitingRowsFromBottom.reset();
    renderLocalSurface(paneId, *surface, reason);
  } else if (auto slice = cachedSlice(paneId, r)) {
    awaitingRowsFromBottom.reset();
    renderSlice(*slice, reason);
  } else {
    // The offset is noted so that a pushed frame with the same offset can also end the wait,
    // without depending on this fetch.
    awaitingRowsFromBottom = r;
    spawn(fetchSlice(paneId, r, reason, true), "terminal.virtualized.fetch");
    return false;
  }
  prefetchSlices(paneId, r, directionRows);
  return true;
}

// ---------------------------------------------------------------- from the view

void TerminalVirtualizedRender::handleLocalRowsFromBottomChanged(int rows) {
  const std::optional<QString> pane = s_._attachedPaneId();
  if (!pane || pane->isEmpty()) return;
  lastScrollAtMs = Clock::current().wallMillis();
  const int r = std::max(0, rows);
  TerminalScrollSync& sync = s_.scrollSync();
  // A repeat of the same offset does no work, except at the bottom, where the attach mark is set
  // again. The raw value may be negative when the view overshoots.
  if (r == s_._rowsFromBottom) {
    if (rows <= 0) sync.markPaneAttachedToBottom(*pane, QStringLiteral("virtualized-local-bottom"), false, true);
    return;
  }
  const int previous = s_._rowsFromBottom;
  s_._rowsFromBottom = r;
  // A fetch started for an earlier offset compares this serial when it returns and then leaves the
  // screen alone.
  ++scrollSerial;
  if (r == 0) {
    sync.markPaneAttachedToBottom(*pane, QStringLiteral("virtualized-local-bottom"), false, false);
  } else {
    // Cleared before renderOrFetchRows runs below, because that call may set a new offset to wait
    // for.
    awaitingRowsFromBottom.reset();
    sync.showScrollToBottomButton();
  }
  sync.paneAttachedToBottom[sync.paneAttachKey(*pane)] = r == 0;
  // The difference gives the direction for prefetching: going from 30 to 54 yields 24, which means
  // towards older lines.
  if (r > 0) renderOrFetchRows(*pane, r, QStringLiteral("virtualized-local"), r - previous);
  ViewportScrollSyncOptions o;
  o.reason = QStringLiteral("virtualized-local");
  o.requestSnapshot = false;
  o.minInterval = Millis(kVirtualizedLocalSyncIntervalMs);
  sync.scheduleViewportRowsFromBottomSync(*pane, r, o);
}

void TerminalVirtualizedRender::handleVirtualizedScroll(int lines) {
  if (lines == 0) return;
  if (s_._isCurrentPaneDesktopTakeoverBlocked()) {
    s_._diag(QStringLiteral("virtualized_scroll_suppressed_desktop_takeover"),
             Json{{"pane", json::toStd(s_._desktopTakeoverBlockedPaneId.value_or(QString()))}, {"lines", lines}});
    return;
  }
  // Without a pane or a stored bottom line the wheel step has only its lower limit of 0, and
  // setRowsFromBottom then returns early if no pane is attached.
  const std::optional<QString> pane = s_._attachedPaneId();
  const std::optional<int> bottom =
      pane ? store.latestBottomLine(currentViewportKey(*pane)) : std::nullopt;
  const int next = VirtualizedRenderRules::offsetAfterWheel(s_._rowsFromBottom, lines, bottom, s_.viewData().paneHeight);
  setRowsFromBottom(next, lines, QStringLiteral("virtualized-gesture"));
}

// Used when the offset is set from outside the view. Apart from painting or fetching, it updates
// the button and attach mark, records the scroll in the recording and syncs the daemon.
void TerminalVirtualizedRender::setRowsFromBottom(int rows, int directionRows, const QString& reason, bool forceSync,
                                                  bool immediateSync) {
  const std::optional<QString> pane = s_._attachedPaneId();
  if (!pane || pane->isEmpty()) return;
  lastScrollAtMs = Clock::current().wallMillis();
  s_._rowsFromBottom = std::max(0, rows);
  ++scrollSerial;
  TerminalScrollSync& sync = s_.scrollSync();
  const bool atBottom = rows < 1;
  if (atBottom) {
    // At the bottom no history is painted from here; the sync further down asks for a snapshot of
    // the live screen instead.
    sync.markPaneAttachedToBottom(*pane, reason, true, false);
  } else {
    renderOrFetchRows(*pane, s_._rowsFromBottom, reason, directionRows);
  }
  if (atBottom) {
    sync.hideScrollToBottomButton();
  } else {
    sync.showScrollToBottomButton();
  }
  if (const std::optional<QString> key = sync.currentPaneAttachKey()) sync.paneAttachedToBottom[*key] = atBottom;
  s_.inputRouting().recordEvent(
      std::make_shared<UiScrollEvent>(Clock::current().wallMicros(), s_._rowsFromBottom, atBottom, *pane));
  ViewportScrollSyncOptions o;
  o.force = forceSync;
  o.immediate = immediateSync;
  o.reason = reason;
  o.requestSnapshot = atBottom;
  sync.scheduleViewportRowsFromBottomSync(*pane, s_._rowsFromBottom, o);
}

void TerminalVirtualizedRender::scrollToBottom() {
  const std::optional<QString> pane = s_._attachedPaneId();
  const int previous = s_._rowsFromBottom;
  if (pane && !pane->isEmpty()) {
    // When the bottom is covered by local text it is shown at once, and the forced, immediate sync
    // brings the daemon to offset 0 afterwards. If not, the general path below does the same with
    // a snapshot.
    if (auto surface = localSurface(*pane, 0)) {
      ++scrollSerial;
      TerminalScrollSync& sync = s_.scrollSync();
      sync.markPaneAttachedToBottom(*pane, QStringLiteral("virtualized-bottom"), true, false);
      renderLocalSurface(*pane, *surface, QStringLiteral("virtualized-bottom"));
      if (s_.stage_) s_.stage_->scrollToBottom();
      ViewportScrollSyncOptions o;
      o.force = true;
      o.immediate = true;
      o.reason = QStringLiteral("virtualized-bottom");
      sync.scheduleViewportRowsFromBottomSync(*pane, 0, o);
      return;
    }
  }
  // The negative direction tells that the move goes towards newer lines.
  setRowsFromBottom(0, -previous, QStringLiteral("virtualized-bottom"), true, true);
  if (s_.stage_) s_.stage_->scrollToBottom();
}

// ---------------------------------------------------------------- slices from the daemon

QCoro::Task<void> TerminalVirtualizedRender::fetchSlice(QString paneId, int rowsFromBottom, QString reason,
                                                        bool renderWhenReady) {
  // Loads one window of history into the store and, with renderWhenReady, paints it if it is still
  // wanted. Pane id and reason are taken by value because they are used after the await.
  const int r = std::max(0, rowsFromBottom);
  const TerminalViewData view = s_.viewData();
  // Rows asked for now would be wrapped for a size about to change. The pane is marked instead,
  // and resumeAwaitingAfterStableGeometry picks it up after the fit.
  if (!geometryStableForLocalSurface(paneId)) {
    store.deferredPanes.insert(_deferredPaneKey(paneId));
    if (renderWhenReady) awaitingRowsFromBottom = r;
    tvr::scrollDebug("virtualized_slice_fetch_deferred_unstable_geometry",
                     tvr::withGeometryTargets(s_, Json{{"reason", json::toStd(reason)},
                          {"pane_id", json::toStd(paneId)},
                          {"rows_from_bottom", r},
                          {"view_cols", view.paneWidth},
                          {"view_rows", view.paneHeight},
                          {"reflowing", s_._reflowing},
                          {"viewport_fit_in_flight", s_._viewportFitInFlight}}));
    co_return;
  }
  // Navigation, generation and the view's size are captured before the await, so the answer can be
  // judged and keyed by the conditions under which it was requested.
  const qint64 navGeneration = s_._navGeneration();
  const qint64 generation = currentAttachGeneration();
  const QString requestKey =
      VirtualizedSliceEntry::viewportKey(s_.params_.connectionId, paneId, generation, view.paneWidth, view.paneHeight) +
      QStringLiteral("::rows:") + QString::number(r);
  if (localSurface(paneId, r) || cachedSlice(paneId, r)) co_return;
  // A second prefetch for the same window is pointless. A request that must paint goes ahead
  // anyway, since the prefetch in flight stores its answer without painting it.
  if (store.fetchesInFlight.count(requestKey) && !renderWhenReady) co_return;
  // The shared pointer keeps the client alive across the await even if the screen lets go of its
  // own.
  const std::shared_ptr<DaemonClient> client = s_._daemonClientForDispose;
  if (!client) co_return;
  const int serial = scrollSerial;
  const AliveToken alive = alive_.token();
  store.fetchesInFlight.insert(requestKey);
  auto request = client->viewportSlice(paneId, view.paneHeight, r);
  const DaemonResult<DaemonViewportSlice> answer = co_await std::move(request);
  if (!alive) co_return;
  // Taken out before the result is examined, so a failed or outdated answer does not block later
  // requests for the same window.
  store.fetchesInFlight.erase(requestKey);
  if (!answer.ok()) {
    tvr::scrollDebug("virtualized_slice_fetch_failed",
                     Json{{"reason", json::toStd(reason)},
                          {"pane_id", json::toStd(paneId)},
                          {"rows_from_bottom", r},
                          {"error", json::toStd(answer.error().message)}});
    co_return;
  }
  if (!s_._refUsable()) co_return;
  // A reset or navigation since the request: the rows belong to what was shown before.
  if (s_._navGeneration() != navGeneration) co_return;
  const std::optional<VirtualizedSliceEntry> entry = VirtualizedSliceEntry::fromViewportSlice(
      answer.value(), generation, view.paneWidth, s_.params_.connectionId, view.paneHeight);
  if (!entry) co_return;
  // An answer from an earlier attach may use another line numbering, so it is not stored under the
  // current one.
  if (generation != currentAttachGeneration()) {
    tvr::scrollDebug("virtualized_slice_fetch_stale_generation_dropped",
                     Json{{"reason", json::toStd(reason)},
                          {"pane_id", json::toStd(paneId)},
                          {"rows_from_bottom", r},
                          {"requested_generation", generation},
                          {"current_generation", currentAttachGeneration()}});
    co_return;
  }
  if (shouldDropLowerFrame(*entry, QStringLiteral("fetch-") + reason)) co_return;
  // The slice is stored before the checks on scroll position, so it remains useful even if the
  // user has moved on and it is not painted.
  store.remember(*entry);
  if (!renderWhenReady) co_return;
  // Painting needs an unchanged scroll serial, the same offset and the same pane. Otherwise an
  // answer for an old position would pull the view back.
  if (serial != scrollSerial || entry->rowsFromBottom != s_._rowsFromBottom || s_._attachedPaneId() != entry->paneId) {
    co_return;
  }
  // Geometry is checked a second time because a resize may have begun while the request was on its
  // way. In that case the pane is marked as deferred and the offset is kept for the resume.
  if (geometryStableForLocalSurface(paneId)) {
    awaitingRowsFromBottom.reset();
    renderSlice(*entry, reason);
    prefetchSlices(entry->paneId, entry->rowsFromBottom);
    co_return;
  }
  store.deferredPanes.insert(_deferredPaneKey(paneId));
  awaitingRowsFromBottom = entry->rowsFromBottom;
  tvr::scrollDebug("virtualized_slice_render_deferred_unstable_geometry",
                   tvr::withGeometryTargets(s_, Json{{"reason", json::toStd(reason)},
                                                     {"pane_id", json::toStd(paneId)},
                                                     {"rows_from_bottom", entry->rowsFromBottom},
                                                     {"cols", entry->cols},
                                                     {"rows", entry->rows},
                                                     {"reflowing", s_._reflowing},
                                                     {"viewport_fit_in_flight", s_._viewportFitInFlight}}));
}

// Loads whole screens around the offset, with more on the side the user is moving to. Windows
// already held or on their way are skipped inside fetchSlice.
void TerminalVirtualizedRender::prefetchSlices(const QString& paneId, int rowsFromBottom, int directionRows) {
  if (!geometryStableForLocalSurface(paneId)) return;
  const int h = std::max(1, s_.viewData().paneHeight);
  const int r = std::max(0, rowsFromBottom);
  // At offset 48 with 24 rows and no direction, the older windows start at 72, 96, 120 and 144.
  const int older = directionRows > 0 ? 7 : 4;
  for (int i = 1; i <= older; ++i) spawn(fetchSlice(paneId, r + h * i, QStringLiteral("prefetch-older")), "prefetch");
  if (r <= 0) return;
  const int newer = directionRows < 0 ? 5 : 3;
  for (int j = 1; j <= newer; ++j) {
    // With offset 30 and 24 rows the newer windows are at 6 and then 0, where the loop ends; going
    // on would ask for 0 again.
    const int at = std::max(0, r - h * j);
    spawn(fetchSlice(paneId, at, QStringLiteral("prefetch-newer")), "prefetch");
    if (at == 0) break;
  }
}

// Called after a fit to take up what an unsettled size had put off. At the bottom with nothing
// deferred there is no work to do.
void TerminalVirtualizedRender::resumeAwaitingAfterStableGeometry(const QString& reason) {
  const std::optional<QString> pane = s_._attachedPaneId();
  if (!s_.scrollSync().isCurrentVirtualizedNormalScreen() || !pane || pane->isEmpty() ||
      !geometryStableForLocalSurface(*pane)) {
    return;
  }
  // The offset waited for takes priority over the view's own, because it is the one whose text has
  // not been shown yet.
  const int wanted = awaitingRowsFromBottom.value_or(s_._rowsFromBottom);
  const bool deferred = store.deferredPanes.count(_deferredPaneKey(*pane)) > 0;
  if (wanted <= 0 && !deferred) return;
  // The work runs after the frame, so the object, the pane and the geometry are tested again and
  // the offset is read afresh instead of using the value from above.
  s_._afterFrame([this, alive = alive_.token(), paneId = *pane, reason] {
    if (!alive || !s_._refUsable() || s_._attachedPaneId() != paneId || !geometryStableForLocalSurface(paneId)) return;
    const int rows = awaitingRowsFromBottom.value_or(s_._rowsFromBottom);
    const QString key = _deferredPaneKey(paneId);
    QString action;
    if (rows >= 1) {
      store.deferredPanes.erase(key);
      action = QStringLiteral("renderOrFetchRows");
      renderOrFetchRows(paneId, rows, QStringLiteral("virtualized-") + reason);
    } else if (store.deferredPanes.count(key)) {
      store.deferredPanes.erase(key);
      action = QStringLiteral("prefetchAroundAnchor");
      prefetchSlices(paneId, s_._rowsFromBottom);
    } else {
      return;
    }
    tvr::scrollDebug("virtualized_stable_geometry_resume",
                     Json{{"pane_id", json::toStd(paneId)},
                          {"reason", json::toStd(reason)},
                          {"action", json::toStd(action)},
                          {"rows_from_bottom", rows}});
  });
}

// ---------------------------------------------------------------- pane changes

void TerminalVirtualizedRender::noteAttachGeneration(qint64 generation) {
  // The first generation seen is merely recorded. A later, different one means the pane was
  // attached again, and the stored slices are moved to the new number so that lookups keyed by it
  // can find them.
  if (generation <= 0 || generation == lastAttachGeneration) return;
  const bool moved = lastAttachGeneration > 0;
  lastAttachGeneration = generation;
  if (moved) rebaseGenerationForCurrentPane(generation);
}

void TerminalVirtualizedRender::rebaseGenerationForCurrentPane(qint64 generation) {
  const std::optional<QString> pane = s_._attachedPaneId();
  if (generation <= 0 || !pane || pane->isEmpty()) return;
  store.rebaseGeneration(s_.params_.connectionId, *pane, generation);
}

// Forgets the history of one pane, or of the whole connection when no pane is given. Raising the
// serial first keeps a fetch still in flight from painting into the cleared view.
void TerminalVirtualizedRender::clearSurfaceState(const std::optional<QString>& paneId) {
  ++scrollSerial;
  const QStringList removed = store.clear(s_.params_.connectionId, paneId);
  // The painted surface goes as well if its pane matches or its key was among those removed, so
  // that localSurface cannot offer it to the store again.
  if (!paneId || renderedSurfacePaneId == paneId || (renderedSurfaceKey && removed.contains(*renderedSurfaceKey))) {
    renderedSurface.reset();
    renderedSurfaceKey.reset();
    renderedSurfacePaneId.reset();
  }
  Json ctx{{"connection_id", json::toStd(s_.params_.connectionId)}, {"reason", "pane-reset"}};
  if (paneId) ctx["pane_id"] = json::toStd(*paneId);
  tvr::scrollDebug("virtualized_surface_state_cleared", ctx);
}

}  // namespace wendrake
