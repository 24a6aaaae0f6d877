/*
 * Shows a floating card for the introductions held in the extension discovery state. render
 * watches that state, hides the widget when it is empty and otherwise rebuilds the card from
 * nothing. place then fits the card to its host, and runs again when the host resizes, when a
 * keep-clear callback is replaced and on each animation step. The buttons start changes in the
 * toggle and discovery services but leave the card itself alone; it goes away when a later render
 * finds no introductions.
 */
#include "app/components/project_plugins/extension_discovery_notice.h"

#include <QAccessible>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/paint_helpers.h"
#include "app/components/project_plugins/plugin_icon.h"
#include "app/components/themed.h"
#include "app/providers/extension_discovery_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/theme_provider.h"
#include "app/services/extensions/extension_discovery.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/animation_curves.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

constexpr Millis kNoticeEnter{180};
// Pixels above its resting place at which the card starts its entrance.
constexpr double kNoticeSlide = 8;

class NoticeCard : public QWidget {
 public:
  NoticeCard(const ThemeData& theme, QWidget* parent) : QWidget(parent), fill_(theme.card.color), line_(theme.colors.outlineVariant) {
    // A theme may leave its card colour unset; the surface colour then stands in for it.
    if (!fill_.isValid()) fill_ = theme.colors.surface;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), line_, fill_, 12);
  }

 private:
  QColor fill_, line_;
};

QLabel* noticeLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent,
                    const QString& name) {
  QLabel* label = plainTextLabel(text, style, color, parent, name);
  // Wrapping makes a label's height depend on its width, which is why place asks the layout for a
  // height at a known width.
  label->setWordWrap(true);
  return label;
}

// Falls back to the id, so a plugin without a display name still has something to show in titles
// and lines.
QString nameOf(const ExtensionIntroduction& i) {
  return i.entry.displayName.isEmpty() ? i.entry.id : i.entry.displayName;
}

}  // namespace

ExtensionDiscoveryNotice::ExtensionDiscoveryNotice(ProviderContainer& container,
                                                   std::function<void(std::optional<QString>)> openSettings,
                                                   QWidget* host)
    : ScopedView(container, host),
      container_(container),
      openSettings_(std::move(openSettings)),
      enter_(new AnimationController(kNoticeEnter, this)) {
  setObjectName(QStringLiteral("extension-discovery-notice"));
  enter_->setCurve(curves::easeOut);
  auto* effect = new QGraphicsOpacityEffect(this);
  effect->setOpacity(1.0);
  setGraphicsEffect(effect);
  // One value drives both halves of the entrance: the opacity is set here, and place reads the
  // same controller for the slide.
  connect(enter_, &AnimationController::valueChanged, this, [this, effect](double v) {
    effect->setOpacity(v);
    place();
  });
  // The card sets its own geometry instead of sitting in a layout of the host, so it has to watch
  // for the host's resizes itself.
  if (host) host->installEventFilter(this);
  hide();
  keepOwnLook();
  bindScope();
}

QRect ExtensionDiscoveryNotice::placement(const QSize& size, int preferredHeight, int keepOutTop, int keepClearBottom) {
  // A host 500 wide gives a card of 476 with a 12 pixel margin on both sides. A host 1000 wide
  // gives the maximum of 440, placed at x 548 to keep the right margin. The outer max keeps a tiny
  // host from producing a negative width.
  const int width = size.width() < kDiscoveryNoticeNarrowWidth
                        ? std::max(0, size.width() - 2 * kDiscoveryNoticeSide)
                        : std::min(kDiscoveryNoticeMaxWidth, size.width() - 2 * kDiscoveryNoticeSide);
  int top = std::max(keepOutTop, 0) + kDiscoveryNoticeTop;
  // A short host: the rows at its bottom are what the user came for, so the card
  // covers the header above them rather than them.
  const int lowest = size.height() - std::max(keepClearBottom, 0) - kDiscoveryNoticeTop - preferredHeight;
  // In a host 200 high with 40 kept out at the top and 60 kept clear at the bottom, a card of 120
  // would start at 48, but lowest is 12, so it moves up to 12. A card of 150 gives a lowest of -18
  // and stops at the top margin of 8. With nothing to keep clear at the bottom the card is not
  // moved up, however short the host.
  if (keepClearBottom > 0 && top > lowest) top = std::max(kDiscoveryNoticeTop, lowest);
  return QRect(size.width() - kDiscoveryNoticeSide - width, top, width, preferredHeight);
}

void ExtensionDiscoveryNotice::setKeepOutTop(std::function<int()> keepOutTop) {
  keepOutTop_ = std::move(keepOutTop);
  place();
}

void ExtensionDiscoveryNotice::setKeepClearBottom(std::function<int()> keepClearBottom) {
  keepClearBottom_ = std::move(keepClearBottom);
  place();
}

void ExtensionDiscoveryNotice::dismissed() {
  if (onDismissed_) onDismissed_();
}

bool ExtensionDiscoveryNotice::eventFilter(QObject* watched, QEvent* event) {
  // Only observes the resize; the event still goes on to the base class and the host.
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return ScopedView::eventFilter(watched, event);
}

void ExtensionDiscoveryNotice::place() {
  if (!parentWidget()) return;
  const QSize host = parentWidget()->size();
  const int top = keepOutTop_ ? keepOutTop_() : 0;
  const int bottom = keepClearBottom_ ? keepClearBottom_() : 0;
  // The width does not depend on the height, so a first call with height 0 gives the width from
  // which the wrapped height is worked out.
  const int w = placement(host, 0).width();
  const int h = layout() ? layout()->heightForWidth(w) : sizeHint().height();
  // A layout without height-for-width answers -1, so anything not above zero falls back to the
  // size hint.
  QRect r = placement(host, h > 0 ? h : sizeHint().height(), top, bottom);
  // At value 0 the card sits 8 pixels high, at 0.5 it sits 4 high, and at 1 it is in place.
  r.translate(0, static_cast<int>(-kNoticeSlide * (1.0 - enter_->value())));
  setGeometry(r);
  // Keeps the card above siblings that were added or raised after it.
  raise();
}

void ExtensionDiscoveryNotice::setEnabledFor(QString pluginId, bool enabled) {
  // Spawned, not awaited: the caller goes on before the change is done.
  spawn(container_.read(extensionTogglesProvider).setPackageEnabled(std::move(pluginId), enabled), "extensions.notice");
}

void ExtensionDiscoveryNotice::render(Consumer& consumer) {
  ++builds_;
  const ExtensionDiscoveryState& state = consumer.watch(extensionDiscoveryProvider);
  QStringList ids;
  for (const ExtensionIntroduction& i : state.introductions) ids << i.entry.id;
  if (state.isEmpty()) {
    // Forgetting the ids makes the next introduction count as a first show, with its entrance and
    // announcement.
    shownIds_.clear();
    hide();
    return;
  }
  // Worked out before shownIds_ is overwritten and before show() runs, as both would change the
  // answer. A rebuild while the card is up gives false, so a changed list does not replay the
  // entrance.
  const bool firstShow = shownIds_.isEmpty() || isHidden();
  shownIds_ = ids;
  // A widget accepts no new layout while it still has one. Deleting the layout leaves the card
  // widget alive, so the card is deleted separately; on the first render both are null and the
  // deletes do nothing.
  delete layout();
  delete card_;
  const ThemeData theme = container_.read(appThemeProvider);
  auto* outer = edgeColumn(this);
  card_ = new NoticeCard(theme, this);
  card_->setObjectName(QStringLiteral("extension-discovery-card"));
  outer->addWidget(card_);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(14, 12, 8, 12);
  column->setSpacing(6);
  ExtensionDiscovery* discovery = &container_.read(extensionDiscoveryProvider);
  // Closing the card hands the keyboard back: the click that closed it gave it to
  // whatever takes clicks around the card, not to the pane beneath.
  auto acknowledge = [this, discovery] {
    spawn(discovery->acknowledgeAll(), "extensions.notice");
    dismissed();
  };
  const bool single = state.introductions.size() == 1;
  const QString title =
      single ? dlFill(container_, QStringLiteral("extensionDiscoveryTitle"), {{QStringLiteral("name"), nameOf(state.introductions[0])}},
                      QStringLiteral("{name} works with this project"))
             : dlString(container_, QStringLiteral("extensionDiscoveryMultipleTitle"),
                        QStringLiteral("Project controls are available"));
  // With several introductions no single name fits, so the tooltip uses a general word.
  const QString dismissName = single ? nameOf(state.introductions[0]) : QStringLiteral("extension");
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(card_);
  icon->setPixmap(pluginIconPixmap(PluginIcon::extension, theme.colors.primary, 20, devicePixelRatioF()));
  head->addWidget(icon, 0, Qt::AlignTop);
  // The stretch gives the title the spare width and pushes the close button to the right edge.
  head->addWidget(noticeLabel(title, theme.text.titleSmall, theme.textColor, card_, QStringLiteral("discovery-title")), 1);
  auto* close = new QToolButton(card_);
  close->setObjectName(QStringLiteral("discovery-close"));
  close->setAutoRaise(true);
  close->setIcon(QIcon(pluginIconPixmap(PluginIcon::close, theme.mutedText, 18, devicePixelRatioF())));
  close->setToolTip(dlFill(container_, QStringLiteral("extensionDiscoveryDismiss"), {{QStringLiteral("name"), dismissName}},
                           QStringLiteral("Dismiss {name} notice")));
  connect(close, &QToolButton::clicked, this, acknowledge);
  head->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(head);

  auto toggleText = [this](bool enabled) {
    return enabled ? dlString(container_, QStringLiteral("extensionDiscoveryTurnOff"), QStringLiteral("Turn off"))
                   : dlString(container_, QStringLiteral("extensionDiscoveryTurnOn"), QStringLiteral("Turn on"));
  };
  if (single) {
    // A copy, because the click handlers below run long after this render and must not refer to
    // the watched state.
    const ExtensionIntroduction intro = state.introductions[0];
    const QString body =
        intro.needsPermission
            ? dlString(container_, QStringLiteral("extensionDiscoveryPermissionBody"),
                       QStringLiteral("It needs additional access before it can show project status and actions."))
        : intro.enabled ? dlString(container_, QStringLiteral("extensionDiscoveryOnBody"),
                                   QStringLiteral("Its project status and actions are now showing in Wendrake."))
                        : dlString(container_, QStringLiteral("extensionDiscoveryOffBody"),
                                   QStringLiteral("It can add project status and actions. It is off until you turn it on."));
    column->addWidget(noticeLabel(body, theme.text.bodyMedium, theme.mutedText, card_, QStringLiteral("discovery-body")));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* review = new AppButton(ButtonVariant::text, Glyph::none,
                                 dlString(container_, QStringLiteral("extensionDiscoveryReview"), QStringLiteral("Review")),
                                 card_);
    review->setObjectName(QStringLiteral("discovery-review"));
    review->applyTheme(theme);
    // Does not call dismissed(): the settings open next, so the keyboard is not handed back to
    // what lies beneath.
    connect(review, &QAbstractButton::clicked, this, [this, discovery, id = intro.entry.id] {
      spawn(discovery->acknowledgeAll(), "extensions.notice");
      if (openSettings_) openSettings_(id);
    });
    buttons->addWidget(review);
    // Without the permission there is no toggle, which leaves reviewing or closing.
    if (!intro.needsPermission) {
      auto* toggle = new AppButton(ButtonVariant::filled, Glyph::none, toggleText(intro.enabled), card_);
      toggle->setObjectName(QStringLiteral("discovery-toggle"));
      toggle->applyTheme(theme);
      connect(toggle, &QAbstractButton::clicked, this, [this, discovery, intro] {
        // Sends the opposite of the state captured at render time, which is what the button's text
        // promised: "Turn off" sends false.
        setEnabledFor(intro.entry.id, !intro.enabled);
        spawn(discovery->acknowledgeAll(), "extensions.notice");
        dismissed();
      });
      buttons->addWidget(toggle);
    }
    column->addLayout(buttons);
  } else {
    // At most two plugins get a line of their own; five introductions give two lines and a "+3"
    // below them.
    for (std::size_t i = 0; i < state.introductions.size() && i < 2; ++i) {
      const ExtensionIntroduction intro = state.introductions[i];
      auto* line = new QHBoxLayout;
      line->addWidget(noticeLabel(nameOf(intro), theme.text.bodyMedium, theme.textColor, card_,
                                  QStringLiteral("discovery-line-name-%1").arg(i)));
      line->addWidget(noticeLabel(intro.enabled ? dlString(container_, QStringLiteral("extensionDiscoveryShowing"),
                                                           QStringLiteral("Now showing"))
                                                : dlString(container_, QStringLiteral("extensionDiscoveryOff"),
                                                           QStringLiteral("Off until you turn it on")),
                                  theme.text.bodySmall, theme.mutedText, card_, QStringLiteral("discovery-line-state-%1").arg(i)),
                      1);
      if (!intro.needsPermission) {
        auto* toggle = new AppButton(ButtonVariant::outlined, Glyph::none, toggleText(intro.enabled), card_);
        toggle->setObjectName(QStringLiteral("discovery-line-toggle-%1").arg(i));
        toggle->applyTheme(theme);
        // Unlike the toggle on the single card, this one neither acknowledges nor dismisses, so
        // the user can still deal with the other plugins on the card.
        connect(toggle, &QAbstractButton::clicked, this,
                [this, intro] { setEnabledFor(intro.entry.id, !intro.enabled); });
        line->addWidget(toggle);
      }
      column->addLayout(line);
    }
    if (state.introductions.size() > 2) {
      column->addWidget(noticeLabel(QStringLiteral("+") + QString::number(state.introductions.size() - 2),
                                    theme.text.bodySmall, theme.mutedText, card_, QStringLiteral("discovery-more")));
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* review = new AppButton(ButtonVariant::text, Glyph::none,
                                 dlString(container_, QStringLiteral("extensionDiscoveryReviewSettings"),
                                          QStringLiteral("Review settings")),
                                 card_);
    review->setObjectName(QStringLiteral("discovery-review"));
    review->applyTheme(theme);
    connect(review, &QAbstractButton::clicked, this, [this, discovery] {
      spawn(discovery->acknowledgeAll(), "extensions.notice");
      // No plugin is named because the card covers several; the settings open as a whole.
      if (openSettings_) openSettings_(std::nullopt);
    });
    buttons->addWidget(review);
    column->addLayout(buttons);
  }
  // Set before the alert below, so a screen reader has the new title to announce.
  setAccessibleName(title);
  show();
  if (firstShow) {
    // Goes back to 0 first, since an earlier entrance may have left the controller at 1.
    enter_->setValue(0.0);
    (void)enter_->forward();
    // A live region: screen readers announce the card when it appears.
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
  }
  // Comes last because the height depends on the layout just built, and a rebuilt card may be
  // taller or shorter than the one before.
  place();
}

}  // namespace wendrake
