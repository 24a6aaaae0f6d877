#include "app/services/daemon/daemon_terminal_frames.h"

#include <algorithm>
#include <stdexcept>

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_screen_cache.h"
#include "app/services/terminal/terminal_content.h"
#include "app/services/terminal/terminal_link_extractor.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace terminal_frames_detail {

constexpr auto kFramesTag = u"DaemonClient";
// No terminal is this tall; a patch row beyond it would only make the client pad
// millions of empty rows.
constexpr qint64 kMaxPatchRowIndex = 65535;

qint64 nowMs() { return Clock::current().wallMillis(); }

// The length of a text as a JSON string, escapes and quotes included.
qint64 jsonStringLength(const QString& text) {
  // The UTF-8 size in one pass, plus what each escape adds over its one byte.
  qint64 n = 2 + daemonUtf8Length(text);
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'"' || u == u'\\' || u == u'\b' || u == u'\f' || u == u'\n' || u == u'\r' || u == u'\t') {
      n += 1;
    } else if (u < 0x20) {
      n += 5;  // \u00XX
    }
  }
  return n;
}

// The rows as the JSON list [{"y":..,"text":..},...] would be long, without writing it.
qint64 rowsJsonLength(const std::vector<daemon::RowDelta>& rows) {
  qint64 n = 2 + (rows.empty() ? 0 : qint64(rows.size()) - 1);
  for (const daemon::RowDelta& row : rows) {
    n += qint64(sizeof(R"({"y":,"text":})") - 1) + QString::number(row.y).size() + jsonStringLength(row.text);
  }
  return n;
}

QString textOrNullWord(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

}  // namespace terminal_frames_detail

namespace tfd = terminal_frames_detail;

DaemonTerminalFrames::DaemonTerminalFrames(DaemonClientImpl& client) : d_(client) {}

// ---- Rules ----

bool DaemonTerminalFrames::hasMatchingTerminalBase(const DaemonCachedTerminalState* cached, qint64 baseSeq,
                                                   const QString& frameEpoch, const QString& baseHash) {
  if (!cached || baseSeq != cached->seq) return false;
  if (!frameEpoch.isEmpty() && !cached->streamEpoch.isEmpty() && frameEpoch != cached->streamEpoch) return false;
  if (baseHash.isEmpty()) return true;
  const QString& have = cached->content.contentHash();
  return have.isEmpty() || have == baseHash;
}

QString DaemonTerminalFrames::normalizeVisibleContent(const QString& text, qint64 paneHeight, ScrollbackMode mode) {
  if (mode != ScrollbackMode::automatic || paneHeight < 1) return text;
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == u'\n') --end;
  if (end == 0) return QString();
  // Walk back over paneHeight line breaks at most: the kept rows start after the last one.
  qsizetype start = end;
  qint64 breaks = 0;
  while (start > 0) {
    if (text.at(start - 1) == u'\n' && ++breaks == paneHeight) break;
    --start;
  }
  if (start == 0 && end == text.size()) return text;
  return text.mid(start, end - start);
}

QList<TerminalRowDelta> DaemonTerminalFrames::normalizeDeltaRowsForViewport(const QList<TerminalRowDelta>& deltas,
                                                                             int cachedRowCount, qint64 cursorRow,
                                                                             qint64 paneHeight) {
  if (deltas.isEmpty() || paneHeight <= 0) return deltas;
  const auto highest = std::max_element(deltas.begin(), deltas.end(),
                                        [](const TerminalRowDelta& a, const TerminalRowDelta& b) { return a.y < b.y; });
  const qint64 maxRow = highest->y;
  if (maxRow < paneHeight || cachedRowCount > paneHeight || cursorRow < 0 || cursorRow >= paneHeight ||
      maxRow < cursorRow) {
    return deltas;
  }
  const qint64 shift = cursorRow - maxRow;
  QList<TerminalRowDelta> shifted;
  shifted.reserve(deltas.size());
  for (const TerminalRowDelta& delta : deltas) {
    const qint64 y = delta.y + shift;
    if (y >= 0 && y < paneHeight) shifted.append({int(y), delta.text});
  }
  return shifted.isEmpty() ? deltas : shifted;
}

QString DaemonTerminalFrames::applyRowDeltas(const QString& text, const QList<TerminalRowDelta>& deltas) {
  QStringList rows = text.isEmpty() ? QStringList{} : text.split(u'\n');
  for (const TerminalRowDelta& delta : deltas) {
    if (delta.y < 0 || delta.y > tfd::kMaxPatchRowIndex) continue;
    while (rows.size() <= delta.y) rows.append(QString());
    rows[delta.y] = delta.text;
  }
  return rows.join(u'\n');
}

QString DaemonTerminalFrames::epShort(const std::optional<QString>& epoch) {
  if (!epoch || epoch->isEmpty()) return QStringLiteral("-");
  if (epoch->size() < 7) return *epoch;
  return epoch->right(6);
}

// ---- Frames ----

void DaemonTerminalFrames::recordUsage(const QString& kind, qint64 bytes, bool contentFrame, bool metaFrame,
                                       bool stale, const QString& paneId, qint64 wireBytes,
                                       std::optional<qint64> seq, const std::optional<QString>& epoch,
                                       const QString& syncMode) {
  DaemonClientImpl& d = d_;
  d.sinks.terminalUsage({.connectionId = d.connectionId.value_or(QStringLiteral("unknown")),
                         .contentBytes = bytes,
                         .payloadBytes = bytes,
                         .contentFrame = contentFrame,
                         .dropped = !d.connectionId || stale,
                         .kind = kind,
                         .paneId = paneId,
                         .transport = d.diagnosticTransport(),
                         .wireBytes = wireBytes,
                         .syncMode = syncMode,
                         .metaFrame = metaFrame,
                         .seq = seq,
                         .streamEpoch = epoch});
}

void DaemonTerminalFrames::handleCheckpoint(const daemon::TerminalCheckpoint& frame, qint64 wireBytes) {
  DaemonClientImpl& d = d_;
  const daemon::TerminalState& s = frame.state;
  const QString visible = normalizeVisibleContent(frame.content, s.paneHeight, d.attachScrollbackMode);
  d.notePaneIdStamp(s.paneId);
  const bool stale = d.isStalePane(s.paneId);
  recordUsage(QStringLiteral("daemon_checkpoint"), daemonUtf8Length(frame.content), true, false, stale, s.paneId,
              wireBytes, s.seq, s.streamEpoch, QStringLiteral("checkpoint"));
  if (stale) {
    d.recordTermGapDiag(QStringLiteral("stale:ckpt"), QStringLiteral("stale"), s.seq);
    return;
  }
  if (!d.connectionId) return;
  // A daemon that never stamps pane ids speaks of the attached pane.
  const QString pane = !s.paneId.isEmpty() ? s.paneId : d.attachedPaneId.value_or(QString());
  d.recordTermGapDiag(QStringLiteral("ckpt:") + pane + QStringLiteral(":e") + epShort(s.streamEpoch),
                      QStringLiteral("ckpt:") + pane, s.seq);
  // Built first: a malformed field fails the frame before it confirms anything.
  const TerminalContent content = contentFromStateFrame(s, pane, visible);
  d.attach.confirmAttachFrame(pane);
  const bool solicited = std::exchange(d.snapshotRequested, false);
  applyTerminalState(content, solicited);
  ackRenderedFrame(s);
}

void DaemonTerminalFrames::handlePatch(const daemon::TerminalPatch& frame, qint64 wireBytes) {
  DaemonClientImpl& d = d_;
  const daemon::TerminalState& s = frame.state;
  d.notePaneIdStamp(s.paneId);
  const bool stale = d.isStalePane(s.paneId);
  const bool meta = frame.patchKind == QLatin1String("meta");
  recordUsage(QStringLiteral("daemon_patch"), daemonUtf8Length(frame.suffix) + tfd::rowsJsonLength(frame.rows),
              !meta, meta, stale, s.paneId, wireBytes, s.seq, s.streamEpoch, frame.patchKind);
  if (stale) {
    d.recordTermGapDiag(QStringLiteral("stale:patch"), QStringLiteral("stale"), s.seq);
    return;
  }
  if (!d.connectionId) return;
  const QString pane = !s.paneId.isEmpty() ? s.paneId : d.attachedPaneId.value_or(QString());
  const std::optional<DaemonCachedTerminalState> held =
      d.screenCache.cachedState(DaemonScreenCache::cacheKey(*d.connectionId, pane));
  const DaemonCachedTerminalState* cached = held ? &*held : nullptr;
  const QString frameEpoch = s.streamEpoch.value_or(QString());

  if (!hasMatchingTerminalBase(cached, frame.baseSeq, frameEpoch, frame.baseHash)) {
    const std::optional<qint64> cachedSeq = cached ? std::optional<qint64>(cached->seq) : std::nullopt;
    const std::optional<QString> cachedEpoch = cached ? std::optional<QString>(cached->streamEpoch) : std::nullopt;
    d.recordTermGapDiag(QStringLiteral("gap:%1:b%2:c%3:fe%4:ce%5")
                            .arg(pane)
                            .arg(frame.baseSeq)
                            .arg(cachedSeq.value_or(-1))
                            .arg(epShort(s.streamEpoch), epShort(cachedEpoch)),
                        QStringLiteral("gap:") + pane, cached ? frame.baseSeq - cached->seq : 0);
    consoleLog(tfd::kFramesTag,
               QStringLiteral("Terminal note gap pane=%1 kind=%2 have_seq=%3 need_base=%4 have_hash=%5 need_hash=%6 "
                              "frame_epoch=%7 cached_epoch=%8")
                   .arg(pane, frame.patchKind,
                        cachedSeq ? QString::number(*cachedSeq) : QStringLiteral("null"),
                        QString::number(frame.baseSeq),
                        tfd::textOrNullWord(cached ? std::optional<QString>(cached->content.contentHash())
                                                   : std::nullopt),
                        frame.baseHash, tfd::textOrNullWord(s.streamEpoch), tfd::textOrNullWord(cachedEpoch)));
    d.attach.requestAttachSnapshot(pane, QStringLiteral("terminal_note_gap"),
                                   {.baseSeq = frame.baseSeq,
                                    .cachedSeq = cachedSeq,
                                    .frameEpoch = s.streamEpoch,
                                    .cachedEpoch = cachedEpoch});
    return;
  }

  QString text = cached->content.content();
  if (frame.patchKind == QLatin1String("append")) {
    text += frame.suffix;
  } else if (frame.patchKind == QLatin1String("rows")) {
    QList<TerminalRowDelta> deltas;
    deltas.reserve(qsizetype(frame.rows.size()));
    for (const daemon::RowDelta& row : frame.rows) {
      // Out of int range reads as out of the screen: skipped like a negative row.
      const int y = row.y < 0 ? -1 : int(std::min<qint64>(row.y, tfd::kMaxPatchRowIndex + 1));
      deltas.append({y, row.text});
    }
    const int cachedRows = text.isEmpty() ? 0 : int(text.count(u'\n')) + 1;
    text = applyRowDeltas(text, normalizeDeltaRowsForViewport(deltas, cachedRows, s.cursorY, s.paneHeight));
  }
  const TerminalContent content = contentFromStateFrame(s, pane, text);
  d.attach.confirmAttachFrame(pane);
  applyTerminalState(content);
  ackRenderedFrame(s);
}

void DaemonTerminalFrames::handleJournal(const daemon::TerminalJournal& frame, qint64 wireBytes) {
  DaemonClientImpl& d = d_;
  d.notePaneIdStamp(frame.paneId);
  const bool stale = d.isStalePane(frame.paneId);
  const qint64 bytes = frame.data.size();
  recordUsage(QStringLiteral("daemon_journal"), bytes, true, false, stale, frame.paneId, wireBytes, frame.journalSeq,
              frame.streamEpoch, QStringLiteral("journal"));
  if (!d.connectionId || stale || bytes == 0 || d.streamsClosed) return;
  d.vtBytes.add(DaemonVtBytes{});
}

TerminalContent DaemonTerminalFrames::contentFromStateFrame(const daemon::TerminalState& s, const QString& pane,
                                                            const QString& text) const {
  TerminalContentFields f;
  f.connectionId = d_.connectionId.value_or(QString());
  f.content = text;
  f.paneWidth = int(s.paneWidth);
  f.paneHeight = int(s.paneHeight);
  f.cursorX = int(s.cursorX);
  f.cursorY = int(s.cursorY);
  f.cursorVisible = s.cursorVisible;
  f.alternateOn = s.alternateOn;
  f.bracketedPasteOn = s.bracketedPasteOn;
  f.mouseReportingOn = s.mouseReportingOn;
  if (!pane.isEmpty()) f.paneId = pane;
  f.terminalStreamEpoch = s.streamEpoch;
  f.terminalSeq = s.seq;
  f.journalEnd = s.journalEnd;
  if (!s.terminalLinks.is_null()) {
    auto links = TerminalLinkExtractor::candidatesFromWire(s.terminalLinks);
    // A malformed field fails the whole frame, as any other of the wrong kind.
    if (!links.ok()) throw std::runtime_error("terminal_links: " + links.error().toStdString());
    f.terminalLinks = std::move(links.value());
  }
  f.attachGeneration = d_.attachGeneration;
  f.fromCache = false;
  f.scrollbackMode = s.scrollbackMode;
  f.rowsFromBottom = s.rowsFromBottom;
  f.historySize = s.historySize;
  f.sliceStartLine = s.sliceStartLine;
  f.sliceEndLine = s.sliceEndLine;
  f.contentHash = s.contentHash;
  return TerminalContent(std::move(f));
}

// ---- Apply, cache, persist, acknowledge ----

void DaemonTerminalFrames::applyTerminalState(const TerminalContent& content, bool solicited) {
  DaemonClientImpl& d = d_;
  if (!content.paneId() || !d.connectionId) return;
  const QString& pane = *content.paneId();
  const QString key = DaemonScreenCache::cacheKey(*d.connectionId, pane);
  const std::optional<DaemonCachedTerminalState> existing = d.screenCache.cachedState(key);
  const bool changed = !existing || existing->seq != content.terminalSeq() ||
                       existing->content.contentHash() != content.contentHash();
  const qint64 now = tfd::nowMs();
  DaemonCachedTerminalState state = DaemonCachedTerminalState::of(content, now);
  d.screenCache.cacheTerminalState(key, state);
  d.screenCache.schedulePersist(*d.connectionId, pane, std::move(state));
  d.lastStateAppliedMs = now;
  if (changed && !solicited) d.quietPollIntervalMs = 1500;
  if (!d.streamsClosed) d.output.add(content);
}

void DaemonTerminalFrames::ackRenderedFrame(const daemon::TerminalState& s) {
  if (s.seq <= 0) return;
  const qint64 now = tfd::nowMs();
  if (lastRenderAckMs_ && now - *lastRenderAckMs_ < kRenderAckSpacingMs) return;
  lastRenderAckMs_ = now;
  Json ack = Json::object();
  ack["type"] = "RenderAck";
  ack["pane"] = s.paneId.toStdString();
  ack["viewport_id"] = d_.viewportId.toStdString();
  ack["stream_epoch"] = s.streamEpoch.value_or(QString()).toStdString();
  ack["seq"] = s.seq;
  ack["content_hash"] = s.contentHash.toStdString();
  ack["journal_end"] = s.journalEnd;
  d_.send.sendMessage(std::move(ack));
}

}  // namespace wendrake
