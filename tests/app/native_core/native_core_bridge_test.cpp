// The native core bridge over the library built beside the tests: loading, the
// not-initialised guard, frames and their fallback, ranking and new-pane defaults.
#include "app/native_core/native_core_bridge.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <QDateTime>

#include "app/models/tmux_session.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_frame.h"
#include "app/services/pane_plan/new_pane_defaults.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

// Puts the process-wide bridge into a known state and back.
class NativeCoreBridgeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The bridge and the environment belong to the process and outlive the fixture. Without this,
    // a later test would start with the library loaded or with an altered frame mode.
    NativeCoreBridge::instance().resetForTesting();
    ::unsetenv("WENDRAKE_CORE_FRAME");
  }

  // Runs init to its end and tells whether it succeeded. An empty path leaves the bridge to find
  // the library by itself; any other is set after the reset, so that the reset cannot undo it. A
  // timeout is recorded as a failure and also answers false.
  static bool initWith(const QString& path) {
    auto& bridge = NativeCoreBridge::instance();
    bridge.resetForTesting();
    if (!path.isEmpty()) bridge.setLibraryPathForTesting(path);
    // Shared between this function and the coroutine, so it stays valid if the wait gives up while
    // init is still running. The inner optional is empty until init has ended, then false for
    // success and true for failure.
    auto failed = std::make_shared<std::optional<bool>>();
    // The result is handed over as a parameter and not captured. Parameters are kept in the
    // coroutine's frame, whereas captures live in the lambda object, a temporary that is gone
    // before a suspended coroutine resumes.
    spawn([](std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
      try {
        co_await NativeCoreBridge::instance().init();
        *out = false;
      } catch (const NativeCoreError&) {
        *out = true;
      }
    }(failed), "bridge init");
    EXPECT_TRUE(waitFor([&] { return failed->has_value(); }));
    return failed->has_value() && !**failed;
  }
};

TEST_F(NativeCoreBridgeTest, LoadsFromTheProgramFolderAndFramesLikeTheBuiltInEncoder) {
  ASSERT_TRUE(initWith({}));
  EXPECT_TRUE(NativeCoreBridge::instance().isInitialised());
  // Covers an empty message, a short binary one and one of 70,000 bytes, whose length no longer
  // fits 16 bits. The library and the built-in encoder must agree byte for byte, because
  // encodeFrame may use either of them.
  for (const QByteArray& message : {QByteArray(), QByteArray("\x81\xa1t\xa4ping", 7), QByteArray(70'000, 'x')}) {
    EXPECT_EQ(NativeCoreBridge::instance().encodePhoneFrame(message), encodeFrameLocal(message));
    EXPECT_EQ(encodeFrame(message), encodeFrameLocal(message));
  }
}

// A failed init leaves the bridge uninitialised, and each call then raises its own error type, so
// a caller can tell "no library" from a call that went wrong.
TEST_F(NativeCoreBridgeTest, AMissingLibraryFailsInitAndEveryCallRaisesNotInitialised) {
  EXPECT_FALSE(initWith(QStringLiteral("/nonexistent/libwendrake_core.so")));
  auto& bridge = NativeCoreBridge::instance();
  EXPECT_FALSE(bridge.isInitialised());
  EXPECT_THROW(bridge.encodePhoneFrame("x"), NativeCoreNotInitialised);
  EXPECT_THROW(bridge.rankLexicalJson("q", "[]"), NativeCoreNotInitialised);
  EXPECT_THROW(bridge.resolveNewPaneDefaultsJson("{}"), NativeCoreNotInitialised);
  // The frame encoder's caller frames the message itself.
  EXPECT_EQ(encodeFrame("abc"), encodeFrameLocal("abc"));
}

TEST_F(NativeCoreBridgeTest, ARelativePathIsRefused) {
  EXPECT_FALSE(initWith(QStringLiteral("libwendrake_core.so")));
}

// The switch is set after init and still takes effect, so the library can be loaded once and then
// made to misbehave. The bridge passes the empty result or the error on as it is; encodeFrame
// above it turns both into the built-in frame, so its callers get a usable frame either way.
TEST_F(NativeCoreBridgeTest, AnEmptyOrFailingEncodeFallsBackToTheBuiltInFrame) {
  ASSERT_TRUE(initWith({}));
  ::setenv("WENDRAKE_CORE_FRAME", "empty", 1);
  EXPECT_TRUE(NativeCoreBridge::instance().encodePhoneFrame("abc").isEmpty());
  EXPECT_EQ(encodeFrame("abc"), encodeFrameLocal("abc"));
  ::setenv("WENDRAKE_CORE_FRAME", "fail", 1);
  EXPECT_THROW(NativeCoreBridge::instance().encodePhoneFrame("abc"), NativeCoreError);
  EXPECT_EQ(encodeFrame("abc"), encodeFrameLocal("abc"));
}

TEST_F(NativeCoreBridgeTest, AConnectThroughTheLibraryFramesReachesTheTestDaemon) {
  ASSERT_TRUE(initWith({}));
  peers::TestDaemon daemon;
  ASSERT_NE(daemon.listen(), 0);
  DaemonClient client;
  client.setConnectionId(QStringLiteral("c1"));
  // The connect runs on while waitFor waits. The result has to be there before it is dereferenced
  // twice below: once for the shared holder and once for the optional in it.
  auto out = start(client.connectViaDirectWebSocket(QStringLiteral("cap-token"), daemon.url() + "/ws", Millis(5000),
                                                    {}, DaemonIdentity::verified));
  ASSERT_TRUE(waitFor([&] { return out->has_value(); }));
  EXPECT_TRUE(**out);
  EXPECT_EQ(client.state(), DaemonConnectionState::authenticated);
}

TEST_F(NativeCoreBridgeTest, RankingKeepsMatchesOnlyBestFirst) {
  ASSERT_TRUE(initWith({}));
  struct Case {
    const char* query;
    const char* expectedIds;  // space-separated, best first
  };
  // Each document adds up its evidence by field weight. For "server", b has the word in a field of
  // weight 3, a has it at weight 1 and d only inside "observer"; c has nothing and is left out,
  // not listed with a low score.
  const char* docs = R"([
    {"id":"a","fields":[{"weight":1,"text":"build server logs"}]},
    {"id":"b","fields":[{"weight":3,"text":"Server"},{"weight":1,"text":"deploy"}]},
    {"id":"c","fields":[{"weight":1,"text":"unrelated"}]},
    {"id":"d","fields":[{"weight":1,"text":"user observer"}]}])";
  const Case cases[] = {
      {"server", "b a d"},  // "observer" holds it mid-word: matched, ranked last
      {"deploy server", "b a d"},
      {"nothing", ""},
      {"  ", ""},
  };
  for (const auto& c : cases) {
    const QString reply = NativeCoreBridge::instance().rankLexicalJson(c.query, docs);
    const Json parsed = *json::parse(reply.toUtf8());
    QStringList ids;
    // Starts far above the scores so that the first entry passes. Each later score may equal the
    // one before it but not exceed it.
    double last = 1e9;
    for (const auto& entry : parsed) {
      ids << QString::fromStdString(entry["id"].get<std::string>());
      EXPECT_LE(entry["score"].get<double>(), last);
      last = entry["score"].get<double>();
    }
    EXPECT_EQ(ids.join(' '), QString::fromUtf8(c.expectedIds)) << c.query;
  }
  // Broken input raises an error; an empty list would look like a query without matches.
  EXPECT_THROW(NativeCoreBridge::instance().rankLexicalJson("q", "not json"), NativeCoreError);
}

// Without an activity time the field is left at its default, which lets a fixture hold a pane that
// was never seen active.
TmuxPane paneAt(const QString& id, std::optional<QString> cwd, std::optional<qint64> activityMs) {
  TmuxPane pane;
  pane.id = id;
  pane.currentPath = std::move(cwd);
  if (activityMs) pane.lastActivity = QDateTime::fromMSecsSinceEpoch(*activityMs, Qt::UTC);
  return pane;
}

// Tree order and recency differ on purpose: the panes come as 1000, none, 5000 and 3000.
// "/srv/web" occurs twice, under both sessions, to show that recent folders are listed once.
QList<TmuxSession> twoSessions() {
  TmuxSession web;
  web.name = QStringLiteral("web");
  TmuxWindow w1;
  w1.panes = {paneAt("%1", "/srv/web", 1000), paneAt("%2", std::nullopt, std::nullopt)};
  web.windows = {w1};
  TmuxSession api;
  api.name = QStringLiteral("api");
  TmuxWindow w2;
  w2.panes = {paneAt("%3", "/srv/api", 5000), paneAt("%4", "/srv/web", 3000)};
  api.windows = {w2};
  return {web, api};
}

TEST_F(NativeCoreBridgeTest, TheDefaultsRequestListsPanesInTreeOrder) {
  // Keys are present even when there is nothing to say: the origin is null and the pane list is
  // empty.
  EXPECT_EQ(newPaneDefaultsRequestJson("m1", std::nullopt, {}),
            QStringLiteral(R"({"panes":[],"origin_pane_id":null,"selected_machine":"m1"})"));
  TmuxSession one;
  one.name = QStringLiteral("s");
  TmuxWindow w;
  w.panes = {paneAt("%9", std::nullopt, 1500)};
  one.windows = {w};
  // The tree is flattened to one entry per pane with its machine and session added. A missing
  // folder is written as null, so the pane stays in the list and can still serve as origin.
  EXPECT_EQ(newPaneDefaultsRequestJson("m1", QStringLiteral("%9"), {one}),
            QStringLiteral(R"({"panes":[{"pane_id":"%9","machine":"m1","session":"s","cwd":null,)"
                           R"("last_activity_ms":1500}],"origin_pane_id":"%9","selected_machine":"m1"})"));
}

// The origin gives the session, and also the folder if it has one. %1 yields "/srv/web" in "web";
// %2 has no folder, so it takes the newest one, "/srv/api" at 5000, but keeps the session "web".
// No origin, or the unknown %77, gives the newest folder and no session. The recent list is the
// same throughout: "/srv/api" at 5000 before "/srv/web" at 3000.
TEST_F(NativeCoreBridgeTest, DefaultsTakeTheOriginFolderElseTheNewestWithFoldersByRecency) {
  ASSERT_TRUE(initWith({}));
  struct Case {
    std::optional<QString> origin;
    NewPaneDefaults expected;
  };
  const QStringList recent{"/srv/api", "/srv/web"};
  const Case cases[] = {
      {QStringLiteral("%1"), {QStringLiteral("/srv/web"), QStringLiteral("web"), recent}},
      {QStringLiteral("%2"), {QStringLiteral("/srv/api"), QStringLiteral("web"), recent}},  // origin without folder
      {std::nullopt, {QStringLiteral("/srv/api"), std::nullopt, recent}},
      {QStringLiteral("%77"), {QStringLiteral("/srv/api"), std::nullopt, recent}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveNewPaneDefaults("m1", c.origin, twoSessions()), c.expected) << c.origin.value_or("none").toStdString();
  }
  EXPECT_EQ(resolveNewPaneDefaults("m1", std::nullopt, {}), NewPaneDefaults{});
}

// A list entry of the wrong type is skipped, but a wrong type under a named key raises an error.
// The machine and the folder's source are checked this way too, although they do not appear in the
// result.
TEST(NewPaneDefaultsReply, ReadsTextsAndSkipsOtherListEntries) {
  EXPECT_EQ(NewPaneDefaults::fromJsonText(R"({"cwd":"/a","recent_cwds":["/a","/b",3]})"),
            (NewPaneDefaults{QStringLiteral("/a"), std::nullopt, {"/a", "/b"}}));
  EXPECT_EQ(NewPaneDefaults::fromJsonText(R"({"recent_cwds":null,"machine":"m","cwd_source":"x"})"), NewPaneDefaults{});
  for (const char* bad : {R"({"cwd":1})", R"({"reuse_session":true})", R"({"machine":2})", R"({"cwd_source":[]})",
                          R"({"recent_cwds":"x"})", "[1]"}) {
    EXPECT_THROW(NewPaneDefaults::fromJsonText(bad), std::runtime_error) << bad;
  }
}

// A folder counts only if it is absolute and not the root itself, so "/" is turned down like an
// empty or relative path.
TEST(IsRealCwd, OnlyAbsoluteFoldersBelowTheRoot) {
  EXPECT_FALSE(isRealCwd(std::nullopt));
  EXPECT_FALSE(isRealCwd(QString()));
  EXPECT_FALSE(isRealCwd(QStringLiteral("/")));
  EXPECT_FALSE(isRealCwd(QStringLiteral("src/app")));
  EXPECT_TRUE(isRealCwd(QStringLiteral("/home/u")));
}

}  // namespace
}  // namespace wendrake
