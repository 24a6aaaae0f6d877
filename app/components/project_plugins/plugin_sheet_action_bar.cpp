/*
 * Lays out a plugin's footer actions as equal-width buttons and runs at most one of them at a
 * time. A click goes to press(), which records the running action, refreshes the buttons and
 * spawns run(). That coroutine awaits the handler, and its guard object clears the record when it
 * ends, which enables the buttons again. running_ is the single source for the busy and enabled
 * states, and rebuild() has to follow each change to it.
 */
#include "app/components/project_plugins/plugin_sheet_action_bar.h"

#include <QHBoxLayout>
#include <QLayoutItem>

#include <QAbstractButton>
#include <QPainter>

#include "app/components/paint_helpers.h"
#include "app/components/project_plugins/plugin_decoration_style.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"

namespace wendrake {
namespace {

constexpr int kSheetBarGap = 8;
constexpr int kSheetBarPadX = 12;
constexpr int kSheetBarPadTop = 6;
constexpr int kSheetBarPadBottom = 10;
constexpr int kFooterIcon = 16;
constexpr int kFooterIconGap = 6;
constexpr int kFooterHeight = 40;

// A tonal (first) or outlined footer button: icon, 6 px, the label cut with an
// ellipsis; while busy a 16 px progress ring instead.
class PluginFooterButton : public QAbstractButton {
 public:
  // An action without an icon name gets the play symbol.
  PluginFooterButton(const PluginAction& action, bool first, const ThemeData& theme, QWidget* parent)
      : QAbstractButton(parent), first_(first), icon_(pluginIconFor(action.icon.value_or(QStringLiteral("play")))) {
    setText(action.label);
    setFixedHeight(kFooterHeight);
    setCursor(Qt::PointingHandCursor);
    // Either the fill or the border is set, and the other colour stays invalid; paintEvent picks
    // the brush by that. The first button keeps the text colour even for a mutating action, while
    // later ones turn to the error colour.
    if (first) {
      fill_ = withOpacity(theme.colors.primary, 0.22);
      fg_ = theme.textColor;
    } else {
      border_ = theme.colors.outline;
      fg_ = action.isMutating() ? theme.colors.error : theme.colors.primary;
    }
  }
  void setBusy(bool busy) {
    busy_ = busy;
    update();
  }
  bool busy() const { return busy_; }
  QSize sizeHint() const override { return {kFooterIcon + kFooterIconGap + fontMetrics().horizontalAdvance(text()) + 24, kFooterHeight}; }
  // Room for the icon and padding only, so a crowded bar can squeeze the label away before the
  // buttons overflow.
  QSize minimumSizeHint() const override { return {kFooterIcon + 24, kFooterHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The running button is disabled too, but stays at full strength so that its ring is clearly
    // visible.
    if (!isEnabled() && !busy_) p.setOpacity(0.5);
    paintHairlineBox(p, rect(), border_, fill_.isValid() ? QBrush(fill_) : QBrush(Qt::NoBrush), 20);
    const QRectF mark((width() - kFooterIcon) / 2.0, (height() - kFooterIcon) / 2.0, kFooterIcon, kFooterIcon);
    if (busy_) {
      paintBusyRing(p, mark.adjusted(1, 1, -1, -1), fg_, 2);
      return;
    }
    // At width 140 the label may take 140 - 24 - 16 - 6 = 94. A 60 px label then makes 82 px of
    // content, which starts at x = 29 with its text at 51.
    const int room = width() - 24 - kFooterIcon - kFooterIconGap;
    // At the minimum width of 40 the room is -6, hence the clamp to 0.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
    const int content = kFooterIcon + kFooterIconGap + fontMetrics().horizontalAdvance(shown);
    const double x = (width() - content) / 2.0;
    paintPluginIcon(p, icon_, fg_, QRectF(x, (height() - kFooterIcon) / 2.0, kFooterIcon, kFooterIcon));
    p.setPen(fg_);
    p.drawText(QRectF(x + kFooterIcon + kFooterIconGap, 0, content, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
  }

 private:
  bool first_;
  PluginIcon icon_;
  QColor fill_, border_, fg_;
  bool busy_ = false;
};

}  // namespace

PluginSheetActionBar::PluginSheetActionBar(std::vector<PluginAction> actions, PluginFooterHandler handler,
                                           const ThemeData& theme, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), handler_(std::move(handler)) {
  setObjectName(QStringLiteral("plugin-sheet-action-bar"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, theme.colors.surface);
  setPalette(pal);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kSheetBarPadX, kSheetBarPadTop, kSheetBarPadX, kSheetBarPadBottom);
  row->setSpacing(kSheetBarGap);
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    const PluginAction& a = actions_[i];
    auto* button = new PluginFooterButton(a, i == 0, theme, this);
    // rebuild() finds the button again by this name, so action ids must be distinct within one
    // bar.
    button->setObjectName(QStringLiteral("plugin-footer-") + a.actionId);
    if (!a.available && a.unavailableReason) button->setToolTip(*a.unavailableReason);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString id = a.actionId;
    connect(button, &QAbstractButton::clicked, this, [this, id] { press(id); });
    row->addWidget(button, 1);
  }
  if (actions_.empty()) hide();
  rebuild();
}

// True means the action was started, not that it succeeded. It is refused while another one runs,
// without a handler, and for an unknown or unavailable id.
bool PluginSheetActionBar::press(const QString& actionId) {
  if (running_ || !handler_) return false;
  for (const PluginAction& a : actions_) {
    if (a.actionId != actionId) continue;
    if (!a.available) return false;
    // Set before the spawn, so a second press is turned away from the moment the first is
    // accepted.
    running_ = actionId;
    rebuild();
    // run() takes the action by value and does not depend on the list element afterwards.
    spawn(run(a), "plugins.footer");
    return true;
  }
  return false;
}

QCoro::Task<void> PluginSheetActionBar::run(PluginAction action) {
  // The sheet can close and destroy the bar during the wait, so the token is taken while the bar
  // certainly exists.
  AliveToken alive = alive_.token();
  // The busy state is cleared however the handler ends; a failure still reaches the spawn's reporter.
  struct ClearRunning {
    PluginSheetActionBar* bar;
    AliveToken alive;
    ~ClearRunning() {
      // The bar pointer may dangle by now; the token decides whether it can be touched.
      if (!alive) return;
      bar->running_.reset();
      bar->rebuild();
    }
  } clear{this, alive};
  // A copy in the coroutine frame keeps the callable and its captures alive even if the bar and
  // its handler_ member go first.
  PluginFooterHandler handler = handler_;
  auto handling = handler(this, std::move(action));
  co_await std::move(handling);
}

void PluginSheetActionBar::rebuild() {
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    auto* button = findChild<PluginFooterButton*>(QStringLiteral("plugin-footer-") + actions_[i].actionId);
    if (!button) continue;
    const bool mine = running_ && *running_ == actions_[i].actionId;
    button->setBusy(mine);
    // One running action disables the whole bar, its own button included.
    button->setEnabled(actions_[i].available && !running_ && handler_);
  }
}

}  // namespace wendrake
