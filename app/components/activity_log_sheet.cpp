/*
 * Shows a filterable, live list of logged events in a bottom sheet. The constructor lays out the
 * fixed frame; bound then gets the service, applyLook gives the frame its colours and texts, and
 * requery loads the events. The two filter sets drive the rest: a chip click changes one of them
 * and calls requery, which replaces the watch, refills the chip rows and rebuilds the list, while
 * a watch callback rebuilds only the list. A manual sync runs as a coroutine beside this and
 * reports through status_, with alive_ telling both it and the watch whether the sheet still
 * exists.
 */
#include "app/components/activity_log_sheet.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/layout_emptying.h"
#include "app/components/paint_helpers.h"
#include "app/components/themed.h"
#include "app/providers/activity_log_provider.h"
#include "app/services/activity/activity_log_service.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_theme.h"
#include "app/theme/design_colors.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/icons.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

constexpr int kSheetRadius = 16;
constexpr int kSheetPadding = 16;
constexpr int kHandleWidth = 36;
constexpr int kHandleHeight = 4;
constexpr int kTitleSize = 18;
constexpr int kIconButtonSize = 32;
constexpr int kTileIconSize = 19;
constexpr int kTileRadius = 4;
constexpr int kTileGap = 8;
constexpr int kChipGap = 6;
constexpr double kDarkTileFill = 0.10;
constexpr double kLightTileFill = 0.08;
constexpr double kTileEdge = 0.34;
constexpr QRgb kDebugColor = 0xFF77807F;
constexpr QRgb kWarnColor = 0xFFF59E0B;
constexpr QRgb kErrorColor = 0xFFEF4444;

// The chips of the source row, in this order. A source added to the enum gets a chip only when it
// is listed here, and its own icon only with a case in activitySourceIcon; without one it falls
// through to the phone.
const ActivitySource kAllSources[] = {
    ActivitySource::app,   ActivitySource::network, ActivitySource::hub,      ActivitySource::daemon,
    ActivitySource::attach, ActivitySource::terminalStream, ActivitySource::pane, ActivitySource::session,
    ActivitySource::files, ActivitySource::briefing, ActivitySource::scroll,   ActivitySource::update,
    ActivitySource::telemetry,
};
const ActivityLevel kAllLevels[] = {ActivityLevel::debug, ActivityLevel::info, ActivityLevel::warn,
                                    ActivityLevel::error};

IconName activitySourceIcon(ActivitySource source) {
  switch (source) {
    case ActivitySource::app: return IconName::phone;
    case ActivitySource::network: return IconName::tethering;
    case ActivitySource::hub: return IconName::hub;
    case ActivitySource::daemon: return IconName::memoryChip;
    case ActivitySource::attach: return IconName::link;
    case ActivitySource::terminalStream: return IconName::terminal;
    case ActivitySource::pane: return IconName::tiledLayout;
    case ActivitySource::session: return IconName::tab;
    case ActivitySource::files: return IconName::folderOpen;
    case ActivitySource::briefing: return IconName::article;
    case ActivitySource::scroll: return IconName::unfold;
    case ActivitySource::update: return IconName::systemUpdate;
    case ActivitySource::telemetry: return IconName::heartMonitor;
  }
  return IconName::phone;
}


struct ActivitySheetLook {
  QColor surface;
  QColor text;
  QColor muted;
  QColor faint;
  QColor divider;
  bool dark = true;

  static ActivitySheetLook of(bool dark) {
    const ThemeData theme = dark ? AppTheme::dark() : AppTheme::light();
    ActivitySheetLook look;
    look.dark = dark;
    // A theme may leave the bottom sheet's background unset, which shows as an invalid colour; the
    // general surface colour then stands in, since paintEvent fills the whole sheet with this
    // value.
    look.surface = theme.bottomSheet.background.isValid() ? theme.bottomSheet.background : theme.colors.surface;
    look.text = theme.textColor;
    look.muted = withAlpha(theme.textColor, 0.6);
    look.faint = withAlpha(theme.textColor, dark ? 0.10 : 0.07);
    look.divider = withAlpha(theme.textColor, 0.12);
    return look;
  }
};

// Scroll areas and their bodies show the sheet's surface through them.
void clearActivityBackground(QWidget* w) {
  QPalette p = w->palette();
  // QScrollArea::setWidget turns auto fill on for the widget it takes, and the bodies are cleared
  // before they are handed over. The transparent roles are therefore what keeps a body clear; the
  // flag alone would not last.
  p.setColor(QPalette::Window, Qt::transparent);
  p.setColor(QPalette::Base, Qt::transparent);
  w->setPalette(p);
  w->setAutoFillBackground(false);
}

QFont monoFont(int size) {
  QFont f(QStringLiteral("JetBrains Mono"));
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(size);
  return f;
}

class ActivityDragHandle : public QWidget {
 public:
  explicit ActivityDragHandle(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHandleHeight + 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // drags reach the sheet's panel
  }
  QColor color;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedFill(p, QRectF((width() - kHandleWidth) / 2.0, 8, kHandleWidth, kHandleHeight), color, 2);
  }
};

class ActivitySyncSpinner : public QWidget {
 public:
  explicit ActivitySyncSpinner(QWidget* parent) : QWidget(parent) { setFixedSize(kIconButtonSize, kIconButtonSize); }
  QColor color;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // (32 - 14) / 2 = 9 centres the ring in a widget as large as the sync button it takes turns
    // with.
    paintBusyRing(p, QRectF(9, 9, 14, 14), color, 2);
  }
};

class ActivityFilterChip : public QAbstractButton {
 public:
  ActivityFilterChip(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFontPixelSize(this, 12);
  }
  ActivitySheetLook look;

  QSize sizeHint() const override {
    return QSize(fontMetrics().horizontalAdvance(text()) + 20, 26);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = DesignColors::primary();
    paintHairlineBox(p, rect(), isChecked() ? primary : look.divider,
                     isChecked() ? withAlpha(primary, 0.22) : Qt::transparent, 8);
    p.setPen(look.text);
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

// The context entries as "key=value" chips, wrapping; painted, no child widgets.
class ActivityContextChips : public QWidget {
 public:
  ActivityContextChips(std::vector<QString> chips, QWidget* parent) : QWidget(parent), chips_(std::move(chips)) {
    setFont(monoFont(11));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  ActivitySheetLook look;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return layoutChips(width, nullptr); }
  QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    layoutChips(width(), &p);
  }

 private:
  // Measures and paints in one walk, so the height reported to the layout and the rows drawn
  // follow the same wrapping; without a painter it only measures. At width 200, texts of 80, 100
  // and 60 make chips of 96, 116 and 76: the first ends at 96, the second would end at 102 + 116 =
  // 218 and starts a new row, the third ends at 122 + 76 = 198 and stays there. The result is 2 *
  // h + 6.
  int layoutChips(int width, QPainter* painter) const {
    const QFontMetrics fm(font());
    const int h = fm.height() + 6;
    int x = 0;
    int y = 0;
    for (const QString& chip : chips_) {
      const int w = std::min(fm.horizontalAdvance(chip) + 16, std::max(width, 1));
      // x > 0 keeps a chip that is already first in its row from wrapping again, which would leave
      // an empty row above it.
      if (x > 0 && x + w > width) {
        x = 0;
        y += h + kChipGap;
      }
      if (painter) {
        const QRectF box(x, y, w, h);
        painter->setPen(Qt::NoPen);
        painter->setBrush(look.faint);
        painter->drawRoundedRect(box, 6, 6);
        painter->setPen(look.text);
        painter->drawText(box.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          fm.elidedText(chip, Qt::ElideRight, w - 10));
      }
      x += w + kChipGap;
    }
    return chips_.empty() ? 0 : y + h;
  }
  std::vector<QString> chips_;
};

// One event as a box in its level's colour, with the message and context below the title in
// details_, which a click shows or hides. Texts and colours are taken from the event and the look
// at construction and are not refreshed later, so another theme needs a new tile; dark() tells
// rebuildList which theme this one was made for.
class ActivityEventTile : public QWidget {
 public:
  ActivityEventTile(const ActivityEvent& event, const ActivitySheetLook& look, bool expanded, QWidget* parent)
      : QWidget(parent), color_(activityLevelColor(event.level)), look_(look) {
    setObjectName(QStringLiteral("activityEventTile"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(activitySourceIcon(event.source), color_, kTileIconSize, devicePixelRatioF()));
    icon->setFixedSize(kTileIconSize, kTileIconSize);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new QLabel(event.title, this);
    title->setObjectName(QStringLiteral("activityEventTitle"));
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setPixelSize(13);
    tf.setBold(true);
    title->setFont(tf);
    title->setMaximumHeight(QFontMetrics(tf).lineSpacing() * 2 + 2);
    auto* subtitle = new QLabel(activityClockText(event.ts) + QStringLiteral("  ") + activitySourceLabel(event.source) +
                                    QStringLiteral("  ") + activityLevelName(event.level),
                                this);
    subtitle->setObjectName(QStringLiteral("activityEventSubtitle"));
    subtitle->setFont(monoFont(11));
    column->addWidget(title);
    column->addWidget(subtitle);
    details_ = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(details_);
    detailLayout->setContentsMargins(0, 4, 0, 0);
    detailLayout->setSpacing(8);
    auto* message = new QLabel(event.message, details_);
    message->setObjectName(QStringLiteral("activityEventMessage"));
    message->setWordWrap(true);
    message->setFont(monoFont(12));
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailLayout->addWidget(message);
    std::vector<QString> chips;
    // A context that is not an object gives no chips. String values go in as they are, without
    // JSON quotes, and others as their JSON text: a host of "a" and a port of 22 give host=a and
    // port=22.
    if (event.ctx.is_object()) {
      for (auto it = event.ctx.begin(); it != event.ctx.end(); ++it) {
        const QString value = it.value().is_string() ? QString::fromStdString(it.value().get<std::string>())
                                                     : QString::fromStdString(json::dump(it.value()));
        chips.push_back(QString::fromStdString(it.key()) + QLatin1Char('=') + value);
      }
    }
    if (!chips.empty()) {
      chips_ = new ActivityContextChips(std::move(chips), details_);
      chips_->setObjectName(QStringLiteral("activityEventContext"));
      chips_->look = look;
      detailLayout->addWidget(chips_);
    }
    details_->setVisible(expanded);
    column->addWidget(details_);
    row->addLayout(column, 1);
    setTextColour(this, look.text);
    setTextColour(subtitle, look.muted);
  }
  std::function<void(bool)> onToggled;
  bool expanded() const { return details_->isVisible(); }
  bool dark() const { return look_.dark; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), withAlpha(color_, kTileEdge),
                     withAlpha(color_, look_.dark ? kDarkTileFill : kLightTileFill), kTileRadius);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    details_->setVisible(!details_->isVisible());
    if (onToggled) onToggled(details_->isVisible());
  }

 private:
  QColor color_;
  ActivitySheetLook look_;
  QWidget* details_ = nullptr;
  ActivityContextChips* chips_ = nullptr;
};

QToolButton* activityIconButton(QWidget* parent, const QString& name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setFixedSize(kIconButtonSize, kIconButtonSize);
  button->setIconSize(QSize(20, 20));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Builds the empty shell of a chip row and hands its layout out through the pointer. The sheet
// keeps only the returned scroll area; rebuildRail finds the body and layout again through it with
// static casts, so the nesting of scroll area, body and row layout must stay as it is.
QWidget* activityChipRow(QWidget* parent, QHBoxLayout** layout) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  // Scrolled sideways by wheel or drag; a bar would eat the row's height.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setFixedHeight(30);
  clearActivityBackground(scroll);
  clearActivityBackground(scroll->viewport());
  auto* body = new QWidget(scroll);
  clearActivityBackground(body);
  *layout = edgeRow(body, 6);
  scroll->setWidget(body);
  return scroll;
}

}  // namespace

QString activityClockText(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QColor activityLevelColor(ActivityLevel level) {
  switch (level) {
    case ActivityLevel::debug: return QColor::fromRgba(kDebugColor);
    case ActivityLevel::info: return DesignColors::primary();
    case ActivityLevel::warn: return QColor::fromRgba(kWarnColor);
    case ActivityLevel::error: return QColor::fromRgba(kErrorColor);
  }
  return DesignColors::primary();
}

QString activitySourceLabel(ActivitySource source) {
  return activitySourceName(source).replace(QLatin1Char('_'), QLatin1Char(' '));
}

Future<QVariant> showActivityLogSheet(QWidget* context, const ActivityQuery& query, const QString& title) {
  OverlayHost* host = OverlayHost::of(context);
  // With no overlay host there is nowhere to show the sheet. The caller still gets a future,
  // already completed with an invalid QVariant, so that awaiting it does not hang.
  if (!host) {
    Completer<QVariant> none;
    none.complete(QVariant());
    return none.future();
  }
  SheetOptions options;
  options.initialHeight = ActivityLogSheet::kInitialHeight;
  options.minHeight = ActivityLogSheet::kMinHeight;
  options.maxHeight = ActivityLogSheet::kMaxHeight;
  options.noBackground = true;
  return host->showModalBottomSheet(new ActivityLogSheet(query, title), options);
}

ActivityLogSheet::ActivityLogSheet(ActivityQuery query, QString title, QWidget* parent)
    : ScopedView(parent), start_(std::move(query)), title_(std::move(title)) {
  setObjectName(QStringLiteral("activityLogSheet"));
  keepOwnLook();
  // Working copies: the chips change these, while start_ keeps the filter the sheet was opened
  // with and goes on supplying the limit.
  sources_ = start_.sources;
  levels_ = start_.levels;

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(kSheetPadding, 0, kSheetPadding, 0);
  root->setSpacing(6);
  root->addWidget(new ActivityDragHandle(this));

  auto* header = new QHBoxLayout;
  titleLabel_ = new QLabel(this);
  titleLabel_->setObjectName(QStringLiteral("activityLogTitle"));
  QFont tf = titleLabel_->font();
  tf.setPixelSize(kTitleSize);
  tf.setBold(true);
  titleLabel_->setFont(tf);
  titleLabel_->setMinimumWidth(40);
  // Ignored keeps the title's text from demanding width. fitTitle can then set a text up to 200
  // wide even on a narrower label without pushing the buttons out of the header.
  titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header->addWidget(titleLabel_, 1);
  syncButton_ = activityIconButton(this, QStringLiteral("activityLogSyncButton"));
  connect(syncButton_, &QToolButton::clicked, this, [this] { syncNow(); });
  syncProgress_ = new ActivitySyncSpinner(this);
  syncProgress_->setObjectName(QStringLiteral("activityLogSyncProgress"));
  syncProgress_->hide();
  closeButton_ = activityIconButton(this, QStringLiteral("activityLogCloseButton"));
  connect(closeButton_, &QToolButton::clicked, this, [this] { OverlayHost::close(this); });
  header->addWidget(syncButton_);
  header->addWidget(syncProgress_);
  header->addWidget(closeButton_);
  root->addLayout(header);

  QHBoxLayout* sourceLayout = nullptr;
  sourceRow_ = activityChipRow(this, &sourceLayout);
  sourceRow_->setObjectName(QStringLiteral("activityLogSourceRow"));
  root->addWidget(sourceRow_);
  QHBoxLayout* levelLayout = nullptr;
  levelRow_ = activityChipRow(this, &levelLayout);
  levelRow_->setObjectName(QStringLiteral("activityLogLevelRow"));
  root->addWidget(levelRow_);

  auto* divider = new QFrame(this);
  divider->setObjectName(QStringLiteral("activityLogDivider"));
  divider->setFixedHeight(1);
  root->addWidget(divider);

  auto* scroll = edgeScrollArea(this);
  scroll->setObjectName(QStringLiteral("activityLogList"));
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  clearActivityBackground(scroll);
  clearActivityBackground(scroll->viewport());
  listBody_ = new QWidget(scroll);
  clearActivityBackground(listBody_);
  listLayout_ = new QVBoxLayout(listBody_);
  listLayout_->setContentsMargins(0, 8, 0, 16);
  listLayout_->setSpacing(kTileGap);
  scroll->setWidget(listBody_);
  root->addWidget(scroll, 1);
  emptyLabel_ = new QLabel(this);
  emptyLabel_->setObjectName(QStringLiteral("activityLogEmpty"));
  emptyLabel_->setAlignment(Qt::AlignCenter);
  emptyLabel_->hide();
  // The label and the scroll area both have stretch 1 and rebuildList shows just one of them, so
  // whichever is shown fills the rest of the sheet.
  root->addWidget(emptyLabel_, 1);
}

// Stops the watch while the list it rebuilds still exists. alive_ goes with the other members
// afterwards; the weak copies held by the watch callback and a running sync then read as expired.
ActivityLogSheet::~ActivityLogSheet() {
  *alive_ = false;
  watch_.cancel();
}

QString ActivityLogSheet::text(const char* key, const char* fallback) const {
  if (Consumer* c = consumer()) return dlString(*c, QString::fromLatin1(key), QString::fromUtf8(fallback));
  return QString::fromUtf8(fallback);
}

void ActivityLogSheet::changeEvent(QEvent* event) {
  ScopedView::changeEvent(event);
  // A new parent can mean a new window, whose palette decides dark_ in applyLook. Reacting to
  // palette changes here as well could re-enter, since applyLook itself sets the sheet's palette.
  // Before binding there is nothing to do: bound makes the first call.
  if (event->type() == QEvent::ParentChange && consumer()) applyLook();
}

void ActivityLogSheet::showEvent(QShowEvent* event) {
  ScopedView::showEvent(event);
  // Bound before it was laid out, the title was cut to a guess of its width.
  fitTitle();
}

void ActivityLogSheet::bound(Consumer& c) {
  service_ = c.read(activityLogProvider);
  // The look first: the rail and the list take its colours.
  applyLook();
  requery();
}

void ActivityLogSheet::render(Consumer&) { applyLook(); }

void ActivityLogSheet::fitTitle() {
  // A label not yet laid out can be narrower than its final size; the floor of 200 keeps the title
  // from being cut down to a few letters until showEvent fits it again.
  titleLabel_->setText(QFontMetrics(titleLabel_->font()).elidedText(title_, Qt::ElideRight,
                                                                     std::max(titleLabel_->width(), 200)));
}

ActivityQuery ActivityLogSheet::currentQuery() const {
  ActivityQuery q;
  q.sources = sources_;
  q.levels = levels_;
  q.limit = start_.limit;
  return q;
}

// Swaps the whole query. The old watch goes first, so that it does not write events of the
// previous filter into events_. recent fills the list at once instead of waiting for the first
// callback, and the rail is rebuilt too because the chips' checked state and the Clear button
// follow the sets.
void ActivityLogSheet::requery() {
  watch_.cancel();
  if (!service_) return;
  const ActivityQuery query = currentQuery();
  events_ = service_->recent(query);
  std::weak_ptr<bool> alive = alive_;
  watch_ = service_->watchEvents(query, [this, alive](const ActivityEventList& events) {
    if (alive.expired()) return;
    events_ = events;
    rebuildList();
  });
  rebuildRail();
  rebuildList();
}

void ActivityLogSheet::toggleSource(ActivitySource source) {
  if (!sources_.erase(source)) sources_.insert(source);
  requery();
}

void ActivityLogSheet::toggleLevel(ActivityLevel level) {
  if (!levels_.erase(level)) levels_.insert(level);
  requery();
}

void ActivityLogSheet::clearFilters() {
  sources_.clear();
  levels_.clear();
  requery();
}

void ActivityLogSheet::syncNow() {
  if (syncing_ || !service_) return;
  // Set before the coroutine starts and cleared only after the answer, so one sync runs at a time.
  // applyLook swaps the button for the spinner, and rebuildRail drops the status of the last sync.
  syncing_ = true;
  status_.reset();
  applyLook();
  rebuildRail();
  // The lambda captures nothing and takes its values as parameters: a coroutine copies parameters
  // into its frame, while captures live in the lambda object, which is gone after this statement.
  // alive is passed weak, since a shared copy would keep the flag alive and expired() would never
  // be true.
  spawn(
      [](ActivityLogSheet* self, ActivityLogService* service, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
        const ActivityUploadResult result = co_await service->sync();
        // The answer may come at once; the sheet still shows the sync running until
        // a later turn, so a second press meanwhile starts nothing.
        Completer<void> nextTurn;
        scheduleMicrotask([nextTurn]() mutable { nextTurn.complete(); });
        co_await nextTurn.future();
        // The sheet may have been closed during either wait, so self may be used only after this
        // check.
        if (alive.expired()) co_return;
        self->syncing_ = false;
        self->status_ = QStringLiteral("Sync skipped: ") + result.reason;
        self->applyLook();
        self->rebuildRail();
      }(this, service_, alive_),
      "activity log sync");
}

// Dresses the frame from the theme, the strings and syncing_. It works from current state alone,
// so it can be repeated: on binding, on each render, on a new parent and at both ends of a sync.
// Chips and tiles are not touched; they follow dark_ when they are rebuilt, which is why callers
// that rebuild them run this first.
void ActivityLogSheet::applyLook() {
  // The theme in force is the one whose palette the window carries.
  dark_ = window()->palette().color(QPalette::Window).lightness() < 128;
  const ActivitySheetLook look = ActivitySheetLook::of(dark_);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, look.text);
  pal.setColor(QPalette::ButtonText, look.text);
  setPalette(pal);
  fitTitle();
  titleLabel_->setToolTip(title_);
  syncButton_->setIcon(Icons::icon(IconName::cloudUpload, look.text, 20));
  syncButton_->setToolTip(text("activityLogSyncLogs", "Sync logs"));
  syncButton_->setVisible(!syncing_);
  syncButton_->setEnabled(!syncing_);
  syncProgress_->setVisible(syncing_);
  static_cast<ActivitySyncSpinner*>(syncProgress_)->color = look.text;
  closeButton_->setIcon(Icons::icon(IconName::close, look.text, 20));
  closeButton_->setToolTip(text("opProgressClose", "Close"));
  if (auto* divider = findChild<QFrame*>(QStringLiteral("activityLogDivider"))) {
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, look.divider);
    divider->setAutoFillBackground(true);
    divider->setPalette(dp);
  }
  setTextColour(emptyLabel_, look.muted);
  emptyLabel_->setText(text("activityLogNoMatchingActivity", "No matching activity"));
  update();
}

void ActivityLogSheet::rebuildRail() {
  const ActivitySheetLook look = ActivitySheetLook::of(dark_);
  auto refill = [](QWidget* row) {
    auto* scroll = static_cast<QScrollArea*>(row);
    auto* layout = static_cast<QHBoxLayout*>(scroll->widget()->layout());
    // A chip may be the sender of the click that got here: it goes later.
    emptyLayout(layout, LeavingWidgets::detachedThenDeleted);
    return std::pair{scroll->widget(), layout};
  };
  // A chip a value, checked while the filter holds it; a click turns it in or out.
  const auto addChips = [this, &look](QWidget* body, QBoxLayout* layout, const auto& values, const auto& chosen,
                                      const QString& namePrefix, auto label, auto name, auto toggle) {
    for (const auto value : values) {
      auto* chip = new ActivityFilterChip(label(value), body);
      chip->setObjectName(namePrefix + name(value));
      chip->look = look;
      // The set decides, not the chip's own toggled state: a click ends in requery, and the chip
      // is replaced by a new one.
      chip->setChecked(chosen.count(value) > 0);
      connect(chip, &QAbstractButton::clicked, this, [this, toggle, value] { (this->*toggle)(value); });
      layout->addWidget(chip);
    }
  };
  auto [sourceBody, sourceLayout] = refill(sourceRow_);
  addChips(sourceBody, sourceLayout, kAllSources, sources_, QStringLiteral("sourceChip_"), activitySourceLabel,
           activitySourceName, &ActivityLogSheet::toggleSource);
  sourceLayout->addStretch(1);
  auto [levelBody, levelLayout] = refill(levelRow_);
  addChips(levelBody, levelLayout, kAllLevels, levels_, QStringLiteral("levelChip_"), activityLevelName,
           activityLevelName, &ActivityLogSheet::toggleLevel);
  // One Clear for both rows: it stands in the level row but also appears when only a source is
  // chosen.
  if (!sources_.empty() || !levels_.empty()) {
    auto* clear = new QToolButton(levelBody);
    clear->setObjectName(QStringLiteral("activityLogClear"));
    clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    clear->setAutoRaise(true);
    clear->setIcon(Icons::icon(IconName::filterOff, DesignColors::primary(), 16));
    clear->setText(text("filesClear", "Clear"));
    QPalette cp = clear->palette();
    cp.setColor(QPalette::ButtonText, DesignColors::primary());
    clear->setPalette(cp);
    connect(clear, &QToolButton::clicked, this, [this] { clearFilters(); });
    levelLayout->addWidget(clear);
  }
  // status_ outlives the label, so the text comes back with each refill until the next sync resets
  // it.
  if (status_) {
    auto* status = new QLabel(*status_, levelBody);
    status->setObjectName(QStringLiteral("activityLogSyncStatus"));
    setFontPixelSize(status, 11);
    setTextColour(status, look.muted);
    levelLayout->addWidget(status);
  }
  levelLayout->addStretch(1);
}

// Empties the layout, sorts the old tiles into kept and leaving, then fills the layout again in
// the order of events_. With tiles a, b, c and events d, a, b, a new tile is made for d, a and b
// are put back as they were, and c is left in kept and deleted. Tiles are matched by the eventId
// property alone and a kept one is not updated from its event, so an event must not change under
// the same id.
void ActivityLogSheet::rebuildList() {
  const ActivitySheetLook look = ActivitySheetLook::of(dark_);
  // The tiles of events still listed stay as they are (open or folded), in the new
  // order; only new events get tiles. Building every tile again on each new event
  // left the list with no shown tile, blank, until hundreds of new ones were shown.
  std::map<QString, ActivityEventTile*> kept;
  std::vector<ActivityEventTile*> leaving;
  std::set<QString> expanded;
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    if (auto* tile = dynamic_cast<ActivityEventTile*>(item->widget())) {
      const QString id = tile->property("eventId").toString();
      if (tile->expanded()) expanded.insert(id);
      // Tiles of the other theme carry their colours from construction and must go; so must a
      // second tile with the same id, since kept holds one per id. An open one is noted in
      // expanded first, so its successor opens too.
      if (tile->dark() != dark_ || kept.count(id)) {
        leaving.push_back(tile);
      } else {
        kept[id] = tile;
      }
    }
    delete item;
  }
  for (const ActivityEvent& event : events_) {
    ActivityEventTile* tile = nullptr;
    if (auto it = kept.find(event.id); it != kept.end()) {
      tile = it->second;
      // Taken out of kept, so what remains there after the loop are the tiles of events no longer
      // listed, and an id listed twice gets a second tile instead of the same one moved.
      kept.erase(it);
    } else {
      tile = new ActivityEventTile(event, look, expanded.count(event.id) > 0, listBody_);
      tile->setProperty("eventId", event.id);
    }
    listLayout_->addWidget(tile);
    // Shown now rather than on the next turn: a tile not yet shown takes no room.
    tile->show();
  }
  for (auto& [id, tile] : kept) leaving.push_back(tile);
  // Deleted at once, unlike the chips: the clicks that lead here come from chips and the Clear
  // button, not from a tile.
  for (ActivityEventTile* tile : leaving) delete tile;
  listLayout_->addStretch(1);
  const bool empty = events_.empty();
  emptyLabel_->setVisible(empty);
  findChild<QScrollArea*>(QStringLiteral("activityLogList"))->setVisible(!empty);
}

void ActivityLogSheet::paintEvent(QPaintEvent*) {
  const ActivitySheetLook look = ActivitySheetLook::of(dark_);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  QPainterPath path;
  path.addRoundedRect(box, kSheetRadius, kSheetRadius);
  path.addRect(box.adjusted(0, kSheetRadius, 0, 0));
  // The second rectangle starts at y = 16 and covers the lower round corners, which leaves round
  // corners at the top only. The two shapes overlap, and under the default odd-even rule the
  // overlap would stay unfilled, so winding must be set before simplified() joins them into one
  // outline.
  path.setFillRule(Qt::WindingFill);
  p.setPen(Qt::NoPen);
  p.setBrush(look.surface);
  p.drawPath(path.simplified());
}

}  // namespace wendrake
