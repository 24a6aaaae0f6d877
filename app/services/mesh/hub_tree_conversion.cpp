#include "app/services/mesh/hub_tree_conversion.h"

#include "app/models/hub_tree.h"
#include "app/services/tmux/tmux_parser.h"

namespace wendrake {

namespace {

std::optional<QString> unlessEmpty(const QString& text) {
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

QList<TmuxSession> tmuxSessionsFromHub(const HubTreeMachine& machine) {
  QList<TmuxSession> sessions;
  for (const HubTreeSession& hubSession : machine.sessions) {
    if (TmuxParser::isInternalWendrakeSession(hubSession.name)) continue;
    TmuxSession session{.name = hubSession.name,
                        .windowCount = int(hubSession.windows.size()),
                        .lastActivity = hubSession.sessionActivity};
    for (const HubTreeWindow& hubWindow : hubSession.windows) {
      TmuxWindow window{.index = hubWindow.index,
                        .name = hubWindow.name.isEmpty() ? QStringLiteral("w%1").arg(hubWindow.index) : hubWindow.name,
                        .paneCount = int(hubWindow.panes.size())};
      for (qsizetype i = 0; i < hubWindow.panes.size(); ++i) {
        const HubTreePane& p = hubWindow.panes[i];
        window.active = window.active || p.active;
        window.panes.push_back(TmuxPane{.index = int(i),
                                        .id = p.paneId,
                                        .active = p.active,
                                        .currentCommand = unlessEmpty(p.cmd),
                                        .title = unlessEmpty(p.title),
                                        .width = p.paneWidth,
                                        .height = p.paneHeight,
                                        .left = p.paneLeft,
                                        .top = p.paneTop,
                                        .lastActivity = p.paneActivity,
                                        .currentPath = unlessEmpty(p.cwd),
                                        .agent = unlessEmpty(p.agent),
                                        .quiet = p.isQuiet()});
      }
      session.totalPaneCount += window.paneCount;
      session.windows.push_back(std::move(window));
    }
    sessions.push_back(std::move(session));
  }
  return sessions;
}

}  // namespace wendrake
