#include <gtest/gtest.h>

#include "app/services/navigation/route_uri.h"

namespace wendrake {
namespace {

SavedRoute terminal(QString connection, QString session, qint64 window, QString pane) {
  SavedRoute route;
  route.type = QString::fromLatin1(SavedRoute::kTerminal);
  route.connectionId = std::move(connection);
  route.sessionName = std::move(session);
  route.windowIndex = window;
  route.paneId = std::move(pane);
  return route;
}

SavedRoute home(qint64 tab, std::optional<QString> settingsPath = std::nullopt) {
  SavedRoute route;
  route.tabIndex = tab;
  route.settingsPath = std::move(settingsPath);
  return route;
}

TEST(RouteUri, RoutesBecomePaths) {
  SavedRoute panes;
  panes.type = QString::fromLatin1(SavedRoute::kPanes);
  SavedRoute terminalWithoutConnection;
  terminalWithoutConnection.type = QString::fromLatin1(SavedRoute::kTerminal);
  terminalWithoutConnection.tabIndex = 2;
  const struct {
    SavedRoute route;
    const char* path;
  } cases[] = {
      {terminal("c1", "main", 2, "%5"), "/pane/c1/main/2/%255"},
      {terminal("c1", "", 2, "%5"), "/pane/c1//2/%255"},
      {home(0), "/"},
      {home(7), "/"},
      {home(1), "/files"},
      {home(2), "/activity"},
      {home(3), "/settings"},
      {home(3, QString()), "/settings"},
      {home(3, QStringLiteral("privacy")), "/settings/privacy"},
      {home(1, QStringLiteral("privacy")), "/files"},
      {panes, "/panes"},
      {terminalWithoutConnection, "/activity"},
  };
  for (const auto& c : cases) EXPECT_EQ(routeToUri(c.route).toStdString(), c.path);
}

TEST(RouteUri, PathsBecomeRoutesOrNone) {
  SavedRoute panes;
  panes.type = QString::fromLatin1(SavedRoute::kPanes);
  const struct {
    const char* path;
    std::optional<SavedRoute> route;
  } cases[] = {
      {"/pane/c1/main/2/%255", terminal("c1", "main", 2, "%5")},
      {"/pane/c1//2/%255", std::nullopt},  // the empty session segment is dropped: four remain
      {"/pane/c1/main/x/%255", std::nullopt},
      {"/pane/c1/main/2", std::nullopt},
      {"/pane/c%2F1/main/2/p", terminal("c/1", "main", 2, "p")},
      {"/", SavedRoute{}},
      {"", SavedRoute{}},
      {"/settings", home(3)},
      {"/settings/privacy", home(3, QStringLiteral("privacy"))},
      {"/settings/a/b", std::nullopt},
      {"/files", home(1)},
      {"/files/extra", std::nullopt},
      {"//files//", home(1)},
      {"/files?x=1#top", home(1)},
      {"wendrake://app/activity", home(2)},
      {"/activity", home(2)},
      {"/panes", panes},
      {"/panes/x", std::nullopt},
      {"/nowhere", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(uriToRoute(QString::fromLatin1(c.path)), c.route);
  }
}

TEST(RouteUri, HistoryActionFollowsThePath) {
  SavedRoute files = home(1);
  SavedRoute filesOtherMode = files;
  filesOtherMode.centralTabMode = QStringLiteral("workItems");
  EXPECT_EQ(historyActionFor(files, filesOtherMode), HistoryAction::none);
  EXPECT_EQ(historyActionFor(files, terminal("c1", "main", 0, "%1")), HistoryAction::replace);
  EXPECT_EQ(historyActionFor(terminal("c1", "main", 0, "%1"), home(2)), HistoryAction::push);
}

TEST(SavedRoute, JsonKeepsPresentKeysOnlyAndRejectsWrongKinds) {
  SavedRoute route = terminal("c1", "main", 2, "%5");
  route.centralTabMode = QStringLiteral("workItems");
  EXPECT_EQ(json::dump(route.toJson()),
            R"({"type":"terminal","tabIndex":0,"centralTabMode":"workItems","connectionId":"c1","sessionName":"main","windowIndex":2,"paneId":"%5"})");
  EXPECT_EQ(SavedRoute::fromJson(route.toJson()), route);
  EXPECT_EQ(json::dump(SavedRoute{}.toJson()), R"({"type":"home","tabIndex":0})");

  const struct {
    const char* text;
    std::optional<SavedRoute> route;
  } cases[] = {
      {R"({"tabIndex":2})", home(2)},
      {R"({"type":null,"tabIndex":null,"paneId":null})", SavedRoute{}},
      {R"({"type":"home","tabIndex":"2"})", std::nullopt},
      {R"({"type":"home","tabIndex":2.0})", std::nullopt},
      {R"({"type":"terminal","connectionId":5})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SavedRoute::fromJson(*json::parse(std::string_view(c.text))), c.route);
  }
}

}  // namespace
}  // namespace wendrake
