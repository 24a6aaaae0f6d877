// Offscreen pictures of the canvas pieces in both themes, for review: every card
// form and status, flags folded and unfolded with the project menu, aggregate cells,
// a space rail and a tether from a card to a pane box. Written to the folder of
// WENDRAKE_TEST_PICTURES (or the run's temporary root).
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include "app/canvas/core/canvas_tokens.h"
#include "app/canvas/ui/canvas_paint_sink.h"
#include "app/canvas/ui/cell_card.h"
#include "app/canvas/ui/colony_pieces.h"
#include "app/canvas/ui/tether_painter.h"
#include "app/theme/app_theme.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// The canvas backdrop with the hero's shadows beneath it and a tether over it.
class Sheet : public QWidget {
 public:
  // While this is empty no shadows are drawn. It has to be set before the sheet is painted, in the
  // sheet's own coordinates.
  QRectF heroBox;
  QColor heroHue;
  QRectF tetherCard, tetherPane;
  QColor tetherHue;

 protected:
  // Qt paints a parent before its children, so the shadows and the pane box end up beneath the
  // cards. The tokens are looked up from this widget at each paint, which is how the sheet follows
  // its theme.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const CanvasTokens tokens = CanvasTokens::of(this);
    p.fillRect(rect(), tokens.background);
    if (!heroBox.isEmpty()) paintHeroShadows(p, heroBox, heroHue);
    if (!tetherPane.isEmpty()) {
      p.setPen(QPen(tokens.lineStrong, 1));
      p.setBrush(tokens.surface);
      p.drawRoundedRect(tetherPane, 10, 10);
      p.setPen(tokens.inkMuted);
      p.drawText(tetherPane, Qt::AlignCenter, QStringLiteral("staged pane"));
    }
  }
};

// Draws on top of the cards, which the sheet itself can't do because its children cover what it
// paints. Without a draw function it paints nothing.
class Overlay : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void(QPainter&)> draw;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (draw) draw(p);
  }
};

CanvasItem pictureItem(const QString& id, CellStatus status, const QString& title) {
  CanvasItem item;
  item.id = id;
  item.project = QStringLiteral("api");
  item.title = title;
  item.englishTitle = title;
  item.status = status;
  item.agent = QStringLiteral("CLAUDE");
  item.machine = QStringLiteral("studio-mac");
  // Only running and needsYou make an item live; every other status, closing included, gives
  // false.
  item.live = status == CellStatus::running || status == CellStatus::needsYou;
  item.ageText = QStringLiteral("12m");
  item.summary = QStringLiteral("Running the integration suite against the staging database; two tests still fail on "
                                "the session refresh path.");
  // Three panes tile a 160 x 40 terminal, with one column or row left free between neighbours: 80
  // + 1 + 79 across, and 19 + 1 + 20 down on the right. The active pane is the upper right one.
  // The ids are literal text, not placeholders for arg().
  item.panes = {PaneBox{QStringLiteral("%1"), 0, 0, 80, 40}, PaneBox{QStringLiteral("%2"), 81, 0, 79, 19},
                PaneBox{QStringLiteral("%3"), 81, 20, 79, 20}};
  item.activePaneId = QStringLiteral("%2");
  return item;
}

void renderSheet(bool dark) {
  const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
  testing::WidgetHarness harness({}, QSize(1280, 1180));
  auto* sheet = harness.mount(new Sheet);
  // Set before any card or hue is made, since hueOf and the token lookup both take the widget and
  // would otherwise see the other theme.
  sheet->setPalette((dark ? AppTheme::dark() : AppTheme::light()).palette());
  sheet->setAutoFillBackground(false);
  // The same list serves hueOf and, further down, the rail's palette axis, so a project's colour
  // is worked out from one order throughout the sheet.
  const QStringList axis{QStringLiteral("api"), QStringLiteral("web"), QStringLiteral("infra")};
  const QColor hue = hueOf(sheet, axis, QStringLiteral("api"));
  const QColor webHue = hueOf(sheet, axis, QStringLiteral("web"));
  CellCardCallbacks callbacks;
  callbacks.onOpen = [] {};
  callbacks.onFocus = [] {};
  callbacks.onRetract = [] {};
  callbacks.onClose = [] {};
  // Makes a card as a child of the sheet, which owns and deletes it. show() is explicit because a
  // child added to a visible widget stays hidden until then.
  const auto place = [&](const CanvasItem& item, const QRect& where, bool hero = false, bool hovered = false) {
    auto* card = new CellCard(sheet);
    card->setGeometry(where);
    card->setInput(CellCardInput{item, hue, hero, hovered, callbacks});
    card->show();
    return card;
  };
  // Row 1: a card per status, stacked 300 x 230.
  const std::vector<std::pair<CellStatus, QString>> statuses{
      {CellStatus::needsYou, QStringLiteral("Approve the migration plan")},
      {CellStatus::running, QStringLiteral("Fix the flaky login test on CI")},
      {CellStatus::idle, QStringLiteral("Refactor the settings sync")},
      {CellStatus::closed, QStringLiteral("Old spike: websocket compression")}};
  int x = 10;
  for (const auto& [status, title] : statuses) {
    place(pictureItem(QStringLiteral("s%1").arg(x), status, title), QRect(x, 10, 300, 230));
    // 300 px of card and a 12 px gap: the cards start at 10, 322, 634 and 946, and the last one
    // ends at 1246, inside the 1280 px sheet. Row 2 repeats these positions.
    x += 312;
  }
  // Row 2: unreachable, saved, closing, and a hovered card.
  CanvasItem unreachable = pictureItem(QStringLiteral("u"), CellStatus::unreachable, QStringLiteral("Nightly backup check"));
  unreachable.live = false;
  place(unreachable, QRect(10, 250, 300, 230));
  CanvasItem saved = pictureItem(QStringLiteral("c"), CellStatus::captured, QStringLiteral("Saved conversation: rate limits"));
  // A saved conversation is shown without a machine and without panes, which covers the card form
  // where both are missing.
  saved.machine.reset();
  saved.panes.clear();
  saved.titleEmoji = QStringLiteral("📌");
  place(saved, QRect(322, 250, 300, 230));
  place(pictureItem(QStringLiteral("k"), CellStatus::closing, QStringLiteral("Tear down the preview environment")),
        QRect(634, 250, 300, 230));
  CanvasItem hovered = pictureItem(QStringLiteral("h"), CellStatus::running, QStringLiteral("日本語のタイトル"));
  // The title and its English form differ only on this card; pictureItem otherwise sets them
  // equal.
  hovered.englishTitle = QStringLiteral("Japanese title");
  place(hovered, QRect(946, 250, 300, 230), false, true);
  // Row 3: the hero (with its row of pills), wide, tiny and short forms.
  auto* hero = place(pictureItem(QStringLiteral("hero"), CellStatus::needsYou, QStringLiteral("Review the release notes draft")),
                     QRect(14, 500, 340, 300), true);
  // Taken from the placed card and drawn in by 1 px on each side, so 340 x 300 at (14, 500)
  // becomes 338 x 298 at (15, 501). The shadow shape then starts under the card's edge and leaves
  // no gap around it.
  sheet->heroBox = QRectF(hero->geometry()).adjusted(1, 1, -1, -1);
  sheet->heroHue = hue;
  place(pictureItem(QStringLiteral("w"), CellStatus::running, QStringLiteral("Wide card: benchmark the packer")),
        QRect(370, 500, 480, 300));
  place(pictureItem(QStringLiteral("t"), CellStatus::idle, QStringLiteral("Tiny card with a long title that wraps")),
        QRect(862, 500, 160, 200));
  place(pictureItem(QStringLiteral("s1"), CellStatus::running, QStringLiteral("Short card, one line")),
        QRect(1034, 500, 230, 40));
  place(pictureItem(QStringLiteral("s2"), CellStatus::needsYou, QStringLiteral("Short card with two title lines here")),
        QRect(1034, 550, 230, 70));
  place(pictureItem(QStringLiteral("s3"), CellStatus::closed, QStringLiteral("A short closed card")),
        QRect(1034, 630, 230, 56));
  // Row 4: flags, aggregates, a rail and a tether.
  ColonyFlagInput folded;
  folded.project = QStringLiteral("api");
  folded.count = 9;
  folded.hue = hue;
  folded.folded = true;
  folded.needsYou = 3;
  folded.active = true;
  folded.onNew = [] {};
  folded.onRename = [] {};
  folded.onClose = [] {};
  folded.onToggleFold = [] {};
  folded.onGo = [](const QString&) {};
  // The numbers 9 and 4 repeat the counts given to the api and web flags, so the menu agrees with
  // the flags on the sheet.
  folded.destinations = {FlagDestination{9, hue, QStringLiteral("api")}, FlagDestination{4, webHue, QStringLiteral("web")}};
  auto* flagA = new ColonyFlag(sheet);
  flagA->setGeometry(10, 820, 420, 40);
  flagA->setInput(folded);
  flagA->show();
  // Copied from the folded flag, so it keeps the callbacks, the destinations and the needsYou
  // count. Only the fields set below differ.
  ColonyFlagInput open = folded;
  open.project = QStringLiteral("web");
  open.hue = webHue;
  open.folded = false;
  open.active = false;
  open.count = 4;
  auto* flagB = new ColonyFlag(sheet);
  flagB->setGeometry(10, 870, 420, 40);
  flagB->setInput(open);
  flagB->show();
  ColonyFlagInput compact = folded;
  compact.compact = true;
  auto* flagC = new ColonyFlag(sheet);
  flagC->setGeometry(10, 920, 180, 40);
  flagC->setInput(compact);
  flagC->show();
  QList<CanvasItem> members;
  for (int i = 0; i < 12; ++i) {
    // Every third member runs: 0, 3, 6 and 9, which makes 4 running and 8 idle.
    CanvasItem m = pictureItem(QStringLiteral("m%1").arg(i), i % 3 ? CellStatus::idle : CellStatus::running, QString());
    members.append(m);
  }
  auto* small = new AggregateCell(12, hue, members, [] {}, sheet);
  small->setGeometry(450, 820, 200, 80);
  small->show();
  QList<CanvasItem> down;
  for (int i = 0; i < 5; ++i) {
    CanvasItem m = pictureItem(QStringLiteral("d%1").arg(i), CellStatus::unreachable, QString());
    m.machine = QStringLiteral("pi-garage");
    down.append(m);
  }
  // The same twelve members as in the small cell, 120 px high instead of 80, to show what the
  // extra height changes.
  auto* big = new AggregateCell(12, hue, members, [] {}, sheet);
  big->setGeometry(450, 910, 200, 120);
  big->show();
  auto* unreachableCell = new AggregateCell(5, webHue, down, [] {}, sheet);
  unreachableCell->setGeometry(660, 820, 200, 120);
  unreachableCell->show();
  auto* rail = new SpaceRail(sheet);
  SpaceRailInput railIn;
  railIn.projects = axis;
  railIn.paletteAxis = axis;
  // Bands are in column units, not rail pixels: they fill 0 to 900, 920 to 1320 and 1340 to 1360
  // of 1400. On a rail 300 px high, infra's 20 units come to little more than 4 px at an even
  // scale, which tests a very thin band.
  railIn.bands.insert(QStringLiteral("api"), PackRect{0, 0, 500, 900});
  railIn.bands.insert(QStringLiteral("web"), PackRect{0, 920, 500, 400});
  railIn.bands.insert(QStringLiteral("infra"), PackRect{0, 1340, 500, 20});
  railIn.columnHeight = 1400;
  // The visible part runs from 300 to 800 and so lies wholly within the api band.
  railIn.viewTop = 300;
  railIn.viewHeight = 500;
  rail->setGeometry(880, 820, 14, 300);
  rail->setInput(railIn);
  rail->show();
  auto* tetherCard = place(pictureItem(QStringLiteral("tc"), CellStatus::running, QStringLiteral("Tethered card")),
                           QRect(910, 880, 160, 140), false, true);
  // The card ends at x = 1070 and the pane begins at 1110, which leaves 40 px of open backdrop for
  // the tether to cross.
  sheet->tetherPane = QRectF(1110, 820, 160, 300);
  auto* overlay = new Overlay(sheet);
  // Starts at the sheet's origin with the same size, so rects in sheet coordinates can be used in
  // the overlay without mapping.
  overlay->setGeometry(sheet->rect());
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  const QRectF cardRect = QRectF(tetherCard->geometry());
  const QRectF paneRect = sheet->tetherPane;
  // Captured by value because the drawing runs later, whenever the overlay is painted, and must
  // not depend on the locals of this function.
  overlay->draw = [cardRect, paneRect, hue](QPainter& p) {
    PainterPaintSink sink(p);
    CanvasTetherPainter(cardRect, paneRect, hue, 1.0).paint(sink);
  };
  overlay->show();
  overlay->raise();
  harness.settle();
  const QString path = harness.renderToPng(QStringLiteral("canvas_cards_") + theme);
  // Only the file size is checked, as a sign that something was drawn. How the cards look has to
  // be judged by eye.
  EXPECT_GT(QFileInfo(path).size(), 10000) << path.toStdString();

  // The project menu and the card menu, open.
  QTest::mouseClick(flagA->menuButton(), Qt::LeftButton);
  harness.settle();
  // An ASSERT stops here when no menu is open, since the next lines use the pointer. That works
  // because renderSheet returns void, which ASSERT macros require.
  ASSERT_NE(flagA->openMenu(), nullptr);
  const QString menuPath = harness.renderToPng(QStringLiteral("canvas_flag_menu_") + theme, flagA->openMenu());
  EXPECT_GT(QFileInfo(menuPath).size(), 1000);
  // Closed and settled before the card menu opens, so that two popups are never open together.
  flagA->openMenu()->close();
  harness.settle();
  QMenu* cardMenu = showCanvasCardMenu(hero, hero->mapToGlobal(QPoint(40, 40)), hue,
                                       CardMenuCallbacks{[] {}, [] {}, [] {}, [] {}});
  ASSERT_NE(cardMenu, nullptr);
  harness.settle();
  harness.renderToPng(QStringLiteral("canvas_card_menu_") + theme, cardMenu);
  cardMenu->close();
  harness.settle();
}

// Each theme gets a harness of its own, and the theme name in the file names keeps the two sets of
// pictures from overwriting each other.
TEST(CanvasPicturesTest, DarkSheet) { renderSheet(true); }
TEST(CanvasPicturesTest, LightSheet) { renderSheet(false); }

}  // namespace
}  // namespace wendrake
