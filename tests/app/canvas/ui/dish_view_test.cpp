// The canvas view's scene and its input: the empty-stage hint, folded bands, the
// spotlight, the tether, aggregates coming apart, departures that vanish or shrink
// back into their card, the cross-fade, world diagnostics, keys, throws, and a
// staged pane's widget that survives rebuilds and a return within its fade and is not
// painted again by passes that leave the stage as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "app/canvas/core/canvas_pack_probe.h"
#include "app/canvas/ui/animated_world.h"
#include "app/canvas/ui/canvas_camera.h"
#include "app/canvas/ui/canvas_layout_pass.h"
#include "app/canvas/ui/canvas_scene.h"
#include <QMenu>

#include "app/canvas/ui/card_actions.h"
#include "app/canvas/ui/cell_card.h"
#include "app/canvas/ui/colony_pieces.h"
#include "app/utils/diagnostic_logging_config.h"
#include "tests/app/canvas/ui/dish_fixture.h"

namespace wendrake {
namespace {

using dishtest::Calls;
using dishtest::DishRig;

// The point is in the coordinates of the entity widget's parent, and callers use it as a view
// position. Without a widget it is (-1, -1), where rig.mouse() finds no child and sends the event
// to the view itself.
QPointF centreOf(DishView* view, const QString& key) {
  QWidget* w = view->entityWidget(key);
  return w ? QRectF(w->geometry()).center() : QPointF(-1, -1);
}

TEST(DishScene, TheEmptyStageHintShowsUntilSomethingIsStaged) {
  DishRig rig;
  rig.set();
  EXPECT_TRUE(rig.view->emptyStageShown());
  rig.in.stages.insert(QStringLiteral("web"), {QStringLiteral("w1")});
  rig.set();
  EXPECT_FALSE(rig.view->emptyStageShown());
}

TEST(DishScene, AFoldedBandUnfoldsOnAClickAndAnOpenOnePassesClicksToItsCards) {
  DishRig rig;
  rig.in.folded = {QStringLiteral("web")};
  rig.set();
  rig.run(2);
  QWidget* band = rig.view->foldedBand(QStringLiteral("web"));
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->objectName(), QStringLiteral("canvas-space-band-web"));
  EXPECT_EQ(band->accessibleName(), QStringLiteral("Expand project"));
  // The rig's callback only records the request and leaves in.folded as it was, so this click
  // tests the report and not an unfolding.
  EXPECT_TRUE(rig.harness.click(QStringLiteral("canvas-space-band-web"), QPoint(band->width() - 30, 30)));
  EXPECT_EQ(rig.calls.folds, QStringList{QStringLiteral("web:unfold")});
  EXPECT_EQ(rig.view->foldedBand(QStringLiteral("api")), nullptr);
  EXPECT_TRUE(rig.harness.click(QStringLiteral("canvas-cell-a2")));
  EXPECT_EQ(rig.calls.opened, QStringList{QStringLiteral("a2")});
}

// Folding the project of the front card: its cards stay while the card is in front,
// the flag shows the fold at once (and unfolds again on a second press), and the
// project folds when the front card moves to another project.
TEST(DishScene, FoldingTheFrontCardsProjectShowsOnItsFlagAndHidesTheCardsWhenTheCardLeaves) {
  DishRig rig;
  rig.in.heroId = QStringLiteral("a2");
  // Replaces the recording callback with one that also edits the folded set, as a host would. The
  // view learns of the edit at the next rig.set(), so each click below is followed by one.
  rig.in.onFoldChanged = [&rig](const QString& project, bool folded) {
    rig.calls.folds.append(project + (folded ? QStringLiteral(":fold") : QStringLiteral(":unfold")));
    if (folded) {
      rig.in.folded.insert(project);
    } else {
      rig.in.folded.remove(project);
    }
    ++rig.in.viewRevision;
  };
  rig.set();
  rig.run(2);
  // Looked up anew at each use, so these checks do not depend on whether a sync keeps the button
  // or builds another.
  const auto disclosure = [&]() -> QWidget* { return rig.harness.find(QStringLiteral("canvas-project-fold-api")); };
  ASSERT_NE(disclosure(), nullptr);
  EXPECT_EQ(disclosure()->accessibleName(), QStringLiteral("Collapse project"));

  ASSERT_TRUE(rig.harness.click(QStringLiteral("canvas-project-fold-api")));
  rig.set();
  rig.run(2);
  EXPECT_EQ(rig.calls.folds, QStringList{QStringLiteral("api:fold")});
  ASSERT_NE(disclosure(), nullptr);
  EXPECT_EQ(disclosure()->accessibleName(), QStringLiteral("Expand project"));
  // The fold is already in the inputs, but a2 is the hero and holds the project open: no folded
  // band exists and a1 is still there.
  EXPECT_EQ(rig.view->foldedBand(QStringLiteral("api")), nullptr);
  EXPECT_NE(rig.harness.find(QStringLiteral("canvas-cell-a1")), nullptr);
  // a1 needs the user, but its card is shown: no pill counts it.
  auto* flag = dynamic_cast<ColonyFlag*>(disclosure()->parentWidget());
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->input().needsYou, 0);

  ASSERT_TRUE(rig.harness.click(QStringLiteral("canvas-project-fold-api")));
  rig.set();
  rig.run(2);
  EXPECT_EQ(rig.calls.folds, (QStringList{QStringLiteral("api:fold"), QStringLiteral("api:unfold")}));
  EXPECT_EQ(disclosure()->accessibleName(), QStringLiteral("Collapse project"));

  ASSERT_TRUE(rig.harness.click(QStringLiteral("canvas-project-fold-api")));
  rig.set();
  rig.in.heroId = QStringLiteral("w1");
  rig.set();
  rig.run(2);
  // Moving the hero to w1 releases the pending fold without another click.
  EXPECT_NE(rig.view->foldedBand(QStringLiteral("api")), nullptr);
  flag = dynamic_cast<ColonyFlag*>(rig.harness.find(QStringLiteral("canvas-project-fold-api"))->parentWidget());
  ASSERT_NE(flag, nullptr);
  // Now that a1 is hidden the flag counts it; it is the only one of api's five fixture cards with
  // the needsYou status.
  EXPECT_EQ(flag->input().needsYou, 1);
}

// A card moving between two other projects changes no count of "api" and not the
// number of projects, yet api's menu must offer the new counts.
TEST(DishScene, AFlagsDestinationsFollowOtherProjectsCounts) {
  DishRig rig;
  rig.set();
  rig.run(2);
  // Reads the destinations from the flag that owns api's menu button. A missing button or flag
  // gives an empty string, so the comparison fails instead of dereferencing null.
  const auto counts = [&]() -> std::string {
    QStringList out;
    QObject* button = rig.harness.find(QStringLiteral("canvas-project-menu-api"));
    auto* flag = button ? dynamic_cast<ColonyFlag*>(button->parent()) : nullptr;
    if (!flag) return {};
    for (const FlagDestination& d : flag->input().destinations) out << d.project + u' ' + QString::number(d.count);
    return out.join(QStringLiteral(", ")).toStdString();
  };
  EXPECT_EQ(counts(), "api 5, web 4, infra 3");
  for (CanvasItem& item : rig.in.items)
    if (item.id == QLatin1String("w4")) item.project = QStringLiteral("infra");
  // The change of project comes with a new layout revision. One card leaves web and joins infra,
  // so 4 and 3 become 3 and 4 while api stays at 5.
  ++rig.in.layoutRevision;
  rig.set();
  rig.run(2);
  EXPECT_EQ(counts(), "api 5, web 3, infra 4");
}

TEST(DishScene, BandsFarBelowTheViewAreNotBuilt) {
  const double H = 800;
  // The arguments are the band's rectangle, the camera position and the view height. A band 450 px
  // below the bottom edge gets no top and one 350 px below does, so the cutoff lies between them.
  // A top is relative to the view: 1000 under a camera at 900 gives 100.
  EXPECT_FALSE(CanvasScene::bandTop(PackRect{0, H + 450, 300, 200}, 0, H).has_value());
  EXPECT_EQ(CanvasScene::bandTop(PackRect{0, H + 350, 300, 200}, 0, H), H + 350);
  EXPECT_EQ(CanvasScene::bandTop(PackRect{0, 1000, 300, 200}, 900, H), 100);
}

TEST(DishScene, TheSpotlightDimsEverythingButItsItemAndAggregates) {
  DishRig rig;
  // Items 9 and 10 are i1 and i2; being unreachable, they are packed into the aggregate this test
  // looks for.
  rig.in.items[9].status = CellStatus::unreachable;
  rig.in.items[10].status = CellStatus::unreachable;
  rig.in.heroId = QStringLiteral("a1");
  rig.in.stages.insert(QStringLiteral("api"), {QStringLiteral("a1"), QStringLiteral("a2")});
  rig.set();
  EXPECT_TRUE(rig.settleMotion());
  rig.in.hoveredId = QStringLiteral("a2");
  rig.in.spotlightId = QStringLiteral("a2");
  rig.set();
  // Twelve frames of 16 ms make 192 ms, enough for the dimming to finish before exact opacities
  // are compared.
  rig.run(12);  // dimming takes 160 ms
  EXPECT_NEAR(rig.view->entityOpacity(QStringLiteral("cell:a1")), kSpotDimmed, 1e-6);
  EXPECT_NEAR(rig.view->entityOpacity(QStringLiteral("pane:a1")), kSpotDimmed, 1e-6);
  EXPECT_NEAR(rig.view->entityOpacity(QStringLiteral("cell:a2")), 1, 1e-6);
  EXPECT_NEAR(rig.view->entityOpacity(QStringLiteral("pane:a2")), 1, 1e-6);
  QString aggregate;
  for (const Placement& p : rig.view->placements()) {
    if (p.isAggregate()) aggregate = p.key;
  }
  ASSERT_FALSE(aggregate.isEmpty());
  // Infra is the last project in the inputs, so the camera goes to its lowest position before the
  // aggregate's opacity is read.
  rig.view->camera().placeCamera(rig.view->camera().maxScroll);
  rig.run(12);
  EXPECT_NEAR(rig.view->entityOpacity(aggregate), 1, 1e-6);
}

TEST(DishScene, TheTetherGrowsInAHundredAndTwentyMillisecondsAndRestartsForANewCard) {
  DishRig rig;
  rig.in.heroId = QStringLiteral("a1");
  rig.in.stages.insert(QStringLiteral("api"), {QStringLiteral("a1"), QStringLiteral("a2")});
  rig.set();
  rig.run(4);
  EXPECT_FALSE(rig.view->tetherProgress().has_value());
  rig.in.hoveredId = QStringLiteral("a1");
  rig.set();
  // Three frames are 48 ms of the 120, so the tether must be partly grown. The six frames further
  // down bring it to 144 ms, past the end.
  rig.run(3);
  ASSERT_TRUE(rig.view->tetherProgress().has_value());
  EXPECT_GT(*rig.view->tetherProgress(), 0);
  EXPECT_LT(*rig.view->tetherProgress(), 1);
  rig.run(6);
  EXPECT_NEAR(*rig.view->tetherProgress(), 1, 1e-9);
  rig.in.hoveredId = QStringLiteral("a2");
  rig.set();
  // Read before any frame runs, so the fake clock has not moved since the hover changed: a
  // restarted tether is at 0, while one carried over from a1 would still be at 1.
  EXPECT_NEAR(*rig.view->tetherProgress(), 0, 1e-9);
  // A card without a pane or chip has no tether.
  rig.in.hoveredId = QStringLiteral("w1");
  rig.set();
  EXPECT_FALSE(rig.view->tetherProgress().has_value());
}

TEST(DishScene, TappingAnAggregateOfThreeRepacksThemAsThreeCards) {
  DishRig rig;
  // Items 9 to 11 are i1 to i3, the whole of infra, so the project has no card left outside the
  // aggregate, not even its hero i1.
  for (int i : {9, 10, 11}) rig.in.items[i].status = CellStatus::unreachable;
  rig.in.heroId = QStringLiteral("i1");
  rig.set();
  rig.run(4);
  const auto cellsOfInfra = [&] {
    int n = 0;
    for (const Placement& p : rig.view->placements()) n += p.rung == Rung::cell && p.id.startsWith(u'i') ? 1 : 0;
    return n;
  };
  QString aggregate;
  for (const Placement& p : rig.view->placements()) {
    if (p.isAggregate()) aggregate = p.key;
  }
  ASSERT_FALSE(aggregate.isEmpty());
  EXPECT_EQ(cellsOfInfra(), 0);
  const QPointF at = centreOf(rig.view, aggregate);
  // Press and release at one point with no time between them make a tap, sent to the deepest
  // widget there as a pointer would.
  rig.mouse(QEvent::MouseButtonPress, at);
  rig.mouse(QEvent::MouseButtonRelease, at);
  rig.harness.settle();
  EXPECT_EQ(cellsOfInfra(), 3);
  // The pass remembers the three ids as expanded, while the cards' status in the inputs is still
  // unreachable.
  EXPECT_EQ(rig.view->layoutPass().expanded().size(), 3);
}

TEST(DishScene, AReplacedPaneVanishesWhileARetractedOneShrinksBackIntoItsCard) {
  DishRig rig;
  rig.in.heroId = QStringLiteral("a1");
  rig.in.stages.insert(QStringLiteral("api"), {QStringLiteral("a1")});
  rig.set();
  EXPECT_TRUE(rig.settleMotion());
  ASSERT_TRUE(rig.view->world().hasEntity(QStringLiteral("pane:a1")));
  // Another card takes the slot in the same sync, so a1's pane must be gone at once, before any
  // frame has run.
  rig.in.stages.insert(QStringLiteral("api"), {QStringLiteral("a2")});
  rig.set();
  EXPECT_FALSE(rig.view->world().hasEntity(QStringLiteral("pane:a1")));

  EXPECT_TRUE(rig.settleMotion());
  // An empty stage leaves nothing to take the slot, so this time the pane stays in the world as a
  // leaving entity and flies home.
  rig.in.stages.insert(QStringLiteral("api"), {});
  rig.set();
  EXPECT_TRUE(rig.view->world().isLeaving(QStringLiteral("pane:a2")));
  // It flies to its card's rectangle on screen.
  const PackRect card = rig.view->layoutPass().atlas().cellRects.value(QStringLiteral("a2"));
  // Fading starts once the flight is over, so this is the moment to compare the pane's place with
  // its card's.
  EXPECT_TRUE(rig.runUntil([&] { return rig.view->world().isFading(QStringLiteral("pane:a2")); }, 100));
  const PackRect at = *rig.view->world().rectOf(QStringLiteral("pane:a2"));
  EXPECT_NEAR(at.x, card.x, 0.3);
  // Atlas rectangles are in scrolled content coordinates and world rectangles in view coordinates,
  // so the camera's offset is taken off y. The camera scrolls only vertically, so x compares
  // directly.
  EXPECT_NEAR(at.y, card.y - rig.view->camera().visible(), 0.3);
}

// Prints how w1's pane fares after the hero moves to another project, while web's stage list still
// names w1. Only the setup is asserted; the loop covers 40 x 5 frames, 3.2 s of fake time.
TEST(DishScene, ZzProbeSwitchProject) {
  DishRig rig;
  rig.in.heroId = QStringLiteral("w1");
  rig.in.stages.insert(QStringLiteral("web"), {QStringLiteral("w1")});
  rig.set();
  EXPECT_TRUE(rig.settleMotion());
  ASSERT_TRUE(rig.view->world().hasEntity(QStringLiteral("pane:w1")));
  rig.in.heroId = QStringLiteral("a1");
  rig.in.stages.insert(QStringLiteral("api"), {QStringLiteral("a1")});
  rig.set();
  for (int i = 0; i < 40; ++i) {
    rig.run(5);
    // Held weakly, since the pane may be destroyed during the run; the second line then prints
    // w1=0 and vis=-1.
    QPointer<QWidget> w1 = rig.panes.value(QStringLiteral("w1"));
    const auto r = rig.view->world().rectOf(QStringLiteral("pane:w1"));
    const PackRect card = rig.view->layoutPass().atlas().cellRects.value(QStringLiteral("w1"));
    const auto pr = rig.view->layoutPass().atlas().panes.value(QStringLiteral("w1"));
    // The long line appears on every tenth round, and only while the world still has a rectangle
    // for the pane.
    if (i % 10 == 0 && r) std::printf("PROBE rect %g,%g %gx%g card %g,%g %gx%g paneslot %g,%g %gx%g\n", r->x, r->y, r->width, r->height, card.x, card.y, card.width, card.height, pr.x, pr.y, pr.width, pr.height);
    std::printf("PROBE %d has=%d leaving=%d fading=%d w1=%d vis=%d\n", i, rig.view->world().hasEntity(QStringLiteral("pane:w1")),
                rig.view->world().isLeaving(QStringLiteral("pane:w1")), rig.view->world().isFading(QStringLiteral("pane:w1")),
                w1 ? 1 : 0, w1 ? int(w1->isVisibleTo(rig.view)) : -1);
  }
}

TEST(DishScene, TheCrossFadeShowsTheCardToSixtyTwoPercentAndThePaneFromNinetyFour) {
  // The factor is 1 for the card alone and 0 for the pane alone, and falls linearly between 62 and
  // 94 percent of the full height. At 780 of 1000 it is (940 - 780) / (940 - 620) = 0.5. A pane at
  // rest gives 0 at any height, as the last row shows.
  struct Row {
    double height;
    bool moving;
    double f;
  };
  for (const Row& row : {Row{300, true, 1}, Row{620, true, 1}, Row{780, true, 0.5}, Row{940, true, 0}, Row{1000, true, 0},
                         Row{300, false, 0}}) {
    EXPECT_NEAR(CanvasScene::crossFade(row.height, 1000, row.moving), row.f, 1e-9) << row.height;
  }
  // A full height of zero gives the pane alone instead of a division by zero.
  EXPECT_EQ(CanvasScene::crossFade(100, 0, true), 0);
}

TEST(DishScene, WorldDiagnosticsNoteAddedRemovedAndMovedPlacements) {
  const auto cell = [](const QString& id, double y, bool visible = true) {
    Placement p;
    p.id = id;
    p.rung = Rung::cell;
    p.key = QStringLiteral("cell:") + id;
    p.rect = {12, y, 180, 120};
    p.visible = visible;
    return p;
  };
  CanvasScene scene;
  QList<Placement> five;
  for (int i = 0; i < 5; ++i) five.append(cell(QStringLiteral("c%1").arg(i), 100.0 * i));
  // The first call has nothing to compare with, so all five count as added; the note names four
  // ids at most but gives the full count.
  EXPECT_EQ(scene.probeWorld(five), QStringLiteral("+5(c0,c1,c2,c3)"));
  // Each call keeps its list as the base for the next, so an unchanged list makes no note.
  EXPECT_FALSE(scene.probeWorld(five).has_value());
  for (Placement& p : five) p.rect.y += 10;
  // Five moves are reported only as a number, while the two moves further down are spelled out one
  // by one.
  EXPECT_EQ(scene.probeWorld(five), QStringLiteral("~5 moved"));
  QList<Placement> two = five.mid(0, 2);
  two[0].rect.y = 340.4;
  two[1].visible = false;
  // The old values come from the previous call, after the shift by 10: c0 went from 10 to 340.4,
  // printed without decimals as 340, and c1 stood at 110 before it was culled.
  EXPECT_EQ(scene.probeWorld(two), QStringLiteral("-3(c2,c3,c4) ~c0 cell 12,10 180x120→cell 12,340 180x120; "
                                                 "c1 cell 12,110 180x120→cell culled"));
  // Builds a 25-character id, 13 times x and then twelve letters. It is cut to its last twelve
  // behind an ellipsis, while the 20-character id below stays whole. The colon after agg turns
  // into a tilde in both the long and the short form.
  EXPECT_EQ(CanvasScene::shortId(QStringLiteral("agg:") + QString(25, u'x').replace(13, 12, QStringLiteral("abcdefghijkl"))),
            QStringLiteral("agg~…abcdefghijkl"));
  EXPECT_EQ(CanvasScene::shortId(QString(20, u'q')), QString(20, u'q'));
  EXPECT_EQ(CanvasScene::shortId(QStringLiteral("agg:short")), QStringLiteral("agg~short"));
}

TEST(DishScene, WorldNotesAreMadeOnlyWhileDiagnosticLoggingIsOn) {
  QStringList notes;
  // The hook is static and holds a reference to the local list, so it must be removed before the
  // list dies. The rig sits in an inner scope for the same reason: notes made while it is torn
  // down still find the list alive.
  CanvasJitter::setHook([&](const QString& region, const QString&) { notes.append(region); });
  // The setting is shared by the whole process, so it is turned off explicitly rather than taken
  // from whatever ran earlier.
  DiagnosticLoggingConfig::instance().setEnabled(false);
  {
    DishRig rig;
    rig.set();
    rig.run(2);
    EXPECT_TRUE(notes.isEmpty());
    DiagnosticLoggingConfig::instance().setEnabled(true);
    // Logging alone gives the scene nothing to report; the new revision and the dropped card make
    // this sync change the world.
    rig.in.layoutRevision = 7;
    rig.in.items.removeLast();
    rig.set();
    EXPECT_TRUE(notes.contains(QStringLiteral("canvas.world")));
    EXPECT_TRUE(notes.contains(QStringLiteral("canvas.camera")));
  }
  CanvasJitter::setHook(nullptr);
}

TEST(DishInput, ArrowsEnterAndTheKeysTheViewKeeps) {
  DishRig rig;
  rig.set();
  rig.run(2);
  rig.view->setFocus();
  rig.harness.key(Qt::Key_Down, Qt::NoModifier, rig.view);
  EXPECT_EQ(rig.calls.focused, QStringList{QStringLiteral("a1")});  // no hero: the first cell
  // The focus callback only recorded a1 and no hero was set, so Return has no card to open.
  rig.harness.key(Qt::Key_Return, Qt::NoModifier, rig.view);
  EXPECT_TRUE(rig.calls.opened.isEmpty());
  rig.in.heroId = QStringLiteral("a1");
  rig.set();
  rig.harness.key(Qt::Key_Right, Qt::NoModifier, rig.view);
  EXPECT_EQ(rig.calls.focused.last(), QStringLiteral("a2"));
  rig.harness.key(Qt::Key_Space, Qt::NoModifier, rig.view);
  // Space opens the hero, still a1, and not a2: the arrow only asked for a2 to be focused and the
  // inputs did not follow.
  EXPECT_EQ(rig.calls.opened, QStringList{QStringLiteral("a1")});
  for (int key : {Qt::Key_Slash, Qt::Key_Escape, Qt::Key_Left}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Slash ? QStringLiteral("/") : QString());
    // Events are created accepted, so the flag is cleared first; only a handler that takes the key
    // can make the check pass. The B press below relies on the default instead and must come back
    // ignored.
    press.setAccepted(false);
    QApplication::sendEvent(rig.view, &press);
    EXPECT_TRUE(press.isAccepted()) << key;
  }
  QKeyEvent other(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  QApplication::sendEvent(rig.view, &other);
  EXPECT_FALSE(other.isAccepted());
}

TEST(DishInput, ACardThrownSidewaysOpens) {
  DishRig rig;
  rig.set();
  rig.run(2);
  const QPointF at = centreOf(rig.view, QStringLiteral("cell:a3"));
  // 60 px in 20 x 30 = 600 ms is 100 px/s, half the speed of the next drag, so it is the distance
  // that opens the card here. The next one is faster but shorter, and opens nothing.
  rig.drag(at, {60, 0}, 20, 30);  // slowly, far
  EXPECT_EQ(rig.calls.opened, QStringList{QStringLiteral("a3")});
  rig.drag(at, {40, 0}, 20, 10);  // 40 px at 200 px/s
  EXPECT_EQ(rig.calls.opened.size(), 1);
  EXPECT_DOUBLE_EQ(rig.view->camera().camY, 0);  // sideways never scrolls
}

// A press on a card, held and moved along `path` (offsets from the press, one step
// every `stepMs` of fake time), then held `holdMs` more before the release. The moves
// and the release go to the pressed widget, as the pointer's implicit grab sends them.
struct CardGesture {
  const char* name;
  QList<QPointF> path;
  int stepMs;
  int holdMs;
  bool menu;          // the card's long-press menu opens
  double cameraMove;  // how far the camera follows the pointer
};

TEST(DishInput, APressThatMovesPastTheDragSlopIsADragNotALongPress) {
  // The rows pin the slop between two offsets: (3, -2), about 3.6 px from the press, still lets
  // the menu open, while 5 px in any of the tried directions rules it out. So the downward drag
  // that rests at 5 px for several steps never opens the menu, however long it lasts.
  const CardGesture gestures[] = {
      {"held still", {}, 0, kCardLongPressMs + 100, true, 0},
      {"a wobble inside the slop", {{2, 1}, {3, -2}, {1, 3}}, 60, kCardLongPressMs, true, 0},
      {"a slow drag up", {{0, -3}, {0, -5}, {0, -6}, {0, -20}, {0, -40}, {0, -60}}, 120, 200, false, 60},
      {"a slow drag down past the long press", {{0, 5}, {0, 5}, {0, 5}, {0, 5}, {0, 30}}, 200, 0, false, -30},
      {"a slow sideways nudge", {{5, 0}}, 50, kCardLongPressMs + 100, false, 0},
  };
  for (const CardGesture& g : gestures) {
    SCOPED_TRACE(g.name);
    DishRig rig;
    rig.set();
    rig.run(2);
    CanvasCamera& camera = rig.view->camera();
    ASSERT_GT(camera.maxScroll, 100);
    // Scrolls down first: a camera at the top could not move up by the 30 px that the downward
    // drag asks for.
    rig.wheel({100, 400}, {}, {0, -240});  // room to follow either way
    ASSERT_TRUE(rig.settleMotion());
    const QPointF at = centreOf(rig.view, QStringLiteral("cell:a3"));
    QWidget* target = rig.view->childAt(at.toPoint());
    // Makes sure the press lands on the card itself and not on a button inside it, which would
    // handle the mouse in its own way.
    auto* card = target ? dynamic_cast<CellCard*>(target) : nullptr;
    ASSERT_NE(card, nullptr);
    // Unlike rig.mouse(), this does not look up the widget under each position: the card keeps
    // getting the events after the pointer has left it.
    const auto send = [&](QEvent::Type type, QPointF pos) {
      const QPointF local = card->mapFrom(rig.view, pos.toPoint());
      QMouseEvent event(type, local, rig.view->mapToGlobal(pos.toPoint()),
                        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(card, &event);
    };
    const double before = camera.camY;
    send(QEvent::MouseButtonPress, at);
    for (const QPointF& step : g.path) {
      // Time passes before the move is sent, so a long press that falls due in this step fires
      // with the pointer still at the previous offset.
      rig.clock.advance(Millis(g.stepMs));
      send(QEvent::MouseMove, at + step);
    }
    rig.clock.advance(Millis(g.holdMs));
    // Read before the release, because the long press must open the menu while the button is still
    // held.
    const bool menuOpened = card->openMenu() != nullptr;
    EXPECT_EQ(menuOpened, g.menu);
    if (card->openMenu()) card->openMenu()->close();
    // The camera moves against the pointer by its whole offset, with no slop taken off: ending at
    // -60 gives +60 and ending at 30 gives -30.
    EXPECT_NEAR(camera.camY - before, g.cameraMove, 0.5) << "the camera follows the pointer while it drags";
    // Released at the last offset, so the release adds no movement of its own.
    send(QEvent::MouseButtonRelease, at + (g.path.isEmpty() ? QPointF() : g.path.last()));
    rig.harness.settle();
    EXPECT_TRUE(rig.calls.opened.isEmpty()) << "neither a drag nor a long press is a tap";
  }
}

// A sync of the canvas (a hover, a new count of a project) that lands between the
// press and the release of a card's or a flag's button keeps the button, so the
// first click opens its menu.
TEST(DishInput, AButtonPressedAcrossASyncStillOpensItsMenuOnTheFirstClick) {
  DishRig rig;
  rig.set();
  rig.run(2);
  // The weak pointer turns null if a sync deletes the button, and that is how the loop below
  // notices a replaced one.
  QPointer<QWidget> more = rig.harness.find(QStringLiteral("canvas-cell-a3"))
                               ? rig.harness.find(QStringLiteral("canvas-cell-a3"))->findChild<QWidget*>(
                                     QStringLiteral("canvas-card-more"))
                               : nullptr;
  ASSERT_TRUE(more);
  QPointer<QWidget> flagMenu = rig.harness.find(QStringLiteral("canvas-project-menu-api"));
  ASSERT_TRUE(flagMenu);
  struct Sync {
    const char* name;
    std::function<void()> change;
  };
  // The changes pile up on one rig, and each runs twice, once per button. The second removal of a5
  // finds nothing, but it still raises the revision and syncs, so the flag's button is tested
  // across a sync too.
  const Sync syncs[] = {
      {"the card is hovered", [&] { rig.in.hoveredId = QStringLiteral("a3"); }},
      {"the card's item and every callback are new",
       [&] {
         for (CanvasItem& item : rig.in.items)
           if (item.id == QLatin1String("a3")) item.summary = QStringLiteral("A new line of output.");
         ++rig.in.layoutRevision;
       }},
      {"another card of the project goes",
       [&] {
         rig.in.items.removeIf([](const CanvasItem& item) { return item.id == QLatin1String("a5"); });
         ++rig.in.layoutRevision;
       }},
      {"the hero changes", [&] { rig.in.heroId = QStringLiteral("a1"); }},
  };
  for (const Sync& sync : syncs) {
    SCOPED_TRACE(sync.name);
    for (QPointer<QWidget>* button : {&more, &flagMenu}) {
      ASSERT_TRUE(*button);
      QWidget* pressed = *button;
      const QPoint centre = pressed->rect().center();
      QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, centre);
      sync.change();
      rig.set();
      rig.run(2);
      ASSERT_TRUE(*button) << "the sync took the pressed button away";
      // Still being alive is not enough: the release goes to the widget that was pressed, so it
      // must be the same object.
      EXPECT_EQ(button->data(), pressed);
      QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, centre);
      rig.harness.settle();
      QMenu* menu = nullptr;
      // The two buttons hold their menus differently: the card's button is itself the overflow
      // menu, while the flag's menu belongs to the button's parent.
      if (auto* overflow = dynamic_cast<CanvasOverflowMenu*>(pressed)) menu = overflow->openMenu();
      if (auto* flag = dynamic_cast<ColonyFlag*>(pressed->parentWidget())) menu = flag->openMenu();
      ASSERT_NE(menu, nullptr) << "the first click opens the menu";
      // Closed before the next round, so that an open popup does not interfere with the next
      // press.
      menu->close();
      rig.harness.settle();
    }
  }
  // The kept "more" button calls the card's newest callbacks.
  Calls later;
  // Replacing the inputs wholesale also drops the hover, the hero and the rig's pane builder, so a
  // builder is set again below. The callbacks now write to the second recorder.
  rig.in = dishtest::fixtureInputs(&later);
  rig.in.paneBuilder = [](const CanvasItem&, bool, QSizeF) -> QWidget* { return nullptr; };
  rig.set();
  rig.run(2);
  ASSERT_TRUE(more);
  QTest::mouseClick(more, Qt::LeftButton);
  rig.harness.settle();
  auto* overflow = dynamic_cast<CanvasOverflowMenu*>(more.data());
  ASSERT_TRUE(overflow && overflow->openMenu());
  QWidget* focus = overflow->openMenu()->findChild<QWidget*>(QStringLiteral("canvas-menu-focus"));
  ASSERT_NE(focus, nullptr);
  QTest::mouseClick(focus, Qt::LeftButton);
  rig.harness.settle();
  rig.run(2);
  // The button outlived every sync, so this shows that it reads its callbacks when clicked and did
  // not hold on to those it was built with.
  EXPECT_EQ(later.focused, QStringList{QStringLiteral("a3")});
  EXPECT_TRUE(rig.calls.focused.isEmpty()) << "not the callbacks of the first sync";
}

TEST(DishWorld, AStagedPanesWidgetSurvivesRebuildsAndAReturnWithinItsFade) {
  DishRig rig;
  rig.in.heroId = QStringLiteral("a1");
  rig.in.stages.insert(QStringLiteral("api"), {QStringLiteral("a1")});
  rig.set();
  EXPECT_TRUE(rig.settleMotion());
  QPointer<QWidget> pane = rig.panes.value(QStringLiteral("a1"));
  ASSERT_TRUE(pane);
  for (int i = 0; i < 6; ++i) {
    // Odd rounds hover a2, a1 and a3 in turn and even rounds clear the hover; rounds 0 and 3 also
    // raise the layout revision. Together they mix hover-only syncs with new layouts.
    rig.in.hoveredId = i % 2 ? std::optional<QString>(QStringLiteral("a%1").arg(1 + i % 3)) : std::nullopt;
    rig.in.layoutRevision += i % 3 == 0 ? 1 : 0;
    rig.set();
    rig.run(3);
  }
  EXPECT_TRUE(rig.settleMotion());
  // The rig's builder makes a new pane only when the old one has been destroyed, so an equal
  // pointer means that the widget lived through all the rebuilds.
  EXPECT_EQ(rig.panes.value(QStringLiteral("a1")).data(), pane.data());
  QPointer<QWidget> box = rig.view->entityWidget(QStringLiteral("pane:a1"));
  ASSERT_TRUE(box);
  EXPECT_EQ(pane->parentWidget(), box.data());

  // Taken off the stage, it flies home and fades; staged again within the fade it stays.
  rig.in.stages.insert(QStringLiteral("api"), {});
  rig.set();
  ASSERT_TRUE(rig.runUntil([&] { return rig.view->world().isFading(QStringLiteral("pane:a1")); }, 120));
  // Stops 80 ms into the fade, so the pane is staged again while its entity still exists.
  rig.clock.advance(Millis(80));
  rig.in.stages.insert(QStringLiteral("api"), {QStringLiteral("a1")});
  rig.set();
  // Gives the interrupted fade time to run out; a removal still due from it would take effect
  // here.
  rig.clock.advance(Millis(200));
  EXPECT_TRUE(rig.settleMotion());
  // Widgets dropped with deleteLater() die only when their deferred delete is delivered. Forcing
  // that here makes the weak pointers below show any deletion still waiting.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(box);
  ASSERT_TRUE(pane);
  EXPECT_EQ(rig.view->entityWidget(QStringLiteral("pane:a1")), box.data());
  EXPECT_TRUE(pane->isVisible());
  EXPECT_NEAR(rig.view->entityOpacity(QStringLiteral("pane:a1")), 1, 1e-9);
  EXPECT_TRUE(rig.view->world().hasEntity(QStringLiteral("pane:a1")));
}

// The fleet's beats change cards in the column while the staged pane (a terminal)
// shows the same content: the passes they run must not paint the pane again.
TEST(DishWorld, PassesThatLeaveTheStageAloneDoNotPaintTheStagedPane) {
  DishRig rig;
  rig.in.heroId = QStringLiteral("a1");
  rig.in.stages.insert(QStringLiteral("api"), {QStringLiteral("a1")});
  rig.set();
  ASSERT_TRUE(rig.settleMotion());
  // Extra frames let paints left over from the setup arrive before the count is taken.
  rig.run(3);
  // The cast relies on the rig's pane builder, which creates nothing but FakePane.
  auto* pane = static_cast<dishtest::FakePane*>(rig.panes.value(QStringLiteral("a1")).data());
  ASSERT_TRUE(pane && pane->isVisible());
  const int passes = rig.view->fullPasses();
  const int paints = pane->paints;
  for (int i = 0; i < 4; ++i) {
    // Another card's title, then the same inputs again.
    if (i % 2 == 0) rig.in.items[3].title = QStringLiteral("Renamed %1").arg(i);
    // Rounds 0 and 2 rename a4, which is not staged; rounds 1 and 3 send the same inputs again.
    // Neither kind may paint the pane.
    rig.set();
    rig.run(3);
  }
  // Shows that full passes did run, so the unchanged paint count does not come from a view that
  // skipped the work.
  EXPECT_GT(rig.view->fullPasses(), passes);
  EXPECT_EQ(pane->paints, paints);
  // What does change the stage still paints the pane.
  rig.view->update();
  rig.run(2);
  EXPECT_GT(pane->paints, paints);
}

}  // namespace
}  // namespace wendrake
