/*
 * Shows a list of machines with one switch each and reloads it on request. The source's `watch`
 * gives buildBody the list to draw, while its `notifier` carries out the reloads and changes that
 * _refresh and _toggle ask for; these coroutines never edit the rows themselves. The refresh
 * button and the wheel both lead to pullToRefresh, where refreshing_ limits the page to one reload
 * at a time.
 */
#include "app/screens/settings/daemon_machine_flag_page.h"

#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/screens/settings/settings_rows.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"

namespace wendrake {
namespace {

// The share of the window's height that the fallback box takes, so there is room to
// pull while no list scrolls.
constexpr double kDaemonFlagFallbackShare = 0.6;

}  // namespace

QString daemonFlagRowName(const QString& machineId) { return QStringLiteral("daemonFlagRow-") + machineId; }

// Ownership is decided first: an enabled machine owned by someone else gets the notOwner text, and
// its setting shows only in the switch and the symbol.
QString daemonFlagSubtitle(const DaemonMachineFlagTexts& texts, const DaemonMachineFlagEntry& entry) {
  if (!entry.isOwner) return QString::fromUtf8(texts.notOwner);
  return QString::fromUtf8(entry.enabled ? texts.ownerOn : texts.ownerOff);
}

DaemonMachineFlagPage::DaemonMachineFlagPage(const QString& objectName, const DaemonMachineFlagTexts& texts,
                                             DaemonMachineFlagSource source, QWidget* parent)
    : RebuildingSettingsPage(objectName, parent), texts_(texts), source_(std::move(source)) {
  // Wheel turns reach the viewport first; one past the top is the pull.
  scrollArea()->viewport()->installEventFilter(this);
  // Comes after texts_ and source_ are set, because the page callbacks read both.
  bindScope();
}

DaemonMachineFlagPage::~DaemonMachineFlagPage() = default;

QString DaemonMachineFlagPage::pageTitle(Consumer& c) { return pageText(c, texts_.titleKey, texts_.titleFallback); }

QWidget* DaemonMachineFlagPage::titleAction(Consumer&) {
  auto* button = new QToolButton;
  button->setObjectName(QString::fromLatin1(kDaemonFlagRefreshName));
  button->setAutoRaise(true);
  button->setFixedSize(36, 36);
  button->setToolTip(QStringLiteral("Refresh"));
  auto* symbol = new PageSymbol(page_symbols::kRefresh, ColorRole::text, 20, button);
  // Centres the 20 pixel symbol in the 36 pixel button: (36 - 20) / 2 = 8.
  symbol->move(8, 8);
  QObject::connect(button, &QAbstractButton::clicked, this, [this] { pullToRefresh(); });
  return button;
}

QWidget* DaemonMachineFlagPage::_centredFallback(QWidget* child) {
  auto* box = new QWidget;
  // A window 1000 pixels high gives a box of at least 600. The height is taken when the box is
  // built and does not follow a later resize by itself.
  box->setMinimumHeight(static_cast<int>(window()->height() * kDaemonFlagFallbackShare));
  auto* column = new QVBoxLayout(box);
  column->addStretch(1);
  column->addWidget(child);
  column->addStretch(1);
  return box;
}

void DaemonMachineFlagPage::buildBody(Consumer& c, QVBoxLayout* column) {
  // Watched ahead of the early returns, so a build that ends in the error text or the spinner
  // still follows the list.
  const AsyncValue<QList<DaemonMachineFlagEntry>>& value = source_.watch(c);
  // Added before the state is examined, so the bar stands above the error, the spinner or the rows
  // alike.
  if (refreshing_) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QString::fromLatin1(kDaemonFlagPullIndicatorName));
    // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    column->addWidget(bar);
  }
  // Tested before the list, so an error takes the place of the rows even if latest() still holds
  // some.
  if (value.hasError()) {
    column->addWidget(_centredFallback(makeCentredPageMessage(QString::fromUtf8(texts_.loadFailure), QStringLiteral("daemonFlagError"))));
    return;
  }
  const std::optional<QList<DaemonMachineFlagEntry>>& list = value.latest();
  // No list yet means still loading; a list that is present but empty gets its own message below,
  // under the introduction.
  if (!list) {
    column->addWidget(_centredFallback(makeCentredPageSpinner(QStringLiteral("daemonFlagLoading"))));
    return;
  }
  auto* intro = new ThemedLabel(pageText(c, texts_.introKey, texts_.introFallback),
                                sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted);
  intro->setObjectName(QStringLiteral("daemonFlagIntro"));
  intro->setWordWrap(true);
  intro->setContentsMargins(4, 8, 4, 12);
  column->addWidget(intro);
  if (list->isEmpty()) {
    column->addWidget(makeCentredPageMessage(pageText(c, texts_.emptyKey, texts_.emptyFallback), QStringLiteral("daemonFlagEmpty")));
    return;
  }
  std::vector<QWidget*> rows;
  QPointer<DaemonMachineFlagPage> self(this);
  for (const DaemonMachineFlagEntry& entry : *list) {
    // Copied for the callback, which runs after this build, when the list that owns `entry` may
    // have been replaced.
    const QString id = entry.machineId;
    SettingsBaseRow* row = makeSettingsSwitchRow(Glyph::none, id, daemonFlagSubtitle(texts_, entry), entry.enabled, entry.isOwner,
                                                 false, [self, id](bool on) {
                                                   if (self) spawn(self->_toggle(id, on), "daemon machine switch");
                                                 });
    row->setObjectName(daemonFlagRowName(id));
    QWidget* slot = row->iconView();
    // The row is made with no glyph of its own, and the state symbol is placed in its icon slot.
    // It takes the slot's width, or 22 if the slot has none.
    auto* state = new PageSymbol(entry.enabled ? texts_.iconOn : texts_.iconOff, entry.isOwner ? ColorRole::text : ColorRole::muted,
                                 slot->width() > 0 ? slot->width() : 22, slot);
    state->setObjectName(QStringLiteral("daemonFlagState"));
    state->move(0, 0);
    rows.push_back(row);
  }
  column->addWidget(new SettingsGroup(std::move(rows)));
}

void DaemonMachineFlagPage::pullToRefresh() {
  // A burst of wheel turns starts one reload. QCoro tasks run at once up to their first
  // suspension, so refreshing_ is already set when the next turn arrives.
  if (refreshing_) return;
  spawn(_refresh(), "daemon machine list refresh");
}

QCoro::Task<void> DaemonMachineFlagPage::_refresh() {
  Consumer* c = consumer();
  if (!c) co_return;
  // Taken before the wait, during which the page may be destroyed; members may be touched
  // afterwards only if the token still holds.
  const AliveToken alive = alive_.token();
  refreshing_ = true;
  requestRerender();
  co_await source_.notifier(c->container()).refresh();
  if (!alive) co_return;
  refreshing_ = false;
  requestRerender();
}

// The id is passed by value so that the coroutine owns it across the wait.
QCoro::Task<void> DaemonMachineFlagPage::_toggle(QString machineId, bool value) {
  Consumer* c = consumer();
  if (!c) co_return;
  const AliveToken alive = alive_.token();
  const bool confirmed = co_await source_.notifier(c->container()).setEnabled(machineId, value);
  // The order matters: isVisible() touches the page, so `alive` must be tested before it. A
  // refusal on a hidden page shows no message.
  if (confirmed || !alive || !isVisible()) co_return;
  showPageSnack(pageOverlayHost(this), QStringLiteral("Could not update ") + machineId + QStringLiteral(" \u2014 reverted."));
}

bool DaemonMachineFlagPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && watched == scrollArea()->viewport()) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QScrollBar* bar = scrollArea()->verticalScrollBar();
    // A positive delta is an upward turn. At the top, or when nothing scrolls, it reloads; with
    // the bar at 40 above a minimum of 0 it only scrolls.
    if (wheel->angleDelta().y() > 0 && bar->value() <= bar->minimum()) pullToRefresh();
  }
  // The event is passed on even after a pull, so the base class still handles it.
  return RebuildingSettingsPage::eventFilter(watched, event);
}

}  // namespace wendrake
