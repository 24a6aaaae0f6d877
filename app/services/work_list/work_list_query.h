#pragma once
// The knobs of one work list (kinds, grouping, sort, facets, search, quiet rows,
// read window, density, layout) and the four standard lists with their default
// queries. Enum positions are compared by the engine and the controls.

#include <chrono>
#include <optional>

#include <QString>

#include "app/models/work_list_item.h"

namespace wendrake {

enum class WorkListGroupBy : std::uint8_t {
  sessionMachine,
  machine,
  repo,
  agent,
  status,
  statusThenSessionMachine,
  unreadThenRead,
  projectThenHandled,
  flat,
};
inline constexpr int kWorkListGroupByCount = 9;

enum class WorkListSort : std::uint8_t { attentionPresence, recent, recentRead, name, stableTiered, incoming, creationOrder };
inline constexpr int kWorkListSortCount = 7;

enum class WorkListFacet : std::uint8_t { needsYou, running, onScreen, agents, closed, read };
enum class WorkListMatch : std::uint8_t { all, any };
enum class WorkListDensity : std::uint8_t { comfortable, compact };
enum class WorkListLayout : std::uint8_t { rows, tiles };
enum class WorkListPreset : std::uint8_t { work, needsYou, panes, recentPages };

// The English labels of the view controls.
QString workListLabel(WorkRowKind value);
QString workListLabel(WorkListGroupBy value);
QString workListLabel(WorkListSort value);
QString workListLabel(WorkListFacet value);
QString workListLabel(WorkListMatch value);
QString workListLabel(WorkListDensity value);
QString workListLabel(WorkListLayout value);

// Diagnostic text forms: the type name, a point and the value name.
QString toString(WorkListGroupBy value);
QString toString(WorkListSort value);
QString toString(WorkListFacet value);
QString toString(WorkListMatch value);
QString toString(WorkListDensity value);
QString toString(WorkListLayout value);
QString toString(WorkListPreset value);

struct WorkListQuery;

// Every field a copy may replace; none keeps the field. `clearReadWindow` drops the
// window whatever `readWindow` says, the only way a copy can clear it.
struct WorkListQueryChanges {
  std::optional<EnumSet<WorkRowKind>> kinds;
  std::optional<WorkListGroupBy> groupBy;
  std::optional<WorkListSort> sort;
  std::optional<EnumSet<WorkListFacet>> facets;
  std::optional<WorkListMatch> match;
  std::optional<QString> query;
  std::optional<bool> showQuiet;
  std::optional<std::chrono::milliseconds> readWindow;
  bool clearReadWindow = false;
  std::optional<WorkListDensity> density;
  std::optional<WorkListLayout> layout;
};

struct WorkListQuery {
  EnumSet<WorkRowKind> kinds;
  WorkListGroupBy groupBy = WorkListGroupBy::flat;
  WorkListSort sort = WorkListSort::recent;
  EnumSet<WorkListFacet> facets;
  WorkListMatch match = WorkListMatch::all;
  QString query;
  bool showQuiet = false;
  std::optional<std::chrono::milliseconds> readWindow;
  WorkListDensity density = WorkListDensity::comfortable;
  WorkListLayout layout = WorkListLayout::rows;

  // The preset's default query: empty search, quiet rows folded.
  static WorkListQuery presetDefault(WorkListPreset preset);

  WorkListQuery copyWith(const WorkListQueryChanges& changes = {}) const;
  // Every knob but the search text.
  bool sameKnobs(const WorkListQuery& other) const;
  bool isPresetDefault(WorkListPreset preset) const { return sameKnobs(presetDefault(preset)); }

  bool operator==(const WorkListQuery&) const = default;
};

// Whether `row` holds `facet` under `match` (the closed facet holds under all, never under any).
bool workListFacetHolds(WorkListFacet facet, WorkListMatch match, const WorkListItem& row);

}  // namespace wendrake
