/*
 * Decodes each inbound daemon frame and spreads its message over the client's shared state.
 * onFrame decodes the payload and counts the traffic of non-screen frames, then dispatch picks a
 * handler by message type. Answers with a request id complete the matching entry in d_.requests,
 * where a caller is waiting; other messages feed streams, callbacks, lease state or telemetry.
 * Output and VtBytes frames pass a stale-pane check before they reach listeners, and streamsClosed
 * stops late additions to the streams fed here.
 */
#include "app/services/daemon/daemon_inbound.h"

#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QHash>

#include "app/services/daemon/daemon_client_impl.h"
#include "app/services/daemon/daemon_frame.h"
#include "app/services/daemon/daemon_message_decoder.h"
#include "app/services/daemon/lease_topology_policy.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

constexpr QStringView kInboundTag = u"DaemonClient";

// Wall-clock milliseconds, so a stamp from here may be compared only with other wall-clock stamps,
// such as echoWait's sentAtMs.
qint64 inboundNowMs() { return Clock::current().wallMillis(); }

// Merges a set of lambdas into one visitor by pulling their call operators into a single overload
// set. std::visit needs a match for each alternative, so a new message type without a case in
// dispatch does not compile. C++20 deduces the template arguments from the braces.
template <class... Ts>
struct InboundOverloads : Ts... {
  using Ts::operator()...;
};

}  // namespace

namespace {

// A surrogate half counts 2, so a pair makes its 4 bytes.
inline qint64 utf8UnitLength(std::uint16_t u) {
  // Adds comparisons instead of branching: 'A' gives 1, U+00E9 gives 1+1 = 2, U+20AC gives 1+1+1 =
  // 3. For 0xD83D the mask leaves 0xD800, so the last term is 0 and the half counts 2. Each unit
  // is judged alone, so a block border may split a pair.
  return 1 + (u >= 0x80u) + ((u >= 0x800u) & ((u & 0xF800u) != 0xD800u));
}

}  // namespace

#if defined(__GNUC__) && defined(__x86_64__)
// 64 units at a time while none is above 0x7F; returns where it stopped, `n` counting
// what it passed.
__attribute__((target("avx2"))) qsizetype asciiUtf8LengthAvx2(const char16_t* units, qsizetype size, qint64& n) {
  // Covers the bits above the low seven of each 16-bit unit, so a masked unit is zero exactly for
  // 0x00 to 0x7F.
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
  qsizetype i = 0;
  // Leaves a tail of at most 63 units to the caller: a size of 150 stops at i = 128, with 22 to
  // go.
  for (; i + 64 <= size; i += 64) {
    const auto* at = reinterpret_cast<const __m256i*>(units + i);
    // Each vector holds 16 units, so four make the block. OR keeps a high bit set in any of them,
    // and one test then settles all 64. The loads are the unaligned kind because a view may start
    // at any unit.
    const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)),
                                        _mm256_or_si256(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3)));
    if (_mm256_testz_si256(any, high)) {
      n += 64;
      continue;
    }
    // One unit above 0x7F sends its whole block through the per-unit count; the wide test resumes
    // with the next block.
    for (qsizetype k = i; k < i + 64; ++k) n += utf8UnitLength(units[k]);
  }
  return i;
}
#endif

// Gives the UTF-8 byte count without encoding the text. The stages share `i` and `n`, each going
// on where the last one stopped: for 150 units with AVX2, the 64-unit blocks cover 128, no 32-unit
// block fits (128 + 32 > 150), and the plain loop takes the last 22. An empty view gives 0.
qint64 daemonUtf8Length(QStringView text) {
  const char16_t* units = text.utf16();
  const qsizetype size = text.size();
  qint64 n = 0;
  qsizetype i = 0;
  // A whole screen passes through here on every frame, and screens are mostly ASCII.
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  // The AVX2 function is compiled in even when the build targets older processors, so the CPU is
  // asked at run time. Calling it without that support would stop on an illegal instruction.
  if (wide) i = asciiUtf8LengthAvx2(units, size, n);
#endif
#if defined(__SSE2__)
  // 32 units at a time while none is above 0x7F.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 32 <= size; i += 32) {
    const auto* at = reinterpret_cast<const __m128i*>(units + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                                     _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
    // SSE2 has no direct test for zero, so the masked lanes are compared with zero instead. Each
    // equal lane sets two bits of the byte mask, and 0xFFFF means that all eight lanes, and so all
    // 32 units, are ASCII.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, high), zero)) == 0xFFFF) {
      n += 32;
      continue;
    }
    for (qsizetype k = i; k < i + 32; ++k) n += utf8UnitLength(units[k]);
  }
#endif
  // Takes the tail, or the entire text in a build without the vector stages.
  for (; i < size; ++i) n += utf8UnitLength(units[i]);
  return n;
}

void DaemonInbound::onFrame(const QByteArray& payload) {
  // The try covers dispatch as well as decoding. A std::exception from a handler therefore costs
  // this one frame and is logged as "Frame decode error" too, so that log line does not prove that
  // the payload was malformed.
  try {
    Result<daemon::DecodedFrame, daemon::DecodeError> decoded = daemon::decodeInbound(payload);
    // A frame that does not decode is logged and dropped before usage is counted; nothing here
    // closes the link.
    if (!decoded.ok()) {
      consoleLog(kInboundTag, QStringLiteral("Frame decode error: %1 (%2 bytes)")
                                  .arg(decoded.error().message)
                                  .arg(payload.size()));
      return;
    }
    const daemon::DecodedFrame& frame = decoded.value();
    // `payload` comes without its header, so the header is added back for the traffic count: 100
    // payload bytes are 105 on the wire.
    const qint64 wireBytes = payload.size() + kDaemonFrameHeaderBytes;
    // Screen frames are counted by their handlers; their type needs no lookup here.
    const bool screenFrame = std::holds_alternative<daemon::TerminalPatch>(frame.message) ||
                             std::holds_alternative<daemon::TerminalCheckpoint>(frame.message) ||
                             std::holds_alternative<daemon::Output>(frame.message) ||
                             std::holds_alternative<daemon::TerminalJournal>(frame.message) ||
                             std::holds_alternative<daemon::VtBytes>(frame.message);
    // Counted before dispatch, so the bytes are booked even if a handler throws.
    if (!screenFrame) recordIncomingUsage(frame.type, wireBytes);
    dispatch(frame.message, wireBytes, payload.size());
  } catch (const std::exception& error) {
    consoleLog(kInboundTag, QStringLiteral("Frame decode error: %1 (%2 bytes)")
                                .arg(QString::fromUtf8(error.what()))
                                .arg(payload.size()));
  }
}

void DaemonInbound::dispatch(const daemon::InboundMessage& message, qint64 wireBytes, qint64) {
  DaemonClientImpl& d = d_;
  // AuthOk and AuthFail settle the same pending reply. The first one stands: a later auth frame,
  // or one that nobody waits for, is ignored.
  const auto completeAuth = [&d](DaemonAuthReply reply) {
    if (d.pendingAuth && !d.pendingAuth->isCompleted()) d.pendingAuth->complete(std::move(reply));
  };
  std::visit(
      InboundOverloads{
          [](const std::monostate&) {},
          [&](const daemon::AuthOk& m) { completeAuth(m); },
          [&](const daemon::AuthFail& m) { completeAuth(m); },
          [&](const daemon::Pong& m) { onPong(m); },
          [&](const daemon::Error& m) { onError(m); },
          [&](const daemon::TerminalCheckpoint& m) {
            d.markEchoFrame(QStringLiteral("checkpoint"));
            d.terminalFrames.handleCheckpoint(m, wireBytes);
          },
          [&](const daemon::TerminalPatch& m) {
            d.markEchoFrame(QStringLiteral("patch"));
            d.terminalFrames.handlePatch(m, wireBytes);
          },
          [&](const daemon::TerminalJournal& m) { d.terminalFrames.handleJournal(m, wireBytes); },
          [&](const daemon::Output& m) { onOutput(m, wireBytes); },
          [&](const daemon::VtBytes& m) { onVtBytes(m, wireBytes); },
          [&](const daemon::Tree& m) { d.requests.trees.complete(m.requestId, m.output); },
          [&](const daemon::CommandResult& m) { d.requests.tmuxCommands.complete(m.requestId, m.result); },
          [&](const daemon::ResumeListResult& m) { d.requests.resumeLists.complete(m.requestId, m.candidates); },
          [&](const daemon::SwitchAttachResult& m) { onSwitchAttachResult(m); },
          [&](const daemon::ScrollbackChunk& m) { d.requests.scrollbacks.complete(m.requestId, m.chunk); },
          [&](const daemon::ViewportSlice& m) { d.requests.viewportSlices.complete(m.requestId, m.slice); },
          [&](const daemon::ResizeAck& m) { onResizeAck(m); },
          [&](const daemon::ViewportReleaseAck& m) { d.requests.viewportReleases.complete(m.requestId, m.ok); },
          [&](const daemon::LeaseState& m) { onLeaseState(m); },
          [&](const daemon::InputAck& m) { onInputAck(m); },
          [&](const daemon::InputObserved& m) {
            // An observation that arrives after the streams were closed is dropped.
            if (!d.streamsClosed) d.inputObservations.add(m.observation);
          },
          [&](const daemon::FileListResult& m) { onFileAnswer(m.requestId, m); },
          [&](const daemon::FileStatResult& m) { onFileAnswer(m.requestId, m); },
          [&](const daemon::FileReadResult& m) { onFileAnswer(m.requestId, m); },
          [&](const daemon::FileWriteResult& m) { onFileAnswer(m.requestId, m); },
          [&](const daemon::FileMkdirResult& m) { onFileAnswer(m.requestId, m); },
          [&](const daemon::FileRenameResult& m) { onFileAnswer(m.requestId, m); },
          [&](const daemon::FileDeleteResult& m) { onFileAnswer(m.requestId, m); },
          [&](const daemon::FileRecentResult& m) { onFileAnswer(m.requestId, m); },
          [&](const daemon::FilePreviewResult& m) { onFileAnswer(m.requestId, m); },
          [&](const daemon::FileError& m) { d.requests.files.fail(m.requestId, DaemonError::stateError(m.text())); },
          // This client never asks for a session to be created, so no request waits on it.
          [](const daemon::SessionCreated&) {},
      },
      message);
}

// Takes the whole variant so that one table can serve the nine answer kinds. dispatch passes the
// concrete type, which converts back to an InboundMessage here, and fileAnswerAs unpacks it on the
// waiting side.
void DaemonInbound::onFileAnswer(qint64 requestId, const daemon::InboundMessage& message) {
  d_.requests.files.complete(requestId, message);
}

// Reports each Output frame to the usage sink once, whether it is shown or dropped, and publishes
// its text only when there is a connection and the pane is not stale.
void DaemonInbound::onOutput(const daemon::Output& frame, qint64 wireBytes) {
  DaemonClientImpl& d = d_;
  // A negative dataBytes stands for no count, and the length is then worked out from the text.
  // Zero is a real count and is kept.
  const qint64 dataBytes = frame.dataBytes >= 0 ? frame.dataBytes : daemonUtf8Length(frame.data);
  // Starts as a dropped frame of an unknown connection, so the early return below can report it
  // untouched. Past that point both fields are overwritten.
  DaemonTerminalUsage usage{.connectionId = QStringLiteral("unknown"),
                            .contentBytes = dataBytes,
                            .payloadBytes = dataBytes,
                            .contentFrame = true,
                            .dropped = true,
                            .kind = QStringLiteral("output"),
                            .paneId = frame.paneId,
                            .transport = d.diagnosticTransport(),
                            .wireBytes = wireBytes};
  if (!d.connectionId) {
    d.sinks.terminalUsage(usage);
    return;
  }
  d.notePaneIdStamp(frame.paneId);
  const bool stale = d.isStalePane(frame.paneId);
  // A stale or empty frame is not taken for the echo and leaves the wait in place for a later one.
  if (d.echoWait && !stale && !frame.data.isEmpty() && d.sinks.diagnosticsEnabled()) {
    // Reading the wait also clears it, so one wait gives at most one echo line here. Sent at 1000
    // and seen at 1045 logs an echo_ms of 45.
    const DaemonClientImpl::EchoWait wait = *std::exchange(d.echoWait, std::nullopt);
    d.sinks.phoneLog(QStringLiteral("input.latency"), QStringLiteral("echo"),
                     Json{{"seq", wait.seq},
                          {"echo_ms", inboundNowMs() - wait.sentAtMs},
                          {"frame_bytes", dataBytes},
                          {"route", d.diagnosticTransport().toStdString()}});
  }
  usage.connectionId = *d.connectionId;
  usage.dropped = stale;
  d.sinks.terminalUsage(usage);
  // The bytes did arrive and are already counted, but text of a stale pane must not be published
  // as the current screen.
  if (stale) return;
  // Puts our viewport id next to the one the daemon sent back; the flag keeps this to one line and
  // not one per frame.
  if (!d.firstOutputLogged) {
    consoleLog(QStringLiteral("viewport=") + d.viewportId,
               QStringLiteral("first Output echoed viewport_id=") + frame.viewportId);
    d.firstOutputLogged = true;
  }
  // A frame without a pane id is taken to belong to the attached pane. With neither, `pane` is
  // empty and the published content gets no pane id.
  const QString pane = !frame.paneId.isEmpty() ? frame.paneId : d.attachedPaneId.value_or(QString());
  publishOutputScreen(frame, pane);
}

void DaemonInbound::onVtBytes(const daemon::VtBytes& frame, qint64 wireBytes) {
  DaemonClientImpl& d = d_;
  d.notePaneIdStamp(frame.paneId);
  // Returns before the usage report, unlike onOutput, so `dropped` below marks an empty frame and
  // not a stale one.
  if (d.isStalePane(frame.paneId)) return;
  d.markEchoFrame(QStringLiteral("vt"));
  const qint64 bytes = frame.data.size();
  d.sinks.terminalUsage({.connectionId = d.connectionId.value_or(QStringLiteral("unknown")),
                         .contentBytes = bytes,
                         .payloadBytes = bytes,
                         .contentFrame = true,
                         .dropped = bytes == 0,
                         .kind = QStringLiteral("vt_bytes"),
                         .paneId = frame.paneId,
                         .transport = d.diagnosticTransport(),
                         .wireBytes = wireBytes});
  // Listeners get a default-constructed value: a signal that bytes came, without the bytes.
  if (bytes > 0 && !d.streamsClosed) d.vtBytes.add(DaemonVtBytes{});
}

void DaemonInbound::onPong(const daemon::Pong& pong) {
  DaemonClientImpl& d = d_;
  d.keepalive.notePong(pong.seq);
  // A pong renews the countdown of a lease in "leasing": with a timeoutMs of 30000, the state is
  // emitted again with the current time and the full 30000. Other statuses, and leases without a
  // positive timeout, have nothing to renew.
  if (d.leaseState && d.leaseState->status == QLatin1String("leasing") && d.leaseState->timeoutMs > 0) {
    d.emitLeaseState(d.leaseState->copyWith(inboundNowMs(), d.leaseState->timeoutMs));
  }
}

// Success goes to telemetry alone; no waiting request is completed here.
void DaemonInbound::onSwitchAttachResult(const daemon::SwitchAttachResult& result) {
  DaemonClientImpl& d = d_;
  if (result.ok) {
    Telemetry::instance().info(QStringLiteral("daemon.switch_attach"), QStringLiteral("ok"),
                               Json{{"pane_id", result.pane.toStdString()}});
    return;
  }
  Telemetry::instance().warn(QStringLiteral("daemon.switch_attach"), QStringLiteral("failed"),
                             Json{{"pane_id", result.pane.toStdString()}, {"error", result.error.toStdString()}});
  // The failure reaches the callback only if it concerns the pane attached now. If the client has
  // moved on from "%1" to "%2", a late failure for "%1" stays in telemetry. The emptiness check
  // keeps a result without a pane from matching an empty attached id.
  if (!result.pane.isEmpty() && d.attachedPaneId == result.pane && d.onServerError) {
    d.onServerError(result.error.isEmpty() ? QStringLiteral("switch failed") : result.error);
  }
}

void DaemonInbound::onResizeAck(const daemon::ResizeAck& ack) {
  DaemonClientImpl& d = d_;
  const DaemonViewportResizeResult& result = ack.result;
  // The pane is not read from the ack, so the result is booked on whichever pane is attached when
  // it arrives.
  const QString pane = d.attachedPaneId.value_or(QString());
  const QString reason = result.reason.value_or(QString());
  if (!result.applied && LeaseTopologyPolicy::refusalMeansFollowing(reason)) {
    // Has to be read before noteFollowing, or the first refusal could not be told from a repeat.
    // Only the first one emits a lease state.
    const bool wasFollowing = d.followingPaneIds.contains(pane);
    d.noteFollowing(pane);
    if (!wasFollowing && !pane.isEmpty()) {
      // Builds a lease state out of the refusal, so lease listeners learn who owns the pane
      // without a LeaseState message.
      DaemonLeaseState lease;
      lease.status = QStringLiteral("following");
      lease.paneId = pane;
      lease.leaseId = result.leaseId.value_or(QString());
      lease.viewportId = d.viewportId;
      lease.reason = reason;
      lease.ownerAccountId = result.ownerAccountId.value_or(QString());
      lease.ownerDeviceId = result.ownerDeviceId.value_or(QString());
      lease.ownerUsername = result.ownerUsername.value_or(QString());
      lease.receivedAtMs = inboundNowMs();
      d.emitLeaseState(lease);
    }
  } else if (result.applied) {
    // An applied resize ends following. A refusal for some other reason matches neither branch and
    // leaves the set alone.
    d.followingPaneIds.remove(pane);
  }
  // Done last, so the waiting caller finds the following set and lease state already up to date
  // when it resumes. An ack without an id has no caller to answer.
  if (ack.requestId) d.requests.resizes.complete(*ack.requestId, result);
}

void DaemonInbound::onLeaseState(const daemon::LeaseState& frame) {
  DaemonClientImpl& d = d_;
  // The fallback to the attached pane serves the following set only; the lease emitted below keeps
  // the frame's own pane id, even when empty.
  const QString pane = frame.paneId.isEmpty() ? d.attachedPaneId.value_or(QString()) : frame.paneId;
  const QString status = frame.status.value_or(QString());
  // Only these two policy answers change the following set. Other states leave it as it was and
  // are just passed on.
  if (LeaseTopologyPolicy::stateMeansDisplaced(status, frame.reason)) {
    d.noteFollowing(pane);
  } else if (LeaseTopologyPolicy::releasedByTopologyChange(status, frame.reason)) {
    d.followingPaneIds.remove(pane);
  }
  DaemonLeaseState lease;
  // A missing status is an empty string for the policy checks above but "unknown" for listeners.
  lease.status = frame.status.value_or(QStringLiteral("unknown"));
  lease.paneId = frame.paneId;
  lease.leaseId = frame.leaseId;
  lease.viewportId = frame.viewportId;
  lease.reason = frame.reason;
  lease.timeoutMs = frame.timeoutMs;
  lease.remainingMs = frame.remainingMs;
  lease.ownerAccountId = frame.ownerAccountId;
  lease.ownerDeviceId = frame.ownerDeviceId;
  lease.ownerUsername = frame.ownerUsername;
  // Stamped on arrival so that remainingMs has a starting point: 12000 left, received at 50000,
  // runs out at 62000.
  lease.receivedAtMs = inboundNowMs();
  d.emitLeaseState(lease);
}

void DaemonInbound::onInputAck(const daemon::InputAck& frame) {
  DaemonClientImpl& d = d_;
  const DaemonInputAck& ack = frame.ack;
  qint64 roundTrip = 0;
  // `roundTrip` counts only after a match. The 0 it starts with is no measurement and must not
  // reach noteRoundTrip.
  const bool matched = d.input.onAck(ack, &roundTrip);
  if (matched) d.noteRoundTrip(roundTrip);
  const QString kind = daemonAckKindName(ack.kind);
  if (d.sinks.diagnosticsEnabled()) {
    Json ctx = Json::object();
    ctx["seq"] = ack.seq;
    ctx["kind"] = kind.toStdString();
    ctx["matched"] = matched;
    // Left out for an unmatched ack, so the log never shows a trip of 0 ms that was not measured.
    if (matched) ctx["ack_rtt_ms"] = roundTrip;
    ctx["route"] = d.diagnosticTransport().toStdString();
    ctx["viewport"] = d.viewportId.toStdString();
    d.sinks.phoneLog(QStringLiteral("input.latency"), QStringLiteral("ack"), ctx);
    // Asked first to spare building the string when debug lines are not wanted.
    if (consoleWants(LogLevel::debug)) {
      consoleLog(u"WD_LAT", QStringLiteral("ack seq=%1 matched=%2 route=%3")
                                .arg(ack.seq)
                                .arg(matched ? "true" : "false")
                                .arg(d.diagnosticTransport()),
                 LogLevel::debug);
    }
  }
  if (!matched) consoleLog(kInboundTag, QStringLiteral("stray InputAck seq=%1 kind=%2").arg(ack.seq).arg(kind));
  // Stray and rejected acks go to listeners as well, so they have to look at the kind themselves.
  if (!d.streamsClosed) d.inputAcks.add(ack);
  if (ack.kind == DaemonAckKind::rejected) {
    consoleLog(kInboundTag,
               QStringLiteral("Input rejected seq=%1 (no attached pane or tmux error)").arg(ack.seq));
  }
}

// Picks the requests to fail by the wording of the message and not by an id, so each match fails
// everything waiting in that table. The checks are independent and case-sensitive: a text with two
// of the phrases fails two tables, and one with none fails no request.
void DaemonInbound::onError(const daemon::Error& error) {
  DaemonClientImpl& d = d_;
  const DaemonError failure = DaemonError::stateError(error.message);
  if (error.message.contains(QLatin1String("list-tree failed"))) d.requests.trees.failAll(failure);
  if (error.message.contains(QLatin1String("tmux command failed"))) d.requests.tmuxCommands.failAll(failure);
  if (error.message.contains(QLatin1String("scrollback failed"))) d.requests.scrollbacks.failAll(failure);
  if (error.message.contains(QLatin1String("viewport slice failed"))) d.requests.viewportSlices.failAll(failure);
  // Matches "file-" anywhere in the text: "file-read failed" also fails a fileList that is waiting
  // at that moment.
  if (error.message.contains(QLatin1String("file-"))) d.requests.files.failAll(failure);
  consoleLog(kInboundTag, QStringLiteral("Server error: ") + error.message);
  // Called for each error, whether or not a table matched.
  if (d.onServerError) d.onServerError(error.message);
}

void DaemonInbound::publishOutputScreen(const daemon::Output& frame, const QString& pane) {
  DaemonClientImpl& d = d_;
  if (d.streamsClosed) return;
  TerminalContentFields fields;
  fields.connectionId = d.connectionId.value_or(QString());
  fields.content = frame.data;
  fields.paneWidth = static_cast<int>(frame.paneWidth);
  fields.paneHeight = static_cast<int>(frame.paneHeight);
  fields.cursorX = static_cast<int>(frame.cursorX);
  fields.cursorY = static_cast<int>(frame.cursorY);
  fields.cursorVisible = frame.cursorVisible;
  fields.alternateOn = frame.alternateOn;
  fields.bracketedPasteOn = frame.bracketedPasteOn;
  fields.mouseReportingOn = frame.mouseReportingOn;
  // With no known pane the field keeps its default and is not set to an empty id.
  if (!pane.isEmpty()) fields.paneId = pane;
  // Marks the content with the attach generation in force when it is published.
  fields.attachGeneration = d.attachGeneration;
  d.output.add(TerminalContent(std::move(fields)));
}

void DaemonInbound::recordIncomingUsage(const std::optional<QString>& type, qint64 wireBytes) {
  if (wireBytes <= 0) return;
  // No category means that the bytes are counted elsewhere, so nothing is recorded here.
  if (const std::optional<UsageCategory> category = incomingUsageCategory(type)) {
    d_.sinks.recordUsage(*category, wireBytes, 0);
  }
}

// Has three outcomes: a missing type is daemonControl, a listed type gives its table entry, and an
// unlisted one, for instance "Error", is daemonControl again, so a new message type is still
// counted.
std::optional<UsageCategory> DaemonInbound::incomingUsageCategory(const std::optional<QString>& type) {
  if (!type) return UsageCategory::daemonControl;
  // The five nullopt entries are the same screen types that onFrame sets apart, and the two lists
  // must agree. Without an entry such a type would fall to daemonControl and could be counted
  // twice.
  static const QHash<QString, std::optional<UsageCategory>> table = {
      {QStringLiteral("Output"), std::nullopt},
      {QStringLiteral("TerminalCheckpoint"), std::nullopt},
      {QStringLiteral("TerminalPatch"), std::nullopt},
      {QStringLiteral("TerminalJournal"), std::nullopt},
      {QStringLiteral("VtBytes"), std::nullopt},
      {QStringLiteral("Tree"), UsageCategory::sessionTreeDaemon},
      {QStringLiteral("ScrollbackChunk"), UsageCategory::terminalHistory},
      {QStringLiteral("ViewportSlice"), UsageCategory::terminalHistory},
      {QStringLiteral("FileReadResult"), UsageCategory::fileRead},
      {QStringLiteral("FilePreviewResult"), UsageCategory::fileRead},
      {QStringLiteral("FileWriteResult"), UsageCategory::fileWrite},
      {QStringLiteral("FileListResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileStatResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileRenameResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileDeleteResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileMkdirResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileRecentResult"), UsageCategory::fileMetadata},
      {QStringLiteral("FileError"), UsageCategory::fileMetadata},
      {QStringLiteral("AuthOk"), UsageCategory::auth},
      {QStringLiteral("AuthFail"), UsageCategory::auth},
      {QStringLiteral("InputAck"), UsageCategory::terminalInput},
      {QStringLiteral("ResizeAck"), UsageCategory::daemonResize},
      {QStringLiteral("ViewportReleaseAck"), UsageCategory::daemonLease},
      {QStringLiteral("LeaseState"), UsageCategory::daemonLease},
      {QStringLiteral("CommandResult"), UsageCategory::daemonCommand},
      {QStringLiteral("SessionCreated"), UsageCategory::daemonCommand},
      {QStringLiteral("Pong"), UsageCategory::daemonKeepalive},
  };
  const auto it = table.constFind(*type);
  // A listed nullopt and a missing key differ: the first means do not count, the second takes the
  // default. The explicit optional gives both branches one type.
  return it == table.constEnd() ? std::optional<UsageCategory>(UsageCategory::daemonControl) : it.value();
}

}  // namespace wendrake
