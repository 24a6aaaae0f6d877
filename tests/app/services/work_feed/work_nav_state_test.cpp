// The work navigation state: its stored form both ways, the order of its saves, a
// selection made before the stored state loads, and restarts.
#include <random>

#include "app/providers/work_nav_provider.h"
#include "runtime/async/microtask.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Every value written under the navigation key, in the order the store took them.
class NavRecordingBackend final : public PreferenceBackend {
 public:
  // Takes a disk that several backends can share and a list owned by the caller, which has to
  // outlive the backend because only a pointer to it is kept.
  explicit NavRecordingBackend(std::shared_ptr<MemoryPreferenceBackend::Disk> disk, QStringList* writes)
      : inner_(std::move(disk)), writes_(writes) {}
  Result<PreferenceSnapshot, PreferenceError> loadAll() override { return inner_.loadAll(); }
  Result<void, PreferenceError> write(const QString& key, const PreferenceValue& value) override {
    // Keeps string values under the one key and ignores other writes. The value is listed before
    // the inner write runs, so the list shows what was handed over, whatever the inner write
    // returns.
    if (key == QLatin1String(kWorkNavStateKey) && std::holds_alternative<QString>(value)) {
      writes_->push_back(std::get<QString>(value));
    }
    return inner_.write(key, value);
  }
  Result<void, PreferenceError> remove(const QString& key) override { return inner_.remove(key); }
  Result<void, PreferenceError> clear() override { return inner_.clear(); }

 private:
  MemoryPreferenceBackend inner_;
  QStringList* writes_;
};

// Each test gets one disk and one list of saves. Opening a second store over the same disk plays
// the part of a restart, since the disk is shared and the store and backend objects are new.
class WorkNavStateTest : public ::testing::Test {
 protected:
  // Calling value() assumes the open succeeded. All stores opened here append to the same list, so
  // the saves of consecutive stores are seen as one sequence.
  std::unique_ptr<PreferenceStore> open() {
    return std::move(PreferenceStore::open(std::make_unique<NavRecordingBackend>(disk, &writes)).value());
  }
  void storeText(const QString& text) {
    auto prefs = open();
    ASSERT_TRUE(prefs->setString(QString::fromLatin1(kWorkNavStateKey), text));
    // Drops the seeding write, so a test counts only the saves its notifier makes.
    writes.clear();
  }
  // A microtask may queue another, so the loop goes on until none is pending; the event loop is
  // then pumped for work that arrives through it.
  static void drain() {
    while (runPendingMicrotasks()) {
    }
    (void)testing::pumpEvents(5);
  }

  std::shared_ptr<MemoryPreferenceBackend::Disk> disk = std::make_shared<MemoryPreferenceBackend::Disk>();
  QStringList writes;
};

TEST_F(WorkNavStateTest, TheStoredFormRestoresWhatItKnowsAndRefusesWrongTypes) {
  struct Case {
    const char* stored;
    std::optional<WorkNavState> restored;
  };
  // The expected result of a stored "wall" layout with an item selected: it comes back as detail,
  // with the selection kept.
  WorkNavState wallItem;
  wallItem.layout = WorkLayoutMode::detail;
  wallItem.selectedItemId = QStringLiteral("c1");
  WorkNavState running;
  running.refinements = {WorkRefinement::running};
  running.query = QStringLiteral("fix");
  running.projectGroup = QStringLiteral("app");
  // Unknown values are tolerated and wrong types are not. "later" and 4 drop out of the
  // refinements and leave running, and "sideways" falls back to the default layout, but a string
  // where the list belongs, or a number as the query, refuses the whole object.
  const Case cases[] = {
      {R"({"layout":"wall","selectedItemId":"c1"})", wallItem},
      {R"({"refinements":["running","later",4],"query":"fix","projectGroup":"app","layout":"list"})", running},
      {R"({"layout":"sideways"})", WorkNavState{}},
      {R"({"refinements":"running"})", std::nullopt},
      {R"({"query":3})", std::nullopt},
      {R"({"selectedItemId":false})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkNavState::fromRestorationJson(testing::parseJson(c.stored)), c.restored) << c.stored;
  }
  // With nothing selected, selectedItemId is left out of the text instead of being written as
  // null. The comparison is on exact text, so the order of the fields counts too.
  EXPECT_EQ(json::dump(WorkNavState{}.toRestorationJson()),
            R"({"query":"","refinements":[],"layout":"list","listRestorationKey":"work-list"})");
  // The wall layout is not written as such: with c1 selected, the stored text says detail.
  WorkNavState wall = wallItem;
  wall.layout = WorkLayoutMode::wall;
  EXPECT_EQ(json::dump(wall.toRestorationJson()),
            R"({"query":"","refinements":[],"selectedItemId":"c1","layout":"detail","listRestorationKey":"work-list"})");

  // An ill-typed stored value leaves the defaults.
  storeText(QStringLiteral(R"({"refinements":"running","selectedItemId":"x"})"));
  auto prefs = open();
  WorkNavNotifier nav(prefs.get());
  drain();
  EXPECT_EQ(nav.state(), WorkNavState{});
}

TEST_F(WorkNavStateTest, ASelectionBeforeTheStoredStateLoadsSurvivesAndSavesLandInOrder) {
  storeText(QStringLiteral(R"({"layout":"detail","selectedItemId":"old"})"));
  auto prefs = open();
  WorkNavNotifier nav(prefs.get());
  // Nothing has drained yet, so this selection comes before the stored "old" is applied and must
  // not be overwritten by it.
  nav.select(QStringLiteral("new"));
  nav.closeDetail();
  nav.closeDetail();  // already the list: nothing written
  nav.select(QStringLiteral("last"));
  drain();
  EXPECT_EQ(nav.state().selectedItemId, QStringLiteral("last"));
  EXPECT_EQ(nav.state().layout, WorkLayoutMode::detail);
  // Four calls make three saves, since the second close changes nothing. Closing keeps the
  // selected id, so the middle save still names "new" but with the list layout.
  ASSERT_EQ(writes.size(), 3);
  EXPECT_TRUE(writes[0].contains(R"("selectedItemId":"new","layout":"detail")")) << writes[0].toStdString();
  EXPECT_TRUE(writes[1].contains(R"("selectedItemId":"new","layout":"list")")) << writes[1].toStdString();
  EXPECT_TRUE(writes[2].contains(R"("selectedItemId":"last","layout":"detail")")) << writes[2].toStdString();

  // A restart restores the selection and the layout.
  auto reopened = open();
  WorkNavNotifier restarted(reopened.get());
  // The stored state arrives later than construction: until the drain, the notifier shows the
  // defaults.
  EXPECT_EQ(restarted.state(), WorkNavState{});
  drain();
  EXPECT_EQ(restarted.state(), nav.state());
}

// Random selections, closes and restarts: after the saves drain, the stored value is
// the state's own form and a restart shows the same state.
TEST_F(WorkNavStateTest, RandomSchedulesAlwaysStoreTheLatestStateForTheNextStart) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // A new disk for each seed, so no schedule starts from what an earlier one saved.
    disk = std::make_shared<MemoryPreferenceBackend::Disk>();
    std::mt19937 random(seed);
    auto prefs = open();
    auto nav = std::make_unique<WorkNavNotifier>(prefs.get());
    // A plain model of the state, advanced beside the notifier and compared after each step,
    // drained or not.
    WorkNavState expected;
    for (int step = 0; step < 40; ++step) {
      switch (random() % 5) {
        case 0:
        case 1: {
          // With four possible ids, selecting the id that is already selected comes up often.
          const QString id = QStringLiteral("item-%1").arg(random() % 4);
          nav->select(id);
          expected = expected.copyWith(WorkLayoutMode::detail, false, id);
          break;
        }
        case 2:
          nav->closeDetail();
          if (expected.layout != WorkLayoutMode::list) expected = expected.copyWith(WorkLayoutMode::list);
          break;
        case 3:
          drain();
          break;
        default:
          // A restart, sometimes before the last saves ran.
          if (random() % 2) drain();
          // The notifier goes first because it holds a plain pointer to the store. The drain that
          // follows runs whatever is still queued while the old store is still there.
          nav.reset();
          drain();
          prefs = open();
          nav = std::make_unique<WorkNavNotifier>(prefs.get());
          drain();
          {
            // The restart is judged by what reached the disk, not by the model, so a restart
            // before the last saves ran is held to the stored text. No stored text, or a refused
            // one, means the defaults.
            const std::optional<QString> stored = prefs->getString(QString::fromLatin1(kWorkNavStateKey));
            const WorkNavState restored =
                stored ? WorkNavState::fromRestorationJson(*json::parse(stored->toUtf8())).value_or(WorkNavState{})
                       : WorkNavState{};
            ASSERT_EQ(nav->state(), restored) << "step " << step;
            // The model continues from the restored state, so the steps after the restart are
            // compared with the right starting point.
            expected = restored;
          }
          break;
      }
      ASSERT_EQ(nav->state(), expected) << "step " << step;
    }
    drain();
    const std::optional<QString> stored = prefs->getString(QString::fromLatin1(kWorkNavStateKey));
    // A schedule that never changed the state may have stored nothing, and then there is no text
    // to compare.
    if (stored) {
      ASSERT_EQ(*stored, QString::fromStdString(json::dump(nav->state().toRestorationJson())));
    }
  }
}

}  // namespace
}  // namespace wendrake
