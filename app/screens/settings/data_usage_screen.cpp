/*
 * Shows the usage summary for one network and one range, and rebuilds the changing part of the
 * page whenever the selection, the service or a sync calls for it. The constructor makes the
 * lasting widgets; render adds the title bar, subscribes to the service once and hands over to
 * buildBody. Selections rebuild at once, while service changes and finished refreshes go through
 * requestRebuild, which merges them. The coroutines share the page's state with the event
 * handlers, so they test an alive token after each wait before touching a member.
 */
#include "app/screens/settings/data_usage_screen.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/progress_spinner.h"
#include "app/components/segmented_control.h"
#include "app/components/themed_text.h"
#include "app/providers/data_usage_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/settings/data_usage_category_row.h"
#include "app/screens/settings/data_usage_charts.h"
#include "app/screens/settings/data_usage_detail_sheet.h"
#include "app/screens/settings/data_usage_formats.h"
#include "app/screens/settings/data_usage_parts.h"
#include "app/screens/settings/settings_category_screen.h"
#include "app/providers/l10n_source.h"
#include "app/services/usage/data_usage_service.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kUsagePageChartHeight = 178;
constexpr int kUsageSyncSpinnerSize = 18;
constexpr double kUsageSyncSpinnerStroke = 2;
constexpr double kUsageSheetHeight = 0.88;

// The key serves twice: to look up the translated label and, behind a prefix, to name the segment.
// An empty value means no network filter.
struct UsageNetworkSegment {
  const char* key;
  const char* fallback;
  std::optional<UsageNetwork> value;
};
// Row order is the segment order, and a selected index is used directly to find the row. The
// constructor marks row 0, which has to agree with the initial network_, mobile.
const UsageNetworkSegment kUsageNetworkSegments[] = {
    {"dataUsageMobile", "Mobile", UsageNetwork::mobile},
    {"dataUsageWiFi", "Wi-Fi", UsageNetwork::wifi},
    {"dataUsageVpn", "VPN", UsageNetwork::vpn},
    {"dataUsageAll", "All", std::nullopt},
};

struct UsageRangeSegment {
  const char* key;
  const char* fallback;
  UsageRange value;
};
// Rows have to follow the numeric order of UsageRange, because selectRange casts the range to a
// segment index. The constructor marks row 4, Week, to match the initial range_.
const UsageRangeSegment kUsageRangeSegments[] = {
    {"dataUsage1Min", "1 min", UsageRange::oneMinute}, {"dataUsage10Min", "10 min", UsageRange::tenMinutes},
    {"dataUsageHour", "Hour", UsageRange::hour},       {"dataUsageDay", "Day", UsageRange::day},
    {"dataUsageWeek", "Week", UsageRange::week},       {"dataUsageMonth", "Month", UsageRange::month},
};

QString usageText(Consumer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// A segmented control that scrolls sideways when the page is narrower than it.
QScrollArea* usageSideways(SegmentedControl* control, QWidget* parent) {
  auto* area = edgeScrollArea(parent);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->viewport()->setAutoFillBackground(false);
  area->setWidget(control);
  // The height is fixed from the control's own hint plus 4 px, as the area scrolls only sideways.
  area->setFixedHeight(control->sizeHint().height() + 4);
  return area;
}

// A selector over one of the tables above: a segment a row, each named by `segmentPrefix`
// and the row's key.
template <class Row, std::size_t N>
SegmentedControl* usageSelector(const Row (&rows)[N], const char* segmentPrefix, int selected, const char* name) {
  // Segments start with the fallback texts, since no Consumer is at hand here; render puts in the
  // translated labels. A segment name looks like "dataUsageNetwork-dataUsageMobile".
  std::vector<Segment> segments;
  for (const Row& s : rows) {
    segments.push_back({QString::fromUtf8(s.fallback), Glyph::none, QString::fromLatin1(segmentPrefix) + QString::fromLatin1(s.key)});
  }
  auto* control = new SegmentedControl(std::move(segments), selected);
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

}  // namespace

DataUsageScreen::DataUsageScreen(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("dataUsageScreen"));
  setAutoFillBackground(true);
  auto* outer = addSettingsPageColumn(this);
  QScrollArea* scroll = nullptr;
  column_ = addSettingsPageScroll(outer, QStringLiteral("dataUsageScroll"), 4, &scroll);
  column_->setSpacing(10);

  networkSelector_ = usageSelector(kUsageNetworkSegments, "dataUsageNetwork-", 0, "dataUsageNetworkSelector");
  // The callback gets a segment index, which is also the row in the table.
  networkSelector_->onSelected = [this](int i) { selectNetwork(kUsageNetworkSegments[i].value); };
  column_->addWidget(usageSideways(networkSelector_, this));

  rangeSelector_ = usageSelector(kUsageRangeSegments, "dataUsageRange-", 4, "dataUsageRangeSelector");
  rangeSelector_->onSelected = [this](int i) { selectRange(kUsageRangeSegments[i].value); };
  column_->addWidget(usageSideways(rangeSelector_, this));

  chart_ = new UsageChartBox(kUsagePageChartHeight, this);
  chart_->setObjectName(QString::fromLatin1(kUsageChartName));
  column_->addWidget(chart_);
  // The stretch takes up spare height, so the content stays at the top of a tall page.
  column_->addStretch(1);
  // Comes last because render uses the column, the selectors and the chart made above.
  bindScope();
}

DataUsageScreen::~DataUsageScreen() = default;

// Returns null when there is no consumer or no service, so callers have to test the result.
DataUsageService* DataUsageScreen::service() {
  Consumer* c = consumer();
  return c ? c->read(dataUsageProvider) : nullptr;
}

// Can run many times. The title bar block and the opening block are each guarded, while the
// syncing state and the body are refreshed on every run that has a service.
void DataUsageScreen::render(Consumer& c) {
  DataUsageService* svc = c.watch(dataUsageProvider);
  auto* outer = static_cast<QVBoxLayout*>(layout());
  // The block runs only when the call returns a bar, so the button, its connection and the
  // translated segment labels are not set up again on later renders.
  if (QWidget* bar = makeSettingsTitleBarOnce(outer, usageText(c, "dataUsageTitle", "Data Usage"), this)) {
    auto* button = new UsageSyncButton(bar);
    button->setObjectName(QString::fromLatin1(kUsageSyncButtonName));
    button->setToolTip(usageText(c, "dataUsageSync", "Sync usage"));
    syncSpinner_ = new ProgressSpinner(kUsageSyncSpinnerSize, kUsageSyncSpinnerStroke, button);
    // Centres the spinner by hand, as it lies over the button outside any layout.
    syncSpinner_->move((button->width() - kUsageSyncSpinnerSize) / 2, (button->height() - kUsageSyncSpinnerSize) / 2);
    // Lets mouse events through to the button beneath the spinner.
    syncSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    syncSpinner_->hide();
    connect(button, &QAbstractButton::clicked, this, [this] { spawn(_sync(), "data usage sync"); });
    static_cast<QHBoxLayout*>(bar->layout())->addWidget(button);
    syncButton_ = button;
    std::vector<QString> labels;
    for (const UsageNetworkSegment& s : kUsageNetworkSegments) labels.push_back(usageText(c, s.key, s.fallback));
    networkSelector_->setLabels(labels);
    labels.clear();
    for (const UsageRangeSegment& s : kUsageRangeSegments) labels.push_back(usageText(c, s.key, s.fallback));
    rangeSelector_->setLabels(labels);
  }
  // Without a service the title bar and selectors still stand, but there are no numbers to build.
  if (!svc) return;
  if (!opened_) {
    // Set before the subscription and the refresh start, so that a render they cause cannot start
    // them a second time.
    opened_ = true;
    // Subscribed once; each change rebuilds while the page is shown.
    changes_ = svc->changes().listen([this](const DataUsageChange&) { requestRebuild(); });
    spawn(_openingRefresh(svc), "data usage opening refresh");
  }
  showSyncing();
  buildBody(c, *svc);
}

void DataUsageScreen::showSyncing() {
  // The button does not exist until render has made the title bar.
  if (!syncButton_) return;
  syncButton_->setEnabled(!syncing_);
  // The cast holds because render stores nothing but a UsageSyncButton in syncButton_.
  static_cast<UsageSyncButton*>(syncButton_)->setBusy(syncing_);
  syncSpinner_->setVisible(syncing_);
}

// Replaces the cards and the rows, but keeps the chart and gives it new data. The chart is the
// fixed point in the column: cards go in just above it, rows just below.
void DataUsageScreen::buildBody(Consumer& c, DataUsageService& svc) {
  ++builds_;
  // Shared and const, so the chart can hold the summary after this method returns.
  auto summary = std::make_shared<const UsageSummary>(svc.summarize(network_, range_));
  // Total of both directions as counted by the system; it feeds the first card and is passed to
  // every category row.
  const qint64 osTotal = summary->osRxBytes + summary->osTxBytes;

  // Null on the first build, which delete accepts. Deleting the widget also takes it out of the
  // layout, so the chart's index is looked up afterwards.
  delete totals_;
  auto* totals = new QWidget(this);
  totals->setObjectName(QString::fromLatin1(kUsageTotalsName));
  auto* cards = edgeRow(totals, 8);
  cards->addWidget(new UsageMetricCard(usageText(c, "dataUsageTotal", "Total"), _formatBytes(osTotal), Glyph::speed, totals), 1);
  cards->addWidget(new UsageMetricCard(usageText(c, "dataUsageDownload", "Download"), _formatBytes(summary->osRxBytes),
                                       Glyph::doubleArrowDown, totals),
                   1);
  cards->addWidget(new UsageMetricCard(usageText(c, "dataUsageUpload", "Upload"), _formatBytes(summary->osTxBytes),
                                       Glyph::cloudUpload, totals),
                   1);
  totals_ = totals;
  column_->insertWidget(column_->indexOf(chart_), totals);
  chart_->setSummary(summary);

  delete rows_;
  auto* rows = new QWidget(this);
  rows->setObjectName(QStringLiteral("dataUsageRows"));
  auto* list = edgeColumn(rows, 0);
  // The status line of a sync hides the summary's note.
  const std::optional<QString> note = statusMessage_ ? statusMessage_ : summary->note;
  // With neither a status message nor a note, the line is left out altogether and takes no space.
  if (note) {
    auto* line = new QWidget(rows);
    line->setObjectName(QString::fromLatin1(kUsageNoteName));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 6);
    row->setSpacing(6);
    row->addWidget(new GlyphView(Glyph::info, ColorRole::muted, 16, line), 0, Qt::AlignTop);
    auto* label = new ThemedLabel(*note, sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted, line);
    label->setObjectName(QStringLiteral("dataUsageNoteText"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    list->addWidget(line);
  }
  auto* header = new ThemedLabel(usageText(c, "dataUsageBreakdown", "Breakdown"),
                                 sizedRole(AppTheme::dark().text.titleMedium, kTitleTextSize, true), ColorRole::text, rows);
  header->setContentsMargins(0, 8, 0, 4);
  list->addWidget(header);
  // A copy, because the summary is const and shared with the chart.
  UsageCategoryTotals totalsByCategory = summary->bytesByCategory;
  // Largest first; categories with equal bytes keep the service's order, so rows do not swap
  // places between rebuilds without reason.
  std::stable_sort(totalsByCategory.begin(), totalsByCategory.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [category, bytes] : totalsByCategory) {
    auto* row = new UsageCategoryRow(category, bytes, osTotal, rows);
    // The category is captured by value, since the click comes long after the loop and its list
    // are gone.
    connect(row, &QAbstractButton::clicked, this, [this, category = category] { _openCategoryDetail(category); });
    list->addWidget(row);
  }
  rows_ = rows;
  column_->insertWidget(column_->indexOf(chart_) + 1, rows);
}

// Merges bursts: three changes arriving before the event loop runs again cause one rebuild.
// Queuing also keeps the rebuild out of the caller's own stack.
void DataUsageScreen::requestRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  // With the page as context object, Qt drops the queued call if the page is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the rebuild, so a change that arrives during it can queue another one.
        rebuildQueued_ = false;
        rerender();
      },
      Qt::QueuedConnection);
}

QCoro::Task<void> DataUsageScreen::_openingRefresh(DataUsageService* svc) {
  // The token is a local of the coroutine and outlives the page, so it can be tested when the
  // members no longer exist.
  const AliveToken alive = alive_.token();
  // Copied before the first wait, as the user may pick another range meanwhile; the refresh still
  // covers the range the page opened with.
  const UsageRange range = range_;
  co_await svc->sampleNow();
  if (!alive) co_return;
  (void)co_await svc->refreshFromHub(range);
  if (!alive) co_return;
  requestRebuild();
}

// Starts no hub refresh, unlike selectRange: refreshFromHub takes a range but no network, so a new
// summary is enough.
void DataUsageScreen::selectNetwork(std::optional<UsageNetwork> network) {
  network_ = network;
  for (std::size_t i = 0; i < std::size(kUsageNetworkSegments); ++i) {
    // Compares optionals, so an empty network matches the "All" row.
    if (kUsageNetworkSegments[i].value == network) networkSelector_->setSelected(static_cast<int>(i));
  }
  rerender();
}

// Rebuilds at once from what the service already holds, then refreshes in the background, so the
// page does not wait for the hub.
void DataUsageScreen::selectRange(UsageRange range) {
  range_ = range;
  rangeSelector_->setSelected(static_cast<int>(range));
  rerender();
  if (DataUsageService* svc = service()) spawn(_refreshAfterRangeChange(svc, range), "data usage range refresh");
}

// Quick changes can leave several of these running. Each ends in a rebuild that reads the current
// range_, not its own parameter, so a late one cannot bring back an old selection.
QCoro::Task<void> DataUsageScreen::_refreshAfterRangeChange(DataUsageService* svc, UsageRange range) {
  const AliveToken alive = alive_.token();
  (void)co_await svc->refreshFromHub(range);
  if (!alive) co_return;
  requestRebuild();
}

QCoro::Task<void> DataUsageScreen::_sync() {
  DataUsageService* svc = service();
  if (syncing_ || !svc) co_return;
  const AliveToken alive = alive_.token();
  // Set before the first wait, with no suspension after the test above, so a second click finds it
  // set and returns.
  syncing_ = true;
  if (Consumer* c = consumer()) statusMessage_ = usageText(*c, "dataUsageRefreshing", "Refreshing saved usage...");
  // Shows the progress text and the spinner before the wait begins.
  rerender();
  const int merged = co_await svc->refreshFromHub(range_);
  if (!alive) co_return;
  // Has to precede the final rerender, which enables the button and hides the spinner from this
  // flag.
  syncing_ = false;
  // A result of 12 reads "Refreshed 12 saved buckets."; 0 gives the up-to-date text. Either one
  // stays in place of the summary's note on later rebuilds.
  if (merged != 0) {
    statusMessage_ = QStringLiteral("Refreshed ") + QString::number(merged) + QStringLiteral(" saved buckets.");
  } else if (Consumer* c = consumer()) {
    statusMessage_ = usageText(*c, "dataUsageUpToDate", "Usage is up to date.");
  }
  rerender();
}

void DataUsageScreen::_openCategoryDetail(UsageCategory category) {
  Consumer* c = consumer();
  DataUsageService* svc = service();
  OverlayHost* host = OverlayHost::of(this);
  // All three are needed to fill and show the sheet; if one is missing, the tap has no effect.
  if (!c || !svc || !host) return;
  // Computed once, at the tap: the sheet keeps these numbers.
  UsageCategoryDetail detail = svc->categoryDetail(category, network_, range_);
  auto* sheet = new CategoryDetailSheet(*c, std::move(detail), range_, network_);
  // The sheet is a new widget tree, so it gets the current theme before it is shown.
  applyThemeToTree(sheet, c->read(appThemeProvider));
  (void)host->showModalBottomSheet(sheet, SheetOptions{.initialHeight = kUsageSheetHeight, .noBackground = true});
}

}  // namespace wendrake
