/*
 * Builds the badge widgets that plugins contribute to the terminal header, and reuses them until
 * their input changes. PluginTerminalChips watches a project's plugin state, asks
 * PluginHeaderChipsModel whether the key, the badges or the reports differ from last time, and
 * makes new widgets when they do or when an old one has been destroyed. Each chip sits inside an
 * ExtensionChipContextMenu, which filters the chip's mouse events to tell a tap from a long press.
 * Right click and long press go through openMenu(), whose one entry leads to openSettings(); the
 * accessibility action calls openSettings() directly. Chips are held by QPointer because whoever
 * takes them may destroy them first.
 */
#include "app/components/project_plugins/plugin_terminal_chips.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/components/app_switch.h"
#include "app/components/chip_flow.h"
#include "app/components/paint_helpers.h"
#include "app/components/pane_signals.h"
#include "app/components/project_plugins/plugin_contribution_view.h"
#include "app/components/project_plugins/plugin_decoration_style.h"
#include "app/components/project_plugins/plugin_destination_dispatch.h"
#include "app/providers/extension_discovery_provider.h"
#include "app/providers/extension_toggles_provider.h"
#include "app/providers/project_plugin_contributions_provider.h"
#include "app/providers/theme_provider.h"
#include "app/services/extensions/extension_discovery.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/providers/l10n_source.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

// The menu has a single entry, so this is both the height of the entry and the height openMenu()
// reserves when it places the menu.
constexpr int kChipMenuEntryHeight = 48;
constexpr int kChipMenuWidth = 260;

// A catalog entry with an empty name counts as no entry, so the id stands in and the label is not
// left with a gap.
QString pluginDisplayName(const QString& pluginId) {
  const PluginCatalogEntry* entry = ProjectPluginCatalog::current().find(pluginId);
  return entry && !entry->displayName.isEmpty() ? entry->displayName : pluginId;
}

// The one entry of a chip's menu: a tune glyph, 8 px, the label.
class ChipMenuEntry : public QAbstractButton {
 public:
  ChipMenuEntry(const QString& label, const ThemeData& theme, QWidget* parent)
      : QAbstractButton(parent), fg_(theme.textColor), bg_(theme.popupMenu.color.isValid() ? theme.popupMenu.color : theme.colors.surface) {
    setText(label);
    setObjectName(QStringLiteral("extension-chip-menu-entry"));
    setFixedHeight(kChipMenuEntryHeight);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), kNoLine, underMouse() ? bg_.lighter(115) : bg_, 6);
    paintPluginIcon(p, PluginIcon::tune, fg_, QRectF(12, (height() - 16) / 2.0, 16, 16));
    p.setPen(fg_);
    // The text starts at 36, after the 12 px margin, the 16 px icon and the 8 px gap; taking 44
    // off the width leaves 8 px free on the right.
    p.drawText(QRect(12 + 16 + 8, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  QColor fg_, bg_;
};

constexpr int kChipLongPressSlop = 8;

// The chip as assistive technology sees it: its own name and press, and the custom
// action "settings" that opens the plugin's settings page directly.
class ExtensionChipAccessible final : public QAccessibleWidget {
 public:
  explicit ExtensionChipAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      // The cast holds because the factory below makes this interface only for objects whose class
      // name matched ExtensionChipContextMenu.
      auto* menu = static_cast<ExtensionChipContextMenu*>(widget());
      if (menu->chip() && !menu->chip()->accessibleName().isEmpty()) return menu->chip()->accessibleName();
      // The chip has no name of its own here, so the first named descendant speaks for it; with
      // none, the base class answers.
      for (const QWidget* w : menu->chip() ? menu->chip()->findChildren<QWidget*>() : QList<QWidget*>())
        if (!w->accessibleName().isEmpty()) return w->accessibleName();
    }
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {kExtensionChipSettingsAction}; }
  QString localizedActionName(const QString& name) const override { return name; }
  void doAction(const QString& name) override {
    if (name == kExtensionChipSettingsAction) static_cast<ExtensionChipContextMenu*>(widget())->openSettings();
  }
};

// Qt offers a factory the class names of an object, and null means "not mine", which lets other
// factories answer. The name must match the meta-object's, namespace included, so renaming or
// moving the class means changing this string too.
QAccessibleInterface* extensionChipAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("wendrake::ExtensionChipContextMenu") && object && object->isWidgetType())
    return new ExtensionChipAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

Provider<std::function<QWidget*(std::optional<QString>)>> extensionsScreenProvider(
    "extensionsScreen",
    // Neutral: the settings pages fill it with the extensions page.
    [](Ref&) -> std::function<QWidget*(std::optional<QString>)> { return {}; },
    Lifetime::keepAlive);

QString extensionChipMenuLabel(ProviderContainer& container, const QString& pluginId) {
  return dlFill(container, QStringLiteral("extensionContextOpenSettings"), {{QStringLiteral("name"), pluginDisplayName(pluginId)}},
                QStringLiteral("Open {name} settings"));
}

// Compares the new state with the stored input and replaces that input only on a difference.
// Reports count as well as badges, because a chip's tap carries the report of its plugin from the
// time it was built.
bool PluginHeaderChipsModel::update(const PluginProjectKey& key, const PluginProjectState* state) {
  const QString slot = QString::fromLatin1(kPluginSlotTerminalHeaderBadges);
  // Compared in place first: an unchanged state copies nothing.
  if (input_ && input_->key == key) {
    // No state is equivalent to one with no reports and no badges, so going from null to an empty
    // state under the same key builds nothing.
    bool same = state ? input_->reports == state->reports : input_->reports.empty();
    std::size_t i = 0;
    if (same && state) {
      for (const ResolvedContribution& c : state->contributions.forSlot(slot)) {
        // Contributions without a decoration are skipped here and in the copy below alike; i
        // counts only decorated ones, so it stays aligned with the stored badges.
        if (!c.decoration) continue;
        if (i >= input_->badges.size() || !(input_->badges[i] == c)) {
          same = false;
          break;
        }
        ++i;
      }
    }
    // Catches badges that vanished from the end: with two stored and one left that still matches,
    // i stops at 1, which is not 2, and the input counts as changed.
    if (same && i == input_->badges.size()) return false;
  }
  PluginHeaderChipsInput next;
  next.key = key;
  if (state) {
    for (const ResolvedContribution& c : state->contributions.forSlot(slot))
      if (c.decoration) next.badges.push_back(c);
    next.reports = state->reports;
  }
  input_ = std::move(next);
  return true;
}

PluginTerminalChips::PluginTerminalChips(QWidget* host, ProviderContainer& container, std::function<void()> changed)
    : QObject(host), container_(container), consumer_(new Consumer(host, container, std::move(changed))) {
  setObjectName(QStringLiteral("plugin-terminal-chips"));
}

PluginTerminalChips& PluginTerminalChips::of(QWidget* host, ProviderContainer& container, std::function<void()> changed) {
  // Only direct children are searched, so a nested widget's own chips are not mistaken for this
  // host's. When one is found, the container and callback of this call are dropped and those of
  // the first call stay in force.
  if (auto* existing = host->findChild<PluginTerminalChips*>(QStringLiteral("plugin-terminal-chips"),
                                                            Qt::FindDirectChildrenOnly))
    return *existing;
  return *new PluginTerminalChips(host, container, std::move(changed));
}

std::vector<QWidget*> PluginTerminalChips::chipsFor(const QString& machine, const QString& projectRoot,
                                                    const std::optional<QString>& paneId,
                                                    std::function<void(QString, QString)> openSurface) {
  if (machine.isEmpty() || projectRoot.isEmpty() || ProjectPluginCatalog::current().enabled().empty()) {
    // Storing an empty key makes the next call for a real project count as a change, so the chips
    // dropped here are built again.
    model_.update(PluginProjectKey{}, nullptr);
    for (const QPointer<QWidget>& w : chips_)
      if (w && (!w->parentWidget() || w->parentWidget() == parent())) w->deleteLater();
    chips_.clear();
    return {};
  }
  const PluginProjectKey base = PluginProjectKey::forProject(machine, projectRoot, paneId);
  const QString selectionId = base.selectionId();
  // The selection is watched first because it is part of the key for the contributions. Watching
  // both means a change to either one reaches the host's callback.
  const std::optional<QString> selection = consumer_->watch(pluginSelectionProvider(selectionId));
  const PluginProjectKey key = base.withSelection(selection);
  const auto& value = consumer_->watch(projectPluginContributionsProvider(key));
  const PluginProjectState* state = value.latest() ? &*value.latest() : nullptr;
  // This stands before the reuse check, so the reporting plugins are passed on at every call that
  // has reports, even when the old chips are handed back.
  if (state && !state->reports.empty()) {
    QStringList ids;
    for (const auto& [id, _] : state->reports) ids << id;
    // Only while the chips' host is still there: the frame may come after it went.
    QPointer<PluginTerminalChips> self(this);
    FrameScheduler::instance().addPostFrameCallback([self, ids] {
      if (self) self->container_.read(extensionDiscoveryProvider).observeMatches(ids);
    });
  }
  const bool changed = model_.update(key, state);
  bool alive = !chips_.empty();
  // One destroyed chip spoils the whole set: the list is then rebuilt although the input is the
  // same, since a null pointer must not be returned as a chip.
  for (const QPointer<QWidget>& w : chips_) alive = alive && !w.isNull();
  // With no badges chips_ is empty and alive is false, so the second test keeps an empty header
  // from being rebuilt at each call.
  if (!changed && (alive || model_.input()->badges.empty())) {
    std::vector<QWidget*> out;
    for (const QPointer<QWidget>& w : chips_) out.push_back(w);
    return out;
  }
  ++builds_;
  // Chips no rail took are still the host's (or nobody's); they go with the old set.
  for (const QPointer<QWidget>& w : chips_)
    if (w && (!w->parentWidget() || w->parentWidget() == parent())) w->deleteLater();
  chips_.clear();
  std::vector<QWidget*> out;
  if (!state) return out;
  const ThemeData theme = container_.read(appThemeProvider);
  ProviderContainer* c = &container_;
  PluginOpenSurface open;
  if (openSurface) {
    open = [openSurface](QString surface, QString view) -> QCoro::Task<void> {
      openSurface(surface, view);
      co_return;
    };
  }
  for (const ResolvedContribution& contribution : model_.input()->badges) {
    // Only a registered destination makes the chip tappable; a hub action does not.
    std::function<void()> onTap;
    // The tap handler is made before the chip it needs, so it shares this holder, which is filled
    // once the chip exists. The QPointer inside turns null when the chip is destroyed, and a late
    // tap then does nothing.
    auto holder = std::make_shared<QPointer<QWidget>>();
    if (contribution.action && contribution.action->destination && contribution.action->destination->isRegistered()) {
      const PluginReportRef* ref = state->reports.find(contribution.pluginId);
      PluginDestinationArgs args{machine, paneId, projectRoot,
                                 ref ? std::optional<PluginReportRef>(*ref) : std::nullopt, selectionId, open};
      // The action and arguments are captured by value, since the state they come from may be
      // replaced before the tap.
      onTap = [c, action = *contribution.action, args, holder] {
        if (*holder) spawn(dispatchPluginDestination(*holder, *c, action, args), "plugins.chip");
      };
    }
    auto* chip = new PluginDecorationChip(contribution, onTap, true, theme);
    *holder = chip;
    QWidget* entry = new ExtensionChipContextMenu(container_, contribution.pluginId, chip);
    if (yieldsWidth(contribution)) entry = new ChipFlowElastic(kPluginChipElasticMinWidth, entry);
    // Gives the chip an owner until a rail takes it. The clean-up above relies on this: a chip
    // whose parent is still the host was not taken and may be deleted.
    entry->setParent(static_cast<QWidget*>(parent()));
    chips_.emplace_back(entry);
    out.push_back(entry);
  }
  return out;
}

ExtensionChipContextMenu::ExtensionChipContextMenu(ProviderContainer& container, QString pluginId, QWidget* chip,
                                                   QWidget* parent)
    : QWidget(parent), container_(container), pluginId_(std::move(pluginId)), chip_(chip), hold_(std::make_unique<Timer>()) {
  // A static local runs its initialiser once per process, so the factory is installed with the
  // first chip and not again for later ones.
  static const bool accessible = [] {
    QAccessible::installFactory(extensionChipAccessibleFactory);
    return true;
  }();
  (void)accessible;
  setObjectName(QStringLiteral("extension-chip-") + pluginId_);
  auto* box = edgeRow(this);
  box->addWidget(chip);
  setSizePolicy(chip->sizePolicy());
  // A press lands on the innermost part of the chip; each part reports it here.
  chip->installEventFilter(this);
  // Covers the parts that exist now; the chip must be complete before it is wrapped, as parts
  // added later would not be watched.
  for (QWidget* part : chip->findChildren<QWidget*>()) part->installEventFilter(this);
}

ExtensionChipContextMenu::~ExtensionChipContextMenu() = default;

bool ExtensionChipContextMenu::eventFilter(QObject* watched, QEvent* event) {
  // The release sent further down passes through this filter again; the flag lets it go straight
  // to the chip.
  if (replaying_ || !watched->isWidgetType()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      pressAt_ = mouse->globalPosition().toPoint();
      // Clears what an earlier long press left if its release never arrived, which would otherwise
      // swallow this tap.
      longPressed_ = false;
      hold_->start(kLongPressAfter, [this] {
        longPressed_ = true;
        openMenu(QPoint(0, 0));  // anchored at the chip's top-left corner
      });
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Manhattan distance adds both axes: 4 right and 4 down is 8 and keeps the hold, 5 and 4 is
      // 9 and cancels it. The move still reaches the chip.
      if (hold_->isActive() && (mouse->globalPosition().toPoint() - pressAt_).manhattanLength() > kChipLongPressSlop)
        hold_->stop();
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      hold_->stop();
      // A release before the timer fired is an ordinary tap and goes on to the chip untouched.
      if (!longPressed_) break;
      longPressed_ = false;
      // The long press opened the menu: the chip sees its press end outside itself,
      // so it lets go of its pressed look without running its tap.
      QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(-1, -1), mouse->globalPosition(), mouse->button(),
                          mouse->buttons(), mouse->modifiers());
      replaying_ = true;
      QApplication::sendEvent(watched, &outside);
      replaying_ = false;
      // The real release is consumed here, because the chip would take it as a tap on top of the
      // opened menu.
      return true;
    }
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

void ExtensionChipContextMenu::contextMenuEvent(QContextMenuEvent* event) {
  openMenu(event->pos());
  event->accept();
}

bool ExtensionChipContextMenu::openMenu(QPoint pos) {
  OverlayHost* host = OverlayHost::of(this);
  if (!host) return false;
  const ThemeData theme = container_.read(appThemeProvider);
  auto* entry = new ChipMenuEntry(extensionChipMenuLabel(container_, pluginId_), theme, nullptr);
  entry->setObjectName(QStringLiteral("extension-chip-menu-entry"));
  // The position is given in this widget's coordinates while the menu is placed in the overlay's,
  // so it is converted through global ones.
  const QPoint at = host->mapFromGlobal(mapToGlobal(pos));
  QPointer<ExtensionChipContextMenu> self(this);
  connect(entry, &QAbstractButton::clicked, entry, [entry] { OverlayHost::close(entry, true); });
  Future<QVariant> chosen = host->showPlacedDialog(entry, [at](const QSize& size, const QSize&) {
    // Shifts the menu left and up so that it stays inside: in a width of 1000, a click at 900
    // gives x = 740. The inner max matters when the area is narrower than the menu, as std::clamp
    // is undefined if its upper bound is below its lower one.
    const int x = std::clamp(at.x(), 0, std::max(0, size.width() - kChipMenuWidth));
    const int y = std::clamp(at.y(), 0, std::max(0, size.height() - kChipMenuEntryHeight));
    return QRect(x, y, kChipMenuWidth, kChipMenuEntryHeight);
  });
  // The chip may be rebuilt while its menu is open, hence the check of self. A result that throws
  // or is not true counts as no choice.
  chosen.whenComplete([self, chosen] {
    bool yes = false;
    try {
      yes = chosen.await_resume().toBool();
    } catch (...) {
    }
    if (yes && self) self->openSettings();
  });
  return true;
}

void ExtensionChipContextMenu::openSettings() {
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  // The provider starts with an empty function, and a filled one may still return null; in both
  // cases nothing is pushed.
  const auto& build = container_.read(extensionsScreenProvider);
  if (QWidget* page = build ? build(pluginId_) : nullptr)
    (void)nav->push(page, QStringLiteral("extensions"));
}

}  // namespace wendrake
