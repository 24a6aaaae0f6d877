// The speech lexicon: its JSON, the terms dictation sends, and the per-account cache.
#include <gtest/gtest.h>

#include "app/services/voice/asr_lexicon.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/peers/hub_speech_routes.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {
namespace {

// Wrong elements are skipped but a wrong container is refused: 3 and null vanish from the list,
// while a string in place of a list fails the whole lexicon. A null repository list reads as
// empty, and an array for repos as no repositories.
TEST(AsrLexiconJson, ReadsTermsAndRefusesWrongTypes) {
  const auto mixed = AsrLexicon::fromJson(parseJson(R"({"global":["kubectl",3,null],"repos":{"api":null,"web":["Vite"]}})"));
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->global, QStringList{QStringLiteral("kubectl")});
  EXPECT_TRUE(mixed->repos.at(QStringLiteral("api")).isEmpty());
  EXPECT_EQ(mixed->repos.at(QStringLiteral("web")), QStringList{QStringLiteral("Vite")});
  EXPECT_FALSE(AsrLexicon::fromJson(parseJson(R"({"global":"kubectl"})")).has_value());
  EXPECT_FALSE(AsrLexicon::fromJson(parseJson(R"({"repos":{"api":"x"}})")).has_value());
  EXPECT_TRUE(AsrLexicon::fromJson(parseJson(R"({"repos":[]})"))->repos.empty());
}

// The first spelling met wins, so the repository's Parser hides the global parser, and TMUX falls
// to tmux. An unknown repository gives the global terms alone.
TEST(AsrLexiconJson, TermsPutTheRepositoryFirstOnceIgnoringCaseAndAtMostFifty) {
  AsrLexicon lexicon;
  lexicon.global = {QStringLiteral("parser"), QStringLiteral("tmux"), QStringLiteral("TMUX")};
  lexicon.repos[QStringLiteral("api")] = {QStringLiteral("Parser"), QStringLiteral("grpc")};
  EXPECT_EQ(lexicon.termsFor(QStringLiteral("api")),
            (QStringList{QStringLiteral("Parser"), QStringLiteral("grpc"), QStringLiteral("tmux")}));
  EXPECT_EQ(lexicon.termsFor(std::nullopt), (QStringList{QStringLiteral("parser"), QStringLiteral("tmux")}));
  EXPECT_EQ(lexicon.termsFor(QStringLiteral("missing")), lexicon.termsFor(std::nullopt));
  // Makes 83 distinct candidates for api, 3 from before and 80 new, so the limit has to cut.
  for (int i = 0; i < 80; ++i) lexicon.global << QStringLiteral("t%1").arg(i);
  EXPECT_EQ(lexicon.termsFor(QStringLiteral("api")).size(), kAsrLexiconMaxTerms);
}

class AsrLexiconRoad : public ::testing::Test {
 protected:
  FakeClock clock;
  peers::TestHub hub;
  std::unique_ptr<peers::HubSpeechRoutes> routes;
  std::unique_ptr<PreferenceStore> prefs;
  // The notifier reads account and token through callbacks, so a test switches user by assigning
  // these and calling load again.
  std::optional<QString> account = QStringLiteral("acct-a");
  std::optional<QString> token = QStringLiteral("tok");
  std::unique_ptr<AsrLexiconNotifier> lexicon;

  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    routes = std::make_unique<peers::HubSpeechRoutes>(hub);
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    lexicon = std::make_unique<AsrLexiconNotifier>(AsrLexiconDeps{
        .prefs = [this] { return prefs.get(); },
        .accessToken = [this] { return token; },
        .accountId = [this] { return account; },
        .hubUrl = [this] { return hub.wsUrl(); },
    });
  }
  // The notifier goes first, while the store and hub its callbacks reach still exist; timers left
  // behind are then run out on the fake clock.
  void TearDown() override {
    lexicon.reset();
    runOutPendingTimers(clock);
  }
  // Gives a refresh time to finish, then handles a few late events. It does not tell whether the
  // wait ran out, so tests assert on the state afterwards.
  bool settle() {
    waitFor([&] { return !lexicon->refreshing(); });
    pumpEvents(5);
    return true;
  }
};

TEST_F(AsrLexiconRoad, EachAccountSeesOnlyItsOwnTerms) {
  routes->state().lexicon = parseJson(R"({"global":["alpha-secret"],"repos":{}})");
  lexicon->load();
  ASSERT_TRUE(waitFor([&] { return lexicon->state().global == QStringList{QStringLiteral("alpha-secret")}; }));
  // The copy is stored under a key ending in the account id, which is what keeps accounts apart.
  EXPECT_EQ(prefs->getString(QStringLiteral("asr_lexicon_acct-a")).value_or(QString()).contains("alpha-secret"), true);

  // Another account signs in; the hub has nothing for it yet and fails.
  routes->state().script = [](const peers::HubRequest&) { return peers::HubResponse::error(500, QStringLiteral("x")); };
  // The account has to change before load, which picks the cached copy by it.
  account = QStringLiteral("acct-b");
  lexicon->load();
  EXPECT_TRUE(lexicon->state().global.isEmpty()) << "the previous account's terms are gone at once";
  settle();
  EXPECT_TRUE(lexicon->termsFor(std::nullopt).isEmpty());

  // Back to the first account: its cached copy returns.
  account = QStringLiteral("acct-a");
  lexicon->load();
  // Checked before any events are pumped, and the hub still answers 500, so the terms can only
  // come from the cache.
  EXPECT_EQ(lexicon->state().global, QStringList{QStringLiteral("alpha-secret")});
  settle();
}

// Without an account the key ends in anon. The stored text has no repos, which is accepted.
TEST_F(AsrLexiconRoad, SignedOutShowsTheAnonCopyWithoutARequest) {
  account.reset();
  token.reset();
  ASSERT_TRUE(prefs->setString(QStringLiteral("asr_lexicon_anon"), QStringLiteral(R"({"global":["cached"]})")));
  lexicon->load();
  // Lets a request that was wrongly sent reach the hub before the count below is taken.
  settle();
  EXPECT_EQ(lexicon->state().global, QStringList{QStringLiteral("cached")});
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/asr/lexicon")).empty());
}

}  // namespace
}  // namespace wendrake::testing
