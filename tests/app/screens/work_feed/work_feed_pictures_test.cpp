// Pictures of the work feed's surfaces, written next to the run's other pictures:
// the feed with the demo fleet's rows, the needs-you sheet with one waiting row over
// a folded handled group, the view controls, and the briefing bubble over a pane.
#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

#include "app/canvas/core/project_accent_scope.h"
#include "app/components/briefing_overlay.h"
#include "app/components/briefing_strip.h"
#include "app/components/themed.h"
#include "app/components/work_list/work_section_list.h"
#include "app/components/work_list_controls_sheet.h"
#include "app/providers/theme_provider.h"
#include "app/screens/work_feed/needs_you_sheet.h"
#include "app/screens/work_feed/work_feed_screen.h"
#include "app/screens/workspace/canvas_workspace_body.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/work_feed/work_feed_fixture.h"

namespace wendrake {
namespace {

// A plain child or window widget fills itself with its palette only when autoFillBackground is on,
// so both calls are needed for a dark backdrop in the pictures.
void darkWindow(testing::WorkFeedFixture& f) {
  f.harness().window().setPalette(AppTheme::dark().palette());
  f.harness().window().setAutoFillBackground(true);
}

TEST(WorkFeedPicturesTest, FeedWithTheDemoRows) {
  testing::WorkFeedFixture f(true, QSize(720, 520));
  darkWindow(f);
  // The names are the sessions used by demoRows(); change them together. The window is the scope's
  // parent and so owns it.
  new ProjectAccentScope(&f.harness().window(), {QStringLiteral("build"), QStringLiteral("main")});
  // Set before the mount, so the screen finds the rows when it is first built.
  f.setRows(testing::WorkFeedFixture::demoRows());
  auto* screen = f.harness().mount(new WorkFeedScreen);
  f.harness().settle();
  // The body is the canvas: the demo rows become its cards.
  auto* canvas = screen->findChild<CanvasWorkspaceBody*>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_FALSE(canvas->geometryItems().isEmpty());
  EXPECT_FALSE(canvas->firstRunShown());
  // Of the three demo rows only "c1:%2" has needsYou.
  EXPECT_EQ(screen->findChild<NeedsYouButton*>()->count(), 1);
  // The picture is not compared with a reference: the test asks only that rendering gives a
  // non-empty result.
  EXPECT_FALSE(f.harness().renderToPng(QStringLiteral("work_feed_screen")).isEmpty());
}

TEST(WorkFeedPicturesTest, NeedsYouSheetWithOneWaitingRowAndHandledFold) {
  testing::WorkFeedFixture f(true, QSize(720, 620));
  darkWindow(f);
  new ProjectAccentScope(&f.harness().window(), {QStringLiteral("build"), QStringLiteral("main")});
  f.setRows(testing::WorkFeedFixture::demoRows());
  // The overlay host is put on the window before the sheet is requested, and the view is then
  // looked up from the window, not from the page that asked for it.
  new OverlayHost(&f.harness().window());
  auto* page = f.harness().mount(new QWidget);
  (void)showNeedsYouSheet(page);
  f.harness().settle();
  auto* view = f.harness().window().findChild<NeedsYouView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->titleText(), QStringLiteral("1 needs you"));
  // One demo row waits, so the other two, the shell and the build loop, make up the fold's count
  // of 2.
  EXPECT_TRUE(view->list()->outline().contains(QStringLiteral("fold:Recently handled \u00B7 2")));
  EXPECT_FALSE(f.harness().renderToPng(QStringLiteral("needs_you_sheet")).isEmpty());
}

TEST(WorkFeedPicturesTest, ControlsSheet) {
  testing::WorkFeedFixture f(true, QSize(480, 900));
  darkWindow(f);
  // The callback does nothing since this test clicks no control; what the sheet reports is tested
  // in the controls sheet's own tests.
  auto* sheet = f.harness().mount(new WorkListControlsSheet(
      WorkListPreset::needsYou, NeedsYouView::startingQuery(), [](const WorkListQuery&) {}));
  // Applied after the sheet is built, so its child widgets are already in the tree that gets the
  // theme.
  applyThemeToTree(sheet, AppTheme::dark());
  f.harness().settle();
  EXPECT_FALSE(f.harness().renderToPng(QStringLiteral("work_list_controls_sheet")).isEmpty());
}

TEST(WorkFeedPicturesTest, BriefingOverlayOverAPane) {
  testing::WorkFeedFixture f(true, QSize(720, 360));
  darkWindow(f);
  auto* pane = f.harness().mount(new QWidget);
  auto* column = new QVBoxLayout(pane);
  // Filled by hand, so strip and bubble show the same briefing without any row or provider behind
  // them.
  BriefingView view;
  view.title = QStringLiteral("fix_the/login.redirect loop now please");
  view.summary = QStringLiteral("Reading the auth log to find why the redirect loops. Then a patch.");
  view.status = QStringLiteral("running");
  view.adapter = QStringLiteral("claude_code");
  view.freshness = BriefingFreshness::fresh;
  auto* strip = new BriefingStrip(view, QStringLiteral("demo-agent: Read the log"), true, [] {}, nullptr, pane);
  column->addWidget(strip);
  auto* terminal = new QLabel(QStringLiteral("$ tail -f auth.log\n302 /login -> /callback\n302 /callback -> /login\n"
                                             "302 /login -> /callback\n\u2588"),
                              pane);
  terminal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  terminal->setFont(AppTheme::jetBrainsMono12Semi().font());
  // The stretch of 1 gives the terminal the spare height, which leaves the strip at the top of the
  // pane.
  column->addWidget(terminal, 1);
  // Deliberately not added to the column: as a bare child of the pane it can lie over the terminal
  // instead of taking a place in the layout.
  auto* bubble = new BriefingOverlay(view, [] {}, pane);
  applyThemeToTree(pane, AppTheme::dark());
  f.harness().settle();
  // Must follow settle(), because the strip's geometry is known only once the layout has run.
  // QRect::bottom() is the last row inside the rectangle, so a strip covering rows 9 to 48 puts
  // the bubble at 50, with row 49 free between them.
  bubble->setGeometry(8, strip->geometry().bottom() + 2, kBriefingOverlayMaxWidth,
                      bubble->heightForWidth(kBriefingOverlayMaxWidth));
  bubble->show();
  // Keeps the bubble above its siblings, whatever order they were created in.
  bubble->raise();
  // Underscore, slash and dot turn into spaces and the headline stops after four words, so "loop
  // now please" is dropped.
  EXPECT_EQ(BriefingOverlay::_headlineTitle(view), QStringLiteral("fix the login redirect"));
  EXPECT_FALSE(f.harness().renderToPng(QStringLiteral("briefing_overlay")).isEmpty());
}

}  // namespace
}  // namespace wendrake
