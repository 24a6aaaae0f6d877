/*
 * Builds the activity list from three watched sources: the queue ranker, the work list source and
 * the navigation history. A render empties the list layout and fills it again section by section,
 * so rows hold no state of their own. Tapping a row goes back through a guarded pointer to the
 * screen, which hands the pane's address to the pane router or, for a recent page of another kind,
 * shows a message. The event filter on the scroll viewport turns a pull at the top into the same
 * refresh that the button starts.
 */
#include "app/screens/activity/activity_screen.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHash>
#include <QSet>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/components/app_button.h"
#include "app/components/layout_emptying.h"
#include "app/components/themed_text.h"
#include "app/models/attention_item.h"
#include "app/models/connection.h"
#include "app/providers/navigation_history_provider.h"
#include "app/providers/queue_ranker_provider.h"
#include "app/providers/work_list_source_provider.h"
#include "app/screens/sessions/past_sessions_screen.h"
#include "app/screens/work_feed/work_open_sheet.h"
#include "app/screens/terminal/pane_switch/pane_open_router.h"
#include "app/services/attention/queue_ranker.h"
#include "app/utils/relative_age.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kActivityHeaderIcon = 18;

// A list row with a chevron when it can be tapped.
WorkSheetActionRow* activityRow(Glyph glyph, const QString& title, const QString& subtitle, std::function<void()> onTap,
                                QWidget* parent) {
  // An empty onTap gives a row that does nothing, as the "queue clear" and "no recent"
  // placeholders in render use it.
  return new WorkSheetActionRow(glyph, title, subtitle, std::move(onTap), parent, false, true);
}

// The title takes the spare width, which pushes the tag to the far end. The tag is a count or a
// short word such as "clear", and `name` becomes the header's object name.
QWidget* activitySectionHeader(Glyph glyph, const QString& title, const QString& tag, const QString& name, QWidget* parent) {
  const ThemeData& stock = AppTheme::dark();
  auto* header = new QWidget(parent);
  header->setObjectName(name);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 12, 16, 4);
  row->setSpacing(8);
  row->addWidget(new GlyphView(glyph, ColorRole::primary, kActivityHeaderIcon, header), 0, Qt::AlignVCenter);
  TextStyle titleStyle = sizedRole(stock.text.titleSmall, kBodyTextSize, true);
  titleStyle.weight = 800;
  row->addWidget(new ThemedLabel(title, titleStyle, ColorRole::text, header), 1);
  auto* tagLabel = new ThemedLabel(tag, sizedRole(stock.text.labelSmall, kLabelSmallSize), ColorRole::muted, header);
  tagLabel->setObjectName(QStringLiteral("tag"));
  row->addWidget(tagLabel, 0, Qt::AlignVCenter);
  return header;
}

}  // namespace

// The limit is tested before an item is added, so 0 gives an empty list, and a negative limit
// skips the test. Seen items do not use up the limit: with a limit of 2 and the queue seen, new,
// new, new, the second and third items are returned.
QList<AttentionItem> activityAttentionItems(const AttentionQueueRanker& ranker, int limit) {
  QList<AttentionItem> out;
  for (const AttentionItem& item : ranker.actionable()) {
    if (limit >= 0 && out.size() == limit) break;
    if (!item.seenAt) out.push_back(item);
  }
  return out;
}

// Two passes share one add step. The first walks the unseen queue items and matches each to its
// needs-you row, the second offers the same rows again without an item. The add step drops
// repeats, so a pane reached in the first pass keeps its place and its item's title.
QList<ActivityWaitingPane> activityWaitingPanes(const WorkListSourceData& source, const AttentionQueueRanker& ranker) {
  const std::vector<WorkListItem> waiting = needsYouRows(source.items);
  // A pane row's id is its connection id, ":" and its pane id.
  QHash<QString, const WorkListItem*> byId;
  // The map points into `waiting`, which is const and lives to the end of the function. Changing
  // that vector after this loop would leave the pointers dangling.
  for (const WorkListItem& row : waiting) byId.insert(row.id, &row);
  QList<ActivityWaitingPane> out;
  QSet<QString> listed;
  const auto where = [](const QString& machine, const QString& session, const QString& age) {
    return machine + QStringLiteral(" \u00B7 ") + session + QStringLiteral(" \u00B7 ") + age;
  };
  // `item` is null in the second pass, where the row itself supplies the title, machine and time
  // of last activity.
  const auto add = [&](const WorkListItem& row, const AttentionItem* item) {
    // The limit holds across both passes: with four panes from the queue, at most two more rows
    // follow. The repeat test also covers two queue items for one pane, where the first in queue
    // order wins.
    if (out.size() == kActivityAttentionLimit || listed.contains(row.id)) return;
    const auto target = source.targets.constFind(row.id);
    // A row without a target has nowhere to open. It is passed over before it is marked as listed,
    // so it takes no place from a later row.
    if (target == source.targets.cend()) return;
    listed.insert(row.id);
    ActivityWaitingPane pane{.connectionId = target->connectionId,
                             .sessionName = target->sessionName,
                             .windowIndex = target->windowIndex,
                             .paneId = target->paneId};
    if (item) {
      pane.title = item->paneTitle().value_or(item->eventLabel());
      pane.subtitle = where(item->node, item->sessionName, item->timeAgo());
      pane.busy = item->isAgentBusy();
    } else {
      // Both times are in milliseconds, so a gap of 90,000 becomes 90 seconds. An activity time
      // ahead of the local clock would give a negative age and is held at 0.
      const qint64 ageSeconds = std::max<qint64>(0, (Clock::current().wallMillis() - row.lastActivity) / 1000);
      pane.title = row.title;
      pane.subtitle = where(row.machine.value_or(QString()), target->sessionName, formatRelativeAge(ageSeconds, kRelativeAgeDays));
    }
    out.push_back(std::move(pane));
  };
  // All unseen items are asked for here, not just six, because some have no matching row. Cutting
  // the queue early could lose a later item that does match.
  for (const AttentionItem& item : activityAttentionItems(ranker, -1)) {
    const std::optional<Connection> connection = ranker.connectionForItem(item);
    // An item whose connection is not found is skipped here, yet its pane can still be listed by
    // the second pass under the row's own title.
    if (!connection) continue;
    if (const WorkListItem* row = byId.value(connection->id + QLatin1Char(':') + item.paneId)) add(*row, &item);
  }
  for (const WorkListItem& row : waiting) add(row, nullptr);
  return out;
}

ActivityScreen::ActivityScreen(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("activityScreen"));
  setAutoFillBackground(true);
  const ThemeData& stock = AppTheme::dark();
  auto* outer = edgeColumn(this, 0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("activityBar"));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(16, 8, 8, 8);
  // Starts empty. The text needs the scope's strings, so render finds this label by its object
  // name and fills it in; renaming one without the other leaves the title blank.
  auto* title = new ThemedLabel(QString(), sizedRole(stock.text.titleLarge, kTitleTextSize + 4, true), ColorRole::text, bar);
  title->setObjectName(QStringLiteral("activityTitle"));
  barRow->addWidget(title);
  // Beside the title: the home screen's corner button covers the bar's far end.
  auto* refreshButton = new AppButton(ButtonVariant::text, Glyph::refresh, QString(), bar);
  refreshButton->setObjectName(QStringLiteral("activityRefresh"));
  refreshButton->setToolTip(QStringLiteral("Refresh"));
  connect(refreshButton, &QAbstractButton::clicked, this, [this] { refresh(); });
  barRow->addWidget(refreshButton);
  barRow->addStretch(1);
  outer->addWidget(bar);
  scroll_ = edgeScrollArea(this);
  scroll_->setObjectName(QStringLiteral("activityList"));
  // Created without a parent because setWidget below hands it to the scroll area, which then owns
  // and deletes it.
  list_ = new QWidget;
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 24);
  listLayout_->setSpacing(0);
  scroll_->setWidget(list_);
  // Wheel and mouse events of a scroll area arrive at its viewport, so the filter sits there and
  // not on the scroll area itself.
  scroll_->viewport()->installEventFilter(this);
  outer->addWidget(scroll_, 1);
  // Comes after the list and its layout are made, since render empties and fills listLayout_
  // without checking it for null.
  bindScope();
}

void ActivityScreen::refresh() {
  // Counted before the scope is looked up, so a call outside any scope still raises the count
  // though it invalidates nothing.
  ++refreshes_;
  ProviderContainer* container = ProviderScope::of(this);
  if (!container) return;
  container->invalidate(navigationHistoryProvider);
  // The list is read again at once; when it comes back the same, the word says the
  // press was taken.
  if (OverlayHost* host = OverlayHost::of(this)) {
    SnackBar bar;
    bar.text = dlString(*container, QStringLiteral("activityRefreshed"), QStringLiteral("Activity is up to date"));
    (void)host->snackBars().show(std::move(bar));
  }
}

bool ActivityScreen::eventFilter(QObject* watched, QEvent* event) {
  // Events of any other watched object go straight to the base class, so the pull state follows
  // the viewport alone.
  if (watched != scroll_->viewport()) return ScopedView::eventFilter(watched, event);
  // Compared with the bar's minimum. A list too short to scroll sits at that value, so it can be
  // pulled as well.
  const bool atTop = scroll_->verticalScrollBar()->value() == scroll_->verticalScrollBar()->minimum();
  switch (event->type()) {
    case QEvent::Wheel: {
      const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
      // Turning the wheel down, a purely sideways turn (dy is 0) or being away from the top drops
      // what was gathered, so a pull has to be built up in one run at the top.
      if (!atTop || dy <= 0) {
        pull_ = 0;
        break;
      }
      // Turning the wheel up at the top pulls; an eighth of a notch is one pixel.
      pull_ += dy / 8;
      // A usual wheel notch reports 120, which adds 15. Five notches give 75 and the sixth gives
      // 90, which passes 80 and refreshes; the sum then starts again from 0.
      if (pull_ >= kActivityPullDistance) {
        pull_ = 0;
        refresh();
      }
      break;
    }
    case QEvent::MouseButtonPress:
      dragStartY_ = static_cast<QMouseEvent*>(event)->position().toPoint().y();
      // Remembered at the press because the list may scroll during the drag. A drag that began
      // further down must not refresh merely for ending at the top.
      dragAtTop_ = atTop;
      break;
    case QEvent::MouseButtonRelease: {
      const int y = static_cast<QMouseEvent*>(event)->position().toPoint().y();
      // Only the distance between press and release counts: pressed at 100 and released at 180
      // refreshes, released at 179 does not. The start must be 0 or more, so a release with no
      // press noted is ignored.
      if (dragStartY_ >= 0 && dragAtTop_ && y - dragStartY_ >= kActivityPullDistance) refresh();
      dragStartY_ = -1;
      break;
    }
    default:
      break;
  }
  // The event is passed on even after a refresh, so the pull does not swallow the scroll area's
  // own handling.
  return ScopedView::eventFilter(watched, event);
}

// Watches all three sources, so a change in one rebuilds the whole list. The data is gathered
// first and the old rows are removed after that.
void ActivityScreen::render(Consumer& c) {
  ProviderContainer& container = c.container();
  if (auto* title = findChild<ThemedLabel*>(QStringLiteral("activityTitle")))
    title->setText(dlString(c, QStringLiteral("Activity"), QStringLiteral("Activity")));
  const AttentionQueueRanker& ranker = c.watch(queueRankerProvider);
  const NavigationHistoryState& history = c.watch(navigationHistoryProvider);
  const QList<ActivityWaitingPane> attention = activityWaitingPanes(c.watch(workListSourceProvider), ranker);
  const std::vector<NavigationHistoryEntry> recent = history.recentPages(kActivityRecentLimit).pages;

  // Rows, gaps and the closing stretch are all added anew below, so the layout must be emptied
  // first or each render would append a second list.
  emptyLayout(listLayout_, LeavingWidgets::hiddenThenDeleted);
  // Row callbacks hold this pointer instead of `this`. It turns null when the screen is destroyed,
  // and a late tap then does nothing.
  QPointer<ActivityScreen> self(this);
  // A row of the list, named for tests.
  const auto addRow = [this](const QString& name, Glyph glyph, const QString& title, const QString& subtitle,
                             std::function<void()> onTap) {
    auto* tile = activityRow(glyph, title, subtitle, std::move(onTap), list_);
    tile->setObjectName(name);
    listLayout_->addWidget(tile);
  };

  // The tag counts the rows listed, not the whole queue, so it stops at 6 however many panes wait.
  listLayout_->addWidget(activitySectionHeader(
      Glyph::warning, dlString(c, QStringLiteral("activityNeedsAttention"), QStringLiteral("Needs attention")),
      attention.isEmpty() ? QStringLiteral("clear") : QString::number(attention.size()), QStringLiteral("activityAttentionHeader"),
      list_));
  if (attention.isEmpty()) {
    addRow(QStringLiteral("activityQueueClear"), Glyph::checkCircle,
           dlString(c, QStringLiteral("activityQueueClear"), QStringLiteral("Queue clear")),
           dlString(c, QStringLiteral("activityNoWorkItemsAre"), QStringLiteral("No work items are waiting for action.")), nullptr);
  }
  int index = 0;
  for (const ActivityWaitingPane& pane : attention) {
    // The callback takes its own copy of the pane, as the list it comes from is gone once render
    // returns. The names count from 0 in list order.
    addRow(QStringLiteral("activityAttention-%1").arg(index++), pane.busy ? Glyph::sync : Glyph::terminal, pane.title,
           pane.subtitle, [self, pane] {
             if (self) self->_openAttentionItem(pane);
           });
  }
  listLayout_->addSpacing(12);

  listLayout_->addWidget(activitySectionHeader(
      Glyph::history, dlString(c, QStringLiteral("activityRecentWorkItems"), QStringLiteral("Recent work items")),
      recent.empty() ? QStringLiteral("empty") : QString::number(recent.size()), QStringLiteral("activityRecentHeader"), list_));
  if (recent.empty()) {
    addRow(QStringLiteral("activityNoRecent"), Glyph::history,
           dlString(c, QStringLiteral("activityNoRecentItems"), QStringLiteral("No recent work items yet")),
           dlString(c, QStringLiteral("activityTerminalVisitsWillAppear"), QStringLiteral("Terminal visits will appear here.")),
           nullptr);
  }
  // Starts again at 0, so the recent rows are numbered apart from the attention rows.
  index = 0;
  for (const NavigationHistoryEntry& entry : recent) {
    addRow(QStringLiteral("activityRecent-%1").arg(index++), Glyph::history, entry.title, entry.subtitle, [self, entry] {
      if (self) self->_openRecent(entry);
    });
  }
  listLayout_->addSpacing(12);

  listLayout_->addWidget(activitySectionHeader(Glyph::undo, dlString(c, QStringLiteral("activityRecovery"), QStringLiteral("Recovery")),
                                               QStringLiteral("restore"), QStringLiteral("activityRecoveryHeader"), list_));
  addRow(QString::fromLatin1(kActivityPastLayoutsRowName), Glyph::history,
         dlString(c, QStringLiteral("Past project layouts"), QStringLiteral("Past project layouts")),
         dlString(c, QStringLiteral("Recreate recorded layouts."), QStringLiteral("Recreate recorded layouts.")), [self] {
           if (!self) return;
           if (Navigator* nav = Navigator::of(self))
             (void)nav->push(new PastSessionsScreen, QString::fromLatin1(kPastSessionsPageName));
         });
  // Takes up the height left over, so a short list stays at the top instead of spreading its rows.
  listLayout_->addStretch();
  (void)container;
}

// The container and router are looked up at the tap rather than when the row was built. Without
// either, the tap has no effect. The open call is spawned, so this returns before the pane is
// open.
void ActivityScreen::_openAttentionItem(const ActivityWaitingPane& pane) {
  ProviderContainer* container = ProviderScope::of(this);
  if (!container) return;
  PaneOpenRouter* router = container->read(paneOpenRouterProvider);
  if (!router) return;
  PaneOpenOptions options;
  options.sessionName = pane.sessionName;
  options.windowIndex = pane.windowIndex;
  options.paneId = pane.paneId;
  spawn(router->open(this, pane.connectionId, std::move(options)), "activity.open_attention");
}

// Chooses by the kind of page stored. A pane page carries session, window and pane; a session page
// carries the session name alone, so window and pane keep the defaults of the options; other kinds
// get a message.
void ActivityScreen::_openRecent(const NavigationHistoryEntry& entry) {
  ProviderContainer* container = ProviderScope::of(this);
  if (!container) return;
  // May be null. That is tested inside the two branches that need it, so the message for other
  // pages still appears without a router.
  PaneOpenRouter* router = container->read(paneOpenRouterProvider);
  if (const auto* pane = entry.location.as<TerminalPaneLocation>()) {
    if (!router) return;
    PaneOpenOptions options;
    options.sessionName = pane->address.session;
    options.windowIndex = pane->address.window;
    options.paneId = pane->address.paneId();
    spawn(router->open(this, pane->address.connectionId(), std::move(options)), "activity.open_recent");
    return;
  }
  if (const auto* session = entry.location.as<TerminalSessionLocation>()) {
    if (!router) return;
    PaneOpenOptions options;
    options.sessionName = session->session;
    spawn(router->open(this, session->connection, std::move(options)), "activity.open_recent");
    return;
  }
  if (OverlayHost* host = OverlayHost::of(this)) {
    (void)host->snackBars().show(SnackBar{
        .text = dlString(*container, QStringLiteral("This activity opens from its tab."), QStringLiteral("This activity opens from its tab.")),
        .duration = kActivityMessageDuration});
  }
}

}  // namespace wendrake
