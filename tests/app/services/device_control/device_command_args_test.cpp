// The shared frame of device commands without a running client: the result maps, the
// argument readers, and the remote allow-list walked over the whole command table.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/device_control_holders.h"
#include "app/providers/global_tessarch_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_input_commit_intent_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/session/session_service.h"
#include "app/services/device/device_command_dispatcher.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/device_control/device_command_runner_access.h"
#include "runtime/providers/provider_container.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using R = DeviceCommandRunner;

Json args(const char* text) { return testing::parseJson(text); }

TEST(DeviceCommandResults, ExtraEntriesReplaceInPlaceOrAppend) {
  EXPECT_EQ(json::dump(R::_ok(Json{{"b", 1}, {"a", 2}})), R"({"ok":true,"b":1,"a":2})");
  EXPECT_EQ(json::dump(R::_err(QStringLiteral("x"), QStringLiteral("m"))), R"({"ok":false,"error":"x","message":"m"})");
  const Json replaced = R::_err(QStringLiteral("x"), QStringLiteral("m"), Json{{"detail", 3}, {"message", "other"}});
  EXPECT_EQ(json::dump(replaced), R"({"ok":false,"error":"x","message":"other","detail":3})")
      << "a replaced message keeps its place";
}

TEST(DeviceCommandReaders, StringIntBoolTable) {
  struct Case {
    const char* args;
    std::optional<QString> string;
    std::optional<qint64> integer;
    bool flag;  // fallback false
  };
  const std::vector<Case> cases = {
      {R"({})", std::nullopt, std::nullopt, false},
      {R"({"a":null,"b":"7"})", QStringLiteral("7"), 7, false},
      {R"({"a":"abc","b":5})", QStringLiteral("abc"), std::nullopt, true},  // a bad text ends the int search only
      {R"({"a":2500.9})", QStringLiteral("2500.9"), 2500, true},
      {R"({"a":-3.7})", QStringLiteral("-3.7"), -3, true},
      {R"({"a":""})", QString(), std::nullopt, false},
      {R"({"a":42})", QStringLiteral("42"), 42, true},
      {R"({"a":0})", QStringLiteral("0"), 0, false},
      {R"({"a":true,"b":9})", QStringLiteral("true"), 9, true},  // booleans are skipped by the int reader
      {R"({"a":"YES"})", QStringLiteral("YES"), std::nullopt, true},
      {R"({"a":" yes"})", QStringLiteral(" yes"), std::nullopt, false},
      {R"({"a":"on","b":"no"})", QStringLiteral("on"), std::nullopt, false},
      {R"({"a":"No","b":"true"})", QStringLiteral("No"), std::nullopt, false},
      {R"({"a":[1],"b":"1"})", QStringLiteral("[1]"), 1, true},
  };
  for (const Case& c : cases) {
    const Json a = args(c.args);
    EXPECT_EQ(R::_stringArg(a, {"a", "b"}), c.string) << c.args;
    EXPECT_EQ(R::_intArg(a, {"a", "b"}), c.integer) << c.args;
    EXPECT_EQ(R::_boolArg(a, {"a", "b"}, false), c.flag) << c.args;
  }
  EXPECT_TRUE(R::_boolArg(args(R"({"enter":" yes"})"), {"enter"}, true)) << "an undecided text gives the fallback";
  EXPECT_EQ(R::_intArg(args(R"({"timeoutMs":"abc"})"), {"timeoutMs"}), std::nullopt);
}

TEST(DeviceCommandReaders, ListArgDecodesTextAndFailsOnBadJson) {
  EXPECT_EQ(R::_listArg(args(R"({"targets":"[]"})"), {"targets", "sequence"}), Json::array());
  EXPECT_EQ(R::_listArg(args(R"({"targets":"{}","sequence":[{"pane":"%1"}]})"), {"targets", "sequence"}),
            args(R"([{"pane":"%1"}])"))
      << "a text holding an object skips to the next key";
  EXPECT_EQ(R::_listArg(args(R"({"targets":""})"), {"targets"}), std::nullopt);
  EXPECT_EQ(R::_listArg(args(R"({"targets":[1,2]})"), {"targets"}), args("[1,2]"));
  EXPECT_THROW((void)R::_listArg(args(R"({"targets":"x"})"), {"targets"}), std::runtime_error);
}

TEST(DeviceCommandReaders, CommandNamePrefersCmd) {
  EXPECT_EQ(R::_commandName(args(R"({"command":"status","cmd":"screenshot"})")), QStringLiteral("screenshot"));
  EXPECT_EQ(R::_commandName(args(R"({"command":"status","cmd":null})")), QStringLiteral("status"));
  EXPECT_EQ(R::_commandName(args(R"({})")), QString());
}

// Runs a task to its end on the event loop; a thrown failure comes back as {"thrown": text}.
Json runToEnd(QCoro::Task<Json> task) {
  auto out = std::make_shared<std::optional<Json>>();
  spawn([](QCoro::Task<Json> t, std::shared_ptr<std::optional<Json>> o) -> QCoro::Task<void> {
    try {
      o->emplace(co_await std::move(t));
    } catch (const std::exception& e) {
      o->emplace(Json{{"thrown", e.what()}});
    }
  }(std::move(task), out),
        "device command test");
  EXPECT_TRUE(testing::waitFor([&] { return out->has_value(); }));
  return out->value_or(Json());
}

TEST(DeviceCommandGates, EverySpellingOffTheAllowListIsRefusedRemotely) {
  ProviderContainer container;
  DeviceCommandRunner runner(deviceControlHolders(container), DeviceControlUiPort{}, QStringLiteral("default"), 17654);
  const QStringList table = DeviceCommandRunnerAccess::tableSpellings();
  int allowed = 0;
  for (const QString& spelling : table) {
    if (R::remotelyAllowed(spelling)) {
      ++allowed;
      continue;
    }
    const Json answer = runToEnd(runner.handleRemote(Json{{"command", spelling.toStdString()}}, QStringLiteral("r")));
    EXPECT_EQ(json::readQString(answer, "error"), QStringLiteral("command_not_allowed")) << spelling.toStdString();
    EXPECT_EQ(json::readQString(answer, "message"),
              QStringLiteral("command \"%1\" is not permitted on this device").arg(spelling));
  }
  EXPECT_EQ(allowed, 30) << "every allowed spelling is in the table";
  for (const char* offList : {"list-panes", "Status", "screen-shot", "rokidstatus", "connection", ""}) {
    EXPECT_FALSE(R::remotelyAllowed(QString::fromLatin1(offList))) << offList;
    const Json answer = runToEnd(runner.handleRemote(Json{{"command", offList}}, QStringLiteral("r")));
    EXPECT_EQ(json::readQString(answer, "error"), QStringLiteral("command_not_allowed")) << offList;
  }
  EXPECT_TRUE(R::remotelyAllowed(QStringLiteral("rokid_status")));
  const Json unknown = runToEnd(DeviceCommandRunnerAccess::handleCommand(runner, Json{{"command", "nope"}}));
  EXPECT_EQ(json::readQString(unknown, "message"), QStringLiteral("unknown command: nope"));
  const Json missing = runToEnd(DeviceCommandRunnerAccess::handleCommand(runner, Json::object()));
  EXPECT_EQ(json::readQString(missing, "message"), QStringLiteral("unknown command: <missing>"));
}

TEST(DeviceCommandGates, TheSlotFollowsTheRunnersLife) {
  ProviderContainer container;
  {
    DeviceCommandRunner runner(deviceControlHolders(container), DeviceControlUiPort{}, QStringLiteral("default"),
                               17654);
    EXPECT_EQ(deviceCommandDispatcher(), &runner);
  }
  EXPECT_EQ(deviceCommandDispatcher(), nullptr) << "a late command finds no dead dispatcher";
}

TEST(DeviceCommandGates, NeitherBuildingTheRunnerNorARefusedCommandCreatesAHolder) {
  ProviderContainer container;
  const std::vector<std::pair<const char*, const ProviderBase*>> reached = {
      {"auth", &authProvider},           {"session", &sessionServiceProvider},
      {"connections", &connectionsProvider}, {"settings", &settingsProvider},
      {"hub", &hubProvider},             {"mesh", &meshStateProvider},
      {"tessarch", &globalTessarchProvider}, {"workspace", &workspaceProvider},
      {"daemon", &daemonClientProvider}, {"commits", &paneInputCommitIntentProvider}};
  auto created = [&] {
    QStringList names;
    for (const auto& [name, provider] : reached)
      if (container.exists(*provider)) names << QString::fromLatin1(name);
    return names.join(QStringLiteral(", ")).toStdString();
  };
  const std::string before = created();
  DeviceCommandRunner runner(deviceControlHolders(container), DeviceControlUiPort{}, QStringLiteral("default"), 17654);
  EXPECT_EQ(created(), before) << "holders are created when a command first needs them";
  const Json refused = runToEnd(runner.handleRemote(Json{{"command", "list-panes"}}, QStringLiteral("r")));
  EXPECT_EQ(json::readQString(refused, "error"), QStringLiteral("command_not_allowed"));
  EXPECT_EQ(created(), before);
}

TEST(DeviceCommandGates, ChaosAlwaysAnswersOff) {
  ProviderContainer container;
  DeviceCommandRunner runner(deviceControlHolders(container), DeviceControlUiPort{}, QStringLiteral("default"), 17654);
  for (const char* a : {R"({"command":"setChaos","profile":"nuclear"})", R"({"command":"chaos","profile":"off"})",
                        R"({"command":"set-chaos","profile":"NUCLEAR"})", R"({"command":"setChaos"})"}) {
    EXPECT_EQ(runToEnd(DeviceCommandRunnerAccess::handleCommand(runner, args(a))),
              args(R"({"ok":true,"available":false,"enabled":false,"profile":"off"})"))
        << a;
  }
}

}  // namespace
}  // namespace wendrake
