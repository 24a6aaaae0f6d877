// Mouse reports of a session in hub I/O mode, against the test hub on loopback: they
// travel as "terminal_input" of kind "hex", and a refused one is not kept for later.
#include "app/models/tmux_cursor.h"
#include "tests/app/services/session/session_road_fixture.h"

namespace wendrake {
namespace {

class SessionPointerRoad : public testing::SessionRoadTest {
 protected:
  // The session serves c1 over the hub, attached to %1.
  void attachOverTheHub() {
    signInWithMachine(daemon.url());
    service().clearForTransition(QStringLiteral("c1"));
    MeshStateNotifier& mesh = container->read(meshStateProvider);
    mesh.initMachine(QStringLiteral("c1"));
    mesh.setCursor(QStringLiteral("c1"), TmuxCursor{.session = "main", .windowIndex = 0, .paneId = QStringLiteral("%1")});
    SessionState hubMode = service().state();
    hubMode.connectionId = QStringLiteral("c1");
    hubMode.ioMode = TerminalIOMode::hub;
    hubMode.attach = AttachAttached{TerminalIOMode::hub, "c1", "main", 0, "%1", 1};
    m().publish(std::move(hubMode));
  }

  void run(QCoro::Task<void> task) {
    auto done = testing::start([](QCoro::Task<void> t) -> QCoro::Task<bool> {
      co_await std::move(t);
      co_return true;
    }(std::move(task)));
    for (int i = 0; i < 60 && !done->has_value(); ++i) advance(Millis(100));
    EXPECT_TRUE(done->has_value());
  }
};

TEST_F(SessionPointerRoad, WheelAndClicksTravelToTheHubAsHex) {
  attachOverTheHub();
  struct Row {
    const char* what;
    std::function<QCoro::Task<void>()> send;
    const char* hex;
  };
  SessionServiceNotifier& s = service();
  const std::vector<Row> rows = {
      {"wheel -1 at the default cell", [&] { return s.sendMouseWheel(-1, std::nullopt, std::nullopt); },
       "1b 5b 3c 36 35 3b 31 30 3b 31 30 4d"},
      {"wheel +1 at column 5, row 2", [&] { return s.sendMouseWheel(1, 5, 2); }, "1b 5b 3c 36 34 3b 35 3b 32 4d"},
      {"click at -1, -1 (the first cell)", [&] { return s.sendMouseClick(-1, -1); },
       "1b 5b 3c 30 3b 31 3b 31 4d 1b 5b 3c 30 3b 31 3b 31 6d"},
      {"click at 4, 7", [&] { return s.sendMouseClick(4, 7); },
       "1b 5b 3c 30 3b 34 3b 37 4d 1b 5b 3c 30 3b 34 3b 37 6d"},
  };
  for (const Row& row : rows) {
    const size_t before = hub.messagesOfType(QStringLiteral("terminal_input")).size();
    run(row.send());
    const auto sent = hub.messagesOfType(QStringLiteral("terminal_input"));
    ASSERT_EQ(sent.size(), before + 1) << row.what;
    const Json& input = *sent.back().json;
    EXPECT_EQ(input["kind"], "hex") << row.what;
    EXPECT_EQ(input["data"], row.hex) << row.what;
    EXPECT_EQ(input["pane_id"], "%1") << row.what;
  }
  EXPECT_TRUE(daemon.messagesOfType(QStringLiteral("Input")).empty()) << "nothing goes to the daemon in hub mode";

  // A wheel the hub refuses is not kept: the hub path has no undelivered wheel.
  hub.setTerminalInputAnswer(peers::TestHub::TerminalInputAnswer::refused);
  run(s.sendMouseWheel(-1, std::nullopt, std::nullopt));
  EXPECT_EQ(service().wheelQueueSnapshot()["pendingLines"], 0);
}

}  // namespace
}  // namespace wendrake
