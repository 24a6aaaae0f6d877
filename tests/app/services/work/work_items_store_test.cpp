/*
 * Checks how work items are decoded, titled and merged, and how their store keeps memory, the
 * preferences and the hub in step. Most store tests fill the preferences before they sign in,
 * because the store loads its list from there and may rewrite it while loading. Time moves through
 * advance, which lets the delay before a sync pass, and drainSyncs then lets running requests end
 * before results are checked. The hub's answers are either scripted for one path or come from the
 * items it holds for the account. The last test plays random steps on the store and on a simple
 * model of its merge rules and compares the two after each step.
 */
#include "app/providers/work_items_provider.h"

#include <QRandomGenerator>
#include <map>

#include "app/models/snippet.h"
#include "runtime/core/log.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/services/work_resume/work_test_support.h"

namespace wendrake {
namespace {

using peers::HubResponse;

const QString kItemsSyncPath = QStringLiteral("/v1/work-items/sync");

QString itemsPrefKey(const char* k) { return QString::fromLatin1(k); }

// The stored form of an item, with its key under id and its times as numbers. The hub's form
// differs: itemId, createdAt and updatedAt, with times that may be text.
Json storedItemJson(const char* id, qint64 updatedAt, const char* title = "t") {
  return Json{{"id", id}, {"kind", "task"}, {"title", title}, {"body", ""}, {"status", "todo"},
              {"createdAtMs", 1}, {"updatedAtMs", updatedAt}};
}

// The title is tried first, then the first line of the body that is not blank, both trimmed. With
// neither, the text depends on the item: an asset is shown as empty, the other case as untitled.
TEST(WorkItemTest, TheDisplayTitleFallsBackToTheBodyAndIsCapped) {
  // 100 characters, or 99 once trimmed, which is over the cap of 80. The first 79 end in a whole
  // word, and the ellipsis makes 80. A title of exactly 80 is shown uncut, as the last case
  // checks.
  const QString hundred = QStringLiteral("word ").repeated(20);
  struct Case {
    WorkItem item;
    QString shown;
  };
  const Case cases[] = {
      {{.id = "a", .title = QStringLiteral("  Plan  ")}, QStringLiteral("Plan")},
      {{.id = "a", .body = QStringLiteral("\n   \n  second line \nthird")}, QStringLiteral("second line")},
      {{.id = "a", .kind = WorkItemKind::asset}, QStringLiteral("Empty asset")},
      {{.id = "a", .body = QStringLiteral(" \n ")}, QStringLiteral("Untitled")},
      {{.id = "a", .title = hundred}, hundred.trimmed().left(79).trimmed() + QChar(0x2026)},
      {{.id = "a", .title = QString(80, u'x')}, QString(80, u'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(c.item.displayTitle(), c.shown) << c.shown.toStdString();
}

// A fraction is cut off, not rounded, and text may hold either a number or an ISO date. A word, a
// boolean or an absent value gives 0 instead of an error.
TEST(WorkItemTest, HubTimesAreReadFromNumbersNumericTextAndIsoDates) {
  struct Case {
    std::optional<Json> value;
    std::int64_t ms;
  };
  const Case cases[] = {
      {Json(1700000000123), 1700000000123},
      {Json(1700000000123.7), 1700000000123},
      {Json("1700000000123"), 1700000000123},
      {Json("2026-01-01T00:00:00.250Z"), 1767225600250},
      {Json("yesterday"), 0},
      {Json(true), 0},
      {std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // An absent field is passed as a null pointer, which is how the parser is told that there is
    // no value.
    EXPECT_EQ(WorkItemsNotifier::_parseTs(c.value ? &*c.value : nullptr), c.ms) << (c.value ? json::dump(*c.value) : "absent");
  }
  EXPECT_FALSE(WorkItemsNotifier::_fromHubJson(Json{{"itemId", ""}}));
  EXPECT_FALSE(WorkItemsNotifier::_fromHubJson(Json{{"itemId", "a"}, {"title", 3}}));
  const WorkItem read = *WorkItemsNotifier::_fromHubJson(Json{{"itemId", "a"}, {"kind", "asset"}, {"updatedAt", "5"}});
  EXPECT_EQ(read.kind, WorkItemKind::asset);
  EXPECT_EQ(read.status, QStringLiteral("todo"));
  EXPECT_EQ(read.updatedAtMs, 5);
}

class WorkItemsStoreTest : public testing::WorkClientTest {
 protected:
  // Creates the account without signing in, so that a test can put its preferences in place first.
  // The account id is kept for placing items on the hub's side.
  void SetUp() override {
    testing::WorkClientTest::SetUp();
    accountId = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
  }

  void signIn() { connectSignedInAs(QStringLiteral("ada")); }
  // Reads the provider on each call, so a call after an invalidate reaches the store as rebuilt
  // from the preferences. A reference held across an invalidate must not be relied on.
  WorkItemsNotifier& store() { return container->read(workItemsProvider); }
  std::optional<QString> stored(const char* k) const { return prefs->getString(itemsPrefKey(k)); }

  // Lets the pending sync run and end, answers included.
  void drainSyncs() {
    // Returns at once when no sync is running. Otherwise it moves time by at most 300 steps of 100
    // ms, 30 s in all, so a sync that never ends fails the check below instead of hanging the
    // test.
    for (int i = 0; i < 300 && store().syncsRunning() > 0; ++i) {
      advance(Millis(100));
    }
    EXPECT_EQ(store().syncsRunning(), 0);
  }

  QString accountId;
};

TEST_F(WorkItemsStoreTest, OneBadEntryOfThreeKeepsTheOtherTwoAndTheStoredTextAndBackupAsTheyWere) {
  // Entry b has text where its creation time must be a number, so it alone cannot be decoded.
  const QString text = QString::fromStdString(
      json::dump(Json::array({storedItemJson("a", 10), Json{{"id", "b"}, {"createdAtMs", "soon"}}, storedItemJson("c", 30)})));
  ASSERT_TRUE(prefs->setString(itemsPrefKey(kWorkItemsKey), text));
  ASSERT_TRUE(prefs->setString(itemsPrefKey(kWorkItemsBackupKey), QStringLiteral("older copy")));
  // Marks the snippet migration as done. Otherwise loading would run it and could write the list,
  // and this test is about loading alone leaving the stored text untouched.
  ASSERT_TRUE(prefs->setBool(itemsPrefKey(kWorkItemsMigrationKey), true));
  signIn();
  ASSERT_EQ(store().state().size(), 2u);
  EXPECT_EQ(store().state()[0].id, QStringLiteral("c")) << "newest first";
  EXPECT_EQ(stored(kWorkItemsKey), text);
  EXPECT_EQ(stored(kWorkItemsBackupKey), QStringLiteral("older copy"));

  // A later write keeps the entry it could not read.
  store().upsert(WorkItem{.id = QStringLiteral("d"), .title = QStringLiteral("new")});
  const WorkItemList after = WorkItem::decodeList(*stored(kWorkItemsKey));
  // The three are a, c and the new d. Entry b is carried along as raw JSON and written back, so a
  // write does not lose data the store could not understand.
  EXPECT_EQ(after.items.size(), 3u);
  ASSERT_EQ(after.skipped.size(), 1u);
  EXPECT_EQ(after.skipped[0], (Json{{"id", "b"}, {"createdAtMs", "soon"}}));
}

// Here the text as a whole cannot be parsed, unlike a list with one bad entry. The text is copied
// to the backup key and the store starts empty.
TEST_F(WorkItemsStoreTest, AValueThatCannotBeReadIsBackedUpAndNeverReplacedByAnEmptyList) {
  ASSERT_TRUE(prefs->setString(itemsPrefKey(kWorkItemsKey), QStringLiteral("{not json")));
  ASSERT_TRUE(prefs->setBool(itemsPrefKey(kWorkItemsMigrationKey), true));
  work.scriptAnswer(kItemsSyncPath, HubResponse::json(Json{{"items", Json::array()}}));
  signIn();
  EXPECT_TRUE(store().state().empty());
  EXPECT_EQ(stored(kWorkItemsBackupKey), QStringLiteral("{not json"));
  // No edit has been made, so the one request counted below comes from the load itself, once the
  // delay has passed.
  advance(kWorkItemsSyncDelay);
  drainSyncs();
  ASSERT_EQ(requestsTo(kItemsSyncPath).size(), 1u);
  EXPECT_EQ(stored(kWorkItemsKey), QStringLiteral("{not json")) << "an empty list is not written over it";

  // An empty script removes the scripted answer, so the next sync is answered from the items the
  // hub holds.
  work.script(kItemsSyncPath, {});
  work.setWorkItem(accountId, Json{{"itemId", "h1"}, {"title", "from the hub"}, {"updatedAt", "50"}});
  spawn(store().sync(), "test sync");
  drainSyncs();
  ASSERT_EQ(store().state().size(), 1u);
  // A list with content does replace the unreadable text, which by now exists only under the
  // backup key.
  EXPECT_EQ(WorkItem::decodeList(*stored(kWorkItemsKey)).items, store().state());
  EXPECT_EQ(stored(kWorkItemsBackupKey), QStringLiteral("{not json"));
}

TEST_F(WorkItemsStoreTest, SnippetsAreFoldedInOnceAsAssets) {
  // The list already holds snippet s1 under its prefixed id, so s1 is not added again. Of the
  // others, s2 becomes an item, the one without an id and the one with a bad time are dropped, and
  // two items result.
  ASSERT_TRUE(prefs->setString(itemsPrefKey(kWorkItemsKey), QString::fromStdString(json::dump(Json::array({storedItemJson("snip:s1", 5)})))));
  ASSERT_TRUE(prefs->setString(
      itemsPrefKey(kSnippetsKey),
      QStringLiteral(R"([{"id":"s1","title":"again"},{"id":"s2","title":"Deploy","body":"make deploy","createdAtMs":7},)"
                     R"({"id":"","title":"no id"},{"id":"s3","createdAtMs":"bad"}])")));
  signIn();
  ASSERT_EQ(store().state().size(), 2u);
  const WorkItem* migrated = nullptr;
  for (const WorkItem& i : store().state()) {
    if (i.id == QLatin1String("snip:s2")) migrated = &i;
  }
  ASSERT_NE(migrated, nullptr);
  EXPECT_EQ(migrated->kind, WorkItemKind::asset);
  EXPECT_EQ(migrated->body, QStringLiteral("make deploy"));
  // The snippet has no update time of its own, so its creation time of 7 stands in for it.
  EXPECT_EQ(migrated->updatedAtMs, 7);
  EXPECT_EQ(prefs->getBool(itemsPrefKey(kWorkItemsMigrationKey)), true);
  EXPECT_EQ(WorkItem::decodeList(*stored(kWorkItemsKey)).items.size(), 2u);

  // Read again from the preferences: the flag keeps the snippets from coming twice.
  ASSERT_TRUE(prefs->setString(itemsPrefKey(kSnippetsKey), QStringLiteral(R"([{"id":"s9","title":"later"}])")));
  // The store is rebuilt at the next read. Snippet s9 is valid and new, so only the migration flag
  // keeps the count at two.
  container->invalidate(workItemsProvider);
  EXPECT_EQ(store().state().size(), 2u);
}

TEST_F(WorkItemsStoreTest, EditsWithinTwoSecondsSendOneSyncWithRawTitlesAndTheDeletedIds) {
  ASSERT_TRUE(prefs->setBool(itemsPrefKey(kWorkItemsMigrationKey), true));
  signIn();
  // Lets the sync that follows the load go out first and then clears the record, so that only
  // requests caused by the edits are counted.
  advance(kWorkItemsSyncDelay);
  drainSyncs();
  hub.clearRequests();
  const QString longTitle = QString(100, u'a');
  store().upsert(WorkItem{.id = QStringLiteral("a"), .title = longTitle});
  advance(Millis(900));
  store().upsert(WorkItem{.id = QStringLiteral("b"), .kind = WorkItemKind::asset, .status = QStringLiteral("done")});
  advance(Millis(900));
  // The id was never in the list, yet its removal is recorded and sent, as another device may
  // still hold the item.
  store().remove(QStringLiteral("x-gone"));
  // Each edit restarts the delay. The edits fall at 0, 900 and 1800 ms, so the sync is due at
  // 3800. This step ends at 3700, and the next one, of 200 ms, crosses the mark.
  advance(Millis(1'900));
  EXPECT_TRUE(requestsTo(kItemsSyncPath).empty()) << "2 s after the last edit, not before";
  advance(Millis(200));
  drainSyncs();
  const auto sent = requestsTo(kItemsSyncPath);
  ASSERT_EQ(sent.size(), 1u);
  const Json body = *sent[0].json();
  EXPECT_EQ(json::dump(body["deletedIds"]), R"(["x-gone"])");
  std::map<QString, Json> byId;
  for (const Json& item : body["items"]) byId[json::readQString(item, "itemId").value()] = item;
  // The full title of 100 characters is sent beside the shortened one. If only the short form went
  // out, an echo could cut the user's title.
  EXPECT_EQ(json::readQString(byId["a"], "title"), longTitle);
  EXPECT_EQ(json::readQString(byId["a"], "displayTitle")->size(), 80);
  EXPECT_EQ(json::readQString(byId["b"], "status"), QStringLiteral("done"));
  EXPECT_EQ(json::readQString(byId["b"], "displayTitle"), QStringLiteral("Empty asset"));
  EXPECT_EQ(sent[0].header("Authorization").startsWith("Bearer "), true);
  // The deleted id stays recorded after the sync has succeeded, so a late copy from the hub cannot
  // bring the item back.
  EXPECT_EQ(prefs->getStringList(itemsPrefKey(kWorkItemsTombstonesKey)), QStringList{QStringLiteral("x-gone")});
}

TEST_F(WorkItemsStoreTest, AnEchoWithEqualTimesChangesNothingAndOnlyANewerCopyWins) {
  ASSERT_TRUE(prefs->setBool(itemsPrefKey(kWorkItemsMigrationKey), true));
  signIn();
  store().upsert(WorkItem{.id = QStringLiteral("a"), .title = QString(100, u'a'), .status = QStringLiteral("doing")});
  store().remove(QStringLiteral("dead"));
  WorkItem mine = store().state().at(0);
  // Builds the hub's copy of the same item with a shortened title and another status, so any wrong
  // merge shows up in the comparison.
  const auto hubCopy = [&](qint64 updatedAt, const char* title) {
    return Json{{"itemId", "a"}, {"title", title}, {"status", "todo"},
                {"createdAt", std::to_string(mine.createdAtMs)}, {"updatedAt", std::to_string(updatedAt)}};
  };
  struct Case {
    qint64 updatedAt;
    bool replaces;
  };
  // The offsets from the local time are 0, -1 and +1 ms, and only +1 may replace the item. The
  // rows are computed once from the first value of mine, so its later reassignment does not shift
  // them.
  for (const Case& c : {Case{mine.updatedAtMs, false}, Case{mine.updatedAtMs - 1, false}, Case{mine.updatedAtMs + 1, true}}) {
    // Each row starts from a store rebuilt from the preferences, which also shows that the deleted
    // id is remembered across a restart.
    container->invalidate(workItemsProvider);
    ASSERT_EQ(store().state().at(0), mine);
    work.scriptAnswer(kItemsSyncPath, HubResponse::json(Json{
                                 {"items", Json::array({hubCopy(c.updatedAt, "aaa…"), Json{{"itemId", "dead"}, {"updatedAt", "99"}}})}}));
    spawn(store().sync(), "test sync");
    drainSyncs();
    EXPECT_EQ(store().state().size(), 1u) << "a deleted id is never added back";
    EXPECT_EQ(store().state().at(0) == mine, !c.replaces) << c.updatedAt - mine.updatedAtMs;
    if (c.replaces) {
      EXPECT_EQ(store().state().at(0).title, QStringLiteral("aaa…"));
      EXPECT_EQ(WorkItem::decodeList(*stored(kWorkItemsKey)).items, store().state());
      store().upsert(mine);  // back to a local copy for the next row
      mine = store().state().at(0);
    }
  }
}

TEST_F(WorkItemsStoreTest, WithoutASignedInAccountNothingIsSent) {
  // Replaces the fixture's container by one with just the preferences, the secure store and the
  // hub address, in which nobody has signed in.
  container = std::make_unique<ProviderContainer>(std::vector<Override>{
      overrideWithValue(preferenceStoreProvider, prefs.get()),
      overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
      overrideWithValue(hubUrlProvider, hubUrl),
  });
  // Waits for the restore to end, so that the missing requests are due to there being no account
  // and not to a sign-in still being worked out.
  ASSERT_TRUE(settle([&] { return container->state(authProvider).status != AuthStatus::restoring; }));
  store().upsert(WorkItem{.id = QStringLiteral("a")});
  // Longer than the delay of two seconds, so a sync scheduled by the edit would have been sent.
  // The direct call below is held back as well.
  advance(Millis(3'000));
  spawn(store().sync(), "test sync");
  (void)testing::pumpEvents(50);
  EXPECT_TRUE(requestsTo(kItemsSyncPath).empty());
}

// Random edits, deletes, other devices' edits, sync answers, faults and restarts of
// the store; after each step the store must equal the model, be stored as it is
// shown, and never send a title other than the one it holds.
TEST_F(WorkItemsStoreTest, ModelBasedRandomSchedulesKeepTheStoreTheModelAndThePreferencesInStep) {
  // A given seed replays a failed run, otherwise each run draws a new one. The trace prints it
  // with every failure.
  const quint32 seed = qEnvironmentVariableIsSet("WORK_ITEMS_SEED")
                           ? quint32(qEnvironmentVariableIntValue("WORK_ITEMS_SEED"))
                           : QRandomGenerator::system()->generate();
  SCOPED_TRACE(::testing::Message() << "seed " << seed << " (rerun with WORK_ITEMS_SEED=" << seed << ")");
  QRandomGenerator rng(seed);
  ASSERT_TRUE(prefs->setBool(itemsPrefKey(kWorkItemsMigrationKey), true));
  signIn();

  std::map<QString, WorkItem> model;
  // Only ever grows: an id that is deleted and then edited again is in both the model and this
  // set.
  QSet<QString> tombstones;
  std::vector<Json> replies;  // what the hub answered, for the model to merge
  QStringList sentTitleFaults;
  // Every title each id held during the step: a request is composed when its sync
  // starts, and an answer merged before the next one reaches the hub may change the
  // title meanwhile, so a sent title must be one the store held, not the latest.
  QHash<QString, QSet<QString>> heldTitles;
  const auto noteTitles = [&] {
    for (const WorkItem& mine : store().state()) heldTitles[mine.id].insert(mine.title);
  };
  // Runs for each sync body that reaches the hub and notes the id of any item sent with a title
  // the store did not hold during this step.
  work.onSync([&](const QString&, const Json& body) {
    for (const Json& item : body["items"]) {
      const QString id = json::readQString(item, "itemId").value_or(QString());
      if (!heldTitles.value(id).contains(json::readQString(item, "title").value_or(QString()))) sentTitleFaults << id;
    }
  });
  enum class Answer { normal, status500, close, silence };
  Answer answer = Answer::normal;
  // Reads the answer variable when a request arrives, so a step sets it before it moves time. An
  // empty result leaves the answer to the hub.
  work.script(kItemsSyncPath, [&](const peers::HubRequest&) -> std::optional<HubResponse> {
    switch (answer) {
      case Answer::status500: return HubResponse::raw("busy", "text/plain", 500);
      case Answer::close: return HubResponse::closeConnection();
      case Answer::silence: return HubResponse::silence();
      case Answer::normal: return std::nullopt;
    }
    return std::nullopt;
  });
  // The normal answers, as the hub gave them, are read back from its store.
  const auto mergeReply = [&] {
    // Applies the store's merge rule to the model: unreadable and deleted items are skipped, and a
    // copy is taken only if the id is new or its time is strictly later. A copy with an equal time
    // is left out.
    for (const auto& [id, item] : work.workItems(accountId)) {
      std::optional<WorkItem> theirs = WorkItemsNotifier::_fromHubJson(item);
      if (!theirs || tombstones.contains(theirs->id)) continue;
      auto it = model.find(theirs->id);
      if (it == model.end() || theirs->updatedAtMs > it->second.updatedAtMs) model[theirs->id] = *theirs;
    }
  };

  const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                        QStringLiteral("e")};
  for (int step = 0; step < 160; ++step) {
    heldTitles.clear();
    noteTitles();
    const Subscription watching = store().addListener(noteTitles);
    // Out of 100 draws, 30 edit, 12 delete, 13 change an item on another device, 10 restart the
    // store and 35 let time pass.
    const int op = int(rng.bounded(100));
    // With just five ids, local edits, deletes and remote edits often meet on the same item.
    const QString id = ids[int(rng.bounded(ids.size()))];
    QString what;
    if (op < 30) {
      what = QStringLiteral("edit ") + id;
      WorkItem item{.id = id,
                    .kind = rng.bounded(2) ? WorkItemKind::asset : WorkItemKind::task,
                    .title = rng.bounded(4) == 0 ? QString(90, u'x') : QStringLiteral("title %1").arg(step),
                    .body = QStringLiteral("body\n%1").arg(rng.bounded(10)),
                    .status = rng.bounded(2) ? QStringLiteral("done") : QStringLiteral("todo")};
      store().upsert(item);
      // The same time as the store's own stamp, because the clock moves only through advance and
      // nothing advances it in between.
      const qint64 now = Clock::current().wallMillis();
      auto it = model.find(id);
      // An edit of a known item keeps its first creation time; only a new item gets the present
      // one.
      item.createdAtMs = it != model.end() ? it->second.createdAtMs : now;
      item.updatedAtMs = now;
      // An edit of a deleted id is held here although every sync tells the hub it is gone.
      model[id] = item;
    } else if (op < 42) {
      what = QStringLiteral("delete ") + id;
      store().remove(id);
      model.erase(id);
      tombstones.insert(id);
    } else if (op < 55) {
      // Up to 3000 ms before or 2999 ms after now, so the remote copy may lose or win against a
      // local edit. The model takes it over only when a sync has brought it.
      const qint64 at = Clock::current().wallMillis() + qint64(rng.bounded(6000)) - 3000;
      what = QStringLiteral("another device edits ") + id;
      work.setWorkItem(accountId, Json{{"itemId", json::toStd(id)}, {"kind", "task"},
                                       {"title", json::toStd(QStringLiteral("remote %1").arg(step))},
                                       {"status", "todo"}, {"createdAt", "1"}, {"updatedAt", std::to_string(at)}});
    } else if (op < 65) {
      what = QStringLiteral("restart");
      // The model is left alone, so the comparison below fails if anything had been held in memory
      // but not stored.
      container->invalidate(workItemsProvider);
    } else {
      const int a = int(rng.bounded(10));
      // Six of ten draws answer normally, two with status 500, one closes the connection and one
      // never answers.
      answer = a < 6 ? Answer::normal : a < 8 ? Answer::status500 : a < 9 ? Answer::close : Answer::silence;
      // Between 200 and 2699 ms, so a step may end before or after the sync delay and several
      // edits can gather in one request.
      const Millis by(200 + qint64(rng.bounded(2500)));
      what = QStringLiteral("advance %1 ms, answer %2").arg(by.count()).arg(a);
      const std::size_t before = requestsTo(kItemsSyncPath).size();
      if (rng.bounded(3) == 0) spawn(store().sync(), "model sync");
      advance(by);
      drainSyncs();
      // Merged only if a request really went out and was answered normally. After a fault, or
      // without a request, the store must be unchanged.
      if (answer == Answer::normal && requestsTo(kItemsSyncPath).size() > before) mergeReply();
      answer = Answer::normal;
    }
    SCOPED_TRACE(::testing::Message() << "step " << step << ": " << what.toStdString());

    const std::vector<WorkItem>& shown = store().state();
    // Newest first, with equal times allowed in either order.
    for (std::size_t i = 1; i < shown.size(); ++i) ASSERT_GE(shown[i - 1].updatedAtMs, shown[i].updatedAtMs);
    std::map<QString, WorkItem> held;
    for (const WorkItem& item : shown) ASSERT_TRUE(held.emplace(item.id, item).second) << "one item per id";
    ASSERT_EQ(held, model);
    ASSERT_EQ(store().tombstones(), tombstones);
    // Before the first write the key is absent, which is read as an empty list so that it equals
    // the empty model.
    const WorkItemList persisted = WorkItem::decodeList(prefs->getString(itemsPrefKey(kWorkItemsKey)).value_or(QStringLiteral("[]")));
    std::map<QString, WorkItem> onDisk;
    for (const WorkItem& item : persisted.items) onDisk.emplace(item.id, item);
    ASSERT_EQ(onDisk, model) << "the store is kept as it is shown";
    ASSERT_TRUE(sentTitleFaults.isEmpty()) << sentTitleFaults.join(u',').toStdString();
  }
}

}  // namespace
}  // namespace wendrake
