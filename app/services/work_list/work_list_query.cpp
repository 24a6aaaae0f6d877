/*
 * Gives the query enums their control labels and diagnostic names, builds the default query of
 * each standard list, and holds the rules for copying, comparing and facet matching. Both text
 * families look a value up by its position, so each table has to follow the declaration order of
 * its enum. Queries are plain values: copyWith edits a copy, and sameKnobs, which isPresetDefault
 * relies on, compares everything but the search text. workListFacetHolds judges one facet against
 * one row and leaves combining several facets to its caller.
 */
#include "app/services/work_list/work_list_query.h"

namespace wendrake {

namespace {

template <std::size_t N>
QString pick(const char* const (&labels)[N], unsigned index) {
  // N comes from the table itself, so a value with no entry takes the fallback literal instead of
  // reading past the end. A new enumerator therefore compiles without a label.
  return QString::fromUtf8(index < N ? labels[index] : "");
}

}  // namespace

QString workListLabel(WorkRowKind value) {
  static const char* const labels[] = {"Work", "Panes", "Recent pages"};
  return pick(labels, static_cast<unsigned>(value));
}
QString workListLabel(WorkListGroupBy value) {
  // Order is the contract here: WorkListGroupBy::repo sits at position 2 and so reads "Repo".
  // Inserting an enumerator in the middle shifts the labels after it unless this table changes
  // too.
  static const char* const labels[] = {"Session \u2192 Machine", "Machine", "Repo", "Agent", "Status",
                                       "Status \u2192 Project \u2192 Machine", "Unread \u2192 Read",
                                       "Project \u2192 Handled", "Flat"};
  return pick(labels, static_cast<unsigned>(value));
}
QString workListLabel(WorkListSort value) {
  static const char* const labels[] = {"Presence", "Recent", "Recently read", "Name", "Attention, then stable",
                                       "As ranked", "Creation order"};
  return pick(labels, static_cast<unsigned>(value));
}
QString workListLabel(WorkListFacet value) {
  static const char* const labels[] = {"Needs you", "Running", "On screen", "Agents", "Closed", "Read"};
  return pick(labels, static_cast<unsigned>(value));
}
QString workListLabel(WorkListMatch value) {
  return value == WorkListMatch::all ? QStringLiteral("All") : QStringLiteral("Any");
}
QString workListLabel(WorkListDensity value) {
  return value == WorkListDensity::comfortable ? QStringLiteral("Comfortable") : QStringLiteral("Compact");
}
QString workListLabel(WorkListLayout value) {
  // The tiles layout is shown as "Wall", while its diagnostic name below stays "tiles".
  return value == WorkListLayout::rows ? QStringLiteral("Rows") : QStringLiteral("Wall");
}

QString toString(WorkListGroupBy value) {
  return workEnumText("WorkListGroupBy",
                      {"sessionMachine", "machine", "repo", "agent", "status", "statusThenSessionMachine",
                       "unreadThenRead", "projectThenHandled", "flat"},
                      static_cast<unsigned>(value));
}
QString toString(WorkListSort value) {
  return workEnumText("WorkListSort",
                      {"attentionPresence", "recent", "recentRead", "name", "stableTiered", "incoming", "creationOrder"},
                      static_cast<unsigned>(value));
}
QString toString(WorkListFacet value) {
  return workEnumText("WorkListFacet",
                      {"needsYou", "running", "onScreen", "agents", "closed", "read"},
                      static_cast<unsigned>(value));
}
QString toString(WorkListMatch value) {
  return workEnumText("WorkListMatch", {"all", "any"}, static_cast<unsigned>(value));
}
QString toString(WorkListDensity value) {
  return workEnumText("WorkListDensity", {"comfortable", "compact"}, static_cast<unsigned>(value));
}
QString toString(WorkListLayout value) {
  return workEnumText("WorkListLayout", {"rows", "tiles"}, static_cast<unsigned>(value));
}
QString toString(WorkListPreset value) {
  return workEnumText("WorkListPreset", {"work", "needsYou", "panes", "recentPages"}, static_cast<unsigned>(value));
}

// Fields an initializer does not name keep the defaults of the struct. The designated initializers
// must also follow member order, so reordering WorkListQuery means reordering these.
WorkListQuery WorkListQuery::presetDefault(WorkListPreset preset) {
  using K = WorkRowKind;
  using F = WorkListFacet;
  switch (preset) {
    case WorkListPreset::work:
      // Under match all the closed facet holds for every row, so this facet alone turns no row
      // away in workListFacetHolds.
      return {.kinds = {K::strand, K::pane}, .groupBy = WorkListGroupBy::statusThenSessionMachine,
              .sort = WorkListSort::stableTiered, .facets = {F::closed}, .match = WorkListMatch::all};
    case WorkListPreset::needsYou:
      // With match any, a row needs just one of the two facets: it wants attention, or it was read
      // and no longer does. An idle row that was never read holds neither.
      return {.kinds = {K::strand, K::pane}, .groupBy = WorkListGroupBy::projectThenHandled,
              .sort = WorkListSort::attentionPresence, .facets = {F::needsYou, F::read}, .match = WorkListMatch::any,
              .readWindow = std::chrono::hours(24)};
    case WorkListPreset::panes:
      return {.kinds = {K::pane}, .groupBy = WorkListGroupBy::sessionMachine, .sort = WorkListSort::creationOrder};
    case WorkListPreset::recentPages:
      // Leaving the switch, rather than returning here, lets a value outside the enum end with the
      // same query.
      break;
  }
  return {.kinds = {K::visit}, .groupBy = WorkListGroupBy::flat, .sort = WorkListSort::recent,
          .density = WorkListDensity::compact};
}

// A change counts when its optional is engaged, not when its content is non-empty: an empty facet
// set or an empty search text replaces the old one.
WorkListQuery WorkListQuery::copyWith(const WorkListQueryChanges& c) const {
  WorkListQuery copy = *this;
  if (c.kinds) copy.kinds = *c.kinds;
  if (c.groupBy) copy.groupBy = *c.groupBy;
  if (c.sort) copy.sort = *c.sort;
  if (c.facets) copy.facets = *c.facets;
  if (c.match) copy.match = *c.match;
  if (c.query) copy.query = *c.query;
  if (c.showQuiet) copy.showQuiet = *c.showQuiet;
  // Clearing is tested first, so it wins when a window is also given.
  if (c.clearReadWindow) {
    copy.readWindow.reset();
  } else if (c.readWindow) {
    copy.readWindow = c.readWindow;
  }
  if (c.density) copy.density = *c.density;
  if (c.layout) copy.layout = *c.layout;
  return copy;
}

// The fields are listed by hand, unlike the defaulted operator==, so a new knob must be added here
// or isPresetDefault will ignore it. Typing a search leaves a list on its preset.
bool WorkListQuery::sameKnobs(const WorkListQuery& o) const {
  return kinds == o.kinds && groupBy == o.groupBy && sort == o.sort && match == o.match && showQuiet == o.showQuiet &&
         readWindow == o.readWindow && density == o.density && layout == o.layout && facets == o.facets;
}

bool workListFacetHolds(WorkListFacet facet, WorkListMatch match, const WorkListItem& row) {
  switch (facet) {
    case WorkListFacet::needsYou: return row.attention == WorkAttention::needsYou;
    case WorkListFacet::running: return row.attention == WorkAttention::running;
    case WorkListFacet::onScreen: return row.presence != WorkPresence::offScreen;
    case WorkListFacet::agents: return !row.isShell();
    case WorkListFacet::closed: return match == WorkListMatch::all;
    // A row read earlier that needs attention again is not read: with lastReadAt 5000 and needsYou
    // it holds the needsYou facet alone, so the two never overlap.
    case WorkListFacet::read: return row.lastReadAt.has_value() && row.attention != WorkAttention::needsYou;
  }
  return false;
}

}  // namespace wendrake
