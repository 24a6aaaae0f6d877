#pragma once
// The one pane followed over the hub: its subscription, the three frame types that
// carry its screen ("terminal_content", "terminal_delta", "terminal_content_meta")
// with the ordering rules that decide which are applied, the applied screens on
// contents(), and the one-off "request_pane_content". The subscription and the
// stream cursor live in the link's book, where the reconnect reads them.
// Event-loop only; nothing here throws to a caller except the frame handler, whose
// malformed frames the dispatch reports.

#include <map>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/services/terminal/terminal_content.h"
#include "runtime/async/alive.h"
#include "runtime/async/completer.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class HubLink;

inline constexpr Millis kHubPaneContentTimeout{5'000};
// An unchanged meta frame is published at most this often.
inline constexpr qint64 kHubTerminalMetaRepeatMs = 1'000;
inline constexpr qint64 kHubTerminalDiagRepeatMs = 2'000;
// The most rows a delta may name when the pane's height says nothing sensible: tmux
// makes no window taller than this.
inline constexpr int kHubTerminalMaxRows = 10'000;

class HubTerminalStream {
 public:
  explicit HubTerminalStream(HubLink& link);
  ~HubTerminalStream();
  HubTerminalStream(const HubTerminalStream&) = delete;
  HubTerminalStream& operator=(const HubTerminalStream&) = delete;

  // Follows one pane; the same pane again keeps the cursor and the screen. Without
  // a channel the link connects at once and subscribes after registering.
  void subscribe(const QString& nodeIp, const QString& paneId, const QString& connectionId);
  void unsubscribe();

  // The screens of the applied frames.
  Stream<TerminalContent>& contents() { return contents_; }

  // One screen of a pane, none unless healthy, after 5 s or on transport loss.
  QCoro::Task<std::optional<TerminalContent>> requestPaneContent(QString nodeIp, QString paneId,
                                                                 std::optional<int> maxLines = std::nullopt);

  // One frame of the three types, after accounting and protocol proof; throws on a
  // field of the wrong JSON type.
  void handleFrame(const QString& type, const Json& frame, qint64 wireBytes);
  // "pane_content_response".
  void handlePaneContentResponse(const Json& frame);
  // Completes every open screen request with none.
  void drainPending();

  // A frame's pane matches when nothing narrower is subscribed, or it names that pane.
  static bool paneMatchesSubscription(const std::optional<QString>& framePaneId,
                                      const std::optional<QString>& subscribedPaneId);

  const std::optional<TerminalContent>& currentContent() const { return content_; }
  std::size_t pendingPaneContentCount() const { return pendingPaneContent_.size(); }

 private:
  bool _isActiveTerminalFrame(const Json& frame, const QString& type);
  bool _terminalFrameAdvances(const Json& frame, const QString& type);
  void _markTerminalFrameApplied(const Json& frame);
  void _resetTerminalStreamCursor();
  void _writeDiag(const Json& frame, const QString& type, const TerminalContent& screen);

  HubLink& link_;
  std::optional<TerminalContent> content_;  // the base of deltas and meta frames
  qint64 lastEmitMs_ = 0;
  std::optional<QString> lastDiagKey_;
  qint64 lastDiagMs_ = 0;
  std::map<QString, Completer<std::optional<TerminalContent>>> pendingPaneContent_;
  Stream<TerminalContent> contents_;
  AliveFlag alive_;
};

}  // namespace wendrake
