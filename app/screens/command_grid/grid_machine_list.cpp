/*
 * Turns the fleet's machines into plain records and shows them as a scrolling list of headers,
 * tier headings and project tiles. gridListInput makes the records, and setInput compares them
 * with the last ones: equal input does nothing, the same shape is updated in place, and any other
 * change lays the list out again in buildAll, reusing tiles where keepTile can. A tile that cannot
 * be updated is built anew, unless a menu is open on it, in which case it waits for
 * rebuildHeldProjects. Before tiles are replaced, keepUserState must read what the user unfolded,
 * since buildProject applies it to the new ones.
 */
#include "app/screens/command_grid/grid_machine_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/canvas/core/project_identity.h"
#include "app/components/glyph.h"
#include "app/models/agent_registry.h"
#include "app/models/mesh_state.h"
#include "app/providers/fleet_view_providers.h"
#include "app/screens/command_grid/grid_navigation.h"
#include "app/screens/command_grid/grid_status_screens.h"
#include "app/screens/command_grid/quiet_panes_fold.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/services/work/closing_panes.h"

namespace wendrake {

namespace {

constexpr int kGridMachineDotSize = 8;
constexpr int kGridSectionGap = 8;
constexpr int kGridListMargin = 12;
constexpr int kGridListTail = 100;

// terminalPickerOrdinal counts from zero while callers here count from one, so 1 is passed on as
// 0.
QString gridTwoDigits(int oneBased) { return terminalPickerOrdinal(oneBased - 1); }

// Has no way to change its texts after construction; setInput puts a new header in its place when
// the name, node key or age differs. The callbacks are set by the list after construction and may
// be empty.
class GridMachineHeader : public QWidget, public Themed {
 public:
  GridMachineHeader(const GridMachineRecord& machine, const QString& newWorkTip, QWidget* parent)
      : QWidget(parent), live_(machine.age.has_value() && !machine.daemonNotAnswering) {
    setObjectName(QStringLiteral("grid-machine-") + machine.connectionId);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // The left margin of 22 leaves room for the painted dot, which covers 8 to 16, and a gap of 6.
    row->setContentsMargins(22, 10, 6, 4);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    name_ = new QLabel(machine.name, this);
    QFont bold = name_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    name_->setFont(bold);
    names->addWidget(name_);
    key_ = new QLabel(machine.nodeKey, this);
    names->addWidget(key_);
    row->addLayout(names, 1);
    // Without an age there is no label and age_ stays null, which applyTheme checks.
    if (machine.age) {
      age_ = new QLabel(*machine.age, this);
      age_->setObjectName(QStringLiteral("grid-machine-age"));
      row->addWidget(age_);
    }
    newWork_ = new QToolButton(this);
    newWork_->setObjectName(QStringLiteral("grid-machine-new-work"));
    newWork_->setAutoRaise(true);
    newWork_->setToolTip(newWorkTip);
    QObject::connect(newWork_, &QToolButton::clicked, this, [this] {
      if (onNewWork) onNewWork();
    });
    row->addWidget(newWork_);
  }
  std::function<void()> onOpen;
  std::function<void()> onNewWork;

  void applyTheme(const ThemeData& theme) override {
    muted_ = theme.mutedText;
    setTextColour(key_, theme.mutedText);
    if (age_) setTextColour(age_, theme.mutedText);
    newWork_->setIcon(QIcon(glyphPixmap(Glyph::add, theme.iconColor, 18, devicePixelRatioF())));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(live_ ? QColor::fromRgba(kGridLiveColor) : muted_);
    // Centres the dot on the name, not on the whole header: a name centred at y 20 gives a top of
    // 20 - 4 = 16.
    const int y = name_->geometry().center().y() - kGridMachineDotSize / 2;
    p.drawEllipse(QRect(8, y, kGridMachineDotSize, kGridMachineDotSize));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Counts as a click only if the button is let go inside the header, so the user can still back
    // out by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen) onOpen();
  }

 private:
  bool live_;
  QLabel* name_;
  QLabel* key_;
  QLabel* age_ = nullptr;
  QToolButton* newWork_;
  QColor muted_ = Qt::gray;
};

// Stands where the projects would be on a machine that has none; the whole strip is the click
// target and starts new work there.
class GridEmptyMachineHint : public QWidget, public Themed {
 public:
  GridEmptyMachineHint(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("grid-empty-machine"));
    // Painted text: the accessible name is what a screen reader reads of it.
    setAccessibleName(text);
    setFixedHeight(40);
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onTap;
  void applyTheme(const ThemeData& theme) override {
    border_ = theme.colors.outlineVariant;
    text_colour_ = theme.mutedText;
    update();
  }
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixels put the one-pixel outline on pixel centres, which keeps its straight edges
    // sharp under antialiasing.
    const QRectF box = QRectF(rect()).adjusted(8.5, 2.5, -8.5, -2.5);
    p.setPen(border_);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 8, 8);
    paintGlyph(p, Glyph::add, text_colour_, QRectF(box.left() + 10, box.center().y() - 8, 16, 16));
    p.setPen(text_colour_);
    // The icon covers 10 to 26 from the box's left edge, so text starting at 34 leaves a gap of 8.
    p.drawText(box.adjusted(34, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
  }

 private:
  QString text_;
  QColor border_ = Qt::gray;
  QColor text_colour_ = Qt::gray;
};

QString gridSessionMetaLine(const SessionGroup& group, qint64 nowMs) {
  int windows = group.meta ? group.meta->windowCount : 0;
  if (!group.meta) {
    // Without the session's own data, windows are counted from its panes: panes in windows 0, 0
    // and 2 give "2w" and "3p". A window index is counted once however many panes it holds.
    QSet<int> indices;
    for (const MeshPane& pane : group.panes) indices.insert(pane.window.index);
    windows = static_cast<int>(indices.size());
  }
  return terminalPickerMeta({QString::number(windows) + QStringLiteral("w"),
                             QString::number(group.panes.size()) + QStringLiteral("p"),
                             gridShortAge(group.lastActivity, nowMs)});
}

bool gridSpansWindows(const SessionGroup& group) {
  // An empty group never enters the loop, so front() is not called on an empty list and the answer
  // is false.
  for (const MeshPane& pane : group.panes) {
    if (pane.window.index != group.panes.front().window.index) return true;
  }
  return false;
}

QString gridPaneDetail(const MeshPane& pane, const QString& title, const std::optional<QString>& agentLabel,
                         bool live, qint64 nowMs) {
  std::optional<QString> secondary = meshPaneSecondaryLabel(pane, title);
  if (secondary) {
    // The second label is dropped when it only repeats the agent's name, in whatever case, or
    // starts with a digit. The emptiness check must come before front().
    const QString lower = secondary->toLower();
    if ((agentLabel && lower == agentLabel->toLower()) || (!secondary->isEmpty() && secondary->front().isDigit()))
      secondary.reset();
  }
  std::optional<QString> size;
  // Shown as "80x24", and left out while either side is not positive.
  if (pane.pane.width > 0 && pane.pane.height > 0)
    size = QString::number(pane.pane.width) + QLatin1Char('x') + QString::number(pane.pane.height);
  return terminalPickerMeta({live ? std::optional<QString>(QStringLiteral("working")) : std::nullopt, secondary, size,
                             gridShortAge(pane.lastSeenAt(), nowMs)});
}

// Collects everything a row shows and does into one comparable value. `index` is the pane's place
// in the whole group, quiet panes included, so the ordinals run on across the open rows and the
// fold and may have gaps in either.
GridPaneRowRecord paneRowRecord(const MachineEntry& entry, const SessionGroup& group, int index, const MeshPane& pane,
                                const QColor& accent, bool closing, const PaneViewLanguages& languages, qint64 nowMs) {
  // Null for a pane without a projection; the agent label and the unread mark below both allow for
  // that.
  const PaneStateProjection* projection = pane.projection ? &*pane.projection : nullptr;
  const bool live = entry.livePaneIds.contains(pane.pane.id);
  GridPaneRowRecord r;
  r.connectionId = entry.connection.id;
  r.session = group.name;
  r.windowIndex = pane.window.index;
  r.paneId = pane.pane.id;
  r.paneIndex = pane.pane.index;
  r.windowName = pane.window.name;
  r.paneActive = pane.pane.active;
  r.ordinal = gridTwoDigits(index + 1);
  r.title = gridPaneTitle(pane, languages);
  const std::optional<QString> agent = paneAgentLabel(pane.pane.agent, projection, pane.pane.currentCommand);
  r.meta = gridPaneDetail(pane, r.title, agent, live, nowMs);
  if (agent) r.agent = agentPillLook(*agent, *AgentRegistry::tables(), accent);
  // The pane id goes in last because tmux ids start with a percent sign, as in "%2"; put in
  // earlier, it could be taken for a placeholder by a later arg(). Window 1, pane 0 gives "w1.p0
  // %2".
  r.thumbnailLabel = QStringLiteral("w%1.p%2 %3").arg(pane.window.index).arg(pane.pane.index).arg(pane.pane.id);
  // Closing wins over working, so a busy pane shows the hourglass as soon as its close has begun.
  r.trailing = closing ? Glyph::hourglass : live ? Glyph::sync : Glyph::none;
  for (const TmuxPane& slot : pane.window.panes) r.paneSlots.push_back({slot.id, slot.left, slot.top, slot.width, slot.height});
  // The window is named only where it tells rows apart, in a project whose panes lie in more than
  // one window.
  if (gridSpansWindows(group)) r.windowLabel = QStringLiteral("w") + QString::number(pane.window.index);
  r.accent = accent;
  r.working = live;
  r.unread = projection && projection->readState && projection->readState->unread;
  // A project's last pane cannot be closed from its row, nor can one that is already closing.
  // updateRow offers the long press and the menu entry by this flag.
  r.canClose = group.panes.size() >= 2 && !closing;
  return r;
}

TerminalPaneRowData paneRowData(const GridPaneRowRecord& r) {
  TerminalPaneRowData d;
  d.ordinal = r.ordinal;
  d.title = r.title;
  d.meta = r.meta;
  d.agent = r.agent;
  d.thumbnailLabel = r.thumbnailLabel;
  d.trailing = r.trailing;
  d.panes = r.paneSlots;
  // This is the row's own pane, whichever one tmux has active. buildProject reads it back as the
  // row's key in rows_, so it must stay the pane id.
  d.activePaneId = r.paneId;
  d.windowLabel = r.windowLabel;
  d.accent = r.accent;
  d.working = r.working;
  d.unread = r.unread;
  return d;
}

// The list's shape: which machines, tier headings and projects stand in which order.
// While it holds, the list changes in place.
QStringList listShape(const GridListInput& input) {
  // A machine "a" with one project "web" gives "m:a+", a "t:" entry and "p:a/web". The "+" makes a
  // machine's first or last pane a change of shape, since the hint and the projects take each
  // other's place. setInput relies on equal shapes to pair old and new items by index.
  QStringList shape;
  for (const GridMachineRecord& machine : input.machines) {
    shape << QStringLiteral("m:") + machine.connectionId + (machine.hasPanes ? QStringLiteral("+") : QString());
    for (const GridListItem& item : machine.items)
      shape << (item.heading ? QStringLiteral("t:") + QString::number(int(*item.heading))
                             : QStringLiteral("p:") + item.project.key);
  }
  return shape;
}

// A project's tile stays while it holds the same pane rows and quiet panes; what
// else changed of the project (its index, meta line, signal, current mark, picture)
// and of its rows changes in place.
bool samePanes(const GridProjectRecord& a, const GridProjectRecord& b) {
  // The sizes come first: they guard the indexing below and, with ids that do not repeat, make
  // one-way containment enough. Open rows may change order, which keepTile handles, but quiet rows
  // must keep theirs. A pane that turns quiet changes both counts, so its tile is not kept.
  if (a.rows.size() != b.rows.size() || a.quietRows.size() != b.quietRows.size()) return false;
  QSet<QString> ids;
  for (const GridPaneRowRecord& row : b.rows) ids.insert(row.paneId);
  for (const GridPaneRowRecord& row : a.rows)
    if (!ids.contains(row.paneId)) return false;
  for (int i = 0; i < a.quietRows.size(); ++i)
    if (a.quietRows[i].paneId != b.quietRows[i].paneId) return false;
  return true;
}

// Expects lists of equal length, which samePanes has established before keepTile calls this.
bool sameOrder(const QList<GridPaneRowRecord>& a, const QList<GridPaneRowRecord>& b) {
  for (int i = 0; i < a.size(); ++i)
    if (a[i].paneId != b[i].paneId) return false;
  return true;
}

// Covers the tile's own part only; pane rows are brought up to date one by one in keepTile.
TerminalSessionTileData tileData(const GridProjectRecord& record) {
  TerminalSessionTileData tile;
  tile.index = record.index;
  tile.name = record.session;
  tile.meta = record.meta;
  tile.machineName = record.machineName;
  tile.accent = record.accent;
  tile.tint = record.tint;
  tile.live = record.live;
  tile.unreadCount = record.unreadCount;
  tile.current = record.current;
  tile.thumbnailUrl = record.thumbnailUrl;
  return tile;
}

}  // namespace

QString gridPaneTitle(const MeshPane& pane, const PaneViewLanguages& languages) {
  // The title falls back from the pane's own label to its running command, then to its index, as
  // in "Work item 3", so a row is never without a title.
  const QString primary = PaneView::fromMeshPane(pane, languages.primary, languages.secondary).primaryLabel.trimmed();
  if (!primary.isEmpty()) return primary;
  if (pane.pane.currentCommand && !pane.pane.currentCommand->isEmpty()) return *pane.pane.currentCommand;
  return QStringLiteral("Work item ") + QString::number(pane.pane.index);
}

GridListInput gridListInput(const QList<MachineEntry>& entries, const MeshState& mesh, const PaneClosingView& closing,
                            const PaneViewLanguages& languages, const QStringList& colourAxis, bool dark,
                            const QString& httpBase, qint64 nowMs, GridListTexts texts) {
  GridListInput input;
  input.texts = std::move(texts);
  for (const MachineEntry& entry : entries) {
    const bool anyPanes = entry.hasPanes();
    // A machine with a tree but no panes stays and gets the hint; one with neither is left out, as
    // nothing is known of its projects.
    if (!anyPanes && !entry.hasTree) continue;
    GridMachineRecord machine;
    machine.connectionId = entry.connection.id;
    machine.name = entry.connection.name;
    machine.nodeKey = entry.connection.nodeKey().value_or(entry.connection.name);
    if (entry.lastActivity) machine.age = gridShortAge(*entry.lastActivity, nowMs);
    if (const MachineState* state = mesh.machine(entry.connection.id)) machine.daemonNotAnswering = state->daemonNotAnswering;
    machine.hasPanes = anyPanes;
    if (anyPanes) {
      const MachineState* state = mesh.machine(entry.connection.id);
      const std::optional<QString> cursorSession =
          state && state->cursor ? std::optional<QString>(state->cursor->session) : std::nullopt;
      std::optional<ActivityTier> lastTier;
      int shown = 0;
      for (const SessionGroup& group : entry.sessions) {
        if (group.panes.isEmpty()) continue;
        // A heading is added whenever the tier differs from that of the group before, so groups
        // have to arrive sorted by tier; otherwise the same heading would come up twice. lastTier
        // starts empty, which gives the first group its heading.
        if (lastTier != group.tier) {
          lastTier = group.tier;
          machine.items.push_back(GridListItem{.heading = group.tier});
        }
        const ProjectIdentity identity = projectIdentity(colourAxis, group.name, dark);
        GridProjectRecord project;
        // Names the project across the whole list: tiles, rows, unfolded state and held rebuilds
        // are all filed under this key. The machine's id is part of it because project names
        // repeat between machines.
        project.key = entry.connection.id + QLatin1Char('/') + group.name;
        project.connectionId = entry.connection.id;
        project.session = group.name;
        // Counts only groups that have panes and starts again for each machine, so skipped groups
        // leave no gap in the numbers.
        project.index = gridTwoDigits(++shown);
        project.meta = gridSessionMetaLine(group, nowMs);
        project.machineName = entry.connection.name;
        project.accent = identity.accent;
        project.tint = identity.background;
        project.current = cursorSession && *cursorSession == group.name;
        for (int i = 0; i < group.panes.size(); ++i) {
          const MeshPane& pane = group.panes[i];
          // Unread and live are gathered before the rows are split, so quiet panes inside a closed
          // fold still show in the tile's signals.
          if (pane.projection && pane.projection->readState && pane.projection->readState->unread)
            ++project.unreadCount;
          project.live = project.live || entry.livePaneIds.contains(pane.pane.id);
          const bool isClosing =
              !closing.nothingClosing() && closing.isClosing(pane.pane.id, {entry.connection.id, entry.connection.name});
          GridPaneRowRecord row = paneRowRecord(entry, group, i, pane, identity.accent, isClosing, languages, nowMs);
          // A quiet pane that is active in its window stays among the open rows.
          if (pane.pane.quiet && !pane.pane.active) {
            project.quietRows.push_back(std::move(row));
          } else {
            project.rows.push_back(std::move(row));
          }
        }
        if (const auto thumbnail = gridThumbnailForSession(entry.connection.id, mesh, group.name))
          project.thumbnailUrl = QUrl(gridAbsoluteHubUrl(httpBase, thumbnail->url));
        machine.items.push_back(GridListItem{.project = std::move(project)});
      }
    }
    input.machines.push_back(std::move(machine));
  }
  return input;
}

GridMachineList::GridMachineList(GridListCallbacks callbacks, QWidget* parent)
    : QScrollArea(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("grid-list"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
}

GridMachineList::~GridMachineList() = default;

// Has to run before the first setInput: the sets are applied as tiles are built, and keepUserState
// later overwrites the entries of tiles that exist.
void GridMachineList::restoreUserState(QSet<QString> expandedProjects, QSet<QString> openFolds) {
  expandedProjects_ = std::move(expandedProjects);
  openFolds_ = std::move(openFolds);
}

void GridMachineList::setInput(GridListInput input, const ThemeData& theme) {
  // Stored even when the input is unchanged, because rows built later, when a fold opens, take
  // their colours from theme_.
  theme_ = theme;
  if (built_ && input == input_) return;
  const bool sameShape = built_ && input.texts == input_.texts && listShape(input) == listShape(input_);
  // input_ must hold the new records before anything is built, since updateRow and shownProject
  // read from it. The old ones are kept for the comparisons below.
  GridListInput previous = std::exchange(input_, std::move(input));
  if (!sameShape) {
    buildAll(previous);
    return;
  }
  for (int m = 0; m < input_.machines.size(); ++m) {
    const GridMachineRecord& machine = input_.machines[m];
    const GridMachineRecord& before = previous.machines[m];
    if (machine.name != before.name || machine.nodeKey != before.nodeKey || machine.age != before.age) {
      if (auto* old = page_->findChild<QWidget*>(QStringLiteral("grid-machine-") + machine.connectionId)) {
        auto* header = new GridMachineHeader(machine, input_.texts.newWorkHere, page_);
        header->onNewWork = [this, id = machine.connectionId] { callbacks_.newWork(id, std::nullopt); };
        header->onOpen = [this, id = machine.connectionId] { callbacks_.openMachine(id); };
        applyThemeToTree(header, theme_);
        // replaceWidget hands back the old layout item, which the caller has to delete. The widget
        // itself stays a child of the page, so it is hidden at once and deleted when control
        // returns to the event loop.
        delete list_->replaceWidget(old, header);
        old->hide();
        old->deleteLater();
      }
    }
    for (int i = 0; i < machine.items.size(); ++i) {
      const GridListItem& item = machine.items[i];
      if (item.heading || item.project == before.items[i].project) continue;
      const GridProjectRecord& project = item.project;
      TerminalSessionTile* tile = tiles_.value(project.key);
      if (!tile) continue;
      // A held tile still shows an older state than `before`, so comparing with `before` would
      // miss changes it skipped while held. It is never updated in place, only held further or
      // built anew.
      if (!heldProjects_.contains(project.key) && keepTile(tile, project, before.items[i].project)) continue;
      if (holdWhileMenuOpen(tile, project.key)) continue;
      // Must come before buildProject, which reads the sets filled here from the tile that is
      // about to go.
      keepUserState();
      TerminalSessionTile* fresh = buildProject(project);
      delete list_->replaceWidget(tile, fresh);
      tile->hide();
      tile->deleteLater();
    }
  }
}

// What the user unfolded survives the widgets that showed it.
void GridMachineList::keepUserState() {
  for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it) {
    // A tile that no longer exists leaves its entries as they were. Projects that have left the
    // list also keep theirs, so one that comes back is unfolded as before.
    if (!it.value()) continue;
    if (it.value()->expanded()) {
      expandedProjects_.insert(it.key());
    } else {
      expandedProjects_.remove(it.key());
    }
    if (auto* fold = it.value()->findChild<QuietPanesFold*>()) {
      if (fold->isOpen()) {
        openFolds_.insert(it.key());
      } else {
        openFolds_.remove(it.key());
      }
    }
  }
}

void GridMachineList::buildAll(const GridListInput& previous) {
  // Read before the layout is emptied, because the scroll position can be lost while the page has
  // no content.
  const int scrollValue = verticalScrollBar()->value();
  keepUserState();
  ++builds_.lists;
  // A project whose own part is as it was keeps its tile (and a menu open on it)
  // when others move, come or go: it is laid out again, not built again.
  QHash<QString, const GridProjectRecord*> before;
  for (const GridMachineRecord& machine : previous.machines)
    for (const GridListItem& item : machine.items)
      if (!item.heading) before.insert(item.project.key, &item.project);
  QHash<QString, QPointer<TerminalSessionTile>> kept;
  for (const GridMachineRecord& machine : input_.machines) {
    for (const GridListItem& item : machine.items) {
      if (item.heading) continue;
      const GridProjectRecord* old = before.value(item.project.key);
      TerminalSessionTile* tile = tiles_.value(item.project.key);
      if (!tile) continue;
      // An unheld project with an earlier record may be updated in place. If that fails, or the
      // project is held, its tile survives only while a menu is open on it; otherwise it is built
      // anew below.
      const bool shownAsWas = old && !heldProjects_.contains(item.project.key);
      if ((shownAsWas && keepTile(tile, item.project, *old)) || holdWhileMenuOpen(tile, item.project.key))
        kept.insert(item.project.key, tile);
    }
  }
  if (!page_) {
    page_ = new QWidget;
    list_ = new QVBoxLayout(page_);
    list_->setContentsMargins(kGridListMargin, 4, kGridListMargin, kGridListTail);
    list_->setSpacing(6);
  }
  // takeAt passes ownership of the item, and deleting a layout item does not delete its widget.
  // Kept tiles therefore stay children of the page and are added again below. Headers, headings
  // and hints carry no projectKey, so they always go.
  while (QLayoutItem* item = list_->takeAt(0)) {
    QWidget* w = item->widget();
    if (w && !kept.contains(w->property("projectKey").toString())) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    if (kept.contains(it.key())) {
      ++it;
    } else {
      // rows_ and tiles_ are cleared together, so no row is looked up for a tile that is being
      // deleted.
      rows_.remove(it.key());
      it = tiles_.erase(it);
    }
  }
  for (const GridMachineRecord& machine : input_.machines) {
    auto* header = new GridMachineHeader(machine, input_.texts.newWorkHere, page_);
    header->onNewWork = [this, id = machine.connectionId] { callbacks_.newWork(id, std::nullopt); };
    header->onOpen = [this, id = machine.connectionId] { callbacks_.openMachine(id); };
    list_->addWidget(header);
    if (!machine.hasPanes) {
      auto* hint = new GridEmptyMachineHint(input_.texts.noProjects, page_);
      hint->onTap = [this, id = machine.connectionId] { callbacks_.newWork(id, std::nullopt); };
      list_->addWidget(hint);
      list_->addSpacing(kGridSectionGap);
      continue;
    }
    for (const GridListItem& item : machine.items) {
      if (item.heading) {
        auto* heading = new QLabel(activityTierLabel(*item.heading).toUpper(), page_);
        heading->setObjectName(QStringLiteral("grid-tier-heading"));
        QFont f = heading->font();
        f.setPointSizeF(f.pointSizeF() * 0.8);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        f.setBold(*item.heading == ActivityTier::activeNow);
        heading->setFont(f);
        heading->setContentsMargins(8, 6, 0, 0);
        setTextColour(heading, *item.heading == ActivityTier::activeNow ? theme_.textColor : theme_.mutedText);
        list_->addWidget(heading);
        continue;
      }
      if (TerminalSessionTile* tile = kept.value(item.project.key)) {
        list_->addWidget(tile);
      } else {
        list_->addWidget(buildProject(item.project));
      }
    }
    list_->addSpacing(kGridSectionGap);
  }
  // Takes up the spare height when the list is shorter than the view, so its entries stay at the
  // top at their own height.
  list_->addStretch(1);
  for (int i = 0; i < list_->count(); ++i) {
    // Spacers and the stretch have no widget, hence the null check.
    QWidget* w = list_->itemAt(i)->widget();
    // New tiles are themed as they are built.
    if (w && !dynamic_cast<TerminalSessionTile*>(w)) applyThemeToTree(w, theme_);
  }
  // Done once, after the layout has been set and filled, as QScrollArea asks; from then on the
  // scroll area owns the page and later builds refill the same layout.
  if (!built_) setWidget(page_);
  built_ = true;
  QPointer<QScrollBar> bar = verticalScrollBar();
  // Queued because the scroll range follows the new layout only later; set right away, the value
  // could be cut to a stale range. The bar is watched in case it is gone by then.
  QMetaObject::invokeMethod(
      this, [bar, scrollValue] {
        if (bar) bar->setValue(scrollValue);
      },
      Qt::QueuedConnection);
}

bool GridMachineList::keepTile(TerminalSessionTile* tile, const GridProjectRecord& now,
                               const GridProjectRecord& before) {
  // On false the rows are untouched and the caller has to hold or rebuild the tile. The panes are
  // compared first, so the tile takes new data only when its rows still fit.
  if (!samePanes(now, before) || !tile->setData(tileData(now))) return false;
  QHash<QString, QPointer<TerminalPaneRow>>& rows = rows_[now.key];
  if (!sameOrder(now.rows, before.rows)) {
    QList<QWidget*> ordered;
    for (const GridPaneRowRecord& row : now.rows)
      if (TerminalPaneRow* widget = rows.value(row.paneId)) ordered.push_back(widget);
    tile->orderPaneChildren(ordered);
  }
  // One lookup by pane id serves both kinds of row, so a mere change of order does not count as a
  // change of the row.
  QHash<QString, const GridPaneRowRecord*> was;
  for (const GridPaneRowRecord& row : before.rows) was.insert(row.paneId, &row);
  for (const GridPaneRowRecord& row : before.quietRows) was.insert(row.paneId, &row);
  auto update = [&](const GridPaneRowRecord& row) {
    const GridPaneRowRecord* old = was.value(row.paneId);
    // Untouched rows are skipped, so one pane's new age does not reset its neighbours or their
    // menus.
    if (old && *old == row) return;
    // Quiet rows exist only once their fold opened.
    if (TerminalPaneRow* widget = rows.value(row.paneId)) updateRow(widget, row);
  };
  for (const GridPaneRowRecord& row : now.rows) update(row);
  for (const GridPaneRowRecord& row : now.quietRows) update(row);
  return true;
}

// Building a tile anew would take its open menu down under the user's hand, so the
// tile goes on as it is and is built anew, from what the project shows then, once the
// menu closes.
bool GridMachineList::holdWhileMenuOpen(TerminalSessionTile* tile, const QString& key) {
  bool open = false;
  for (QMenu* menu : tile->findChildren<QMenu*>()) {
    if (!menu->isVisible()) continue;
    open = true;
    // Queued, so the tile is not replaced while the menu is still busy closing and reporting the
    // chosen entry. Unique, so repeated input during one open menu adds no second connection; Qt
    // supports that only for member functions, not for lambdas.
    connect(menu, &QMenu::aboutToHide, this, &GridMachineList::rebuildHeldProjects,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
  }
  if (open) heldProjects_.insert(key);
  return open;
}

void GridMachineList::rebuildHeldProjects() {
  // Emptied first, because holdWhileMenuOpen may put a key back while this loop runs.
  const QSet<QString> held = std::exchange(heldProjects_, {});
  for (const QString& key : held) {
    TerminalSessionTile* tile = tiles_.value(key);
    const GridProjectRecord* shown = shownProject(key);
    // A project that has left the list is simply dropped. One with another menu open by now is
    // held again until that one closes.
    if (!tile || !shown || !list_ || holdWhileMenuOpen(tile, key)) continue;
    keepUserState();
    TerminalSessionTile* fresh = buildProject(*shown);
    delete list_->replaceWidget(tile, fresh);
    tile->hide();
    tile->deleteLater();
  }
}

// The pointer leads into input_ and holds only until the next setInput replaces the records; null
// means the project is no longer shown.
const GridProjectRecord* GridMachineList::shownProject(const QString& key) const {
  for (const GridMachineRecord& machine : input_.machines)
    for (const GridListItem& item : machine.items)
      if (!item.heading && item.project.key == key) return &item.project;
  return nullptr;
}

TerminalSessionTile* GridMachineList::buildProject(const GridProjectRecord& record) {
  ++builds_.projects;
  QHash<QString, QPointer<TerminalPaneRow>>& rows = rows_[record.key];
  // The entry may still list the rows of the tile being replaced; left in, keepTile would update
  // widgets on their way out.
  rows.clear();
  QList<QWidget*> children;
  for (const GridPaneRowRecord& row : record.rows) children.push_back(buildRow(row));
  for (QWidget* child : children) rows.insert(static_cast<TerminalPaneRow*>(child)->data().activePaneId,
                                              static_cast<TerminalPaneRow*>(child));
  if (!record.quietRows.isEmpty()) {
    // Built when opened, from the project as shown then: their rows and hub focus
    // wait for the user, and later changes reach them in place.
    QPointer<GridMachineList> self(this);
    // Captures the key and not the record, so a fold opened much later shows the quiet panes of
    // that moment. The list is watched because the fold may call this after it is gone.
    auto build = [self, key = record.key]() {
      QList<QWidget*> out;
      const GridProjectRecord* shown = self ? self->shownProject(key) : nullptr;
      if (!shown) return out;
      for (const GridPaneRowRecord& row : shown->quietRows) {
        auto* built = static_cast<TerminalPaneRow*>(self->buildRow(row));
        applyThemeToTree(built, self->theme_);
        // Entered here so that keepTile finds these rows from now on; until then it passes over
        // quiet panes.
        self->rows_[key].insert(row.paneId, built);
        out.push_back(built);
      }
      return out;
    };
    auto* fold = new QuietPanesFold(static_cast<int>(record.quietRows.size()), build);
    fold->setProperty("projectKey", record.key);
    children.push_back(fold);
  }
  const TerminalSessionTileData tile = tileData(record);
  auto* sessionTile =
      new TerminalSessionTile(tile, children, record.thumbnailUrl ? callbacks_.fetchThumbnail : ThumbnailFetch{});
  sessionTile->setObjectName(QStringLiteral("grid-project-") + record.key);
  sessionTile->setProperty("projectKey", record.key);
  // Copied for the callbacks, which live as long as the tile, while `record` belongs to input_ and
  // goes with the next input.
  const QString id = record.connectionId;
  const QString session = record.session;
  sessionTile->onOpen = [this, id, session] { callbacks_.openProject(id, session); };
  sessionTile->onAddWorkItem = [this, id, session] { callbacks_.newWork(id, session); };
  sessionTile->onRename = [this, id, session] { callbacks_.renameProject(id, session); };
  sessionTile->onDelete = [this, id, session] { callbacks_.deleteProject(id, session); };
  // Puts back what keepUserState or restoreUserState recorded. This comes before the theming, so
  // that content shown by unfolding is covered by it as well.
  if (expandedProjects_.contains(record.key)) sessionTile->setExpanded(true);
  if (auto* fold = sessionTile->findChild<QuietPanesFold*>(); fold && openFolds_.contains(record.key))
    fold->setOpen(true);
  applyThemeToTree(sessionTile, theme_);
  tiles_.insert(record.key, sessionTile);
  return sessionTile;
}

// The row has no parent yet; it is handed to the tile or to the fold that shows it. All content
// comes from updateRow, so a new row and an updated one cannot differ.
QWidget* GridMachineList::buildRow(const GridPaneRowRecord& record) {
  auto* row = new TerminalPaneRow;
  row->setObjectName(QStringLiteral("grid-pane-row-") + record.connectionId + QLatin1Char(':') + record.paneId);
  row->setCursor(Qt::PointingHandCursor);
  updateRow(row, record);
  return row;
}

// Sets everything anew from the record, callbacks included, because they hold copies of the
// session, window and pane; a renamed project's row would otherwise open the old name.
void GridMachineList::updateRow(TerminalPaneRow* row, const GridPaneRowRecord& record) {
  ++builds_.rows;
  ++builds_.rowsByPane[record.paneId];
  row->setProperty("paneActive", record.paneActive);
  row->setData(paneRowData(record));
  row->onTap = [this, id = record.connectionId, session = record.session, window = record.windowIndex,
                paneId = record.paneId] { callbacks_.openPane(id, session, window, paneId); };
  // A long press closes the pane, where closing is offered. A right-click shows the
  // row's menu, the long-press action among its entries.
  row->menuEntries.clear();
  row->menuEntries.push_back({QStringLiteral("open"), input_.texts.open, Glyph::terminal, std::nullopt});
  // Cleared first, since a row may lose its right to close: when two panes become one, the earlier
  // long press must not stay.
  row->onLongPress = nullptr;
  if (record.canClose) {
    row->onLongPress = [this, record] { callbacks_.closePane(record); };
    row->menuEntries.push_back({QStringLiteral("close"), input_.texts.closeWorkItem, Glyph::close, ColorRole::error});
  }
  // Copies the two actions as they are now, so it has to be set after both. The values must match
  // the ids of the entries above, and "close" does nothing where closing is not offered.
  row->onMenuChosen = [tap = row->onTap, longPress = row->onLongPress](const QString& value) {
    if (value == u"open" && tap) tap();
    if (value == u"close" && longPress) longPress();
  };
  applyThemeToTree(row, theme_);
  // Runs after every update as well as after a first build, so the listener must cope with hearing
  // of the same pane again.
  if (callbacks_.rowBuilt) callbacks_.rowBuilt(record.connectionId, record.paneId);
}

}  // namespace wendrake
