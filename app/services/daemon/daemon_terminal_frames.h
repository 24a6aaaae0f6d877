#pragma once
// The handlers of the daemon's screen-state frames: "TerminalCheckpoint" (the whole
// visible screen), "TerminalPatch" (a change against an earlier state named by base
// seq, stream epoch and base hash) and "TerminalJournal" (raw bytes, counted, never
// drawn). An applied state goes into the client's screen cache, is persisted through
// its file store once the pane has been quiet for a second, is published on the
// client's output stream and acknowledged with a throttled "RenderAck". Everything
// runs on the event loop inside the dispatch of one frame.

#include <optional>

#include <QList>
#include <QString>
#include <QtGlobal>

#include "app/services/daemon/daemon_messages.h"
#include "app/services/daemon/daemon_records.h"

namespace wendrake {

struct DaemonClientImpl;
struct DaemonCachedTerminalState;
struct TerminalContent;
struct TerminalRowDelta;

class DaemonTerminalFrames {
 public:
  static constexpr qint64 kRenderAckSpacingMs = 250;

  explicit DaemonTerminalFrames(DaemonClientImpl& client);

  void handleCheckpoint(const daemon::TerminalCheckpoint& frame, qint64 wireBytes);
  void handlePatch(const daemon::TerminalPatch& frame, qint64 wireBytes);
  void handleJournal(const daemon::TerminalJournal& frame, qint64 wireBytes);

  // Caches, schedules the persist, publishes. Without a pane id on the content or a
  // connection id on the client nothing happens. A solicited state (the answer to a
  // snapshot request) leaves the quiet-poll interval alone.
  void applyTerminalState(const TerminalContent& content, bool solicited = false);

  // ---- The rules, pure ----
  // Whether a patch on (baseSeq, frameEpoch, baseHash) applies to `cached`. A base
  // hash that the cache cannot confirm (it has none, or another) never applies.
  static bool hasMatchingTerminalBase(const DaemonCachedTerminalState* cached, qint64 baseSeq,
                                      const QString& frameEpoch, const QString& baseHash);
  // The last `paneHeight` rows, trailing line feeds dropped; unchanged in daemon or
  // virtualized scrollback or for a height below 1.
  static QString normalizeVisibleContent(const QString& text, qint64 paneHeight, ScrollbackMode mode);
  // The same with the text's count of "\n" known.
  static QString normalizeVisibleContent(const QString& text, qint64 paneHeight, ScrollbackMode mode,
                                         qsizetype lineBreaks);
  // Rows numbered beyond the viewport are shifted so the highest lands on the cursor row.
  static QList<TerminalRowDelta> normalizeDeltaRowsForViewport(const QList<TerminalRowDelta>& deltas,
                                                                int cachedRowCount, qint64 cursorRow,
                                                                qint64 paneHeight);
  // The cached text with each delta's row replaced; short texts grow with empty rows.
  // `lineBreaks`, when known, is the text's count of "\n".
  static QString applyRowDeltas(const QString& text, const QList<TerminalRowDelta>& deltas,
                                qsizetype lineBreaks = -1);
  // The first `paneHeight` rows of a patched screen. In auto scrollback a cached
  // screen taller than the pane means the pane got shorter, which a rows patch cannot
  // say: the rows below the pane would stay. Unchanged in the other modes.
  static QString keepPaneRows(const QString& text, int cachedRowCount, qint64 paneHeight, ScrollbackMode mode);
  // "-" for none or empty, the epoch when shorter than 7, else its last 6 characters.
  static QString epShort(const std::optional<QString>& epoch);

 private:
  TerminalContent contentFromStateFrame(const daemon::TerminalState& state, const QString& paneId,
                                        const QString& text) const;
  // With the pane's cache key already made (only for the content's pane) and the
  // frame's wall time read once.
  void applyTerminalState(const TerminalContent& content, bool solicited, const QString& cacheKey, qint64 nowMs);
  void ackRenderedFrame(const daemon::TerminalState& state, qint64 nowMs);
  // The screen cache's key of a pane, kept from the last frame: frames come pane after
  // pane of one connection.
  const QString& paneCacheKey(const QString& connectionId, const QString& paneId);
  void recordUsage(const QString& kind, qint64 bytes, bool contentFrame, bool metaFrame, bool stale,
                   const QString& paneId, qint64 wireBytes, std::optional<qint64> seq,
                   const std::optional<QString>& epoch, const QString& syncMode);

  DaemonClientImpl& d_;
  // Wall milliseconds of the last "RenderAck"; none before the first.
  std::optional<qint64> lastRenderAckMs_;
  QString keyConnectionId_;
  QString keyPaneId_;
  QString key_;
};

}  // namespace wendrake
