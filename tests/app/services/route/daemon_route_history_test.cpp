// Route history: what a topology records, the five-entry cut, the stored form and
// the restore that merges what was recorded meanwhile.
#include "app/services/route/daemon_route_history.h"

#include <gtest/gtest.h>

#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using Route = DaemonTopologyRoute;

// The defaults describe a topology that gets recorded: a machine id and an authenticated link. A
// test changes just the argument whose effect it checks.
DaemonTopologyState topologyVia(Route route, const char* target, const char* id = "c1",
                                DaemonConnectionState link = DaemonConnectionState::authenticated) {
  DaemonTopologyState s;
  // Set even for an empty text, so passing "" gives an id that is present but empty, not an absent
  // one.
  s.connectionId = QString::fromLatin1(id);
  s.connectionName = QStringLiteral("Atlas");
  s.connectionState = link;
  s.activeRoute = route;
  s.activeTarget = QString::fromLatin1(target);
  return s;
}

// Fixed UTC times keep the stored text independent of the local time zone. The minute has to stay
// within 0 to 59 to give a valid time.
QDateTime historyAt(int minute) { return QDateTime(QDate(2026, 1, 2), QTime(10, minute), Qt::UTC); }

TEST(DaemonRouteHistory, RecordsOnlyNewAuthenticatedSelectionsNewestFirst) {
  const DaemonRouteHistoryState empty;
  // record() leaves the state it is called on unchanged and returns the result, so the test can
  // branch from any earlier state.
  const DaemonRouteHistoryState one = empty.record(topologyVia(Route::hubProxy, "wss://hub/proxy/d1"), historyAt(0));
  ASSERT_EQ(one.entriesFor(QStringLiteral("c1")).size(), 1u);
  EXPECT_EQ(one.latestFor(QStringLiteral("c1"))->route, Route::hubProxy);

  const DaemonRouteHistoryState same = one.record(topologyVia(Route::hubProxy, "wss://hub/proxy/d1"), historyAt(1));
  // A repeated selection returns the very same object, not an equal copy, and the later time does
  // not refresh the entry.
  EXPECT_TRUE(same.isSameObject(one));

  // The route is the same and only the target differs, which is enough to make it a new selection.
  const DaemonRouteHistoryState two = one.record(topologyVia(Route::hubProxy, "wss://hub/proxy2/d1"), historyAt(2));
  ASSERT_EQ(two.entriesFor(QStringLiteral("c1")).size(), 2u);
  EXPECT_EQ(two.entriesFor(QStringLiteral("c1"))[0].target, QStringLiteral("wss://hub/proxy2/d1"));

  // Each of these breaks one condition: a route that is not recorded (hub, unknown), a link not
  // yet authenticated, an empty machine id.
  for (const DaemonTopologyState& ignored :
       {topologyVia(Route::hub, "x"), topologyVia(Route::unknown, "x"),
        topologyVia(Route::direct, "x", "c1", DaemonConnectionState::connecting), topologyVia(Route::direct, "x", "")}) {
    EXPECT_TRUE(two.record(ignored, historyAt(3)).isSameObject(two));
  }
  // An absent id and an unknown machine both read as an empty list, so callers need no check of
  // their own.
  EXPECT_TRUE(two.entriesFor(std::nullopt).empty());
  EXPECT_TRUE(two.entriesFor(QStringLiteral("nobody")).empty());
}

TEST(DaemonRouteHistory, KeepsFiveAndRecordsEveryAlternation) {
  DaemonRouteHistoryState s;
  // Six different targets, numbered 0 to 5: the sixth pushes out number 0, leaving 5 at the front
  // and 1 at the back.
  for (int i = 0; i < 6; ++i) {
    s = s.record(topologyVia(Route::direct, QStringLiteral("ws://10.0.0.%1:8787").arg(i).toLatin1().constData()), historyAt(i));
  }
  const auto& entries = s.entriesFor(QStringLiteral("c1"));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries.front().target, QStringLiteral("ws://10.0.0.5:8787"));
  EXPECT_EQ(entries.back().target, QStringLiteral("ws://10.0.0.1:8787"));

  DaemonRouteHistoryState alt;
  // Only the newest entry is compared. The sequence hubProxy, direct, hubProxy, direct therefore
  // gives four entries from two distinct selections, and ends on direct, the route preferred for
  // recovery below.
  for (int i = 0; i < 4; ++i) alt = alt.record(topologyVia(i % 2 ? Route::direct : Route::hubProxy, "t"), historyAt(i));
  EXPECT_EQ(alt.entriesFor(QStringLiteral("c1")).size(), 4u);
  EXPECT_EQ(preferredRecoveryRouteFrom(alt.latestFor(QStringLiteral("c1"))), QStringLiteral("direct"));
}

TEST(DaemonRouteHistory, StoredFormRoundTripsAndSkipsInvalidEntries) {
  DaemonRouteHistoryState s = DaemonRouteHistoryState{}.record(topologyVia(Route::regionalRelay, "wss://r1"), historyAt(7));
  const Json stored = s.toJson();
  EXPECT_EQ(stored["version"], 1);
  EXPECT_EQ(stored["connections"]["c1"][0]["route"], "regionalRelay");
  // Times are written in UTC with milliseconds; reading also takes them without, as the entries
  // below show.
  EXPECT_EQ(stored["connections"]["c1"][0]["selectedAt"], "2026-01-02T10:07:00.000Z");
  EXPECT_EQ(DaemonRouteHistoryState::fromJson(stored), s);

  // Reading applies the limit of five as well. All seven share one time, and the targets 0 to 4
  // from the head of the list are the ones kept.
  Json seven = Json::array();
  for (int i = 0; i < 7; ++i) {
    seven.push_back(Json{{"connectionId", "c2"}, {"route", "direct"}, {"selectedAt", "2026-01-02T10:00:00Z"},
                         {"target", json::toStd(QString::number(i))}});
  }
  // Four entries to be skipped one by one: an unknown route, a time that does not parse, an empty
  // id and a value that is no object. The list of c3 has the wrong type as a whole.
  const Json text = testing::parseJson(R"({"connections": {
      "c1": [{"connectionId": "c1", "route": "unknown", "selectedAt": "2026-01-02T10:00:00Z"},
             {"connectionId": "c1", "route": "direct", "selectedAt": "yesterday"},
             {"connectionId": "", "route": "direct", "selectedAt": "2026-01-02T10:00:00Z"},
             7],
      "c3": "not a list"}})");
  Json withSeven = text;
  withSeven["connections"]["c2"] = seven;
  const DaemonRouteHistoryState read = DaemonRouteHistoryState::fromJson(withSeven);
  EXPECT_TRUE(read.entriesFor(QStringLiteral("c1")).empty());
  // A machine whose entries were all skipped gets no key at all, not a key with an empty list.
  EXPECT_EQ(read.connections->count(QStringLiteral("c1")), 0u);
  ASSERT_EQ(read.entriesFor(QStringLiteral("c2")).size(), 5u);
  EXPECT_EQ(read.entriesFor(QStringLiteral("c2"))[4].target, QStringLiteral("4"));

  // A target of the wrong type is not skipped like the entries above: it makes the whole read
  // throw, so callers have to be ready for that.
  EXPECT_THROW(DaemonRouteHistoryState::fromJson(testing::parseJson(
                   R"({"connections": {"c1": [{"connectionId": "c1", "route": "direct",
                       "selectedAt": "2026-01-02T10:00:00Z", "target": 5}]}})")),
               std::invalid_argument);
}

// The disk is declared before the store because the store's initialiser uses it; members are
// initialised in the order of declaration.
struct HistoryRig {
  FakeClock clock;
  std::shared_ptr<MemoryPreferenceBackend::Disk> disk = std::make_shared<MemoryPreferenceBackend::Disk>();
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value();
  // The restore runs after the notifier's constructor has returned, so its effect shows only once
  // events have been pumped.
  void settle() { testing::pumpEvents(5); }
  std::optional<QString> stored() const { return store->getString(QString::fromLatin1(kDaemonRouteHistoryKey)); }
};

TEST(DaemonRouteHistoryNotifier, RestoreMergesTheFirstEntriesOnTopAndPersistsOnChange) {
  HistoryRig rig;
  const DaemonRouteHistoryState before =
      DaemonRouteHistoryState{}
          .record(topologyVia(Route::direct, "ws://10.0.0.1:8787"), historyAt(0))
          .record(topologyVia(Route::hubProxy, "wss://hub/proxy/d1"), historyAt(1))
          .record(topologyVia(Route::direct, "ws://10.0.0.9:8787", "c2"), historyAt(1));
  (void)rig.store->setString(QString::fromLatin1(kDaemonRouteHistoryKey),
                             QString::fromUtf8(json::dumpBytes(before.toJson())));

  // The current selection is recorded in the constructor, before the stored history is merged: one
  // entry for c1 at first.
  DaemonRouteHistoryNotifier holder(rig.store.get(), topologyVia(Route::direct, "ws://10.0.0.1:8787"));
  ASSERT_EQ(holder.state().entriesFor(QStringLiteral("c1")).size(), 1u);
  rig.settle();
  const auto& merged = holder.state().entriesFor(QStringLiteral("c1"));
  // The new direct entry goes on top of the stored hubProxy and direct ones. The two direct
  // entries have the same target, but both stay because hubProxy lies between them.
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].target, QStringLiteral("ws://10.0.0.1:8787"));
  EXPECT_EQ(merged[1].target, QStringLiteral("wss://hub/proxy/d1"));
  // Nothing was recorded for c2 in the meantime, so its stored entry comes back as it was.
  EXPECT_EQ(holder.state().entriesFor(QStringLiteral("c2")).size(), 1u);
  // Published, not yet written back.
  EXPECT_EQ(DaemonRouteHistoryState::fromJson(*json::parse(rig.stored()->toUtf8())), before);

  // A real change is written at once: the store matches the state without another settle().
  holder.onTopology(topologyVia(Route::hubProxy, "wss://hub/proxy/d1"));
  EXPECT_EQ(DaemonRouteHistoryState::fromJson(*json::parse(rig.stored()->toUtf8())), holder.state());
}

TEST(DaemonRouteHistoryNotifier, RestoreLeavesTheHistoryAloneOnEmptyOrBrokenStores) {
  // In turn: valid but empty, not JSON, JSON of the wrong shape, and an entry whose field has the
  // wrong type. None of them may reach the caller as an exception.
  for (const char* text : {R"({"version": 1, "connections": {}})", "not json", "[1,2]",
                           R"({"connections": {"c1": [{"connectionId": "c1", "route": "direct",
                               "selectedAt": "2026-01-02T10:00:00Z", "fallbackReason": true}]}})"}) {
    SCOPED_TRACE(text);
    HistoryRig rig;
    (void)rig.store->setString(QString::fromLatin1(kDaemonRouteHistoryKey), QString::fromUtf8(text));
    DaemonRouteHistoryNotifier holder(rig.store.get(), topologyVia(Route::direct, "ws://10.0.0.1:8787"));
    // Taken before events are pumped, so the comparison below shows whether the restore changed
    // anything.
    const DaemonRouteHistoryState built = holder.state();
    rig.settle();
    EXPECT_EQ(holder.state(), built);
    // The restore must not overwrite or clear a text it could not use.
    EXPECT_EQ(rig.stored(), QString::fromUtf8(text));
  }
}

}  // namespace
}  // namespace wendrake
