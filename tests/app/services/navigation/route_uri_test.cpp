/*
 * Checks how a SavedRoute becomes a path and a path becomes a route, which history action follows
 * from two routes, and how a route is written to and read from JSON. Most cases sit in tables that
 * pair an input with its expected result, where nullopt means that the input is refused. The
 * helpers build routes for both sides of the comparisons and leave the fields they do not set at
 * their defaults.
 */
#include <gtest/gtest.h>

#include "app/services/navigation/route_uri.h"

namespace wendrake {
namespace {

SavedRoute terminalUri(QString connection, QString session, qint64 window, QString pane) {
  SavedRoute route;
  route.type = QString::fromLatin1(SavedRoute::kTerminal);
  route.connectionId = std::move(connection);
  route.sessionName = std::move(session);
  route.windowIndex = window;
  route.paneId = std::move(pane);
  return route;
}

// The type is left at its default, which the JSON test below shows to be "home".
SavedRoute homeUri(qint64 tab, std::optional<QString> settingsPath = std::nullopt) {
  SavedRoute route;
  route.tabIndex = tab;
  route.settingsPath = std::move(settingsPath);
  return route;
}

// The conversion is not one to one. Tab 7 has no path of its own and gives "/", and a settingsPath
// counts only on tab 3, so tab 1 with "privacy" still gives "/files". The percent sign of a pane
// id is itself escaped: "%5" becomes "%255".
TEST(RouteUri, RoutesBecomePaths) {
  SavedRoute panes;
  panes.type = QString::fromLatin1(SavedRoute::kPanes);
  // Without a connection there is no pane to name, so the path falls back to that of the tab: tab
  // 2 gives "/activity".
  SavedRoute terminalWithoutConnection;
  terminalWithoutConnection.type = QString::fromLatin1(SavedRoute::kTerminal);
  terminalWithoutConnection.tabIndex = 2;
  const struct {
    SavedRoute route;
    const char* path;
  } cases[] = {
      {terminalUri("c1", "main", 2, "%5"), "/pane/c1/main/2/%255"},
      {terminalUri("c1", "", 2, "%5"), "/pane/c1//2/%255"},
      {homeUri(0), "/"},
      {homeUri(7), "/"},
      {homeUri(1), "/files"},
      {homeUri(2), "/activity"},
      {homeUri(3), "/settings"},
      {homeUri(3, QString()), "/settings"},
      {homeUri(3, QStringLiteral("privacy")), "/settings/privacy"},
      {homeUri(1, QStringLiteral("privacy")), "/files"},
      {panes, "/panes"},
      {terminalWithoutConnection, "/activity"},
  };
  for (const auto& c : cases) EXPECT_EQ(routeToUri(c.route).toStdString(), c.path);
}

// Escapes are decoded within a segment and do not split it: "c%2F1" stays one segment and gives
// the connection "c/1". Empty segments, a query and a fragment are ignored, and a full URI counts
// by its path. A surplus segment refuses the whole path instead of being cut off.
TEST(RouteUri, PathsBecomeRoutesOrNone) {
  SavedRoute panes;
  panes.type = QString::fromLatin1(SavedRoute::kPanes);
  const struct {
    const char* path;
    std::optional<SavedRoute> route;
  } cases[] = {
      {"/pane/c1/main/2/%255", terminalUri("c1", "main", 2, "%5")},
      {"/pane/c1//2/%255", std::nullopt},  // the empty session segment is dropped: four remain
      {"/pane/c1/main/x/%255", std::nullopt},
      {"/pane/c1/main/2", std::nullopt},
      {"/pane/c%2F1/main/2/p", terminalUri("c/1", "main", 2, "p")},
      {"/", SavedRoute{}},
      {"", SavedRoute{}},
      {"/settings", homeUri(3)},
      {"/settings/privacy", homeUri(3, QStringLiteral("privacy"))},
      {"/settings/a/b", std::nullopt},
      {"/files", homeUri(1)},
      {"/files/extra", std::nullopt},
      {"//files//", homeUri(1)},
      {"/files?x=1#top", homeUri(1)},
      {"wendrake://app/activity", homeUri(2)},
      {"/activity", homeUri(2)},
      {"/panes", panes},
      {"/panes/x", std::nullopt},
      {"/nowhere", std::nullopt},
  };
  for (const auto& c : cases) {
    // The trace puts the row's path into a failure message, as the expectation is the same line
    // for every row.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(uriToRoute(QString::fromLatin1(c.path)), c.route);
  }
}

// Routes that differ only in centralTabMode share the path "/files", so no history entry is due.
// For different paths the order of the arguments matters: files before a terminal gives replace, a
// terminal before activity gives push.
TEST(RouteUri, HistoryActionFollowsThePath) {
  SavedRoute files = homeUri(1);
  SavedRoute filesOtherMode = files;
  filesOtherMode.centralTabMode = QStringLiteral("workItems");
  EXPECT_EQ(historyActionFor(files, filesOtherMode), HistoryAction::none);
  EXPECT_EQ(historyActionFor(files, terminalUri("c1", "main", 0, "%1")), HistoryAction::replace);
  EXPECT_EQ(historyActionFor(terminalUri("c1", "main", 0, "%1"), homeUri(2)), HistoryAction::push);
}

// The type and tabIndex are written even at their defaults, the optional fields only when set. On
// reading, a missing or null key gives the default, while a value of the wrong kind refuses the
// whole route. That includes 2.0 for tabIndex, which JSON parsing keeps as a floating-point
// number.
TEST(SavedRoute, JsonKeepsPresentKeysOnlyAndRejectsWrongKinds) {
  SavedRoute route = terminalUri("c1", "main", 2, "%5");
  route.centralTabMode = QStringLiteral("workItems");
  EXPECT_EQ(json::dump(route.toJson()),
            R"({"type":"terminal","tabIndex":0,"centralTabMode":"workItems","connectionId":"c1","sessionName":"main","windowIndex":2,"paneId":"%5"})");
  EXPECT_EQ(SavedRoute::fromJson(route.toJson()), route);
  EXPECT_EQ(json::dump(SavedRoute{}.toJson()), R"({"type":"home","tabIndex":0})");

  const struct {
    const char* text;
    std::optional<SavedRoute> route;
  } cases[] = {
      {R"({"tabIndex":2})", homeUri(2)},
      {R"({"type":null,"tabIndex":null,"paneId":null})", SavedRoute{}},
      {R"({"type":"home","tabIndex":"2"})", std::nullopt},
      {R"({"type":"home","tabIndex":2.0})", std::nullopt},
      {R"({"type":"terminal","connectionId":5})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text is well-formed JSON, so the parse result can be dereferenced and only fromJson
    // decides the outcome.
    EXPECT_EQ(SavedRoute::fromJson(*json::parse(std::string_view(c.text))), c.route);
  }
}

}  // namespace
}  // namespace wendrake
