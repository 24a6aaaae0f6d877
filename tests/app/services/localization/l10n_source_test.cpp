/*
 * Checks which text a target gets out of curated tables, cached translations and English wording.
 * The tables sit in one shared L10nSource, so a test that loads or installs them also resets it.
 * The lookup fixture writes a cache file first and then builds a container whose controller reads
 * it. Its frame callback is counted but not run, so misses stay in the queue, where the tests can
 * count them.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "app/components/dl_text.h"
#include "app/providers/locale_providers.h"
#include "app/providers/l10n_source.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Language, dialect flag and rounded coordinates form the request tag, and the cache file below
// assigns locales by that tag. Changing a value here changes which cached translations a target
// finds.
const LocaleTarget kEn{"en", false, std::nullopt, std::nullopt};
const LocaleTarget kEnDialect{"en", true, 35.68, 139.69};
const LocaleTarget kJaTarget{"ja", false, std::nullopt, std::nullopt};
const LocaleTarget kJaDialect{"ja", true, 35.68, 139.69};
const LocaleTarget kAuto{"auto", false, 35.68, 139.69};
const LocaleTarget kAutoDialect{"auto", true, 35.68, 139.69};

TEST(CuratedTables, ShippedTablesHoldEveryKeyInThreeLanguages) {
  L10nSource& source = L10nSource::instance();
  // The instance is shared by the whole process. Tables left by another test could make it report
  // loaded before this load has finished.
  source.resetForTesting();
  spawn(source.load(), "load tables");
  testing::waitFor([&] { return source.loaded(); }, 1000);
  ASSERT_TRUE(source.loaded());

  // Looked up without an English fallback, so the English table must hold them.
  const char* noFallback[] = {
      "commonCreate", "commonRetry", "commonSearch", "connectionsClearSearch", "connectionsDeleteTitle",
      "connectionsDetached", "connectionsEmptySubtitle", "connectionsEmptyTitle", "connectionsErrorLoading",
      "connectionsNewSession", "connectionsNoMatches", "connectionsNoSessions", "connectionsReloadSessions",
      "connectionsSearchHint", "connectionsSessionName", "connectionsSortNameAsc", "connectionsSortTitle",
      "connectionsTitle", "connectionsTryDifferentSearch", "homeHubOff", "homeHubOn", "languageAuto",
      "languageAutoShort", "languageChineseSimplified", "languageClearCache", "languageClearCacheDone",
      "languageDialectSubtitle", "languageDialectTitle", "languageEnglish", "languageJapanese",
      "languageLocationNote", "languageNone", "languagePrimaryTitle", "languageSecondaryTitle",
      "languageSectionTitle", "settingsConnectingTapCheckGlasses", "settingsCursorSubtitle",
      "settingsDaemonAutoUpdateSubtitle", "settingsDataUsageSubtitle", "settingsFileDropsSubtitle",
      "settingsHapticsSubtitle", "settingsHubAdminDisabled", "settingsKeepScreenOnSubtitle",
      "settingsLicensesSubtitle", "settingsManageServersSubtitle", "settingsTessarchButtonLeft",
      "settingsTessarchButtonRight", "settingsScrollbackAuto", "settingsScrollbackDaemon",
      "settingsScrollbackVirtualized", "settingsTitle", "settingsQuindleAudioSubtitle"};
  for (const char* key : noFallback) {
    SCOPED_TRACE(key);
    const QString k = QString::fromLatin1(key);
    EXPECT_TRUE(source.hasCurated("en", k));
    // An entry that exists but is empty would pass the check above, yet show a blank label.
    EXPECT_FALSE(source.englishFor(k).isEmpty());
    EXPECT_TRUE(source.hasCurated("ja", k));
    EXPECT_TRUE(source.hasCurated("zh", k));
  }
  // Phrases that are their own key stay out of the English table.
  for (const char* phrase : {"Activity", "Drop file", "File under", "Files"}) {
    // Without an entry or fallback the key itself is shown, which is already the right English for
    // these phrases.
    EXPECT_FALSE(source.hasCurated("en", QString::fromLatin1(phrase))) << phrase;
  }
  EXPECT_EQ(source.curated("ja", "homeTabSettings", QStringLiteral("Settings")), QStringLiteral("設定"));
  EXPECT_FALSE(source.hasCurated("fr", "homeTabSettings"));
  // There is no French table, so the lookup ends at the English one, even though no fallback was
  // passed.
  EXPECT_EQ(source.curated("fr", "homeTabSettings"), QStringLiteral("Settings"));
  source.resetForTesting();
}

// Members that start with @ are metadata and the number is not a text, so both are skipped. The
// empty text is kept, because an empty entry and a missing one lead to different results in a
// lookup.
TEST(CuratedTables, ArbEntriesAreStringMembersWithoutMetadata) {
  const auto table = parseArbTable(R"({"@@locale":"ja","a":"A","@a":{"description":"x"},"n":3,"e":""})");
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(table.value(), (L10nTable{{"a", "A"}, {"e", ""}}));
  // The top level has to be an object; other or broken input comes back as an error result.
  EXPECT_FALSE(parseArbTable("[1]").ok());
  EXPECT_FALSE(parseArbTable("{").ok());
}

TEST(Placeholders, FillInOrderAndCheckEveryName) {
  const DlValues values{{"count", "3"}, {"name", "{count}"}};
  // The value of name looks like a placeholder itself and must come out unchanged. Filling is a
  // single pass over the pattern, so inserted values are not searched again.
  EXPECT_EQ(fillPlaceholders("{name}: {count} of {count}", values), QStringLiteral("{count}: 3 of 3"));
  EXPECT_TRUE(keepsPlaceholders("{count} {name}", values));
  // Each name in the values has to occur in the text. Here {name} is missing, so the text is
  // turned down although {count} is there.
  EXPECT_FALSE(keepsPlaceholders("{count}", values));
}

// Curated tables and a translation cache as a previous run left them; the lookups
// queue their misses, and nothing is sent.
class TextLookupTest : public ::testing::Test {
 protected:
  // The entries differ on purpose: tableWins exists in English alone, blank is empty in Japanese
  // but has a cached translation, and empty is empty in English itself. The Chinese table is
  // present without entries.
  void SetUp() override {
    L10nSource::instance().installForTesting({
        {"en", {{"greeting", "Hello"}, {"empty", ""}, {"tableWins", "Table text"}, {"count", "{count} items"}}},
        {"ja", {{"greeting", "こんにちは"}, {"blank", ""}, {"count", "{count} 件"}}},
        {"zh", {}},
    });
    folder_ = testing::freshFolder(QStringLiteral("lookup"));
    Json strings = Json::object();
    // The cells are hashed from the English text, so a lookup must use exactly this wording to
    // hit. The word Blank here matches the fallback passed in the table of cases.
    strings["ja-JP"] = Json{{l10nCellKey("blank", "Blank").toStdString(), "空欄"},
                            {l10nCellKey("count", "{count} items").toStdString(), "件数"}};
    strings["en-kansai"] = Json{{l10nCellKey("greeting", "Hello").toStdString(), "Howdy"}};
    strings["auto-jp"] = Json{{l10nCellKey("title", "Fix the build").toStdString(), "ビルドを直す"}};
    // A lookup takes two steps: the request tag leads to a locale, and the locale to its
    // translations. Japanese with dialect is left out of the first map, so for that target nothing
    // is cached.
    const Json cache{{"requestToLocale",
                      {{kJaTarget.requestTag().toStdString(), "ja-JP"},
                       {kEnDialect.requestTag().toStdString(), "en-kansai"},
                       {kAuto.requestTag().toStdString(), "auto-jp"}}},
                     {"requestToRegion", Json::object()},
                     {"strings", strings}};
    QFile file(cacheFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope at the end of SetUp, before a test
    // creates its controller.
    file.write(json::dumpBytes(cache));
  }
  // Runs after a failed assertion as well, so the installed tables do not reach the next test.
  void TearDown() override { L10nSource::instance().resetForTesting(); }

  QString cacheFile() const { return folder_ + QStringLiteral("/cache.json"); }

  // The overrides capture the fixture, so the container has to end before it does. Address and
  // token are empty and the frame callback is dropped, which leaves queued keys where they are.
  std::unique_ptr<ProviderContainer> containerFor(const LocaleTarget& primary) {
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(localeTargetsProvider, LocaleTargets{primary, std::nullopt}),
        overrideWith(dynamicL10nProvider, [this](Ref&) {
          return std::make_unique<DynamicL10nController>(DynamicL10nController::Deps{
              .hubUrl = [] { return QString(); },
              .accessToken = [] { return QString(); },
              .afterFrame = [this](std::function<void()>) { ++flushes_; },
              .cacheFile = cacheFile(),
          });
        })});
  }

  QString folder_;
  int flushes_ = 0;
};

TEST_F(TextLookupTest, EachTargetShowsItsText) {
  const struct {
    const char* name;
    LocaleTarget target;
    const char* key;
    std::optional<QString> fallback;
    QString expected;
    bool queued;
  } cases[] = {
      {"English table wins over the fallback", kEn, "tableWins", QString("Other"), "Table text", false},
      {"no entry, no fallback: the key", kEn, "File under", std::nullopt, "File under", false},
      {"empty English entry", kEn, "empty", QString("Fallback"), "", false},
      {"fallback for an unknown key", kEn, "nowhere", QString("Nowhere"), "Nowhere", false},
      {"curated Japanese", kJaTarget, "greeting", QString("Hello"), "こんにちは", false},
      {"empty Japanese entry: cached translation", kJaTarget, "blank", QString("Blank"), "空欄", false},
      {"no Japanese entry, nothing cached: English, queued", kJaTarget, "tableWins", std::nullopt, "Table text", true},
      {"English with dialect: translation first", kEnDialect, "greeting", std::nullopt, "Howdy", false},
      {"English with dialect, nothing cached", kEnDialect, "tableWins", std::nullopt, "Table text", true},
      {"Japanese with dialect, nothing cached: curated", kJaDialect, "greeting", std::nullopt, "こんにちは", true},
      {"auto never uses the curated tables", kAutoDialect, "greeting", std::nullopt, "Hello", true},
      {"auto in the cached bucket", kAuto, "title", QString("Fix the build"), "ビルドを直す", false},
      {"a new bucket borrows the last one of its language and dialect flag",
       LocaleTarget{"auto", false, 40.0, 140.0}, "title", QString("Fix the build"), "ビルドを直す", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new container means a new controller with an empty queue, so the count below comes from
    // this one lookup.
    auto container = containerFor(c.target);
    EXPECT_EQ(dlString(*container, QString::fromUtf8(c.key), c.fallback), c.expected);
    EXPECT_EQ(container->read(dynamicL10nProvider).queuedCount(c.target.requestTag()), c.queued ? 1 : 0);
  }
}

TEST_F(TextLookupTest, FillFallsBackToEnglishWhenAPlaceholderIsLost) {
  const DlValues three{{"count", "3"}};
  EXPECT_EQ(dlFill(*containerFor(kEn), "count", three, "{count} items"), QStringLiteral("3 items"));
  // The curated Japanese still has {count}, so it is filled directly: 3 goes in and gives "3 件".
  EXPECT_EQ(dlFill(*containerFor(kJaTarget), "count", three, "{count} items"), QStringLiteral("3 件"));
  // Without the curated entry the cached translation "件数" is found; it lost the
  // placeholder, so the English wording is filled instead.
  L10nSource::instance().installForTesting({{"en", {{"count", "{count} items"}}}, {"ja", {}}, {"zh", {}}});
  // The English wording is the one the cached cell was hashed from, so the translation really is
  // found and then refused, not just missed.
  EXPECT_EQ(dlFill(*containerFor(kJaTarget), "count", three, "{count} items"), QStringLiteral("3 items"));
}

TEST_F(TextLookupTest, ContentTranslationOnlyForTranslatableTargets) {
  auto en = containerFor(kEn);
  // Plain English returns the text it was given without queueing it, which the two checks below
  // confirm.
  EXPECT_EQ(dlDynamic(*en, kEn, "Fix the build", "Fix the build"), QStringLiteral("Fix the build"));
  EXPECT_EQ(en->read(dynamicL10nProvider).queuedCount(kEn.requestTag()), 0);
  EXPECT_EQ(flushes_, 0);

  auto automatic = containerFor(kAuto);
  EXPECT_EQ(automatic->read(dynamicL10nProvider).lookup(kAuto, "title", "Fix the build"), QStringLiteral("ビルドを直す"));
  EXPECT_FALSE(automatic->read(dynamicL10nProvider).lookup(kAuto, "other", "Other").has_value());
  // One of the two lookups hit the cache and one missed; just the miss asks for a frame.
  EXPECT_EQ(flushes_, 1);
}

TEST_F(TextLookupTest, DLTextOutsideAProviderScopeShowsEnglish) {
  DLText text(QStringLiteral("greeting"), {.fallback = QStringLiteral("Hi")});
  EXPECT_FALSE(hasProviderScope(&text));
  // The English table is used even without a container, and its entry wins over the fallback Hi.
  EXPECT_EQ(text.text(), QStringLiteral("Hello"));
  DLText unknown(QStringLiteral("File under"));
  // With neither entry nor fallback the key is shown.
  EXPECT_EQ(unknown.text(), QStringLiteral("File under"));
}

}  // namespace
}  // namespace wendrake
