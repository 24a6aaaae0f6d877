#pragma once
// The work list's row universe for a set of row kinds: pane rows first, then strand
// rows, then visit rows, with what each row opens. An immutable value, rebuilt from
// the fleet, the work feed and the navigation history whenever one of them changes
// (see work_feed_list_provider.h).

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "app/models/resume_item.h"
#include "app/models/work_list_item.h"
#include "app/navigation/wendrake_location.h"

namespace wendrake {

struct Connection;
struct MeshState;
struct NavigationHistoryRecentPages;
struct PaneClosingView;
struct PaneTitleMap;

using WorkRowKinds = EnumSet<WorkRowKind>;

struct WorkRows {
  std::vector<WorkListItem> items;
  QHash<QString, WorkListTarget> targets;      // one per pane row
  QHash<QString, ResumeItem> resumeItems;      // one per strand row
  std::map<QString, WendrakeLocation> locations;  // one per visit row

  bool operator==(const WorkRows& other) const;
};

// What one build reads; each source may be null when its kind is not asked for.
struct WorkRowsSources {
  WorkRowKinds kinds;
  const QList<Connection>* connections = nullptr;
  const MeshState* mesh = nullptr;
  const PaneTitleMap* titles = nullptr;
  std::optional<QString> selectedConnectionId;
  const PaneClosingView* closing = nullptr;
  // Read for strand rows, and for the claimed panes when both panes and strands are asked for.
  const std::vector<ResumeItem>* feed = nullptr;
  const NavigationHistoryRecentPages* visits = nullptr;
};

WorkRows buildWorkRows(const WorkRowsSources& sources);

struct MachineState;
struct MeshPane;
struct PaneView;

// The fleet's panes as the work list lists them: saved connections in order, each
// machine's presented sessions and their panes, the first pane of a connection id
// and pane id only; `key` is "<connection id>:<pane id>".
void forEachListedPane(const QList<Connection>& connections, const MeshState& mesh,
                       const std::function<void(const Connection& connection, const MachineState& machine,
                                                const MeshPane& pane, const QString& key)>& visit);
// The view's full English title, cleaned and trimmed; none when empty or absent.
std::optional<QString> paneViewOriginalTitle(const PaneView* view);

// The lower-cased claim keys ("machine:pane id") of the feed items with a pane.
QSet<QString> claimedPanes(const std::vector<ResumeItem>& feed);
// Whether a strand stands for the connection's pane, under any name the machine goes
// by: its id, name, node key and hub node name.
bool paneIsClaimed(const QSet<QString>& claimed, const Connection& connection, const QString& paneId);

}  // namespace wendrake
