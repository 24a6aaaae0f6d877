/*
 * Loads the logging switch from one in-memory preference store after another and checks the state
 * it ends in. The switch is a shared instance, so each row starts from what the row before it left
 * behind. One listener stays registered through the table, and its list is compared once at the
 * end.
 */
#include <gtest/gtest.h>

#include "app/utils/diagnostic_logging_config.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

std::unique_ptr<PreferenceStore> storeWith(std::function<void(PreferenceStore&)> fill) {
  auto store = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  fill(*store);
  return store;
}

TEST(DiagnosticLoggingConfig, FollowsThePreferenceAndTellsOnlyChanges) {
  auto& config = DiagnosticLoggingConfig::instance();
  // Set before listening, so this starting value is not recorded in the list.
  config.setEnabled(true);
  std::vector<bool> told;
  auto sub = config.listen([&](bool on) { told.push_back(on); });

  const QString key = QString::fromLatin1(DiagnosticLoggingConfig::kPreferenceKey);
  const struct {
    const char* name;
    std::function<void(PreferenceStore&)> fill;
    bool expected;
  } cases[] = {
      {"absent", [](PreferenceStore&) {}, true},
      {"false", [&](PreferenceStore& s) { (void)s.setBool(key, false); }, false},
      {"true", [&](PreferenceStore& s) { (void)s.setBool(key, true); }, true},
      {"not a boolean", [&](PreferenceStore& s) { (void)s.setString(key, QStringLiteral("no")); }, true},
      // Local-only privacy does not reach the switch until the settings holder says so.
      {"local only",
       [&](PreferenceStore& s) { (void)s.setBool(QStringLiteral("settings_privacy_local_only"), true); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config.initFromPrefs(*storeWith(c.fill));
    EXPECT_EQ(config.enabled(), c.expected);
  }
  // The last row already left the switch on, so this adds no entry: the list holds false from the
  // second row and true from the third.
  config.setEnabled(true);
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace wendrake
