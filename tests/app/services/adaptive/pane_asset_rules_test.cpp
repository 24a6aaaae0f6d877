// Pane asset labels, kinds and noise, the URL trimming before ranking, the context
// key, and the store's records of curations and votes.
#include <gtest/gtest.h>

#include "app/services/adaptive/asset_curation.h"
#include "app/services/adaptive/pane_asset.h"
#include "runtime/async/completer.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/json/json.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Sets only kind and target, so the label, noise, key and ranking checks below rest on those two
// values alone.
PaneAsset ruleAsset(PaneAssetKind kind, const char* target) {
  PaneAsset a;
  a.kind = kind;
  a.target = QString::fromUtf8(target);
  return a;
}

TEST(PaneAssetRules, LabelsKindsNoiseAndWhatLeavesForRanking) {
  struct Case {
    PaneAssetKind kind;
    const char* target;
    const char* label;
    bool noise;
    // Null where the row makes no claim about ranking; the loop then skips that check.
    const char* sent;
  };
  const Case cases[] = {
      {PaneAssetKind::url, "https://x.io/a?code=1#f", "x.io/a", false, "https://x.io/a"},
      {PaneAssetKind::url, "https://x.io/#token=abc", "x.io", false, "https://x.io/"},
      {PaneAssetKind::url, "https://x.io/tmp/build/", "x.io/tmp/build/", false, "https://x.io/tmp/build/"},
      {PaneAssetKind::url, "not a url", "not a url", false, "not a url"},
      {PaneAssetKind::url, "https://u:p@h/x?token=1#f", "h/x", false, "https://h/x"},
      {PaneAssetKind::url, "https://tok@h", "h", false, "https://h"},
      {PaneAssetKind::url, "https://h/a@b", "h/a@b", false, "https://h/a@b"},
      {PaneAssetKind::path, "/home/ada/app/src/main.cpp:12", "main.cpp:12", false, "/home/ada/app/src/main.cpp:12"},
      {PaneAssetKind::path, "/home/ada/app/docs/", "docs", false, "/home/ada/app/docs/"},
      {PaneAssetKind::path, "plain", "plain", false, "plain"},
      {PaneAssetKind::path, "/home/ada/app/node_modules/x/index.js", "index.js", true, nullptr},
      {PaneAssetKind::path, "/home/ada/app/build/out.o", "out.o", true, nullptr},
      {PaneAssetKind::path, "tmp/scratch.txt", "scratch.txt", true, nullptr},
      {PaneAssetKind::path, "/usr/bin/env", "env", true, nullptr},
      {PaneAssetKind::path, "/home/ada/app/server.log", "server.log", true, nullptr},
      {PaneAssetKind::path, "/home/ada/app/package-lock.json", "package-lock.json", true, nullptr},
      {PaneAssetKind::path, "/home/ada/app/.env.local", ".env.local", true, nullptr},
      {PaneAssetKind::image, "/home/ada/Screenshot 2026.png", "Screenshot 2026.png", true, nullptr},
      {PaneAssetKind::image, "/home/ada/app/logo.png", "logo.png", false, nullptr},
  };
  // The target is streamed into every check because all rows fail on the same few lines and only
  // that text tells them apart.
  for (const auto& c : cases) {
    const PaneAsset a = ruleAsset(c.kind, c.target);
    EXPECT_EQ(a.displayLabel(), QString::fromUtf8(c.label)) << c.target;
    EXPECT_EQ(a.isLikelyNoise(), c.noise) << c.target;
    if (c.sent) {
      EXPECT_EQ(curationCandidateOf(a).target, QString::fromUtf8(c.sent)) << c.target;
    }
  }
  // The extension is matched without regard to case.
  EXPECT_EQ(PaneAsset::classifyPath(QStringLiteral("/a/b/Photo.JPEG")), PaneAssetKind::image);
  EXPECT_EQ(PaneAsset::classifyPath(QStringLiteral("/a/b/shot.png:3")), PaneAssetKind::image) << "line suffix cut";
  EXPECT_EQ(PaneAsset::classifyPath(QStringLiteral("/a/b/notes.md")), PaneAssetKind::path);
  EXPECT_EQ(PaneAsset::classifyPath(QStringLiteral("/a/b/noext")), PaneAssetKind::path);
  // The zero character keeps kind and target apart in the key, so the same target seen as a path
  // and as an image has two keys.
  EXPECT_EQ(ruleAsset(PaneAssetKind::image, "/a").key(), QStringLiteral("image") + QChar(u'\0') + QStringLiteral("/a"));
}

TEST(PaneAssetRules, ContextKeyHashesTrimmedTitleAndSummary) {
  // Both parts are trimmed first, so blank input counts as no context and gives the fixed
  // character U+2205 instead of a hash.
  EXPECT_EQ(AssetCurationStore::contextKey(QString(), QStringLiteral("  ")), QString(QChar(0x2205)));
  // Pins the exact digest, so a change to the trimming, the joining or the hash shows up here.
  EXPECT_EQ(AssetCurationStore::contextKey(QStringLiteral(" Fix parser "), QStringLiteral("Tests pass\n")),
            QStringLiteral("7929b62f"));
  // The same words must give different keys as title and as summary, so the hash input has to show
  // which of the two was empty.
  EXPECT_NE(AssetCurationStore::contextKey(QStringLiteral("Fix parser"), QString()),
            AssetCurationStore::contextKey(QString(), QStringLiteral("Fix parser")));
}

TEST(AssetCurationResultJson, OnlyTheExpectedObjectGivesASlate) {
  // Ranks are filtered one by one: the text "x" is dropped, 0.0 counts as index 0, and the order
  // 2, 0, 1 is kept. The extra droppedForBudget member does no harm.
  const auto ok = assetCurationResultFromJson(R"({"slateId":"s1","rankedIndices":[2,"x",0.0,1],"source":"hub",
                                                  "model":"m","droppedForBudget":3})");
  EXPECT_EQ(ok, (AssetCurationResult{QStringLiteral("s1"), {2, 0, 1}, QStringLiteral("hub"), QStringLiteral("m")}));
  EXPECT_EQ(assetCurationResultFromJson(R"({"rankedIndices":[1]})").slateId, QString());
  // An id of the wrong type discards the whole result, including the usable index, whereas the
  // missing id above only reads as empty.
  EXPECT_EQ(assetCurationResultFromJson(R"({"slateId":5,"rankedIndices":[1]})"), AssetCurationResult{});
  EXPECT_EQ(assetCurationResultFromJson(R"({"slateId":"s","rankedIndices":"1"})"), AssetCurationResult{});
  EXPECT_EQ(assetCurationResultFromJson("[1]"), AssetCurationResult{});
  EXPECT_EQ(assetCurationResultFromJson("not json"), AssetCurationResult{});
}

class AssetCurationStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    store = std::make_unique<AssetCurationStore>(*prefs);
  }
  // Store writes finish asynchronously, so tests call this before checking stored state. The
  // future is a parameter and not a capture because a coroutine copies its parameters into its
  // frame, while captures would die with the temporary lambda. A failed ASSERT here leaves only
  // this helper, not the calling test.
  void drain() {
    auto done = testing::start([](Future<void> writes) -> QCoro::Task<void> { co_await writes; }(store->drained()));
    ASSERT_TRUE(testing::waitFor([&] { return *done; }));
  }
  // Reads the raw stored record past the store, so entry counts and exact keys can be checked. An
  // absent or unparsable record comes back as an empty object.
  Json record(const char* key) const {
    return json::parse(prefs->getString(QString::fromLatin1(key)).value_or(QStringLiteral("{}")).toUtf8())
        .value_or(Json::object());
  }
  // A one-item curation in which only the time varies, since the time decides which cache entries
  // are dropped.
  CachedAssetCuration curationAt(qint64 t) const {
    return {QStringLiteral("s"), {0}, {{QStringLiteral("path"), QStringLiteral("/a")}}, QStringLiteral("hub"),
            QStringLiteral("m"), t};
  }

  FakeClock clock;
  std::unique_ptr<PreferenceStore> prefs;
  // Declared after prefs, so it is destroyed before the preferences it was built on.
  std::unique_ptr<AssetCurationStore> store;
};

TEST_F(AssetCurationStoreTest, QuickVotesAreAllKeptAndANewContextReplacesThePanesOld) {
  const QString pane = QStringLiteral("c1:main:%1");
  // Three votes go out with no drain between them, so each has to build on the one before; if two
  // started from the same stored record, "/a" or "/b" would be lost.
  store->putVote(pane, QStringLiteral("k1"), QStringLiteral("/a"), QStringLiteral("up"));
  store->putVote(pane, QStringLiteral("k1"), QStringLiteral("/b"), QStringLiteral("down"));
  store->putVote(QStringLiteral("c1:main:%2"), QStringLiteral("k1"), QStringLiteral("/a"), QStringLiteral("up"));
  drain();
  EXPECT_EQ(store->getVotes(pane, QStringLiteral("k1")),
            (std::map<QString, QString>{{QStringLiteral("/a"), QStringLiteral("up")},
                                        {QStringLiteral("/b"), QStringLiteral("down")}}));
  store->putVote(pane, QStringLiteral("k2"), QStringLiteral("/c"), QStringLiteral("up"));
  drain();
  EXPECT_TRUE(store->getVotes(pane, QStringLiteral("k1")).empty()) << "another context of the pane is dropped";
  EXPECT_EQ(store->getVotes(QStringLiteral("c1:main:%2"), QStringLiteral("k1")).size(), 1u) << "other panes stay";

  // The 201st entry drops the first inserted, though it was voted on last.
  ASSERT_TRUE(prefs->remove(QString::fromLatin1(kAssetVotesKey)));
  auto voter = [](int i) { return QStringLiteral("v%1").arg(i); };
  // Fills the record exactly to its limit with v0 to v199. The checks below use 200 literally, so
  // they must change along with the limit.
  for (int i = 0; i < AssetCurationStore::kMaxVoteEntries; ++i)
    store->putVote(voter(i), QStringLiteral("k"), QStringLiteral("/a"), QStringLiteral("up"));
  store->putVote(voter(0), QStringLiteral("k"), QStringLiteral("/b"), QStringLiteral("down"));
  store->putVote(voter(200), QStringLiteral("k"), QStringLiteral("/a"), QStringLiteral("up"));
  drain();
  EXPECT_EQ(record(kAssetVotesKey).size(), 200u);
  // Had a repeated vote moved its entry to the back, v1 would have been dropped and v0 kept.
  EXPECT_TRUE(store->getVotes(voter(0), QStringLiteral("k")).empty());
  EXPECT_EQ(store->getVotes(voter(1), QStringLiteral("k")).size(), 1u);

  ASSERT_TRUE(prefs->setString(QString::fromLatin1(kAssetVotesKey), QStringLiteral("{broken")));
  EXPECT_TRUE(store->getVotes(pane, QStringLiteral("k2")).empty()) << "an unreadable record reads as empty";
}

TEST_F(AssetCurationStoreTest, ALookupStampsTheEntryAndTheCacheKeepsTheFortyNewest) {
  const QString pane = QStringLiteral("c1:main:%1");
  store->putCuration(pane, QStringLiteral("k"), curationAt(1000));
  drain();
  clock.advance(Millis(5000));
  // The lookup hands back the old time and also writes the current one, so reading an entry
  // protects it from being dropped. The second drain lets that write land before the next lookup
  // checks it.
  const auto hit = store->getCuration(pane, QStringLiteral("k"));
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->timeMs, 1000) << "returned with the time it had";
  EXPECT_EQ(hit->snapshot, (QList<std::pair<QString, QString>>{{QStringLiteral("path"), QStringLiteral("/a")}}));
  drain();
  EXPECT_EQ(store->getCuration(pane, QStringLiteral("k"))->timeMs, clock.wallMillis());
  EXPECT_FALSE(store->getCuration(pane, QStringLiteral("other")).has_value());

  // These 45 entries have times 10 to 54 and, with the stamped one, make 46. The six smallest, p0
  // to p5, go, leaving p6 to p44 and the stamped entry: 40.
  for (int i = 0; i < 45; ++i) store->putCuration(QStringLiteral("p%1").arg(i), QStringLiteral("k"), curationAt(10 + i));
  drain();
  const Json cache = record(kAssetCurationCacheKey);
  EXPECT_EQ(cache.size(), 40u);
  EXPECT_FALSE(cache.contains(json::toStd(QStringLiteral("p0") + QChar(u'\0') + QStringLiteral("k")))) << "smallest t";
  EXPECT_TRUE(cache.contains(json::toStd(pane + QChar(u'\0') + QStringLiteral("k")))) << "the stamped entry is newest";

  store->putVote(pane, QStringLiteral("k"), QStringLiteral("/a"), QStringLiteral("up"));
  // This pane's name begins with the name being cleared, so a plain prefix match would delete it
  // too. Its large time keeps it from being dropped for space, which would blur the check.
  store->putCuration(pane + QStringLiteral("x"), QStringLiteral("k"), curationAt(99999999999));
  // Issued while the vote and the curation are still pending, so the clearing has to take effect
  // after them.
  store->clearPane(pane);
  drain();
  EXPECT_FALSE(store->getCuration(pane, QStringLiteral("k")).has_value());
  EXPECT_TRUE(store->getVotes(pane, QStringLiteral("k")).empty());
  EXPECT_TRUE(store->getCuration(pane + QStringLiteral("x"), QStringLiteral("k")).has_value())
      << "only keys of the pane and a zero character go";
}

}  // namespace
}  // namespace wendrake
