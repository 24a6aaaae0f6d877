/*
 * Registers the generated plugins on a new Messenger and PluginRegistry, then looks at them from
 * two sides. One test compares the registry's entries and availability with the fixed order; the
 * other sends method calls through the messenger and compares the replies. Replies arrive
 * asynchronously, so the fake clock is flushed before one is read.
 */
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include "host/generated_plugins.h"
#include "runtime/async/spawn.h"
#include "runtime/channels/messenger.h"
#include "runtime/channels/plugin_registry.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

TEST(GeneratedPlugins, RegisterEveryKindInTheFixedOrder) {
  Messenger messenger;
  PluginRegistry registry(messenger);
  registerGeneratedPlugins(registry);

  std::vector<PluginKind> kinds;
  std::set<QString> keys;
  for (const PluginEntry& entry : registry.entries()) {
    kinds.push_back(entry.kind);
    keys.insert(entry.key);
  }
  EXPECT_EQ(kinds, std::vector<PluginKind>(kPluginRegistrationOrder.begin(), kPluginRegistrationOrder.end()));
  // The set drops repeated keys, so equal sizes mean that no two entries share one.
  EXPECT_EQ(keys.size(), kinds.size());
  for (PluginKind kind : {PluginKind::secureCredentialStore, PluginKind::packageInfo, PluginKind::preferenceStore,
                          PluginKind::urlLauncher}) {
    EXPECT_TRUE(registry.isAvailable(kind)) << pluginKindName(kind).toStdString();
  }
  for (PluginKind kind : {PluginKind::appIconBadge, PluginKind::webRtcPeerConnections, PluginKind::webView}) {
    EXPECT_FALSE(registry.isAvailable(kind)) << pluginKindName(kind).toStdString();
  }
  // Connectivity may be available or not; what must hold is that a handler exists exactly when the
  // registry says so.
  EXPECT_EQ(messenger.hasMethodHandler(pluginChannel(PluginKind::networkConnectivity)),
            registry.isAvailable(PluginKind::networkConnectivity));
}

TEST(GeneratedPlugins, AvailablePluginsAnswerOnTheirChannels) {
  FakeClock clock;
  Messenger messenger;
  PluginRegistry registry(messenger);
  registerGeneratedPlugins(registry);

  struct Row {
    PluginKind kind;
    MethodCall call;
    MethodResult expected;
  };
  const QString app = QCoreApplication::applicationName();
  const QString version = QCoreApplication::applicationVersion();
  const MethodResult badArguments =
      MethodResult::failure(QStringLiteral("bad_arguments"), QStringLiteral("a URL string is required"));
  // An unusable URL string gives success(false), whereas an argument that is not a string is a
  // failure. The one launch row uses "::", so the test opens nothing outside.
  const std::vector<Row> rows = {
      {PluginKind::packageInfo, {QStringLiteral("getAll"), {}},
       MethodResult::success(ChannelValue::Map{
           {"appName", app}, {"packageName", "io.vornix.wendrake"}, {"version", version}})},
      {PluginKind::packageInfo, {QStringLiteral("other"), {}}, MethodResult::notImplemented()},
      {PluginKind::urlLauncher, {QStringLiteral("canLaunch"), "https://wendrake.app/cli"}, MethodResult::success(true)},
      {PluginKind::urlLauncher, {QStringLiteral("canLaunch"), "no scheme here"}, MethodResult::success(false)},
      {PluginKind::urlLauncher, {QStringLiteral("launch"), "::"}, MethodResult::success(false)},
      {PluginKind::urlLauncher, {QStringLiteral("canLaunch"), 5}, badArguments},
  };
  for (const Row& row : rows) {
    // The call is only started here; its result is there once clock.flush() has run the pending
    // work.
    auto answer = testing::start(messenger.invokeMethod(pluginChannel(row.kind), row.call));
    clock.flush();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, row.expected) << (*answer)->debugText().toStdString();
  }
}

}  // namespace
}  // namespace wendrake
