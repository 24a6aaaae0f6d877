// The annotator: decoding (and its error path), strokes, undo and clear, the
// enabled states, Send without marks, and the capture at the image's pixel width.
#include "app/screens/terminal/image_annotator_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/components/app_button.h"
#include "runtime/ui/navigator.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using testing::waitFor;

// Writes its own image files into a temporary folder and mounts pages on them. The folder is
// declared before the harness, so it is removed only after the harness has gone.
class ImageAnnotatorTest : public ::testing::Test {
 protected:
  QString writeImage(int width, int height, const char* name = "shot.png") {
    QImage image(width, height, QImage::Format_RGB32);
    // The dark fill has little red in it, so pixels of a red stroke are easy to tell from the
    // picture.
    image.fill(QColor(20, 40, 60));
    const QString path = dir.filePath(QString::fromUtf8(name));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  QString writeBytes(const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // The file closes when f goes out of scope on return, so the bytes are written out before a
    // page opens the path.
    return path;
  }
  // Mounts the page so its canvas box is `boxWidth` wide and waits for the decode.
  ImageAnnotatorScreen* mountDecoded(const QString& path, int boxWidth = 600) {
    auto* page = harness.mount(new ImageAnnotatorScreen(path, QStringLiteral("shot.png")));
    // The page has a margin on both sides of the canvas, so adding it twice leaves exactly
    // boxWidth for the canvas.
    page->setFixedSize(boxWidth + 2 * ImageAnnotatorScreen::kCanvasMargin, 900);
    // The wait ends on an image or on an error, so the same helper serves files that cannot be
    // decoded.
    EXPECT_TRUE(waitFor([&] { return page->image().has_value() || page->decodeError().has_value(); }));
    harness.settle();
    return page;
  }

  QTemporaryDir dir;
  testing::WidgetHarness harness;
};

TEST_F(ImageAnnotatorTest, A3000PixelImageInA600PixelCanvasGivesAThirtyPixelLineForASixPixelStroke) {
  auto* page = mountDecoded(writeImage(3000, 1500));
  ASSERT_TRUE(page->image().has_value());
  ASSERT_NEAR(page->canvasRect().width(), 600, 0.5);
  // The canvas shows the image at 600 / 3000, so captured sizes grow five times: the 6 pixel
  // stroke becomes 30, y 150 becomes 750, and the line runs from x 500 to 2500.
  page->startStroke(QPointF(100, 150));
  page->addPoint(QPointF(500, 150));
  harness.renderToPng(QStringLiteral("image_annotator"), page);
  page->sendAnnotated();
  ASSERT_TRUE(page->outcome().has_value());
  // The outcome has two levels: the outer optional is filled once the page is finished, and the
  // inner one is empty when the user discarded the image.
  const auto& result = *page->outcome();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->annotated);
  ASSERT_TRUE(result->pngBytes.has_value());
  const QImage out = QImage::fromData(*result->pngBytes, "PNG");
  EXPECT_EQ(out.width(), 3000);
  EXPECT_EQ(out.height(), 1500);
  // The line at x = 1500 (canvas x 300): red from y 750 - 15 to 750 + 15.
  int red = 0;
  for (int y = 700; y < 800; ++y) {
    const QColor c = out.pixelColor(1500, y);
    if (c.red() > 200 && c.green() < 100) ++red;
  }
  // One pixel of tolerance leaves room for softened edges of the line.
  EXPECT_NEAR(red, 30, 1);
}

TEST_F(ImageAnnotatorTest, StrokesTakeTheToolsOfTheirStartAndUndoAndClearFollowTheList) {
  auto* page = mountDecoded(writeImage(400, 300));
  auto* undo = harness.find<QWidget>(QStringLiteral("annotator-undo"));
  auto* clear = harness.find<QWidget>(QStringLiteral("annotator-clear"));
  auto* send = harness.find<AppButton>(QStringLiteral("annotator-send"));
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(clear->isEnabled());
  EXPECT_TRUE(send->isEnabled()) << "Send works without marks";
  EXPECT_EQ(send->text(), "Send");

  page->startStroke(QPointF(10, 10));  // no point after the start: a dot
  // The tools change after the first stroke has begun, which must leave that stroke with the
  // default colour and width 6.
  page->setColor(QColor::fromRgba(0xFF22C55E));
  page->setStrokeWidth(12.0);
  page->startStroke(QPointF(20, 20));
  page->addPoint(QPointF(40, 40));
  ASSERT_EQ(page->strokes().size(), 2u);
  EXPECT_EQ(page->strokes()[0].points.size(), 1u);
  EXPECT_EQ(page->strokes()[0].color, QColor::fromRgba(0xFFEF4444));
  EXPECT_EQ(page->strokes()[0].width, 6.0);
  EXPECT_EQ(page->strokes()[1].color, QColor::fromRgba(0xFF22C55E));
  EXPECT_EQ(page->strokes()[1].width, 12.0);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_EQ(send->text(), "Send with markup");

  page->undo();
  ASSERT_EQ(page->strokes().size(), 1u);
  EXPECT_EQ(page->strokes()[0].width, 6.0) << "newest first";
  page->clear();
  EXPECT_TRUE(page->strokes().empty());
  // Undo on an empty list does nothing, so calling it once too often is harmless.
  page->undo();
  EXPECT_TRUE(page->strokes().empty());
  EXPECT_FALSE(undo->isEnabled());

  // Drawing with the pointer on the canvas.
  QWidget* canvas = harness.find<QWidget>(QStringLiteral("annotator-canvas"));
  // Mouse events use the canvas widget's own coordinates, so its position is taken off the centre
  // of the image area.
  const QPoint inside = (page->canvasRect().center() - QPointF(canvas->pos())).toPoint();
  QTest::mousePress(canvas, Qt::LeftButton, {}, inside);
  QMouseEvent move(QEvent::MouseMove, inside + QPoint(30, 5), canvas->mapToGlobal(inside + QPoint(30, 5)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &move);
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, inside + QPoint(30, 5));
  ASSERT_EQ(page->strokes().size(), 1u);
  // The press gives the first point and the move the second; the release adds none.
  EXPECT_EQ(page->strokes()[0].points.size(), 2u);
}

TEST_F(ImageAnnotatorTest, SendWithoutStrokesAndUndecodableFilesReturnTheImageUnchanged) {
  auto* page = mountDecoded(writeImage(200, 100));
  page->sendAnnotated();
  ASSERT_TRUE(page->outcome().has_value());
  // Without strokes no picture is rendered: the result holds no bytes, and annotated is false.
  EXPECT_EQ(*page->outcome(), (ImageAnnotationResult{false, std::nullopt}));

  // HEIC has no reader here: the decode-error path, and Send still returns unchanged.
  auto* heic = mountDecoded(writeBytes("photo.heic", QByteArray("\0\0\0\x18" "ftypheic", 12) + QByteArray(64, 'x')));
  // The literal above is split after \x18 because the f that follows is a hex digit and would join
  // the escape. The length 12 is given because the data starts with null bytes, which would
  // otherwise end it.
  ASSERT_TRUE(heic->decodeError().has_value());
  EXPECT_FALSE(heic->image().has_value());
  // Even a stroke started on a page without an image must not lead to an annotated result.
  heic->startStroke(QPointF(1, 1));
  heic->sendAnnotated();
  EXPECT_EQ(*heic->outcome(), (ImageAnnotationResult{false, std::nullopt}));

  auto* discarded = mountDecoded(writeImage(50, 50, "d.png"));
  // The button is looked up inside this page, since the pages mounted earlier in the test have
  // buttons of the same name.
  QTest::mouseClick(discarded->findChild<QWidget*>(QStringLiteral("annotator-discard")), Qt::LeftButton);
  ASSERT_TRUE(discarded->outcome().has_value());
  EXPECT_FALSE(discarded->outcome()->has_value()) << "discarded: no result";
}

TEST_F(ImageAnnotatorTest, ThePageGivesItsResultToTheNavigatorAndClosingWhileDecodingKeepsNothing) {
  auto* navigator = harness.mount(new Navigator(new QWidget, QStringLiteral("home")));
  navigator->resize(700, 900);
  const QString path = writeImage(300, 200);
  // The call is started without waiting for its end, because its result comes only after the page
  // has been answered below.
  auto result = testing::start(ImageAnnotatorScreen::open(*navigator, path, QStringLiteral("shot.png")));
  auto* page = qobject_cast<ImageAnnotatorScreen*>(navigator->currentPage());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitFor([&] { return page->image().has_value(); }));
  page->sendUnchanged();
  ASSERT_TRUE(waitFor([&] { return result->has_value(); }));
  // The first star reaches the slot that the started call fills, the second the value in it. The
  // page's answer travels through the navigator as a QVariant and has to be converted back.
  const QVariant& returned = **result;
  ASSERT_TRUE(returned.canConvert<ImageAnnotationResult>());
  EXPECT_FALSE(returned.value<ImageAnnotationResult>().annotated);

  // A page closed before its decode finished: the late result must not reach it
  // (the sanitizer build sees a use after free otherwise).
  QPointer<ImageAnnotatorScreen> closing = new ImageAnnotatorScreen(path, QStringLiteral("shot.png"));
  // The page is deleted before the event loop runs again; settle then gives a late decode result
  // the chance to arrive.
  delete closing.data();
  harness.settle();
  EXPECT_TRUE(closing.isNull());
}

TEST(ImageAnnotatorNames, PicturesOfTheUploadSheetInAnyCase) {
  // Only the last extension counts, in any case, so "x.tar.png" is accepted.
  for (const char* yes : {"a.png", "B.JPG", "c.jpeg", "d.Gif", "e.webp", "IMG_1.HEIC", "f.bmp", "x.tar.png"})
    EXPECT_TRUE(isAnnotatableImageName(QString::fromUtf8(yes))) << yes;
  // "a.png.txt" fails on its last extension, and "png" has no dot and so no extension at all.
  for (const char* no : {"a.svg", "png", "a.png.txt", "notes", "a.tiff", ""})
    EXPECT_FALSE(isAnnotatableImageName(QString::fromUtf8(no))) << no;
}

}  // namespace
}  // namespace wendrake
