/*
 * Builds the work tab: a fixed top bar over a body, plus the bell button and a list body that can
 * fill that slot. The screen takes its replaceable parts from a provider of factories, creates the
 * widgets once in bound(), and then restyles and retranslates them in render(), which relies on
 * those widgets existing. The bell caches colours and a count in render() so that painting needs
 * no provider access. The list body turns provider rows into groups, and sends a tap to a live
 * pane, to the conversation's page or to a relaunch, looking the row up again by id at that
 * moment.
 */
#include "app/screens/work_feed/work_feed_screen.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/transfers_sheet.h"
#include "app/components/update_status_button.h"
#include "app/components/work_launch_notices.h"
#include "app/components/work_list/work_row_components.h"
#include "app/components/work_list/work_section_components.h"
#include "app/components/work_list/work_section_list.h"
#include "app/providers/auth_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/work_feed_list_provider.h"
#include "app/providers/work_feed_provider.h"
#include "app/providers/work_launch_deps.h"
#include "app/providers/work_list_source_provider.h"
#include "app/screens/power_surface.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/screens/work_feed/needs_you_sheet.h"
#include "app/screens/work_feed/work_item_detail_host.h"
#include "app/screens/work_feed/work_open_sheet.h"
#include "app/screens/workspace/canvas_workspace_body.h"
#include "app/services/auth/auth_state.h"
#include "app/providers/l10n_source.h"
#include "app/services/work_resume/work_launch.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

namespace {

constexpr int kFeedBellIcon = 24;
constexpr int kFeedBadgeHeight = 16;
constexpr int kFeedPaneGridIcon = 20;

}  // namespace

// WorkFeedScreen::bound() reads this once and does not watch it, so a replacement of these
// factories has to be in place before a screen is bound; a later change leaves existing screens as
// they are.
Provider<WorkFeedSeams> workFeedSeamsProvider(
    "workFeedSeams",
    [](Ref&) {
      WorkFeedSeams s;
      s.makeUpdateButton = [](QWidget* parent) -> QWidget* {
        return new UpdateStatusButton(UpdateStatusButton::kWorkFeedIconSize, parent);
      };
      s.makeBody = [](QWidget* parent) -> QWidget* { return new CanvasWorkspaceBody(parent); };
      // The pane grid lost its tab to the feed; this stays until the work item page
      // or the work graph offers their own way in.
      s.openPaneGrid = [](QWidget* context) { (void)openPanePowerSurface(context); };
      return s;
    },
    Lifetime::keepAlive);

// ---- NeedsYouButton ----

NeedsYouButton::NeedsYouButton(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QStringLiteral("work-feed-needs-you"));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(40, 40);
  connect(this, &QToolButton::clicked, this, [this] { (void)showNeedsYouSheet(this); });
  // Bound after the widget is set up, because render() may use its tooltip, accessible name and
  // cached paint values.
  bindScope();
}

// Copies the theme colours and the count into fields for paintEvent(), then asks for a repaint,
// since changing those fields alone would leave the old bell on screen.
void NeedsYouButton::render(Consumer& c) {
  const ThemeData& theme = c.watch(appThemeProvider);
  icon_ = theme.iconColor;
  badge_ = theme.colors.error;
  onBadge_ = theme.colors.onError;
  count_ = needsYouCount(c.watch(workListSourceProvider).items);
  const QString tip = dlString(c, QStringLiteral("workFeedNeedsYou"), QStringLiteral("Needs you"));
  setToolTip(tip);
  // The count goes into the accessible name but not the tooltip: with 3 waiting items the name
  // reads "Needs you (3)" in the default text, while the tooltip stays "Needs you".
  setAccessibleName(count_ > 0 ? tip + QStringLiteral(" (%1)").arg(count_) : tip);
  update();
}

// Can run before the first render() has filled the colours, so each cached colour is checked with
// isValid() and has a fallback from the palette or a fixed value.
void NeedsYouButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (underMouse()) {
    paintDisc(p, QRectF(rect()).adjusted(2, 2, -2, -2),
              withOpacity(icon_.isValid() ? icon_ : palette().color(QPalette::WindowText), 0.08));
  }
  const QRectF bell((width() - kFeedBellIcon) / 2.0, (height() - kFeedBellIcon) / 2.0, kFeedBellIcon, kFeedBellIcon);
  paintGlyph(p, count_ > 0 ? Glyph::bellFilled : Glyph::bell,
             icon_.isValid() ? icon_ : palette().color(QPalette::WindowText), bell);
  // With nothing waiting, the outlined bell is the whole picture and no badge is drawn.
  if (count_ <= 0) return;
  // A count of 99 is still written out, while 100 becomes "99+", which bounds the badge width.
  const QString text = count_ > 99 ? QStringLiteral("99+") : QString::number(count_);
  QFont f = font();
  f.setPixelSize(10);
  f.setBold(true);
  const QFontMetricsF fm(f);
  // The width does not go below the height, so a narrow digit gets a 16 by 16 badge that the
  // corner radius of 8 turns into a circle; longer text stretches it into a pill with 4 px on both
  // sides.
  const double w = std::max<double>(kFeedBadgeHeight, fm.horizontalAdvance(text) + 8);
  // For a 16 px wide badge in the 40 px button, the bell spans 8 to 32 on both axes, so the badge
  // runs from x 22 to 38 and from y 4 to 20, over the bell's top right corner.
  const QRectF badge(bell.right() - w / 2 - 2, bell.top() - 4, w, kFeedBadgeHeight);
  paintRoundedFill(p, badge, badge_.isValid() ? badge_ : QColor(0xEF, 0x44, 0x44), kFeedBadgeHeight / 2.0);
  p.setFont(f);
  p.setPen(onBadge_.isValid() ? onBadge_ : QColor(Qt::white));
  p.drawText(badge, Qt::AlignCenter, text);
}

// ---- WorkFeedScreen ----

Future<bool> WorkFeedScreen::_debugSetWallMode(bool) {
  // The future is already completed when it is returned, so a caller waiting on it does not depend
  // on a screen being alive.
  Completer<bool> answer;
  answer.complete(false);
  return answer.future();
}

WorkFeedScreen::WorkFeedScreen(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QString::fromLatin1(kWorkFeedScreenName));
  // A newer screen's callback replaces this one; this one clears only its own.
  appWallDebugBridge.installSetWallMode(this, [](bool on) { return _debugSetWallMode(on); });
  // Installs the layout that bound() fetches through layout() and casts to QVBoxLayout without a
  // check, so it has to exist before bindScope() and has to stay of that type.
  edgeColumn(this, 0);
  bindScope();
}

WorkFeedScreen::~WorkFeedScreen() { appWallDebugBridge.clearSetWallMode(this); }

// Creates the bar and the body and fills bar_, needsYou_ and body_, which render() dereferences
// without a null check. The order of the addWidget calls is the order of the buttons from left to
// right.
void WorkFeedScreen::bound(Consumer& c) {
  ProviderContainer* container = &c.container();
  const WorkFeedSeams& seams = container->read(workFeedSeamsProvider);
  auto* column = static_cast<QVBoxLayout*>(layout());
  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("work-feed-bar"));
  bar_->setFixedHeight(kWorkFeedBarHeight);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(16, 0, 4, 0);
  row->setSpacing(2);
  auto* title = new QLabel(bar_);
  title->setObjectName(QStringLiteral("work-feed-title"));
  row->addWidget(title, 1);
  // Both the factory and its result may be absent. Calling an empty std::function would throw, so
  // it is tested first, and a null result leaves no slot in the bar.
  if (QWidget* update = seams.makeUpdateButton ? seams.makeUpdateButton(bar_) : nullptr) {
    update->setParent(bar_);
    update->setObjectName(QStringLiteral("work-feed-update"));
    row->addWidget(update);
  }
  if (seams.openPaneGrid) {
    auto* grid = new QToolButton(bar_);
    grid->setObjectName(QStringLiteral("work-feed-pane-grid"));
    grid->setAutoRaise(true);
    grid->setCursor(Qt::PointingHandCursor);
    grid->setIconSize(QSize(kFeedPaneGridIcon, kFeedPaneGridIcon));
    grid->setFixedSize(40, 40);
    // Copied by value because the click handler outlives the seams reference held here.
    auto open = seams.openPaneGrid;
    connect(grid, &QToolButton::clicked, this, [this, open] { open(this); });
    row->addWidget(grid);
  }
  needsYou_ = new NeedsYouButton(bar_);
  row->addWidget(needsYou_);
  auto* transfers = new TransfersButton(*container, bar_);
  transfers->setObjectName(QStringLiteral("work-feed-transfers"));
  transfers->setIconSize(QSize(kWorkFeedTransfersIcon, kWorkFeedTransfersIcon));
  row->addWidget(transfers);
  row->addSpacing(4);
  column->addWidget(bar_);
  body_ = seams.makeBody ? seams.makeBody(this) : nullptr;
  // An empty widget stands in when no factory is set or it returns null, so body_ is non-null from
  // here on and the bar keeps its place at the top.
  if (!body_) body_ = new QWidget(this);
  body_->setParent(this);
  body_->setObjectName(QStringLiteral("work-feed-body"));
  column->addWidget(body_, 1);
}

// The title and the grid button are found again by the object names given in bound(), so a name
// changed there must be changed here too. The grid button is missing when openPaneGrid is empty,
// hence the null test.
void WorkFeedScreen::render(Consumer& c) {
  const ThemeData& theme = c.watch(appThemeProvider);
  const bool signedIn = c.watch(authProvider).status == AuthStatus::authenticated;
  // Any status other than authenticated hides the bell, including the states before sign-in has
  // finished.
  needsYou_->setVisible(signedIn);
  if (auto* title = bar_->findChild<QLabel*>(QStringLiteral("work-feed-title"))) {
    TextStyle style = theme.text.titleLarge;
    style.weight = 700;
    title->setFont(style.font(font()));
    title->setText(dlString(c, QStringLiteral("workFeedWendrake"), QStringLiteral("Wendrake")));
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, theme.textColor);
    title->setPalette(pal);
  }
  if (auto* grid = bar_->findChild<QToolButton*>(QStringLiteral("work-feed-pane-grid"))) {
    const QString tip = dlString(c, QStringLiteral("workFeedPaneGrid"), QStringLiteral("All panes"));
    grid->setToolTip(tip);
    grid->setAccessibleName(tip);
    // The icon is a pixmap with the theme colour and the pixel ratio baked in, so it has to be
    // drawn again when the theme changes.
    grid->setIcon(QIcon(glyphPixmap(Glyph::mosaic, theme.iconColor, kFeedPaneGridIcon, devicePixelRatioF())));
  }
  applyThemeToTree(bar_, theme);
}

// ---- WorkFeedListBody ----

WorkFeedListBody::WorkFeedListBody(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  auto* column = edgeColumn(this);
  // The row builder and the row callbacks are stored outside this object, so they hold a guarded
  // pointer and test it before use.
  QPointer<WorkFeedListBody> self(this);
  list_ = new WorkSectionList(
      [self](const WorkListItem& item, bool, const WorkListGroup& group, QWidget* parent) -> QWidget* {
        if (!self) return nullptr;
        // list_ is assigned only once the WorkSectionList constructor has returned, so this
        // builder depends on rows being built later, from setGroups() in render().
        const bool skinned = self->list_->groupAccent(group).has_value() && !group.rows.empty();
        // The tap handler captures the item by value, because the groups passed to the list are
        // replaced on later renders while a row may still be on screen.
        auto* row = new AttentionRow(
            item, false,
            [self, item] {
              if (self) self->open(item);
            },
            skinned, parent);
        row->setObjectName(QStringLiteral("work-feed-row:") + item.id);
        if (item.kind == WorkRowKind::strand) {
          // A conversation also offers its ways to continue, fork or start fresh.
          row->setContextMenuPolicy(Qt::CustomContextMenu);
          QObject::connect(row, &QWidget::customContextMenuRequested, row, [self, item] {
            if (self) self->openSheet(item);
          });
        }
        return row;
      },
      {}, this);
  column->addWidget(list_);
  bindScope();
}

WorkFeedListBody::~WorkFeedListBody() {
  // Takes back the mounted mark only if the post-frame callback set it. A body destroyed before
  // its first frame has nothing to undo.
  if (mounted_ && container_) container_->read(workFeedProvider).setScreenMounted(false);
}

void WorkFeedListBody::bound(Consumer& c) {
  ProviderContainer* container = &c.container();
  container_ = container;
  // Mounted from the first frame on, as the canvas host counts itself.
  QPointer<WorkFeedListBody> self(this);
  FrameScheduler::instance().addPostFrameCallback([self] {
    // The callback runs later, when the body may already be gone. Testing mounted_ keeps a second
    // bound() from marking the screen twice.
    if (!self || self->mounted_ || !self->container_) return;
    self->mounted_ = true;
    self->container_->read(workFeedProvider).setScreenMounted(true);
  });
}

void WorkFeedListBody::render(Consumer& c) {
  applyThemeToTree(list_, c.watch(appThemeProvider));
  const WorkRows& rows = c.watch(workRowsProvider({WorkRowKind::pane, WorkRowKind::strand}));
  const WorkFeedState& feed = c.watch(workFeedProvider);
  std::vector<WorkListGroup> groups = buildWorkList(rows.items, WorkListQuery::presetDefault(WorkListPreset::work));
  // An empty result while the feed is loading does not count as empty, so the "No work to show
  // yet" text waits until loading has ended.
  const bool empty = groups.empty() && !feed.loading;
  // The leading widgets are replaced only when the state flips, not on each render. Going from no
  // rows to some rows passes an empty vector, which takes the message away.
  if (empty != emptyShown_) {
    std::vector<QWidget*> leading;
    if (empty) {
      auto* state = new WorkListEmptyState(
          dlString(c, QStringLiteral("workFeedNothingYet"), QStringLiteral("No work to show yet")));
      state->setObjectName(QStringLiteral("work-feed-empty"));
      leading.push_back(state);
    }
    list_->setLeading(std::move(leading));
    emptyShown_ = empty;
  }
  // Moves the groups away, so anything that depends on them, such as the empty test, has to come
  // before this.
  list_->setGroups(std::move(groups));
}

void WorkFeedListBody::open(const WorkListItem& row) {
  if (!container_) return;
  ProviderContainer& c = *container_;
  // Uses the same pair of row kinds as render(), so the tap is resolved against the same rows that
  // the list shows. It is a read and not a watch, as this runs from a click.
  const WorkRows& rows = c.read(workRowsProvider({WorkRowKind::pane, WorkRowKind::strand}));
  PaneOpenRouter* router = c.read(paneOpenRouterProvider);
  if (!router) return;
  // A row with a known pane target opens that pane straight away; the conversation lookup below is
  // for rows without one.
  if (auto target = rows.targets.constFind(row.id); target != rows.targets.cend()) {
    PaneOpenOptions options;
    options.sessionName = target->sessionName;
    options.windowIndex = target->windowIndex;
    options.paneId = target->paneId;
    spawn(router->open(this, target->connectionId, std::move(options)), "work_feed.open_pane");
    return;
  }
  auto strand = rows.resumeItems.constFind(row.id);
  if (strand == rows.resumeItems.cend()) return;
  if (!WorkLaunch::isReattachable(workLaunchDeps(c), *strand)) {
    // No live pane to open: the conversation's own page, with its record and resume.
    openWorkItemDetail(this, strand->conversationId);
    return;
  }
  // A conversation that can be reattached still needs a connection for its machine; without one
  // the tap has no effect.
  const std::optional<Connection> connection = WorkLaunch::connectionForMachine(workLaunchDeps(c), strand->machine);
  if (!connection) return;
  spawn(WorkLaunch::openPane(workLaunchViewFor(this), *router, *connection, *strand), "work_feed.open_strand");
}

// Fetches the conversation's current record by id and does not use the copy the row was built
// from. A row that has left the list since then opens nothing.
void WorkFeedListBody::openSheet(const WorkListItem& row) {
  if (!container_) return;
  const WorkRows& rows = container_->read(workRowsProvider({WorkRowKind::pane, WorkRowKind::strand}));
  auto strand = rows.resumeItems.constFind(row.id);
  if (strand == rows.resumeItems.cend()) return;
  spawn(showWorkOpenSheet(this, *container_, *strand), "work_feed.open_sheet");
}

}  // namespace wendrake
