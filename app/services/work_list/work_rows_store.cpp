/*
 * Gathers panes, feed conversations and visited pages into one WorkRows, together with tables that
 * lead from a row id back to its tmux target, feed item or location. buildWorkRows adds the
 * sources in that order and skips those whose kind is not asked for or whose pointer is null. When
 * panes and strands are both wanted, the feed is read first for the panes it claims, so that a
 * pane already represented by a strand gets no row of its own. Titles from the pane title map are
 * laid over both pane and strand rows.
 */
#include "app/services/work_list/work_rows_store.h"

#include <QSet>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/navigation/navigation_history.h"
#include "app/services/pane_state/pane_title_map.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/services/work/closing_panes.h"
#include "app/services/work_list/work_list_source.h"

namespace wendrake {
namespace {

bool sameTarget(const WorkListTarget& a, const WorkListTarget& b) {
  return a.connectionId == b.connectionId && a.sessionName == b.sessionName && a.windowIndex == b.windowIndex &&
         a.paneId == b.paneId;
}

// paneIsClaimed for the panes of one connection at a time: the connection's names are
// trimmed and lower-cased once, and each claim key is written into a reused buffer.
class ConnectionClaims {
 public:
  // The set is held by reference and must outlive this object.
  explicit ConnectionClaims(const QSet<QString>& claimed) : claimed_(claimed) {}

  // Gives the same answer as paneIsClaimed. The cache is keyed by the address of the connection,
  // so connections must stay in place and unchanged while this object is used. It pays off because
  // forEachListedPane finishes one connection before it starts the next.
  bool isClaimed(const Connection& connection, const QString& paneId) {
    if (claimed_.isEmpty()) return false;
    if (&connection != connection_) prepare(connection);
    for (Probe& probe : probes_) {
      // Cutting back to the prefix removes the previous pane id: "alpha:%3" becomes "alpha:" and
      // then "alpha:%7".
      probe.key.truncate(probe.prefix);
      probe.key += paneId;
      if (claimed_.contains(probe.key)) return true;
    }
    return false;
  }

 private:
  struct Probe {
    QString key;  // "<name>:" then the pane id
    // Length of the name with its colon, 6 for "alpha:".
    qsizetype prefix = 0;
  };

  void prepare(const Connection& connection) {
    connection_ = &connection;
    probes_.clear();
    // A feed item names its machine by a single text, which may match any of these four, so each
    // gets its own probe. The list must stay the same as in paneIsClaimed.
    const std::optional<QString> names[] = {connection.id, connection.name, connection.nodeKey(),
                                            connection.hubNodeName};
    for (const std::optional<QString>& name : names) {
      if (!name) continue;
      const QString trimmed = name->trimmed();
      if (trimmed.isEmpty()) continue;
      Probe probe;
      probe.key = trimmed.toLower() + u':';
      probe.prefix = probe.key.size();
      probes_.push_back(std::move(probe));
    }
  }

  const QSet<QString>& claimed_;
  const Connection* connection_ = nullptr;
  std::vector<Probe> probes_;
};

void addPaneRows(const WorkRowsSources& s, const QSet<QString>& claimed, WorkRows& out) {
  if (!s.connections || !s.mesh) return;
  ConnectionClaims claims(claimed);
  // Asked once up front, so the usual case with nothing closing skips the lookup for each pane.
  const bool anyClosing = s.closing && !s.closing->nothingClosing();
  // One row per listed pane at most: room for them all up front, so the rows are not
  // moved as the list grows.
  qsizetype panes = 0;
  for (const Connection& connection : *s.connections) {
    const MachineState* machine = s.mesh->machine(connection.id);
    // This count only sizes the containers. A machine skipped here can still have its panes
    // visited below.
    if (!machine || !machine->sessionTree) continue;
    for (const TmuxSession& session : *machine->sessionTree)
      for (const TmuxWindow& window : session.windows) panes += window.panes.size();
  }
  out.items.reserve(out.items.size() + static_cast<std::size_t>(panes));
  out.targets.reserve(panes);
  forEachListedPane(*s.connections, *s.mesh,
                    [&](const Connection& connection, const MachineState& machine, const MeshPane& pane,
                        const QString& key) {
                      // A claimed pane leaves neither a row nor a target, since its strand row
                      // stands for it.
                      if (claims.isClaimed(connection, pane.pane.id)) return;
                      out.targets.insert(key, WorkListTarget{connection.id, pane.session.name, pane.window.index,
                                                             pane.pane.id});
                      // Points into the title map, which is not modified here, so it stays valid
                      // while the row is built. It remains null when there is no map or no entry,
                      // and the title is then empty.
                      const PaneView* view = nullptr;
                      if (s.titles) {
                        auto it = s.titles->byConnId.constFind(key);
                        if (it != s.titles->byConnId.cend()) view = &it.value();
                      }
                      // Focus takes two things: the connection is the selected one, and the pane
                      // is the current target of that machine.
                      MeshPaneRowInput input{
                          .connectionId = connection.id,
                          .focused = s.selectedConnectionId == connection.id && machine.currentTarget() == pane.pane.id,
                          .machine = connection.name,
                          .title = view ? view->primaryLabel : QString(),
                          .titleOriginal = paneViewOriginalTitle(view),
                          .titleEmoji = view ? view->titleEmoji() : std::nullopt,
                          .closing = anyClosing && s.closing->isClosing(pane.pane.id, {connection.id, connection.name}),
                      };
                      out.items.push_back(workItemFromMeshPane(pane, input));
                    });
}

// Starts from the item's own title and emoji and replaces them with those of its pane only when
// that pane can be tied to this item alone.
void addStrandRows(const WorkRowsSources& s, WorkRows& out) {
  if (!s.feed) return;
  // Computed over the whole feed before the loop, because a later item can contest the pane of an
  // earlier one.
  const QSet<QString> contested = contestedPanes(*s.feed);
  for (const ResumeItem& item : *s.feed) {
    const WorkLifecycle lifecycle = lifecycleOfStrand(item);
    const WorkAttention attention =
        lifecycle == WorkLifecycle::unreachable ? WorkAttention::idle : attentionOfStrand(item);
    const bool closing = s.closing && s.closing->isClosing(item.paneId, {item.machine});
    WorkListItem row = workItemFromResumeItem(item, attention, closing, lifecycle, machineReachableOfStrand(item));
    QString title = item.title;
    std::optional<QString> original;
    std::optional<QString> emoji = item.titleEmoji;
    if (item.paneId && s.titles) {
      const QString claim = item.machine + u':' + *item.paneId;
      // If two items claim the same pane, its title cannot be attributed to either, so both keep
      // their own.
      if (!contested.contains(claim)) {
        auto it = s.titles->byConnName.constFind(claim);
        if (it != s.titles->byConnName.cend()) {
          const PaneView& view = it.value();
          const QString label = view.primaryLabel.trimmed();
          // An empty label, or one whose source is identity, does not replace the title of the
          // conversation.
          if (!label.isEmpty() && view.titleSource != PaneTitleSource::identity) {
            title = label;
            original = view.englishTitle();
            // The emoji of the item survives when the pane view has none.
            if (std::optional<QString> viewEmoji = view.titleEmoji()) emoji = std::move(viewEmoji);
          }
        }
      }
    }
    row = row.withTitle(title, emoji, original);
    // This must come before the move on the next line, since it reads row.id. A repeated id
    // overwrites the earlier item in the table, while both rows stay in the list.
    out.resumeItems.insert(row.id, item);
    out.items.push_back(std::move(row));
  }
}

void addVisitRows(const WorkRowsSources& s, WorkRows& out) {
  if (!s.visits) return;
  for (const NavigationHistoryEntry& entry : s.visits->pages) {
    WorkListItem row = workItemFromVisit(entry);
    out.locations.insert_or_assign(row.id, entry.location);
    out.items.push_back(std::move(row));
  }
  // Brief visits come after the full pages, so when an id occurs in both, the table keeps the
  // location of the brief entry.
  for (const NavigationHistoryEntry& entry : s.visits->brief) {
    WorkListItem row = workItemFromVisit(entry, true);
    out.locations.insert_or_assign(row.id, entry.location);
    out.items.push_back(std::move(row));
  }
}

}  // namespace

bool WorkRows::operator==(const WorkRows& other) const {
  // The sizes are compared first because the checks below depend on them: with equal counts,
  // finding each target of one side in the other is enough, and the paired walk over locations
  // cannot run past its end.
  if (items != other.items || resumeItems != other.resumeItems || targets.size() != other.targets.size() ||
      locations.size() != other.locations.size()) {
    return false;
  }
  for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
    auto found = other.targets.constFind(it.key());
    if (found == other.targets.cend() || !sameTarget(it.value(), found.value())) return false;
  }
  // Walks both tables in step, which relies on equal keys coming up in the same order on either
  // side. Locations are compared by their URI.
  auto a = locations.cbegin();
  for (auto b = other.locations.cbegin(); b != other.locations.cend(); ++a, ++b) {
    if (a->first != b->first || a->second.toUri() != b->second.toUri()) return false;
  }
  return true;
}

// Visits connections in list order and passes each connection and pane id pair once. If a pane
// appears under two sessions, the first one presented supplies the session and window, and the
// later one is skipped.
void forEachListedPane(const QList<Connection>& connections, const MeshState& mesh,
                       const std::function<void(const Connection&, const MachineState&, const MeshPane&,
                                                const QString&)>& visit) {
  QSet<QString> seen;
  for (const Connection& connection : connections) {
    const MachineState* machine = mesh.machine(connection.id);
    if (!machine) continue;
    for (const PresentedSession& session : machine->presentedSessions()) {
      for (const MeshPane& pane : session.panes) {
        const QString key = connection.id + u':' + pane.pane.id;
        // Comparing the size around the insert shows whether the key was new, without a separate
        // lookup.
        const qsizetype before = seen.size();
        seen.insert(key);
        if (seen.size() == before) continue;
        visit(connection, *machine, pane, key);
      }
    }
  }
}

std::optional<QString> paneViewOriginalTitle(const PaneView* view) {
  if (!view || !view->projection) return std::nullopt;
  const std::optional<QString> full = view->projection->fullTitleForLanguage();
  if (!full) return std::nullopt;
  // Cleaning can use up the whole title, so emptiness is tested afterwards and reported as none
  // rather than as a blank original title.
  const QString cleaned = cleanPaneLabel(*full).trimmed();
  if (cleaned.isEmpty()) return std::nullopt;
  return cleaned;
}

QSet<QString> claimedPanes(const std::vector<ResumeItem>& feed) {
  QSet<QString> out;
  for (const ResumeItem& item : feed) {
    // The machine name is lower-cased to match the probes built from connection names. These keys
    // are therefore not interchangeable with those of contestedPanes, which keep their case.
    if (item.paneId) out.insert(item.machine.toLower() + u':' + *item.paneId);
  }
  return out;
}

// Suits a single question; ConnectionClaims is the form for many panes. A change to the names or
// their normalising has to be made in both, or the two will disagree.
bool paneIsClaimed(const QSet<QString>& claimed, const Connection& connection, const QString& paneId) {
  const std::optional<QString> names[] = {connection.id, connection.name, connection.nodeKey(),
                                          connection.hubNodeName};
  for (const std::optional<QString>& name : names) {
    if (!name || name->trimmed().isEmpty()) continue;
    if (claimed.contains(name->trimmed().toLower() + u':' + paneId)) return true;
  }
  return false;
}

WorkRows buildWorkRows(const WorkRowsSources& s) {
  WorkRows out;
  const bool panes = s.kinds.contains(WorkRowKind::pane);
  const bool strands = s.kinds.contains(WorkRowKind::strand);
  QSet<QString> claimed;
  // Claims matter only when strand rows are built too. A list of panes alone, such as the panes
  // preset, would otherwise lose a pane with no strand row to show in its place. The set must be
  // ready before addPaneRows runs.
  if (panes && strands && s.feed) claimed = claimedPanes(*s.feed);
  if (panes) addPaneRows(s, claimed, out);
  if (strands) addStrandRows(s, out);
  if (s.kinds.contains(WorkRowKind::visit)) addVisitRows(s, out);
  return out;
}

}  // namespace wendrake
