// Extension discovery: who is introduced and in which order, acknowledgements on the
// account, the notice's cards, and a seeded schedule of observations and dismissals.
#include "app/services/extensions/extension_discovery.h"

#include <random>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>

#include "app/components/project_plugins/extension_discovery_notice.h"
#include "app/providers/extension_discovery_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/services/extensions/extension_preferences_api.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/services/hub/hub_url.h"
#include "tests/app/components/project_plugins/plugin_test_hub.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

// Keeps the order of the introductions, so comparing the result checks both who is introduced and
// in which order.
QStringList shownIds(const ExtensionDiscoveryState& s) {
  QStringList out;
  for (const ExtensionIntroduction& i : s.introductions) out << i.entry.id;
  return out;
}

// The five plugins added in the loop are on by default, while "perm" starts off and lacks access.
// "off" and "acked" are in the catalog too, so leaving them out has to come from the preference
// and the account, not from an unknown id.
class ExtensionDiscoveryTest : public testing::PluginHubFixture {
 protected:
  void SetUp() override {
    PluginHubFixture::SetUp();
    for (const char* id : {"a", "b", "c", "off", "acked"}) plugins.addPlugin(id, "1", true);
    plugins.addPlugin("perm", "1", false, {}, false);
    plugins.setPreference("plugin", "off", false);
    applyCatalog();
    const AuthState auth = container->state(authProvider);
    // The acknowledgement goes straight to the hub, past the discovery object. "acked" can then be
    // left out only because the account says so, not because this run has already introduced it.
    ExtensionPreferencesApi api(hubHttpBase(hub.wsUrl()), auth.token());
    EXPECT_TRUE(testing::finish(api.acknowledgeIntroduction("acked")));
    ExtensionTogglesNotifier& toggles = container->read(extensionTogglesProvider);
    // The toggles need their account key before the refresh, which brings in the "off" preference
    // and the "acked" acknowledgement that the tests rely on.
    ASSERT_TRUE(testing::waitFor([&] { return !toggles.accountKey().isEmpty(); }));
    testing::runToEnd(toggles.refresh());
  }
  ExtensionDiscovery& discovery() { return container->read(extensionDiscoveryProvider); }
};

TEST_F(ExtensionDiscoveryTest, IntroducesReportingCatalogPluginsOnceInTheOrderObserved) {
  int publishes = 0;
  subs.push_back(container->listen(extensionDiscoveryProvider, [&](const ExtensionDiscoveryState&) { ++publishes; }));
  // Seven ids go in and three drop out: "missing" is not in the catalog, "off" is switched off and
  // "acked" is acknowledged. The other four keep their observed order, not that of the catalog.
  discovery().observeMatches({"b", "missing", "off", "acked", "a", "perm", "c"});
  EXPECT_EQ(shownIds(discovery().state()), (QStringList{"b", "a", "perm", "c"}))
      << "switched off, acknowledged and unknown plugins are left out";
  EXPECT_FALSE(discovery().state().introductions[0].needsPermission);
  EXPECT_TRUE(discovery().state().introductions[2].needsPermission);
  EXPECT_FALSE(discovery().state().introductions[2].enabled) << "its default is off";
  discovery().observeMatches({"b", "a", "perm", "c"});
  // Gives a late second publish time to arrive, since the count below would otherwise pass too
  // early.
  testing::pumpEvents(10);
  EXPECT_EQ(publishes, 1) << "the same ids in the same order keep the card";

  testing::runToEnd(discovery().acknowledgeAll());
  EXPECT_TRUE(discovery().state().isEmpty());
  // "acked" comes first from SetUp, then the card's four in the order shown.
  EXPECT_EQ(plugins.acknowledged(), (QStringList{"acked", "b", "a", "perm", "c"}));
  discovery().observeMatches({"a", "b"});
  EXPECT_TRUE(discovery().state().isEmpty()) << "introduced once per run";

  EXPECT_TRUE(testing::finish(discovery().resetIntroductions()));
  EXPECT_EQ(plugins.introductionsCleared(), 1);
  ExtensionTogglesNotifier& toggles = container->read(extensionTogglesProvider);
  testing::runToEnd(toggles.refresh());
  // One id was acknowledged through the card and the other only on the account, so seeing both
  // shows that the reset cleared this run's memory as well as the hub's list.
  discovery().observeMatches({"a", "acked"});
  EXPECT_EQ(shownIds(discovery().state()), (QStringList{"a", "acked"})) << "a reset introduces them again";
}

TEST_F(ExtensionDiscoveryTest, TheNoticeShowsOneOrManyAndItsButtonsAct) {
  std::vector<std::optional<QString>> opened;
  // The root widget is the parent and owns the notice. The callback collects the ids that the
  // notice asks to have opened.
  auto* notice = new ExtensionDiscoveryNotice(*container, [&](std::optional<QString> id) { opened.push_back(id); }, root);
  harness->settle();
  EXPECT_TRUE(notice->isHidden()) << "nothing to introduce";
  discovery().observeMatches({"perm"});
  ASSERT_TRUE(testing::waitFor([&] { return notice->isVisible(); }));
  clock.advance(Millis(200));
  harness->settle();
  EXPECT_EQ(harness->find<QLabel>("discovery-title")->text(), QStringLiteral("perm works with this project"));
  EXPECT_EQ(harness->find<QLabel>("discovery-body")->text(),
            QStringLiteral("It needs additional access before it can show project status and actions."));
  EXPECT_EQ(harness->find("discovery-toggle"), nullptr) << "no switch while access is missing";
  EXPECT_EQ(harness->find<QToolButton>("discovery-close")->toolTip(), QStringLiteral("Dismiss perm notice"));
  harness->renderToPng(QStringLiteral("extension_discovery_notice_single"));
  harness->find<QAbstractButton>("discovery-review")->click();
  ASSERT_TRUE(testing::waitFor([&] { return notice->isHidden(); }));
  // Reviewing a single introduction hides the notice and passes on the id of its plugin.
  EXPECT_EQ(opened, (std::vector<std::optional<QString>>{QString("perm")}));

  discovery().observeMatches({"a", "b", "c"});
  ASSERT_TRUE(testing::waitFor([&] { return notice->isVisible(); }));
  clock.advance(Millis(200));
  harness->settle();
  EXPECT_EQ(harness->find<QLabel>("discovery-title")->text(), QStringLiteral("Project controls are available"));
  // Three introductions give "+1", so two have a line and the third is only counted.
  EXPECT_EQ(harness->find<QLabel>("discovery-more")->text(), QStringLiteral("+1"));
  EXPECT_EQ(harness->find<QLabel>("discovery-line-state-0")->text(), QStringLiteral("Now showing"));
  EXPECT_EQ(notice->geometry(), ExtensionDiscoveryNotice::placement(root->size(), notice->height()));
  EXPECT_EQ(notice->width(), 440);
  harness->renderToPng(QStringLiteral("extension_discovery_notice_combined"));
  // The build count is taken before the click, so a rebuild caused by the switch would show as a
  // higher number.
  const int builds = notice->builds();
  harness->find<QAbstractButton>("discovery-line-toggle-0")->click();
  // "a" is on by default, so this turns true only once the click on the first line has reached the
  // toggles.
  ASSERT_TRUE(testing::waitFor([&] {
    return !container->read(extensionTogglesProvider).isPackageEnabled("a", true);
  }));
  harness->settle();
  EXPECT_EQ(notice->builds(), builds) << "a switch on a line leaves the card as it was";
  EXPECT_TRUE(notice->isVisible()) << "and acknowledges nothing";
  harness->find<QToolButton>("discovery-close")->click();
  ASSERT_TRUE(testing::waitFor([&] { return notice->isHidden(); }));
  // "c" was the last of the three, so finding it acknowledged shows that closing covers the whole
  // set and not just the plugins with a line.
  EXPECT_TRUE(testing::waitFor([&] { return plugins.acknowledged().contains("c"); }));
}

TEST(ExtensionDiscoveryPlacement, NarrowHostsSpanTheWidth) {
  // A wide host gets a 440 px card 12 px from its right edge, here at x = 748, and 8 px from the
  // top.
  EXPECT_EQ(ExtensionDiscoveryNotice::placement(QSize(1200, 800), 90), QRect(1200 - 12 - 440, 8, 440, 90));
  // At 500 px the card takes the width less a 12 px margin on both sides: 500 - 24 = 476.
  EXPECT_EQ(ExtensionDiscoveryNotice::placement(QSize(500, 800), 90), QRect(12, 8, 476, 90));
  EXPECT_EQ(ExtensionDiscoveryNotice::placement(QSize(620, 800), 90), QRect(620 - 12 - 440, 8, 440, 90));
  // Below what the host keeps clear at its top (the pane's header).
  EXPECT_EQ(ExtensionDiscoveryNotice::placement(QSize(1200, 800), 90, 100), QRect(1200 - 12 - 440, 108, 440, 90));
  // A host tall enough keeps both its top and the rows at its bottom clear; a short
  // one gives up its top for the rows, but the card keeps its own margin.
  const struct {
    QSize host;
    int height, keepOutTop, keepClearBottom, top;
  } rows[] = {
      {{1200, 800}, 90, 100, 120, 108},
      {{1200, 300}, 90, 100, 120, 300 - 120 - 8 - 90},
      {{1200, 273}, 184, 130, 120, 8},
  };
  // With 800 px the card sits 8 below the top area: 100 + 8 = 108. With 300 px the rows win: 300 -
  // 120 - 8 - 90 = 82, above that 108. With 273 px the same sum is 273 - 120 - 8 - 184 = -39, so
  // the 8 px margin holds instead.
  for (const auto& row : rows) {
    EXPECT_EQ(ExtensionDiscoveryNotice::placement(row.host, row.height, row.keepOutTop, row.keepClearBottom),
              QRect(1200 - 12 - 440, row.top, 440, row.height))
        << row.host.height() << " high, card " << row.height;
  }
}

// Random observations, dismissals while signed out and catalog changes: the card
// shows exactly the observed catalog plugins not yet introduced, in order, and a
// repeat of the shown ids publishes nothing.
TEST(ExtensionDiscoveryModel, SeededSchedulesKeepTheCardTrue) {
  FakeClock clock;
  // "ghost" is never put in the catalog, so it may be observed but must not be shown.
  const QStringList universe{"a", "b", "c", "d", "e", "ghost"};
  // The seed fixes the whole schedule for a given standard library, so the seed and step in a
  // failure message are enough to replay it.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    PluginCatalogModel catalog;
    catalog.version = "1";
    for (const char* id : {"a", "b", "c", "d", "e"}) {
      PluginCatalogEntry e;
      e.id = QString::fromLatin1(id);
      e.version = "1";
      // The expected list below ignores this flag: being off by default does not keep a plugin
      // from being introduced.
      e.enabled = rng() % 2;
      catalog.plugins.push_back(e);
    }
    // There are no toggles and no account here, so only the catalog and the object's own memory
    // decide. The catalog is handed out by reference, which lets later removals reach the
    // discovery.
    ExtensionDiscovery discovery(ExtensionDiscoveryDeps{
        .toggles = [] { return nullptr; },
        .catalog = [&catalog]() -> const PluginCatalogModel& { return catalog; },
        .auth = [] { return AuthState{}; },
        .hubUrl = [] { return QString(); }});
    int publishes = 0;
    auto sub = discovery.addListener([&] { ++publishes; });
    // These two are the test's own model: the ids already introduced, and the ids the card should
    // show now.
    std::set<QString> introduced;
    QStringList shown;
    for (int step = 0; step < 60; ++step) {
      // Of ten values, 0 to 5 observe, 6 to 8 acknowledge and 9 removes a plugin from the catalog.
      const int op = static_cast<int>(rng() % 10);
      if (op < 6) {
        QStringList ids;
        for (const QString& id : universe)
          if (rng() % 2) ids << id;
        std::shuffle(ids.begin(), ids.end(), rng);
        QStringList expected;
        for (const QString& id : ids)
          if (!introduced.count(id) && catalog.find(id)) expected << id;
        const int before = publishes;
        discovery.observeMatches(ids);
        // Compared before the model moves on. Two empty lists count as equal, so observing nothing
        // new on an empty card must not publish.
        const bool sameIds = expected == shown;
        if (!(expected.isEmpty() && shown.isEmpty())) shown = expected;
        ASSERT_EQ(shownIds(discovery.state()), shown) << "seed " << seed << " step " << step;
        ASSERT_EQ(publishes - before, sameIds ? 0 : 1) << "seed " << seed << " step " << step;
      } else if (op < 9) {
        // The shown ids count as introduced even though no account can record them.
        for (const QString& id : shown) introduced.insert(id);
        shown.clear();
        auto done = testing::start(discovery.acknowledgeAll());
        ASSERT_TRUE(testing::waitFor([&] { return *done; })) << "signed out, nothing is sent; seed " << seed;
        ASSERT_TRUE(discovery.state().isEmpty()) << "seed " << seed << " step " << step;
        ASSERT_EQ(discovery.introduced(), introduced) << "seed " << seed;
      } else {
        // The model's shown list is left alone: a removed plugin stays on the card until the next
        // observation, and an acknowledgement before that still counts it as introduced.
        catalog.plugins.erase(catalog.plugins.begin() + static_cast<long>(rng() % catalog.plugins.size()));
        // Ends this seed's steps only. Going on would take a remainder by zero at the next
        // removal.
        if (catalog.plugins.empty()) break;
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
