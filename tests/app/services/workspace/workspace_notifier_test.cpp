// The wall's state holder over the real providers and a memory preference store on a
// fake clock: load and migration, undo, what is saved and when, the current pane set,
// the published capacity, and a seeded random schedule of every operation and of
// failing writes checked against the pure policy after each step.
#include <gtest/gtest.h>

#include <random>

#include "app/providers/current_pane_set_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/split_view_settings_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/services/session/current_pane_set.h"
#include "app/services/workspace/workspace_store.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "tests/app/services/workspace/workspace_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::paneKey;

// How a mutation ended: none while it runs.
enum class Ended { done, saveFailed };

std::shared_ptr<std::optional<Ended>> run(QCoro::Task<void> task) {
  auto out = std::make_shared<std::optional<Ended>>();
  spawn(
      [](QCoro::Task<void> t, std::shared_ptr<std::optional<Ended>> o) -> QCoro::Task<void> {
        try {
          co_await std::move(t);
          *o = Ended::done;
        } catch (const WorkspaceSaveError&) {
          *o = Ended::saveFailed;
        }
      }(std::move(task), out),
      "workspace test");
  return out;
}

class WorkspaceNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override { prefs = memory.open(); }

  ProviderContainer& make() {
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{overrideWithValue(preferenceStoreProvider, prefs.get())});
    return *container;
  }
  WorkspaceNotifier& notifier() { return container->read(workspaceProvider); }
  const CurrentPaneSet& paneSet() { return container->state(currentPaneSetProvider); }

  // Runs a mutation to its end.
  Ended apply(QCoro::Task<void> task) {
    auto ended = run(std::move(task));
    clock.flush();
    EXPECT_TRUE(ended->has_value());
    return ended->value_or(Ended::saveFailed);
  }
  bool undo() {
    auto out = testing::start(notifier().undo(DeviceClass::desktop));
    clock.flush();
    EXPECT_TRUE(out->has_value());
    return out->value_or(false);
  }
  std::optional<QString> savedDesktop() const { return prefs->getString(QStringLiteral("workspace_store_v1.desktop")); }

  FakeClock clock;
  testing::MemoryPrefs memory;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(WorkspaceNotifierTest, TwentyUndosRestoreTheStateAfterTheFirstOfTwentyOnePushes) {
  make();
  std::optional<WorkspaceState> afterFirst;
  for (int i = 1; i <= 21; ++i) {
    clock.advance(Millis(1000));
    const QString pane = QStringLiteral("%%1").arg(i);
    ASSERT_EQ(apply(notifier().pushPane(DeviceClass::desktop, paneKey(pane.toLatin1().constData()), 4)), Ended::done);
    if (i == 1) afterFirst = notifier().activeFor();
  }
  EXPECT_EQ(notifier().undoDepth(DeviceClass::desktop), WorkspaceNotifier::kUndoLimit);
  EXPECT_EQ(notifier().activeFor().slotList.size(), 4);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(undo()) << "undo " << i + 1;
  EXPECT_EQ(notifier().activeFor(), *afterFirst);
  EXPECT_FALSE(notifier().canUndo());
  EXPECT_FALSE(undo());
  EXPECT_EQ(notifier().activeFor(), *afterFirst);

  // The current pane set and the saved text follow the restored wall.
  ASSERT_EQ(paneSet().panes.size(), 1u);
  EXPECT_EQ(paneSet().panes[0].ref, (PaneRef{"c1", "%1"}));
  EXPECT_EQ(paneSet().focusedPane, (PaneRef{"c1", "%1"}));
  EXPECT_EQ(paneSet().source, CurrentPaneSetSource::tiles);
  ASSERT_TRUE(savedDesktop());
  EXPECT_EQ(decodeWorkspaceStore(savedDesktop()->toUtf8()).active(), *afterFirst);
}

TEST_F(WorkspaceNotifierTest, UndoRestoresTheWholeWorkspaceBeforeTheUndoneChange) {
  make();
  for (const char* pane : {"%1", "%2", "%3"}) {
    clock.advance(Millis(1000));
    ASSERT_EQ(apply(notifier().pushPane(DeviceClass::desktop, paneKey(pane), 4)), Ended::done);
  }
  const WorkspaceState beforeThird = [&] {
    EXPECT_TRUE(undo());
    WorkspaceState s = notifier().activeFor();
    return s;
  }();
  ASSERT_EQ(apply(notifier().pushPane(DeviceClass::desktop, paneKey("%3"), 4)), Ended::done);
  ASSERT_EQ(apply(notifier().togglePin(QStringLiteral("s0"))), Ended::done);
  ASSERT_EQ(apply(notifier().capacityChanged(2)), Ended::done);
  EXPECT_EQ(notifier().undoDepth(DeviceClass::desktop), 3) << "pins and capacity changes are not undoable";
  const WorkspaceState afterCapacity = notifier().activeFor();
  ASSERT_EQ(afterCapacity.slotList.size(), 2);
  EXPECT_TRUE(afterCapacity.slotList[0].pinned);

  clock.advance(Millis(1000));
  ASSERT_EQ(apply(notifier().pushPane(DeviceClass::desktop, paneKey("%4"), 2)), Ended::done);
  ASSERT_TRUE(undo());
  EXPECT_EQ(notifier().activeFor(), afterCapacity) << "slots, piles, archive and focus exactly";
  ASSERT_TRUE(undo());
  EXPECT_EQ(notifier().activeFor(), beforeThird) << "the pin and the shrink after it are gone too";
  QList<PaneRef> shown;
  for (const PaneAddress& a : paneSet().panes) shown << a.ref;
  EXPECT_EQ(shown, (QList<PaneRef>{{"c1", "%1"}, {"c1", "%2"}}));
  EXPECT_EQ(paneSet().focusedPane, (PaneRef{"c1", "%2"}));
}

TEST_F(WorkspaceNotifierTest, NothingToChangeWritesNothing) {
  make();
  ASSERT_EQ(apply(notifier().pushPane(DeviceClass::desktop, paneKey("%1"), 4)), Ended::done);
  const int writes = memory.disk->committedWrites;
  const WorkspaceStores before = notifier().state();
  int published = 0;
  auto sub = container->listen(workspaceProvider, [&](const WorkspaceStores&) { ++published; });
  ASSERT_EQ(apply(notifier().focusSlot(DeviceClass::desktop, QStringLiteral("s9"))), Ended::done);
  ASSERT_EQ(apply(notifier().togglePin(QStringLiteral("s9"))), Ended::done);
  ASSERT_EQ(apply(notifier().dismissTombstone(paneKey("%9"))), Ended::done);
  ASSERT_EQ(apply(notifier().capacityChanged(1)), Ended::done);
  EXPECT_EQ(memory.disk->committedWrites, writes);
  EXPECT_EQ(published, 0);
  EXPECT_EQ(notifier().state(), before);
  EXPECT_EQ(notifier().undoDepth(DeviceClass::desktop), 1);
}

TEST_F(WorkspaceNotifierTest, AFailingWriteFailsTheMutationButTheWallHasChanged) {
  make();
  clock.flush();
  memory.disk->failAllWrites = true;
  testing::ConsoleCapture console;
  EXPECT_EQ(apply(notifier().pushPane(DeviceClass::desktop, paneKey("%1"), 4)), Ended::saveFailed);
  EXPECT_EQ(notifier().activeFor().slotList.size(), 1);
  EXPECT_EQ(paneSet().panes.size(), 1u);
  EXPECT_FALSE(savedDesktop());
  EXPECT_EQ(console.startingWith(QStringLiteral("[Workspace] could not save workspace_store_v1.desktop")).size(), 1);
  memory.disk->failAllWrites = false;
  EXPECT_TRUE(undo());
  EXPECT_TRUE(savedDesktop());
}

TEST_F(WorkspaceNotifierTest, LoadMigratesWaitsForEarlyMutationsAndKeepsACorruptTextUntilTheFirstCommit) {
  ASSERT_TRUE(prefs->setString(QStringLiteral("workspace_store_v1.desktop"), QStringLiteral("[corrupt")));
  ASSERT_TRUE(prefs->setString(QStringLiteral("layout.desktop"),
                               QStringLiteral(R"({"slots":[{"connectionId":"c1","sessionName":"main","paneId":"%1"}]})")));
  WorkspaceStore otherActive = WorkspaceStore::defaultStore();
  WorkspaceState work;
  work.workspaceId = QStringLiteral("work");
  work.displayName = QStringLiteral("Work");
  otherActive = otherActive.withWorkspace(work).withActive(QStringLiteral("work"));
  ASSERT_TRUE(prefs->setString(QStringLiteral("workspace_store_v1.tablet"),
                               QString::fromUtf8(encodeWorkspaceStore(otherActive))));
  make();
  // Asked before the load: it waits and applies to the loaded store.
  auto early = run(notifier().pushPane(DeviceClass::desktop, paneKey("%2"), 4));
  EXPECT_FALSE(notifier().loaded());
  EXPECT_EQ(notifier().activeFor().slotList.size(), 0);
  clock.flush();
  ASSERT_TRUE(early->has_value());
  EXPECT_TRUE(notifier().loaded());
  EXPECT_EQ(notifier().storeFor(DeviceClass::tablet).activeWorkspaceId, "everything") << "every store starts on it";
  EXPECT_EQ(notifier().storeFor(DeviceClass::tablet).workspaces.size(), 2);
  const WorkspaceState desktop = notifier().activeFor();
  ASSERT_EQ(testing::slotIds(desktop), (QStringList{"s0", "s1"}));
  EXPECT_EQ(desktop.slotList[0].top()->pane, paneKey("%1"));
  EXPECT_EQ(desktop.slotList[1].top()->pane, paneKey("%2"));
  ASSERT_TRUE(savedDesktop());
  EXPECT_EQ(decodeWorkspaceStore(savedDesktop()->toUtf8()), notifier().storeFor(DeviceClass::desktop));
  EXPECT_FALSE(prefs->contains(QStringLiteral("workspace_store_v1.phone_portrait"))) << "loading writes nothing";
}

TEST_F(WorkspaceNotifierTest, OpenCapacityAndThePublishedCapacity) {
  make();
  clock.flush();
  EXPECT_EQ(wallOpenCapacity(*container, DeviceClass::desktop), 4);
  EXPECT_EQ(wallOpenCapacity(*container, DeviceClass::tablet), 2);
  auto setMax = testing::start(container->read(splitViewSettingsProvider).setMaxPanes(1));
  clock.flush();
  EXPECT_EQ(wallOpenCapacity(*container, DeviceClass::desktop), 1);
  int published = 0;
  auto sub = container->listen(workspaceWallCapacityProvider, [&](const int&) { ++published; });
  container->read(workspaceWallCapacityProvider).set(3);
  container->read(workspaceWallCapacityProvider).set(3);
  EXPECT_EQ(published, 1);
  EXPECT_EQ(wallOpenCapacity(*container, DeviceClass::desktop), 3);
}

TEST(WallDeclaredPanesTest, OnlyRenderedLiveTopsOfTheFirstSlots) {
  using testing::entry;
  using testing::slot;
  const QList<SlotState> wallSlots{slot("s0", {entry("%1", 1)}), slot("s1", {entry("%2", 1, {}, true), entry("%3", 1)}),
                               slot("s2", {}), slot("s3", {entry("%4", 1)}), slot("s4", {entry("%5", 1)})};
  const QSet<QString> all{"s0", "s1", "s2", "s3", "s4"};
  auto ids = [](const QList<WorkspacePaneKey>& keys) {
    QStringList out;
    for (const auto& k : keys) out << k.paneId;
    return out;
  };
  EXPECT_EQ(ids(wallDeclaredPanes(5, all, wallSlots)), (QStringList{"%1", "%4", "%5"}));
  EXPECT_EQ(ids(wallDeclaredPanes(4, all, wallSlots)), (QStringList{"%1", "%4"}));
  EXPECT_EQ(ids(wallDeclaredPanes(9, {"s3"}, wallSlots)), QStringList{"%4"});
  EXPECT_TRUE(wallDeclaredPanes(0, all, wallSlots).isEmpty());
}

// Random schedules: every operation of the holder, failing writes, overflow-mode
// switches and mutations asked before the load, each step checked against the pure
// policy applied to a model, an undo stack of the model's own, the saved text and
// the current pane set.
TEST_F(WorkspaceNotifierTest, RandomSchedulesMatchThePolicyModel) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    container.reset();
    memory = testing::MemoryPrefs{};
    prefs = memory.open();
    if (pick(2) == 0) {
      ASSERT_TRUE(prefs->setString(
          QStringLiteral("layout.desktop"),
          QStringLiteral(R"({"slots":[{"connectionId":"c1","sessionName":"main","paneId":"%0"},{},)"
                         R"({"connectionId":"c1","sessionName":"main","paneId":"%1"}]})")));
    }
    WorkspaceState model = loadWorkspaceStore(*prefs, DeviceClass::desktop, LocalMicros::now()).active();
    std::vector<WorkspaceState> undoModel;
    std::optional<WorkspaceState> saved;
    make();
    OverflowMode mode = OverflowMode::lru;
    bool loadedYet = false;

    for (int step = 0; step < 160; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      // Time stands still until the load, which the first step to run out lets happen.
      if (loadedYet) clock.advance(Millis(pick(4) * 700));
      if (loadedYet && pick(12) == 0) {
        mode = mode == OverflowMode::lru ? OverflowMode::fifo : OverflowMode::lru;
        auto set = testing::start(container->read(splitViewSettingsProvider).setOverflowMode(mode));
        clock.flush();
      }
      const int op = pick(9);
      const bool fault = loadedYet && op != 8 && pick(10) == 0;
      if (fault) memory.disk->failNextWrites = 1;
      const LocalMicros now = LocalMicros::now();
      const WorkspacePaneKey pane = paneKey(QStringLiteral("%%1").arg(pick(14)).toLatin1().constData());
      const QString slotId = QStringLiteral("s%1").arg(pick(7));
      const QStringList needy{"%1", "%4", "%9"};
      const NeedsAttention needs = pick(2) ? NeedsAttention{} : [needy](const WorkspacePaneKey& k) {
        return needy.contains(k.paneId);
      };

      std::optional<WorkspaceState> next;
      bool undoable = true;
      bool isUndo = false;
      std::shared_ptr<std::optional<Ended>> ended;
      std::shared_ptr<std::optional<bool>> undone;
      switch (op) {
        case 0:
        case 1: {
          const int capacity = pick(7);
          next = PushPolicy::push(model, pane, capacity, needs, now, mode);
          ended = run(notifier().pushPane(DeviceClass::desktop, pane, capacity, needs));
          break;
        }
        case 2:
          undoable = false;
          next = PushPolicy::focusSlot(model, slotId, now);
          ended = run(notifier().focusSlot(DeviceClass::desktop, slotId));
          break;
        case 3:
          next = PushPolicy::surface(model, slotId, pane, now);
          ended = run(notifier().surfaceFromPile(slotId, pane));
          break;
        case 4:
          undoable = false;
          next = PushPolicy::togglePin(model, slotId);
          ended = run(notifier().togglePin(slotId));
          break;
        case 5: {
          undoable = false;
          const bool flag = pick(3) != 0;
          next = PushPolicy::markTombstoned(model, pane, flag);
          ended = run(notifier().markTombstoned(pane, flag));
          break;
        }
        case 6:
          next = PushPolicy::dismissTombstone(model, pane);
          ended = run(notifier().dismissTombstone(pane));
          break;
        case 7: {
          undoable = false;
          const int capacity = pick(7);
          next = PushPolicy::capacityChanged(model, capacity);
          ended = run(notifier().capacityChanged(capacity));
          break;
        }
        default:
          if (!loadedYet) {
            --step;
            continue;
          }
          isUndo = true;
          undone = testing::start(notifier().undo(DeviceClass::desktop));
          break;
      }
      if (isUndo) {
        if (!undoModel.empty()) {
          next = undoModel.back();
          undoModel.pop_back();
        }
      } else if (next && undoable) {
        undoModel.push_back(model);
        if (undoModel.size() > static_cast<std::size_t>(WorkspaceNotifier::kUndoLimit)) undoModel.erase(undoModel.begin());
      }
      // Some early steps stay queued behind the load; the rest end at once.
      if (!loadedYet && pick(3) != 0 && step < 4) {
        if (next) model = *next;
        if (next) saved = *next;
        continue;
      }
      clock.flush();
      loadedYet = true;
      if (ended) {
        ASSERT_TRUE(ended->has_value());
      }
      if (undone) {
        ASSERT_TRUE(undone->has_value());
        EXPECT_EQ(**undone, next.has_value());
      }
      const bool committed = next.has_value();
      if (committed) model = *next;
      if (committed && !fault) saved = model;
      if (ended) {
        EXPECT_EQ(**ended, committed && fault ? Ended::saveFailed : Ended::done);
      }
      memory.disk->failNextWrites = 0;

      // The holder agrees with the model.
      const WorkspaceState active = notifier().activeFor();
      ASSERT_EQ(active, model);
      EXPECT_EQ(notifier().undoDepth(DeviceClass::desktop), static_cast<int>(undoModel.size()));
      // The wall's shape.
      EXPECT_EQ(active.focusedSlotId.has_value(), !active.slotList.isEmpty());
      if (active.focusedSlotId) {
        EXPECT_NE(active.focusedSlot(), nullptr);
      }
      QSet<WorkspacePaneKey> seen;
      for (qsizetype i = 0; i < active.slotList.size(); ++i) {
        const SlotState& s = active.slotList[i];
        EXPECT_EQ(s.slotId, QStringLiteral("s%1").arg(i));
        EXPECT_GE(s.depth(), 1);
        EXPECT_LE(s.depth(), PushPolicy::kPileDepth);
        for (const PileEntry& e : s.pile) {
          EXPECT_EQ(e.affinitySlotId, s.slotId);
          EXPECT_FALSE(seen.contains(e.pane)) << e.pane.toString().toStdString();
          seen.insert(e.pane);
        }
      }
      for (const PileEntry& e : active.archive) {
        EXPECT_FALSE(e.affinitySlotId.has_value());
        EXPECT_FALSE(seen.contains(e.pane)) << e.pane.toString().toStdString();
        seen.insert(e.pane);
      }
      // What is saved is the last change whose write went through.
      if (saved) {
        ASSERT_TRUE(savedDesktop());
        EXPECT_EQ(decodeWorkspaceStore(savedDesktop()->toUtf8()).active(), *saved);
      } else {
        EXPECT_FALSE(savedDesktop());
      }
      // The current pane set shows the tops, the focused one in front.
      if (committed && !active.slotList.isEmpty()) {
        std::vector<PaneRef> tops;
        for (const SlotState& s : active.slotList) tops.push_back(PaneRef{s.top()->pane.connectionId, s.top()->pane.paneId});
        std::vector<PaneRef> shown;
        for (const PaneAddress& a : paneSet().panes) shown.push_back(a.ref);
        EXPECT_EQ(shown, tops);
        const PileEntry* focusedTop = active.focusedSlot()->top();
        EXPECT_EQ(paneSet().focusedPane, (PaneRef{focusedTop->pane.connectionId, focusedTop->pane.paneId}));
      }
      if (HasFailure()) {
        ADD_FAILURE() << "failing seed " << seed << " at step " << step;
        return;
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
