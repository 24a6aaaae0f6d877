/*
 * Checks the pieces that widgets get their look from: children matched to keys, icon pixmaps, the
 * terminal font and text measurement. The KeyedChildren tests rebuild from changed key lists and
 * tell a kept widget from a new one by its pointer and by a count of create calls. The other tests
 * look at the pixels, the resolved font or the measured lines.
 */
#include <gtest/gtest.h>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include "runtime/ui/fonts.h"
#include "runtime/ui/icons.h"
#include "runtime/ui/keyed_children.h"
#include "runtime/ui/text_measure.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

TEST(KeyedChildren, SurvivingKeysKeepTheirWidgetsInTheNewOrder) {
  testing::WidgetHarness harness;
  auto* host = harness.mount(new QWidget);
  auto* layout = new QHBoxLayout(host);
  KeyedChildren children(layout);
  int created = 0;
  auto create = [&](const QString& key) {
    ++created;
    auto* label = new QLabel(key);
    label->setObjectName(key);
    return label;
  };
  children.rebuild({"slot-1", "slot-2", "slot-3"}, create);
  QPointer<QWidget> slot3 = children.widgetFor("slot-3");
  QPointer<QWidget> slot1 = children.widgetFor("slot-1");
  QPointer<QWidget> slot2 = children.widgetFor("slot-2");

  // slot-3 is named twice: the first place counts and the second is dropped. Only slot-4 is new,
  // so the create count goes from 3 to 4.
  children.rebuild({"slot-3", "slot-4", "slot-1", "slot-3"}, create);
  harness.settle();
  // Pushes through deletions queued by deleteLater, so that slot2 is checked after the widget of
  // the dropped key has gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(children.widgetFor("slot-3"), slot3.data());
  EXPECT_EQ(children.widgetFor("slot-1"), slot1.data());
  EXPECT_TRUE(slot2.isNull());
  EXPECT_EQ(created, 4);
  EXPECT_EQ(children.keys(), (QStringList{"slot-3", "slot-4", "slot-1"}));
  EXPECT_EQ(layout->indexOf(slot3), 0);
  EXPECT_EQ(layout->indexOf(slot1), 2);

  const QImage picture(harness.renderToPng(QStringLiteral("keyed_children")));
  // The picture is in device pixels and the window size in logical ones, hence the ratio.
  EXPECT_EQ(picture.size(), harness.window().size() * harness.window().devicePixelRatio());
}

TEST(KeyedChildren, HandPlacedChildrenKeepTheirWidgetsAndStackInKeyOrder) {
  testing::WidgetHarness harness;
  auto* host = harness.mount(new QWidget);
  KeyedChildren children(host);
  int created = 0;
  auto create = [&](const QString& key) {
    ++created;
    auto* w = new QWidget(host);
    w->setObjectName(key);
    w->setGeometry(0, 0, 50, 50);  // all in one place: the stacking decides what shows
    return w;
  };
  children.rebuild({"a", "b"}, create);
  QPointer<QWidget> a = children.widgetFor("a");
  // Only the order changes, so nothing is created, and a has to be raised above b although it is
  // the older widget.
  children.rebuild({"b", "a"}, create);
  EXPECT_EQ(children.widgetFor("a"), a.data());
  EXPECT_EQ(created, 2);
  EXPECT_EQ(host->childAt(10, 10), a.data());  // later keys on top
  children.rebuild({"a"}, create);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(host->findChild<QWidget*>("b"), nullptr);
  EXPECT_TRUE(a->isVisible());
}

TEST(Icons, EveryIconRendersInTheGivenColour) {
  for (IconName name : {IconName::storageBox, IconName::folderOpen, IconName::bolt, IconName::gear}) {
    const QPixmap pm = Icons::pixmap(name, QColor("#ff0000"), 24, 2.0);
    ASSERT_FALSE(pm.isNull()) << Icons::resourcePath(name).toStdString();
    // A size of 24 at a ratio of 2.0 makes 48 device pixels a side.
    EXPECT_EQ(pm.size(), QSize(48, 48));
    const QImage image = pm.toImage();
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
      for (int x = 0; x < image.width() && !red; ++x) {
        const QColor c = image.pixelColor(x, y);
        // One nearly opaque, nearly pure red pixel is enough. The margins allow for smoothing at
        // the edges of the shape.
        red = c.alpha() > 200 && c.red() > 200 && c.green() < 40 && c.blue() < 40;
      }
    EXPECT_TRUE(red) << Icons::resourcePath(name).toStdString();
  }
}

TEST(Fonts, TerminalFontIsJetBrainsMonoWithFixedPitch) {
  ASSERT_TRUE(Fonts::isInstalled(QString::fromLatin1(Fonts::kTerminalFamily)));
  // QFontInfo describes the font that was really matched, so a silent substitute would fail here
  // although the request named the right family.
  const QFontInfo info(Fonts::terminal(12));
  EXPECT_EQ(info.family(), QString::fromLatin1(Fonts::kTerminalFamily));
  EXPECT_TRUE(info.fixedPitch());
  EXPECT_TRUE(Fonts::terminal(12).families().contains(QString::fromLatin1(Fonts::kTerminalFallback)));
}

TEST(TextMeasure, WrapsCutsAndScalesLineHeight) {
  const QFont font = Fonts::terminal(12);
  const TextMetrics one = measureText(QStringLiteral("abcdef"), font);
  EXPECT_EQ(one.lineCount, 1);
  EXPECT_FALSE(one.truncated);

  // The pitch is fixed, so a sixth of the width of six letters is the width of any one.
  const qreal charWidth = one.size.width() / 6;
  TextMeasureOptions wrap;
  // The half character is slack against rounding: 10 letters fit and 11 do not, so 25 letters
  // break into 10, 10 and 5.
  wrap.wrapWidth = charWidth * 10.5;
  const TextMetrics wrapped = measureText(QString(25, QLatin1Char('x')), font, wrap);
  EXPECT_EQ(wrapped.lineCount, 3);
  EXPECT_LE(wrapped.size.width(), wrap.wrapWidth + 1);

  wrap.maxLines = 2;
  wrap.lineHeightFactor = 1.5;
  const TextMetrics cut = measureText(QString(25, QLatin1Char('x')), font, wrap);
  EXPECT_EQ(cut.lineCount, 2);
  EXPECT_TRUE(cut.truncated);
  // The factor applies to the natural line height and the product is rounded up. The tolerance of
  // 1 covers rounding in the measured height itself.
  EXPECT_NEAR(cut.lineHeight, std::ceil(one.lineHeight / 1.0 * 1.5), 1.0);
  EXPECT_DOUBLE_EQ(cut.size.height(), cut.lineHeight * 2);

  EXPECT_EQ(measureText(QStringLiteral("a\nb\nc"), font).lineCount, 3);
}

}  // namespace
}  // namespace wendrake
