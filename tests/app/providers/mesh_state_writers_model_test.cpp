// The fleet state under its writers taking turns at random: daemon listings (from a
// daemon known up or not), hub snapshots and hub pane states, some of them naming
// panes no tree holds any more. Once a tree has arrived, the panes shown are exactly
// those of the last tree that counted, whatever the pane states say.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "tests/app/providers/mesh_state_test_support.h"

namespace wendrake {
namespace {

using namespace wendrake::testing;

using PaneIds = std::set<QString>;

// The trees the writers choose from, by pane id; the empty one first.
const std::vector<PaneIds> kTrees = {{}, {"%1"}, {"%1", "%2"}, {"%3"}, {"%2", "%4"}};

QList<TmuxSession> sessionsOf(const PaneIds& panes) {
  if (panes.empty()) return {};
  QList<TmuxPane> list;
  for (const QString& id : panes) list.push_back(TmuxPane{.id = id});
  return {tmuxSession("main", {tmuxWindow(0, list)})};
}

Json snapshotOf(const PaneIds& panes, bool daemonUp, qint64 generation) {
  Json paneList = Json::array();
  for (const QString& id : panes) paneList.push_back({{"pane_id", id.toStdString()}, {"cmd", "vim"}});
  Json sessions = Json::array();
  if (!panes.empty())
    sessions.push_back({{"name", "main"}, {"windows", Json::array({{{"index", 0}, {"name", "w"}, {"panes", paneList}}})}});
  return {{"type", "tree_snapshot"},
          {"generation", generation},
          {"machines", Json::array({{{"node", "box"},
                                     {"reachable", true},
                                     {"daemon_up", daemonUp},
                                     {"presence", "online"},
                                     {"sessions", sessions}}})}};
}

PaneIds shownPanes(const MachineState& machine) {
  PaneIds out;
  for (const MeshPane& pane : machine.allPanes()) out.insert(pane.pane.id);
  return out;
}

// Readable in a failure message.
std::set<std::string> named(const PaneIds& panes) {
  std::set<std::string> out;
  for (const QString& id : panes) out.insert(id.toStdString());
  return out;
}

TEST(MeshStateWritersModel, PanesFollowTheLastTreeWhateverThePaneStatesSay) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    MeshStateHarness h;
    h.resolveWith({savedConnection("c1", "box")});
    std::mt19937 random(seed);
    auto pick = [&random](std::size_t n) { return std::size_t(random() % n); };
    std::optional<PaneIds> model;  // the tree that counts, once one arrived
    qint64 generation = 0;
    for (int step = 0; step < 80; ++step) {
      const PaneIds& tree = kTrees[pick(kTrees.size())];
      QString did;
      switch (pick(4)) {
        case 0: {
          const bool up = pick(3) != 0;
          if (!h.machine("c1")) h.mesh->initMachine(QStringLiteral("c1"));
          h.mesh->updateTree(QStringLiteral("c1"), sessionsOf(tree), up);
          if (!(tree.empty() && !up && model && !model->empty())) model = tree;
          did = QStringLiteral("daemon tree, up %1").arg(up);
          break;
        }
        case 1: {
          const bool up = pick(2) != 0;
          auto parsed = HubTreeSnapshot::fromJson(snapshotOf(tree, up, ++generation));
          ASSERT_TRUE(parsed.ok());
          h.mesh->updateTreeFromHub(parsed.value(), h.resolver);
          if (!(tree.empty() && !up && model && !model->empty())) model = tree;
          did = QStringLiteral("hub snapshot, daemon up %1").arg(up);
          break;
        }
        default: {
          // The hub's pane states name panes of any tree, live or long gone.
          InsertionMap<QString, PaneStateProjection> states;
          for (const char* id : {"%1", "%2", "%3", "%4", "%5"}) {
            if (pick(2) == 0) continue;
            const QString paneId = QString::fromLatin1(id);
            states.insert(QStringLiteral("box:") + paneId,
                          PaneStateProjection{.id = QStringLiteral("box:") + paneId,
                                              .node = QStringLiteral("box"),
                                              .paneId = paneId,
                                              .sessionName = QStringLiteral("main")});
          }
          const bool authoritative = pick(2) == 0;
          h.mesh->updateHubPaneStates(states, h.resolver, authoritative);
          did = QStringLiteral("pane states, authoritative %1").arg(authoritative);
          break;
        }
      }
      SCOPED_TRACE("step " + std::to_string(step) + ": " + did.toStdString());
      if (!model) continue;
      const MachineState* machine = h.machine("c1");
      ASSERT_NE(machine, nullptr);
      ASSERT_TRUE(machine->isLive());
      ASSERT_EQ(named(shownPanes(*machine)), named(*model));
    }
  }
}

}  // namespace
}  // namespace wendrake
