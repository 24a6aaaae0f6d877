#include "app/services/daemon/daemon_terminal_frames.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>
#include <utility>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What one unit adds to a JSON string's length beyond its UTF-8 bytes.
inline qint64 jsonEscapeExtra(char16_t u) {
  if (u == u'"' || u == u'\\' || u == u'\b' || u == u'\f' || u == u'\n' || u == u'\r' || u == u'\t') return 1;
  return u < 0x20 ? 5 : 0;  // \u00XX
}

// The length of a text as a JSON string, escapes and quotes included.
qint64 jsonStringLength(const QString& text) {
  qint64 n = 2 + daemonUtf8Length(text);
  const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype size = text.size();
  qsizetype i = 0;
#if defined(__SSE2__)
  // Eight units at a time while none is a control character, quote or backslash.
  const __m128i space = _mm_set1_epi16(0x20);
  const __m128i quote = _mm_set1_epi16(u'"');
  const __m128i backslash = _mm_set1_epi16(u'\\');
  for (; i + 8 <= size; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    // Units from 0x8000 compare as negative, hence below 0x20: the slow step is
    // only taken, never missed.
    const __m128i special = _mm_or_si128(_mm_cmplt_epi16(v, space),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
    if (_mm_movemask_epi8(special) == 0) continue;
    for (qsizetype k = i; k < i + 8; ++k) n += jsonEscapeExtra(units[k]);
  }
#endif
  for (; i < size; ++i) n += jsonEscapeExtra(units[i]);
  return n;
}

// The rows as the JSON list [{"y":..,"text":..},...] would be long, without writing it.
qint64 rowsJsonLength(const std::vector<daemon::RowDelta>& rows) {
  qint64 n = 2 + (rows.empty() ? 0 : qint64(rows.size()) - 1);
  for (const daemon::RowDelta& row : rows) {
    char digits[24];
    const qint64 yLength = std::to_chars(digits, digits + sizeof digits, row.y).ptr - digits;
    n += qint64(sizeof(R"({"y":,"text":})") - 1) + yLength + jsonStringLength(row.text);
  }
  return n;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The wide half of scanLineBreaks: 64 units at a time, up to the block that holds the
// nth break; returns where it stopped.
__attribute__((target("avx2,popcnt"))) qsizetype lineBreaksAvx2(const char16_t* units, qsizetype size,
                                                                 qsizetype nth, qsizetype& count) {
  const __m256i newline = _mm256_set1_epi16(u'\n');
  qsizetype i = 0;
  for (; i + 64 <= size; i += 64) {
    const auto* at = reinterpret_cast<const __m256i*>(units + i);
    const __m256i a = _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_loadu_si256(at), newline),
                                         _mm256_cmpeq_epi16(_mm256_loadu_si256(at + 1), newline));
    const __m256i b = _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_loadu_si256(at + 2), newline),
                                         _mm256_cmpeq_epi16(_mm256_loadu_si256(at + 3), newline));
    const auto low = static_cast<unsigned>(_mm256_movemask_epi8(a));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(b));
    if ((low | high) == 0) continue;
    const qsizetype here = __builtin_popcount(low) + __builtin_popcount(high);
    if (nth > 0 && count + here >= nth) break;
    count += here;
  }
  return i;
}
#endif

// Line breaks in units[0, size); with `nth` > 0, stops at the nth and returns its
// index in `at` (-1 when there are fewer). Screens pass through here whole on every
// frame, so whole blocks of units are compared at once.
qsizetype scanLineBreaks(const char16_t* units, qsizetype size, qsizetype nth, qsizetype& at) {
  qsizetype count = 0;
  qsizetype i = 0;
  at = -1;
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  if (wide) i = lineBreaksAvx2(units, size, nth, count);
#endif
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi16(u'\n');
  for (; i + 8 <= size; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, newline)));
    if (mask == 0) continue;
    const qsizetype here = std::popcount(mask) / 2;
    if (nth > 0 && count + here >= nth) break;  // the nth is in this block: found below
    count += here;
  }
#endif
  for (; i < size; ++i) {
    if (units[i] != u'\n') continue;
    if (++count == nth) {
      at = i;
      return count;
    }
  }
  return count;
}

qsizetype lineBreakCountOf(QStringView text) {
  qsizetype unused = -1;
  return scanLineBreaks(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), 0, unused);
}

// The index of the nth line break (counting from 1), -1 when there are fewer.
qsizetype nthLineBreakOf(QStringView text, qsizetype nth) {
  qsizetype at = -1;
  scanLineBreaks(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), nth, at);
  return at;
}

// The index of the kth line break counted from the end (from 1), -1 when there are
// fewer: patches mostly change the bottom rows, a short way from the end.
qsizetype nthLineBreakFromEndOf(QStringView text, qsizetype kth) {
  const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
  qsizetype i = text.size();
  qsizetype count = 0;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi16(u'\n');
  for (; i >= 8; i -= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i - 8));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, newline)));
    if (mask == 0) continue;
    const qsizetype here = std::popcount(mask) / 2;
    if (count + here >= kth) break;  // the kth is in this block: found below
    count += here;
  }
#endif
  while (i > 0) {
    --i;
    if (units[i] == u'\n' && ++count == kth) return i;
  }
  return -1;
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
  // The kept rows start after the paneHeight-th line break from the end, which is the
  // (breaks - paneHeight + 1)-th from the start; with fewer breaks all rows stay.
  const QStringView body(text.constData(), end);
  const qsizetype breaks = tfd::lineBreakCountOf(body);
  const qsizetype start = breaks < paneHeight ? 0 : tfd::nthLineBreakOf(body, breaks - paneHeight + 1) + 1;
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

QString DaemonTerminalFrames::applyRowDeltas(const QString& text, const QList<TerminalRowDelta>& deltas,
                                             qsizetype lineBreaks) {
  // The rows the deltas replace, in row order; of two for one row the later wins.
  std::vector<std::pair<int, qsizetype>> changes;  // (row, index of its delta)
  changes.reserve(static_cast<std::size_t>(deltas.size()));
  for (qsizetype i = 0; i < deltas.size(); ++i) {
    const int y = deltas[i].y;
    if (y >= 0 && y <= tfd::kMaxPatchRowIndex) changes.emplace_back(y, i);
  }
  if (changes.empty()) return text;
  std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // The text is copied once, in the runs between replaced rows; rows past its end
  // come after it, with empty rows up to them.
  const QStringView source(text);
  const qsizetype rowCount = text.isEmpty() ? 0 : (lineBreaks >= 0 ? lineBreaks : tfd::lineBreakCountOf(source)) + 1;
  QString out;
  out.reserve(text.size() + changes.back().first + 1);
  qsizetype copyFrom = 0;
  qsizetype row = 0;       // a row of the text, and
  qsizetype rowStart = 0;  // where it starts
  qsizetype rows = rowCount;  // in `out` once the text is copied
  bool textCopied = false;
  for (std::size_t c = 0; c < changes.size(); ++c) {
    const auto [y, index] = changes[c];
    if (c + 1 < changes.size() && changes[c + 1].first == y) continue;
    const QString& replacement = deltas[index].text;
    if (y < rowCount) {
      if (y > row) {
        if (rowCount - y < y - row) {
          // Nearer the end: the row starts after the (rowCount - y)-th break from it.
          rowStart = tfd::nthLineBreakFromEndOf(source, rowCount - y) + 1;
        } else {
          // The row starts after the (y - row)-th break from the current row's start.
          rowStart += tfd::nthLineBreakOf(source.sliced(rowStart), y - row) + 1;
        }
        row = y;
      }
      const qsizetype rowEnd = source.indexOf(u'\n', rowStart);
      out.append(source.mid(copyFrom, rowStart - copyFrom));
      out.append(replacement);
      copyFrom = rowEnd < 0 ? source.size() : rowEnd;
      continue;
    }
    if (!textCopied) {
      out.append(source.mid(copyFrom));
      textCopied = true;
    }
    out.append(QString(rows == 0 ? y : y - rows + 1, u'\n'));
    out.append(replacement);
    rows = y + 1;
  }
  if (!textCopied) out.append(source.mid(copyFrom));
  return out;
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
  const QString key = DaemonScreenCache::cacheKey(*d.connectionId, pane);
  // Read before anything here changes the cache.
  const DaemonCachedTerminalState* cached = d.screenCache.findCachedState(key);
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
    // The cached screen knows its line breaks once anyone has asked.
    const qsizetype lineBreaks = cached->content.lineBreakCount();
    const int cachedRows = text.isEmpty() ? 0 : int(lineBreaks) + 1;
    text = applyRowDeltas(text, normalizeDeltaRowsForViewport(deltas, cachedRows, s.cursorY, s.paneHeight),
                          lineBreaks);
  }
  const TerminalContent content = contentFromStateFrame(s, pane, text);
  d.attach.confirmAttachFrame(pane);
  // The content's pane is `pane` whenever it is not empty; an empty one applies nothing.
  applyTerminalState(content, false, key);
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
  if (!content.paneId() || !d_.connectionId) return;
  applyTerminalState(content, solicited, DaemonScreenCache::cacheKey(*d_.connectionId, *content.paneId()));
}

void DaemonTerminalFrames::applyTerminalState(const TerminalContent& content, bool solicited, const QString& key) {
  DaemonClientImpl& d = d_;
  if (!content.paneId() || !d.connectionId) return;
  const DaemonCachedTerminalState* existing = d.screenCache.findCachedState(key);
  const bool changed = !existing || existing->seq != content.terminalSeq() ||
                       existing->content.contentHash() != content.contentHash();
  const qint64 now = tfd::nowMs();
  DaemonCachedTerminalState state = DaemonCachedTerminalState::of(content, now);
  d.screenCache.cacheTerminalState(key, state);
  d.screenCache.schedulePersist(key, std::move(state));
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
