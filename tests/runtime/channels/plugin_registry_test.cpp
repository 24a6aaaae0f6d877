/*
 * Checks that a registry hands out one registrar per key and records which plugin kinds were
 * registered and whether each is available. Registrars write into the registry's shared entries,
 * which the test reads back at the end.
 */
#include <gtest/gtest.h>

#include "runtime/channels/messenger.h"
#include "runtime/channels/plugin_registry.h"

namespace wendrake {
namespace {

TEST(PluginRegistry, RecordsEntriesInRegistrationOrderByKey) {
  Messenger messenger;
  PluginRegistry registry(messenger);
  PluginRegistrar& links = registry.registrarFor(QStringLiteral("Links"));
  // Asking again for a known key returns the same object, so references held by callers stay
  // usable.
  EXPECT_EQ(&links, &registry.registrarFor(QStringLiteral("Links")));
  EXPECT_EQ(&links.messenger(), &messenger);
  EXPECT_EQ(links.key(), QStringLiteral("Links"));

  registry.registrarFor(QStringLiteral("Badge")).registerPlugin(PluginKind::appIconBadge, false);
  links.registerPlugin(PluginKind::urlLauncher, false);
  registry.registrarFor(QStringLiteral("Prefs")).registerPlugin(PluginKind::preferenceStore, true);
  // Registering the same key and kind again overwrites the flag in place: Links turns from false
  // to true and keeps its row between Badge and Prefs.
  links.registerPlugin(PluginKind::urlLauncher, true);

  EXPECT_EQ(registry.entries(), (std::vector<PluginEntry>{
                                    {QStringLiteral("Badge"), PluginKind::appIconBadge, false},
                                    {QStringLiteral("Links"), PluginKind::urlLauncher, true},
                                    {QStringLiteral("Prefs"), PluginKind::preferenceStore, true},
                                }));
  EXPECT_TRUE(registry.isAvailable(PluginKind::urlLauncher));
  EXPECT_FALSE(registry.isAvailable(PluginKind::appIconBadge));
  EXPECT_FALSE(registry.isAvailable(PluginKind::webView));
}

}  // namespace
}  // namespace wendrake
