/*
 * Joins the canvas items with the live tmux panes of their machines and works out what the canvas
 * should show and ask for. Items are matched by machine name and pane id to get window geometry
 * and cell addresses, with a caller-owned memo filling in when a pane is not found. Other
 * functions filter items by facet and text, keep the project order steady and decide on the
 * first-run state. The sizing functions turn screen and slot sizes into counts, which
 * planCanvasDemands combines into one row per staged id.
 */
#include "app/screens/workspace/canvas_host_pass.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/core/canvas_stage.h"
#include "app/models/mesh_state.h"
#include "app/providers/pane_guest_rows_provider.h"

namespace wendrake {

namespace {

// Where a pane sits: machine, session, window, then top and left. Serves both as the tie-break in
// panesByMachine and as the result of cellAddresses.
CellAddress addressOf(const QString& machine, const MeshPane& p) {
  return {machine, p.session.name, p.window.index, p.pane.top, p.pane.left};
}

// Machine name -> (pane id -> pane); the earlier pane in reading order wins a tie.
QHash<QString, QHash<QString, MeshPane>> panesByMachine(const QList<CanvasItem>& items,
                                                        const QList<Connection>& connections, const MeshState& mesh) {
  QHash<QString, QHash<QString, MeshPane>> out;
  QStringList machines;
  for (const CanvasItem& item : items) {
    if (item.machine && item.paneId && !machines.contains(*item.machine)) machines.append(*item.machine);
  }
  // A machine with no connection, no mesh state or no panes gets no entry at all, so callers see
  // its panes as not found and fall back on their memo.
  for (const QString& machine : machines) {
    const Connection* connection = connectionForNode(connections, machine);
    if (!connection) continue;
    const MachineState* state = mesh.machine(connection->id);
    if (!state) continue;
    const QList<MeshPane> panes = state->allPanes();
    if (panes.isEmpty()) continue;
    QHash<QString, MeshPane>& map = out[machine];
    for (const MeshPane& p : panes) {
      auto at = map.find(p.pane.id);
      if (at == map.end()) {
        // tmux can show one pane through several sessions, so an id may come up more than once.
        // Comparing addresses makes the choice independent of the order in which the panes are
        // listed.
        map.insert(p.pane.id, p);
      } else if (addressOf(machine, p).compareTo(addressOf(machine, *at)) < 0) {
        *at = p;
      }
    }
  }
  return out;
}

}  // namespace

const QStringList& canvasFacetNames() {
  static const QStringList names{QStringLiteral("Needs you"), QStringLiteral("Running"), QStringLiteral("Agents"),
                                 QStringLiteral("Closed")};
  return names;
}

// The first match wins. The pointer leads into the caller's list and is good only while that list
// lives unchanged.
const Connection* connectionForNode(const QList<Connection>& connections, const QString& machine) {
  for (const Connection& c : connections) {
    if (c.nodeKey() == machine) return &c;
  }
  return nullptr;
}

// Returns the items in the same order with their window's pane boxes and active pane filled in. A
// pane found now refreshes the memo; one not found uses the geometry last kept for that item id;
// an item with neither passes through as it is.
QList<CanvasItem> withPaneGeometry(const QList<CanvasItem>& items, const QList<Connection>& connections,
                                   const MeshState& mesh, CanvasGeometryMemo& memo) {
  bool any = false;
  for (const CanvasItem& item : items) any = any || (item.machine && item.paneId);
  // With no pane to look up, the mesh is not walked and the memo is left alone.
  if (!any) return items;
  const auto byMachine = panesByMachine(items, connections, mesh);
  QList<CanvasItem> out;
  out.reserve(items.size());
  QSet<QString> ids;
  // The panes of one window share one list of boxes: a list of its own for each of
  // them grew with the square of a window's panes.
  QHash<QString, QList<PaneBox>> windowBoxes;
  for (const CanvasItem& item : items) {
    ids.insert(item.id);
    const MeshPane* pane = nullptr;
    if (item.paneId && item.machine) {
      if (auto m = byMachine.constFind(*item.machine); m != byMachine.cend()) {
        if (auto p = m->constFind(*item.paneId); p != m->cend()) pane = &*p;
      }
    }
    if (pane && !pane->window.panes.isEmpty()) {
      // Window indexes repeat between sessions and session names between machines, so the key
      // needs all three parts.
      const QString window = *item.machine + u'\n' + pane->session.name + u'\n' + QString::number(pane->window.index);
      auto boxesAt = windowBoxes.find(window);
      if (boxesAt == windowBoxes.end()) {
        QList<PaneBox> made;
        made.reserve(pane->window.panes.size());
        for (const TmuxPane& w : pane->window.panes) {
          made.append({w.id, double(w.left), double(w.top), double(w.width), double(w.height)});
        }
        boxesAt = windowBoxes.insert(window, made);
      }
      const QList<PaneBox>& boxes = *boxesAt;
      memo.geometry.insert(item.id, {item.paneId, boxes});
      out.append(item.copyWith({.panes = boxes, .activePaneId = std::optional<QString>(item.paneId)}));
    } else if (auto kept = memo.geometry.constFind(item.id); kept != memo.geometry.cend()) {
      out.append(item.copyWith({.panes = kept->second, .activePaneId = kept->first}));
    } else {
      out.append(item);
    }
  }
  // Geometry is dropped once its item id is no longer in the list, which keeps the memo from
  // growing without end.
  for (auto it = memo.geometry.begin(); it != memo.geometry.end();) {
    it = ids.contains(it.key()) ? std::next(it) : memo.geometry.erase(it);
  }
  return out;
}

// Found addresses are written to the memo first and the result is then read from it, so an item
// whose pane has vanished keeps its last address.
QHash<QString, CellAddress> cellAddresses(const QList<CanvasItem>& items, const QList<Connection>& connections,
                                          const MeshState& mesh, CanvasGeometryMemo& memo) {
  const auto byMachine = panesByMachine(items, connections, mesh);
  QHash<QString, CellAddress> out;
  for (const CanvasItem& item : items) {
    if (!item.machine || !item.paneId) continue;
    if (auto m = byMachine.constFind(*item.machine); m != byMachine.cend()) {
      if (auto p = m->constFind(*item.paneId); p != m->cend()) memo.addresses.insert(item.id, addressOf(*item.machine, *p));
    }
    if (auto kept = memo.addresses.constFind(item.id); kept != memo.addresses.cend()) out.insert(item.id, *kept);
  }
  // Pruned against the result, not the item ids: an item that has lost its machine or pane id
  // loses its kept address too.
  for (auto it = memo.addresses.begin(); it != memo.addresses.end();) {
    it = out.contains(it.key()) ? std::next(it) : memo.addresses.erase(it);
  }
  return out;
}

// The names must match canvasFacetNames exactly. A facet not known here lets every item through.
bool matchesFacet(const CanvasItem& item, const QString& facet) {
  if (facet == u"Needs you") return item.status == CellStatus::needsYou;
  if (facet == u"Running") return item.status == CellStatus::running;
  if (facet == u"Agents") return item.agent != u"SHELL";
  if (facet == u"Closed") return item.status == CellStatus::closed || item.status == CellStatus::unreachable;
  return true;
}

// Active facets widen each other, while the query narrows: with "Running" and "Closed" on and the
// query "api", an item must be in either state and also contain "api" in one of the five texts, in
// any case.
bool matchesSearch(const CanvasItem& item, const QSet<QString>& facets, const QString& query) {
  if (!facets.isEmpty()) {
    bool any = false;
    for (const QString& f : facets) any = any || matchesFacet(item, f);
    if (!any) return false;
  }
  if (query.isEmpty()) return true;
  const QString q = query.toLower();
  for (const QString& text : {item.title, item.summary.value_or(QString()), item.machine.value_or(QString()),
                              item.agent, item.project}) {
    if (text.toLower().contains(q)) return true;
  }
  return false;
}

// Keeps the projects' relative order while the current id stays the same. Places held by known
// names are refilled in the old order, and new names stay where fresh has them. Held A, B, C with
// fresh C, A, D: the survivors are A, C, so the result is A, C, D. A different current id takes
// fresh as it comes.
QStringList HeldProjectOrder::hold(const QStringList& fresh, const std::optional<QString>& current) {
  if (order && taken && current == currentId) {
    QStringList survivors;
    for (const QString& name : *order) {
      if (fresh.contains(name)) survivors.append(name);
    }
    QStringList result;
    int next = 0;
    for (const QString& name : fresh) {
      // Relies on fresh having no repeated names, so that there is exactly one survivor for each
      // known name.
      result.append(order->contains(name) ? survivors.at(next++) : name);
    }
    order = result;
    return result;
  }
  currentId = current;
  taken = true;
  order = fresh;
  return fresh;
}

bool showsFirstRun(const FirstRunInputs& in) {
  if (!in.feedEmpty || in.filtered || in.loading) return false;
  // After an error an empty feed proves nothing, so the first-run state then also needs a loaded
  // account without machines.
  return !in.error || (in.accountLoaded && !in.accountHasMachines);
}

int canvasCapacityFor(QSizeF screen) {
  return stageCapacity(canvas::CanvasDeviceClass::desktop, false, screen.height(), 0.73 * screen.width());
}

// Uses the same 0.73 share of the width as canvasCapacityFor; the two should change together.
int canvasPaneColumns(QSizeF screen) {
  return std::clamp(static_cast<int>(std::floor(0.73 * screen.width() / kNominalPaneWidth)), 1, 4);
}

int canvasColumnsFor(double slotWidth, double cellWidth) {
  // Written as a negation so that NaN is caught as well as zero and negative widths. Otherwise 800
  // / 8 gives 100 columns, while 100 / 8 gives 12 and is raised to 20.
  if (!(cellWidth > 0)) return 20;
  return std::clamp(static_cast<int>(std::floor(slotWidth / cellWidth)), 20, 400);
}

// Each staged id yields a row in stage order, either filled in or with the reason it was skipped.
// Rows hold pointers into connections, so the plan must not outlive that list.
CanvasDemandPlan planCanvasDemands(const QList<CanvasItem>& items, const CanvasStageState& stage,
                                   const QList<Connection>& connections, const QHash<QString, QSizeF>& slotSizes,
                                   double cellWidth, double rowHeight,
                                   const std::function<std::optional<int>(const QString& key)>& reportedRows) {
  constexpr double kPaneReservedHeight = 30;
  CanvasDemandPlan plan;
  QStringList staged;
  if (!stage.space) {
    plan.note = QStringLiteral("no active colony");
  } else {
    staged = stage.stageOf(*stage.space);
    plan.note = staged.isEmpty() ? QStringLiteral("colony ") + *stage.space + QStringLiteral(" has no panes")
                                 : QStringLiteral("ok");
  }
  for (const QString& id : staged) {
    CanvasDemandPlanRow row;
    row.id = id;
    const CanvasItem* item = nullptr;
    for (const CanvasItem& it : items) {
      if (it.id == id) {
        item = &it;
        break;
      }
    }
    const auto slot = slotSizes.constFind(id);
    if (!item || !item->machine || !item->paneId) {
      row.skipped = QStringLiteral("no item/machine/paneId");
    } else if (!(row.connection = connectionForNode(connections, *item->machine))) {
      row.skipped = QStringLiteral("no connection for ") + *item->machine;
    } else if (slot == slotSizes.cend() || !(slot->width() > 0) || !(slot->height() > 0)) {
      row.skipped = QStringLiteral("no slot yet");
      // Takes back the connection found by the condition above, so a skipped row carries none.
      row.connection = nullptr;
    } else {
      row.connectionId = row.connection->id;
      row.paneId = *item->paneId;
      row.key = PaneGuestRows::paneKey(row.connectionId, row.paneId);
      row.cols = canvasColumnsFor(slot->width(), cellWidth);
      // Without a callback, or when it has no answer for this key, the rows are worked out with no
      // reported count.
      row.rows = PaneGuestRows::paneRowsFor(reportedRows ? reportedRows(row.key) : std::nullopt, kPaneReservedHeight,
                                            rowHeight, slot->height());
    }
    plan.rows.append(std::move(row));
  }
  return plan;
}

}  // namespace wendrake
