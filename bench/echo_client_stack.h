#pragma once
// The whole client as `make run` starts it, for the echo benchmarks: signed in to a
// hub, the fleet learned, the direct route planned and probed, one pane's screen
// open. Real clock, real event loop. The peers (hub and daemon) are the caller's.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QTemporaryDir>
#include <QWebSocket>
#include <Qt>

#include "bench/event_pump.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_accounts.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_test_daemon.h"

class QWidget;

namespace wendrake {

class AnsiTextView;
class Navigator;
class TerminalScreen;

// The prompt line of a screen text: the last line that starts with "$", without
// colours and trailing blanks.
QString echoBenchPromptLine(const QString& ansi);

// A bare WebSocket client of a daemon: it sends frames as given and keeps the prompt
// row (row 0) as the screen frames so far show it, with the time it last changed.
struct EchoWatcher {
  EchoWatcher();
  void send(const Json& map);

  QWebSocket socket;
  QString promptRow;
  std::chrono::steady_clock::time_point promptChangedAt;
  bool authenticated = false;
};

// "<what>: Type n.nn ..." for the messages from `from` on that `counted` takes, by
// type, each count over `per`.
QString echoBenchMessageCounts(const QString& what, const std::vector<peers::DaemonMessage>& messages, std::size_t from,
                               const std::function<bool(const peers::DaemonMessage&)>& counted, double per);

// Fresh screens the client asked its daemon for while typing ("Attach" after the
// first attach, from `from` on, of the messages `counted` takes), per 100 echoes.
double echoBenchSnapshotsPer100(const std::vector<peers::DaemonMessage>& messages, std::size_t from,
                                const std::function<bool(const peers::DaemonMessage&)>& counted, double echoes);

// One "Input" of one byte, numbered `seq`.
Json echoBenchInput(char c, qint64 seq);

struct EchoClientTarget {
  QString hubUrl;        // the hub's WebSocket address
  QString refreshToken;  // a session the hub accepts for the signed-in user
  QString connectionId;  // the machine as the client knows it
  QString sessionName;
  QString paneId;
};

// The peers of the benchmarks that sign a whole client in: a test hub with one
// account that owns a tmux test daemon's machine.
struct TmuxBenchPeers {
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  peers::TmuxTestDaemon daemon;
  std::unique_ptr<peers::TmuxHubFleet> fleet;

  // Listening, the account made and its machine granted; the reason otherwise.
  QString start();
  // A client's way to the demo pane, with a fresh session of the account.
  EchoClientTarget target();
};

class EchoClientStack {
 public:
  EchoClientStack();
  ~EchoClientStack();
  EchoClientStack(const EchoClientStack&) = delete;
  EchoClientStack& operator=(const EchoClientStack&) = delete;

  // Signs in, waits for the machine, opens the pane and waits for its prompt in the
  // view record; the reason when any step fails, else empty.
  QString open(const EchoClientTarget& target);

  TerminalScreen& screen() const { return *screen_; }
  ProviderContainer& container() const { return *container_; }
  QString promptLine() const;
  // A key press and release sent to the terminal view.
  void key(int code, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

 private:
  QTemporaryDir folders_;
  QString previousRoot_;
  FakeSecureStore secure_;
  std::unique_ptr<PreferenceStore> prefs_;
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription accountRecord_;
  std::unique_ptr<QWidget> window_;
  Navigator* navigator_ = nullptr;
  TerminalScreen* screen_ = nullptr;
  AnsiTextView* view_ = nullptr;
};

}  // namespace wendrake
