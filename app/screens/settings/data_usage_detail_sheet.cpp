/*
 * Builds the whole sheet once, in the constructor, from a single detail object. Title and pills
 * stay fixed at the top, while metric cards, chart, likely sources and time buckets scroll below.
 * The detail is held in a shared pointer that the chart also receives, so both show the same data.
 * After construction only the theme colours change, and painting draws the surface and drag handle
 * behind the child widgets.
 */
#include "app/screens/settings/data_usage_detail_sheet.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/themed_text.h"
#include "app/screens/settings/data_usage_charts.h"
#include "app/screens/settings/data_usage_formats.h"
#include "app/screens/settings/data_usage_parts.h"
#include "app/screens/settings/data_usage_sheet_rows.h"
#include "app/providers/l10n_source.h"
#include "app/theme/design_colors.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kDetailSheetPadding = 16;
constexpr int kDetailChartHeight = 174;
constexpr int kDetailMetricWidth = 132;

// Looks up the translated text, with the English fallback at hand, and adds space above so each
// section stands apart from the one before.
QWidget* detailSectionHeader(Consumer& c, const char* key, const char* fallback, QWidget* parent) {
  auto* header = elidedUsageLabel(dlString(c, QString::fromLatin1(key), QString::fromLatin1(fallback)), kBodyTextSize, ColorRole::text,
                       parent, true);
  header->setContentsMargins(0, 14, 0, 4);
  return header;
}

}  // namespace

// The `detail` argument is moved into the shared pointer and is empty afterwards, so the body must
// read from `d`.
CategoryDetailSheet::CategoryDetailSheet(Consumer& c, UsageCategoryDetail detail, UsageRange range,
                                         std::optional<UsageNetwork> network, QWidget* parent)
    : QWidget(parent), detail_(std::make_shared<const UsageCategoryDetail>(std::move(detail))) {
  setObjectName(QStringLiteral("usageCategorySheet"));
  const UsageCategoryDetail& d = *detail_;
  // Captures the consumer by reference, which is fine only while the constructor runs; don't store
  // this helper or use it in a later callback.
  auto t = [&c](const char* key, const char* fallback) { return dlString(c, QString::fromLatin1(key), QString::fromLatin1(fallback)); };
  auto* outer = new QVBoxLayout(this);
  // The top margin leaves room for the handle painted at 8 to 12 px. The bottom margin is 0 so
  // content can scroll right to the edge; the scrolled column brings its own bottom padding.
  outer->setContentsMargins(kDetailSheetPadding, 22, kDetailSheetPadding, 0);
  outer->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->addWidget(new UsageSwatch(usageCategoryColor(d.category), 14, 3, this));
  auto* title = new ThemedLabel(usageCategoryLabel(d.category), sizedRole(AppTheme::dark().text.titleLarge, 20, true),
                                ColorRole::text, this);
  title->setObjectName(QStringLiteral("usageSheetTitle"));
  title->setElided(true);
  header->addWidget(title, 1);
  auto* close = usageSheetCloseButton(this);
  close->setObjectName(QString::fromLatin1(kUsageSheetCloseName));
  close->setToolTip(t("dataUsageClose", "Close"));
  // Closes through the overlay host, which shows the sheet, and not by hiding the widget. Using
  // `this` as context drops the connection when the sheet is destroyed.
  connect(close, &QAbstractButton::clicked, this, [this] { OverlayHost::close(this); });
  header->addWidget(close);
  outer->addLayout(header);

  auto* pills = new QHBoxLayout;
  pills->setSpacing(8);
  pills->addWidget(usageDetailPill(_rangePillLabel(range), this));
  pills->addWidget(usageDetailPill(_networkLabel(network), this));
  pills->addWidget(usageDetailPill(QString::number(d.points.size()) + QStringLiteral(" buckets"), this));
  pills->addStretch(1);
  outer->addLayout(pills);

  auto* scroll = edgeScrollArea(this);
  scroll->setObjectName(QStringLiteral("usageSheetScroll"));
  scroll->viewport()->setAutoFillBackground(false);
  // The stretch gives the scroll area all remaining height.
  outer->addWidget(scroll, 1);
  auto* body = new QWidget(scroll);
  scroll->setWidget(body);
  // The scroll area fills its content by default; the sheet's surface shows through.
  body->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 4, 0, kDetailSheetPadding);
  column->setSpacing(8);

  // The cards have their own sideways scroll area: four at 132 px need 528 px before gaps, more
  // than a narrow phone offers.
  auto* metricsArea = edgeScrollArea(body);
  metricsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  metricsArea->viewport()->setAutoFillBackground(false);
  auto* metrics = new QWidget(metricsArea);
  metrics->setAutoFillBackground(false);
  auto* metricRow = edgeRow(metrics, 8);
  // Values are formatted here, once, and the table order is the order on screen. Events shows the
  // record count, not bytes.
  const struct {
    const char* key;
    const char* fallback;
    QString value;
    Glyph glyph;
  } cards[] = {
      {"dataUsageTotal", "Total", _formatBytes(d.rxBytes + d.txBytes), Glyph::speed},
      {"dataUsageDownload", "Download", _formatBytes(d.rxBytes), Glyph::doubleArrowDown},
      {"dataUsageUpload", "Upload", _formatBytes(d.txBytes), Glyph::cloudUpload},
      {"dataUsageEvents", "Events", _formatCount(d.recordCount), Glyph::heartMonitor},
  };
  for (const auto& card : cards) {
    auto* m = new UsageMetricCard(t(card.key, card.fallback), card.value, card.glyph, metrics);
    m->setFixedWidth(kDetailMetricWidth);
    metricRow->addWidget(m);
  }
  metricRow->addStretch(1);
  metricsArea->setWidget(metrics);
  // Repeated on purpose: `setWidget` turns background filling back on, which would cover the
  // sheet's surface.
  metrics->setAutoFillBackground(false);
  // The height comes from the size hint, so it must be read after the cards are in the row.
  metricsArea->setFixedHeight(metrics->sizeHint().height() + 2);
  column->addWidget(metricsArea);

  auto* chart = new UsageChartBox(kDetailChartHeight, body);
  chart->setObjectName(QString::fromLatin1(kUsageSheetChartName));
  // Shares the pointer and copies no points.
  chart->setDetail(detail_);
  column->addWidget(chart);

  auto* legend = new QHBoxLayout;
  legend->setSpacing(14);
  legend->addWidget(usageLegendDot(DesignColors::primary(), t("dataUsageDownload", "Download"), body));
  legend->addWidget(usageLegendDot(QColor::fromRgb(kUsageSentOrange), t("dataUsageUpload", "Upload"), body));
  legend->addStretch(1);
  legend->addWidget(new ThemedText(QStringLiteral("dataUsageLatestFirstBelow"), QStringLiteral("latest first below"),
                                   sizedRole(AppTheme::dark().text.labelSmall, kLabelSmallSize), ColorRole::muted, body));
  column->addLayout(legend);

  // The overhead rows get this total to set their estimates against the category's full traffic.
  const qint64 total = d.rxBytes + d.txBytes;
  // Without estimates the whole section, header included, is left out.
  if (!d.overhead.empty()) {
    auto* sources = new QWidget(body);
    sources->setObjectName(QString::fromLatin1(kUsageLikelySourcesName));
    auto* list = edgeColumn(sources, 2);
    list->addWidget(detailSectionHeader(c, "dataUsageLikelySources", "Likely sources", sources));
    for (const UsageOverheadEstimate& e : d.overhead) list->addWidget(usageOverheadRow(e, total, sources));
    column->addWidget(sources);
  }

  column->addWidget(detailSectionHeader(c, "dataUsageTimeBuckets", "Time buckets", body));
  if (d.points.empty()) {
    auto* none = new ThemedLabel(t("dataUsageNoUsageRecordedFor", "No usage recorded for this category in the selected range."),
                                 sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), ColorRole::muted, body);
    none->setObjectName(QString::fromLatin1(kUsageNoBucketsName));
    none->setWordWrap(true);
    column->addWidget(none);
  } else {
    // The largest step sets the scale for all rows, by the same rule as the chart, so row and
    // chart proportions agree. For steps of 200 and 800 bytes it is 800. The floor of 1 keeps it
    // usable as a divisor when all steps are 0.
    qint64 scale = 1;
    for (const UsageCategoryDetailPoint& p : d.points) scale = std::max(scale, p.rxBytes + p.txBytes);
    // Points are stored oldest first, as the chart draws them from left to right, so the list
    // walks them backwards.
    for (auto it = d.points.rbegin(); it != d.points.rend(); ++it) column->addWidget(usageBucketRow(*it, range, scale, body));
  }
  column->addStretch(1);
  // Sets usable colours and a corner radius before the first paint; a theme applied later replaces
  // them.
  applyTheme(AppTheme::dark());
}

void CategoryDetailSheet::applyTheme(const ThemeData& theme) {
  handle_ = withOpacity(theme.colors.outline, 0.45);
  surface_ = theme.bottomSheet.background;
  topRadius_ = theme.bottomSheet.topRadius;
  update();
}

void CategoryDetailSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Round top corners only: the sheet meets the window's bottom edge.
  const QRectF box = rect();
  QPainterPath surface;
  surface.addRoundedRect(box, topRadius_, topRadius_);
  // Squares off the bottom corners by covering everything below the top radius. On a very short
  // sheet the cover starts at half height: at 20 px tall with a radius of 28 it starts at 10.
  surface.addRect(box.adjusted(0, std::min(topRadius_, box.height() / 2), 0, 0));
  // The two shapes overlap, and the default odd-even rule would leave that overlap as a hole.
  surface.setFillRule(Qt::WindingFill);
  p.fillPath(surface, surface_);
  p.setBrush(handle_);
  constexpr double kHandleWidth = 36;
  // Centres the handle: in a 400 px wide sheet it starts at 182.
  p.drawRoundedRect(QRectF((width() - kHandleWidth) / 2, 8, kHandleWidth, 4), 2, 2);
}

}  // namespace wendrake
