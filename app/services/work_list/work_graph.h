#pragma once
// Work rows as nodes in anchored sections (one per project by default) behind a
// leading "Needs you" section, for the work graph's table, canvas and radial views.
// The graph carries no dependency edges: the edge lists exist but stay empty.

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "app/models/work_list_item.h"
#include "app/services/work_list/work_list_query.h"

namespace wendrake {

enum class WorkEdgeKind : std::uint8_t { dependsOn };

struct WorkEdge {
  QString fromId;
  QString toId;
  WorkEdgeKind kind = WorkEdgeKind::dependsOn;
  bool operator==(const WorkEdge&) const = default;
};

struct WorkGraphAnchor {
  QString id;  // unique among the sections
  QString label;
  bool operator==(const WorkGraphAnchor&) const = default;
};

struct WorkGraphNode {
  WorkListItem item;
  std::vector<WorkEdge> dependencies;
  std::vector<WorkEdge> dependants;
  bool operator==(const WorkGraphNode&) const = default;
};

struct WorkGraphSection {
  WorkGraphAnchor anchor;
  std::vector<WorkGraphNode> nodes;
  bool operator==(const WorkGraphSection&) const = default;
};

struct WorkGraph {
  std::vector<WorkGraphSection> sections;
  std::vector<WorkGraphNode> looseNodes;  // rows without an anchor, in the given order

  bool isEmpty() const { return sections.empty() && looseNodes.empty(); }
  bool operator==(const WorkGraph&) const = default;
};

struct WorkGraphNeighbour {
  bool incoming = false;
  WorkEdgeKind kind = WorkEdgeKind::dependsOn;
  WorkGraphNode node;
};

using WorkGraphAnchorFn = std::function<std::optional<WorkGraphAnchor>(const WorkListItem&)>;

// "project:<key>" labelled with the key; none for a row without a project.
std::optional<WorkGraphAnchor> defaultProjectAnchor(const WorkListItem& row);

WorkGraph buildWorkGraph(const std::vector<WorkListItem>& rows, const WorkGraphAnchorFn& anchorOf, WorkListSort sort);

// Always empty: the graph has no edges.
std::vector<WorkGraphNeighbour> radialNeighbours(const WorkGraph& graph, const QString& focusedId);

}  // namespace wendrake
