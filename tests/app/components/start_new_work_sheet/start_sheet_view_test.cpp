// The new work sheet's widgets over the tmux-backed peers, in pictures: the plain
// form with its plan card, the three wizard steps, and the hand-off preview.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/components/app_button.h"
#include "app/components/app_text_field.h"
#include "app/components/start_new_work_sheet/start_new_work_sheet_view.h"
#include "app/components/themed_text.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/services/work_feed/work_feed_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using peers::HubResponse;

// Runs the real sheet in a harness window against the fixture's container, and finds its parts by
// object name. Each test fills a config, opens the sheet, then clicks or changes the model and
// reads labels and model state back. A change made directly on the model is followed by an
// explicit rebuild before the widgets are looked up, while clicks are followed by a settle. The
// window must be gone before the base fixture is torn down, because the widgets work on its
// container.
class StartSheetViewTest : public testing::WorkFeedTmuxTest {
 protected:
  void TearDown() override {
    // The widgets go first, while the container they use still exists. The condition in the next
    // call is never true, so that wait runs to its limit and lets work still in flight finish
    // before the fixture goes.
    harness.reset();
    (void)settle([] { return false; }, 300);
    WorkFeedTmuxTest::TearDown();
  }

  // Opens the sheet over a page of the harness window; the sheet widget.
  StartNewWorkSheetView* open(StartSheetConfig config) {
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 900));
    harness->window().setPalette(AppTheme::dark().palette());
    auto* page = harness->mount(new QWidget);
    page->setAutoFillBackground(true);
    // The window owns the host as its parent, so nothing here deletes it. It is in place before
    // the sheet is asked for.
    auto* host = new OverlayHost(&harness->window());
    host->show();
    (void)testing::start(showStartSheet(page, *container, std::move(config), {}));
    harness->settle();
    // The pointer is borrowed: the sheet dies with the harness. It is null if no sheet came up, so
    // callers assert on it first.
    return harness->find<StartNewWorkSheetView>(QStringLiteral("startNewWorkSheet"));
  }

  // A missing label reads as empty text, so a comparison with real text fails cleanly instead of
  // crashing.
  QString textOf(const QString& name) const {
    auto* label = harness->find<QLabel>(name);
    return label ? label->text() : QString();
  }

  void picture(const QString& name) {
    harness->settle();
    // Only checks that the picture was written and can be loaded again. Nothing compares its
    // pixels with a stored image.
    const QString png = harness->renderToPng(name);
    EXPECT_FALSE(QImage(png).isNull()) << name.toStdString();
  }

  // Reset in TearDown, because members are destroyed only after the base TearDown has already run.
  std::unique_ptr<testing::WidgetHarness> harness;
};

TEST_F(StartSheetViewTest, ThePlainFormForAMachineShowsThePlanCardWithTheRunnerAndStarts) {
  const std::optional<Connection> c = fleetConnection();
  ASSERT_TRUE(c);
  StartSheetConfig config;
  // Machine and folder are both given up front, which leaves the form nothing to ask for and lets
  // it show the plan card.
  config.connectionId = c->id;
  config.cwd = testing::freshFolder(QStringLiteral("view-plan"));
  StartNewWorkSheetView* sheet = open(config);
  ASSERT_TRUE(sheet);
  sheet->model().setRunner(QStringLiteral("claude"));
  // Brings the widgets in line with the runner just set on the model, before the card is looked
  // up.
  sheet->rebuildNow();
  ASSERT_TRUE(harness->find<QWidget>(QStringLiteral("startPlanCard")));
  // The title names only the last segment of the folder, not the full path.
  EXPECT_EQ(textOf(QStringLiteral("startPlanTitle")), QStringLiteral("New work item in ") + QFileInfo(*config.cwd).fileName());
  EXPECT_GT(sheet->height(), 300);
  // Bound to a machine: no description field, the runner chips inside the card.
  EXPECT_FALSE(sheet->promptField()->isVisible());
  EXPECT_TRUE(harness->find<QWidget>(QStringLiteral("startSheetRunner-claude")));
  EXPECT_TRUE(harness->find<QWidget>(QStringLiteral("startSheetYolo")));
  picture(QStringLiteral("new_work_sheet_plan_card"));

  // Adjusting swaps the card for the editable form, which must take over the configured folder and
  // not start empty.
  ASSERT_TRUE(harness->click(QStringLiteral("startPlanAdjust")));
  harness->settle();
  EXPECT_FALSE(harness->find<QWidget>(QStringLiteral("startPlanCard")));
  EXPECT_TRUE(sheet->cwdField()->isVisible());
  EXPECT_EQ(sheet->cwdField()->text(), *config.cwd);
}

TEST_F(StartSheetViewTest, TheWizardWalksWhatAndWhereRunAndReview) {
  const std::optional<Connection> c = fleetConnection();
  ASSERT_TRUE(c);
  StartSheetConfig config;
  // No machine is bound here, so the description field is visible, in contrast to the plain form
  // above.
  config.wizard = true;
  StartNewWorkSheetView* sheet = open(config);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(textOf(QStringLiteral("startWizardCounter")), QStringLiteral("1/3"));
  EXPECT_TRUE(sheet->promptField()->isVisible());
  sheet->cwdField()->lineEdit()->setFocus();
  const QString folder = testing::freshFolder(QStringLiteral("wiz-proj"));
  // Real key events make the line edit emit textEdited, which setText does not, so the folder
  // counts as touched by the user.
  QTest::keyClicks(sheet->cwdField()->lineEdit(), folder);
  harness->settle();
  EXPECT_TRUE(sheet->model().cwdTouched());
  picture(QStringLiteral("new_work_sheet_wizard_where"));

  ASSERT_TRUE(harness->click(QStringLiteral("startWizardNext")));
  harness->settle();
  EXPECT_EQ(textOf(QStringLiteral("startWizardCounter")), QStringLiteral("2/3"));
  // Running no agent takes the yolo switch away, and picking an agent brings it back. The order
  // matters: claude has to be the last choice, since the review headline names it.
  ASSERT_TRUE(harness->click(QStringLiteral("startSheetRunner-none")));
  harness->settle();
  EXPECT_FALSE(harness->find<QWidget>(QStringLiteral("startSheetYolo")));
  ASSERT_TRUE(harness->click(QStringLiteral("startSheetRunner-claude")));
  harness->settle();
  EXPECT_TRUE(harness->find<QWidget>(QStringLiteral("startSheetYolo")));
  picture(QStringLiteral("new_work_sheet_wizard_run"));

  ASSERT_TRUE(harness->click(QStringLiteral("startWizardNext")));
  harness->settle();
  EXPECT_EQ(textOf(QStringLiteral("startWizardCounter")), QStringLiteral("3/3"));
  // The headline joins choices from two earlier steps, the runner from step two and the folder
  // typed in step one, so it also shows that both survived the walk.
  EXPECT_EQ(textOf(QStringLiteral("startWizardHeadline")), QStringLiteral("New Claude work item in ") + QFileInfo(folder).fileName());
  picture(QStringLiteral("new_work_sheet_wizard_review"));

  ASSERT_TRUE(harness->click(QStringLiteral("startWizardBack")));
  harness->settle();
  // Back moves a single step, to the run page and not to the start.
  EXPECT_EQ(textOf(QStringLiteral("startWizardCounter")), QStringLiteral("2/3"));
}

TEST_F(StartSheetViewTest, TheContextSectionPreviewsTheHubBrief) {
  // Scripted before the sheet opens, so that the model's own request finds the answer. The outer
  // "brief" wraps the whole result, while the inner one is just the summary text.
  work->scriptAnswer(QStringLiteral("/v1/work/handoff-brief"),
                     HubResponse::json(Json{{"brief",
                                             {{"brief", "The demo shell ran the build and left the tests green."},
                                              {"block", "[Handoff]\nbuild is green\n[/Handoff]"},
                                              {"provenance", {{"generator", "template"}, {"sourceActivityAtMs", 0}}},
                                              {"source", {{"machine", "demo"}, {"paneId", "%0"}, {"title", "demo shell"}}}}}}));
  const std::optional<Connection> c = fleetConnection();
  ASSERT_TRUE(c);
  std::optional<MeshPane> pane;
  // The pane reaches the mesh state some time after the fixture starts, so the sheet is opened
  // only once the pane is listed there.
  ASSERT_TRUE(settle([&] {
    for (const MeshPane& p : container->state(meshStateProvider).allPanes())
      if (p.pane.id == daemon->demoPaneId()) pane = p;
    return pane.has_value();
  }));
  StartSheetConfig config;
  config.connectionId = c->id;
  config.originPaneId = daemon->demoPaneId();
  StartNewWorkSheetView* sheet = open(config);
  ASSERT_TRUE(sheet);
  sheet->model().setRunner(QStringLiteral("claude"));
  // The test never asks for the brief: the origin pane and the runner are enough for the model to
  // fetch it. The answer arrives later, so the rebuild has to wait for it.
  ASSERT_TRUE(settle([&] { return sheet->model().handoffBrief().has_value(); }));
  EXPECT_EQ(sheet->model().contextPaneId(), daemon->demoPaneId());
  sheet->rebuildNow();
  ASSERT_TRUE(harness->find<QWidget>(QStringLiteral("contextPaneRow")));
  ASSERT_TRUE(harness->click(QStringLiteral("startSheetPreviewHandoff")));
  harness->settle();
  ASSERT_TRUE(harness->find<QWidget>(QStringLiteral("startHandoffPreview")));
  // The scripted activity time is 0, which reads as "Just now" and not as a very old handoff.
  EXPECT_EQ(textOf(QStringLiteral("startHandoffFreshness")), QStringLiteral("Just now · from pane state"));
  // The pinned text is the hub's block word for word, not one put together locally.
  EXPECT_EQ(sheet->model().pinnedBlock(), QStringLiteral("[Handoff]\nbuild is green\n[/Handoff]"));
  picture(QStringLiteral("new_work_sheet_handoff_preview"));
  ASSERT_TRUE(harness->click(QStringLiteral("startHandoffRemove")));
  harness->settle();
  // Removing the preview also clears the context pane that the origin pane had filled in.
  EXPECT_FALSE(sheet->model().contextPaneId().has_value());
}

}  // namespace
}  // namespace wendrake
