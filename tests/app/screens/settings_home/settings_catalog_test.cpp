#include <set>

#include <gtest/gtest.h>

#include "app/models/app_settings.h"
#include "app/screens/settings/settings_catalog.h"
#include "app/screens/settings/settings_catalog_rows.h"
#include "app/screens/settings/settings_option_dialogs.h"
#include "app/screens/settings/settings_rows.h"
#include "tests/app/screens/settings_home/settings_home_fixture.h"

namespace wendrake {
namespace {

using testing::CatalogProbe;
using testing::SettingsHomeFixture;

QStringList ids(const std::vector<SettingsIndexEntry>& index) {
  QStringList out;
  for (const SettingsIndexEntry& e : index) out << e.category->id + QLatin1Char('/') + e.leaf->id;
  return out;
}

TEST(SettingsCatalogShape, TenCategoriesThirteenGroupsFiftyOneUniqueLeaves) {
  const SettingsCatalog& catalog = settingsCatalog();
  EXPECT_EQ(&catalog, &settingsCatalog());
  EXPECT_EQ(catalog.categories().size(), 10u);
  std::size_t groups = 0;
  std::set<QString> leafIds;
  std::size_t leaves = 0;
  for (const SettingsCategory& c : catalog.categories()) {
    groups += c.groups.size();
    for (const SettingsLeaf* leaf : c.leaves()) {
      ++leaves;
      leafIds.insert(leaf->id);
      // Leaves of the generic page build rows; those of an own page leave it to the page.
      EXPECT_EQ(static_cast<bool>(leaf->rowBuilder), c.page == nullptr) << leaf->id.toStdString();
      EXPECT_EQ(leaf->keywords, leaf->keywords.toLower()) << leaf->id.toStdString();
    }
    EXPECT_EQ(catalog.categoryById(c.id), &c);
  }
  EXPECT_EQ(groups, 13u);
  EXPECT_EQ(leaves, 51u);
  EXPECT_EQ(leafIds.size(), 51u);
  EXPECT_EQ(catalog.categoryById(QStringLiteral("nope")), nullptr);
  QStringList home;
  for (const SettingsCategory* c : catalog.homeCategories()) home << c->id;
  EXPECT_EQ(home, (QStringList{"terminal", "layout", "alerts", "appearance", "machines", "privacy", "snippets", "extensions",
                               "about"}));
}

class SettingsCatalogState : public ::testing::Test, public SettingsHomeFixture {};

TEST_F(SettingsCatalogState, IndexSelfEntriesAndHiddenCategories) {
  auto& h = make();
  CatalogProbe probe(h);
  const QStringList index = ids(settingsCatalog().index(probe.build()));
  EXPECT_TRUE(index.contains("snippets/_self"));
  EXPECT_TRUE(index.contains("extensions/_self"));
  EXPECT_TRUE(index.contains("privacy/local_only"));
  EXPECT_TRUE(index.contains("account/sign_out"));
  EXPECT_FALSE(index.contains("about/chaos"));
  EXPECT_FALSE(index.contains("alerts/rokid_connect"));
  // Every privacy leaf hidden (no page): no entry, not even a "_self" one.
  SettingsPages pages = testing::allStandInPages();
  pages.privacy = {};
  pages.snippets = {};
  auto& h2 = make(false, pages);
  CatalogProbe probe2(h2);
  const QStringList without = ids(settingsCatalog().index(probe2.build()));
  EXPECT_FALSE(without.filter(QStringLiteral("privacy/")).size());
  EXPECT_FALSE(without.contains("snippets/_self"));
  EXPECT_TRUE(without.contains("extensions/_self"));
  const SettingsCategory* privacy = settingsCatalog().categoryById(QStringLiteral("privacy"));
  EXPECT_FALSE(privacy->isAvailable(probe2.build()));
  EXPECT_TRUE(privacy->visibleLeaves(probe2.build()).empty());
}

TEST_F(SettingsCatalogState, SubtitlesCountTheLeavesBeyondFour) {
  struct Case {
    const char* category;
    std::optional<bool> admin;
    std::optional<int> maxPanes;
    const char* subtitle;
  };
  const Case cases[] = {
      // Four visible leaves: no "+".
      {"layout", false, std::nullopt, "Max work items on screen, Fill order, When full, Wall sizes its panes"},
      // Maximum of one pane: two titles.
      {"layout", false, 1, "Max work items on screen, Wall sizes its panes"},
      // Five and seven terminal leaves.
      {"terminal", false, std::nullopt, "Show cursor, Scrollback mode, Font family, Manual font size, +3"},
      {"machines", false, std::nullopt, "Machines, Daemon auto-update, Agent hooks, Keep connection in background, +4"},
      {"machines", true, std::nullopt, "Machines, Daemon auto-update, Agent hooks, Keep connection in background, +5"},
      {"machines", std::nullopt, std::nullopt, "Machines, Daemon auto-update, Agent hooks, Keep connection in background, +4"},
      {"snippets", false, std::nullopt, "Reusable commands, prompts, and paths"},
  };
  for (const Case& c : cases) {
    auto& h = make(c.admin);
    if (c.maxPanes) run(splitView().setMaxPanes(*c.maxPanes));
    CatalogProbe probe(h);
    EXPECT_EQ(settingsCatalog().categoryById(QString::fromLatin1(c.category))->subtitleFor(probe.build()),
              QString::fromUtf8(c.subtitle))
        << c.category;
  }
  // Ten alerts leaves once the glasses are on.
  auto& h = make();
  run(settings().setRokidGlassesEnabled(true));
  CatalogProbe probe(h);
  EXPECT_EQ(settingsCatalog().categoryById("alerts")->subtitleFor(probe.build()),
            QStringLiteral("Narration voice, Test narration voice, Voice alerts, Voice volume, +6"));
}

TEST_F(SettingsCatalogState, ExactlyFourAndFiveVisibleLeaves) {
  // Layout holds four leaves, two hidden at a maximum of one pane; the registry
  // hides machines leaves one by one, so both counts are reached without a fake.
  auto& h = make();
  CatalogProbe probe(h);
  const SettingsCategory* layout = settingsCatalog().categoryById("layout");
  EXPECT_FALSE(layout->subtitleFor(probe.build()).contains('+'));
  SettingsPages pages = testing::allStandInPages();
  pages.machines = pages.daemonAutoUpdate = pages.agentHooks = pages.dataUsage = {};
  auto& h2 = make(false, pages);
  CatalogProbe probe2(h2);
  // Exactly four for a member (llm_cost hidden): no "+".
  EXPECT_EQ(settingsCatalog().categoryById("machines")->subtitleFor(probe2.build()),
            QStringLiteral("Keep connection in background, Connection activity indicator, File drops, Hub admin panel"));
  pages.fileDrops = {};
  auto& h3 = make(true, pages);
  CatalogProbe probe3(h3);
  EXPECT_EQ(settingsCatalog().categoryById("machines")->subtitleFor(probe3.build()),
            QStringLiteral("Keep connection in background, Connection activity indicator, Hub admin panel, LLM cost"));
  pages.fileDrops = testing::standIn("fileDrops");
  auto& h4 = make(true, pages);
  CatalogProbe probe4(h4);
  EXPECT_EQ(settingsCatalog().categoryById("machines")->subtitleFor(probe4.build()),
            QStringLiteral("Keep connection in background, Connection activity indicator, File drops, Hub admin panel, +1"));
}

TEST_F(SettingsCatalogState, VisibilityFollowsRoleSplitViewGlassesAndRegistry) {
  struct Case {
    const char* what;
    std::optional<bool> admin;
    std::function<void(SettingsHomeFixture&)> change;
    std::function<void(SettingsPages&)> pages;
    const char* leaf;
    bool shown;
  };
  const Case cases[] = {
      {"member", false, {}, {}, "machines/llm_cost", false},
      {"no account", std::nullopt, {}, {}, "machines/llm_cost", false},
      {"owner", true, {}, {}, "machines/llm_cost", true},
      {"one pane", false, [](SettingsHomeFixture& f) { f.run(f.splitView().setMaxPanes(1)); }, {}, "layout/fill_order", false},
      {"one pane", false, [](SettingsHomeFixture& f) { f.run(f.splitView().setMaxPanes(1)); }, {}, "layout/overflow_mode",
       false},
      {"back to auto", false,
       [](SettingsHomeFixture& f) {
         f.run(f.splitView().setMaxPanes(1));
         f.run(f.splitView().setMaxPanes(std::nullopt));
       },
       {}, "layout/overflow_mode", true},
      {"two panes", false, [](SettingsHomeFixture& f) { f.run(f.splitView().setMaxPanes(2)); }, {}, "layout/fill_order", true},
      {"glasses on", false, [](SettingsHomeFixture& f) { f.run(f.settings().setRokidGlassesEnabled(true)); }, {},
       "alerts/rokid_status", true},
      {"chaos never", true, {}, {}, "about/chaos", false},
      {"no language page", false, {}, [](SettingsPages& p) { p.language = {}; }, "appearance/language", false},
      {"no machines page", false, {}, [](SettingsPages& p) { p.machines = {}; }, "machines/manage_servers", false},
      {"no update tile", false, {}, [](SettingsPages& p) { p.updateTile = {}; }, "about/update", false},
      {"update tile", false, {}, {}, "about/update", true},
  };
  for (const Case& c : cases) {
    SettingsPages pages = testing::allStandInPages();
    if (c.pages) c.pages(pages);
    auto& h = make(c.admin, pages);
    if (c.change) c.change(*this);
    CatalogProbe probe(h);
    EXPECT_EQ(ids(settingsCatalog().index(probe.build())).contains(QString::fromLatin1(c.leaf)), c.shown) << c.what;
  }
}

// Entries with their English titles, as the settings home ranks them.
std::vector<SettingsMatch> rank(CatalogProbe& probe, const QString& query) {
  return rankSettingsMatches(settingsSearchEntries(settingsCatalog(), probe.build()), query);
}

QStringList matchIds(const std::vector<SettingsMatch>& matches) {
  QStringList out;
  for (const SettingsMatch& m : matches) out << QStringLiteral("%1:%2").arg(m.leaf->id).arg(m.score);
  return out;
}

TEST(SettingsSearchTokens, LowerCasedAndSplitAtRunsOfWhitespace) {
  EXPECT_EQ(settingsSearchTokens(QStringLiteral("LIVE   send")), (std::vector<QString>{"live", "send"}));
  EXPECT_EQ(settingsSearchTokens(QStringLiteral("  \t ")), std::vector<QString>{});
  EXPECT_EQ(settingsSearchTokens(QStringLiteral("a\tb\nc  a")), (std::vector<QString>{"a", "b", "c", "a"}));
}

TEST_F(SettingsCatalogState, SearchRanksByTitleHitsInCatalogOrder) {
  auto& h = make();
  CatalogProbe probe(h);
  const QStringList live = matchIds(rank(probe, QStringLiteral("LIVE   send")));
  EXPECT_EQ(live.first(), QStringLiteral("live_send:3"));
  EXPECT_FALSE(live.join(' ').contains("push_log"));
  // "hooks" is a keyword of the category: every other visible machines leaf at 1.
  EXPECT_EQ(matchIds(rank(probe, QStringLiteral("hooks"))),
            (QStringList{"agent_hooks:3", "manage_servers:1", "daemon_auto_update:1", "keep_connection_background:1",
                         "connection_activity:1", "data_usage:1", "file_drops:1", "hub_admin:1"}));
  // Some tokens in the title: 2; a token twice counts twice.
  EXPECT_EQ(matchIds(rank(probe, QStringLiteral("font pt"))).first(), QStringLiteral("font_size:2"));
  EXPECT_EQ(matchIds(rank(probe, QStringLiteral("font font"))).first(), QStringLiteral("font_family:3"));
  const std::vector<SettingsMatch> snippets = rank(probe, QStringLiteral("snippets"));
  ASSERT_FALSE(snippets.empty());
  EXPECT_EQ(snippets.front().leaf->id, QStringLiteral("_self"));
  EXPECT_EQ(snippets.front().category->id, QStringLiteral("snippets"));
  EXPECT_TRUE(rank(probe, QStringLiteral("zzz-nothing")).empty());
  // Hidden leaves are never results.
  for (const char* q : {"rokid connect", "llm", "chaos"}) {
    for (const SettingsMatch& m : rank(probe, QString::fromLatin1(q))) {
      EXPECT_NE(m.leaf->id, QStringLiteral("rokid_connect"));
      EXPECT_NE(m.leaf->id, QStringLiteral("llm_cost"));
      EXPECT_NE(m.leaf->id, QStringLiteral("chaos"));
    }
  }
}

// The app's own page table, not the stand-ins: every page that a category or leaf
// names is made, so nothing of the catalog is hidden for want of its page.
TEST_F(SettingsCatalogState, TheAppsOwnPageTableMakesEveryPageTheCatalogNames) {
  ProviderContainer real;
  const SettingsPages pages = real.read(settingsPagesProvider);
  for (const SettingsCategory& c : settingsCatalog().categories()) {
    if (c.page) {
      EXPECT_TRUE(static_cast<bool>(pages.*(c.page))) << c.id.toStdString();
    }
    for (const SettingsLeaf* leaf : c.leaves()) {
      if (leaf->page) {
        EXPECT_TRUE(static_cast<bool>(pages.*(leaf->page))) << leaf->id.toStdString();
      }
    }
  }
  EXPECT_TRUE(static_cast<bool>(pages.updateTile));
  EXPECT_TRUE(static_cast<bool>(pages.showWhatsNew));
  // So the file drops row shows, a search finds it and the machines subtitle counts it.
  auto& h = make(false, pages);
  CatalogProbe probe(h);
  EXPECT_TRUE(ids(settingsCatalog().index(probe.build())).contains("machines/file_drops"));
  EXPECT_EQ(matchIds(rank(probe, QStringLiteral("file drops"))).value(0), QStringLiteral("file_drops:3"));
  EXPECT_EQ(settingsCatalog().categoryById("machines")->subtitleFor(probe.build()),
            QStringLiteral("Machines, Daemon auto-update, Agent hooks, Keep connection in background, +4"));
}

TEST(SettingsHubAdminUrl, KeepsOnlySchemeHostExplicitPortAndAdminPath) {
  struct Case {
    const char* in;
    const char* out;  // null: none
  };
  const Case cases[] = {
      {"wss://hub.example.com/ws", "https://hub.example.com/admin/"},
      {"ws://127.0.0.1:47646/ws", "http://127.0.0.1:47646/admin/"},
      {"ws://hub.local/ws", "http://hub.local/admin/"},
      {"https://hub.example.com", "https://hub.example.com/admin/"},
      {"  wss://hub.example.com/ws  ", "https://hub.example.com/admin/"},
      {"wss://ada:hunter2@hub.example.com/ws?token=secret#frag", "https://hub.example.com/admin/"},
      {"ftp://hub.example.com/ws", nullptr},
      {"   ", nullptr},
      {"", nullptr},
      {"wss:///ws", nullptr},
      {"not a url", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<QUrl> url = _hubAdminUrl(QString::fromUtf8(c.in));
    if (!c.out) {
      EXPECT_FALSE(url.has_value()) << c.in;
      continue;
    }
    ASSERT_TRUE(url.has_value()) << c.in;
    EXPECT_EQ(url->toString(), QString::fromUtf8(c.out)) << c.in;
    EXPECT_TRUE(url->userInfo().isEmpty() && !url->hasQuery() && !url->hasFragment());
  }
}

TEST(SettingsTexts, PercentFontSizeAndLanguageSummary) {
  EXPECT_EQ(settingsPercentText(0.125), QStringLiteral("13%"));
  EXPECT_EQ(settingsPercentText(0), QStringLiteral("0%"));
  EXPECT_EQ(settingsPercentText(1), QStringLiteral("100%"));
  EXPECT_EQ(settingsFontSizeText(14.9), QStringLiteral("14 pt"));
  EXPECT_EQ(settingsFontSizeText(12), QStringLiteral("12 pt"));

  AppSettings english;
  AppSettings autoDialect;
  autoDialect.secondaryLanguage = AppLanguage::en;
  autoDialect.secondaryLanguageMode = LanguageMode::automatic;
  autoDialect.secondaryDialectEnabled = true;
  AppSettings japanese;
  japanese.primaryLanguage = AppLanguage::ja;
  japanese.secondaryLanguage = AppLanguage::zh;
  struct Case {
    const char* curated;
    const AppSettings* settings;
    const char* summary;
  };
  const Case cases[] = {
      {"en", &english, "English · None"},
      {"en", &autoDialect, "English · Auto (location) · Local dialect"},
      {"ja", &autoDialect, "英語 · 自動（現在地） · ローカル方言"},
      {"zh", &autoDialect, "英语 · 自动（位置） · 本地方言"},
      {"ja", &japanese, "日本語 · 中国語（簡体字）"},
      {"zh", &japanese, "日语 · 中文（简体）"},
      {"fr", &japanese, "Japanese · Chinese (Simplified)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_languageSummary(QString::fromLatin1(c.curated), *c.settings), QString::fromUtf8(c.summary)) << c.summary;
  }
}

}  // namespace
}  // namespace wendrake
