/*
 * Drives a translation controller against a test hub, with frames and time moved on by hand. A
 * lookup that misses queues its key and asks for a callback at the end of the frame; the fixture
 * collects these callbacks, and running them is what sends a batch. Tests therefore keep an order:
 * look up, end the frame, wait until the target's request tag is no longer in flight, then look up
 * again to see the result. The change counter, the cache file and the hub's request log show what
 * happened in between. The last tests add a screen that repeats its lookups on every change, to
 * prove that a key without a translation does not cause endless requests.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "app/providers/locale_providers.h"
#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_hub.h"
#include "tests/peers/test_hub_localize.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;
using peers::HubRequest;
using peers::HubResponse;

// Without coordinates the request tag ends in a dash, ja:false:-, which is the tag the unreadable
// cache content further down spells out by hand.
const LocaleTarget kJapanese{"ja", false, std::nullopt, std::nullopt};
const LocaleTarget kAutoTokyo{"auto", true, 35.68, 139.69};

TEST(LocalizeHubBase, DerivesTheHttpBase) {
  const struct {
    const char* ws;
    std::optional<const char*> base;
  } cases[] = {
      {"wss://hub.example/ws", "https://hub.example"},
      {"ws://127.0.0.1:9000/ws", "http://127.0.0.1:9000"},
      {"wss://hub.example/ws/", "https://hub.example/ws"},
      {"wss://hub.example/", "https://hub.example"},
      {"https://hub.example", "https://hub.example"},
      {"  wss://hub.example/ws  ", "https://hub.example"},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ws);
    const auto base = localizeHubBase(QString::fromLatin1(c.ws));
    // Fatal on a mismatch, because the comparison below dereferences the expected base as soon as
    // an actual one is present.
    ASSERT_EQ(base.has_value(), c.base.has_value());
    if (base) {
      EXPECT_EQ(*base, QString::fromLatin1(*c.base));
    }
  }
}

// A cell is named by the key, a space and the first 16 hex digits of the hash of the English text.
// When the wording changes, the lookup goes to another cell, so a translation of the old wording
// cannot be shown for the new one.
TEST(L10nCellKey, BindsTheTranslationToTheEnglishText) {
  // SHA-256("Hello") begins 185f8db32271fe25.
  EXPECT_EQ(l10nCellKey("greeting", "Hello"), QStringLiteral("greeting 185f8db32271fe25"));
  EXPECT_NE(l10nCellKey("greeting", "Hello"), l10nCellKey("greeting", "Hello!"));
}

// The callbacks handed to a controller capture the fixture, so a controller must not outlive it;
// the tests keep theirs in locals.
class DynamicL10nTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zero result counts as a failed start. A fatal failure in SetUp keeps the test body from
    // running, so no test goes on without a hub.
    ASSERT_NE(hub_.listen(), 0);
    hubUrl_ = hub_.wsUrl();
    folder_ = testing::freshFolder(QStringLiteral("dynamic_l10n"));
  }

  // Every controller of a test gets this same path, so a second create() finds what the first one
  // saved.
  QString cacheFile() const { return folder_ + u'/' + QString::fromLatin1(kDynamicL10nCacheFile); }

  // Address and token are passed as functions that read the members, so a test chooses them by
  // setting hubUrl_ and token_. The frame callback is merely stored, which is why nothing reaches
  // the hub before frame() runs it.
  std::unique_ptr<DynamicL10nController> create() {
    return std::make_unique<DynamicL10nController>(DynamicL10nController::Deps{
        .hubUrl = [this] { return hubUrl_; },
        .accessToken = [this] { return token_; },
        .afterFrame = [this](std::function<void()> fn) { frames_.push_back(std::move(fn)); },
        .cacheFile = cacheFile(),
    });
  }

  // Ends the frame: runs what waited for it.
  void frame() {
    // Taken out before running, since a callback may lead to a request for another frame. That one
    // lands in the emptied list and waits for the next call instead of changing the vector being
    // walked.
    auto due = std::move(frames_);
    frames_.clear();
    for (auto& fn : due) fn();
  }

  std::vector<HubRequest> batches() const { return hub_.requestsTo(QStringLiteral("/v1/localize/batch")); }

  // Keeps the order of the request, so tests can check which keys went first.
  static std::vector<QString> itemKeys(const HubRequest& request) {
    std::vector<QString> out;
    const Json body = request.json().value_or(Json::object());
    for (const Json& item : body["items"]) out.push_back(*json::readQString(item, "key"));
    return out;
  }

  // Idle means that no batch is out for this tag. Keys may still be queued, as they are between
  // the batches of a large queue.
  bool waitIdle(DynamicL10nController& c, const LocaleTarget& target) {
    return testing::waitFor([&] { return !c.inFlight(target.requestTag()); });
  }

  // Members are built in this order and destroyed in reverse, so the clock is in place before the
  // hub and outlives it.
  FakeClock clock_;
  peers::TestHub hub_;
  QString folder_;
  QString hubUrl_;
  QString token_ = QStringLiteral("tok-1");
  std::vector<std::function<void()>> frames_;
};

TEST_F(DynamicL10nTest, LookupsOfOneFrameGoOutAsOneBatch) {
  peers::installLocalizeRoute(hub_);
  auto l10n = create();
  // A miss returns nothing at once and queues its key; one frame callback covers all forty.
  for (int i = 0; i < 40; ++i) {
    EXPECT_FALSE(l10n->lookup(kAutoTokyo, QStringLiteral("k%1").arg(i), QStringLiteral("Text %1").arg(i)));
  }
  EXPECT_EQ(frames_.size(), 1u);  // flushes are coalesced per frame
  EXPECT_TRUE(batches().empty());
  frame();
  ASSERT_TRUE(waitIdle(*l10n, kAutoTokyo));
  ASSERT_EQ(batches().size(), 1u);
  // A copy, because batches() returns a temporary list that is gone after this statement.
  const HubRequest request = batches()[0];
  EXPECT_EQ(request.header("authorization"), QByteArray("Bearer tok-1"));
  const Json body = *request.json();
  EXPECT_EQ(body.size(), 5u);
  std::vector<std::string> members;
  for (const auto& [name, _] : body.items()) members.push_back(name);
  // Compares the member names in the order they were written, so the order of the request body is
  // fixed too, not just its content.
  EXPECT_EQ(members, (std::vector<std::string>{"items", "language", "dialect", "lat", "lon"}));
  EXPECT_EQ(body["items"].size(), 40u);
  EXPECT_EQ(body["items"][0], (Json{{"key", "k0"}, {"en", "Text 0"}}));
  EXPECT_EQ(body["language"], "auto");
  EXPECT_EQ(body["dialect"], true);
  // The latitude is sent as given. The rounding to 35.7 applies to the request tag alone.
  EXPECT_DOUBLE_EQ(body["lat"].get<double>(), 35.68);

  // The counter moves once per stored answer, not once per text: 40 translations arrived and it
  // went from 0 to 1.
  EXPECT_EQ(l10n->state(), 1);
  EXPECT_EQ(l10n->lookup(kAutoTokyo, "k7", "Text 7"), QStringLiteral("[auto] Text 7"));
  // A changed English wording is another text.
  EXPECT_FALSE(l10n->lookup(kAutoTokyo, "k7", "Text seven"));
  EXPECT_EQ(l10n->resolvedDialectFor(kAutoTokyo),
            (ResolvedDialect{"auto-dialect", "auto", std::nullopt, std::nullopt}));
}

TEST_F(DynamicL10nTest, LargeQueuesGoOutOneBatchAtATime) {
  peers::installLocalizeRoute(hub_);
  auto l10n = create();
  for (int i = 0; i < 250; ++i) (void)l10n->lookup(kJapanese, QStringLiteral("k%1").arg(i), QStringLiteral("T%1").arg(i));
  std::vector<std::size_t> sizes;
  // While keys remain after an answer, the controller asks for another frame, and that keeps this
  // loop going. 250 misses leave as 100, 100 and 50; then no callback is waiting and the loop
  // ends.
  while (!frames_.empty()) {
    frame();
    // The batch is already marked as out when the flush returns, so the wait below cannot pass
    // before its answer has been handled.
    EXPECT_TRUE(l10n->inFlight(kJapanese.requestTag()));
    ASSERT_TRUE(waitIdle(*l10n, kJapanese));
    sizes.push_back(itemKeys(batches().back()).size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
  // The queue is first in, first out: two batches took k0 to k199, so the third starts at k200.
  EXPECT_EQ(itemKeys(batches()[2]).front(), QStringLiteral("k200"));
  EXPECT_EQ(l10n->queuedCount(kJapanese.requestTag()), 0);
  EXPECT_EQ(l10n->lookup(kJapanese, "k249", "T249"), QStringLiteral("[ja] T249"));
}

// One malformed required or optional member drops the whole answer: a numeric region loses even
// the good translation of k1 beside it. An unrequested key or a number among the translations, as
// in the first case, does not spoil the rest.
TEST_F(DynamicL10nTest, AnswersAreCheckedBeforeTheyAreStored) {
  const LocaleTarget target{"ja", true, 35.68, 139.69};
  const struct {
    const char* name;
    HubResponse response;
    std::optional<QString> stored;  // what k1 reads after the answer
    // Empty for the dropped answers, so a bad answer must not leave a locale behind either.
    std::optional<ResolvedDialect> dialect;
  } cases[] = {
      {"answer without language records the target's",
       HubResponse::json(Json{{"localeTag", "ja-JP"}, {"translations", {{"k1", "一"}, {"extra", "x"}, {"n", 3}}}}),
       QString("一"), ResolvedDialect{"ja-JP", "ja", std::nullopt, std::nullopt}},
      {"language, region and note are recorded",
       HubResponse::json(Json{{"localeTag", "ja-kansai"}, {"translations", {{"k1", "いち"}}}, {"language", "ja-x"},
                              {"region", "JP-27"}, {"dialectNote", "Kansai"}}),
       QString("いち"), ResolvedDialect{"ja-kansai", "ja-x", QString("JP-27"), QString("Kansai")}},
      {"error status", HubResponse::error(503, "busy"), std::nullopt, std::nullopt},
      {"no locale tag", HubResponse::json(Json{{"translations", {{"k1", "一"}}}}), std::nullopt, std::nullopt},
      {"translations not an object", HubResponse::json(Json{{"localeTag", "ja-JP"}, {"translations", "x"}}),
       std::nullopt, std::nullopt},
      {"locale tag not a text", HubResponse::json(Json{{"localeTag", 3}, {"translations", Json::object()}}),
       std::nullopt, std::nullopt},
      {"region not a text",
       HubResponse::json(Json{{"localeTag", "ja-JP"}, {"translations", {{"k1", "一"}}}, {"region", 27}}),
       std::nullopt, std::nullopt},
      {"not an object", HubResponse::json(Json::array({1})), std::nullopt, std::nullopt},
      {"not JSON", HubResponse::raw("<html>", "text/html"), std::nullopt, std::nullopt},
      {"connection closed", HubResponse::closeConnection(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a first run. A translation kept in the file from an earlier case could make
    // k1 a hit, and then no batch would go out.
    QFile::remove(cacheFile());
    hub_.clearRequests();
    // Takes the place of the previous case's route. The captured case lives in the table, which
    // outlasts the loop.
    hub_.route("POST", QStringLiteral("/v1/localize/batch"), [&c](const HubRequest&) { return c.response; });
    auto l10n = create();
    EXPECT_FALSE(l10n->lookup(target, "k1", "One"));
    frame();
    // Waits for the request itself first, since being idle would also be true if nothing had been
    // sent.
    ASSERT_TRUE(testing::waitFor([&] { return !batches().empty(); }));
    ASSERT_TRUE(waitIdle(*l10n, target));
    // The network layer may resend a request whose connection closed under it; the
    // client itself never sends a batch twice.
    if (std::string_view(c.name) != "connection closed") {
      EXPECT_EQ(batches().size(), 1u);
    }
    EXPECT_EQ(l10n->state(), c.stored ? 1 : 0);
    EXPECT_EQ(l10n->queuedCount(target.requestTag()), 0);
    EXPECT_EQ(l10n->resolvedDialectFor(target), c.dialect);
    // A translation of a key that was not in the batch is not taken.
    EXPECT_FALSE(l10n->lookup(target, "extra", "Extra"));
    // Looking up the extra key has just queued one entry. If k1 was stored this is a hit and the
    // queue stays at 1; if the answer was dropped, k1 misses again and makes it 2.
    EXPECT_EQ(l10n->lookup(target, "k1", "One"), c.stored);
    // A dropped batch is not retried: its keys wait for the next miss.
    EXPECT_EQ(l10n->queuedCount(target.requestTag()), c.stored ? 1 : 2);
    // These callbacks belong to the controller that ends with this case, so they must not be left
    // for the next case's frame().
    frames_.clear();
  }
}

TEST_F(DynamicL10nTest, WithoutTokenOrAddressNothingIsSent) {
  peers::installLocalizeRoute(hub_);
  // One pair lacks the token, the other has an address of blanks, which counts as none.
  for (const auto& [token, url] : {std::pair{QString(), hub_.wsUrl()}, std::pair{QStringLiteral("t"), QString("  ")}}) {
    token_ = token;
    hubUrl_ = url;
    auto l10n = create();
    (void)l10n->lookup(kJapanese, "k", "K");
    frame();
    ASSERT_TRUE(waitIdle(*l10n, kJapanese));
    // The flush empties the queue even though it could not send, so keys do not pile up while
    // token or address is missing.
    EXPECT_EQ(l10n->queuedCount(kJapanese.requestTag()), 0);
  }
  EXPECT_TRUE(batches().empty());
}

// Coordinates alone do not make English translatable, and automatic mode without coordinates has
// nothing to translate into. Both are turned away before the queue, so not even a frame is
// requested.
TEST_F(DynamicL10nTest, EnglishWithoutDialectNeverQueues) {
  auto l10n = create();
  EXPECT_FALSE(l10n->lookup(LocaleTarget{"en", false, 35.68, 139.69}, "k", "K"));
  EXPECT_FALSE(l10n->lookup(LocaleTarget{"auto", false, std::nullopt, std::nullopt}, "k", "K"));
  EXPECT_TRUE(frames_.empty());
}

TEST_F(DynamicL10nTest, TranslationsSurviveARestartAndAClearForgetsThem) {
  peers::installLocalizeRoute(hub_);
  {
    // The block destroys this controller before the next one is created, so the second can know
    // the translation from the file alone.
    auto l10n = create();
    (void)l10n->lookup(kJapanese, "k1", "One");
    frame();
    ASSERT_TRUE(waitIdle(*l10n, kJapanese));
    // Saving waits for the full delay: one millisecond short of it there is no file, and the last
    // millisecond brings it.
    clock_.advance(kLocalizeSaveDelay - 1ms);
    EXPECT_FALSE(QFile::exists(cacheFile()));
    clock_.advance(1ms);
    EXPECT_TRUE(QFile::exists(cacheFile()));
    EXPECT_FALSE(QFile::exists(cacheFile() + ".tmp"));
  }
  auto l10n = create();
  EXPECT_EQ(l10n->state(), 1);  // the file was read
  EXPECT_EQ(l10n->lookup(kJapanese, "k1", "One"), QStringLiteral("[ja] One"));
  EXPECT_TRUE(frames_.empty());

  spawn(l10n->clearCache(), "clear cache");
  // Lets the spawned clear finish before its effects are checked.
  clock_.flush();
  // Reading the file counted as the first change and clearing as the second, so listeners hear of
  // a clear and look their texts up again.
  EXPECT_EQ(l10n->state(), 2);
  EXPECT_FALSE(QFile::exists(cacheFile()));
  EXPECT_FALSE(l10n->lookup(kJapanese, "k1", "One"));
  // The miss after the clear is just queued, as no frame has ended since; the one batch in the log
  // is the first controller's.
  EXPECT_EQ(batches().size(), 1u);
}

TEST_F(DynamicL10nTest, ClearWhileABatchIsOnItsWayKeepsItsAnswer) {
  peers::LocalizeScript script;
  // The delay runs on the fake clock, so the batch stays out until the test moves time on.
  script.delay = 500ms;
  peers::installLocalizeRoute(hub_, script);
  auto l10n = create();
  (void)l10n->lookup(kJapanese, "k1", "One");
  frame();
  // The hub must have received the batch before time is advanced; otherwise its delay could start
  // after the advance and the answer would not come.
  ASSERT_TRUE(testing::waitFor([&] { return batches().size() == 1; }));
  spawn(l10n->clearCache(), "clear cache");
  clock_.flush();
  // The clear alone has moved the counter. The batch stays in flight, and its answer is still
  // stored when it arrives.
  EXPECT_EQ(l10n->state(), 1);
  EXPECT_TRUE(l10n->inFlight(kJapanese.requestTag()));
  clock_.advance(500ms);
  ASSERT_TRUE(waitIdle(*l10n, kJapanese));
  EXPECT_EQ(l10n->lookup(kJapanese, "k1", "One"), QStringLiteral("[ja] One"));
}

// The contents fail at different depths: broken JSON, JSON that is not an object, and an object
// whose members have the wrong types. In each case the controller must start as if there were no
// file, and the lookup is an ordinary miss.
TEST_F(DynamicL10nTest, AnUnreadableCacheFileIsIgnored) {
  for (const QByteArray& content : {QByteArray("{"), QByteArray("[1]"),
                                    QByteArray(R"({"requestToLocale":{"ja:false:-":3},"strings":{"x":"y"}})")}) {
    QFile file(cacheFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    auto l10n = create();
    EXPECT_FALSE(l10n->lookup(kJapanese, "k1", "One")) << content.toStdString();
  }
}

// A screen that shows some keys: it looks them up on every rebuild, and rebuilds
// whenever the change counter grows, as the text lookup's watchers do.
class ShowingScreen {
 public:
  ShowingScreen(DynamicL10nController& l10n, LocaleTarget target, std::vector<std::pair<QString, QString>> keys)
      : l10n_(l10n), target_(std::move(target)), keys_(std::move(keys)) {
    // The listener captures this object and the controller is held by reference, so a screen must
    // stay where it was built and end before its controller.
    sub_ = l10n_.addListener([this] { build(); });
    build();
  }
  void setEnglish(const QString& key, const QString& english) {
    for (auto& [k, e] : keys_) {
      if (k == key) e = english;
    }
    // A new wording does not move the controller's change counter, so the rebuild has to be
    // started here.
    build();
  }
  // A miss shows the English text and may queue the key again. If unanswered keys were queued anew
  // on each build, the chain of build, request, change and build would not end, which is what the
  // loop tests look for.
  void build() {
    ++builds_;
    shown_.clear();
    for (const auto& [key, english] : keys_) shown_[key] = l10n_.lookup(target_, key, english).value_or(english);
  }
  QString shown(const QString& key) const { return shown_.at(key); }
  // Includes the build made by the constructor.
  int builds() const { return builds_; }

 private:
  DynamicL10nController& l10n_;
  LocaleTarget target_;
  std::vector<std::pair<QString, QString>> keys_;
  std::map<QString, QString> shown_;
  Subscription sub_;
  int builds_ = 0;
};

class DynamicL10nLoopTest : public DynamicL10nTest {
 protected:
  // Frames every 16 ms on the fake clock for `total`, each batch answered before the next.
  void runFrames(DynamicL10nController& l10n, Millis total) {
    // A minute in steps of 16 ms makes 3750 frames, enough for a repeated request to show up.
    for (Millis t{0}; t < total; t += kFrameStep) {
      frame();
      // A failure here leaves this helper alone; the calling test goes on.
      ASSERT_TRUE(waitIdle(l10n, kJapanese));
      clock_.advance(kFrameStep);
    }
  }
  static constexpr Millis kFrameStep{16};
};

TEST_F(DynamicL10nLoopTest, KeysAnsweredWithoutATranslationAreAskedOnce) {
  // The hub knows no translations at first; after its cache clear it knows them all.
  bool hubKnows = false;
  // The route reads the flag through a reference, so the test can switch the hub's knowledge later
  // without a new route. Until then it gives a valid answer with no translations, which is not the
  // same as a failed request.
  hub_.route("POST", QStringLiteral("/v1/localize/batch"), [&hubKnows](const HubRequest& request) {
    Json translations = Json::object();
    if (hubKnows) {
      const Json body = request.json().value_or(Json::object());
      for (const Json& item : body["items"]) {
        translations[item["key"].get<std::string>()] = "[ja] " + item["en"].get<std::string>();
      }
    }
    return HubResponse::json(Json{{"localeTag", "ja"}, {"translations", translations}});
  });
  auto l10n = create();
  ShowingScreen screen(*l10n, kJapanese, {{"k1", "One"}, {"k2", "Two"}});
  runFrames(*l10n, 60'000ms);
  ASSERT_EQ(batches().size(), 1u) << "one request in a minute of frames";
  EXPECT_EQ(itemKeys(batches()[0]), (std::vector<QString>{"k1", "k2"}));
  EXPECT_EQ(screen.shown("k1"), QStringLiteral("One"));
  // One build comes from the constructor and at most one from the answer, since recording the
  // locale is itself a change.
  EXPECT_LE(screen.builds(), 2) << "nothing new was stored but the hub's locale";

  // The hub's "localization_clear_cache": its translations changed.
  hubKnows = true;
  // The clear also forgets which keys were answered without a translation. The screen hears of it,
  // rebuilds and queues both keys again.
  spawn(l10n->clearCache(), "clear cache");
  runFrames(*l10n, 60'000ms);
  ASSERT_EQ(batches().size(), 2u);
  EXPECT_EQ(screen.shown("k1"), QStringLiteral("[ja] One"));
  EXPECT_EQ(screen.shown("k2"), QStringLiteral("[ja] Two"));
}

TEST_F(DynamicL10nLoopTest, AKeyLeftOutOfAnAnswerIsAskedAgainOnlyForNewEnglish) {
  peers::LocalizeScript script;
  script.translate = [](const QString&, const QString& key, const QString& english) {
    // An empty text stands for a missing translation; the route below leaves such a key out of its
    // answer.
    return key == "k2" && english == "Two" ? QString() : "[ja] " + english;
  };
  // The route of the script answers every item; this one leaves out what it cannot translate.
  hub_.route("POST", QStringLiteral("/v1/localize/batch"), [script](const HubRequest& request) {
    Json translations = Json::object();
    const Json body = request.json().value_or(Json::object());
    for (const Json& item : body["items"]) {
      const QString text = script.translate("ja", *json::readQString(item, "key"), *json::readQString(item, "en"));
      if (!text.isEmpty()) translations[item["key"].get<std::string>()] = text.toStdString();
    }
    return HubResponse::json(Json{{"localeTag", "ja"}, {"translations", translations}});
  });
  auto l10n = create();
  ShowingScreen screen(*l10n, kJapanese, {{"k1", "One"}, {"k2", "Two"}});
  runFrames(*l10n, 60'000ms);
  ASSERT_EQ(batches().size(), 1u);
  EXPECT_EQ(screen.shown("k1"), QStringLiteral("[ja] One"));
  EXPECT_EQ(screen.shown("k2"), QStringLiteral("Two"));

  // A new English wording is another text: asked once more, and shown.
  screen.setEnglish("k2", "Two, changed");
  runFrames(*l10n, 60'000ms);
  ASSERT_EQ(batches().size(), 2u);
  // k1 is already stored, so the rebuild hits it and just the reworded key is sent.
  EXPECT_EQ(itemKeys(batches()[1]), (std::vector<QString>{"k2"}));
  EXPECT_EQ(screen.shown("k2"), QStringLiteral("[ja] Two, changed"));
}

}  // namespace
}  // namespace wendrake
