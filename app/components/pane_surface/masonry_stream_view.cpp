/*
 * Turns the active workspace into a scrolling wall of cards, with a chrome bar for history, count
 * and settings. render() does the main work: it snapshots the workspace, reconciles it against the
 * profile and registry, then rebuilds the bar and the cards from the resulting plans. User actions
 * change focused_, history_ and revision_ first and then call rerender(), so the screen follows
 * from that state. render() also leaves titles and provenance behind, which explanationFor() reads
 * later.
 */
#include "app/components/pane_surface/masonry_stream_view.h"

#include <algorithm>
#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/layout_emptying.h"
#include "app/components/paint_helpers.h"
#include "app/components/pane_surface/masonry_settings_sheet.h"
#include "app/components/pane_surface/native_card_catalog.h"
#include "app/components/pane_surface/pane_surface_profile_switcher.h"
#include "app/providers/masonry_settings_provider.h"
#include "app/providers/pane_surface_profile_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/providers/l10n_source.h"
#include "app/services/pane_surface/builtin_profiles.h"
#include "app/services/pane_surface/surface_host.h"
#include "app/services/pane_surface/workspace_bridges.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr QRgb kTeal = 0xFF2DD4BF;
constexpr QRgb kAmber = 0xFFF59E0B;
constexpr QRgb kCardBackground = 0xFF14181D;
constexpr QRgb kFocusedBackground = 0xFF1E2A38;
constexpr double kViewportAspect = 2.0;
constexpr int kCardGap = 8;

// The colours fade with the tier: teal, amber, then two strengths of white. The switch has no
// default, so a compiler can warn when a tier is added; digest leaves the switch for the faintest
// white at the end.
QColor tierColour(ResourceTier tier) {
  switch (tier) {
    case ResourceTier::live:
      return QColor::fromRgba(kTeal);
    case ResourceTier::warm:
      return QColor::fromRgba(kAmber);
    case ResourceTier::snapshot:
      return QColor(255, 255, 255, 138);
    case ResourceTier::digest:
      break;
  }
  return QColor(255, 255, 255, 77);
}

// A pill whose size is fixed from its text in the constructor. The text has no setter, so a
// changed status needs a new chip.
class StatusChip : public QWidget {
 public:
  StatusChip(QString text, QColor colour, QWidget* parent) : QWidget(parent), text_(std::move(text)), colour_(colour) {
    QFont f = font();
    f.setPointSizeF(10 * 0.75);
    // The font has to be set before the two measurements below, which use it.
    setFont(f);
    setFixedHeight(fontMetrics().height() + 6);
    setFixedWidth(fontMetrics().horizontalAdvance(text_) + 14);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour_;
    fill.setAlphaF(0.12);
    paintRoundedFill(p, rect(), fill, 6);
    p.setPen(colour_);
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  QColor colour_;
};

// One pane's card, built from a layout item and not updated afterwards; a new render makes new
// cards. It reports a tap through onTap and a long press or the info button through onExplain, and
// knows nothing of the stream itself.
class StreamCard : public QWidget {
 public:
  std::function<void()> onTap;
  std::function<void()> onExplain;

  StreamCard(const QString& title, const QString& status, const LayoutItem& item, bool focused, QWidget* parent)
      : QWidget(parent), focused_(focused) {
    setObjectName(QStringLiteral("masonry-card-") + item.pane.canonical());
    const QString variant = NativeCardCatalog::resolveRef(item.cardVariant, item.requestedTier);
    // The item's height is relative; masonryCardHeight() turns it into 144 to 192 px.
    setFixedHeight(qRound(masonryCardHeight(item.rect.height)));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 10, 8);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* icon = new QLabel(this);
    const QColor iconColour = item.requestedTier == ResourceTier::live ? QColor::fromRgba(kTeal) : QColor(150, 150, 150);
    // The resolved variant decides the glyph while the requested tier decides its colour, so the
    // two can vary independently.
    icon->setPixmap(glyphPixmap(variant == QLatin1String(NativeCardCatalog::kRich) ? Glyph::terminal : Glyph::circleOutline,
                                iconColour, 14, devicePixelRatioF()));
    row->addWidget(icon);
    auto* name = new QLabel(this);
    name->setStyleSheet(QStringLiteral("color: white;"));
    // The title is cut at 220 px whatever the card's width, and the tooltip holds it in full.
    name->setText(name->fontMetrics().elidedText(title, Qt::ElideRight, 220));
    name->setToolTip(title);
    row->addWidget(name, 1);
    auto* info = new QToolButton(this);
    info->setObjectName(QStringLiteral("masonry-card-info"));
    info->setAutoRaise(true);
    info->setIcon(QIcon(glyphPixmap(Glyph::info, QColor(200, 200, 200), 14, devicePixelRatioF())));
    // The callback is looked up at click time, because the stream assigns it after the constructor
    // has run.
    connect(info, &QToolButton::clicked, this, [this] {
      if (onExplain) onExplain();
    });
    row->addWidget(info);
    column->addLayout(row);
    const QString tier = surfaceName(item.requestedTier);
    // An empty status drops the separator too: "running" on a live card reads "running · live", no
    // status reads "live".
    column->addWidget(new StatusChip(status.isEmpty() ? tier : status + QStringLiteral(" · ") + tier,
                                     tierColour(item.requestedTier), this));
    // The stretch takes up the spare height, so the variant line sits at the card's foot.
    column->addStretch(1);
    auto* foot = new QLabel(variant, this);
    foot->setObjectName(QStringLiteral("masonry-card-variant"));
    QFont small = foot->font();
    small.setPointSizeF(10 * 0.75);
    foot->setFont(small);
    foot->setStyleSheet(QStringLiteral("color: rgba(255,255,255,90);"));
    column->addWidget(foot);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(focused_ ? kFocusedBackground : kCardBackground));
    p.setPen(focused_ ? QPen(QColor::fromRgba(kTeal), 1.5) : QPen(QColor(255, 255, 255, 26), 1));
    // Inset by 1 px so that the outline, up to 1.5 px wide and centred on the path, is not cut off
    // at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressedAt_ = Clock::current().monotonic();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the card cancels the press: neither callback runs.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // Measured on the monotonic clock, so a change of wall time cannot turn a tap into a long
    // press. Exactly 500 ms already counts as long.
    const bool longPress = Clock::current().monotonic() - pressedAt_ >= Millis(500);
    if (longPress) {
      if (onExplain) onExplain();
    } else if (onTap) {
      onTap();
    }
  }

 private:
  bool focused_;
  Millis pressedAt_{0};
};

// The button belongs to the parent, but the caller still has to add it to a layout and connect it.
// The icon is drawn for the parent's pixel ratio.
QToolButton* chromeButton(QWidget* parent, const QString& name, const QString& tip, Glyph glyph, const QColor& colour) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setIcon(QIcon(glyphPixmap(glyph, colour, 18, parent->devicePixelRatioF())));
  return b;
}

}  // namespace

// A setting of 1 or more wins over the width; 0 or less means automatic. The limits are inclusive:
// 1100 gives 4 columns, 1099 gives 3, 719 gives 2.
int masonryColumnsFor(double width, int setting) {
  if (setting >= 1) return setting;
  if (width >= 1100) return 4;
  if (width >= 720) return 3;
  return 2;
}

// Heights outside 0.5 to 1 are clamped: 0.2 gives 96 + 48 = 144, 0.75 gives 168, and 3 gives 192.
double masonryCardHeight(double itemHeight) { return 96 + 96 * std::clamp(itemHeight, 0.5, 1.0); }

// Gives a column index for each item in order of `order`, not in the order passed in, so a caller
// must sort the same way before pairing the two lists. Each item goes to the column with the least
// height so far, and a tie goes to the leftmost. Heights 1, 0.5, 0.5, 1 in two columns give 0, 1,
// 1, 0.
QList<int> masonryColumnsOf(const QList<LayoutItem>& items, int columns) {
  QList<LayoutItem> sorted = items;
  std::stable_sort(sorted.begin(), sorted.end(), [](const LayoutItem& a, const LayoutItem& b) { return a.order < b.order; });
  // At least one column is kept even for a count of 0 or less, because min_element on an empty
  // vector would return an end iterator that must not be dereferenced.
  std::vector<double> running(static_cast<std::size_t>(std::max(columns, 1)), 0.0);
  QList<int> out;
  for (const LayoutItem& item : sorted) {
    // Sums are in the items' relative units, not in pixels. An item without a positive height
    // counts as 1, so such items still spread over the columns instead of piling up in one.
    const auto lowest = std::min_element(running.begin(), running.end());
    *lowest += item.rect.height > 0 ? item.rect.height : 1;
    out.push_back(static_cast<int>(lowest - running.begin()));
  }
  return out;
}

// Builds just the frame, an empty chrome row above a scroll area. render() supplies the content of
// both.
MasonryStreamView::MasonryStreamView(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QStringLiteral("masonry-stream"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x0E, 0x11, 0x14));
  setPalette(pal);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(8);
  chromeBar_ = new QWidget(this);
  chromeBar_->setObjectName(QStringLiteral("masonry-chrome"));
  edgeRow(chromeBar_);
  column->addWidget(chromeBar_);
  scroll_ = edgeScrollArea(this);
  // Lets the stream's own dark background show through behind the cards.
  scroll_->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);
}

MasonryStreamView::~MasonryStreamView() = default;

void MasonryStreamView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize can arrive before the view is bound, when there is nothing to render with. Height is
  // ignored because the column count depends on width alone.
  if (consumer() && width() != lastWidth_) rerender();
}

// Restores the saved history and takes the focus from its current entry. With no preference store,
// or nothing stored, the view keeps the history and focus it started with.
void MasonryStreamView::bound(Consumer& c) {
  ProviderContainer* container = &c.container();
  if (PreferenceStore* prefs = container->read(preferenceStoreProvider)) {
    const NavigationHistory stored = PaneSurfaceNavStore(*prefs).load(QString::fromLatin1(kDeviceKey));
    if (!stored.entries.isEmpty()) {
      history_ = stored;
      // An entry may carry no focused pane, and history may have no current entry; both leave the
      // focus empty.
      focused_ = history_.current() ? history_.current()->location.focusedPane : std::nullopt;
    }
  }
}

// Does nothing without a consumer or a preference store. Navigation still works then, but just in
// memory.
void MasonryStreamView::save() {
  if (!consumer()) return;
  if (PreferenceStore* prefs = consumer()->container().read(preferenceStoreProvider))
    (void)PaneSurfaceNavStore(*prefs).save(QString::fromLatin1(kDeviceKey), history_);
}

// Makes a pane the focus and records the step. The order counts: focus, revision and history must
// be in place before rerender(), since render() reads all three.
void MasonryStreamView::focusPane(const WorkspacePaneKey& pane) {
  focused_ = pane;
  // revision_ is passed into the next snapshot, so it has to grow before the rerender.
  ++revision_;
  SemanticLocation location;
  location.profileId = QString::fromLatin1(kMasonryStreamProfileId);
  location.focusedPane = pane;
  location.itemAnchor = pane.canonical();
  location.intraCardOffset = 0;
  // push() returns the new history instead of changing the old one, so the result must be
  // assigned.
  history_ = history_.push(location, Clock::current().wallMillis());
  save();
  rerender();
}

void MasonryStreamView::back() {
  // The check comes first, so a stray call at the start of the history changes nothing and
  // triggers no save.
  if (history_.canGoBack()) stepTo(history_.back());
}

void MasonryStreamView::forward() {
  if (history_.canGoForward()) stepTo(history_.forward());
}

// Shared by back() and forward(). It adopts a history whose cursor has already moved and does not
// push, so stepping through old entries adds no new ones. The saved copy is updated too, which
// lets the position survive a restart.
void MasonryStreamView::stepTo(NavigationHistory next) {
  history_ = std::move(next);
  focused_ = history_.current() ? history_.current()->location.focusedPane : std::nullopt;
  ++revision_;
  save();
  rerender();
}

// Drops the focus but leaves the history alone and saves nothing, so Back and Forward work as
// before. The render that follows sees no focus and takes the current panes as seen, which brings
// the count of new ones back to 0.
void MasonryStreamView::top() {
  focused_.reset();
  ++revision_;
  rerender();
}

// Builds the dialog's text from what the last render stored. The first line is the question and is
// present even for an unknown pane, whose id then stands in for the title; explain() relies on
// that first line.
QStringList MasonryStreamView::explanationFor(const WorkspacePaneKey& pane) const {
  const QString key = pane.canonical();
  const QString title = titles_.value(key, pane.paneId);
  QStringList out{QStringLiteral("Why \"") + title + QStringLiteral("\"?")};
  const auto found = provenance_.constFind(key);
  // The role and component line is left out for a manual placement. A pane without provenance
  // skips it as well and gets the "no recorded reason" line below.
  if (found != provenance_.cend() && !found->isManual())
    out.push_back(surfaceName(found->role) + QStringLiteral(" · ") + found->componentRef.canonical());
  if (found == provenance_.cend() || found->reasons.isEmpty()) {
    out.push_back(consumer() ? dlString(*consumer(), QStringLiteral("masonryStreamNoRecordedReasonManual"),
                                       QStringLiteral("No recorded reason (manual placement)."))
                            : QStringLiteral("No recorded reason (manual placement)."));
  } else {
    for (const Reason& r : found->reasons)
      out.push_back(QStringLiteral("• ") + r.message + QStringLiteral("  (") + r.code + QLatin1Char(')'));
  }
  return out;
}

void MasonryStreamView::explain(const WorkspacePaneKey& pane) {
  OverlayHost* overlay = OverlayHost::of(this);
  // Nothing is built before this check, so no box is left without an owner when there is no
  // overlay.
  if (!overlay) return;
  const QStringList lines = explanationFor(pane);
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("masonry-explanation"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 20, 24, 16);
  auto* title = new QLabel(lines.first(), box);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    auto* line = new QLabel(lines[i], box);
    line->setWordWrap(true);
    column->addWidget(line);
  }
  auto* close = new QPushButton(
      consumer() ? dlString(*consumer(), QStringLiteral("opProgressClose"), QStringLiteral("Close")) : QStringLiteral("Close"),
      box);
  close->setObjectName(QStringLiteral("masonry-explanation-close"));
  // The box is the connection's context object, so the handler goes away together with the dialog.
  connect(close, &QPushButton::clicked, box, [box] { OverlayHost::close(box); });
  column->addWidget(close, 0, Qt::AlignRight);
  (void)overlay->showDialog(box);
}

// Rebuilds the whole view from the providers it watches. The steps depend on each other: snapshot,
// then focus, then reconcile, then the lookup maps, then the counter, and last the widgets that
// show them. No widget of an earlier pass is reused apart from the frame.
void MasonryStreamView::render(Consumer& c) {
  const WorkspaceStores& stores = c.watch(workspaceProvider);
  (void)c.watch(paneSurfaceProfileProvider);
  const MasonrySettings settings = c.watch(masonrySettingsProvider);
  const std::shared_ptr<const ComponentRegistry> registry = c.watch(paneSurfaceRegistryProvider);
  // Reads the provider's own object for its descriptor; the watch above is there just to render
  // again when the profile changes.
  const PaneSurfaceProfileDescriptor& descriptor = c.container().read(paneSurfaceProfileProvider).descriptor();
  const auto found = stores.find(DeviceClass::desktop);
  // Kept by value: with no desktop entry the store is a temporary that ends with this statement,
  // and a reference into it would dangle.
  const WorkspaceState workspace = (found != stores.end() ? found->second : WorkspaceStore::defaultStore()).active();

  SurfaceSnapshot snapshot =
      WorkspaceSnapshotBridge::fromWorkspace(workspace, Clock::current().wallMillis(), descriptor.id, revision_);
  // A focus chosen in this view wins over the workspace's own.
  const std::optional<WorkspacePaneKey> effective = focused_ ? focused_ : snapshot.focusedPane;
  if (effective) {
    // Must happen before reconcile(), which sees the pane and the wide form factor through the
    // snapshot.
    snapshot.focusedPane = effective;
    snapshot.formFactor = FormFactor::wide;
  }
  const ReconciledSurface surface = SurfaceHost::reconcile(descriptor, kStickyWorkspaceDescriptor, *registry, snapshot,
                                                           Viewport{kViewportCapacity, kViewportAspect});
  // Cleared first, so a pane that has left the plan does not keep its old explanation.
  provenance_.clear();
  QSet<QString> members;
  for (const CollectionItem& m : surface.collectionPlan.members) {
    provenance_.insert(m.pane.canonical(), m.provenance);
    members.insert(m.pane.canonical());
  }
  titles_.clear();
  QHash<QString, QString> statuses;
  // Titles and statuses come from the snapshot's candidates, since the plan's members are read
  // just for keys and provenance.
  for (const SurfaceCandidate& candidate : snapshot.candidates) {
    titles_.insert(candidate.pane.canonical(), candidate.title);
    statuses.insert(candidate.pane.canonical(), candidate.status);
  }
  int newCount = 0;
  // Without a focus the user is taken to see the current panes, so the baseline follows them. With
  // a focus it stands still and later arrivals are counted: baseline A and B, then C and D appear,
  // gives 2. The seeded_ test covers a first render with a restored focus, where every pane would
  // otherwise count as new. Panes that leave are not subtracted.
  if (!focused_ || !seeded_) {
    seen_ = members;
    seeded_ = true;
  } else {
    for (const QString& key : members) newCount += seen_.contains(key) ? 0 : 1;
  }
  MasonryChrome chrome;
  chrome.total = surface.collectionPlan.totalKnown;
  chrome.fallback = surface.usedFallback;
  chrome.canBack = history_.cursor > 0;
  chrome.canForward = history_.canGoForward();
  chrome.showTop = focused_.has_value();
  chrome.newCount = newCount;
  chrome_ = chrome;

  // Chrome.
  auto* bar = static_cast<QHBoxLayout*>(chromeBar_->layout());
  // The row is emptied and refilled on each render, so the handlers below capture this view and
  // never a button, which would not outlast the next pass.
  emptyLayout(bar, LeavingWidgets::hiddenThenDeleted);
  const QColor grey(170, 170, 170);
  bar->addWidget(new PaneSurfaceProfileSwitcher(chromeBar_));
  QToolButton* backButton = chromeButton(chromeBar_, QStringLiteral("masonry-back"),
                                         dlString(c, QStringLiteral("masonryBack"), QStringLiteral("Back")),
                                         Glyph::undo, grey);
  backButton->setEnabled(chrome.canBack);
  connect(backButton, &QToolButton::clicked, this, [this] { back(); });
  bar->addWidget(backButton);
  QToolButton* forwardButton = chromeButton(chromeBar_, QStringLiteral("masonry-forward"),
                                            dlString(c, QStringLiteral("masonryForward"), QStringLiteral("Forward")),
                                            Glyph::chevronRight, grey);
  forwardButton->setEnabled(chrome.canForward);
  connect(forwardButton, &QToolButton::clicked, this, [this] { forward(); });
  bar->addWidget(forwardButton);
  // A negative total leaves the label out. 0 reads "0 panes" and 1 reads "1 pane".
  if (chrome.total >= 0) {
    auto* count = new QLabel(QString::number(chrome.total) + QStringLiteral(" pane") +
                                 (chrome.total == 1 ? QString() : QStringLiteral("s")),
                             chromeBar_);
    count->setObjectName(QStringLiteral("masonry-total"));
    count->setStyleSheet(QStringLiteral("color: rgba(255,255,255,170);"));
    bar->addWidget(count);
  }
  bar->addStretch(1);
  if (chrome.showTop) {
    // One button in two forms: with new panes it turns teal and reads "2 new", otherwise it is
    // grey and reads "Top". Either way it calls top().
    const bool fresh = chrome.newCount > 0;
    auto* topButton = new QToolButton(chromeBar_);
    topButton->setObjectName(QStringLiteral("masonry-top"));
    topButton->setAutoRaise(true);
    topButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QColor colour = fresh ? QColor::fromRgba(kTeal) : grey;
    topButton->setIcon(QIcon(glyphPixmap(fresh ? Glyph::arrowUp : Glyph::expandLess, colour, 16, devicePixelRatioF())));
    topButton->setText(fresh ? QString::number(chrome.newCount) + QStringLiteral(" new") : QStringLiteral("Top"));
    topButton->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    connect(topButton, &QToolButton::clicked, this, [this] { top(); });
    bar->addWidget(topButton);
  }
  if (chrome.fallback) {
    auto* marker = new QLabel(QStringLiteral("fallback"), chromeBar_);
    marker->setObjectName(QStringLiteral("masonry-fallback"));
    marker->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    auto* icon = new QLabel(chromeBar_);
    icon->setPixmap(glyphPixmap(Glyph::info, QColor::fromRgba(kAmber), 16, devicePixelRatioF()));
    bar->addWidget(icon);
    bar->addWidget(marker);
  }
  QToolButton* tune = chromeButton(chromeBar_, QStringLiteral("masonry-settings"),
                                   dlString(c, QStringLiteral("masonryStreamSettings"), QStringLiteral("Stream settings")),
                                   Glyph::tune, grey);
  connect(tune, &QToolButton::clicked, this, [this] { (void)MasonrySettingsSheet::show(this); });
  bar->addWidget(tune);

  // Body.
  lastWidth_ = width();
  const QList<LayoutItem>& items = surface.layoutPlan.items;
  cards_ = 0;
  // The chrome is already complete here, so an empty stream still offers history and settings. The
  // counters are zeroed so that they do not describe the previous body.
  if (items.isEmpty()) {
    columns_ = 0;
    auto* empty = new QLabel(dlString(c, QStringLiteral("masonryStreamNoPanesYet"), QStringLiteral("No panes yet")));
    empty->setObjectName(QStringLiteral("masonry-empty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
    scroll_->setWidget(empty);
    return;
  }
  // The viewport is what the cards share, so its width is preferred; the view's own width serves
  // while the viewport has none.
  columns_ = masonryColumnsFor(scroll_->viewport()->width() > 0 ? scroll_->viewport()->width() : width(),
                               settings.columns);
  // Sorted by the same rule as in masonryColumnsOf(), so that placed[i] belongs to sorted[i]. The
  // stable sort there leaves this list as it is, even where orders are equal.
  QList<LayoutItem> sorted = items;
  std::stable_sort(sorted.begin(), sorted.end(), [](const LayoutItem& a, const LayoutItem& b) { return a.order < b.order; });
  const QList<int> placed = masonryColumnsOf(sorted, columns_);
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("masonry-body"));
  auto* row = edgeRow(body, kCardGap);
  std::vector<QVBoxLayout*> cols;
  for (int i = 0; i < columns_; ++i) {
    auto* col = new QVBoxLayout;
    col->setSpacing(kCardGap);
    col->setAlignment(Qt::AlignTop);
    // An equal stretch for each column gives them the same share of the width.
    row->addLayout(col, 1);
    cols.push_back(col);
  }
  for (int i = 0; i < sorted.size(); ++i) {
    const LayoutItem& item = sorted[i];
    const QString key = item.pane.canonical();
    // Compares with the effective focus, so the workspace's focused pane is highlighted even when
    // nothing was chosen in this view.
    const bool isFocused = effective && *effective == item.pane;
    auto* card = new StreamCard(titles_.value(key, item.pane.paneId), statuses.value(key), item, isFocused, body);
    // Copied because item refers into a local list that is gone by the time a tap arrives.
    const WorkspacePaneKey pane = item.pane;
    card->onTap = [this, pane] { focusPane(pane); };
    card->onExplain = [this, pane] { explain(pane); };
    // Adding in sorted order keeps earlier items higher within a column.
    cols[static_cast<std::size_t>(placed[i])]->addWidget(card);
    ++cards_;
  }
  // The stretch below the last card keeps a short column's cards at the top instead of spreading
  // them out.
  for (QVBoxLayout* col : cols) col->addStretch(1);
  // The scroll area takes ownership and deletes the previous body with its cards, so nothing that
  // must survive a render may live in a card.
  scroll_->setWidget(body);
}

}  // namespace wendrake
