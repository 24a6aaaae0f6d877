/*
 * Builds the rows, legend entries, pill and close button of the category sheet as ready-made
 * widgets. The functions take plain usage data, format it with the shared text helpers and return
 * a widget owned by the given parent. Both kinds of row work alike: they add received and sent
 * bytes, draw the sum as a share bar against a total from the caller, and spell out the two
 * directions in a muted line below. Nothing is updated later, so new data needs new rows.
 */
#include "app/screens/settings/data_usage_sheet_rows.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"
#include "app/screens/settings/data_usage_detail_sheet.h"
#include "app/screens/settings/data_usage_formats.h"
#include "app/screens/settings/data_usage_parts.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

constexpr int kDetailBucketBarHeight = 7;
constexpr int kDetailEstimateBarHeight = 6;
constexpr int kDetailBadgeSize = 28;
// Also sets the indent of the second line in a bucket row, so both change together.
constexpr int kDetailTimeColumnWidth = 52;
constexpr int kDetailBytesColumnWidth = 72;
constexpr int kDetailLegendDot = 9;
const QString kDetailSeparator = QStringLiteral("  |  ");

// Works on a copy of the shared monospace style; equal digit widths keep times and byte counts
// aligned from row to row.
TextStyle detailMono(double size, bool bold = false) {
  TextStyle style = AppTheme::jetBrainsMono11();
  style.size = size;
  if (bold) style.weight = 700;
  return style;
}

}  // namespace

namespace {

// A rounded, faintly outlined text.
class DetailPill : public QWidget, public Themed {
 public:
  // The margins around the label give the pill its size; the outline is painted over the whole
  // widget.
  DetailPill(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromLatin1(kUsageSheetPillName));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    text_ = new ThemedLabel(text, sizedRole(AppTheme::dark().text.labelMedium, kSmallTextSize), ColorRole::text, this);
    row->addWidget(text_);
  }
  QString text() const { return text_->text(); }
  void applyTheme(const ThemeData& theme) override {
    // Stored for paintEvent, which has no theme at hand.
    border_ = withOpacity(theme.colors.outline, 0.5);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Rounded by half the inset height, a hair tighter than a pill.
    paintHairlineBox(p, rect(), border_, Qt::NoBrush, (height() - 1) / 2.0);
  }

 private:
  ThemedLabel* text_;
  QColor border_;
};

// The kind's icon on a 28 px badge of its colour at 16 %.
class OverheadKindBadge : public QWidget {
 public:
  // The colour belongs to the overhead kind and not to the theme, so the badge needs no
  // applyTheme.
  OverheadKindBadge(Glyph glyph, const QColor& color, QWidget* parent) : QWidget(parent), glyph_(glyph), color_(color) {
    setFixedSize(kDetailBadgeSize, kDetailBadgeSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedFill(p, rect(), withOpacity(color_, 0.16), 7);
    // An inset of 5 px on each side leaves 28 - 10 = 18 px for the icon, centred on the badge.
    paintGlyph(p, glyph_, color_, QRectF(5, 5, kDetailBadgeSize - 10, kDetailBadgeSize - 10));
  }

 private:
  Glyph glyph_;
  QColor color_;
};

// The icon is a pixmap with the text colour already painted in, so it has to be made again at each
// theme change; a repaint alone would keep the old colour.
class DetailCloseButton : public QToolButton, public Themed {
 public:
  explicit DetailCloseButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFixedSize(36, 36);
    setIconSize(QSize(20, 20));
  }
  // The device pixel ratio is passed along so that the 20 px icon stays sharp on high-density
  // screens.
  void applyTheme(const ThemeData& theme) override { setIcon(QIcon(glyphPixmap(Glyph::close, theme.textColor, 20, devicePixelRatioF()))); }
};

}  // namespace

// Pairs a 9 px swatch with its text; the text is cut with an ellipsis when space is short.
QWidget* usageLegendDot(const QColor& color, const QString& text, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = edgeRow(w, 6);
  row->addWidget(new UsageSwatch(color, kDetailLegendDot, 2.5, w));
  row->addWidget(elidedUsageLabel(text, kSmallTextSize, ColorRole::text, w));
  return w;
}

// The caller picks `scale`, and rows can be compared only if they share it. With 3072 bytes down,
// 1024 up and a scale of 8192, the row shows "4.0 KB", a half-full bar and "3.0 KB down  |  1.0 KB
// up".
QWidget* usageBucketRow(const UsageCategoryDetailPoint& point, UsageRange range, qint64 scale, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(kUsageBucketRowName));
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(2);
  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  auto* time = new ThemedLabel(_formatPointTime(point.startMs, range), detailMono(12), ColorRole::text, w);
  time->setObjectName(QStringLiteral("usageBucketTime"));
  // Fixed widths for the time and the bytes make the bars of all rows start and end at the same
  // place.
  time->setFixedWidth(kDetailTimeColumnWidth);
  first->addWidget(time);
  const qint64 total = point.rxBytes + point.txBytes;
  // A scale of 0 gives an empty bar, as usageShare guards the division. No colour is passed, so
  // the bar uses the accent.
  first->addWidget(new UsageShareBar(usageShare(static_cast<double>(total), static_cast<double>(scale)), std::nullopt,
                                     kDetailBucketBarHeight, w),
                   1);
  auto* bytes = new ThemedLabel(_formatBytes(total), detailMono(12), ColorRole::text, w);
  bytes->setObjectName(QStringLiteral("usageBucketBytes"));
  bytes->setFixedWidth(kDetailBytesColumnWidth);
  bytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  first->addWidget(bytes);
  column->addLayout(first);
  QString second = _formatBytes(point.rxBytes) + QStringLiteral(" down") + kDetailSeparator + _formatBytes(point.txBytes) +
                   QStringLiteral(" up");
  // Left out when no records were counted, so the line never ends in "0 events".
  if (point.recordCount >= 1) second += kDetailSeparator + _formatCount(point.recordCount) + QStringLiteral(" events");
  auto* line = elidedUsageLabel(second, kLabelSmallSize, ColorRole::muted, w);
  line->setObjectName(QStringLiteral("usageBucketLine"));
  // 52 px of time column plus the 8 px spacing: the line starts 60 px in, right under the bar.
  line->setContentsMargins(kDetailTimeColumnWidth + 8, 0, 0, 0);
  column->addWidget(line);
  return w;
}

// The bar shows the estimate against the whole category: 256 bytes of 1024 fill a quarter.
// Estimates above the category total stop at a full bar, while the byte text still shows the real
// sum.
QWidget* usageOverheadRow(const UsageOverheadEstimate& estimate, qint64 categoryTotal, QWidget* parent) {
  // Label, icon, colour, confidence and advice all come from the fixed entry for this kind; only
  // the numbers come from the estimate.
  const UsageOverheadLook& look = usageOverheadLook(estimate.kind);
  const QColor color = QColor::fromRgb(look.color);
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(kUsageOverheadRowName));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 6, 0, 6);
  row->setSpacing(10);
  row->addWidget(new OverheadKindBadge(look.glyph, color, w), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  auto* head = new QHBoxLayout;
  auto* title = elidedUsageLabel(QString::fromLatin1(look.label), kBodyTextSize, ColorRole::text, w, true);
  title->setObjectName(QStringLiteral("usageOverheadLabel"));
  head->addWidget(title, 1);
  const qint64 bytes = estimate.rxBytes + estimate.txBytes;
  head->addWidget(new ThemedLabel(_formatBytes(bytes), detailMono(12), ColorRole::text, w));
  column->addLayout(head);
  column->addWidget(new UsageShareBar(usageShare(static_cast<double>(bytes), static_cast<double>(categoryTotal)), color,
                                      kDetailEstimateBarHeight, w));
  // The bucket count is written in full, so 1500 stays "1500" rather than the short form used for
  // events.
  auto* detail = elidedUsageLabel(QString::fromLatin1(look.confidence) + kDetailSeparator + QString::number(estimate.bucketCount) +
                           QStringLiteral(" buckets") + kDetailSeparator + _formatBytes(estimate.rxBytes) + QStringLiteral(" down, ") +
                           _formatBytes(estimate.txBytes) + QStringLiteral(" up"),
                       kLabelSmallSize, ColorRole::muted, w);
  detail->setObjectName(QStringLiteral("usageOverheadDetail"));
  column->addWidget(detail);
  auto* advice = new ThemedLabel(QString::fromLatin1(look.advice), sizedRole(AppTheme::dark().text.bodySmall, kLabelSmallSize),
                                 ColorRole::muted, w);
  // Advice is a full sentence and may take several lines, whereas the title and detail lines are
  // cut to one.
  advice->setWordWrap(true);
  column->addWidget(advice);
  row->addLayout(column, 1);
  return w;
}

// DetailPill is local to this file, so callers get a plain QWidget and cannot depend on the class.
QWidget* usageDetailPill(const QString& text, QWidget* parent) { return new DetailPill(text, parent); }

// No click handler is attached here; the caller connects the returned button.
QToolButton* usageSheetCloseButton(QWidget* parent) { return new DetailCloseButton(parent); }

}  // namespace wendrake
