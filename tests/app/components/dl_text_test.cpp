/*
 * Checks which of three sources a DLText shows: the curated table of the target language, a
 * translation fetched from the hub, or the English fallback. The fixture installs a small curated
 * table, points the application's folders at a fresh directory and runs a test hub whose localize
 * route answers after a delay on the fake clock. Each test mounts texts in a harness whose
 * overrides supply the language target and a controller wired to that hub, then moves the clock to
 * let the answer, and later the cache write, happen. The hub and cache folder outlast a harness,
 * so a second harness in the same test acts as a restart.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "app/components/dl_text.h"
#include "app/providers/locale_providers.h"
#include "app/providers/l10n_source.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/providers/provider_container.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/test_hub_localize.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

const LocaleTarget kJa{"ja", false, std::nullopt, std::nullopt};

// Japanese is chosen; the curated Japanese table lacks one text, which the hub translates.
class DLTextHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub_.listen(), 0);
    // Japanese has homeTabWork but not filesEmptyTitle, so the first key is answered from the
    // table and the second has to go to the hub.
    L10nSource::instance().installForTesting(
        {{"en", {{"homeTabWork", "Work"}}}, {"ja", {{"homeTabWork", "作業"}}}, {"zh", {}}});
    // The controller keeps its cache where the application does, in a folder of this test's own.
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(testing::freshFolder(QStringLiteral("dl_text")));
    // Built only after the root is overridden; taken earlier, the path would lie under the
    // previous root.
    cacheFile_ = AppFolders::applicationSupport() + QStringLiteral("/dynamic_l10n_cache.json");
  }
  void TearDown() override {
    L10nSource::instance().resetForTesting();
    AppFolders::overrideRoot(previousRoot_);
  }

  // Must run before a text that needs the hub is mounted. The status decides between a translated
  // answer (200) and a failure (500), and the prefix makes hub text easy to tell from curated
  // text.
  void installHub(int status) {
    peers::LocalizeScript script;
    script.delay = 1s;
    script.status = status;
    script.translate = [](const QString&, const QString&, const QString& english) {
      return QStringLiteral("訳:") + english;
    };
    peers::installLocalizeRoute(hub_, script);
  }

  // Builds a new list on each call, and the factory makes a new controller per container, so
  // nothing held in memory passes from one harness to the next. The second entry is also picked
  // out by index in the language test, so the order matters. The lambdas use the fixture and must
  // not outlive it.
  std::vector<Override> overrides() {
    return {overrideWithValue(localeTargetsProvider, LocaleTargets{kJa, std::nullopt}),
            overrideWith(dynamicL10nProvider, [this](Ref&) {
              return std::make_unique<DynamicL10nController>(DynamicL10nController::Deps{
                  .hubUrl = [this] { return hub_.wsUrl(); },
                  .accessToken = [] { return QStringLiteral("tok"); },
                  .afterFrame = nullptr,  // the real post-frame callback
                  .cacheFile = QString(),
              });
            })};
  }

  static DLText* missingText() {
    return new DLText(QStringLiteral("filesEmptyTitle"), {.fallback = QStringLiteral("Nothing filed yet")});
  }

  // Counts over the hub's whole life, so a count still at 1 after a restart proves that no second
  // request was sent.
  std::size_t batchCount() const { return hub_.requestsTo(QStringLiteral("/v1/localize/batch")).size(); }

  FakeClock clock_;
  peers::TestHub hub_;
  QString previousRoot_;
  QString cacheFile_;
};

TEST_F(DLTextHubTest, MissingTextIsFetchedOnceCachedAndServedAfterARestart) {
  installHub(200);
  {
    testing::WidgetHarness harness(overrides());
    auto* curated = harness.mount(new DLText(QStringLiteral("homeTabWork"), {.fallback = QStringLiteral("Work")}));
    auto* text = harness.mount(missingText());
    EXPECT_EQ(curated->text(), QStringLiteral("作業"));
    EXPECT_EQ(text->text(), QStringLiteral("Nothing filed yet"));

    ASSERT_TRUE(testing::waitFor([&] { return batchCount() == 1; }));
    harness.settle();
    EXPECT_EQ(text->text(), QStringLiteral("Nothing filed yet"));  // English while the answer is pending
    const auto request = hub_.requestsTo(QStringLiteral("/v1/localize/batch")).front();
    EXPECT_EQ((*request.json())["items"], Json::array({Json{{"key", "filesEmptyTitle"}, {"en", "Nothing filed yet"}}}));

    // Matches the route's delay; until the clock moves, the answer is held back and the fallback
    // stays on screen.
    clock_.advance(1s);
    ASSERT_TRUE(testing::waitFor([&] { return text->text() == QStringLiteral("訳:Nothing filed yet"); }));
    EXPECT_EQ(batchCount(), 1u);
    // The file is written a while after the answer, so the harness must not end before this delay
    // has passed, or the restart below would have nothing to load.
    clock_.advance(kLocalizeSaveDelay);
    EXPECT_TRUE(QFile::exists(cacheFile_));
  }
  testing::WidgetHarness restarted(overrides());
  auto* text = restarted.mount(missingText());
  // Read straight after mounting, before any settling: the translation comes from the cache file,
  // with no English shown first.
  EXPECT_EQ(text->text(), QStringLiteral("訳:Nothing filed yet"));
  restarted.settle();
  auto& l10n = restarted.container().read(dynamicL10nProvider);
  // An empty queue and nothing in flight show that no request is merely waiting, which the batch
  // count alone could not tell.
  EXPECT_EQ(l10n.queuedCount(kJa.requestTag()), 0);
  EXPECT_FALSE(l10n.inFlight(kJa.requestTag()));
  EXPECT_EQ(batchCount(), 1u);
}

TEST_F(DLTextHubTest, EnglishStaysWhenTheRequestFails) {
  installHub(500);
  testing::WidgetHarness harness(overrides());
  auto* text = harness.mount(missingText());
  clock_.advance(kFrameInterval);  // the lookup was made before the window could paint
  ASSERT_TRUE(testing::waitFor([&] { return batchCount() == 1; }));
  clock_.advance(1s);
  auto& l10n = harness.container().read(dynamicL10nProvider);
  // Waits for the controller to have dealt with the failure; checking the text earlier would pass
  // simply because the answer was still pending.
  ASSERT_TRUE(testing::waitFor([&] { return !l10n.inFlight(kJa.requestTag()); }));
  harness.settle();
  EXPECT_EQ(text->text(), QStringLiteral("Nothing filed yet"));
  EXPECT_EQ(batchCount(), 1u);
  EXPECT_FALSE(QFile::exists(cacheFile_));
}

// A language target the test can change while a text is mounted. It starts in English.
class ChosenTargets final : public Notifier<LocaleTargets> {
 public:
  ChosenTargets() : Notifier<LocaleTargets>(LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt}) {}
  void choose(const LocaleTarget& target) { setState(LocaleTargets{target, std::nullopt}); }
};
NotifierProvider<ChosenTargets> chosenTargets("chosenTargets", [](Ref&) { return std::make_unique<ChosenTargets>(); });

TEST_F(DLTextHubTest, FollowsTheLanguageTarget) {
  // Replaces the fixed Japanese target with one that watches chosenTargets, so choose() reaches
  // the mounted text through the provider. Only the controller is taken from the usual overrides.
  testing::WidgetHarness harness({std::make_shared<ValueOverride<LocaleTargets>>(
                                      &localeTargetsProvider, [](Ref& ref) { return ref.watch(chosenTargets); }),
                                  overrides()[1]});
  auto* text = harness.mount(new DLText(QStringLiteral("homeTabWork"), {.fallback = QStringLiteral("Work")}));
  EXPECT_EQ(text->text(), QStringLiteral("Work"));
  harness.container().read(chosenTargets).choose(kJa);
  harness.settle();
  EXPECT_EQ(text->text(), QStringLiteral("作業"));
  text->setKey(QStringLiteral("homeTabFiles"), QStringLiteral("Files"));
  EXPECT_EQ(text->text(), QStringLiteral("Files"));  // no curated entry, nothing cached yet: English
}

}  // namespace
}  // namespace wendrake
