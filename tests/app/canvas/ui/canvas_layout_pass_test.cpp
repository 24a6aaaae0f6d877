// The canvas view's layout pass: why an update repacks, the atlas cache and what a
// key change notes, the self-check's 4 s gate and its miss count, sticky weights,
// fold groups, the stage delta and the digest.
#include <gtest/gtest.h>

#include "app/canvas/core/canvas_pack_probe.h"
#include "app/canvas/core/pack_atlas.h"
#include "app/canvas/ui/canvas_layout_pass.h"
#include "app/utils/diagnostic_logging_config.h"
#include "tests/app/canvas/ui/dish_fixture.h"

namespace wendrake {
namespace {

using dishtest::fixtureInputs;

// The probe records only with a sink and the diagnostic switch on.
struct ProbeRig {
  QStringList notes;
  // The probe, the switch and the jitter hook are shared by the whole process, so counts left by
  // an earlier test are cleared first. The sink drops what it gets; it is there only because
  // recording needs one.
  ProbeRig() {
    CanvasPackProbe::instance().resetForTesting();
    CanvasPackProbe::instance().setSink([](const QString&, const Json&) {});
    DiagnosticLoggingConfig::instance().setEnabled(true);
    // The hook keeps a pointer to this object, so a rig must not be copied or moved, and the
    // destructor has to remove the hook before notes goes away. Each note is stored as
    // region=value.
    CanvasJitter::setHook([this](const QString& region, const QString& value) { notes.append(region + u'=' + value); });
  }
  ~ProbeRig() {
    CanvasPackProbe::instance().resetForTesting();
    CanvasJitter::setHook(nullptr);
  }
  int packs() const { return CanvasPackProbe::instance().packs(); }
};

TEST(CanvasLayoutPass, TheFirstDifferenceInTheFixedOrderNamesTheReason) {
  const DishInputs base = fixtureInputs();
  struct Row {
    const char* reason;
    std::function<void(DishInputs&)> change;
  };
  const std::vector<Row> rows{
      {"feed", [](DishInputs& in) { in.layoutRevision = 9; }},
      {"items", [](DishInputs& in) { in.items.removeLast(); }},
      {"view", [](DishInputs& in) { in.viewRevision = 4; }},
      {"hero", [](DishInputs& in) { in.heroId = QStringLiteral("a2"); }},
      {"paneColumns", [](DishInputs& in) { in.paneColumns = 2; }},
      {"projects", [](DishInputs& in) { in.projects = {QStringLiteral("web"), QStringLiteral("api"), QStringLiteral("infra")}; }},
      {"folded", [](DishInputs& in) { in.folded = {QStringLiteral("web")}; }},
      {"stages", [](DishInputs& in) { in.stages.insert(QStringLiteral("api"), {QStringLiteral("a1")}); }},
      {"queues", [](DishInputs& in) { in.queues.insert(QStringLiteral("api"), {QStringLiteral("a2")}); }},
      // Two changes: the earlier one in the order wins.
      {"feed", [](DishInputs& in) { in.queues.insert(QStringLiteral("api"), {}); in.layoutRevision = 2; }},
  };
  // Each row starts from a fresh copy of base, so changes never add up and the reason belongs to
  // that row alone.
  for (const Row& row : rows) {
    DishInputs next = base;
    row.change(next);
    EXPECT_EQ(CanvasLayoutPass::invalidatedBy(next, base), QString::fromLatin1(row.reason)) << row.reason;
  }
  // Hover and spotlight only affect how cards are drawn over the same layout, so changing both
  // must give no reason at all.
  DishInputs hover = base;
  hover.hoveredId = QStringLiteral("a1");
  hover.spotlightId = QStringLiteral("a2");
  EXPECT_FALSE(CanvasLayoutPass::invalidatedBy(hover, base).has_value());
  // The stage test compares lists in order, maps whatever their key order.
  ProjectIdLists a, b;
  a.insert(QStringLiteral("x"), {QStringLiteral("1"), QStringLiteral("2")});
  a.insert(QStringLiteral("y"), {});
  b.insert(QStringLiteral("y"), {});
  b.insert(QStringLiteral("x"), {QStringLiteral("1"), QStringLiteral("2")});
  EXPECT_TRUE(CanvasLayoutPass::stageEquals(a, b));
  // Inserting under an existing key replaces its list. The ids are the same as before, so only
  // their order makes the maps differ.
  b.insert(QStringLiteral("x"), {QStringLiteral("2"), QStringLiteral("1")});
  EXPECT_FALSE(CanvasLayoutPass::stageEquals(a, b));
}

TEST(CanvasLayoutPass, HoverAndCameraReuseTheAtlasWhileKeyChangesRepackOnceEach) {
  ProbeRig probe;
  CanvasLayoutPass pass;
  DishInputs in = fixtureInputs();
  // A null previous input marks the first update. Each layout call follows the update for the same
  // inputs.
  pass.update(in, nullptr);
  pass.layout(in, 1280, 800, 1.0, false, 0);
  EXPECT_EQ(probe.packs(), 1);
  EXPECT_TRUE(pass.lastKeyNote().isEmpty());  // a first pass notes nothing

  // Hover, spotlight and camera passes: the same key, nothing packed.
  for (int i = 0; i < 5; ++i) {
    DishInputs next = in;
    next.hoveredId = QStringLiteral("a%1").arg(1 + i % 3);
    // The previous inputs are passed by pointer, so update must run before in is overwritten;
    // otherwise next would be compared with itself and no change would be seen.
    pass.update(next, &in);
    in = next;
    // The frame times here and below stay far under 4000, so the timed self-check can't add a pack
    // of its own to the counts.
    pass.layout(in, 1280, 800, 1.0, false, 10 + i);
  }
  EXPECT_EQ(probe.packs(), 1);
  EXPECT_EQ(pass.packs(), 1);

  struct Row {
    const char* note;
    std::function<void(DishInputs&, double&, double&, double&)> change;
  };
  // These live outside the loop and keep their values from row to row. The third row therefore
  // still has a width of 1440 and differs from the second only in its height, which makes each
  // note name a single change.
  double W = 1280, H = 800, scale = 1.0;
  const std::vector<Row> rows{
      {"key:rev", [](DishInputs& next, double&, double&, double&) { next.layoutRevision += 1; }},
      {"key:box", [](DishInputs&, double& w, double&, double&) { w = 1440; }},
      {"key:box", [](DishInputs&, double&, double& h, double&) { h = 900; }},
      {"key:textScale", [](DishInputs&, double&, double&, double& s) { s = 1.25; }},
  };
  int expected = 1;
  for (const Row& row : rows) {
    DishInputs next = in;
    row.change(next, W, H, scale);
    pass.update(next, &in);
    in = next;
    pass.layout(in, W, H, scale, false, 100);
    pass.layout(in, W, H, scale, false, 101);  // a second pass at the same key reuses
    ++expected;
    EXPECT_EQ(probe.packs(), expected) << row.note;
    // The note is read after the second layout, so this also shows that reusing the atlas leaves
    // the last key note in place.
    EXPECT_EQ(pass.lastKeyNote(), QString::fromLatin1(row.note));
  }
}

TEST(CanvasLayoutPass, TheSelfCheckRepacksAtMostOncePerFourSecondsAndCountsAMiss) {
  ProbeRig probe;
  CanvasLayoutPass pass;
  DishInputs in = fixtureInputs();
  pass.update(in, nullptr);
  pass.layout(in, 1280, 800, 1.0, false, 1000);
  // Switches the hover between a1 and none, so every call brings a real change of input that
  // leaves the pack key alone. Any extra pack must then come from the self-check.
  const auto hover = [&](qint64 frame) {
    DishInputs next = in;
    next.hoveredId = next.hoveredId ? std::nullopt : std::optional<QString>(QStringLiteral("a1"));
    pass.update(next, &in);
    in = next;
    pass.layout(in, 1280, 800, 1.0, false, frame);
  };
  hover(1000);  // the first arming only schedules the check for 5000
  EXPECT_EQ(pass.packs(), 1);
  hover(4999);
  EXPECT_EQ(pass.packs(), 1);
  // The check is due at exactly 5000, one after the frame that was still too early. It repacks,
  // finds the same result, counts no miss and sets the next check for 9000, which is why 6000 and
  // 8999 pack nothing.
  hover(5000);
  EXPECT_EQ(pass.packs(), 2);
  EXPECT_EQ(pass.packMisses(), 0);
  hover(6000);
  hover(8999);
  EXPECT_EQ(pass.packs(), 2);
  EXPECT_TRUE(probe.notes.filter(QStringLiteral("canvas.packmiss")).isEmpty());

  // A longer title that the host did not announce: the check finds the cache wrong.
  DishInputs wrong = in;
  // layoutRevision stays at 1, so the key still matches and the stale atlas would be reused. Only
  // the check that falls due at 9000 can notice that the longer title needs another layout.
  wrong.items[2].title = QStringLiteral("A much longer title that needs several more lines to show in full on its card");
  pass.update(wrong, &in);
  in = wrong;
  pass.layout(in, 1280, 800, 1.0, false, 9000);
  EXPECT_EQ(pass.packs(), 3);
  EXPECT_EQ(pass.packMisses(), 1);
  const QStringList misses = probe.notes.filter(QStringLiteral("canvas.packmiss"));
  // Has to be an ASSERT, because the next line indexes the list.
  ASSERT_EQ(misses.size(), 1);
  EXPECT_TRUE(misses[0].contains(QStringLiteral("(miss #1, layoutRevision=1)"))) << misses[0].toStdString();
}

TEST(CanvasLayoutPass, StickyWeightsKeepACardsSizeUntilTheHeroChanges) {
  CanvasLayoutPass pass;
  DishInputs in = fixtureInputs();
  pass.update(in, nullptr);
  // Kept as a copy, so that the first rects can still be compared once the same pass has produced
  // another layout.
  const CanvasAtlas first = pass.layout(in, 1280, 800, 1.0, false, 0);
  // Weights are recorded by layout, not by update, so this can only be dereferenced after the
  // first layout.
  const double weight = *pass.stickyWeight(QStringLiteral("a3"));

  // Only its age label and status change (with a new feed revision): the same size.
  DishInputs aged = in;
  aged.items[2].ageText = QStringLiteral("3h");
  aged.items[2].status = CellStatus::needsYou;
  // The new revision forces a real repack. Without it the equal rects below could simply come from
  // the cached atlas and would prove nothing about the weights.
  aged.layoutRevision += 1;
  pass.update(aged, &in);
  in = aged;
  const CanvasAtlas second = pass.layout(in, 1280, 800, 1.0, false, 10);
  EXPECT_EQ(*pass.stickyWeight(QStringLiteral("a3")), weight);
  EXPECT_EQ(second.cellRects.value(QStringLiteral("a3")), first.cellRects.value(QStringLiteral("a3")));

  // A new hero: two revisions (the reason and the retake), weights taken afresh.
  const qint64 revision = pass.packRevision();
  DishInputs hero = in;
  hero.heroId = QStringLiteral("a3");
  pass.update(hero, &in);
  in = hero;
  // update drops the sticky weights at once, and they stay absent until the next layout takes them
  // again. Reading a weight between the two finds nothing.
  EXPECT_EQ(pass.packRevision(), revision + 2);
  EXPECT_FALSE(pass.stickyWeight(QStringLiteral("a3")).has_value());
  pass.layout(in, 1280, 800, 1.0, false, 20);
  // The hero's stored weight already includes its budget factor, whereas the weight of a9 further
  // down is the plain one of an item that is not the hero.
  EXPECT_DOUBLE_EQ(*pass.stickyWeight(QStringLiteral("a3")), in.items[2].weight() * kHeroBudget);
  EXPECT_DOUBLE_EQ(pass.budget(in.items[2], in), kHeroBudget);

  // A new item enters with its current weight.
  DishInputs more = in;
  more.items.append(dishtest::fixtureItem(QStringLiteral("a9"), QStringLiteral("api"), CellStatus::needsYou,
                                          QStringLiteral("New")));
  // The appended item alone is enough to cause a repack, although layoutRevision is the same as
  // before.
  pass.update(more, &in);
  in = more;
  pass.layout(in, 1280, 800, 1.0, false, 30);
  EXPECT_DOUBLE_EQ(*pass.stickyWeight(QStringLiteral("a9")), in.items.last().weight());
}

TEST(CanvasLayoutPass, ColumnWidthAndPackParametersFollowTheViewWidth) {
  struct Row {
    double W;
    double column;
    double minCell;
    int perRow;
  };
  // The column is 27% of the view width, at least 200 but never wider than the view: 1000 gives
  // 270, 700 gives 189 and is raised to 200, and 150 would be raised to 200 but is cut to 150.
  for (const Row& row : {Row{1000, 270, 118, 2}, Row{2400, 648, 136, 2}, Row{700, 200, 118, 2}, Row{4000, 1080, 136, 2},
                         Row{6000, 1620, 136, 4}, Row{150, 150, 118, 2}}) {
    const double w = canvasColumnWidth(row.W);
    EXPECT_DOUBLE_EQ(w, row.column) << row.W;
    // The parameters depend on the column width, not the view width. Between columns of 270 and
    // 648 the smallest cell grows from 118 to 136, and between 1080 and 1620 the row limit goes
    // from 2 to 4.
    const PackParams p = CanvasLayoutPass::paramsFor(w);
    EXPECT_EQ(p.minCell, row.minCell) << row.W;
    EXPECT_EQ(p.maxPerRow, row.perRow) << row.W;
  }
  // Too narrow to pack in: an empty atlas, no crash.
  CanvasLayoutPass pass;
  DishInputs in = fixtureInputs();
  pass.update(in, nullptr);
  EXPECT_TRUE(pass.layout(in, 20, 800, 1.0, false, 0).cellRects.isEmpty());
  EXPECT_EQ(pass.maxScroll(), 0);
}

TEST(CanvasLayoutPass, FoldGroupsTheHerosFoldAndTheStageDelta) {
  CanvasLayoutPass pass;
  DishInputs in = fixtureInputs();
  in.items[9].status = CellStatus::unreachable;   // i1
  in.items[10].status = CellStatus::unreachable;  // i2, same machine
  in.folded = {QStringLiteral("web"), QStringLiteral("api")};
  in.heroId = QStringLiteral("a1");
  pass.update(in, nullptr);
  // Both projects are folded in the input, but api holds the hero a1 and is therefore kept open.
  // Only web remains folded in effect.
  EXPECT_EQ(pass.effectiveFolded(), QSet<QString>{QStringLiteral("web")});
  EXPECT_EQ(pass.foldGroup(in.items[9]), QStringLiteral("unreachable:studio-mac"));
  const CanvasAtlas& atlas = pass.layout(in, 1280, 800, 1.0, false, 0);
  const QList<PackedCell>* infra = atlas.cells.find(QStringLiteral("infra"));
  ASSERT_NE(infra, nullptr);
  // The two unreachable items on the same machine share one cell, so the three infra items take
  // two cells. The group comes first and lists its members in feed order.
  ASSERT_EQ(infra->size(), 2);
  EXPECT_EQ(infra->first().members, (QStringList{QStringLiteral("i1"), QStringLiteral("i2")}));
  // Expanding takes effect without a new update: the fold group is gone at once and the next
  // layout repacks into three separate cells. That layout is searched afresh instead of through
  // the earlier infra pointer.
  pass.expand({QStringLiteral("i1"), QStringLiteral("i2")});
  EXPECT_FALSE(pass.foldGroup(in.items[9]).has_value());
  EXPECT_EQ(pass.layout(in, 1280, 800, 1.0, false, 1).cells.find(QStringLiteral("infra"))->size(), 3);
  EXPECT_DOUBLE_EQ(pass.budget(in.items[9], in), kExpandedBudget);

  // The stage: only removing adds nothing to the displaced set, replacing does.
  DishInputs staged = in;
  // Each step below is compared with the one before. Going from a1, a2 to a1 only takes a2 away
  // and displaces nothing; going from a1 to a3 puts a newcomer in its place, so a1 counts as
  // displaced.
  staged.stages.insert(QStringLiteral("api"), {QStringLiteral("a1"), QStringLiteral("a2")});
  pass.update(staged, &in);
  DishInputs removed = staged;
  removed.stages.insert(QStringLiteral("api"), {QStringLiteral("a1")});
  pass.update(removed, &staged);
  EXPECT_TRUE(pass.displaced().isEmpty());
  DishInputs replaced = removed;
  replaced.stages.insert(QStringLiteral("api"), {QStringLiteral("a3")});
  pass.update(replaced, &removed);
  EXPECT_EQ(pass.displaced(), QSet<QString>{QStringLiteral("a1")});
}

TEST(CanvasLayoutPass, TheDigestOfTheSameFeedIsTheSameInTwoRuns) {
  // Every run builds its own pass, so equal digests can't come from a shared cache or from sticky
  // weights carried over.
  const auto run = [](const DishInputs& in) {
    CanvasLayoutPass pass;
    pass.update(in, nullptr);
    return CanvasLayoutPass::atlasDigest(pass.layout(in, 1600, 900, 1.0, false, 0));
  };
  DishInputs in = fixtureInputs();
  in.heroId = QStringLiteral("w2");
  EXPECT_EQ(run(in), run(in));
  DishInputs other = in;
  other.heroId = QStringLiteral("a2");
  // Guards against a digest that is constant: with another hero the layout differs, and the digest
  // has to show it.
  EXPECT_NE(run(in), run(other));
}

}  // namespace
}  // namespace wendrake
