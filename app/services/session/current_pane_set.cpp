/*
 * Keeps the published group of panes and its front pane as one value that is swapped whole through
 * setState. replace builds a set from a list: it drops repeated panes and settles the focus, and
 * setSingle and the appending branch of focusAddress go through it. focus copies the present set
 * with another front pane, after checking that the pane is in it. Together they keep the focus,
 * when set, on a pane of the list.
 */
#include "app/services/session/current_pane_set.h"

#include <algorithm>

namespace wendrake {

QString currentPaneSetSourceText(CurrentPaneSetSource source) {
  // Preset so that none, and a value outside the enum, still yields a name.
  const char* name = "none";
  switch (source) {
    case CurrentPaneSetSource::none: break;
    case CurrentPaneSetSource::commandGrid: name = "commandGrid"; break;
    case CurrentPaneSetSource::table: name = "table"; break;
    case CurrentPaneSetSource::terminal: name = "terminal"; break;
    case CurrentPaneSetSource::tiles: name = "tiles"; break;
    case CurrentPaneSetSource::queue: name = "queue"; break;
    case CurrentPaneSetSource::machine: name = "machine"; break;
    case CurrentPaneSetSource::session: name = "session"; break;
  }
  return QStringLiteral("CurrentPaneSetSource.") + QLatin1String(name);
}

bool operator==(const CurrentPaneSet& a, const CurrentPaneSet& b) {
  // Comparing the sizes first keeps the index below valid for both lists.
  if (a.source != b.source || a.focusedPane != b.focusedPane || a.panes.size() != b.panes.size()) return false;
  for (std::size_t i = 0; i < a.panes.size(); ++i) {
    if (!a.panes[i].sameLocation(b.panes[i])) return false;
  }
  return true;
}

namespace {

bool paneSetHas(const std::vector<PaneAddress>& panes, const PaneRef& ref) {
  return std::any_of(panes.begin(), panes.end(), [&](const PaneAddress& a) { return a.ref == ref; });
}

}  // namespace

std::optional<PaneAddress> CurrentPaneSet::focusedAddress() const {
  if (!focusedPane) {
    if (panes.empty()) return std::nullopt;
    return panes.front();
  }
  for (const PaneAddress& address : panes) {
    if (address.ref == *focusedPane) return address;
  }
  return std::nullopt;
}

CurrentPaneSet CurrentPaneSet::copyWith(std::optional<PaneRef> focused, CurrentPaneSetSource nextSource) const {
  return CurrentPaneSet{panes, std::move(focused), nextSource};
}

void CurrentPaneSetNotifier::replace(const std::vector<PaneAddress>& panes, CurrentPaneSetSource source,
                                     std::optional<PaneRef> focusedPane) {
  CurrentPaneSet next;
  next.source = source;
  for (const PaneAddress& address : panes) {
    if (!paneSetHas(next.panes, address.ref)) next.panes.push_back(address);
  }
  // A requested pane displaces the current focus as candidate even if it is not in the list. With
  // panes A, B, A and current focus B, the list becomes A, B and B stays in front; requesting C
  // instead puts A in front.
  const std::optional<PaneRef> candidate = focusedPane ? focusedPane : state().focusedPane;
  // An empty list leaves the focus unset, since front() needs an entry.
  if (!next.panes.empty()) {
    next.focusedPane = candidate && paneSetHas(next.panes, *candidate) ? *candidate : next.panes.front().ref;
  }
  setState(std::move(next));
}

void CurrentPaneSetNotifier::setSingle(const PaneAddress& address, CurrentPaneSetSource source) {
  replace({address}, source, address.ref);
}

void CurrentPaneSetNotifier::focus(const PaneRef& pane, CurrentPaneSetSource source) {
  if (!paneSetHas(state().panes, pane)) return;
  setState(state().copyWith(pane, source));
}

void CurrentPaneSetNotifier::focusAddress(const PaneAddress& address, CurrentPaneSetSource source) {
  if (paneSetHas(state().panes, address.ref)) {
    focus(address.ref, source);
    return;
  }
  std::vector<PaneAddress> panes = state().panes;
  panes.push_back(address);
  replace(panes, source, address.ref);
}

void CurrentPaneSetNotifier::clear() {
  // A set already without panes and focus is left as it is, source included.
  if (state().panes.empty() && !state().focusedPane) return;
  setState(CurrentPaneSet{});
}

}  // namespace wendrake
