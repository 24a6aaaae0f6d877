/*
 * Keeps a local copy of one remote pane's screen and publishes it as frames change it. A frame is
 * checked against the subscription and the epoch and sequence cursor in the link's book, its size
 * is recorded, the next screen is built, and then the cursor moves and the screen is stored and
 * published. A full frame supplies the base that deltas and meta frames build on, so those are
 * dropped until one has been applied. One-off screen requests run apart from this: they wait in a
 * map by request id until a reply, a time-out or a drain ends them.
 */
#include "app/services/hub/hub_terminal_stream.h"

#include <algorithm>
#include <stdexcept>

#include "app/services/hub/hub_link.h"
#include "app/services/hub/hub_outbound_messages.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/terminal/terminal_link_extractor.h"
#include "app/services/terminal/terminal_usage_telemetry.h"
#include "runtime/async/await_within.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

void streamLog(const QString& message) { consoleLog(u"HubProvider", message); }

[[noreturn]] void streamWrongType(std::string_view key, const char* expected) {
  throw std::runtime_error(std::string("\"") + std::string(key) + "\" is not " + expected);
}

// Absent or null gives none; another JSON type fails the frame.
std::optional<QString> streamFrameText(const Json& frame, std::string_view key) {
  const Json* value = json::member(frame, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) streamWrongType(key, "a text");
  return QString::fromStdString(value->get<std::string>());
}

std::optional<qint64> streamFrameNumber(const Json& frame, std::string_view key) {
  const Json* value = json::member(frame, key);
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_number_integer()) return value->get<qint64>();
  // The fraction is cut off toward zero, so 12.7 reads as 12.
  if (value->is_number_float()) return qint64(value->get<double>());
  streamWrongType(key, "a number");
}

std::optional<int> streamFrameInt(const Json& frame, std::string_view key) {
  const auto n = streamFrameNumber(frame, key);
  return n ? std::optional<int>(int(*n)) : std::nullopt;
}

std::optional<bool> streamFrameBool(const Json& frame, std::string_view key) {
  const Json* value = json::member(frame, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) streamWrongType(key, "a bool");
  return value->get<bool>();
}

std::optional<QList<TerminalLinkCandidate>> streamFrameLinks(const Json& frame) {
  const Json* value = json::member(frame, "terminal_links");
  // Only an absent key gives none here. A null goes on to the extractor, and an error from it
  // becomes the exception that fails the frame.
  if (!value) return std::nullopt;
  auto links = TerminalLinkExtractor::candidatesFromWire(*value);
  if (!links) throw std::runtime_error(links.error().toStdString());
  return std::move(links).value();
}

bool streamHasEpochAndSeq(const Json& frame) {
  const Json* epoch = json::member(frame, "stream_epoch");
  const Json* seq = json::member(frame, "seq");
  // Both fields are needed to place a frame in the stream. With just one of them the frame skips
  // the order check and leaves the cursor where it was.
  return epoch && !epoch->is_null() && seq && !seq->is_null();
}

// The fields a full screen and a pane content reply share.
TerminalContentFields streamScreenFields(const Json& frame) {
  TerminalContentFields f;
  // These screens stand alone, with no earlier one to take missing values from, so each absent
  // size, cursor or mode field gets a fixed default, such as 80 by 24 for the pane.
  f.paneWidth = streamFrameInt(frame, "pane_width").value_or(80);
  f.paneHeight = streamFrameInt(frame, "pane_height").value_or(24);
  f.cursorX = streamFrameInt(frame, "cursor_x").value_or(0);
  f.cursorY = streamFrameInt(frame, "cursor_y").value_or(0);
  f.cursorVisible = streamFrameBool(frame, "cursor_visible").value_or(true);
  f.alternateOn = streamFrameBool(frame, "alternate_on").value_or(false);
  f.bracketedPasteOn = streamFrameBool(frame, "bracketed_paste_on").value_or(false);
  f.mouseReportingOn = streamFrameBool(frame, "mouse_reporting_on").value_or(false);
  f.paneId = streamFrameText(frame, "pane_id");
  f.terminalLinks = streamFrameLinks(frame);
  return f;
}

// What a delta and a meta frame replace on the screen they build on.
TerminalContentUpdate streamFrameUpdate(const Json& frame, qint64 seq) {
  TerminalContentUpdate u;
  // Latency and sequence are set even when the frame lacks them. The optional fields below stay
  // none instead of getting a default, which lets the caller tell "not sent" from a real value.
  u.latency = streamFrameNumber(frame, "latency").value_or(0);
  u.terminalSeq = seq;
  u.terminalStreamEpoch = streamFrameText(frame, "stream_epoch");
  u.terminalLinks = streamFrameLinks(frame);
  u.paneWidth = streamFrameInt(frame, "pane_width");
  u.paneHeight = streamFrameInt(frame, "pane_height");
  u.paneMode = streamFrameText(frame, "pane_mode");
  u.cursorX = streamFrameInt(frame, "cursor_x");
  u.cursorY = streamFrameInt(frame, "cursor_y");
  u.cursorVisible = streamFrameBool(frame, "cursor_visible");
  u.alternateOn = streamFrameBool(frame, "alternate_on");
  u.bracketedPasteOn = streamFrameBool(frame, "bracketed_paste_on");
  u.mouseReportingOn = streamFrameBool(frame, "mouse_reporting_on");
  u.paneId = streamFrameText(frame, "pane_id");
  return u;
}

bool streamSameVisibleScreen(const TerminalContent& a, const TerminalContent& b) {
  // Latency, sequence, epoch and links are not compared, so a meta frame that changes nothing else
  // counts as a repeat.
  return a.content() == b.content() && a.cursorX() == b.cursorX() && a.cursorY() == b.cursorY() &&
         a.cursorVisible() == b.cursorVisible() && a.paneWidth() == b.paneWidth() &&
         a.paneHeight() == b.paneHeight() && a.alternateOn() == b.alternateOn() && a.paneMode() == b.paneMode() &&
         a.bracketedPasteOn() == b.bracketedPasteOn() && a.mouseReportingOn() == b.mouseReportingOn();
}

// A delta row must lie on the screen it changes: applying one pads the text up to
// its row, so a row far below the pane would cost as many line feeds.
int streamRowLimit(int paneHeight) {
  // A height of 24 gives 24; 0 or a negative height gives 10,000, and so does 20,000.
  return paneHeight >= 1 ? std::min(paneHeight, kHubTerminalMaxRows) : kHubTerminalMaxRows;
}

QString streamOrNull(const std::optional<QString>& text) { return text.value_or(QStringLiteral("null")); }

}  // namespace

HubTerminalStream::HubTerminalStream(HubLink& link) : link_(link) {}

// Requests still waiting get none, so that their callers are not left to run into the time-out.
HubTerminalStream::~HubTerminalStream() { drainPending(); }

bool HubTerminalStream::paneMatchesSubscription(const std::optional<QString>& framePaneId,
                                                const std::optional<QString>& subscribedPaneId) {
  // Without a subscribed pane any frame matches. Once a pane is subscribed, a frame that names no
  // pane is refused.
  if (!subscribedPaneId || subscribedPaneId->isEmpty()) return true;
  return framePaneId && !framePaneId->isEmpty() && *framePaneId == *subscribedPaneId;
}

void HubTerminalStream::subscribe(const QString& nodeIp, const QString& paneId, const QString& connectionId) {
  HubLinkBook& book = link_.book();
  // Compared before the book is overwritten below, or a change of pane would go unnoticed and
  // deltas for the new pane would be applied to the old pane's screen. A new connection id for the
  // same pane also starts over.
  if (book.terminalConnectionId != connectionId || book.terminalNodeIp != nodeIp || book.terminalPaneId != paneId) {
    _resetTerminalStreamCursor();
  }
  book.terminalConnectionId = connectionId;
  book.terminalNodeIp = nodeIp;
  book.terminalPaneId = paneId;
  const HubPhase phase = link_.currentHubState().phase;
  // An open transport is enough; the subscription does not wait for the first accepted frame.
  if (phase == HubPhase::transportOpen || phase == HubPhase::protocolHealthy) {
    link_.send(subscribeTerminalMessage(nodeIp, paneId));
    streamLog(QStringLiteral("Terminal subscribe: %1:%2 (conn=%3)").arg(nodeIp, paneId, connectionId));
    return;
  }
  Json ctx = Json::object();
  ctx["node_ip"] = json::toStd(nodeIp);
  ctx["pane_id"] = json::toStd(paneId);
  Telemetry::instance().warn(QStringLiteral("hub.terminal"), QStringLiteral("subscribe_while_disconnected"), ctx);
  // connect() cancels the scheduled reconnect; its registration sends the subscription.
  link_.connect();
}

void HubTerminalStream::unsubscribe() {
  HubLinkBook& book = link_.book();
  book.terminalLossAt.reset();
  book.terminalLossReason.reset();
  // Without a connection id _isActiveTerminalFrame refuses every frame, so those still on their
  // way after the unsubscribe are not applied.
  book.terminalConnectionId.reset();
  book.terminalNodeIp.reset();
  book.terminalPaneId.reset();
  _resetTerminalStreamCursor();
  link_.send(unsubscribeTerminalMessage());
  streamLog(QStringLiteral("Terminal unsubscribe"));
}

void HubTerminalStream::_resetTerminalStreamCursor() {
  HubLinkBook& book = link_.book();
  // The screen and the cursor go together: a kept screen with no epoch would let a delta of
  // another stream through as its base, and a kept cursor could reject the new stream's first
  // frames.
  content_.reset();
  book.terminalStreamEpoch.reset();
  book.terminalLastSeq = 0;
}

bool HubTerminalStream::_isActiveTerminalFrame(const Json& frame, const QString& type) {
  const HubLinkBook& book = link_.book();
  if (!book.terminalConnectionId) return false;
  const std::optional<QString> node = streamFrameText(frame, "node_ip");
  // A frame without a node is let through, unlike one without a pane below, which is refused when
  // a pane is subscribed.
  if (node && *node != book.terminalNodeIp) {
    streamLog(QStringLiteral("Discarded stale %1 from %2 (subscribed to %3)").arg(type, *node, streamOrNull(book.terminalNodeIp)));
    return false;
  }
  const std::optional<QString> pane = streamFrameText(frame, "pane_id");
  if (!paneMatchesSubscription(pane, book.terminalPaneId)) {
    streamLog(QStringLiteral("Discarded stale %1 for pane %2 (subscribed to %3)")
                  .arg(type, streamOrNull(pane), streamOrNull(book.terminalPaneId)));
    return false;
  }
  return true;
}

bool HubTerminalStream::_terminalFrameAdvances(const Json& frame, const QString& type) {
  // A frame that lacks either field cannot be ordered and is accepted as it comes.
  if (!streamHasEpochAndSeq(frame)) return true;
  const HubLinkBook& book = link_.book();
  const QString epoch = streamFrameText(frame, "stream_epoch").value_or(QString());
  const qint64 seq = streamFrameNumber(frame, "seq").value_or(0);
  // With epoch "a" and last sequence 7 in the book, "a" with 7 or less is dropped and "a" with 8
  // passes. Under another epoch the numbers are not compared, since a new stream may count from
  // the start again.
  if (book.terminalStreamEpoch == epoch && seq <= book.terminalLastSeq) {
    streamLog(QStringLiteral("Discarded old %1 seq=%2 epoch=%3 (last=%4)").arg(type).arg(seq).arg(epoch).arg(book.terminalLastSeq));
    return false;
  }
  // A full screen needs no base, so it may open a new epoch; a delta or meta frame of that epoch
  // has to wait for it.
  if (type == QLatin1String("terminal_content")) return true;
  // With no epoch in the book yet the frame passes here, but handleFrame still drops a delta or
  // meta frame when it holds no screen.
  if (!book.terminalStreamEpoch || *book.terminalStreamEpoch == epoch) return true;
  streamLog(QStringLiteral("Discarded %1 frame for new epoch=%2 before snapshot (last=%3)")
                .arg(type, epoch, *book.terminalStreamEpoch));
  return false;
}

void HubTerminalStream::_markTerminalFrameApplied(const Json& frame) {
  if (!streamHasEpochAndSeq(frame)) return;
  HubLinkBook& book = link_.book();
  book.terminalStreamEpoch = streamFrameText(frame, "stream_epoch");
  book.terminalLastSeq = streamFrameNumber(frame, "seq").value_or(0);
}

void HubTerminalStream::handleFrame(const QString& type, const Json& frame, qint64 wireBytes) {
  const bool full = type == QLatin1String("terminal_content");
  const bool meta = type == QLatin1String("terminal_content_meta");
  const std::optional<QString> paneId = streamFrameText(frame, "pane_id");
  const std::optional<QString> epoch = streamFrameText(frame, "stream_epoch");
  const qint64 seq = streamFrameNumber(frame, "seq").value_or(0);

  // Accounting only: the text the frame carries.
  qint64 payloadBytes = 0;
  std::optional<QString> text;
  const Json* rows = nullptr;
  if (full) {
    text = streamFrameText(frame, "content");
    payloadBytes = text ? text->toUtf8().size() : 0;
  } else if (!meta) {
    rows = json::member(frame, "rows");
    if (rows && !rows->is_null() && !rows->is_array()) streamWrongType("rows", "a list");
    // Missing or null rows count as 2 bytes; a meta frame keeps the 0 set above.
    payloadBytes = rows && rows->is_array() ? qint64(json::dump(*rows).size()) : 2;
  }

  const bool active = _isActiveTerminalFrame(frame, type);
  // The order check runs only for a frame of the subscribed pane, since the cursor says nothing
  // about other panes.
  const bool advances = active && _terminalFrameAdvances(frame, type);
  const HubLinkBook& book = link_.book();
  // Recorded ahead of the return below, so that discarded frames are counted too. The dropped flag
  // covers just the subscription and order checks, not a delta that finds no screen.
  TerminalUsageTelemetry::instance().record(TerminalUsageFrame{
      .connectionId = book.terminalConnectionId.value_or(QStringLiteral("unknown")),
      .contentBytes = payloadBytes,
      .contentFrame = full,
      .dropped = !advances,
      .frameKind = type,
      .paneId = paneId,
      .payloadBytes = payloadBytes,
      .transport = QStringLiteral("hub_ws"),
      .wireBytes = wireBytes,
      .metaFrame = meta,
      .seq = seq,
      .streamEpoch = epoch,
      .syncMode = type,
  });
  if (!advances) return;

  std::optional<TerminalContent> next;
  if (full) {
    TerminalContentFields f = streamScreenFields(frame);
    f.connectionId = book.terminalConnectionId.value_or(QString());
    // The text is fitted to the pane height read from this frame, or to 24 rows when it has none,
    // so later row deltas address the same lines.
    f.content = TerminalSyncEngine::normalizeVisibleLines(text.value_or(QString()), f.paneHeight).join(QLatin1Char('\n'));
    f.latency = streamFrameNumber(frame, "latency").value_or(0);
    f.paneMode = streamFrameText(frame, "pane_mode").value_or(QString());
    f.terminalStreamEpoch = epoch;
    f.terminalSeq = seq;
    next = TerminalContent(std::move(f));
  } else if (!content_) {
    // Leaving here does not move the cursor, so a full screen with the same epoch and sequence is
    // still accepted afterwards.
    streamLog(QStringLiteral("Discarded %1 before first snapshot").arg(type));
    return;
  } else {
    TerminalContentUpdate update = streamFrameUpdate(frame, seq);
    if (!meta) {
      QList<TerminalRowDelta> deltas;
      // A height sent with the delta replaces the held one for the check. On a 24-row screen a
      // delta that sets the height to 40 may name row 39, while row 40 fails the frame.
      const int rowLimit = streamRowLimit(update.paneHeight.value_or(content_->paneHeight()));
      if (rows && rows->is_array()) {
        for (const Json& row : *rows) {
          // An entry that is not an object is skipped, but an object that cannot be read fails the
          // whole frame, so no delta is applied in part.
          if (!row.is_object()) continue;
          auto delta = TerminalRowDelta::fromJson(row);
          if (!delta) throw std::runtime_error(delta.error().toStdString());
          if (delta.value().y >= rowLimit) {
            throw std::runtime_error(
                QStringLiteral("row delta at row %1 of a %2-row screen").arg(delta.value().y).arg(rowLimit).toStdString());
          }
          deltas.push_back(std::move(delta).value());
        }
      }
      // Rows are applied to the held text in one step. A meta frame does not come here and leaves
      // the content of its update unset.
      update.content = TerminalSyncEngine::applyDelta(content_->content(), deltas);
    }
    next = content_->copyWith(update);
  }

  // Comes after all the parsing that can throw. A malformed frame therefore leaves both cursor and
  // screen as they were, and a good frame with the same sequence can still be applied.
  _markTerminalFrameApplied(frame);
  // The new screen is copied in, because it is still needed below for the comparison and for
  // publishing.
  const std::optional<TerminalContent> previous = std::exchange(content_, next);
  const qint64 now = Clock::current().wallMillis();
  // The screen is already stored, so a skipped repeat still serves as the base of the next delta.
  // The emit time is not moved here, so steady repeats get through once a second has passed: 400
  // ms after the last publication is held back, 1,000 ms is not.
  if (meta && previous && streamSameVisibleScreen(*previous, *next) && now - lastEmitMs_ < kHubTerminalMetaRepeatMs) return;
  _writeDiag(frame, type, *next);
  lastEmitMs_ = now;
  contents_.add(*next);
}

void HubTerminalStream::_writeDiag(const Json& frame, const QString& type, const TerminalContent& screen) {
  const HubLinkBook& book = link_.book();
  const QString node = streamFrameText(frame, "node_ip").value_or(QString());
  const QString pane = streamFrameText(frame, "pane_id").value_or(QString());
  const QString dims = QStringLiteral("%1x%2").arg(screen.paneWidth()).arg(screen.paneHeight());
  const QString epoch = streamOrNull(screen.terminalStreamEpoch());
  // The key covers what tells one applied frame from the next, including its sequence. A frame
  // with a new sequence is therefore written at once, and only a repeat with the same values is
  // held back.
  const QString key = QStringList{node,
                                  pane,
                                  dims,
                                  QString::number(screen.content().size()),
                                  QString::number(screen.latency()),
                                  screen.alternateOn() ? QStringLiteral("true") : QStringLiteral("false"),
                                  type,
                                  epoch,
                                  QString::number(screen.terminalSeq())}
                          .join(QLatin1Char(':'));
  const qint64 now = Clock::current().wallMillis();
  // The limit is inclusive: an equal key is held back at 2,000 ms and written at 2,001. The time
  // moves only when an entry is written, so repeats do not extend the pause.
  if (key == lastDiagKey_ && now - lastDiagMs_ <= kHubTerminalDiagRepeatMs) return;
  lastDiagKey_ = key;
  lastDiagMs_ = now;
  Json ctx = Json::object();
  ctx["conn"] = json::toStd(book.terminalConnectionId.value_or(QString()));
  ctx["node"] = json::toStd(node);
  ctx["pane"] = json::toStd(pane);
  ctx["dims"] = json::toStd(dims);
  ctx["len"] = screen.content().size();
  ctx["latency"] = screen.latency();
  ctx["alt"] = screen.alternateOn();
  ctx["seq"] = screen.terminalSeq();
  ctx["epoch"] = json::textOrNull(screen.terminalStreamEpoch());
  link_.diag(type, ctx);
}

// The texts are taken by value because a coroutine may outlive the caller's arguments while it is
// suspended.
QCoro::Task<std::optional<TerminalContent>> HubTerminalStream::requestPaneContent(QString nodeIp, QString paneId,
                                                                                  std::optional<int> maxLines) {
  if (link_.currentHubState().phase != HubPhase::protocolHealthy) co_return std::nullopt;
  const AliveToken alive = alive_.token();
  const QString id = link_.nextRequestId();
  Completer<std::optional<TerminalContent>> pending;
  // Registered before the request is sent, so that a reply finds its entry.
  pendingPaneContent_.emplace(id, pending);
  link_.send(requestPaneContentMessage(nodeIp, paneId, id, maxLines));
  auto answer = co_await awaitWithin(pending.future(), kHubPaneContentTimeout);
  // The stream may be destroyed during the wait, so the token taken earlier is checked before the
  // map is touched. An answered or drained request has already left the map.
  if (!answer && alive) pendingPaneContent_.erase(id);
  // The outer optional is empty after a time-out, the inner one after a drain; the caller sees
  // none in both cases.
  co_return answer ? std::move(*answer) : std::nullopt;
}

void HubTerminalStream::handlePaneContentResponse(const Json& frame) {
  const Json* idValue = json::member(frame, "request_id");
  if (!idValue || !idValue->is_string()) return;
  const QString id = QString::fromStdString(idValue->get<std::string>());
  // A reply that comes after the time-out finds no entry and is ignored.
  if (!pendingPaneContent_.contains(id)) return;
  // Read before the entry goes: a malformed reply leaves the request to its time-out.
  TerminalContentFields f = streamScreenFields(frame);
  // Unlike a streamed full screen, the text is taken as it came, not fitted to the pane height,
  // and the connection, epoch and sequence are not set. The screen goes to the requester alone and
  // does not touch the stream's base.
  f.content = streamFrameText(frame, "content").value_or(QString());
  auto it = pendingPaneContent_.find(id);
  // Copied out because erasing destroys the entry. The entry goes before completion, so code that
  // runs on the answer no longer finds the request open.
  Completer<std::optional<TerminalContent>> pending = it->second;
  pendingPaneContent_.erase(it);
  if (pending.isCompleted()) return;
  pending.complete(TerminalContent(std::move(f)));
}

void HubTerminalStream::drainPending() {
  // The map is emptied before anything is completed. If a completion leads to a new request, that
  // one enters the fresh map and neither disturbs this loop nor is drained with the old ones.
  auto taken = std::exchange(pendingPaneContent_, {});
  for (auto& [id, pending] : taken) {
    if (!pending.isCompleted()) pending.complete(std::nullopt);
  }
}

}  // namespace wendrake
