/*
 * Shows the file paths and links collected for one terminal pane, as a curated "Suggested" tab and
 * a complete "All" tab. After the sheet's first frame a coroutine fetches a ranking from the cache
 * or the curator, stores it and asks for a new render. The ranked indices and the votes are
 * positions in snapshot_, the list that was ranked, not in the live ledger, so these three have to
 * change together. Rendering watches the theme and the ledger and refills both pages, so new
 * assets reach "All" while the suggestions keep to their snapshot. Row actions either change the
 * ledger, the votes or the clipboard, or go out through the callbacks in inputs_ and the URL
 * launcher.
 */
#include "app/screens/terminal/pane_assets_sheet.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/layout_emptying.h"
#include "app/components/paint_helpers.h"
#include "app/components/themed.h"
#include "app/providers/pane_asset_ledger_provider.h"
#include "app/providers/theme_provider.h"
#include "app/services/adaptive/pane_asset_ledger.h"
#include "app/services/device/url_launcher.h"
#include "app/providers/l10n_source.h"
#include "app/utils/relative_age.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr QRgb kAssetVoteUpGreen = 0xFF22C55E;
constexpr QRgb kAssetVoteDownRed = 0xFFEF4444;
constexpr double kAssetsSheetMaxHeight = 0.7;
constexpr int kAssetsSheetRadius = 18;

// A row that opens on a click and shows its menu on a long press (right click or
// press-and-hold), without taking the clicks of the buttons inside it.
class PaneAssetRow : public QWidget {
 public:
  // Both callbacks must be set, because they are called without a check and an empty std::function
  // throws.
  PaneAssetRow(std::function<void()> tap, std::function<void()> longPress)
      : tap_(std::move(tap)), longPress_(std::move(longPress)) {
    setObjectName(QStringLiteral("pane-asset-row"));
    setCursor(Qt::PointingHandCursor);
  }
  void tap() { tap_(); }
  void longPress() { longPress_(); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release and only inside the row, so dragging off before letting go calls the click
    // off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap_();
  }
  void contextMenuEvent(QContextMenuEvent*) override { longPress_(); }

 private:
  std::function<void()> tap_;
  std::function<void()> longPress_;
};

QLabel* assetsLabel(const QString& text, const QColor& color, int pointSize = 0, bool bold = false) {
  auto* label = new QLabel(text);
  // The text comes from terminal output. With Qt's automatic format, a target that looks like
  // markup would be rendered as rich text instead of being shown literally.
  label->setTextFormat(Qt::PlainText);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  // A pointSize of 0 keeps the default size, so the font is only touched when a size or bold is
  // asked for.
  if (pointSize > 0 || bold) {
    QFont f = label->font();
    if (pointSize > 0) f.setPointSize(pointSize);
    f.setBold(bold);
    label->setFont(f);
  }
  return label;
}

QToolButton* assetsIconButton(const QString& objectName, Glyph glyph, const QColor& color, const QString& tooltip) {
  auto* b = new QToolButton;
  b->setObjectName(objectName);
  b->setAutoRaise(true);
  b->setIcon(QIcon(glyphPixmap(glyph, color, 18, 2.0)));
  b->setToolTip(tooltip);
  return b;
}

// Returns the page as a plain QWidget, but assetsColumnOf and render cast it back. It has to
// remain a QScrollArea whose inner widget has a QVBoxLayout.
QWidget* assetsScrollPage(const QString& objectName) {
  auto* scroll = edgeScrollArea();
  scroll->setObjectName(objectName);
  auto* inner = new QWidget;
  inner->setObjectName(objectName + QStringLiteral("-column"));
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(2);
  scroll->setWidget(inner);
  return scroll;
}

// The casts are unchecked, so pass only pages made by assetsScrollPage.
QVBoxLayout* assetsColumnOf(QWidget* page) {
  return static_cast<QVBoxLayout*>(static_cast<QScrollArea*>(page)->widget()->layout());
}

}  // namespace

// Tells whether the ledger has grown enough to make a cached ranking stale. Only targets missing
// from the cache count; removed ones do not. With 5 cached targets 2 new ones suffice (2 / 5 =
// 0.4), while with 100 cached it takes 8, through the fixed limit.
bool assetLedgerProgressed(const QSet<QString>& cachedTargets, const QSet<QString>& liveTargets) {
  // Also keeps the division below from dividing by zero.
  if (cachedTargets.isEmpty()) return false;
  int fresh = 0;
  for (const QString& t : liveTargets)
    if (!cachedTargets.contains(t)) ++fresh;
  return fresh > 7 || double(fresh) / double(cachedTargets.size()) >= 0.4;
}

QString paneAssetAgo(qint64 lastSeenMs, qint64 nowMs) {
  return formatRelativeAge(nowMs, lastSeenMs, {.weeks = false, .justNow = true, .emptyForEpoch = true});
}

PaneAsset paneAssetFromSnapshot(const QString& kindName, const QString& target) {
  PaneAsset asset;
  asset.target = target;
  // A kind name that is not recognised does not drop the entry; the kind is then worked out from
  // the target itself.
  asset.kind = paneAssetKindFromName(kindName).value_or(PaneAsset::classifyPath(target));
  // The cache holds no times or counts. The zeros go to paneAssetAgo, which asks for an empty text
  // for the epoch, and an occurrence count of 1 keeps the multiplier off the row's title.
  asset.firstSeenAtMs = 0;
  asset.lastSeenAtMs = 0;
  asset.occurrences = 1;
  return asset;
}

PaneAssetsSheet::PaneAssetsSheet(ProviderContainer& container, PaneAssetsSheetInputs inputs, QWidget* parent)
    : ScopedView(container, parent), container_(container), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("pane-assets-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 12);
  column->setSpacing(6);
  // This widget only reserves the space. paintEvent draws the visible handle at y = 8 with the
  // same 36 by 4 size, so the top margin of 8 and those numbers have to change together.
  auto* handle = new QWidget;
  handle->setObjectName(QStringLiteral("pane-assets-handle"));
  handle->setFixedSize(36, 4);
  column->addWidget(handle, 0, Qt::AlignHCenter);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("pane-assets-icon"));
  header->addWidget(icon);
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("pane-assets-title"));
  header->addWidget(title_, 1);
  clear_ = new AppButton(ButtonVariant::text, Glyph::none, QStringLiteral("Clear"));
  clear_->setObjectName(QStringLiteral("pane-assets-clear"));
  connect(clear_, &QAbstractButton::clicked, this, [this] { clearAll(); });
  header->addWidget(clear_);
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("pane-assets-close"));
  close->setAutoRaise(true);
  close->setText(QStringLiteral("\u2715"));
  close->setToolTip(QStringLiteral("Close"));
  connect(close, &QToolButton::clicked, this, [this] { OverlayHost::close(this); });
  header->addWidget(close);
  column->addLayout(header);

  body_ = new QStackedWidget;
  empty_ = new QLabel(QStringLiteral("Nothing yet.\nFile paths and URLs your terminal mentions collect here."));
  empty_->setObjectName(QStringLiteral("pane-assets-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setMinimumHeight(120);
  body_->addWidget(empty_);
  tabs_ = new QTabWidget;
  tabs_->setObjectName(QStringLiteral("pane-assets-tabs"));
  tabs_->setDocumentMode(true);
  suggestedPage_ = assetsScrollPage(QStringLiteral("pane-assets-suggested"));
  allPage_ = assetsScrollPage(QStringLiteral("pane-assets-all"));
  // The tab order matters: render puts the asset count into the text of tab 1, which has to be
  // "All".
  tabs_->addTab(suggestedPage_, QStringLiteral("Suggested"));
  tabs_->addTab(allPage_, QStringLiteral("All"));
  body_->addWidget(tabs_);
  column->addWidget(body_, 1);

  keepOwnLook();
  // Called once all widgets exist, because render uses them without null checks.
  bindScope();
  // The callback may run after the sheet is gone. The weak pointer expires with alive_, and the
  // check comes before anything is reached through this.
  std::weak_ptr<bool> alive = alive_;
  FrameScheduler::instance().addPostFrameCallback([this, alive] {
    if (alive.expired()) return;
    spawn(_requestCuration(), "assets.curation");
  });
}

// The checks in this code test whether alive_ has expired, which happens when the member is
// destroyed after this body. A lasting shared copy of alive_ elsewhere would keep them from
// noticing.
PaneAssetsSheet::~PaneAssetsSheet() { *alive_ = false; }

// Rankings and votes are stored under the pane key together with this key, which is built from the
// pane's title and summary.
QString PaneAssetsSheet::contextKey() const {
  return AssetCurationStore::contextKey(inputs_.paneTitle, inputs_.paneSummary);
}

// Reads the ledger afresh on each call, under ledgerKey. The curation store is addressed by
// paneKey instead, so the two keys must not be swapped.
QList<PaneAsset> PaneAssetsSheet::live() const {
  return container_.state(paneAssetLedgerProvider).assetsOf(inputs_.ledgerKey);
}

// Ends in one of three ways: a cached ranking that is still good, a fresh answer from the curator,
// or no ranking because the list is short. Each way sets loaded_ and rerenders, which takes the
// "Finding" notice away.
QCoro::Task<void> PaneAssetsSheet::_requestCuration() {
  std::weak_ptr<bool> alive = alive_;
  // A copy taken before the wait. The answer's indices refer to this list, and the ledger may
  // change while the curator works.
  const QList<PaneAsset> assets = live();
  const std::shared_ptr<AssetCurationStore> store = container_.read(assetCurationStoreProvider);
  // Both keys are fixed before the wait, so the answer is stored under the pane and context it was
  // requested for.
  const QString paneKey = inputs_.paneKey;
  const QString context = contextKey();
  if (std::optional<CachedAssetCuration> cached = store->getCuration(paneKey, context)) {
    QSet<QString> cachedTargets, liveTargets;
    for (const auto& [kind, target] : cached->snapshot) cachedTargets.insert(target);
    for (const auto& a : assets) liveTargets.insert(a.target);
    const qint64 now = Clock::current().wallMillis();
    // Both conditions must hold: few new targets and an entry younger than kFreshCurationMs.
    // Otherwise the code goes on as if nothing were cached.
    if (!assetLedgerProgressed(cachedTargets, liveTargets) && now - cached->timeMs < kFreshCurationMs) {
      snapshot_.clear();
      // Rebuilds the list in its stored order, because the cached rankedIndices are positions in
      // it.
      for (const auto& [kind, target] : cached->snapshot) snapshot_.push_back(paneAssetFromSnapshot(kind, target));
      curation_ = {cached->slateId, cached->rankedIndices, cached->source, cached->model};
      loaded_ = true;
      // A ranking from the cache counts as already reported, so _logSlateOnce returns at once for
      // it.
      slateLogged_ = true;
      // Has to follow the filling of snapshot_, since stored votes are matched to positions in it.
      _applyPersistedVotes();
      rerender();
      co_return;
    }
  }
  // The comparison is strict, so a list of exactly kCurationThreshold assets is not sent to the
  // curator.
  if (assets.size() > kCurationThreshold) {
    std::vector<AssetCurationCandidate> candidates;
    for (const auto& a : assets) candidates.push_back(curationCandidateOf(a));
    ++hubRequests_;
    const AssetCurator curator = container_.read(assetCuratorProvider);
    // Separate copies, because they are moved into the call while inputs_ and paneKey are still
    // needed afterwards.
    QString title = inputs_.paneTitle;
    QString summary = inputs_.paneSummary;
    QString key = paneKey;
    auto curating = curator(std::move(candidates), std::move(key), std::move(title), std::move(summary));
    const AssetCurationResult answer = co_await std::move(curating);
    // The sheet may have been closed during the wait. This has to be the first thing after
    // resuming, before any member is touched.
    if (alive.expired()) co_return;
    // Takes the list that was sent rather than live(), so the ranked indices point at the assets
    // the curator saw.
    snapshot_ = assets;
    curation_ = answer;
    loaded_ = true;
    // An answer without a ranking is shown but not stored, so it leaves no cache entry that would
    // stop a later request.
    if (answer.isCurated()) {
      CachedAssetCuration entry{answer.slateId, answer.rankedIndices, {}, answer.source, answer.model,
                                Clock::current().wallMillis()};
      // The full target stays on this device: the cache keeps what the sheet shows.
      for (const auto& a : assets) entry.snapshot.push_back({paneAssetKindName(a.kind), a.target});
      store->putCuration(paneKey, context, entry);
    }
    _applyPersistedVotes();
    rerender();
    co_return;
  }
  // The short-list path: snapshot_ and curation_ stay as they were, and on a new sheet "Suggested"
  // then shows the uncurated list.
  loaded_ = true;
  rerender();
}

// The store keeps votes by target, while the sheet keeps them by position. If "/tmp/a.png" is
// stored as "up" and sits at index 3, votes_[3] becomes "up". Votes for targets outside the
// snapshot are ignored.
void PaneAssetsSheet::_applyPersistedVotes() {
  const auto stored = container_.read(assetCurationStoreProvider)->getVotes(inputs_.paneKey, contextKey());
  if (stored.empty()) return;
  std::map<QString, int> indexOf;
  for (int i = 0; i < snapshot_.size(); ++i) indexOf[snapshot_[i].target] = i;
  for (const auto& [target, vote] : stored) {
    const auto it = indexOf.find(target);
    if (it != indexOf.end()) votes_[it->second] = vote;
  }
}

void PaneAssetsSheet::vote(int snapshotIndex, const QString& vote) {
  // Votes only make sense against a ranking, and the bounds check protects the snapshot_ access
  // below.
  if (!curated() || snapshotIndex < 0 || snapshotIndex >= snapshot_.size()) return;
  const auto it = votes_.find(snapshotIndex);
  // Pressing the same thumb again changes nothing and does not take the vote back; the other thumb
  // overwrites it.
  if (it != votes_.end() && it->second == vote) return;
  votes_[snapshotIndex] = vote;
  container_.read(assetCurationStoreProvider)->putVote(inputs_.paneKey, contextKey(), snapshot_[snapshotIndex].target, vote);
  rerender();
}

// Returns positions in snapshot_, best first as ranked. Indices out of range and likely noise are
// dropped: with 4 assets and a ranking of 2, 9, 0 the result is 2, 0, provided neither is noise.
QList<int> PaneAssetsSheet::suggestedCandidates() const {
  QList<int> out;
  if (!curated()) return out;
  for (int i : curation_.rankedIndices)
    if (i >= 0 && i < snapshot_.size() && !snapshot_[i].isLikelyNoise()) out.push_back(i);
  return out;
}

QList<int> PaneAssetsSheet::shownSuggestions() const {
  QList<int> all = suggestedCandidates();
  // Until the user expands the list only its first kSuggestedPage entries are shown, which are the
  // best ranked.
  if (!expanded_ && all.size() > kSuggestedPage) all.resize(kSuggestedPage);
  return all;
}

void PaneAssetsSheet::expand() {
  expanded_ = true;
  rerender();
}

// A file or image goes to the owner's onOpen, while a link is opened here through the launcher.
void PaneAssetsSheet::openAsset(const PaneAsset& asset) {
  if (asset.kind != PaneAssetKind::url) {
    if (inputs_.onOpen) inputs_.onOpen(asset.target);
    return;
  }
  const QUrl url(asset.target, QUrl::StrictMode);
  // StrictMode refuses malformed links instead of repairing them. These, and links without a
  // scheme, are dropped without a message.
  if (!url.isValid() || url.scheme().isEmpty()) return;
  // Pane output is not trusted: only web pages are opened from it.
  const QString scheme = url.scheme().toLower();
  const std::shared_ptr<UrlLauncher> launcher = container_.read(urlLauncherProvider);
  // The order of the tests matters: another scheme such as "file" stops before launch is called,
  // and a missing launcher is not dereferenced. Each of these failures shows the message.
  if ((scheme != u"http" && scheme != u"https") || !launcher || !launcher->launch(url))
    showMessage(QStringLiteral("Could not open ") + asset.target);
}

void PaneAssetsSheet::insertAsset(const PaneAsset& asset) {
  // The callback and the target are copied first, because closing may destroy the sheet, and with
  // it inputs_.
  const auto onInsert = inputs_.onInsert;
  const QString target = asset.target;
  OverlayHost::close(this);
  if (onInsert) onInsert(target);
}

void PaneAssetsSheet::copyAsset(const PaneAsset& asset) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(asset.target);
}

void PaneAssetsSheet::removeAsset(const PaneAsset& asset) {
  // Only the ledger changes, and "All" follows because render watches it. snapshot_ keeps its
  // entries, so the ranked indices and votes still match their positions.
  container_.read(paneAssetLedgerProvider).remove(inputs_.ledgerKey, asset.key());
}

void PaneAssetsSheet::clearAll() {
  container_.read(paneAssetLedgerProvider).clear(inputs_.ledgerKey);
  container_.read(assetCurationStoreProvider)->clearPane(inputs_.paneKey);
  // Ranking, snapshot and votes are dropped together, since the indices would mean nothing without
  // the list. loaded_ is set so that assets arriving later appear uncurated instead of behind the
  // "Finding" notice.
  curation_ = {};
  snapshot_.clear();
  votes_.clear();
  loaded_ = true;
  rerender();
}

void PaneAssetsSheet::showMenu(const PaneAsset& asset) {
  OverlayHost* host = OverlayHost::of(this);
  if (!host) return;
  auto* menu = new QWidget;
  menu->setObjectName(QStringLiteral("pane-asset-menu"));
  auto* column = new QVBoxLayout(menu);
  column->setContentsMargins(12, 12, 12, 12);
  // The menu belongs to the overlay host and may outlive the sheet, so its buttons hold a guarded
  // pointer.
  QPointer<PaneAssetsSheet> self(this);
  // Each entry holds a translation key, its English fallback, an object name and the method to
  // run. All methods share one signature, so a new action needs only a new line here.
  const struct {
    const char* key;
    const char* text;
    const char* name;
    void (PaneAssetsSheet::*action)(const PaneAsset&);
  } entries[] = {{"paneAssetsOpen", "Open", "pane-asset-menu-open", &PaneAssetsSheet::openAsset},
                 {"paneAssetsInsertIntoInput", "Insert into input", "pane-asset-menu-insert", &PaneAssetsSheet::insertAsset},
                 {"paneAssetsCopy", "Copy", "pane-asset-menu-copy", &PaneAssetsSheet::copyAsset},
                 {"paneAssetsRemoveFromList", "Remove from list", "pane-asset-menu-remove", &PaneAssetsSheet::removeAsset}};
  for (const auto& e : entries) {
    auto* b = new AppButton(ButtonVariant::text, Glyph::none,
                            dlString(*consumer(), QString::fromLatin1(e.key), QString::fromUtf8(e.text)), menu);
    b->setObjectName(QString::fromLatin1(e.name));
    // Copied out because entries ends with this function, while the click comes later. The asset
    // is captured by value for the same reason.
    const auto action = e.action;
    connect(b, &QAbstractButton::clicked, menu, [menu, self, asset, action] {
      OverlayHost::close(menu);
      if (self) (self->*action)(asset);
    });
    column->addWidget(b);
  }
  (void)host->showModalBottomSheet(menu);
}

void PaneAssetsSheet::showMessage(const QString& text) {
  if (OverlayHost* host = OverlayHost::of(this)) host->showToast(text);
}

void PaneAssetsSheet::_logSlateOnce(const QList<int>& displayed) {
  // The feedback recorder delivers nothing on this client; the slate only counts as
  // reported, so it is reported once per sheet.
  (void)displayed;
  if (slateLogged_) return;
  // The flag is set only after the frame, so the slate counts as reported once it has been on
  // screen. The weak pointer covers a sheet closed before that.
  std::weak_ptr<bool> alive = alive_;
  FrameScheduler::instance().addPostFrameCallback([this, alive] {
    if (!alive.expired()) slateLogged_ = true;
  });
}

QSize PaneAssetsSheet::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  hint.setHeight(std::max(hint.height(), 360));
  // The cap is applied after the minimum and wins over it: a 1000 pixel window allows up to 700,
  // and a 400 pixel window allows 280 although the minimum is 360. A sheet that is its own window
  // has no cap.
  if (const QWidget* w = window(); w && w != this)
    hint.setHeight(std::min(hint.height(), int(w->height() * kAssetsSheetMaxHeight)));
  return hint;
}

void PaneAssetsSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  const QRectF r = rect();
  // The shape reaches one radius below the widget, so its lower corners are clipped away and only
  // the top ones look round.
  shape.addRoundedRect(r.adjusted(0, 0, 0, kAssetsSheetRadius), kAssetsSheetRadius, kAssetsSheetRadius);
  p.fillPath(shape, surface_);
  QColor handle = muted_;
  handle.setAlphaF(0.5);
  paintRoundedFill(p, QRectF(width() / 2.0 - 18, 8, 36, 4), handle, 2);
}

// Stores the theme colours in members first, because paintEvent and the row builders read them
// from there. Watching the theme and the ledger is what brings a change in either one back here.
void PaneAssetsSheet::render(Consumer& c) {
  const ThemeData& theme = c.watch(appThemeProvider);
  surface_ = theme.colors.surface;
  text_ = theme.colors.onSurface;
  muted_ = roleColor(theme, ColorRole::muted);
  accent_ = theme.colors.primary;
  const QList<PaneAsset> assets = c.watch(paneAssetLedgerProvider).assetsOf(inputs_.ledgerKey);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, text_);
  pal.setColor(QPalette::Window, surface_);
  pal.setColor(QPalette::Base, surface_);
  pal.setColor(QPalette::Button, surface_);
  pal.setColor(QPalette::ButtonText, text_);
  setPalette(pal);
  for (QWidget* page : {suggestedPage_, allPage_}) {
    page->setPalette(pal);
    // With autofill off, the surface drawn by paintEvent shows through the pages.
    static_cast<QScrollArea*>(page)->widget()->setAutoFillBackground(false);
    static_cast<QScrollArea*>(page)->viewport()->setAutoFillBackground(false);
  }
  // The result is used without a check, so the constructor has to keep a label with this name.
  findChild<QLabel*>(QStringLiteral("pane-assets-icon"))->setPixmap(glyphPixmap(Glyph::attachment, text_, 18, 2.0));
  title_->setText(dlString(c, QStringLiteral("paneAssetsAssets"), QStringLiteral("Assets")));
  // A style sheet replaces the palette's text colour, so it names the theme's own.
  title_->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px; color: %1;").arg(text_.name()));
  clear_->setLabel(dlString(c, QStringLiteral("filesClear"), QStringLiteral("Clear")));
  clear_->applyTheme(theme);
  clear_->setVisible(!assets.isEmpty());
  empty_->setPalette(pal);
  // Returns before the pages are touched. Old rows may stay behind the empty notice until the next
  // render with assets, which empties both pages first.
  if (assets.isEmpty()) {
    body_->setCurrentWidget(empty_);
    return;
  }
  body_->setCurrentWidget(tabs_);
  tabs_->setTabText(1, QStringLiteral("All (%1)").arg(assets.size()));
  // Both pages are built anew on each pass, so a row can keep no state of its own; the votes live
  // in votes_ for that reason.
  emptyLayout(assetsColumnOf(suggestedPage_), LeavingWidgets::hiddenThenDeleted);
  emptyLayout(assetsColumnOf(allPage_), LeavingWidgets::hiddenThenDeleted);
  fillSuggested(*assetsColumnOf(suggestedPage_));
  fillDetected(*assetsColumnOf(allPage_), assets);
  // fillDetected adds no stretch itself, because fillSuggested also calls it and adds its own.
  assetsColumnOf(allPage_)->addStretch(1);
}

// Shows one of three states: a ranking, the wait for one, or the plain list if there is none. The
// ranking is tested first, so it is shown whatever loaded_ says.
void PaneAssetsSheet::fillSuggested(QVBoxLayout& column) {
  Consumer& c = *consumer();
  if (curated()) {
    const QList<int> all = suggestedCandidates();
    // A ranking exists, but it is empty or all its entries were out of range or likely noise.
    if (all.isEmpty()) {
      auto* notice = assetsLabel(QStringLiteral("Nothing stood out as a deliverable here.\nEverything detected is under "
                                                "\u201CAll\u201D."),
                                 muted_);
      notice->setObjectName(QStringLiteral("pane-assets-nothing-stood-out"));
      notice->setAlignment(Qt::AlignCenter);
      column.addStretch(1);
      column.addWidget(notice);
      column.addStretch(1);
      return;
    }
    const QList<int> shown = shownSuggestions();
    // The row gets the position in snapshot_, not its place on the page, because vote and votes_
    // work with snapshot positions.
    for (int i : shown) column.addWidget(row(snapshot_[i], i));
    _logSlateOnce(shown);
    if (!expanded_ && all.size() > kSuggestedPage) {
      auto* more = new AppButton(ButtonVariant::text, Glyph::none,
                                 QStringLiteral("Show %1 more suggested").arg(all.size() - kSuggestedPage));
      more->setObjectName(QStringLiteral("pane-assets-more"));
      more->applyTheme(c.watch(appThemeProvider));
      connect(more, &QAbstractButton::clicked, this, [this] { expand(); });
      column.addWidget(more, 0, Qt::AlignLeft);
    }
    column.addStretch(1);
    return;
  }
  // loaded_ stays false until _requestCuration finishes, which covers the wait for the curator.
  if (!loaded_) {
    auto* finding = assetsLabel(
        dlString(c, QStringLiteral("paneAssetsFindingTheUsefulOnes"), QStringLiteral("Finding the useful ones…")), muted_);
    finding->setObjectName(QStringLiteral("pane-assets-finding"));
    finding->setAlignment(Qt::AlignCenter);
    column.addStretch(1);
    column.addWidget(finding);
    column.addStretch(1);
    return;
  }
  auto* hint = assetsLabel(dlString(c, QStringLiteral("paneAssetsShowingAllDetectedAssets"),
                                    QStringLiteral("Showing all detected assets (uncurated).")),
                           muted_);
  hint->setObjectName(QStringLiteral("pane-assets-uncurated"));
  column.addWidget(hint);
  // Without a ranking the live ledger is listed, so new assets show up here too.
  fillDetected(column, live());
  column.addStretch(1);
}

void PaneAssetsSheet::fillDetected(QVBoxLayout& column, const QList<PaneAsset>& assets) {
  QList<PaneAsset> files, links;
  // Splits the list in one pass and keeps the order within each part. Whatever isFile rejects is
  // listed under "Links".
  for (const auto& a : assets) (a.isFile() ? files : links).push_back(a);
  // Both headings appear with their count even if one list is empty; the text in none then takes
  // the place of the rows.
  const auto section = [&](const QString& name, const QList<PaneAsset>& list, const QString& none) {
    auto* header = assetsLabel(QStringLiteral("%1  %2").arg(name).arg(list.size()), muted_, 0, true);
    header->setObjectName(QStringLiteral("pane-assets-section"));
    column.addWidget(header);
    if (list.isEmpty()) {
      column.addWidget(assetsLabel(none, muted_));
      return;
    }
    // No index is passed, so rows in the full list have no vote buttons.
    for (const auto& a : list) column.addWidget(row(a, std::nullopt));
  };
  section(QStringLiteral("Files"), files, QStringLiteral("No files yet."));
  section(QStringLiteral("Links"), links, QStringLiteral("No links yet."));
}

QWidget* PaneAssetsSheet::row(const PaneAsset& asset, std::optional<int> snapshotIndex) {
  // The callbacks hold a guarded pointer and their own copy of the asset, so a click does not
  // depend on the list the row was built from.
  QPointer<PaneAssetsSheet> self(this);
  auto* r = new PaneAssetRow([self, asset] { if (self) self->openAsset(asset); },
                             [self, asset] { if (self) self->showMenu(asset); });
  r->setProperty("assetTarget", asset.target);
  auto* line = new QHBoxLayout(r);
  line->setContentsMargins(6, 4, 6, 4);
  line->setSpacing(8);
  const Glyph glyph = asset.kind == PaneAssetKind::url ? Glyph::link
                      : asset.kind == PaneAssetKind::image ? Glyph::image
                                                           : Glyph::file;
  auto* icon = new QLabel;
  icon->setPixmap(glyphPixmap(glyph, muted_, 18, 2.0));
  line->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  QString title = asset.displayLabel();
  // Three occurrences add "×3" after the name; a single one adds nothing.
  if (asset.occurrences > 1) title += QStringLiteral("  \u00D7%1").arg(asset.occurrences);
  auto* titleLabel = assetsLabel(title, text_);
  titleLabel->setObjectName(QStringLiteral("pane-asset-title"));
  texts->addWidget(titleLabel);
  const QString age = paneAssetAgo(asset.lastSeenAtMs, Clock::current().wallMillis());
  QFontMetrics metrics(font());
  // Cutting the middle keeps both the start of the path and the file name at its end. The age is
  // joined on after the cut, so it is not shortened, and an empty age leaves out the dot as well.
  auto* sub = assetsLabel(metrics.elidedText(asset.target, Qt::ElideMiddle, 320) +
                              (age.isEmpty() ? QString() : QStringLiteral(" · ") + age),
                          muted_);
  sub->setObjectName(QStringLiteral("pane-asset-subtitle"));
  texts->addWidget(sub);
  line->addLayout(texts, 1);
  if (snapshotIndex) {
    const int index = *snapshotIndex;
    const auto it = votes_.find(index);
    // No vote gives an empty string, which matches neither "up" nor "down", so both thumbs are
    // drawn unfilled and muted.
    const QString current = it == votes_.end() ? QString() : it->second;
    Consumer& c = *consumer();
    auto* up = assetsIconButton(QStringLiteral("pane-asset-useful"),
                                current == u"up" ? Glyph::thumbUpFilled : Glyph::thumbUp,
                                current == u"up" ? QColor::fromRgba(kAssetVoteUpGreen) : muted_,
                                dlString(c, QStringLiteral("paneAssetsUseful"), QStringLiteral("Useful")));
    auto* down = assetsIconButton(QStringLiteral("pane-asset-not-useful"),
                                  current == u"down" ? Glyph::thumbDownFilled : Glyph::thumbDown,
                                  current == u"down" ? QColor::fromRgba(kAssetVoteDownRed) : muted_,
                                  dlString(c, QStringLiteral("paneAssetsNotUseful"), QStringLiteral("Not useful")));
    // vote rerenders the sheet, so the filled thumb comes from a newly built row and this button
    // is not changed in place.
    connect(up, &QToolButton::clicked, this, [self, index] { if (self) self->vote(index, QStringLiteral("up")); });
    connect(down, &QToolButton::clicked, this, [self, index] { if (self) self->vote(index, QStringLiteral("down")); });
    line->addWidget(up);
    line->addWidget(down);
  }
  return r;
}

}  // namespace wendrake
