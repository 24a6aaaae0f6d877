/*
 * Exercises the state holders behind the canvas: the stage, the aperture, the list of folded
 * projects and the feed of cards. The notifiers are driven directly, with recorders standing in
 * for the intent log and an in-memory disk under the preference store, so a test can count writes
 * or make them fail. The feed test instead runs a provider container with its inputs overridden
 * and moves a fake clock to let a closed card expire.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/services/canvas/canvas_session_holders.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/providers/locale_providers.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

struct RecordedIntent {
  QString event;
  Json context;
};

// The function from log() points back at this recorder, so the recorder must stay in place and
// outlive the notifier holding it. The tests declare it first for that reason.
struct IntentRecorder {
  std::vector<RecordedIntent> intents;
  CanvasIntentLog log() {
    return [this](const QString& event, const Json& context) { intents.push_back({event, context}); };
  }
};

// Console lines written while it lives.
struct ConsoleCapture {
  QStringList lines;
  // The sink is shared by the whole process. The one found at construction is put back by the
  // destructor, so nested captures have to end in reverse order.
  LogSink previous;
  ConsoleCapture() {
    previous = setConsoleSink([this](LogLevel, const QString& line) { lines.append(line); });
  }
  ~ConsoleCapture() { setConsoleSink(previous); }
  int count(const QString& prefix) const {
    int n = 0;
    for (const QString& line : lines) n += line.startsWith(prefix) ? 1 : 0;
    return n;
  }
};

// The test and the store share the disk, which lets a test switch on failures or read the write
// count after the store has been opened.
struct MemoryPrefs {
  std::shared_ptr<MemoryPreferenceBackend::Disk> disk = std::make_shared<MemoryPreferenceBackend::Disk>();
  std::unique_ptr<PreferenceStore> open() {
    return std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>(disk)).value());
  }
};

TEST(CanvasStageNotifierTest, EveryOperationReportsOnceAndStoresTheStage) {
  MemoryPrefs prefs;
  auto store = prefs.open();
  IntentRecorder stageLog;
  IntentRecorder apertureLog;
  CanvasApertureNotifier aperture(apertureLog.log());
  CanvasStageNotifier stage(&aperture, std::make_shared<PrefsPersist>(store.get()), stageLog.log());

  // Here %1 is literal text in a pane id, since no arg() follows. This call is also the only one
  // that passes a reason.
  stage.eject(QStringLiteral("api"), QStringLiteral("m1/%1"), 6, QStringLiteral("router"));
  // Nothing stored before the device class is known.
  EXPECT_FALSE(store->contains(QStringLiteral("canvas_session_v1_desktop")));
  // The device class completes the storage key. Setting it keeps the card ejected earlier, as the
  // next expected row shows both cards staged.
  stage.setDeviceClass(canvas::CanvasDeviceClass::desktop);
  stage.eject(QStringLiteral("api"), QStringLiteral("m1/%2"), 6);
  stage.focus(QStringLiteral("api"), QStringLiteral("m1/%1"));
  stage.close(QStringLiteral("api"), QStringLiteral("m1/%1"));
  stage.closeColony(QStringLiteral("web"));
  stage.travel(QStringLiteral("web"));

  struct Expected {
    const char* op;
    const char* id;
    const char* colony;
    const char* before;
    const char* after;
    const char* staged;
  };
  // The staged column lists the cards of the colony named in the call, after the operation.
  // Closing m1/%1 takes it off the stage but leaves it current, so before and after are equal
  // there. Closing the empty colony web changes nothing and is still reported.
  const std::vector<Expected> expected{{"eject", "m1/%1", "api", "__none__", "m1/%1", "m1/%1"},
                                       {"eject", "m1/%2", "api", "m1/%1", "m1/%2", "m1/%1,m1/%2"},
                                       {"focus", "m1/%1", "api", "m1/%2", "m1/%1", "m1/%1,m1/%2"},
                                       {"close", "m1/%1", "api", "m1/%1", "m1/%1", "m1/%2"},
                                       {"closeColony", "__all__", "web", "m1/%1", "m1/%1", ""},
                                       {"travel", "__none__", "web", "m1/%1", "m1/%1", ""}};
  // The loop indexes the recorded intents by the expected rows, so a wrong count has to stop the
  // test here.
  ASSERT_EQ(stageLog.intents.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const RecordedIntent& got = stageLog.intents[i];
    SCOPED_TRACE(expected[i].op);
    EXPECT_EQ(got.event, QStringLiteral("stage"));
    EXPECT_EQ(got.context["op"], expected[i].op);
    EXPECT_EQ(got.context["id"], expected[i].id);
    EXPECT_EQ(got.context["colony"], expected[i].colony);
    EXPECT_EQ(got.context["current_before"], expected[i].before);
    EXPECT_EQ(got.context["current_after"], expected[i].after);
    EXPECT_EQ(got.context["staged"], expected[i].staged);
    // Calls made without a reason leave the key out altogether instead of writing an empty one.
    EXPECT_EQ(got.context.contains("reason"), i == 0);
  }
  EXPECT_EQ(stageLog.intents[0].context["reason"], "router");
  // The aperture is already closed: closing it again writes nothing.
  EXPECT_TRUE(apertureLog.intents.empty());
  EXPECT_EQ(stage.state().space, QStringLiteral("web"));

  const std::optional<QString> saved = store->getString(QStringLiteral("canvas_session_v1_desktop"));
  ASSERT_TRUE(saved.has_value());
  // An exact text match, so field order counts too. The closed m1/%1 remains as currentId, and
  // neither closing nor visiting web leaves an entry for it.
  EXPECT_EQ(*saved, QStringLiteral(R"({"v":1,"stages":{"api":["m1/%2"]},"queues":{"api":[]},"axis":[],"currentId":"m1/%1"})"));
}

TEST(CanvasStageNotifierTest, AFailingWriteIsLoggedOnceAndTheStageGoesOn) {
  MemoryPrefs prefs;
  auto store = prefs.open();
  // Set after opening, so the store starts up normally and only later writes fail.
  prefs.disk->failAllWrites = true;
  ConsoleCapture console;
  CanvasStageNotifier stage(nullptr, std::make_shared<PrefsPersist>(store.get()), nullptr);
  // Without a device class nothing would be written, and so nothing could fail.
  stage.setDeviceClass(canvas::CanvasDeviceClass::desktop);
  // In "%%1" only the second percent sign begins a placeholder, giving m1/%1, m1/%2 and m1/%3. All
  // three stay staged in memory although the failed storing is logged once.
  for (int i = 1; i <= 3; ++i) stage.eject(QStringLiteral("api"), QStringLiteral("m1/%%1").arg(i), 6);
  EXPECT_EQ(stage.state().stageOf(QStringLiteral("api")).size(), 3);
  EXPECT_EQ(console.count(QStringLiteral("[canvas] ")), 1);
}

TEST(CanvasApertureNotifierTest, ReportsOnlyAMove) {
  IntentRecorder log;
  CanvasApertureNotifier aperture(log.log());
  // The aperture starts at 0, so closing it is no move and must not be reported.
  aperture.close();
  EXPECT_TRUE(log.intents.empty());
  EXPECT_DOUBLE_EQ(aperture.state(), 0);
}

TEST(CanvasFoldedNotifierTest, TheDefaultComesOnlyIntoAListNeverStored) {
  struct Case {
    const char* name;
    std::optional<QStringList> stored;
    std::vector<std::pair<const char*, bool>> changes;
    QSet<QString> initial;
    QStringList finalList;
    int writes;
  };
  // A missing list and a stored empty one differ: only the missing one starts with Unsorted. Once
  // Unsorted is unfolded, the default must not return, hence api alone after two writes. In the
  // web case both calls ask for what already holds, so nothing is written.
  const std::vector<Case> cases{
      {"fresh: fold api", std::nullopt, {{"api", true}}, {"Unsorted"}, {"Unsorted", "api"}, 1},
      {"fresh: unfold Unsorted, then fold api", std::nullopt, {{"Unsorted", false}, {"api", true}}, {"Unsorted"},
       {"api"}, 2},
      {"stored empty stays empty", QStringList{}, {{"api", true}}, {}, {"api"}, 1},
      {"stored list replaces the default", QStringList{"web"}, {{"web", true}, {"api", false}}, {"web"}, {"web"}, 0},
      {"fold twice stores once", std::nullopt, {{"api", true}, {"api", true}}, {"Unsorted"}, {"Unsorted", "api"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPrefs prefs;
    auto store = prefs.open();
    if (c.stored) {
      ASSERT_TRUE(store->setStringList(QString::fromLatin1(kCanvasFoldedKey), *c.stored));
    }
    // Taken after the setup write but before the notifier is built, so a write made merely by
    // loading the default would be counted as well.
    const int writesBefore = prefs.disk->committedWrites;
    CanvasFoldedNotifier folded(store.get());
    EXPECT_EQ(folded.state(), c.initial);
    for (const auto& [project, fold] : c.changes) folded.setFolded(QString::fromLatin1(project), fold);
    EXPECT_EQ(folded.ordered(), c.finalList);
    EXPECT_EQ(folded.state(), QSet<QString>(c.finalList.begin(), c.finalList.end()));
    EXPECT_EQ(prefs.disk->committedWrites - writesBefore, c.writes);
    if (c.writes > 0) {
      EXPECT_EQ(store->getStringList(QString::fromLatin1(kCanvasFoldedKey)), c.finalList);
    }
  }
}

TEST(CanvasFoldedNotifierTest, KeepsTwoHundredAndSurvivesAFailingStore) {
  MemoryPrefs prefs;
  auto store = prefs.open();
  CanvasFoldedNotifier folded(store.get());
  // The default plus p0 to p200 makes 202 entries. Two must go for the limit of 200, which leaves
  // p1 to p200.
  for (int i = 0; i < 201; ++i) folded.setFolded(QStringLiteral("p%1").arg(i), true);
  EXPECT_EQ(folded.ordered().size(), kMaxFoldedProjects);
  // The default came first and is the oldest, so it left first, then p0.
  EXPECT_EQ(folded.ordered().front(), QStringLiteral("p1"));
  EXPECT_FALSE(folded.state().contains(QStringLiteral("Unsorted")));

  prefs.disk->failAllWrites = true;
  ConsoleCapture console;
  // Two changes fail to store, yet both hold in memory and just one line is logged.
  folded.setFolded(QStringLiteral("p5"), false);
  folded.setFolded(QStringLiteral("p6"), false);
  EXPECT_FALSE(folded.state().contains(QStringLiteral("p5")));
  EXPECT_FALSE(folded.state().contains(QStringLiteral("p6")));
  EXPECT_EQ(console.count(QStringLiteral("[canvas] ")), 1);
}

// Lets the test push new rows by hand, which makes the feed recompute through the watched
// override.
class RowsNotifier final : public Notifier<QList<WorkListItem>> {
 public:
  void set(QList<WorkListItem> rows) { setState(std::move(rows)); }
};
NotifierProvider<RowsNotifier> testRowsProvider("testRows", [](Ref&) { return std::make_unique<RowsNotifier>(); });

WorkListItem paneRow(const QString& pane) {
  WorkListItem r;
  r.id = pane;
  r.title = pane;
  r.session = QStringLiteral("api");
  r.machine = QStringLiteral("m1");
  r.paneId = pane;
  return WorkListItem::make(r);
}

TEST(CanvasFeedProviderTest, AVanishedCardLeavesWhenItsGraceRunsOutWithoutAnotherChange) {
  // Declared before the container, so it is still there when the container and its timers are torn
  // down.
  FakeClock clock;
  const QString cache = testing::freshFolder(QStringLiteral("canvas-feed")) + QStringLiteral("/l10n.json");
  ProviderContainer container(
      {std::make_shared<ValueOverride<QList<WorkListItem>>>(&canvasWorkRowsProvider,
                                                            [](Ref& ref) { return ref.watch(testRowsProvider); }),
       overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{QStringLiteral("en")}, std::nullopt}),
       overrideWithValue(paneTitleMapProvider, PaneTitleMap{}),
       overrideWith(dynamicL10nProvider, [cache](Ref&) {
         return std::make_unique<DynamicL10nController>(DynamicL10nController::Deps{
             .hubUrl = [] { return QString(); },
             .accessToken = [] { return QString(); },
             .afterFrame = [](std::function<void()> fn) { fn(); },
             .cacheFile = cache,
         });
       })});
  std::vector<QStringList> seen;
  // Records the card ids of each feed, with "!" marking a closed card. The subscription is kept in
  // a variable so that listening lasts to the end of the test.
  ProviderSubscription watch = container.listen(canvasFeedProvider, [&seen](const CanvasFeed& feed) {
    QStringList ids;
    for (const CanvasItem& item : feed.items) ids.append(item.id + (item.status == CellStatus::closed ? "!" : ""));
    seen.push_back(ids);
  });
  container.read(testRowsProvider).set({paneRow(QStringLiteral("%1")), paneRow(QStringLiteral("%2"))});
  container.read(testRowsProvider).set({paneRow(QStringLiteral("%2"))});
  ASSERT_FALSE(seen.empty());
  // The vanished card is kept as closed and moves behind the live one. Ids join machine and pane,
  // so %1 becomes m1/%1.
  EXPECT_EQ(seen.back(), (QStringList{"m1/%2", "m1/%1!"}));
  const std::size_t before = seen.size();
  // The grace is 8,000 ms: nothing happens at 7,999, and one more millisecond brings exactly one
  // new feed. The rows are not touched in between, so a timer has to cause it.
  clock.advance(Millis(7999));
  EXPECT_EQ(seen.size(), before);
  clock.advance(Millis(1));
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back(), (QStringList{"m1/%2"}));
  // A timer still pending here would mean the feed keeps waking with no closed card left to drop.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace wendrake
