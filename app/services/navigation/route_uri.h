#pragma once
// Route URIs: "/", "/files", "/activity", "/settings[/path]", "/panes" and
// "/pane/<connection>/<session>/<window>/<pane>", each segment percent-encoded.

#include <optional>

#include <QString>

#include "app/services/navigation/saved_route.h"

namespace wendrake {

enum class HistoryAction { none, push, replace };

// The absolute path of the route (no scheme, host or query).
QString routeToUri(const SavedRoute& route);
// The route a URI names, or none for anything unknown or malformed; never fails.
std::optional<SavedRoute> uriToRoute(const QString& uri);
// How a change from `current` to `next` goes into the platform's history.
HistoryAction historyActionFor(const SavedRoute& current, const SavedRoute& next);

}  // namespace wendrake
