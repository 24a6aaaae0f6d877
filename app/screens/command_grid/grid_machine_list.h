#pragma once
// The grid body of the command grid: each machine's header, its projects under
// activity tiers and the projects' pane rows. One input record in (what the list
// shows, as plain values), callbacks out (what the user asked for, by ids). A new
// record changes only the widgets whose part of it changed: a pane row whose record
// changed is updated in place, a project is built anew only when its own row or the
// set of its panes changed, and the whole list only when its machines, tiers or
// projects do. What the user unfolded, opened and how far they scrolled is kept.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QString>
#include <QUrl>

#include "app/components/terminal_pane_row.h"
#include "app/components/terminal_session_tile.h"
#include "app/screens/command_grid/machine_entries.h"
#include "app/theme/app_theme.h"

class QVBoxLayout;

namespace wendrake {

struct MeshPane;
struct MeshState;
struct PaneClosingView;
struct PaneViewLanguages;
class TerminalSessionTile;

// One pane row, as drawn.
struct GridPaneRowRecord {
  QString connectionId;
  QString session;
  int windowIndex = 0;
  QString paneId;
  int paneIndex = 0;
  QString windowName;
  bool paneActive = false;
  QString ordinal;
  QString title;
  QString meta;
  std::optional<AgentPillLook> agent;
  QString thumbnailLabel;
  Glyph trailing = Glyph::none;
  QList<PaneSlot> paneSlots;
  QString windowLabel;
  QColor accent;
  bool working = false;
  bool unread = false;
  // Closing is offered: not the project's only pane, and not one being closed.
  bool canClose = false;
  bool operator==(const GridPaneRowRecord&) const = default;
};

// One project (a tmux session) with its rows; quiet panes fold under a count.
struct GridProjectRecord {
  QString key;  // "<connection id>/<session name>"
  QString connectionId;
  QString session;
  QString index;
  QString meta;
  QString machineName;
  QColor accent;
  QColor tint;
  std::optional<QUrl> thumbnailUrl;
  bool live = false;
  int unreadCount = 0;
  bool current = false;
  QList<GridPaneRowRecord> rows;
  QList<GridPaneRowRecord> quietRows;
  bool operator==(const GridProjectRecord&) const = default;
};

// A tier heading, or a project under it.
struct GridListItem {
  std::optional<ActivityTier> heading;
  GridProjectRecord project;
  bool operator==(const GridListItem&) const = default;
};

struct GridMachineRecord {
  QString connectionId;
  QString name;
  QString nodeKey;
  std::optional<QString> age;  // none: no activity seen
  bool daemonNotAnswering = false;  // its daemon's routes all failed: never drawn live
  bool hasPanes = false;
  QList<GridListItem> items;
  bool operator==(const GridMachineRecord&) const = default;
};

struct GridListTexts {
  QString newWorkHere = QStringLiteral("New work here");
  QString noProjects = QStringLiteral("No live projects — tap to start new work");
  QString open = QStringLiteral("Open");
  QString closeWorkItem = QStringLiteral("Close work item");
  bool operator==(const GridListTexts&) const = default;
};

struct GridListInput {
  QList<GridMachineRecord> machines;
  GridListTexts texts;
  bool operator==(const GridListInput&) const = default;
};

// What the grid shows of the entries. Machines without panes and without a tree are
// left out; the closing panes, the machines' tmux cursors and the projects'
// thumbnails come from `closing` and `mesh`.
GridListInput gridListInput(const QList<MachineEntry>& entries, const MeshState& mesh, const PaneClosingView& closing,
                            const PaneViewLanguages& languages, const QStringList& colourAxis, bool dark,
                            const QString& httpBase, qint64 nowMs, GridListTexts texts);

// The title a pane row or a search tile gives a pane: its projected label, else its
// command, else "Work item <index>".
QString gridPaneTitle(const MeshPane& pane, const PaneViewLanguages& languages);

struct GridListCallbacks {
  std::function<void(const QString& connectionId, const QString& session, int window, const QString& paneId)>
      openPane;
  std::function<void(const QString& connectionId)> openMachine;
  std::function<void(const QString& connectionId, const QString& session)> openProject;
  // A new work item on the machine; with a project, in the project's folder.
  std::function<void(const QString& connectionId, const std::optional<QString>& session)> newWork;
  std::function<void(const QString& connectionId, const QString& session)> renameProject;
  std::function<void(const QString& connectionId, const QString& session)> deleteProject;
  std::function<void(const GridPaneRowRecord& row)> closePane;
  // Each pane row built, once per build of the row.
  std::function<void(const QString& connectionId, const QString& paneId)> rowBuilt;
  ThumbnailFetch fetchThumbnail;
};

class GridMachineList : public QScrollArea {
 public:
  explicit GridMachineList(GridListCallbacks callbacks, QWidget* parent = nullptr);
  ~GridMachineList() override;

  // The projects unfolded and the quiet folds open, by project key, before the
  // first input.
  void restoreUserState(QSet<QString> expandedProjects, QSet<QString> openFolds);
  // Shows `input` in `theme`, changing only what differs from the record shown.
  void setInput(GridListInput input, const ThemeData& theme);

  // What the updates built: the whole list, project tiles, pane rows (updated in
  // place or built).
  struct Builds {
    int lists = 0;
    int projects = 0;
    int rows = 0;
    // Pane rows by pane id, so a test can tell whose rows changed.
    QHash<QString, int> rowsByPane;
  };
  const Builds& builds() const { return builds_; }

 private:
  struct Project;
  void buildAll(const GridListInput& previous);
  void keepUserState();
  TerminalSessionTile* buildProject(const GridProjectRecord& record);
  // Shows `now` in the tile built for `before`; false when it needs a new tile (its
  // pane rows or quiet panes are others).
  bool keepTile(TerminalSessionTile* tile, const GridProjectRecord& now, const GridProjectRecord& before);
  const GridProjectRecord* shownProject(const QString& key) const;
  QWidget* buildRow(const GridPaneRowRecord& record);
  void updateRow(TerminalPaneRow* row, const GridPaneRowRecord& record);
  // True, and the project held until the menu closes, when the tile has a menu open.
  bool holdWhileMenuOpen(TerminalSessionTile* tile, const QString& key);
  void rebuildHeldProjects();

  GridListCallbacks callbacks_;
  GridListInput input_;
  ThemeData theme_;
  bool built_ = false;
  QWidget* page_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  // The project tiles by key, and their shown pane rows by pane id.
  QHash<QString, QPointer<TerminalSessionTile>> tiles_;
  QHash<QString, QHash<QString, QPointer<TerminalPaneRow>>> rows_;
  // Kept across builds, so a fresh fleet does not fold the grid up.
  QSet<QString> expandedProjects_;
  QSet<QString> openFolds_;
  // Projects whose tile goes on showing what it showed while its menu is open; each is
  // built anew once its menu closes.
  QSet<QString> heldProjects_;
  Builds builds_;
};

}  // namespace wendrake
