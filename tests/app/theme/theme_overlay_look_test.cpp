/*
 * Draws real dialogs, sheets and snack bars in both themes and compares single pixels with the
 * expected colours. For each theme the look is made current first, then a window with an overlay
 * host is opened, an overlay is shown, and the window is rendered to a PNG and read back. The
 * current look is shared by the whole process, so the fixture puts a default one back afterwards.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/theme/app_theme.h"
#include "app/theme/design_colors.h"
#include "app/theme/theme_overlay_look.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/overlay_look.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

QColor hex(const char* name) { return QColor(QString::fromLatin1(name)); }

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white;
// alpha is ignored. The limit of 45 used below allows 15 per channel.
int colourDistance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colours each theme gives the overlays.
struct ThemeCase {
  const char* name;
  bool dark;
  QColor dialogBackground, dialogBorder, sheetBackground;
  QColor snackBarBackground, snackBarBorder, snackBarAction;
  // Expected for the dialog title, the sheet title and the snack bar message alike; only the
  // action has a colour of its own.
  QColor text;
};

// Reads the accent when called, so it has to run after the fixture's reset. The other colours are
// literals, not taken from the theme, so that a wrong theme value cannot confirm itself.
ThemeCase themeCases(bool dark) {
  if (dark) {
    return {"dark", true, hex("#1A1A21"), hex("#34333B"), hex("#1B1D24"), hex("#1A1A21"), hex("#414048"),
            DesignColors::primary(), hex("#F1F4EF")};
  }
  return {"light", false, hex("#FDFDF8"), hex("#DDE1DA"), hex("#FDFDF8"), hex("#FDFDF8"), hex("#C9D1C8"),
          DesignColors::primaryDark(), hex("#131716")};
}

// A window showing a page in the theme's colours with an overlay host over it.
class ThemeOverlayLookTest : public ::testing::Test {
 protected:
  void SetUp() override { DesignColors::reset(); }
  // The window and its overlays go first, and the look is replaced only once no widget is left
  // that was built with it.
  void TearDown() override {
    harness_.reset();
    OverlayLook::setCurrent(OverlayLook{});
  }

  // Called once per theme. Assigning the new harness destroys the previous window, so widget
  // pointers from the earlier pass must not be used again.
  void open(const ThemeData& theme) {
    harness_ = std::make_unique<testing::WidgetHarness>(std::vector<Override>{}, QSize(480, 640));
    auto* page = new QWidget;
    page->setPalette(theme.palette());
    // A plain child widget does not paint its palette background by itself; without this the
    // pixels around the overlays would not show the theme's page colour.
    page->setAutoFillBackground(true);
    harness_->mount(page);
    host_ = new OverlayHost(&harness_->window());
    harness_->settle();
  }

  // Goes through the written file, which leaves a picture to look at when a check fails. RGB32
  // makes each pixel opaque, so it can be compared directly with the expected colours. The null
  // check is an EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
  QImage picture(const QString& name) {
    harness_->settle();
    const QString path = harness_->renderToPng(name);
    QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    return image.convertToFormat(QImage::Format_RGB32);
  }

  // Widget positions are in logical pixels, the image in device pixels: at a ratio of 2, window
  // position (8, 100) is read at (16, 200).
  QColor at(const QImage& image, QWidget* widget, QPoint pos) const {
    const QPoint p = widget->mapTo(&harness_->window(), pos) * harness_->window().devicePixelRatioF();
    return image.pixelColor(p);
  }

  // The pixel inside `widget` that differs most from `background`: the ink of its text.
  QColor ink(const QImage& image, QWidget* widget, const QColor& background) const {
    // Starts at distance 0, so a widget without visible text returns the background itself, and
    // the comparison with the text colour then fails.
    QColor best = background;
    for (int y = 0; y < widget->height(); ++y) {
      for (int x = 0; x < widget->width(); ++x) {
        const QColor c = at(image, widget, {x, y});
        if (colourDistance(c, background) > colourDistance(best, background)) best = c;
      }
    }
    return best;
  }

  // Thin strokes consist mostly of antialiased edge pixels blended with the background. Large bold
  // ones have solid cores, where ink() can find the true text colour. The label has no parent
  // until a layout takes it.
  static QLabel* bigText(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(26);
    font.setBold(true);
    label->setFont(font);
    return label;
  }

  FakeClock clock_;
  std::unique_ptr<testing::WidgetHarness> harness_;
  // Owned by the harness window as its Qt parent, so it is not deleted here and is valid only
  // while that window lives.
  OverlayHost* host_ = nullptr;
};

TEST_F(ThemeOverlayLookTest, DialogsSheetsAndSnackBarsWearTheThemeInForce) {
  for (const bool dark : {true, false}) {
    const ThemeCase c = themeCases(dark);
    SCOPED_TRACE(c.name);
    const ThemeData theme = dark ? AppTheme::dark() : AppTheme::light();
    OverlayLook::setCurrent(overlayLookFor(theme));
    open(theme);
    const QString suffix = QString::fromLatin1(c.name);

    // Dialog: its panel, its 1 px border, and text readable on it.
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(24, 24, 24, 24);
    QLabel* title = bigText(QStringLiteral("Discard draft?"));
    column->addWidget(title);
    // Started without waiting, since the result arrives only when the dialog is closed; the check
    // after close() confirms that it did.
    auto dialogClosed = testing::start(host_->showDialog(form));
    QWidget* dialog = harness_->find(QStringLiteral("dialog"));
    ASSERT_NE(dialog, nullptr);
    QImage image = picture(QStringLiteral("overlay_dialog_") + suffix);
    // Eight pixels in lies past the 1 px border but still inside the 24 px margin, so neither
    // border nor text can be hit.
    EXPECT_EQ(at(image, dialog, {8, dialog->height() / 2}), c.dialogBackground);
    EXPECT_EQ(at(image, dialog, {0, dialog->height() / 2}), c.dialogBorder);
    EXPECT_EQ(at(image, dialog, {dialog->width() / 2, 0}), c.dialogBorder);
    EXPECT_EQ(at(image, dialog, {dialog->width() - 1, dialog->height() / 2}), c.dialogBorder);
    // The corner pixel lies outside the curve and shows what is behind the dialog.
    EXPECT_NE(at(image, dialog, {0, 0}), c.dialogBorder) << "rounded corners";
    EXPECT_LE(colourDistance(ink(image, title, c.dialogBackground), c.text), 45);
    OverlayHost::close(form);
    harness_->settle();
    ASSERT_TRUE(dialogClosed->has_value());

    // Modal bottom sheet: top corners round, bottom corners square, no border.
    auto* sheetContent = new QWidget;
    auto* sheetColumn = new QVBoxLayout(sheetContent);
    sheetColumn->setContentsMargins(24, 24, 24, 24);
    QLabel* sheetTitle = bigText(QStringLiteral("New work"));
    sheetColumn->addWidget(sheetTitle);
    // A fixed height keeps the samples at mid-height and at the bottom edge well away from the
    // rounded top corners.
    sheetContent->setFixedHeight(220);
    auto sheetClosed = testing::start(host_->showModalBottomSheet(sheetContent));
    QWidget* sheet = harness_->find(QStringLiteral("modalBottomSheet"));
    ASSERT_NE(sheet, nullptr);
    image = picture(QStringLiteral("overlay_sheet_") + suffix);
    // The topmost row already has the fill colour, which shows that the sheet has no border line.
    EXPECT_EQ(at(image, sheet, {sheet->width() / 2, 0}), c.sheetBackground);
    EXPECT_EQ(at(image, sheet, {0, sheet->height() / 2}), c.sheetBackground);
    EXPECT_EQ(at(image, sheet, {0, sheet->height() - 1}), c.sheetBackground) << "square bottom corners";
    EXPECT_NE(at(image, sheet, {0, 0}), c.sheetBackground) << "round top corners";
    EXPECT_LE(colourDistance(ink(image, sheetTitle, c.sheetBackground), c.text), 45);
    OverlayHost::close(sheetContent);
    harness_->settle();
    ASSERT_TRUE(sheetClosed->has_value());

    // Snack bar with an action.
    host_->snackBars().show({.text = QStringLiteral("Draft saved"), .actionLabel = QStringLiteral("UNDO")});
    harness_->settle();
    QWidget* bar = harness_->find(QStringLiteral("snackBar"));
    auto* barText = harness_->find<QLabel>(QStringLiteral("snackBarText"));
    QWidget* action = harness_->find(QStringLiteral("snackBarAction"));
    ASSERT_TRUE(bar && barText && action);
    // The snack bar makes its own label and action, so their fonts can be enlarged only once it is
    // shown. picture() settles again before drawing, which lets the new sizes take effect.
    QFont barFont = barText->font();
    barFont.setPixelSize(22);
    barFont.setBold(true);
    barText->setFont(barFont);
    action->setFont(barFont);
    image = picture(QStringLiteral("overlay_snack_bar_") + suffix);
    EXPECT_EQ(at(image, bar, {6, bar->height() / 2}), c.snackBarBackground);
    EXPECT_EQ(at(image, bar, {0, bar->height() / 2}), c.snackBarBorder);
    EXPECT_EQ(at(image, bar, {bar->width() / 2, bar->height() - 1}), c.snackBarBorder);
    EXPECT_LE(colourDistance(ink(image, barText, c.snackBarBackground), c.text), 45);
    EXPECT_LE(colourDistance(ink(image, action, c.snackBarBackground), c.snackBarAction), 45);
    // Takes the bar away before the next pass opens a new window in the other theme.
    host_->snackBars().clear();
    harness_->settle();
  }
}

}  // namespace
}  // namespace wendrake
