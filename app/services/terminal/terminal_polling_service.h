#pragma once
// Follows the screen of the session's current pane: the daemon client's output stream
// in daemon I/O mode, the hub's terminal stream of the subscribed pane in hub I/O
// mode. Every accepted frame is recorded in the state, reported to the session
// service, kept by the connection preloader and republished on contentStream, in
// arrival order, without throttling. In daemon mode with the scrollback mode "auto"
// it also keeps the pane's history, fetched in chunks, and attaches it to each frame.
//
// Single-threaded. Everything it uses is reached through TerminalPollingDeps at the
// moment of use; the session service through TerminalPollingSessionPort. Every
// operation returns without raising; awaited work checks the stopped flag (and the
// holder's life) after each await.

#include <functional>
#include <memory>
#include <optional>

#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/terminal/terminal_content.h"
#include "runtime/async/stream.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class DaemonClient;
class TerminalPollingSessionPort;
struct AppSettings;
struct Connection;
struct MeshState;
struct ScrollbackCache;
struct DaemonScrollbackChunk;

// What the polling service uses of the other holders. Each getter is called at the
// moment of use, so a holder is created only when the service first needs it.
struct TerminalPollingDeps {
  std::function<TerminalPollingSessionPort&()> port;
  // Null while there is no daemon client.
  std::function<DaemonClient*()> daemon;
  std::function<const AppSettings&()> settings;
  std::function<const MeshState&()> mesh;
  std::function<void(const QString& connectionId, const QString& paneId, int column, int row, bool visible)>
      updateCursorPosition;
  std::function<std::optional<Connection>(const QString& connectionId)> connectionById;
  // The display's size in cells (columns x rows) and its update from the pane's size.
  std::function<QSize()> displayCells;
  std::function<void(int columns, int rows)> updatePaneDimensions;
  // The hub's followed pane: its frames, following a pane, and dropping it. The drop
  // does nothing while the hub client was not created yet.
  std::function<Stream<TerminalContent>&()> hubFrames;
  std::function<void(const QString& nodeIp, const QString& paneId, const QString& connectionId)> subscribeHubTerminal;
  std::function<void()> unsubscribeHubTerminal;
  std::function<QCoro::Task<std::optional<TerminalContent>>(QString nodeIp, QString paneId)> requestHubPaneContent;
};

struct ScrollbackRequestOptions {
  bool older = false;          // the chunk above the loaded window
  bool refreshNewest = false;  // the daemon's newest lines again
};

class TerminalPollingNotifier final : public Notifier<TerminalPollingState> {
 public:
  // Reads the scrollback-lines setting into the line cap.
  explicit TerminalPollingNotifier(TerminalPollingDeps deps);
  // Disposal: stops every timer and subscription and closes the content stream.
  ~TerminalPollingNotifier() override;

  // Follows the session's current pane; nothing when already running.
  void start();
  // Stops following and unsubscribes the pane at the hub; keeps lastContent and the
  // cached history.
  void stop();
  // Drops the subscriptions when running, then starts again (the I/O mode is read anew).
  void restart();

  // A fresh full screen of the current pane from its producer.
  QCoro::Task<void> requestSnapshot(QString reason);
  // Fetches a history chunk of the current pane; one at a time, a request made while
  // one is in flight is dropped.
  QCoro::Task<void> requestScrollback(QString reason, ScrollbackRequestOptions options = {});
  // A mouse-wheel scroll of `lines` (positive toward older output) at the cell.
  QCoro::Task<void> scrollAndCapture(int lines, std::optional<int> col = std::nullopt,
                                     std::optional<int> row = std::nullopt);

  // The republished frames, delivered on a later turn in publish order.
  Stream<TerminalContent>& contentStream();

  // Called by the owner of a followed stream when it fails or ends: the daemon side
  // asks the session service to resume, the hub side resubscribes itself.
  void daemonStreamFailed(const QString& error);
  void daemonStreamEnded();
  void hubStreamFailed(const QString& error);
  void hubStreamEnded();

  bool isStopped() const;
  const ScrollbackCache& scrollbackCache() const;
  bool isFetchingScrollback() const;

  struct Members;

 private:
  void _onDaemonFrame(const TerminalContent& content);
  void _onHubFrame(const TerminalContent& content);
  void _markFrame(const TerminalContent& content, TerminalIOMode transport);
  void _rememberLastSeen(const TerminalContent& content);
  void _publish(const TerminalContent& content);
  void _subscribeHubPane();
  void _armHubWatchdog();
  void _onHubWatchdog();
  void _recoverHubTerminal(const QString& reason);
  void _resumeDaemonTerminal(const QString& reason);
  QCoro::Task<void> _resumeDaemonTerminalTask(QString reason);
  void _recoverDaemonTransport(const QString& reason);
  void _cancelFollowing();
  QCoro::Task<void> _refreshTree();
  QCoro::Task<void> _requestHubSnapshot(QString reason);

  // The history side.
  void _checkViewportReset(const TerminalContent& content);
  TerminalContent _attachHistory(const TerminalContent& content);
  void _scrollbackFollowUp(const TerminalContent& content);
  void _resetScrollbackCache();
  void _clearInitialRetry();
  void _scheduleInitialRetry(const QString& error, const QString& pane, int columns, const QString& reason);
  void _onInitialRetryTimer();
  void _mergeFetchedChunk(const DaemonScrollbackChunk& chunk, const QString& reason, ScrollbackRequestOptions options,
                          const QString& pane, int columns);
  bool _usesLocalScrollback(const TerminalContent& content);
  bool _matchesDisplayGeometry(const TerminalContent& content) const;
  void _logGeometryMismatch(const QString& reason, const TerminalContent& content) const;

  std::unique_ptr<Members> m_;
};

}  // namespace wendrake
