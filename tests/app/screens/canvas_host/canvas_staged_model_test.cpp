// Staged panes under random schedules: opening (staging), retracting, focusing,
// closing a project, slots being laid out, a machine's connection coming and going
// and items leaving the feed. After every step the stage matches a plain model (a
// seventh pane queues the least recently touched one) and the declared demands are
// exactly the current project's staged panes that can be shown.
#include <random>

#include <gtest/gtest.h>

#include "app/canvas/core/canvas_stage.h"
#include "app/screens/workspace/canvas_host_pass.h"

namespace wendrake {
namespace {

// Passed to the policy and used by the model as well; both sides must have the same limit, or they
// would push panes out at different moments.
constexpr int kCapacity = 6;

// A deliberately simple reference for CanvasStagePolicy. Stages and queues are kept per project,
// while recency is one list across projects, which works because each item id belongs to a single
// project.
struct Model {
  QHash<QString, QStringList> stages;
  QHash<QString, QStringList> queues;
  QStringList recency;  // least recently touched first
  // Unset until something is staged or focused. Retracting a pane or closing a project leaves it
  // as it is.
  std::optional<QString> space;

  // Returns the id pushed to the queue, if any.
  std::optional<QString> stage(const QString& project, const QString& id) {
    QStringList& s = stages[project];
    QStringList& q = queues[project];
    // A pane already on the stage keeps its position and only its recency changes. A queued one
    // leaves the queue and joins the end of the stage, so an id is never in both lists.
    if (!s.contains(id)) {
      q.removeAll(id);
      s.append(id);
    }
    // Touching the id before the eviction loop makes it the last candidate. With a to f staged in
    // that order, staging g pushes out a, not g.
    recency.removeAll(id);
    recency.append(id);
    std::optional<QString> pushed;
    while (s.size() > kCapacity) {
      QString victim = s.front();
      for (const QString& r : recency) {
        // Recency also holds ids staged in the other project, so the first one that is on this
        // stage is the victim.
        if (s.contains(r)) {
          victim = r;
          break;
        }
      }
      s.removeAll(victim);
      recency.removeAll(victim);
      q.prepend(victim);
      pushed = victim;
    }
    while (q.size() > kQueueLimit) q.removeLast();
    space = project;
    return pushed;
  }
  void retract(const QString& project, const QString& id) {
    // Removes the id wherever it waits or shows, so retracting a queued pane works like retracting
    // a staged one.
    stages[project].removeAll(id);
    queues[project].removeAll(id);
    recency.removeAll(id);
  }
  void focus(const QString& project, const QString& id) {
    // Focusing an id that is not staged does not make it recent, but the project still becomes the
    // current one.
    if (stages[project].contains(id)) {
      recency.removeAll(id);
      recency.append(id);
    }
    space = project;
  }
  void closeProject(const QString& project) {
    // Must run before the lists are cleared, since they tell which ids to take out of the shared
    // recency.
    for (const QString& id : stages[project] + queues[project]) recency.removeAll(id);
    stages[project].clear();
    queues[project].clear();
  }
};

Connection saved(const QString& id, const QString& node) {
  Connection c;
  c.id = id;
  c.name = node;
  c.hubNodeName = node;
  return c;
}

TEST(CanvasStagedPanesModelTest, RandomSchedulesKeepStageAndDemandsInStep) {
  const QStringList projects{"api", "web"};
  for (unsigned seed = 1; seed <= 150; ++seed) {
    // Each seed starts its own generator, so the seed and step in a failure message lead back to
    // the schedule that failed.
    std::mt19937 rng(seed);
    // 16 items: even ones in "api", odd in "web"; every fifth without a pane; machines
    // m1 and m2 alternate in pairs.
    QList<CanvasItem> all;
    for (int i = 0; i < 16; ++i) {
      CanvasItem it;
      it.id = QStringLiteral("i%1").arg(i);
      it.project = projects[i % 2];
      it.title = it.id;
      it.machine = (i / 2) % 2 == 0 ? QStringLiteral("m1") : QStringLiteral("m2");
      // Items 4, 9 and 14 have no pane. For the others the leading percent sign survives arg(), so
      // item 3 gets "%3".
      if (i % 5 != 4) it.paneId = QStringLiteral("%%1").arg(i);
      all.append(it);
    }
    // The stage is not told when an item leaves, so its id can stay staged and the plan has to
    // skip it.
    QSet<QString> gone;  // items that left the feed
    bool m2Saved = true;
    QHash<QString, QSizeF> slotSizes;
    CanvasStageState stage;
    Model model;
    for (int step = 0; step < 160; ++step) {
      const CanvasItem& pick = all[static_cast<qsizetype>(rng() % all.size())];
      // Five of the twelve values stage a pane and two retract one. With eight items per project
      // and room for six, this lets stages fill up and overflow.
      const int op = static_cast<int>(rng() % 12);
      std::string what;
      if (op < 5) {
        // Taken before the stage is replaced, to show that a pane was pushed out only from a full
        // stage.
        const QStringList before = stage.stageOf(pick.project);
        stage = CanvasStagePolicy::eject(stage, pick.project, pick.id, kCapacity);
        const std::optional<QString> pushed = model.stage(pick.project, pick.id);
        what = "stage " + pick.id.toStdString();
        if (pushed) {
          // The seventh pane: the least recently touched one waits at the queue's front.
          ASSERT_EQ(before.size(), kCapacity) << "seed " << seed << " step " << step;
          ASSERT_EQ(stage.queueOf(pick.project).value(0), *pushed) << "seed " << seed << " step " << step;
        }
      } else if (op < 7) {
        stage = CanvasStagePolicy::close(stage, pick.project, pick.id);
        model.retract(pick.project, pick.id);
        what = "retract " + pick.id.toStdString();
      } else if (op < 8) {
        stage = CanvasStagePolicy::focus(stage, pick.project, pick.id);
        model.focus(pick.project, pick.id);
        what = "focus " + pick.id.toStdString();
      } else if (op < 9) {
        stage = CanvasStagePolicy::closeColony(stage, pick.project);
        model.closeProject(pick.project);
        what = "close project " + pick.project.toStdString();
      } else if (op < 10) {
        // The dish lays out (or collapses) a slot.
        const bool collapsed = rng() % 5 == 0;
        // Widths reach from 40 to 4039, which at 9 a column is 4 to 448 columns, so both column
        // bounds come into play. Heights of 20 to 1419 at 17 a row give 1 to 83 rows, which
        // reaches only the lower row bound.
        slotSizes.insert(pick.id, collapsed ? QSizeF(0, 0) : QSizeF(40 + rng() % 4000, 20 + rng() % 1400));
        what = "slot " + pick.id.toStdString();
      } else if (op < 11) {
        m2Saved = !m2Saved;
        what = "m2 saved " + std::to_string(m2Saved);
      } else {
        // remove() returns false when the id was not in the set, which makes this a toggle: a
        // missing item comes back, a present one leaves.
        if (!gone.remove(pick.id)) gone.insert(pick.id);
        what = "feed toggles " + pick.id.toStdString();
      }

      QList<CanvasItem> items;
      for (const CanvasItem& it : all) {
        if (!gone.contains(it.id)) items.append(it);
      }
      QList<Connection> connections{saved("c1", "m1")};
      if (m2Saved) connections.append(saved("c2", "m2"));
      QHash<QString, int> reported;
      const CanvasDemandPlan plan =
          planCanvasDemands(items, stage, connections, slotSizes, 9.0, 17.0, [&](const QString& key) -> std::optional<int> {
            // Nothing is inserted into reported, so the callback gives no row count and the plan
            // must work from the slot height.
            if (auto it = reported.constFind(key); it != reported.cend()) return *it;
            return std::nullopt;
          });

      const std::string at = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " after " + what;
      // Both projects are compared after every step, so an operation on one that disturbs the
      // other is caught too.
      for (const QString& p : projects) {
        ASSERT_EQ(stage.stageOf(p), model.stages.value(p)) << at;
        ASSERT_EQ(stage.queueOf(p), model.queues.value(p)) << at;
        ASSERT_LE(stage.stageOf(p).size(), kCapacity) << at;
      }
      ASSERT_EQ(stage.space, model.space) << at;
      // Exactly the current project's staged ids, in stage order, each declared
      // when it can be shown and skipped with its reason otherwise.
      const QStringList staged = model.space ? model.stages.value(*model.space) : QStringList();
      ASSERT_EQ(plan.rows.size(), staged.size()) << at;
      QSet<QString> keys;
      for (qsizetype i = 0; i < staged.size(); ++i) {
        const CanvasDemandPlanRow& row = plan.rows[i];
        ASSERT_EQ(row.id, staged[i]) << at;
        // Stays null when the staged item has left the feed; the conditions below test it before
        // reading the machine or pane.
        const CanvasItem* item = nullptr;
        for (const CanvasItem& it : items) {
          if (it.id == row.id) item = &it;
        }
        const bool connected = item && (*item->machine == u"m1" || m2Saved);
        const auto slot = slotSizes.constFind(row.id);
        // A collapsed slot is stored with size zero and counts the same as one that was never laid
        // out.
        const bool laidOut = slot != slotSizes.cend() && slot->width() > 0 && slot->height() > 0;
        const bool declared = item && item->paneId && connected && laidOut;
        // An empty reason is what marks a row as declared, so this checks both directions: no
        // showable pane is skipped, and no other is declared.
        ASSERT_EQ(row.skipped.isEmpty(), declared) << at << " id " << row.id.toStdString();
        if (!declared) continue;
        ASSERT_EQ(row.key, row.connectionId + u'/' + *item->paneId) << at;
        // Pane ids differ between items, so two declared rows with one key would mean a pane was
        // demanded twice.
        ASSERT_FALSE(keys.contains(row.key)) << at;
        keys.insert(row.key);
        ASSERT_GE(row.cols, 20) << at;
        ASSERT_LE(row.cols, 400) << at;
        ASSERT_GE(row.rows, 5) << at;
        ASSERT_LE(row.rows, 200) << at;
      }
      // A closed project stays current, which is how the note can report a project without panes
      // rather than no active one.
      const QString note = !model.space ? QStringLiteral("no active colony")
                           : staged.isEmpty()
                               ? QStringLiteral("colony ") + *model.space + QStringLiteral(" has no panes")
                               : QStringLiteral("ok");
      ASSERT_EQ(plan.note, note) << at;
    }
  }
}

TEST(CanvasStagedPanesModelTest, SkipReasonsAndSizes) {
  CanvasItem pane;
  pane.id = "a";
  pane.project = "api";
  pane.machine = QStringLiteral("m1");
  pane.paneId = QStringLiteral("%1");
  CanvasItem noPane = pane;
  noPane.id = "b";
  noPane.paneId.reset();
  CanvasItem elsewhere = pane;
  elsewhere.id = "c";
  elsewhere.machine = QStringLiteral("m9");
  CanvasItem waiting = pane;
  waiting.id = "d";
  waiting.paneId = QStringLiteral("%4");
  CanvasStageState stage;
  // Staging order fixes the row order, so rows 0 to 3 below belong to a, b, c and d.
  for (const char* id : {"a", "b", "c", "d"}) stage = CanvasStagePolicy::eject(stage, "api", id, 6);
  // c has a slot, so only its unknown machine can stop it, while d has everything but a slot. b
  // lacks both pane and slot, and the missing pane is the reason reported.
  const QHash<QString, QSizeF> slotSizes{{"a", QSizeF(100, 400)}, {"c", QSizeF(500, 500)}};
  const CanvasDemandPlan plan = planCanvasDemands({pane, noPane, elsewhere, waiting}, stage, {saved("c1", "m1")},
                                                  slotSizes, 9.0, 20.0, [](const QString& key) -> std::optional<int> {
                                                    // Only pane a has a reported row count. Its slot
                                                    // alone would give 400 / 20 = 20 rows, so the 12
                                                    // expected below can come only from this report.
                                                    return key == u"c1/%1" ? std::optional<int>(12) : std::nullopt;
                                                  });
  ASSERT_EQ(plan.rows.size(), 4);
  EXPECT_EQ(plan.note, "ok");
  EXPECT_TRUE(plan.rows[0].skipped.isEmpty());
  EXPECT_EQ(plan.rows[0].cols, 20);  // 100 / 9 = 11, raised to 20
  EXPECT_EQ(plan.rows[0].rows, 12);  // the screen's own report wins
  EXPECT_EQ(plan.rows[1].skipped, "no item/machine/paneId");
  EXPECT_EQ(plan.rows[2].skipped, "no connection for m9");
  EXPECT_EQ(plan.rows[3].skipped, "no slot yet");
  EXPECT_EQ(planCanvasDemands({}, CanvasStageState{}, {}, {}, 9, 17, {}).note, "no active colony");
}

}  // namespace
}  // namespace wendrake
