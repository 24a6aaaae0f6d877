/*
 * Builds the home screen out of one surface at a time: the sign-in gate, the reconnecting view,
 * the privacy panel, or the tabbed home in a narrow or a desktop layout. A render picks the
 * surface, and `setSurface` keeps the widget for as long as its key stays the same. For the tabbed
 * home it then gathers a `HomeView` and pushes it down through `apply`, so the layouts read no
 * providers for it themselves. Clicks and shortcuts go the other way, through `Select` into
 * `currentTabProvider`, which the render watches. A button for visited panes floats above the
 * surface and has to be placed again whenever the page or the size changes.
 */
#include "app/screens/home_screen.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/color_dot.h"
#include "app/components/whats_new_sheet.h"
#include "app/components/dl_text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/terminal/navigation_history_popup.h"
#include "app/screens/terminal/terminal_page_open_router.h"
#include "app/services/navigation/address_bar.h"
#include "app/providers/settings_provider.h"
#include "app/screens/auth/login_gate.h"
#include "app/providers/account_info_provider.h"
#include "runtime/providers/async_notifier.h"
#include "app/screens/privacy/privacy_onboarding_panel.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_theme.h"
#include "app/theme/design_colors.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"
#include "app/screens/file_drops/file_drop_home_screen.h"
#include "app/screens/work_feed/work_feed_screen.h"
#include "app/screens/activity/activity_screen.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/work_graph/work_graph_screen.h"
#include "runtime/ui/icons.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

// Factories rather than widgets: a screen is built when its tab is shown, and each call makes a
// new one that the receiving layout takes as its child.
Provider<HomeScreenParts> homeScreenPartsProvider(
    "homeScreenParts",
    [](Ref&) {
      HomeScreenParts parts;
      // The work feed in both layouts until the canvas takes the desktop one.
      parts.workFeed = [] { return new WorkFeedScreen; };
      parts.canvasWorkspace = [] { return new WorkFeedScreen; };
      parts.fileDropHome = [] { return new FileDropHomeScreen; };
      parts.activity = [] { return new ActivityScreen; };
      parts.settings = [] { return new SettingsScreen; };
      parts.workGraph = [] { return new WorkGraphBody; };
      parts.privacyPanel = [] { return new PrivacyOnboardingPanel; };
      // The check runs as a spawned task, so the caller goes on without waiting for the sheet.
      parts.showWhatsNewIfNeeded = [](QWidget* context) { spawn(WhatsNewSheet::showIfNeeded(context), "what's new"); };
      return parts;
    },
    Lifetime::keepAlive);

// Passes on the phase alone, so the home depends on that one field of the hub's state.
Provider<HubPhase> homeHubPhaseProvider("homeHubPhase", [](Ref& ref) { return ref.watch(hubProvider).phase; });
// Constant false here, and with that value the narrow layout keeps its bottom bar on tab 0 as
// well.
Provider<bool> canvasPaneCoversSurfaceProvider("canvasPaneCoversSurface", [](Ref&) { return false; });

QString homeTabItemName(int index) { return QStringLiteral("homeTabItem-%1").arg(index); }
// More than a label: `TabSlot::show` compares this name to decide whether the screen it holds is
// the wanted one, so each tab needs a name of its own.
QString homeTabScreenName(int index) { return QStringLiteral("home-tab-%1").arg(index); }

namespace {

constexpr int kBottomBarHeight = 64;
constexpr int kBottomItemWidth = 56;
constexpr int kBottomIconSize = 24;
constexpr int kAccentBarWidth = 20;
constexpr int kAccentBarHeight = 3;
constexpr int kSidebarColumnWidth = 64;
constexpr int kSidebarPanelWidth = 280;
constexpr int kSidebarItemWidth = 48;
constexpr int kSidebarItemHeight = 52;
constexpr int kSidebarIconSize = 18;
constexpr int kIconLabelGap = 4;
constexpr int kHubDotSize = 6;
constexpr double kSelectedFillOpacity = 0.15;
constexpr double kHubOffDotOpacity = 0.6;
// Counted from the end of the first home frame, not from the start of the render that asks for it.
constexpr Millis kWhatsNewDelay{1900};
const QColor kHubOnColor(0x22, 0xC5, 0x5E);
const QColor kHubOffColor(0xEF, 0x44, 0x44);

// The physical Control key on every host; on macOS Qt calls it Meta.
#ifdef Q_OS_MACOS
constexpr Qt::KeyboardModifier kSwitchTabModifier = Qt::MetaModifier;
#else
constexpr Qt::KeyboardModifier kSwitchTabModifier = Qt::ControlModifier;
#endif

struct TabSpec {
  const char* key;
  const char* fallback;
  IconName icon;
};

// The position is the tab's index, which `screenFor` and the Control+digit shortcuts count by too.
// A new order here needs the same order in `screenFor`, or an item opens another tab's screen.
constexpr std::array<TabSpec, kHomeTabCount> kTabs{{
    {"homeTabWork", "Work", IconName::storageBox},
    {"homeTabFiles", "Files", IconName::folderOpen},
    {"homeTabActivity", "Activity", IconName::bolt},
    {"homeTabSettings", "Settings", IconName::gear},
}};

// Colours and styles the layouts draw with, taken from the theme and the accent.
struct HomeLook {
  QColor accent;
  QColor grey;
  QColor page;
  QColor bar;
  QColor sidebar;
  QColor divider;
  QColor text;
  TextStyle selectedLabel;
  TextStyle unselectedLabel;
  TextStyle title;
  TextStyle status;
};

// Takes everything from the theme except the accent. `grey` has to be set before `status`, which
// is coloured with it, and the two sizes are set last, on the copies that `withColor` returned.
HomeLook lookFor(const ThemeData& theme) {
  HomeLook look;
  look.accent = DesignColors::primary();
  look.grey = theme.bottomNavigationBar.unselected;
  look.page = theme.pageBackground;
  look.bar = theme.bottomNavigationBar.background;
  look.sidebar = theme.navigationBar.background;
  look.divider = theme.divider.color;
  look.text = theme.textColor;
  look.selectedLabel = theme.bottomNavigationBar.selectedLabel;
  look.unselectedLabel = theme.bottomNavigationBar.unselectedLabel;
  look.title = theme.text.titleSmall.withColor(theme.textColor);
  look.title.size = 14;
  look.status = theme.text.labelSmall.withColor(look.grey);
  look.status.size = 11;
  return look;
}

// What the tab layouts show.
struct HomeView {
  // An index into `labels`, `kTabs` and the items; `render` clamps it to that range before it gets
  // here.
  int tab = 0;
  std::array<QString, kHomeTabCount> labels;
  bool hubHealthy = false;
  // Set only together with tab 0, the one tab that can show the canvas.
  bool paneCoversCanvas = false;
  HomeLook look;
};

// A plain widget does not paint its palette's window colour by itself; without the auto-fill flag
// the new colour would not show.
void paintBackground(QWidget* widget, const QColor& color) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, color);
  widget->setPalette(pal);
  widget->setAutoFillBackground(true);
}

enum class ItemStyle { bottomBar, sidebar };

// One tab's item: its icon above a one-line label, drawn in the accent when selected.
class HomeTabItem final : public QAbstractButton {
 public:
  HomeTabItem(int index, ItemStyle style, std::function<void(int)> select, QWidget* parent = nullptr)
      : QAbstractButton(parent), index_(index), style_(style) {
    setObjectName(homeTabItemName(index));
    // `setChecked` has no effect on a button that is not checkable, and the painting reads the
    // selection from `isChecked`.
    setCheckable(true);
    // Neither a click nor the Tab key puts the keyboard focus on an item itself.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this, select = std::move(select)] { select(index_); });
    if (style_ == ItemStyle::bottomBar) {
      setFixedSize(kBottomItemWidth, kBottomBarHeight);
    } else {
      // Only a minimum, so the items in the panel's row can share its width; the slim column fixes
      // the width afterwards.
      setMinimumWidth(kSidebarItemWidth);
      setFixedHeight(kSidebarItemHeight);
    }
  }

  // The one place that changes the selection. The explicit `update` is needed when only the
  // colours change: the setters see the same text and checked state then and ask for no repaint.
  void setLook(const QString& label, bool selected, const HomeLook& look) {
    setText(label);
    setAccessibleName(label);
    if (style_ == ItemStyle::sidebar) setToolTip(label);
    setChecked(selected);
    look_ = look;
    update();
  }

  QSize sizeHint() const override {
    return style_ == ItemStyle::bottomBar ? QSize(kBottomItemWidth, kBottomBarHeight)
                                          : QSize(kSidebarItemWidth, kSidebarItemHeight);
  }

 protected:
  // The selection follows the current tab, never the click itself.
  void nextCheckState() override {}

  // Centres icon, gap and label as one block and hangs the accent bar above it. In the 64-pixel
  // bar a label 14 high makes a block of 24 + 4 + 14 = 42, so `top` is 11 and the accent bar runs
  // from y 4 to 7, starting at x (56 - 20) / 2 = 18.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const QColor color = selected ? look_.accent : look_.grey;
    const bool bar = style_ == ItemStyle::bottomBar;
    const int iconSize = bar ? kBottomIconSize : kSidebarIconSize;
    const QFont font = (selected ? look_.selectedLabel : look_.unselectedLabel).font(this->font());
    const QFontMetrics metrics(font);
    const int contentHeight = iconSize + kIconLabelGap + metrics.height();
    const int top = (height() - contentHeight) / 2;

    if (selected && bar) {
      QPainterPath accentBar;
      accentBar.addRoundedRect(QRectF((width() - kAccentBarWidth) / 2.0, top - 7, kAccentBarWidth, kAccentBarHeight),
                               1.5, 1.5);
      p.fillPath(accentBar, look_.accent);
    }
    if (selected && !bar) {
      QPainterPath fill;
      // Pulled in by 2 pixels on each side, which leaves a gap between the fills and the item's
      // edges.
      fill.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
      p.fillPath(fill, withOpacity(look_.accent, kSelectedFillOpacity));
    }
    // `iconSize` is in logical pixels; the device ratio goes along so the icon can be drawn sharp
    // on a scaled display.
    const QPixmap icon = Icons::pixmap(kTabs[static_cast<std::size_t>(index_)].icon, color, iconSize,
                                       devicePixelRatioF());
    p.drawPixmap(QPoint((width() - iconSize) / 2, top), icon);
    p.setFont(font);
    p.setPen(color);
    // Leaves 2 pixels on either side, so a 56-pixel item gives its label 52; a longer text ends in
    // an ellipsis instead of running into the next item.
    const QRect labelRect(2, top + iconSize + kIconLabelGap, width() - 4, metrics.height());
    p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignVCenter,
               metrics.elidedText(text(), Qt::ElideRight, labelRect.width()));
  }

 private:
  int index_;
  ItemStyle style_;
  HomeLook look_;
};

// A divider one pixel thick. The orientation is that of the line, so a vertical one fixes its
// width and leaves its height to the layout.
class Line final : public QWidget {
 public:
  explicit Line(Qt::Orientation orientation) {
    if (orientation == Qt::Vertical) {
      setFixedWidth(1);
    } else {
      setFixedHeight(1);
    }
  }
  void setColor(const QColor& color) { paintBackground(this, color); }
};

// Holds one tab's screen; a new key replaces the screen instead of reusing it.
class TabSlot final : public QWidget {
 public:
  // The column has to be installed here, since `show` adds each screen through `layout()`.
  TabSlot() {
    edgeColumn(this, 0);
  }

  // Does nothing when the tab is already shown, so repeated renders keep the screen with its
  // scroll position and input. Only the index is compared: another `make` for the same tab is
  // ignored until the slot has shown a different tab.
  void show(int tab, const HomeScreenParts::Make& make) {
    const QString name = homeTabScreenName(tab);
    if (current_ && current_->objectName() == name) return;
    // The old screen goes before the new one is made, so the two never exist side by side, and a
    // tab left and opened again starts afresh.
    delete current_;
    QWidget* screen = make ? make() : nullptr;
    // An empty widget stands in when there is no factory or it returns null, so the slot still
    // carries the tab's name and does not try again on every render.
    current_ = screen ? screen : new QWidget;
    current_->setObjectName(name);
    layout()->addWidget(current_);
  }

 private:
  QPointer<QWidget> current_;
};

// The layout matters for tab 0 alone. Tab 3 falls under the default, as would any index beyond it.
HomeScreenParts::Make screenFor(const HomeScreenParts& parts, int tab, bool desktop) {
  switch (tab) {
    case 0: return desktop ? parts.canvasWorkspace : parts.workFeed;
    case 1: return parts.fileDropHome;
    case 2: return parts.activity;
    default: return parts.settings;
  }
}

using Select = std::function<void(int)>;

class NarrowLayout final : public QWidget {
 public:
  NarrowLayout(HomeScreenParts parts, Select select) : parts_(std::move(parts)) {
    setObjectName(QString::fromLatin1(kHomeNarrowLayoutName));
    auto* column = edgeColumn(this, 0);
    body_ = new TabSlot;
    column->addWidget(body_, 1);
    bar_ = new QWidget;
    bar_->setObjectName(QString::fromLatin1(kHomeBottomBarName));
    bar_->setFixedHeight(kBottomBarHeight);
    auto* row = edgeRow(bar_, 0);
    // A stretch before each item and one after the last make the gaps equal, the two outer ones
    // included.
    for (int i = 0; i < kHomeTabCount; ++i) {
      row->addStretch(1);
      items_[static_cast<std::size_t>(i)] = new HomeTabItem(i, ItemStyle::bottomBar, select);
      row->addWidget(items_[static_cast<std::size_t>(i)]);
    }
    row->addStretch(1);
    column->addWidget(bar_);
  }

  void apply(const HomeView& view) {
    paintBackground(this, view.look.page);
    paintBackground(bar_, view.look.bar);
    body_->show(view.tab, screenFor(parts_, view.tab, false));
    bar_->setVisible(!(view.tab == 0 && view.paneCoversCanvas));
    for (int i = 0; i < kHomeTabCount; ++i) {
      items_[static_cast<std::size_t>(i)]->setLook(view.labels[static_cast<std::size_t>(i)], i == view.tab, view.look);
    }
  }

 private:
  HomeScreenParts parts_;
  TabSlot* body_ = nullptr;
  QWidget* bar_ = nullptr;
  std::array<HomeTabItem*, kHomeTabCount> items_{};
};

// The sidebar: on tab 0 a slim column of the items at its bottom; on the others a
// panel with the hub status, the work graph and the items in a row.
class Sidebar final : public QWidget {
 public:
  // The form is fixed for the sidebar's lifetime; `DesktopLayout` replaces the whole widget when
  // the tab calls for the other one.
  Sidebar(bool panel, const HomeScreenParts& parts, const Select& select) : panel_(panel) {
    auto* column = edgeColumn(this, 0);
    if (!panel_) {
      setObjectName(QString::fromLatin1(kHomeSidebarColumnName));
      setFixedWidth(kSidebarColumnWidth);
      column->addStretch(1);
      for (int i = 0; i < kHomeTabCount; ++i) {
        auto* item = new HomeTabItem(i, ItemStyle::sidebar, select);
        item->setFixedWidth(kSidebarItemWidth);
        items_[static_cast<std::size_t>(i)] = item;
        column->addWidget(item, 0, Qt::AlignHCenter);
      }
      column->addSpacing(8);
      // The slim column ends here with title, status, dot and divider still null, which is why
      // `apply` stops at the same condition.
      return;
    }
    setObjectName(QString::fromLatin1(kHomeSidebarPanelName));
    setFixedWidth(kSidebarPanelWidth);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 10);
    header->setSpacing(6);
    title_ = new DLText(QStringLiteral("homeTabWork"), {.fallback = QStringLiteral("Work"), .maxLines = 1});
    header->addWidget(title_);
    header->addStretch(1);
    dot_ = new ColorDot(kHubDotSize);
    dot_->setObjectName(QString::fromLatin1(kHomeHubDotName));
    header->addWidget(dot_, 0, Qt::AlignVCenter);
    status_ = new DLText(QStringLiteral("homeHubOff"), {.maxLines = 1});
    status_->setObjectName(QString::fromLatin1(kHomeHubStatusName));
    header->addWidget(status_);
    column->addLayout(header);
    // Built anew with each panel: moving between tabs 1, 2 and 3 keeps the graph, while a visit to
    // tab 0 drops it with the panel.
    QWidget* graph = parts.workGraph ? parts.workGraph() : nullptr;
    column->addWidget(graph ? graph : new QWidget, 1);
    divider_ = new Line(Qt::Horizontal);
    column->addWidget(divider_);
    auto* row = new QHBoxLayout;
    // Of the panel's 280 pixels the margins take 8 and three gaps 6. That leaves 266 for four
    // items, about 66 each and above their minimum of 48.
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(2);
    for (int i = 0; i < kHomeTabCount; ++i) {
      items_[static_cast<std::size_t>(i)] = new HomeTabItem(i, ItemStyle::sidebar, select);
      row->addWidget(items_[static_cast<std::size_t>(i)], 1);
    }
    column->addLayout(row);
  }

  bool isPanel() const { return panel_; }

  void apply(const HomeView& view) {
    paintBackground(this, view.look.sidebar);
    for (int i = 0; i < kHomeTabCount; ++i) {
      items_[static_cast<std::size_t>(i)]->setLook(view.labels[static_cast<std::size_t>(i)], i == view.tab, view.look);
    }
    if (!panel_) return;
    title_->setStyle(view.look.title);
    status_->setStyle(view.look.status);
    status_->setKey(QString::fromLatin1(view.hubHealthy ? "homeHubOn" : "homeHubOff"), std::nullopt);
    dot_->setColor(view.hubHealthy ? kHubOnColor : withOpacity(kHubOffColor, kHubOffDotOpacity));
    divider_->setColor(view.look.divider);
  }

 private:
  bool panel_;
  std::array<HomeTabItem*, kHomeTabCount> items_{};
  DLText* title_ = nullptr;
  DLText* status_ = nullptr;
  ColorDot* dot_ = nullptr;
  Line* divider_ = nullptr;
};

class DesktopLayout final : public QWidget {
 public:
  // The row starts with only the divider and the tab's slot. The sidebar waits for the first
  // `apply`, because its form depends on the tab.
  DesktopLayout(HomeScreenParts parts, Select select) : parts_(std::move(parts)), select_(std::move(select)) {
    setObjectName(QString::fromLatin1(kHomeDesktopLayoutName));
    setFocusPolicy(Qt::StrongFocus);
    row_ = edgeRow(this, 0);
    divider_ = new Line(Qt::Vertical);
    main_ = new TabSlot;
    row_->addWidget(divider_);
    row_->addWidget(main_, 1);
    for (int i = 0; i < kHomeTabCount; ++i) {
      // `Key_1 + i` relies on the digit keys having consecutive codes: i = 0 gives Control+1 for
      // tab 0, i = 3 gives Control+4 for tab 3.
      const QKeyCombination keys(kSwitchTabModifier, static_cast<Qt::Key>(Qt::Key_1 + i));
      auto* shortcut = new QShortcut(QKeySequence(keys), this);
      // These fire only while the focus is on this layout or inside it, so the layout has to hold
      // on to the focus in `showEvent` and `apply`.
      shortcut->setContext(Qt::WidgetWithChildrenShortcut);
      connect(shortcut, &QShortcut::activated, this, [this, i] { select_(i); });
    }
  }

  void apply(const HomeView& view) {
    // Has to be asked before anything is replaced; once the focused widget is deleted, nothing
    // tells that the focus was in here.
    const bool hadFocus = holdsFocus();
    paintBackground(this, view.look.page);
    const bool panel = view.tab != 0;
    // True on the first call and whenever the tab changes between 0 and the others: 1 to 2 keeps
    // the sidebar, 1 to 0 replaces it.
    if (!sidebar_ || sidebar_->isPanel() != panel) {
      delete sidebar_;
      sidebar_ = new Sidebar(panel, parts_, select_);
      // Position 0 puts it left of the divider again; the deleted one has already left the row.
      row_->insertWidget(0, sidebar_);
    }
    sidebar_->apply(view);
    divider_->setColor(view.look.divider);
    main_->show(view.tab, screenFor(parts_, view.tab, true));
    // The replaced screen or sidebar may have held the focus, and with it went the
    // shortcuts; the layout takes it back so the next Control+digit still works.
    if (hadFocus && !holdsFocus()) setFocus(Qt::OtherFocusReason);

  }

 protected:
  // Focus at once, so the shortcuts work without a click.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
  }

 private:
  bool holdsFocus() const {
    // Asks the window, not the application, so the answer also holds while the window is inactive.
    // `isAncestorOf` does not count the widget itself, hence the separate comparison.
    const QWidget* focused = window()->focusWidget();
    return focused && (focused == this || isAncestorOf(focused));
  }

  HomeScreenParts parts_;
  Select select_;
  QHBoxLayout* row_ = nullptr;
  QPointer<Sidebar> sidebar_;
  Line* divider_ = nullptr;
  TabSlot* main_ = nullptr;
};

// The distance from the top and right edges; half of it is the gap to the page's buttons.
constexpr int kRecentPagesMargin = 10;

// Opens a visited pane again through the pane-open router; false for any other place.
bool reopenVisitedPane(QWidget* context, ProviderContainer& container, const NavigationHistoryEntry& entry) {
  // Null for a place that is not a terminal pane. The result is false as well when no navigator is
  // found from `context`, and then nothing is opened.
  const auto* pane = entry.location.as<TerminalPaneLocation>();
  Navigator* navigator = Navigator::of(context);
  if (!pane || !navigator) return false;
  const PaneAddress& address = pane->address;
  openPaneThroughRouter(*navigator, container,
                        PaneOpenRequest{.connectionId = address.connectionId(),
                                        .sessionName = address.session,
                                        .windowIndex = address.window,
                                        .paneId = address.paneId(),
                                        // A cause the pane focus admits while the machine holds another
                                        // pane: a pick from the history moves the focus there.
                                        .reason = QStringLiteral("history")});
  return true;
}

// Decides whether the button for visited panes is shown; an empty history gives false.
bool historyHasPane(const NavigationHistoryState& history) {
  return std::any_of(history.entries.begin(), history.entries.end(),
                     [](const NavigationHistoryEntry& e) { return e.location.as<TerminalPaneLocation>() != nullptr; });
}

}  // namespace

struct HomeScreen::Impl {
  // Set in the constructor before the first surface is made, since `setSurface` adds to it
  // unchecked.
  QVBoxLayout* layout = nullptr;
  // Means something only while `surface` is not null; the two are set together.
  QString surfaceKey;
  QPointer<QWidget> surface;
  bool homeShown = false;  // a signed-in home was built once
  // The panes visited before, until the command grid lists them: the way back to a
  // pane left for home.
  QPointer<QToolButton> recentPages;

  // Calls `make` only for a new key or when the old widget is gone; otherwise the arguments of
  // this call are dropped and the kept widget goes on with those it was built with. Callers cast
  // the result by key, so one key must stand for one widget type.
  QWidget* setSurface(const QString& key, const std::function<QWidget*()>& make) {
    if (surface && surfaceKey == key) return surface;
    // Also drops everything below it: going from "narrow" to "desktop" rebuilds the current tab's
    // screen.
    delete surface;
    QWidget* next = make ? make() : nullptr;
    surface = next ? next : new QWidget;
    surfaceKey = key;
    layout->addWidget(surface);
    return surface;
  }
};

HomeScreen::HomeScreen(QWidget* parent) : ScopedView(parent), impl_(std::make_unique<Impl>()) {
  keepOwnLook();
  // Comes before `bindScope`, because a render needs the layout to put its surface in.
  impl_->layout = edgeColumn(this, 0);
  watchWindow();
  bindScope();
}

HomeScreen::~HomeScreen() {
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

// A binding event can mean a new parent and with it a new window, so the resize filter moves along
// before the scope is bound. Each event still goes on to the base class.
bool HomeScreen::event(QEvent* event) {
  if (ScopeBinding::bindsOn(event)) {
    watchWindow();
    bindScope();
    placeRecentPages();
  } else if (event->type() == QEvent::Resize) {
    placeRecentPages();
  }
  return ScopedView::event(event);
}

// The choice of layout depends on the window's width, so the window's resizes are followed rather
// than this widget's own. Before there is a consumer there is nothing to render.
bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize && consumer()) rerender();
  return ScopedView::eventFilter(watched, event);
}

// Moves the filter to the current top-level window and does nothing when that is unchanged. A
// widget without a parent is its own window; it is skipped, and a later binding event tries again.
void HomeScreen::watchWindow() {
  QWidget* top = window();
  if (top != this && top != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    top->installEventFilter(this);
  }
}

namespace {

// The left edge for a button of `width` ending at `right`, moved left past every
// rectangle it would overlap horizontally.
int recentPagesLeft(int right, int width, const std::vector<QRect>& taken, int gap) {
  // With right 790, width 30 and gap 5 the button starts at 760. A rectangle from 750 to 780 moves
  // it to 750 - 5 - 30 = 715, and one from 700 to 740 then moves it on to 665.
  int left = right - width;
  // Each move can only go left, so this ends after at most one step per rectangle.
  for (std::size_t pass = 0; pass <= taken.size(); ++pass) {
    bool moved = false;
    for (const QRect& r : taken) {
      // Edges that only touch do not count. The end is worked out as left plus width because
      // `QRect::right()` is one less than that.
      if (r.left() < left + width && left < r.left() + r.width()) {
        left = r.left() - gap - width;
        moved = true;
      }
    }
    // The rectangles come in no particular order, so a move may land on one already passed; only a
    // pass without a move settles the place.
    if (!moved) break;
  }
  // When the row has no room left, the button stops at the left edge even if it covers something
  // there.
  return std::max(0, left);
}

}  // namespace

void HomeScreen::placeRecentPages() {
  QToolButton* button = impl_->recentPages;
  if (!button) return;
  // Comes first, since the row's height and the left edge below are worked out from the button's
  // size.
  button->adjustSize();
  // The button floats over the tab's page: it keeps clear of the page's own buttons
  // in its row (title-bar actions), so it never hides one.
  const int top = kRecentPagesMargin;
  const int bottom = top + button->height();
  std::vector<QRect> taken;
  if (impl_->surface) {
    for (QAbstractButton* other : impl_->surface->findChildren<QAbstractButton*>()) {
      // Asks for visibility relative to this widget, so the page's buttons count even before the
      // home itself is on screen.
      if (other == button || !other->isVisibleTo(this)) continue;
      const QRect r(other->mapTo(this, QPoint(0, 0)), other->size());
      // Only buttons that share the row count: with a height of 24 the row runs from 10 to 34, and
      // a button starting at 34 is left out.
      if (r.top() < bottom && top < r.top() + r.height()) taken.push_back(r);
    }
  }
  const int right = width() - kRecentPagesMargin;
  button->move(recentPagesLeft(right, button->width(), taken, kRecentPagesMargin / 2), top);
  // A surface added after the button is stacked above it and would cover it.
  button->raise();
}

void HomeScreen::showRecentPages() {
  OverlayHost* overlay = OverlayHost::of(this);
  QToolButton* anchor = impl_->recentPages;
  if (!overlay || !anchor || !consumer()) return;
  ProviderContainer& c = consumer()->container();
  const NavigationHistoryState history = c.state(navigationHistoryProvider);
  std::vector<NavigationHistoryPopupRow> rows;
  // Rows run from the history's last entry to its first.
  for (auto it = history.entries.rbegin(); it != history.entries.rend(); ++it) {
    // The stable key is what a pick is looked up by below, and it also stands in for an empty
    // title so no row is blank.
    rows.push_back({it->stableKey(), it->title.isEmpty() ? it->stableKey() : it->title, it->subtitle});
  }
  const ThemeData theme = c.read(appThemeProvider);
  Future<QVariant> picked = showNavigationHistoryPopup(
      *overlay, *anchor, std::move(rows), std::nullopt,
      {theme.colors.surface, theme.textColor, theme.mutedText, theme.colors.outlineVariant, theme.colors.primary});
  // The lambda captures nothing and takes its values as parameters: those are copied into the
  // coroutine's frame, while captures would be gone with the temporary lambda once it waits.
  spawn([](QPointer<HomeScreen> self, Future<QVariant> choice) -> QCoro::Task<void> {
    const QVariant key = co_await choice;
    // The home may have been destroyed while the popup was open, so `self` is checked after the
    // wait. An invalid key means nothing was picked, and the home's own key needs no move.
    if (!self || !self->consumer() || !key.isValid() || key.toString() == QLatin1String(kTerminalsHomeHistoryKey))
      co_return;
    ProviderContainer& container = self->consumer()->container();
    // A key without an entry opens nothing, and an entry that is no pane is turned down by
    // `reopenVisitedPane`.
    if (const std::optional<NavigationHistoryEntry> entry =
            container.read(navigationHistoryProvider).jumpToStableKey(key.toString())) {
      reopenVisitedPane(self, container, *entry);
    }
  }(this, picked), "home.recent_pages");
}

// Opens the entry the history stands on, not the one before it. Without such an entry, or when it
// is no pane, nothing happens.
void HomeScreen::backToLastPane() {
  if (!consumer()) return;
  ProviderContainer& c = consumer()->container();
  const NavigationHistoryState history = c.state(navigationHistoryProvider);
  if (const NavigationHistoryEntry* current = history.current()) reopenVisitedPane(this, c, *current);
}

// The cases are tried in a fixed order and each returns once it has its surface, so the privacy
// panel is considered only after sign-in and reconnecting are ruled out, and the tabs only after
// the panel.
void HomeScreen::render(Consumer& c) {
  const AuthState& auth = c.watch(authProvider);
  const HomeScreenParts parts = c.read(homeScreenPartsProvider);

  if (auth.surface() == AuthSurface::signIn) {
    impl_->setSurface(QStringLiteral("signIn"), [] { return new LoginGate; });
    return;
  }
  if (auth.surface() == AuthSurface::reconnecting) {
    const std::optional<QString> message = auth.error;
    // Kept while the message changes, so a choice to sign in instead stays.
    auto* loading = static_cast<AuthGateLoading*>(
        impl_->setSurface(QStringLiteral("reconnecting"), [&] { return new AuthGateLoading(message); }));
    // The factory runs only when the view is first built, so a changed message reaches a kept view
    // through this call.
    loading->setMessage(message);
    return;
  }
  // Watching the account record keeps it loaded; each load brings the account's
  // machines into the saved connections.
  (void)c.watch(accountInfoProvider);
  if (c.watch(privacyPanelDueProvider)) {
    impl_->setSurface(QStringLiteral("privacy"), parts.privacyPanel);
    return;
  }

  // Back from home is the pane the user left for it.
  if (Navigator* navigator = Navigator::of(this)) {
    // The navigator holds this callback and may outlive the home, hence the guarded pointer.
    navigator->onBackAtRoot = [self = QPointer<HomeScreen>(this)] {
      if (self) self->backToLastPane();
    };
  }
  const bool visitedPanes = historyHasPane(c.watch(navigationHistoryProvider));
  // Made once, when the history first holds a pane; afterwards it is only shown or hidden.
  if (visitedPanes && !impl_->recentPages) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("home-recent-pages"));
    // The pane header's sign for the same list. A plain button with these words,
    // floating at the top right once a pane had been opened, read as a tip that
    // had stayed on screen.
    button->setText(QStringLiteral("\u2190\u25BE"));
    button->setAutoRaise(true);
    button->setAccessibleName(QStringLiteral("Recent pages"));
    button->setToolTip(QStringLiteral("Recent pages: open a pane you visited (Alt+Left opens the last one)"));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, [this] { showRecentPages(); });
    impl_->recentPages = button;
  }
  if (impl_->recentPages) impl_->recentPages->setVisible(visitedPanes);

  HomeView view;
  // Keeps every later index valid: a stored 7 becomes 3 and a -1 becomes 0.
  view.tab = std::clamp(c.watch(currentTabProvider), 0, kHomeTabCount - 1);
  // Set before the callback is queued, so later renders do not schedule it again, not even after a
  // new sign-in on the same widget.
  if (!impl_->homeShown) {
    impl_->homeShown = true;
    QPointer<HomeScreen> self(this);
    FrameScheduler::instance().addPostFrameCallback([self, show = parts.showWhatsNewIfNeeded] {
      // Checked here and again when the timer fires, since the home can go away during either
      // wait.
      if (!self) return;
      self->whatsNewTimer_.start(kWhatsNewDelay, [self, show] {
        if (self && show) show(self);
      });
    });
  }
  for (int i = 0; i < kHomeTabCount; ++i) {
    const TabSpec& spec = kTabs[static_cast<std::size_t>(i)];
    view.labels[static_cast<std::size_t>(i)] =
        dlString(c, QString::fromLatin1(spec.key), QString::fromLatin1(spec.fallback));
  }
  // Any phase other than this one is shown as off.
  view.hubHealthy = c.watch(homeHubPhaseProvider) == HubPhase::protocolHealthy;
  // On the other tabs the condition ends at its first half, so the canvas provider is not watched
  // there.
  view.paneCoversCanvas = view.tab == 0 && c.watch(canvasPaneCoversSurfaceProvider);
  view.look = lookFor(c.watch(settingsProvider).darkMode ? AppTheme::dark() : AppTheme::light());

  QPointer<QWidget> guard(this);
  // Only writes the index. The layouts follow when the watched provider brings the new tab back
  // through `render`.
  Select select = [guard, container = &c.container()](int index) {
    if (guard) container->read(currentTabProvider).setTab(index);
  };
  // Measured on the window, the same one whose resizes trigger a render; crossing the limit
  // changes the surface key and so rebuilds the layout.
  const bool desktop = window()->width() >= kDesktopLayoutMinWidth;
  if (desktop) {
    auto* layout = static_cast<DesktopLayout*>(
        impl_->setSurface(QStringLiteral("desktop"), [&]() -> QWidget* { return new DesktopLayout(parts, select); }));
    layout->apply(view);
  } else {
    auto* layout = static_cast<NarrowLayout*>(
        impl_->setSurface(QStringLiteral("narrow"), [&]() -> QWidget* { return new NarrowLayout(parts, select); }));
    layout->apply(view);
  }
  // Has to follow `apply`, which may have replaced the page whose buttons are to be avoided.
  placeRecentPages();
  // Again once the tab's page has laid out its title bar.
  QMetaObject::invokeMethod(
      this, [self = QPointer<HomeScreen>(this)] {
        if (self) self->placeRecentPages();
      },
      Qt::QueuedConnection);
}

}  // namespace wendrake
