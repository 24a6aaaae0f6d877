// The image strip's update rule on the fake clock, its tiles, the links bar's
// empty and pinned forms, and the vertical drag relay of both rows.
#include "app/screens/terminal/components/terminal_context_rows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QTest>
#include <QToolButton>

#include "app/screens/terminal/components/terminal_thumbnail_cache.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/scroll_model.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Encodes a one-colour picture in memory. It is 80 by 40, so a square tile has to cope with an
// image that is not square.
QByteArray stripPng(QColor color) {
  QImage image(80, 40, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Ready for paths under "/ready", loading under "/loading", else unavailable.
class ScriptedThumbnails final : public TerminalThumbnailCache {
 public:
  TerminalThumbnail thumbnailFor(const QString&, const std::shared_ptr<DaemonFileService>&, const QString& path) override {
    if (path.startsWith(u"/ready")) return {TerminalThumbnail::Status::ready, stripPng(Qt::darkCyan)};
    // "plain.png" also counts as loading, which gives the tile test a path without any directory.
    if (path.startsWith(u"/loading") || path == u"plain.png") return {TerminalThumbnail::Status::loading, {}};
    return {};
  }
};

QList<TerminalImageRef> stripRefs(std::initializer_list<const char*> paths) {
  QList<TerminalImageRef> out;
  for (const char* p : paths) out.push_back({QString::fromUtf8(p), 1});
  return out;
}

// Every test talks to one strip of 600 by 48 pixels and reads back the list it displays, which can
// differ from the list last passed in.
class TerminalImageStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strip = harness.mount(new TerminalImageStrip);
    strip->resize(600, 48);
  }
  // Each call hands over a full set of inputs. The connection name decides the rule: the same name
  // may delay an empty list, a new one replaces the list at once.
  void show(const char* connection, QList<TerminalImageRef> images) {
    TerminalImageStripInputs in;
    in.images = std::move(images);
    in.thumbnailCache = cache;
    in.connectionId = QString::fromUtf8(connection);
    in.onOpen = [this](QString path) { opened.push_back(path); };
    strip->setInputs(std::move(in));
  }
  QStringList shown() const {
    QStringList out;
    for (const auto& ref : strip->displayed()) out << ref.path;
    return out;
  }

  FakeClock clock;
  testing::WidgetHarness harness;
  std::shared_ptr<ScriptedThumbnails> cache = std::make_shared<ScriptedThumbnails>();
  TerminalImageStrip* strip = nullptr;
  std::vector<QString> opened;
};

TEST_F(TerminalImageStripTest, VanishedImagesStayTwoSecondsAndAListThatComesBackNeverBlinks) {
  show("c1", stripRefs({"/ready/a.png", "/ready/b.png"}));
  show("c1", {});
  EXPECT_EQ(shown(), (QStringList{"/ready/a.png", "/ready/b.png"}));
  // The clear is due 2000 ms after the first empty list. It is still pending at 1500 ms, when the
  // list with b arrives, cancels it and replaces the old images, so a goes without a further wait.
  EXPECT_TRUE(strip->clearPending());
  clock.advance(Millis(1500));
  show("c1", {});  // an empty update does not restart the clear
  show("c1", stripRefs({"/ready/b.png"}));
  EXPECT_FALSE(strip->clearPending());
  // Well past the time the cancelled clear was due, b is still there.
  clock.advance(Millis(3000));
  EXPECT_EQ(shown(), (QStringList{"/ready/b.png"}));

  show("c1", {});
  clock.advance(Millis(1999));
  EXPECT_EQ(shown().size(), 1);
  clock.advance(Millis(1));
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_FALSE(strip->clearPending());
  // An empty strip asks for no space at all, so the layout around it can close up.
  EXPECT_EQ(strip->sizeHint(), QSize(0, 0));
}

TEST_F(TerminalImageStripTest, AConnectionSwitchReplacesAtOnceAndDropsTheOldClear) {
  show("c1", stripRefs({"/ready/a.png"}));
  show("c1", {});
  ASSERT_TRUE(strip->clearPending());
  // An empty list normally waits two seconds, but under a new connection it must not, or images of
  // the old one would stay on show.
  show("c2", {});
  EXPECT_TRUE(shown().isEmpty()) << "the new connection's empty list shows at once";
  EXPECT_FALSE(strip->clearPending());
  show("c2", stripRefs({"/ready/c.png"}));
  // 2500 ms is more than the 2000 ms of the c1 clear, so a timer left running would have emptied
  // the c2 list by now.
  clock.advance(Millis(2500));
  EXPECT_EQ(shown(), (QStringList{"/ready/c.png"})) << "the old clear never fires";
  show("c2", {});
  EXPECT_TRUE(strip->clearPending()) << "and does not block a later one";
  clock.advance(Millis(2000));
  EXPECT_TRUE(shown().isEmpty());
}

TEST_F(TerminalImageStripTest, OnlyAvailableThumbnailsGetTilesThatOpenTheirPath) {
  show("c1", stripRefs({"/gone/x.png", "/ready/deep/a.png", "plain.png", "/loading/l.png"}));
  harness.settle();
  // The unavailable path gets no tile, the loading ones do, and the order of the list is kept.
  EXPECT_EQ(strip->tilePaths(), (QStringList{"/ready/deep/a.png", "plain.png", "/loading/l.png"}));
  auto* tile = harness.find<QToolButton>(QStringLiteral("terminal-image-tile:/ready/deep/a.png"));
  ASSERT_NE(tile, nullptr);
  // The tip shows only the last part of the path; a path without a slash is shown whole.
  EXPECT_EQ(tile->toolTip(), "a.png");
  EXPECT_EQ(harness.find<QToolButton>(QStringLiteral("terminal-image-tile:plain.png"))->toolTip(), "plain.png");
  EXPECT_EQ(tile->size(), QSize(40, 40));
  EXPECT_EQ(strip->sizeHint().height(), 48);
  harness.renderToPng(QStringLiteral("terminal_image_strip"), strip);
  // The tile keeps its identity when the list changes around it.
  show("c1", stripRefs({"/ready/new.png", "/ready/deep/a.png"}));
  harness.settle();
  // Comparing pointers shows that the widget itself was reused and not rebuilt. The click below
  // then proves that it still opens its own path after moving to second place.
  EXPECT_EQ(harness.find<QToolButton>(QStringLiteral("terminal-image-tile:/ready/deep/a.png")), tile);
  QTest::mouseClick(tile, Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<QString>{"/ready/deep/a.png"}));

  show("c1", stripRefs({"/gone/only.png"}));
  harness.settle();
  EXPECT_TRUE(strip->tilePaths().isEmpty());
  EXPECT_TRUE(strip->isHidden()) << "no tile: the strip takes no space";
}

TEST(TerminalDragRelay, MovesByTheDragWithinTheExtentsAndNotWithNothingToScroll) {
  struct Case {
    double max;
    double start;
    double dy;
    double expected;
  };
  // The new offset is start - dy, held between 0 and max: 200 - 50 = 150, 200 + 80 = 280, 20 - 100
  // stops at 0, and 480 + 100 stops at 500.
  const Case cases[] = {
      {0, 0, -30, 0},       // nothing to scroll
      {500, 200, 50, 150},  // dragging down lowers the offset
      {500, 200, -80, 280},
      {500, 20, 100, 0},    // stops at the top
      {500, 480, -100, 500},
  };
  for (const auto& c : cases) {
    ScrollModel scroll;
    // The range has to be set before the offset, which is meant to lie inside it.
    scroll.applyDimensions(0, c.max, 300);
    scroll.correctOffset(c.start);
    relayTerminalVerticalDrag(&scroll, c.dy);
    EXPECT_EQ(scroll.offset(), c.expected) << c.start << " by " << c.dy;
  }
  relayTerminalVerticalDrag(nullptr, 10);  // no position: nothing
}

TEST(TerminalLinksBar, EmptyTakesNoSpacePinnedAloneShowsAndADragScrollsWithoutClicking) {
  testing::WidgetHarness harness;
  ScrollModel scroll;
  scroll.applyDimensions(0, 1000, 300);
  scroll.correctOffset(500);
  // The bar gets a function that returns the scroll model, not the model itself, so it can ask for
  // the position when a drag needs it.
  auto* empty = harness.mount(new TerminalLinksBar({}, {}, [&] { return &scroll; }));
  EXPECT_EQ(empty->sizeHint(), QSize(0, 0));
  EXPECT_TRUE(empty->isHidden());

  auto* pin = new QToolButton;
  pin->setObjectName(QStringLiteral("pinned-chip"));
  pin->setText(QStringLiteral("lock"));
  auto* pinnedOnly = harness.mount(new TerminalLinksBar({}, {pin}, [&] { return &scroll; }));
  // Chips wrap, so the height depends on the width: the width is chosen first and the matching
  // height asked for.
  pinnedOnly->resize(400, pinnedOnly->heightForWidth(400));
  EXPECT_TRUE(pinnedOnly->isVisible());
  EXPECT_GE(pinnedOnly->height(), TerminalLinksBar::kMinHeight);
  // Past the middle of a 400 pixel bar, a lone chip cannot be standing at the start.
  EXPECT_GT(pin->x(), 200) << "pinned chips stand at the end";

  std::vector<QWidget*> chips;
  int clicks = 0;
  for (int i = 0; i < 12; ++i) {
    auto* chip = new QToolButton;
    chip->setText(QStringLiteral("chip number %1").arg(i));
    QObject::connect(chip, &QToolButton::clicked, [&] { ++clicks; });
    chips.push_back(chip);
  }
  auto* bar = harness.mount(new TerminalLinksBar(chips, {}, [&] { return &scroll; }));
  bar->resize(400, bar->heightForWidth(400));
  EXPECT_GT(bar->height(), TerminalLinksBar::kMinHeight) << "the chips wrap onto more rows";
  EXPECT_GT(chips.back()->y(), chips.front()->y());
  harness.renderToPng(QStringLiteral("terminal_links_bar"), bar);

  QWidget* chip = chips.front();
  const QPoint at = chip->rect().center();
  // The plain click comes first to show that the chip reacts; only then does an unchanged count
  // after the drag mean anything.
  QTest::mouseClick(chip, Qt::LeftButton, {}, at);
  EXPECT_EQ(clicks, 1) << "a tap reaches the chip";
  QTest::mousePress(chip, Qt::LeftButton, {}, at);
  // Six moves lead 60 pixels down from the press point. They go to the chip, not to the bar, so
  // the bar has to notice a drag that begins on one of its children.
  for (int dy = 10; dy <= 60; dy += 10) {
    QMouseEvent move(QEvent::MouseMove, at + QPoint(0, dy), chip->mapToGlobal(at + QPoint(0, dy)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chip, &move);
  }
  QTest::mouseRelease(chip, Qt::LeftButton, {}, at + QPoint(0, 60));
  EXPECT_EQ(clicks, 1) << "a drag is not a tap";
  EXPECT_LT(scroll.offset(), 500) << "dragging down scrolls toward the top";
  // A full relay gives 500 - 60 = 440. The two bounds allow less than that to be passed on, but
  // not more.
  EXPECT_GE(scroll.offset(), 440);
}

}  // namespace
}  // namespace wendrake
