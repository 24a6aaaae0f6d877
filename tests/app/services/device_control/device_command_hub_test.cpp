// Device commands as the hub relays them, against the test hub, on the fake clock:
// the gates and their order, the status map before any terminal, the relay receipt,
// and the waits of the pane commands measured on the runtime clock.
#include <gtest/gtest.h>

#include <cstdio>

#include <QFile>
#include <QImage>
#include <QPainter>

#include "app/providers/account_info_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/device_control_holders.h"
#include "app/providers/last_tessarch_relay_provider.h"
#include "app/providers/pane_input_commit_intent_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/upload_providers.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "app/models/app_settings.h"
#include "runtime/storage/preference_store.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/device_control/device_command_runner_access.h"
#include "app/services/version_info.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_device_commands.h"

namespace wendrake {
namespace {

// Plays the terminal screen's part for the relay: takes each commit request and
// reports it delivered, recording the texts.
struct StandInScreen {
  // The callback captures this and reads the container through a reference, so a screen must stay
  // at one address and be gone before the container is. As a local of a test body it is destroyed
  // before TearDown resets the container.
  explicit StandInScreen(ProviderContainer& c) : container(c) {
    sub = c.listen(paneInputCommitIntentProvider, [this](const std::shared_ptr<const PaneInputCommitIntent>& posted) {
      // Taking replaces the holder's state, which `posted` refers to: hold our own.
      const std::shared_ptr<const PaneInputCommitIntent> intent = posted;
      // A withdrawn request leaves the holder null, and a change to null brings nothing to take.
      if (!intent) return;
      PaneInputCommitIntentNotifier& intents = container.read(paneInputCommitIntentProvider);
      // When take refuses, the request is not this screen's, so its text is neither recorded nor
      // reported.
      if (!intents.take(intent)) return;
      texts.push_back(intent->text);
      // The report goes out under the request's own id and from inside the listener, so the commit
      // already has its outcome when the notification returns.
      intents.report({.requestId = intent->requestId, .status = PaneInputCommitStatus::delivered});
    });
  }
  ProviderContainer& container;
  ProviderSubscription sub;
  QStringList texts;
};

// Signs a user in on the test hub and builds a runner over the container's holders with a fake
// window port. Tests reach the runner in two ways: relay sends a command through the hub, so the
// gates apply, while direct calls the handler behind them. A test that changes ui builds the
// runner again afterwards, so that the new port is the one in use.
class DeviceCommandHubTest : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    // The id is kept because setFullCapture changes the exemption on the hub's side, by account
    // id.
    accountId = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    connectSignedInAs(QStringLiteral("ada"));
    // The callback does nothing. The subscription is held for the whole test so that the account
    // info has a listener while setFullCapture refreshes it and reads it back.
    account = container->listen(accountInfoProvider, [](const auto&) {});
    // The window is a flat 64 by 40 image, a size the tests look for after decoding. Counting the
    // calls tells a screenshot refused before rendering from one that was rendered and then
    // withheld.
    ui.grabWindow = [this]() -> std::optional<QImage> {
      ++grabs;
      QImage image(QSize(64, 40), QImage::Format_ARGB32);
      image.fill(Qt::darkCyan);
      return image;
    };
    ui.showSnack = [this](const QString& text) { snacks << text; };
    // "bench" and 4242 come back as instance and port in the status map, where the tests look for
    // them.
    runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container), ui, QStringLiteral("bench"), 4242);
  }
  // The runner works on the container's holders and the subscription was made on the container, so
  // both are released before the container goes.
  void TearDown() override {
    runner.reset();
    account = {};
    container.reset();
  }

  // Pushes one command through the hub and waits for the client's answer.
  Json relay(const QString& command, const Json& args = Json::object()) {
    const QString id = commands.send(command, args);
    EXPECT_FALSE(id.isEmpty());
    // Frames (a screenshot waits for one) tick on the fake clock.
    for (int i = 0; i < 400 && !commands.resultOf(id); ++i) advance(Millis(20), Millis(20));
    // The loop above gives up after 400 steps of 20 ms, which is 8 s on the fake clock. A command
    // without an answer by then yields a null Json, so the caller's expectations fail and the test
    // does not hang.
    const Json* result = commands.resultOf(id);
    return result ? *result : Json();
  }
  // Runs a command past the gates, advancing the fake clock until it answers.
  Json direct(const Json& args, Millis step = Millis(50), Millis limit = Millis(30000)) {
    // The coroutine and this function share the slot. If the limit passes first, direct returns
    // while the command is still running, and a late answer then lands in memory the coroutine
    // still holds.
    auto out = std::make_shared<std::optional<Json>>();
    // The lambda captures nothing and gets the task and the slot as parameters. Parameters move
    // into the coroutine frame, whereas captures would stay in the temporary closure, which is
    // gone at the end of this statement while the coroutine may still be suspended.
    spawn([](QCoro::Task<Json> t, std::shared_ptr<std::optional<Json>> o) -> QCoro::Task<void> {
      try {
        o->emplace(co_await std::move(t));
      } catch (const std::exception& e) {
        // An exception becomes an ordinary answer under "thrown", so a test can compare it like
        // any other, for example {"thrown":"connection is required"}.
        o->emplace(Json{{"thrown", e.what()}});
      }
    }(DeviceCommandRunnerAccess::handleCommand(*runner, args), out),
          "device command");
    // A command that has answered by the time spawn returns leaves the clock where it was.
    // Otherwise the defaults allow 30000 / 50 = 600 steps. The step also sets how exactly a test
    // can measure a wait.
    for (Millis spent{0}; !out->has_value() && spent < limit; spent += step) advance(step, step);
    return out->value_or(Json());
  }
  // Saving the setting is asynchronous, so this waits until the provider itself reads the new
  // value. A command sent straight after the call then meets the gate in the requested state.
  void setRelay(bool on) {
    (void)testing::start(container->read(settingsProvider).setTessarchRelayEnabled(on));
    ASSERT_TRUE(settle([&] { return container->read(tessarchRelayEnabledProvider) == on; }));
  }
  // The exemption changes on the hub first, and the client learns of it through the refresh. The
  // opposite order could fetch the old value, and the wait would not end.
  void setFullCapture(bool on) {
    accounts.setFullCapture(accountId, on);
    (void)testing::start(container->read(accountInfoProvider).refresh());
    ASSERT_TRUE(settle([&] {
      // Two things can be empty here: the provider may have no data yet, and the data may hold no
      // account. Neither counts as settled.
      const auto* info = container->read(accountInfoProvider).dataOrNull();
      return info && *info && (*info)->exemptions.fullCapture == on;
    }));
  }

  QString accountId;
  ProviderSubscription account;
  DeviceControlUiPort ui;
  int grabs = 0;
  QStringList snacks;
  // hub belongs to the base fixture, so it is already constructed when this initializer refers to
  // it, and it is destroyed later than this member.
  peers::HubDeviceCommands commands{hub};
  std::unique_ptr<DeviceCommandRunner> runner;
};

// The steps build on one another. The first screenshot has to run before full capture is granted,
// the screen has to be listening before the first commit, and the receipt left by "42" is what the
// empty commit is measured against.
TEST_F(DeviceCommandHubTest, GatesThroughTheHub) {
  // The hub client keeps "cmd" out of the arguments, so the relayed name runs.
  Json status = relay(QStringLiteral("status"), Json{{"cmd", "screenshot"}});
  EXPECT_EQ(json::readBool(status, "ok"), true);
  EXPECT_EQ(json::readQString(status, "instance"), QStringLiteral("bench"));
  EXPECT_EQ(grabs, 0);

  // Apart from list-panes, these names do run when other tests here pass them to direct, so it is
  // the gate that refuses them and not a lookup that fails. Comparing the whole message also shows
  // that the password sent along is not repeated in it.
  for (const char* name : {"list-panes", "upsertConnection", "setHubUrl", "signIn", "sendText", "assertTerminal"}) {
    Json refused = relay(QString::fromLatin1(name), Json{{"password", "secret-pw"}});
    EXPECT_EQ(json::readQString(refused, "error"), QStringLiteral("command_not_allowed")) << name;
    EXPECT_EQ(json::readQString(refused, "message"),
              QStringLiteral("command \"%1\" is not permitted on this device").arg(QString::fromLatin1(name)));
  }
  Json rokid = relay(QStringLiteral("rokid_status"));
  EXPECT_EQ(json::readBool(rokid, "ok"), true);
  EXPECT_EQ(json::readQString(rokid, "summary"), QStringLiteral("Rokid glasses are Android-only."));
  EXPECT_EQ(rokid["rokid"]["platform"], "other");

  Json screenshot = relay(QStringLiteral("screenshot"));
  EXPECT_EQ(json::readQString(screenshot, "error"), QStringLiteral("screenshot_not_permitted"));
  EXPECT_EQ(grabs, 0) << "nothing is rendered without full capture";
  EXPECT_TRUE(snacks.isEmpty());

  // The screen listens before the relay is switched off. The empty list of texts after the refusal
  // therefore means that no request reached it, not that nobody was there to take one.
  StandInScreen screen(*container);
  setRelay(false);
  Json off = relay(QStringLiteral("commit-input"), Json{{"text", "ls"}});
  EXPECT_EQ(json::readQString(off, "error"), QStringLiteral("relay_not_permitted"));
  EXPECT_TRUE(screen.texts.isEmpty());

  setRelay(true);
  Json number = relay(QStringLiteral("commit-input"), Json{{"data", 42}});
  // The number 42 under "data" is committed as the text "42", and enter is true although the
  // command did not mention it.
  EXPECT_EQ(number, testing::parseJson(R"({"ok":true,"committed":"42","enter":true,"via":"screen"})"));
  ASSERT_TRUE(container->state(lastTessarchRelayProvider).has_value());
  EXPECT_EQ(container->state(lastTessarchRelayProvider)->text, QStringLiteral("42"));
  const auto receipt = container->state(lastTessarchRelayProvider);

  // "text" is chosen because it is present, even though it is empty. Falling back to "data" on an
  // empty text would commit "ignored".
  Json empty = relay(QStringLiteral("commitInput"), Json{{"text", ""}, {"data", "ignored"}});
  EXPECT_EQ(json::readBool(empty, "ok"), true);
  // readQString returns an optional, so a missing key would fail here. An empty string passes,
  // since Qt treats null and empty strings as equal.
  EXPECT_EQ(json::readQString(empty, "committed"), QString());
  EXPECT_EQ(container->state(lastTessarchRelayProvider), receipt) << "an empty commit leaves the receipt";
  // The empty commit did reach the screen, as the second entry. The commit refused while the relay
  // was off left no entry.
  EXPECT_EQ(screen.texts, (QStringList{QStringLiteral("42"), QString()}));

  setFullCapture(true);
  Json shot = relay(QStringLiteral("screenshot"));
  ASSERT_EQ(json::readBool(shot, "ok"), true) << shot.dump();
  const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(shot["data"].get<std::string>()));
  // "bytes" counts the decoded PNG, not the base64 text, which is about a third longer.
  EXPECT_EQ(json::readInt(shot, "bytes"), png.size());
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(png, "PNG"));
  EXPECT_EQ(decoded.size(), QSize(64, 40));
  // Two screenshot commands ran in this test and one notice was shown: the refused one told the
  // user nothing.
  EXPECT_EQ(snacks, QStringList{QStringLiteral("A screenshot of this window was sent to your hub")});
}

TEST_F(DeviceCommandHubTest, AFourKScreenshotReachesTheHub) {
  // A window of text at 3840x2160, as the largest screens give: its result frame of
  // a few MiB is taken by the hub whole.
  ui.grabWindow = [this]() -> std::optional<QImage> {
    // A flat fill would compress to very little as PNG. Lines of differing text are what make the
    // result large enough to test the frame size.
    ++grabs;
    QImage image(QSize(3840, 2160), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x1e, 0x1e, 0x24));
    QPainter p(&image);
    p.setPen(QColor(0xd0, 0xd0, 0xd0));
    // The baselines run from 16 to 16 * 130 = 2080, so the text covers nearly all of the 2160
    // rows.
    for (int line = 0; line < 130; ++line)
      p.drawText(12, 16 * (line + 1), QStringLiteral("$ make -j8 build step %1 compiling module %2.cpp").arg(line).arg(line * 7));
    return image;
  };
  // The runner from SetUp was built with the small image, so a new one is needed for the large
  // window to be grabbed.
  runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container), ui, QStringLiteral("bench"), 4242);
  setFullCapture(true);
  Json shot = relay(QStringLiteral("screenshot"));
  // On failure only the error code is printed. Dumping the answer, as the small screenshot test
  // does, could put megabytes of base64 into the log.
  ASSERT_EQ(json::readBool(shot, "ok"), true) << json::readQString(shot, "error").value_or(QString()).toStdString();
  const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(shot["data"].get<std::string>()));
  EXPECT_EQ(json::readInt(shot, "bytes"), png.size());
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(png, "PNG"));
  // The full size after decoding shows that the picture was not scaled down to fit the frame.
  EXPECT_EQ(decoded.size(), QSize(3840, 2160));
  std::printf("4K screenshot: %lld PNG bytes, %zu result characters\n", static_cast<long long>(png.size()),
              json::dump(shot).size());
}

TEST_F(DeviceCommandHubTest, CmdWinsThroughTheSeam) {
  // With both keys present "cmd" decides, so a PNG comes back and not a status map. No full
  // capture was granted here, yet the window is grabbed, because direct enters behind that gate.
  Json shot = direct(Json{{"command", "status"}, {"cmd", "screenshot"}});
  EXPECT_EQ(json::readQString(shot, "mime"), QStringLiteral("image/png"));
  EXPECT_EQ(grabs, 1);
}

TEST_F(DeviceCommandHubTest, CommitWithoutAScreenCommitsNothing) {
  // With the relay off the command would be refused before it posts a request, and there would be
  // no wait to observe.
  setRelay(true);
  const auto before = container->state(lastTessarchRelayProvider);
  // The command is sent without relay(), which would move the clock until the answer came. This
  // test has to look at the state in between.
  const QString id = commands.send(QStringLiteral("commitInput"), Json{{"text", "echo hi"}});
  ASSERT_TRUE(settle([&] { return container->state(paneInputCommitIntentProvider) != nullptr; })) << "posted";
  advance(Millis(1900));
  EXPECT_EQ(commands.resultOf(id), nullptr) << "a screen has two seconds to take it";
  // 1900 + 300 = 2200 ms, just past the two seconds. The settle that follows gives the answer time
  // to travel back through the hub.
  advance(Millis(300));
  ASSERT_TRUE(settle([&] { return commands.resultOf(id) != nullptr; }));
  const Json answer = *commands.resultOf(id);
  EXPECT_EQ(json::readQString(answer, "error"), QStringLiteral("no_terminal"));
  EXPECT_EQ(json::readQString(answer, "message"), QStringLiteral("no terminal screen took the input"));
  EXPECT_EQ(container->state(lastTessarchRelayProvider), before);
  EXPECT_EQ(container->state(paneInputCommitIntentProvider), nullptr) << "withdrawn: a later screen types nothing";
}

TEST_F(DeviceCommandHubTest, StatusBeforeAnyTerminal) {
  // The version is static state that outlives a single test. Without the reset, "loading..." would
  // depend on which tests ran earlier in the process.
  VersionInfo::reset();
  (void)direct(Json{{"command", "setChaos"}, {"profile", "nuclear"}});
  Json status = direct(Json{{"command", "status"}});
  QStringList keys;
  for (auto it = status.begin(); it != status.end(); ++it) keys << QString::fromStdString(it.key());
  // Joining the keys checks their order as well as their names, so a key that is added, dropped,
  // renamed or moved in the status map has to be changed here too.
  EXPECT_EQ(keys.join(u','),
            QStringLiteral("ok,instance,port,version,build,hubUrl,hubUrlOverride,connectionId,ioMode,chaosAvailable,"
                           "chaosEnabled,chaosProfile,isSettingUp,setupError,attach,attachDebug,daemon,session,"
                           "windowIndex,paneId,auth,tessarch,isResyncing,displayCols,displayRows,savedCols,"
                           "lastContentConnectionId,lastContentPaneId,lastContentLen,lastContentCols,lastContentRows,"
                           "lastFrameAgeMs,scroll"));
  EXPECT_EQ(status["version"], "loading...");
  EXPECT_EQ(status["port"], 4242);
  EXPECT_TRUE(status["connectionId"].is_null());
  // Reading a missing key with [] on a non-const Json inserts a null, so these checks alone would
  // not prove that a key exists. The key list above does that.
  for (const char* key : {"session", "windowIndex", "paneId", "lastFrameAgeMs", "lastContentPaneId"})
    EXPECT_TRUE(status[key].is_null()) << key;
  EXPECT_EQ(status["lastContentLen"], 0);
  EXPECT_EQ(status["scroll"]["gestureTarget"], "unknown");
  EXPECT_EQ(status["chaosAvailable"], false);
  // The setChaos command at the start asked for "nuclear". With chaos unavailable the request
  // leaves the profile at "off".
  EXPECT_EQ(status["chaosProfile"], "off");
  EXPECT_EQ(status["daemon"]["hasUnconfirmedAttach"], false);
  EXPECT_EQ(status["auth"]["status"], "authenticated");
}

TEST_F(DeviceCommandHubTest, TheAccountMapNeverHoldsTheToken) {
  const QString token = container->state(authProvider).token();
  // An empty token would be found at position 0 of any text, so the search below has a meaning
  // only for a real one.
  ASSERT_FALSE(token.isEmpty());
  const std::string signedIn = json::dump(DeviceCommandRunnerAccess::authState(*runner));
  EXPECT_EQ(signedIn.find(token.toStdString()), std::string::npos);
  EXPECT_EQ(signedIn.find("accessToken"), std::string::npos);
  (void)testing::start(container->read(authProvider).logout());
  ASSERT_TRUE(settle([&] { return container->state(authProvider).status == AuthStatus::unauthenticated; }));
  const Json signedOut = DeviceCommandRunnerAccess::authState(*runner);
  // The whole map is compared, so after logout no field of the former account may remain beside
  // these two.
  EXPECT_EQ(signedOut, testing::parseJson(R"({"status":"unauthenticated","authenticated":false})"));
}

TEST_F(DeviceCommandHubTest, WaitsOnTheFakeClock) {
  // No pane ever attaches: openPane gives up after its default 15 s.
  ui.navigatorReady = [] { return true; };
  int opened = 0;
  ui.openPane = [&opened](const DeviceControlPaneOpen& request) {
    ++opened;
    EXPECT_EQ(request.reason, QStringLiteral("device-control"));
  };
  runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container), ui, QStringLiteral("bench"), 4242);
  auto connections = container->listen(connectionsProvider, [](const auto&) {});
  const auto added = testing::start(
      container->read(connectionsProvider).add(Connection{.id = QStringLiteral("c1"), .name = QStringLiteral("box")}));
  // The connection has to be stored before openPane names "c1", since add is asynchronous.
  ASSERT_TRUE(settle([&] { return added->has_value(); }));
  const Millis began = clock.monotonic();
  Json timeout = direct(Json{{"command", "openPane"}, {"connectionId", "c1"}, {"paneId", "%0"}}, Millis(100));
  EXPECT_EQ(json::readQString(timeout, "error"), QStringLiteral("open_timeout"));
  EXPECT_GE((clock.monotonic() - began).count(), 15000);
  // The clock moves in steps of 100 ms here, so the upper bound leaves about four steps beyond the
  // 15 s.
  EXPECT_LT((clock.monotonic() - began).count(), 15400);
  EXPECT_EQ(opened, 1) << "opened once; the waits only observe";
  EXPECT_TRUE(timeout.contains("targetState"));

  // With a timeout of zero the answer holds just the refusal. The assertion below, which does
  // wait, also returns fields of the last state.
  Json now = direct(Json{{"command", "assertTerminal"}, {"timeoutMs", 0}});
  EXPECT_EQ(now, testing::parseJson(
                     R"({"ok":false,"error":"assert_timeout","message":"terminal state did not satisfy assertion"})"));

  const Millis before = clock.monotonic();
  // Turning off daemon and content leaves minCols as the one condition: 100 columns are wanted and
  // 80 are shown. The last command of this test drops minCols as well and matches.
  Json narrow = direct(
      Json{{"command", "assertTerminal"}, {"timeoutMs", 1000}, {"minCols", 100}, {"daemon", false}, {"content", false}});
  EXPECT_EQ(json::readQString(narrow, "error"), QStringLiteral("assert_timeout"));
  EXPECT_EQ(narrow["displayCols"], 80) << "the last state seen comes along";
  EXPECT_GE((clock.monotonic() - before).count(), 1000);

  Json idle = direct(Json{{"command", "assertTerminal"}, {"daemon", false}, {"content", false}});
  EXPECT_EQ(json::readBool(idle, "ok"), true) << "nothing required: matches at once";
}

TEST_F(DeviceCommandHubTest, ConnectionEditingTable) {
  auto watching = container->listen(connectionsProvider, [](const auto&) {});
  const auto seeded = testing::start(container->read(connectionsProvider).add(
      Connection{.id = QStringLiteral("c-lab"), .name = QStringLiteral("Lab Box"), .daemonPort = 7070,
                 .directDaemonWsUrl = QStringLiteral("ws://10.0.0.9:7070"),
                 .daemonRoutePolicy = DaemonRoutePolicy::hubProxyOnly}));
  ASSERT_TRUE(settle([&] { return seeded->has_value(); }));
  struct Case {
    const char* args;
    const char* expected;  // the answer, or the part of it checked
  };
  // The rows run in order against one store. The second row is refused and stores nothing, so "n1"
  // is still new in the fourth. Port text that is no number, like "abc", keeps the stored 7070 on
  // an update and gives null on a new connection, while "8080" is read as 8080. "directOnly" is
  // not a known policy spelling, so the stored one stays; "direct_only" is accepted.
  const std::vector<Case> cases = {
      {R"({"command":"upsertConnection","name":"x"})", R"({"ok":false,"error":"missing_id","message":"upsertConnection requires id"})"},
      {R"({"command":"upsertConnection","id":"n1"})", R"({"ok":false,"error":"missing_name","message":"upsertConnection requires name"})"},
      // An unknown id with a known name (any case) updates that one and keeps its id.
      {R"({"command":"upsertConnection","id":"zz","name":"lab box","daemonPort":"abc","daemonRoutePolicy":"directOnly"})",
       R"({"ok":true,"created":false,"connection":{"id":"c-lab","name":"lab box","daemonPort":7070,"daemonId":null,"hubNodeName":null,"deepLinkId":null,"daemonRoutePolicy":"hub_proxy_only"}})"},
      {R"({"command":"upsert-connection","id":"n1","name":"New","daemonPort":"8080","deepLinkId":"","directDaemonWsUrl":"ws://h:1"})",
       R"({"ok":true,"created":true,"connection":{"id":"n1","name":"New","daemonPort":8080,"daemonId":null,"hubNodeName":null,"deepLinkId":"","daemonRoutePolicy":"direct_with_hub_fallback"}})"},
      {R"({"command":"upsertConnection","id":"n2","name":"Two","daemonRoutePolicy":"direct_only","daemonPort":"x1"})",
       R"({"ok":true,"created":true,"connection":{"id":"n2","name":"Two","daemonPort":null,"daemonId":null,"hubNodeName":null,"deepLinkId":null,"daemonRoutePolicy":"direct_only"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(direct(testing::parseJson(c.args)), testing::parseJson(c.expected)) << c.args;
  EXPECT_EQ(container->read(connectionsProvider).getById(QStringLiteral("n1"))->directDaemonWsUrl,
            std::optional<QString>(QStringLiteral("ws://h:1")))
      << "stored, though the map never shows it";

  // A host names the connection whose direct address it is.
  Json byHost = direct(Json{{"command", "panes"}, {"host", "10.0.0.9"}});
  EXPECT_EQ(byHost, testing::parseJson(R"({"ok":true,"panes":[]})"));
  Json missing = direct(Json{{"command", "panes"}, {"connection", "nowhere"}});
  EXPECT_EQ(missing, testing::parseJson(R"({"thrown":"connection not found: nowhere"})"));
  Json required = direct(Json{{"command", "panes"}});
  EXPECT_EQ(required, testing::parseJson(R"({"thrown":"connection is required"})"));
  Json listed = direct(Json{{"command", "connections"}});
  // The seeded connection plus n1 and n2. The row that renamed "Lab Box" added none.
  ASSERT_EQ(listed["connections"].size(), 3u);
  EXPECT_EQ(listed["connections"][0]["id"], "c-lab");
  EXPECT_FALSE(listed["connections"][0].contains("directDaemonWsUrl"));
}

TEST_F(DeviceCommandHubTest, AccountAndSheetTables) {
  // openUploadSheet checks that its paths exist, so the table needs one real file beside the
  // invented one.
  const QString existing = testing::freshFolder(QStringLiteral("device-upload"));
  QFile file(existing + QStringLiteral("/a.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("a");
  file.close();
  const std::string present = (existing + QStringLiteral("/a.txt")).toStdString();
  struct Case {
    Json args;
    Json expected;
  };
  // A username of spaces counts as missing, while one of the wrong type throws. Empty or
  // non-string paths are dropped, so ["", 3] means no paths at all, and one nonexistent file
  // refuses the whole request. The signIn row without a password relies on no test account being
  // stored yet, which is why that account is set up further down.
  const std::vector<Case> cases = {
      {Json{{"command", "signUp"}, {"username", "   "}, {"password", "p"}},
       testing::parseJson(R"({"ok":false,"error":"missing_username","message":"signUp requires username"})")},
      {Json{{"command", "sign-up"}, {"username", "bo"}, {"password", ""}},
       testing::parseJson(R"({"ok":false,"error":"missing_password","message":"signUp requires password"})")},
      {Json{{"command", "signIn"}, {"username", "ada"}},
       testing::parseJson(R"({"ok":false,"error":"missing_credentials","message":"signIn requires username and password; no device-control test account is set up"})")},
      {Json{{"command", "signIn"}, {"username", 5}}, testing::parseJson(R"({"thrown":"signIn: username must be a string"})")},
      {Json{{"command", "submitTessarch"}, {"text", "  "}},
       testing::parseJson(R"({"ok":false,"error":"missing_text","message":"submitTessarch requires text"})")},
      {Json{{"command", "answerTessarchQuestion"}, {"text", "x"}},
       testing::parseJson(R"({"ok":false,"error":"no_pending_question","message":"Tessarch has no pending question"})")},
      {Json{{"command", "openUploadSheet"}, {"paths", Json::array({"", 3})}},
       testing::parseJson(R"({"ok":false,"error":"missing_paths","message":"open-upload-sheet requires one or more existing file paths"})")},
      {Json{{"command", "open-upload-sheet"}, {"paths", Json::array({present, "/no/such/file"})}},
       testing::parseJson(R"({"ok":false,"error":"file_not_found","message":"no such file(s): /no/such/file"})")},
      {Json{{"command", "openUploadSheet"}, {"path", present}}, Json{{"ok", true}, {"seeded", Json::array({present})}}},
      {Json{{"command", "openAddMachine"}, {"which", "sheet"}},
       testing::parseJson(R"({"ok":false,"error":"navigator_unavailable","message":"root navigator is not ready"})")},
      {Json{{"command", "sendText"}},
       testing::parseJson(R"({"ok":false,"error":"missing_text","message":"send-text requires text"})")},
  };
  for (const Case& c : cases) EXPECT_EQ(direct(c.args), c.expected) << c.args.dump();
  EXPECT_EQ(container->state(paneUploadIntentProvider)->localPaths, QStringList{QString::fromStdString(present)});

  // No wall is mounted yet, so the text goes by the session. The string "yes" counts as a true
  // enter.
  Json sent = direct(Json{{"command", "sendText"}, {"text", "ls"}, {"enter", "yes"}});
  EXPECT_EQ(sent["via"], "session");
  EXPECT_EQ(sent["bytes"], 3) << "ls and a carriage return";

  // The wall, once mounted, takes the text; a focused tile without a pane gets none.
  ui.wallMounted = [] { return true; };
  ui.wallSendTextToFocused = [](const QString&) -> std::optional<QString> { return std::nullopt; };
  runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container), ui, QStringLiteral("bench"), 4242);
  EXPECT_EQ(json::readQString(direct(Json{{"command", "sendText"}, {"text", "ls"}}), "error"), QStringLiteral("no_hot_tile"));
  ui.wallSendTextToFocused = [](const QString&) -> std::optional<QString> { return QStringLiteral("c/s/0/%1"); };
  runner = std::make_unique<DeviceCommandRunner>(deviceControlHolders(*container), ui, QStringLiteral("bench"), 4242);
  // Two bytes: sendText adds a carriage return when enter is asked for, unlike commit-input, where
  // it is on by default.
  EXPECT_EQ(direct(Json{{"command", "sendText"}, {"text", "ls"}}),
            testing::parseJson(R"({"ok":true,"via":"wall","pane":"c/s/0/%1","bytes":2})"));

  // The test account's password comes from the secure store, and only from there.
  (void)prefs->setString(QStringLiteral("device_control_test_username"), QStringLiteral("ada"));
  // The value is written beneath the storage service, so it has to be in the service's encoded
  // form.
  secure.entries()[QStringLiteral("device_control_test_password")] = SecureStorageService::encodeValue(QStringLiteral("wrong"));
  Json refused = direct(Json{{"command", "signIn"}});
  // auth_failed, and not missing_credentials, shows that the stored name and password were both
  // found and tried. The password is wrong on purpose, as the account was created with "pw".
  EXPECT_EQ(json::readQString(refused, "error"), QStringLiteral("auth_failed")) << refused.dump();
  EXPECT_TRUE(refused.contains("code"));

  (void)testing::start(container->read(authProvider).logout());
  // The code request needs an account session, so the logout has to be complete before the command
  // runs.
  ASSERT_TRUE(settle([&] { return container->state(authProvider).status == AuthStatus::unauthenticated; }));
  EXPECT_EQ(direct(Json{{"command", "createEnrollmentCode"}}),
            testing::parseJson(
                R"({"ok":false,"error":"enrollment_code_failed","message":"missing_account_session","code":401})"));
}

TEST_F(DeviceCommandHubTest, EmptyHubAddressClearsTheOverrideAndSignsOut) {
  // The answer shows an empty string, while the setting itself ends up with no value at all, as
  // the next check requires.
  Json answer = direct(Json{{"command", "setHubUrl"}, {"url", ""}});
  EXPECT_EQ(answer, testing::parseJson(R"({"ok":true,"hubUrlOverride":""})"));
  EXPECT_FALSE(container->state(settingsProvider).hubUrlOverride.has_value());
  EXPECT_NE(container->state(authProvider).status, AuthStatus::authenticated);
}

}  // namespace
}  // namespace wendrake
