// The assistant's views: the layer's geometry and the launcher's drag, the relay
// toast, Markdown that loads nothing, the question card, the timeline, the bubbles
// and the side panel; with pictures of each.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include "app/components/tessarch_launcher_placement.h"
#include "app/components/tessarch_panel/tessarch_activity_timeline.h"
#include "app/components/tessarch_panel/tessarch_controls.h"
#include "app/components/tessarch_panel/tessarch_launcher_button.h"
#include "app/components/tessarch_panel/tessarch_markdown_text.h"
#include "app/components/tessarch_panel/tessarch_message_bubble.h"
#include "app/components/tessarch_panel/tessarch_overlay_layer.h"
#include "app/components/tessarch_panel/tessarch_question_card.h"
#include "app/components/tessarch_panel/tessarch_side_panel.h"
#include "app/providers/global_tessarch_provider.h"
#include "app/theme/app_theme.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/window_metrics.h"
#include "tests/peers/hub_tessarch.h"
#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using testing::WidgetHarness;

// Builds one activity for the timeline tests. The sequence gives its place in the group, and child
// names the group whose rows are nested under this one, as with a tool call in root_1 whose child
// group is g1.
TessarchActivity viewAct(const char* id, const char* group, int seq, const char* type = "tool_call",
                     const char* status = "active", std::optional<QString> child = std::nullopt) {
  return TessarchActivity{.activityId = id, .groupId = group, .childGroupId = std::move(child), .type = type,
                          .status = status, .sequence = seq};
}

TEST(TessarchGeometry, PanelLauncherAndToastPlacement) {
  struct PanelRow {
    double window;
    double width;
  };
  // Below 460 the panel takes 88% of the window, so 459 gives 403.92 and 300 gives 264. From 460
  // on it is a fixed 420, which makes the width step up at that point because 88% of 460 would be
  // only 404.8.
  for (const PanelRow& r : std::vector<PanelRow>{{459, 459 * 0.88}, {460, 420}, {1400, 420}, {300, 264}}) {
    EXPECT_DOUBLE_EQ(tessarchPanelWidth(r.window), r.width) << r.window;
  }
  // The panel sits against the right edge, so its left is 1000 - 420 = 580. The keyboard of 300
  // plus a gap of 12 comes off the bottom and another 12 off the top, which leaves a height of
  // 476. The 0.001 for the closed panel only absorbs rounding.
  const QRectF open = tessarchPanelRect(QSizeF(1000, 800), true, 0, 300);
  EXPECT_EQ(open, QRectF(580, 12, 420, 800 - 12 - 312)) << "12 above the keyboard";
  EXPECT_GE(tessarchPanelRect(QSizeF(1000, 800), false).left(), 1000 + 24 - 0.001) << "fully out of the window";

  // The launcher is clamped by the keep-out and the floor on each side.
  const LauncherWindowMetrics m{.height = 800};
  const LauncherKeepout keepout{.top = 120};
  struct LauncherRow {
    std::optional<double> saved;
    TessarchButtonPosition side;
    double bottom;
  };
  // The ceiling here is 620, so a saved 5000 comes back as 620. No saved value means the floor of
  // that side, a saved 0 on the right is lifted to 68, and 300 lies in the range and is kept.
  for (const LauncherRow& r : std::vector<LauncherRow>{{std::nullopt, TessarchButtonPosition::right, 68},
                                                       {std::nullopt, TessarchButtonPosition::left, 8},
                                                       {5000, TessarchButtonPosition::right, 800 - 120 - 60},
                                                       {300, TessarchButtonPosition::left, 300},
                                                       {0, TessarchButtonPosition::right, 68}}) {
    EXPECT_DOUBLE_EQ(resolveLauncherBottom(r.saved, m, keepout, r.side), r.bottom);
  }
  EXPECT_EQ(tessarchLauncherRect(QSizeF(1000, 800), TessarchButtonPosition::right, 68), QRectF(940, 680, 52, 52));
  EXPECT_EQ(tessarchLauncherRect(QSizeF(1000, 800), TessarchButtonPosition::left, 8), QRectF(8, 740, 52, 52));
  // The wished width of 900 is capped at 420 and centred, (1000 - 420) / 2 = 290, with the toast's
  // lower edge 80 above the bottom. In a window of 300 the cap is the width less 48, so 252.
  EXPECT_EQ(tessarchToastRect(QSizeF(1000, 800), 900, 44), QRectF(290, 800 - 80 - 44, 420, 44));
  EXPECT_EQ(tessarchToastRect(QSizeF(300, 800), 900, 44).width(), 252);

  // Exactly 60 characters is the longest text shown whole. The blanks are trimmed before counting,
  // or the first text would be 63 characters long and lose its end; the 61st character of the
  // second is replaced by the ellipsis.
  const QString sixty(60, QLatin1Char('x'));
  EXPECT_EQ(tessarchRelayToastText(QStringLiteral("  ") + sixty + QStringLiteral(" ")), QStringLiteral("→ pane: ") + sixty);
  EXPECT_EQ(tessarchRelayToastText(sixty + QLatin1Char('y')), QStringLiteral("→ pane: ") + sixty + QStringLiteral("…"));
}

struct LayerRecord {
  std::vector<std::pair<TessarchButtonPosition, double>> saved;
  std::vector<TessarchHaptic> haptics;
  int opened = 0;
  int closed = 0;
};

// Mounts a signed-in layer whose launcher can move between 68 (right) or 8 (left) and 620. With
// vibration off the haptic action stays an empty function, which the layer must not call.
TessarchOverlayLayer* makeLayer(WidgetHarness& h, LayerRecord& record, bool vibration = true) {
  TessarchLayerActions actions;
  actions.savePlacement = [&record](TessarchButtonPosition side, double bottom) { record.saved.emplace_back(side, bottom); };
  if (vibration) actions.haptic = [&record](TessarchHaptic k) { record.haptics.push_back(k); };
  actions.openPanel = [&record] { ++record.opened; };
  actions.panel.close = [&record] { ++record.closed; };
  auto* layer = h.mount(new TessarchOverlayLayer(std::move(actions)));
  layer->resize(1000, 800);
  TessarchLayerView view;
  view.authenticated = true;
  view.keepout = LauncherKeepout{.top = 120};
  layer->setView(view);
  return layer;
}

TEST(TessarchLayer, DragCrossesSidesClampsAndSavesOnceOnRelease) {
  FakeClock clock;
  WidgetHarness h({}, QSize(1000, 800));
  LayerRecord record;
  TessarchOverlayLayer* layer = makeLayer(h, record);
  EXPECT_EQ(layer->launcher()->geometry(), QRect(940, 680, 52, 52));

  layer->beginDrag(QPoint(966, 706));
  layer->moveDrag(QPoint(700, 400));
  EXPECT_EQ(layer->shownSide(), TessarchButtonPosition::right);
  layer->moveDrag(QPoint(200, 400));  // across the middle
  layer->moveDrag(QPoint(100, 300));
  layer->moveDrag(QPoint(800, 300));  // and back
  EXPECT_EQ(layer->launcher()->geometry().left(), 940) << "follows at once while dragging";
  // A pointer at y 0 wishes for a bottom of 800 - 0 - 26 = 774, well over the ceiling of 620.
  layer->moveDrag(QPoint(800, 0));  // the very top
  EXPECT_TRUE(record.saved.empty()) << "nothing is saved during the drag";
  layer->endDrag();
  ASSERT_EQ(record.saved.size(), 1u);
  EXPECT_EQ(record.saved[0].first, TessarchButtonPosition::right);
  EXPECT_DOUBLE_EQ(record.saved[0].second, 800 - 120 - 60) << "the ceiling, not the raw pointer height";
  // One light pulse at the start, one selection pulse for each crossing of the middle and a medium
  // one on release. Moves that stay on their side, such as the one to (100, 300), add none. The
  // comparison has to come before the later drags, which append to the same list.
  EXPECT_EQ(record.haptics, (std::vector<TessarchHaptic>{TessarchHaptic::light, TessarchHaptic::selection,
                                                         TessarchHaptic::selection, TessarchHaptic::medium}));

  // Below the floor saves the floor; a cancelled drag saves nothing.
  layer->beginDrag(QPoint(966, 100));
  // The wish is 800 - 799 - 26 = -25, and x 100 is on the left, where the floor is 8.
  layer->moveDrag(QPoint(100, 799));
  layer->endDrag();
  EXPECT_DOUBLE_EQ(record.saved.back().second, 8);
  layer->beginDrag(QPoint(30, 700));
  layer->moveDrag(QPoint(30, 300));
  layer->cancelDrag();
  EXPECT_EQ(record.saved.size(), 2u);

  // While the panel is open a drag does nothing, a tap still opens.
  TessarchLayerView view = layer->view();
  // setView takes a whole view, so the test copies the current one and changes a single field; the
  // sign-in and the keep-out carry over that way.
  view.panel.open = true;
  layer->setView(view);
  layer->beginDrag(QPoint(30, 700));
  layer->moveDrag(QPoint(900, 100));
  layer->endDrag();
  EXPECT_EQ(record.saved.size(), 2u);
  ASSERT_TRUE(h.click(QStringLiteral("tessarchLauncher")));
  EXPECT_EQ(record.opened, 1);
  ASSERT_TRUE(h.click(QStringLiteral("tessarchTapCatcher"), QPoint(100, 100)));
  EXPECT_EQ(record.closed, 1) << "a tap beside the open panel closes it";
}

TEST(TessarchLayer, WithoutHapticsADragGivesNoneAndSignedOutShowsOnlyTheToast) {
  FakeClock clock;
  WidgetHarness h({}, QSize(1000, 800));
  LayerRecord record;
  TessarchOverlayLayer* layer = makeLayer(h, record, false);
  layer->beginDrag(QPoint(966, 706));
  layer->moveDrag(QPoint(100, 300));
  layer->endDrag();
  EXPECT_TRUE(record.haptics.empty());
  EXPECT_EQ(record.saved.size(), 1u);

  TessarchLayerView view;
  view.authenticated = false;
  view.toast = tessarchRelayToastText(QStringLiteral("git status"));
  layer->setView(view);
  EXPECT_TRUE(layer->launcher()->isHidden());
  EXPECT_TRUE(layer->panel()->isHidden());
  EXPECT_FALSE(layer->toast()->isHidden());
  EXPECT_EQ(layer->interactiveRegion(), QRegion(layer->toast()->geometry()));
  view.toast.reset();
  layer->setView(view);
  EXPECT_TRUE(layer->interactiveRegion().isEmpty()) << "signed out, no layer at all";
}

// Motion runs on the runtime clock; the reduced-motion switch is put back after each use.
class ReducedMotion {
 public:
  // The initializer reads the switch before the body overwrites it. What is put back is therefore
  // the state from before the test, even when the test changes the switch again by itself in
  // between, as the slide test does.
  explicit ReducedMotion(bool on) : saved_(WindowMetrics::instance().reducedMotion()) {
    WindowMetrics::instance().setReducedMotion(on);
  }
  // Runs on early returns too, so a failed ASSERT does not leave the switch changed for the tests
  // that follow in the same process.
  ~ReducedMotion() { WindowMetrics::instance().setReducedMotion(saved_); }

 private:
  bool saved_;
};

TEST(TessarchLayer, ThePanelSlidesTheLauncherGlidesAndFadesOnTheClock) {
  // The clock is not passed to the layer, yet advancing it moves the animations, so it works for
  // the whole test. Declared first, it is destroyed last, after the harness.
  FakeClock clock;
  ReducedMotion motion(false);
  WidgetHarness h({}, QSize(1000, 800));
  LayerRecord record;
  TessarchOverlayLayer* layer = makeLayer(h, record);
  const int openX = 1000 - 420;
  const int closedX = 1000 + 24;
  EXPECT_TRUE(layer->panel()->isHidden());
  EXPECT_DOUBLE_EQ(layer->launcher()->drawnOpacity(), 0.5);

  TessarchLayerView view = layer->view();
  view.panel.open = true;
  layer->setView(view);
  EXPECT_FALSE(layer->panel()->isHidden());
  // Setting the view only starts the slide. The position changes when the clock advances, so the
  // first reading is the closed place, 1024.
  EXPECT_EQ(layer->panel()->x(), closedX) << "it starts out of the window";
  clock.advance(Millis(110));
  EXPECT_GT(layer->panel()->x(), openX);
  // The way is 1024 - 580 = 444, so at 110 ms the panel must already be left of 802. A steady
  // slide of 220 ms would stand at exactly 802 and fail the strict comparison.
  EXPECT_LT(layer->panel()->x(), closedX - (closedX - openX) / 2) << "ease-out: more than half the way at half the time";
  EXPECT_GT(layer->launcher()->drawnOpacity(), 0.5);
  clock.advance(Millis(120));
  EXPECT_EQ(layer->panel()->x(), openX);
  EXPECT_DOUBLE_EQ(layer->launcher()->drawnOpacity(), 1.0) << "200 ms to the open launcher's opacity";

  view.panel.open = false;
  layer->setView(view);
  clock.advance(Millis(100));
  EXPECT_FALSE(layer->panel()->isHidden()) << "still sliding out";
  // While it slides out the panel is still a visible widget over the screen, so it has to let the
  // mouse through; otherwise clicks meant for what lies below would land on it until it is hidden.
  EXPECT_TRUE(layer->panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(layer->interactiveRegion(), QRegion(layer->launcher()->geometry())) << "a closing panel takes no input";
  clock.advance(Millis(130));
  EXPECT_TRUE(layer->panel()->isHidden());

  // A new saved placement glides there; the drag itself followed at once (above).
  const QRect from = layer->launcher()->geometry();
  view.savedSide = TessarchButtonPosition::left;
  layer->setView(view);
  EXPECT_EQ(layer->launcher()->geometry(), from);
  clock.advance(Millis(110));
  EXPECT_GT(layer->launcher()->x(), 8);
  EXPECT_LT(layer->launcher()->x(), from.x());
  clock.advance(Millis(120));
  EXPECT_EQ(layer->launcher()->x(), 8);

  // With reduced motion everything lands at once.
  WindowMetrics::instance().setReducedMotion(true);
  view.panel.open = true;
  view.savedSide = TessarchButtonPosition::right;
  layer->setView(view);
  EXPECT_EQ(layer->panel()->x(), openX);
  EXPECT_EQ(layer->launcher()->x(), 940);
  EXPECT_DOUBLE_EQ(layer->launcher()->drawnOpacity(), 1.0);
}

TEST(TessarchLook, BubblesStandApartFromThePanelAndTheirTextReads) {
  // Relative luminance as WCAG defines it: each sRGB channel, from 0 to 1, is made linear and then
  // weighted, green most. Black gives 0 and white 1.
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  // The WCAG contrast ratio, from 1 for equal colours to 21 for black on white, (1 + 0.05) / (0 +
  // 0.05). Putting the larger luminance on top makes the order of the arguments irrelevant.
  const auto contrast = [&](const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  for (const auto& [name, theme] : {std::pair{"dark", AppTheme::dark()}, std::pair{"light", AppTheme::light()}}) {
    SCOPED_TRACE(name);
    const TessarchLook look = tessarchLookFor(theme);
    // The alpha checks also give the contrast checks their meaning: luminance reads only red,
    // green and blue, so for a translucent colour it would not describe what is seen.
    EXPECT_EQ(look.primaryContainer.alpha(), 255) << "drawn the same over any screen";
    EXPECT_EQ(look.surfaceContainer.alpha(), 255);
    EXPECT_NE(look.surfaceContainer, look.surface) << "the assistant's bubble is seen on the panel";
    // A ratio of 7 is the WCAG enhanced level (AAA) for normal text.
    EXPECT_GE(contrast(look.onSurface, look.primaryContainer), 7.0) << "the user's bubble";
    EXPECT_GE(contrast(look.onSurface, look.surfaceContainer), 7.0) << "the assistant's bubble";
  }
}

TEST(TessarchLook, ThePanelsCloseMarkReadsOnEitherTheme) {
  WidgetHarness h({}, QSize(420, 700));
  auto* panel = h.mount(new TessarchSidePanel(TessarchPanelActions{}));
  auto* close = panel->findChild<QPushButton*>(QStringLiteral("tessarchClose"));
  ASSERT_TRUE(close);
  for (const auto& [name, theme] : {std::pair{"light", AppTheme::light()}, std::pair{"dark", AppTheme::dark()}}) {
    SCOPED_TRACE(name);
    const TessarchLook look = tessarchLookFor(theme);
    panel->setLook(look);
    const QImage mark = close->icon().pixmap(QSize(22, 22), 2.0).toImage();
    // The mark's most opaque pixel is the colour it is drawn in.
    QColor drawn;
    // Pixels on smoothed edges have a lower alpha, so the most opaque one is taken. The strict
    // comparison keeps the first of equal pixels, and the isValid test lets the very first pixel
    // in.
    for (int y = 0; y < mark.height(); ++y)
      for (int x = 0; x < mark.width(); ++x)
        if (const QColor px = mark.pixelColor(x, y); !drawn.isValid() || px.alpha() > drawn.alpha()) drawn = px;
    ASSERT_TRUE(drawn.isValid());
    EXPECT_GT(drawn.alpha(), 200);
    // The sum of the channel differences runs from 0 for the same colour to 765 for black on
    // white, so over 300 asks for a mark that clearly stands out.
    const int distance = std::abs(drawn.red() - look.surface.red()) + std::abs(drawn.green() - look.surface.green()) +
                         std::abs(drawn.blue() - look.surface.blue());
    EXPECT_GT(distance, 300) << "drawn in " << drawn.name().toStdString() << " on " << look.surface.name().toStdString();
  }
}

TEST(TessarchBubbles, TextsGetTheHeightTheirWidthNeeds) {
  FakeClock clock;
  WidgetHarness h({}, QSize(420, 700));
  auto* panel = h.mount(new TessarchSidePanel(TessarchPanelActions{}));
  panel->resize(420, 700);
  panel->setWindowWidth(1280);
  TessarchPanelView view;
  view.hubConnected = true;
  view.messages = {TessarchConversationMessage::agent(tessarchWelcomeText(), true, "ready"),
                   TessarchConversationMessage::user(QStringLiteral("how is the fleet?"), Json::object()),
                   TessarchConversationMessage::agent(
                       peers::narrationBlock("Demo voice", "v1",
                                             "Your demo machine is up and nothing needs attention. The build finished "
                                             "a minute ago and every pane is idle, so there is nothing to do right now."),
                       false, "complete")};
  panel->setView(view);
  h.settle();
  ASSERT_EQ(panel->bubbles().size(), 3u);
  TessarchMarkdownText* welcome = panel->bubbles()[0]->markdown();
  ASSERT_NE(welcome, nullptr);
  welcome->flushPending();
  h.settle();
  // The document height can be fractional, so it is rounded up: a document of 83.2 needs 84
  // pixels, and with 83 the last line would lose its edge.
  EXPECT_GE(welcome->height(), int(std::ceil(welcome->document()->size().height())))
      << "the last line of the welcome is not cut";
  const QRect list = panel->bubbles()[0]->parentWidget()->rect();
  for (auto* b : panel->bubbles()) EXPECT_LE(b->geometry().right(), list.right()) << "no bubble runs past the list";
  auto* replay = panel->findChild<QWidget*>(QStringLiteral("tessarchNarrationText"));
  ASSERT_NE(replay, nullptr);
  EXPECT_GE(replay->height(), replay->heightForWidth(replay->width())) << "the replay card's text is not clipped";
  EXPECT_LE(replay->height(), 3 * QFontMetrics(replay->font()).lineSpacing()) << "at most three lines";
  h.renderToPng(QStringLiteral("tessarch-bubbles"), panel);
}

TEST(TessarchMarkdown, LinksAndImagesLoadNothingAndSoftBreaksStay) {
  // The hub stands in for the network: the link and the image both point at it, so a load of
  // either would show up in requests().
  peers::TestHub hub;
  ASSERT_NE(hub.listen(), 0);
  WidgetHarness h;
  auto* text = h.mount(new TessarchMarkdownText);
  text->resize(360, 200);
  const QString image = hub.httpBase() + QStringLiteral("/img.png");
  // Besides real line breaks the source holds a backslash followed by an n between two and words,
  // which has to come out as a line break; the fenced block checks that code keeps its lines.
  text->setMarkdownText(QStringLiteral("See [docs](%1/docs) and ![chart](%2)\n\nfirst\nsecond\n\ntwo\\nwords\n\n```\na\nb\n```")
                            .arg(hub.httpBase(), image));
  text->flushPending();
  h.renderToPng(QStringLiteral("tessarch-markdown"), text);
  (void)testing::pumpEvents(200);
  EXPECT_TRUE(hub.requests().empty()) << "no request left the client";
  const QString plain = text->document()->toPlainText();
  EXPECT_TRUE(plain.contains(QStringLiteral("first\nsecond"))) << qPrintable(plain);
  EXPECT_TRUE(plain.contains(QStringLiteral("two\nwords"))) << qPrintable(plain);
  EXPECT_TRUE(plain.contains(QStringLiteral("a\nb"))) << "the fence is left as it is";
  EXPECT_FALSE(plain.contains(QStringLiteral("\\n")));
  EXPECT_TRUE(plain.contains(QStringLiteral("chart"))) << "an image that is never loaded shows its alternative text";
  EXPECT_EQ(text->inertDocument().resourceRequests(), 0) << "no broken picture: nothing asked for the image";
  EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);

  // The link is styled and inert: the agent's text, so the pointer over it stays the
  // text cursor and a press on it opens nothing.
  const QTextCursor docs = text->document()->find(QStringLiteral("docs"));
  ASSERT_TRUE(docs.hasSelection());
  QTextCursor at(text->document());
  // charFormat() describes the character before the position, so the cursor ends after the second
  // letter of docs, well inside the link, where a neighbour's format cannot be picked up.
  at.setPosition(docs.selectionStart() + 1);
  at.setPosition(docs.selectionStart() + 2, QTextCursor::KeepAnchor);
  EXPECT_TRUE(at.charFormat().isAnchor());
  EXPECT_TRUE(at.charFormat().fontUnderline());
  EXPECT_FALSE(text->textInteractionFlags() & Qt::LinksAccessibleByMouse);
  // Clearing the selection leaves the position where it is, so the rect is that of the caret
  // between the second and third letter: a point on the link.
  at.clearSelection();
  const QPoint onLink = text->cursorRect(at).center();
  QTest::mouseMove(text->viewport(), onLink);
  QMouseEvent hover(QEvent::MouseMove, QPointF(onLink), text->viewport()->mapToGlobal(QPointF(onLink)), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(text->viewport(), &hover);
  EXPECT_NE(text->viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);
  (void)testing::waitFor([] { return false; }, 100);
  EXPECT_TRUE(hub.requests().empty());

  // An image becomes its alternative text in italics, or a fixed notice when that text is empty.
  // Inside backticks or a fence the same characters are code and are left alone.
  EXPECT_EQ(tessarchMarkdownImagesAsText(QStringLiteral("a ![pic](x.png) b ![](y)\n`![k](z)`\n```\n![f](g)\n```")),
            QStringLiteral("a _pic_ b _Image unavailable_\n`![k](z)`\n```\n![f](g)\n```"));

  // Two blanks at a line's end make a hard break in Markdown. Only p gets them: table rows and
  // fenced lines have to stay as they are, and q has no line after it.
  EXPECT_EQ(tessarchMarkdownHardBreaks(QStringLiteral("| a | b |\n|---|---|\n```\nx\ny\n```\np\nq")),
            QStringLiteral("| a | b |\n|---|---|\n```\nx\ny\n```\np  \nq"));
}

TEST(TessarchMarkdown, StreamingRendersAreThrottled) {
  FakeClock clock;
  WidgetHarness h;
  auto* text = h.mount(new TessarchMarkdownText);
  // The first text renders at once. The other 49 arrive with the clock standing still and end up
  // in one pending render, which takes the latest text.
  for (int i = 1; i <= 50; ++i) text->setMarkdownText(QString(i, QLatin1Char('a')));
  EXPECT_EQ(text->renderCount(), 1);
  clock.advance(kTessarchMarkdownThrottle);
  EXPECT_EQ(text->renderCount(), 2);
  EXPECT_EQ(text->document()->toPlainText(), QString(50, QLatin1Char('a')));
}

// A render that takes long keeps the next one further away: at least the throttle,
// and at least kTessarchMarkdownRenderShare times what the last render cost.
TEST(TessarchMarkdown, SlowRendersSpreadTheNextRenderOut) {
  FakeClock clock;
  WidgetHarness h;
  auto* text = h.mount(new TessarchMarkdownText);
  int costed = 0;
  // Every render costs 100 ms of the clock (moved on once while the document fills).
  QObject::connect(text->document(), &QTextDocument::contentsChanged, text, [&] {
    // The signal can fire several times during one render. The count tells the renders apart, so
    // each one costs 100 ms once; this needs the count to be raised before the document is filled.
    if (text->renderCount() == costed) return;
    costed = text->renderCount();
    clock.suspend(Millis(100));
  });
  text->setMarkdownText(QStringLiteral("a"));
  ASSERT_EQ(text->renderCount(), 1);
  text->setMarkdownText(QStringLiteral("ab"));
  // The last render cost 100 ms, so the wait is the longer of the 120 ms throttle and 100 ms times
  // the share. The two advances together make up exactly the second of these.
  clock.advance(kTessarchMarkdownThrottle);
  EXPECT_EQ(text->renderCount(), 1) << "the 120 ms throttle alone would have rendered";
  clock.advance(Millis(100) * kTessarchMarkdownRenderShare - kTessarchMarkdownThrottle);
  EXPECT_EQ(text->renderCount(), 2);
  EXPECT_EQ(text->document()->toPlainText(), QStringLiteral("ab"));
}

// A reply that ends keeps the bubble's widgets: its document is rendered again only
// when the final text is not the one last rendered, and then at once, not after the
// throttle.
TEST(TessarchBubbles, AFinishedReplyRendersAgainOnlyWhenItsTextChanged) {
  struct Row {
    const char* name;
    const char* streamed;   // the last streamed text, rendered
    const char* pending;    // a later chunk the throttle held back, or none
    const char* final;      // the text of "complete" (or "failed")
    const char* status;
    int renders;            // in all, once the reply has ended
  };
  // The renders column follows from the text last rendered: with a held back chunk Hello is on
  // screen while the final text is Hello **there**, so a second render is due although that text
  // was set before. The status by itself, complete or failed, adds none.
  const std::vector<Row> rows = {
      {"unchanged", "Hello **there**", nullptr, "Hello **there**", "complete", 1},
      {"held back chunk", "Hello", "Hello **there**", "Hello **there**", "complete", 2},
      {"different final", "Hello", nullptr, "Hello, *all* of you", "complete", 2},
      {"failed unchanged", "Partial", nullptr, "Partial", "failed", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeClock clock;
    WidgetHarness h;
    auto* bubble = h.mount(new TessarchMessageBubble(TessarchLook{}, {}));
    auto reply = TessarchConversationMessage::agent(QString::fromUtf8(r.streamed), true, "streaming", QString("m1"));
    bubble->setMessage(reply, {});
    TessarchMarkdownText* text = bubble->markdown();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->renderCount(), 1);
    // The clock stands still here, so the later chunk is still pending when the final text
    // arrives. The other rows pass the throttle first, so a second render there can only come from
    // a changed text.
    if (r.pending) {
      reply.text = QString::fromUtf8(r.pending);
      bubble->setMessage(reply, {});
      ASSERT_EQ(text->renderCount(), 1) << "held back by the throttle";
    } else {
      clock.advance(Millis(1'000));
    }
    ASSERT_TRUE(bubble->showsProgress());
    bubble->setMessage(reply.copyWith(QString::fromUtf8(r.status), QString::fromUtf8(r.final)), {});
    EXPECT_EQ(bubble->markdown(), text) << "the streamed document is kept";
    EXPECT_EQ(text->renderCount(), r.renders);
    EXPECT_EQ(text->markdownText(), QString::fromUtf8(r.final));
    EXPECT_FALSE(bubble->showsProgress());
    EXPECT_EQ(bubble->showsError(), QLatin1String(r.status) == QLatin1String("failed"));
    // The expected text goes through the hard break step and Markdown parsing as well, because the
    // document holds the rendered text: the asterisks of **there** are gone from it.
    QTextDocument expected;
    expected.setMarkdown(tessarchMarkdownHardBreaks(QString::fromUtf8(r.final)), QTextDocument::MarkdownDialectGitHub);
    EXPECT_EQ(text->document()->toPlainText(), expected.toPlainText()) << "the full final text is shown";
    clock.advance(Millis(5'000));
    EXPECT_EQ(text->renderCount(), r.renders) << "nothing left pending";
  }
}

// The measures a layout pass asks for are kept between renders; after any schedule of
// renders, font changes and questions at random widths they equal a fresh measure of
// the same document.
TEST(TessarchMarkdown, KeptMeasuresEqualFreshOnesSeeded) {
  const QStringList texts = {QStringLiteral("Hi"),
                             QStringLiteral("A longer line of text that has to wrap inside a narrow bubble, twice over."),
                             QStringLiteral("# Title\n\n- one\n- two\n\n```\ncode line that is long enough to be wide\n```"),
                             QStringLiteral("| a | b |\n|---|---|\n| wide cell here | x |"),
                             QStringLiteral("first\nsecond\nthird")};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    FakeClock clock;
    WidgetHarness h;
    auto* text = h.mount(new TessarchMarkdownText);
    text->resize(280, 200);
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      switch (rng() % 4) {
        case 0:
          text->setMarkdownText(texts[rng() % texts.size()] + QString::number(rng() % 3));
          break;
        case 1:
          // From 0 to 299 ms, so a render held back by the 120 ms throttle is sometimes still
          // pending when the measures are compared.
          clock.advance(Millis(rng() % 300));
          break;
        case 2: {
          QFont f = text->font();
          f.setPointSizeF(8 + rng() % 6);
          text->setFont(f);
          break;
        }
        default:
          text->resize(int(60 + rng() % 300), 200);
          break;
      }
      const int width = int(20 + rng() % 400);
      // The fresh values are taken from the document as it now stands, which may lag behind the
      // text last set; the kept ones have to agree with the document and not with the pending
      // text.
      const int natural = tessarchMarkdownNaturalWidth(*text->document());
      ASSERT_EQ(text->sizeHint(), QSize(natural, tessarchMarkdownHeightAt(*text->document(), natural)));
      // Past its natural width the text no longer wraps, so a wider question gets the height at
      // the natural width. Asked for 400 with a natural width of 150, the height is the one at
      // 150.
      ASSERT_EQ(text->heightForWidth(width), tessarchMarkdownHeightAt(*text->document(), std::min(width, natural)));
    }
  }
}

TEST(TessarchQuestionCardView, ChoicesHintsBlocksAndCopies) {
  struct Row {
    const char* name;
    const char* source;
    QStringList labels;
    std::optional<QString> hint;
    Glyph glyph;
    QString body;
    std::optional<QString> block;
    QString copied;
  };
  // Without a kind, the confirm input mode brings the Continue and Cancel choices; kind confirm
  // with text input asks for a typed answer instead. In the artifact row the body repeats the
  // question and is dropped, and the blank codeBlock gives way to copyText, shown trimmed but
  // copied with its blanks. When both have text, codeBlock is shown and copyText is copied.
  const std::vector<Row> rows = {
      {"bare confirm", R"({"question":"Go on?","inputMode":"confirm"})", {"Continue", "Cancel"}, std::nullopt,
       Glyph::checkCircle, "", std::nullopt, ""},
      {"kind confirm, typed answer", R"({"question":"Sure?","kind":"confirm","inputMode":"text"})", {},
       QString("Type your answer below."), Glyph::checkCircle, "", std::nullopt, ""},
      {"progress", R"({"question":"Working","kind":"progress"})", {}, std::nullopt, Glyph::sync, "", std::nullopt, ""},
      {"artifact", R"({"question":"Log?","kind":"artifact_request","body":"Log?","copyText":" tail -n 50 log ","codeBlock":"  "})",
       {}, QString("Paste the output or file path below."), Glyph::uploadFile, "", QString("tail -n 50 log"),
       " tail -n 50 log "},
      {"code differs from copy", R"({"title":" Run ","question":"q","body":"b","copyText":"c","codeBlock":"k","kind":"action_card"})",
       {}, std::nullopt, Glyph::check, "b", QString("k"), "c"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Json result = {{"questionId", "q"}, {"question", Json::parse(r.source)}};
    const TessarchQuestionCardModel m = tessarchQuestionCardModel(TessarchPendingQuestion::fromToolResult(result));
    QStringList labels;
    for (const auto& c : m.choices) labels << c.label;
    EXPECT_EQ(labels, r.labels);
    EXPECT_EQ(m.hint, r.hint);
    EXPECT_EQ(m.glyph, r.glyph);
    EXPECT_EQ(m.body, r.body);
    EXPECT_EQ(m.blockText, r.block);
    if (r.block) {
      EXPECT_EQ(m.copiedText, r.copied);
    }
  }

  FakeClock clock;
  WidgetHarness h;
  const Json confirm = {{"questionId", "q"}, {"question", {{"question", "Go on?"}, {"inputMode", "confirm"}, {"codeBlock", "make"}}}};
  std::vector<std::pair<QString, std::optional<QString>>> answers;
  QStringList copies;
  auto* card = h.mount(new TessarchQuestionCard(
      TessarchPendingQuestion::fromToolResult(confirm), true, TessarchLook{},
      [&](const QString& t, std::optional<QString> id) { answers.emplace_back(t, id); },
      [&](const QString& t) { copies << t; }));
  ASSERT_TRUE(h.click(QStringLiteral("tessarchChoice_yes")));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, "Continue");
  EXPECT_EQ(answers[0].second, QString("yes"));
  h.renderToPng(QStringLiteral("tessarch-question-card"), card);

  auto* block = card->findChild<TessarchCopyableBlock*>();
  ASSERT_NE(block, nullptr);
  // Two presses one second apart, each with a reset due 2 s after it. At 2 s the first reset
  // clears the mark although the second copy is only 1 s old; at 3 s the mark is still clear. Both
  // presses copy.
  block->press();
  clock.advance(Millis(1'000));
  block->press();
  clock.advance(Millis(1'000));
  EXPECT_FALSE(block->copied()) << "the first copy's reset, 2 s after it, wins";
  clock.advance(Millis(1'000));
  EXPECT_FALSE(block->copied());
  EXPECT_EQ(copies, (QStringList{"make", "make"}));

  auto* disabled = h.mount(new TessarchQuestionCard(TessarchPendingQuestion::fromToolResult(confirm), false,
                                                    TessarchLook{}, {}, {}));
  for (QPushButton* b : disabled->choiceButtons()) EXPECT_FALSE(b->isEnabled());
  EXPECT_FALSE(disabled->findChild<QPushButton*>(QStringLiteral("tessarchCopyButton"))->isEnabled());
}

TEST(TessarchTimeline, NestedRowsLabelsAndTheSpinner) {
  FakeClock clock;
  TessarchActivityMap map;
  map.insert(viewAct("think", "root_1", 1, "thinking", "completed"));
  map.at(0).tokensEstimated = 1200;
  // The rows of g1 hang under this call through its child group, one level deeper. Of those, c2 is
  // put in before c1 and must still come after it, because sequence 4 follows 3.
  map.insert(viewAct("tool", "root_1", 2, "tool_call", "active", QString("g1")));
  map.at(1).toolName = "read_file";
  map.insert(viewAct("c2", "g1", 4, "operator_step", "active"));
  map.insert(viewAct("c1", "g1", 3, "operator_step", "completed"));
  // This one belongs to the group _ and not to root_1, so it is missing from the four rows; it
  // serves the label and key checks. A tool name of _ leaves no words for a label, so Working is
  // used, while the key keeps the name as it is.
  map.insert(viewAct("under", "_", 5, "tool_call"));
  map.at(4).toolName = "_";
  const auto rows = tessarchTimelineRows(map, "root_1");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].text, "Thinking");
  EXPECT_EQ(rows[0].tokens, QString("1200 tok"));
  EXPECT_EQ(rows[1].text, "Read file");
  EXPECT_EQ(rows[2].activity.activityId, "c1");
  EXPECT_EQ(rows[2].depth, 1);
  EXPECT_FALSE(rows[1].spinner) << "the spinner sits on the running child, not on its tool call";
  EXPECT_TRUE(rows[3].spinner);
  EXPECT_EQ(tessarchActivityLabel(map.entries()[4]), "Working");
  EXPECT_EQ(tessarchActivityKey(map.entries()[4]), "tessarchTool__");
  TessarchActivity zero = viewAct("z", "r", 1, "thinking");
  zero.tokensEstimated = 0;
  TessarchActivityMap one;
  one.insert(zero);
  EXPECT_FALSE(tessarchTimelineRows(one, "r")[0].tokens);

  struct Clock {
    int seconds;
    const char* text;
  };
  // Seconds are padded to two digits and minutes are not turned into hours, so 3600 s reads 60:00.
  for (const Clock& c : std::vector<Clock>{{5, "0:05"}, {59, "0:59"}, {60, "1:00"}, {75, "1:15"}, {3600, "60:00"}})
    EXPECT_EQ(tessarchSpinnerClock(Millis(c.seconds * 1000)), c.text);

  WidgetHarness h;
  auto* view = h.mount(new TessarchActivityTimelineView);
  view->resize(380, 100);
  view->setActivities(map, "root_1");
  clock.advance(Millis(59'000));
  EXPECT_EQ(view->spinnerText(), QString("0:59"));
  // Setting the same activities again must not restart the count: a restarted clock would read
  // 0:01 after the next second instead of 1:00.
  view->setActivities(map, "root_1");
  clock.advance(Millis(1'000));
  EXPECT_EQ(view->spinnerText(), QString("1:00")) << "a redraw keeps the clock";
  h.renderToPng(QStringLiteral("tessarch-timeline"), view);
  map.at(2).status = "completed";
  // With c3 the spinner moves to another activity, so its time starts at 0:00 although a minute
  // has gone by for the one before.
  map.insert(viewAct("c3", "g1", 6, "operator_step", "active"));
  view->setActivities(map, "root_1");
  EXPECT_EQ(view->spinnerText(), QString("0:00")) << "a new deepest activity starts a new clock";
}

TEST(TessarchTimeline, ARowWhoseTextIsCutOpensOnAClickAndShortOnesClaimNothing) {
  FakeClock clock;
  TessarchActivityMap map;
  map.insert(viewAct("asked", "root", 1, "operator_step", "completed"));
  map.at(0).content = QStringLiteral("Asked the daemon");
  map.insert(viewAct("read", "root", 2, "operator_step", "completed"));
  map.at(1).content = QStringLiteral("Reading the session tree of every machine the account can reach, one after another, "
                                     "and the panes of each window with their commands");
  // The 300 pixels of the window are what cuts the second text, so the view must not grow wider
  // than that to fit it.
  WidgetHarness h({}, QSize(300, 200));
  auto* view = h.mount(new TessarchActivityTimelineView);
  view->setActivities(map, "root");
  h.settle();
  ASSERT_EQ(view->rows().size(), 2u);
  ASSERT_LE(view->width(), 300);
  EXPECT_FALSE(view->rowHasDetail(0)) << "a text that fits has nothing more to show";
  EXPECT_TRUE(view->rowHasDetail(1));
  const int folded = view->height();

  // A click on the short row changes nothing; on the long one it opens the whole text.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(150, view->rowTop(0) + 5));
  EXPECT_EQ(view->height(), folded);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(150, view->rowTop(1) + 5));
  EXPECT_TRUE(view->rowExpanded(1));
  EXPECT_GT(view->height(), folded) << "the whole text takes the lines it needs";
  h.renderToPng(QStringLiteral("tessarch-timeline-open"), view);
  // Refreshed activities keep the row open; a second click folds it.
  view->setActivities(map, "root");
  EXPECT_TRUE(view->rowExpanded(1));
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(150, view->rowTop(1) + 5));
  EXPECT_FALSE(view->rowExpanded(1));
  EXPECT_EQ(view->height(), folded);
}

TEST(TessarchBubbles, EachKindOfMessage) {
  FakeClock clock;
  WidgetHarness h;
  std::vector<NarrationManifest> replays;
  auto* bubble = h.mount(new TessarchMessageBubble(TessarchLook{}, [&](const NarrationManifest& m) { replays.push_back(m); }));
  // A reply that has only blanks so far has nothing to show, so the bubble stays hidden until the
  // first visible character. The same bubble then runs through the other kinds, and each
  // setMessage has to undo what the last kind left behind.
  auto reply = TessarchConversationMessage::agent(QStringLiteral("   "), true, "streaming", QString("m1"));
  bubble->setMessage(reply, {});
  EXPECT_EQ(bubble->kind(), TessarchBubbleKind::hidden);
  EXPECT_TRUE(bubble->isHidden());
  reply.text = "a";
  bubble->setMessage(reply, {});
  EXPECT_EQ(bubble->kind(), TessarchBubbleKind::agent);
  EXPECT_TRUE(bubble->showsProgress());
  reply.text = QStringLiteral("Here:\n") + peers::narrationBlock("Demo voice", "v1", "Spoken words");
  bubble->setMessage(reply, {});
  ASSERT_NE(bubble->player(), nullptr);
  EXPECT_FALSE(bubble->showsProgress()) << "no progress mark under a narration player";
  bubble->player()->tap();
  ASSERT_EQ(replays.size(), 1u);
  EXPECT_EQ(replays[0].text, "Spoken words");
  bubble->setMessage(TessarchConversationMessage::agent("No", false, "failed"), {});
  EXPECT_TRUE(bubble->showsError());
  bubble->setMessage(TessarchConversationMessage::activity("Reading", "status"), {});
  EXPECT_EQ(bubble->kind(), TessarchBubbleKind::note);

  TessarchNarrationMessagePlayer empty(NarrationManifest{.voiceId = "v", .text = "  "}, [&](const NarrationManifest& m) {
    replays.push_back(m);
  }, TessarchLook{});
  // Blank text counts as empty, so the list still has only the replay from the tap above.
  empty.tap();
  EXPECT_EQ(replays.size(), 1u) << "an empty narration ignores taps";

  EXPECT_EQ(tessarchPillText("  "), QStringLiteral("Listening…"));
  EXPECT_EQ(tessarchSpeakTooltip(NarrationPhase::error), QStringLiteral("Narration failed — tap to retry"));
}

TEST(TessarchPanel, ControlsFollowTheHubTheVoiceAndOnboarding) {
  FakeClock clock;
  WidgetHarness h({}, QSize(420, 700));
  int submits = 0;
  TessarchPanelActions actions;
  actions.submit = [&] { ++submits; };
  auto* panel = h.mount(new TessarchSidePanel(actions));
  panel->resize(420, 700);
  // One view is changed step by step and set again, so each state builds on the one before; a
  // field that is not put back, such as hubConnected, stays in force for the later checks.
  TessarchPanelView view;
  view.messages = {TessarchConversationMessage::agent(tessarchWelcomeText(), true, "ready")};
  panel->setView(view);
  EXPECT_EQ(panel->statusPill()->text(), "Offline");
  EXPECT_EQ(panel->field()->placeholderText(), "Hub disconnected");
  EXPECT_FALSE(panel->field()->isEnabled());
  EXPECT_FALSE(panel->voiceButton()->isEnabled());
  EXPECT_FALSE(panel->sendButton()->isEnabled());
  EXPECT_FALSE(panel->speakButton()->isEnabled());
  view.speakPhase = NarrationPhase::speaking;
  panel->setView(view);
  EXPECT_TRUE(panel->speakButton()->isEnabled()) << "a running narration can still be stopped";

  view.hubConnected = true;
  view.speakPhase = NarrationPhase::idle;
  view.voiceBusy = true;  // another part of the app records
  panel->setView(view);
  EXPECT_EQ(panel->statusPill()->text(), "Connected");
  EXPECT_EQ(panel->field()->placeholderText(), "Listening...");
  EXPECT_FALSE(panel->voiceButton()->isEnabled());
  EXPECT_FALSE(panel->sendButton()->isEnabled());
  view.voiceBusy = false;
  panel->setView(view);
  EXPECT_EQ(panel->field()->placeholderText(), "Ask Tessarch...");
  EXPECT_FALSE(panel->sendButton()->isEnabled()) << "an empty composer has nothing to send";
  panel->field()->setPlainText(QStringLiteral("  "));
  EXPECT_FALSE(panel->sendButton()->isEnabled()) << "blanks are nothing to send";
  panel->field()->setPlainText(QStringLiteral("status?"));
  EXPECT_TRUE(panel->sendButton()->isEnabled());
  // The composer is emptied first, so the send button can be on only because of the dictation.
  panel->field()->clear();
  view.recordingForAssistant = true;
  panel->setView(view);
  EXPECT_TRUE(panel->sendButton()->isEnabled()) << "while dictating, the words to come are sent";
  EXPECT_EQ(panel->voiceButton()->accessibleName(), "Stop dictation");
  view.recordingForAssistant = false;
  panel->setView(view);

  // An onboarding question puts a member into the guided view with the card at the end.
  const Json q = {{"questionId", "q"}, {"question", {{"question", "Host name?"}, {"contextKey", "first_machine_host"}, {"placeholder", "e.g. box"}}}};
  view.pendingQuestion = TessarchPendingQuestion::fromToolResult(q);
  panel->setView(view);
  ASSERT_NE(panel->questionCard(), nullptr);
  // The card sits one level deeper than the bubbles, so two steps up from the card lead to the
  // same parent as one step up from a bubble.
  EXPECT_EQ(panel->questionCard()->parentWidget()->parentWidget(), panel->bubbles().front()->parentWidget())
      << "the card follows the conversation";
  EXPECT_EQ(panel->field()->placeholderText(), "e.g. box");
  view.administrator = true;
  panel->setView(view);
  EXPECT_EQ(panel->questionCard(), nullptr) << "administrators get the tabs and no card for onboarding";

  // The context tab.
  panel->showContextTab(true);
  EXPECT_EQ(panel->contextLines(), QStringList{"No structured context available."});
  // Switches between the structured view and the plain one; each has its own notice when there is
  // nothing to show.
  panel->toggleContextView();
  EXPECT_EQ(panel->contextLines(), QStringList{"No context available."});
  panel->toggleContextView();
  // An object under a key becomes the key as a heading and a line for each field, an array entry
  // gets its index in brackets, and a plain value such as hi stands on a line below its key.
  view.contextPreview = {{"structured", {{"machine", {{"name", "demo"}}}, {"tools", Json::array({"ls", "cat"})}, {"note", "hi"}}},
                         {"plaintext", "plain text"}};
  panel->setView(view);
  EXPECT_EQ(panel->contextLines(), (QStringList{"machine", "name: demo", "tools", "[0] ls", "[1] cat", "note", "hi"}));
  h.renderToPng(QStringLiteral("tessarch-context-tab"), panel);

  // Enter submits; Shift+Enter is a new line.
  panel->showContextTab(false);
  panel->field()->setFocus();
  h.type(QStringLiteral("hi"), panel->field());
  h.key(Qt::Key_Return, Qt::NoModifier, panel->field());
  EXPECT_EQ(submits, 1);
}

}  // namespace
}  // namespace wendrake
