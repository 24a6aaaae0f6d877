// The canvas's project actions against the test hub over a real tmux server: closing
// a project kills the exact sessions its live items sit in (one connected and one
// unconnected machine), nothing live to close, renaming with its refusals and the
// rename on the server and in the fleet, and the hub failing to answer.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QDateTime>
#include <random>

#include "app/components/app_text_field.h"
#include "app/components/themed.h"
#include "app/providers/closing_panes_provider.h"
#include "app/models/pane_state_projection.h"
#include "app/theme/app_theme.h"
#include "app/canvas/ui/canvas_view.h"
#include "app/canvas/ui/colony_pieces.h"
#include "app/components/terminal_tile/terminal_tile.h"
#include "app/services/canvas/canvas_stage_notifier.h"
#include "app/services/diagnostics/canvas_stage_probe.h"
#include "app/models/connection.h"
#include "app/providers/pane_guest_rows_provider.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/canvas_workspace_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/hub_provider.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/services/tmux/tmux_parser.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_connection_registry_provider.h"
#include "app/services/daemon/pane_connection_registry.h"
#include "app/screens/settings/account_dialogs.h"
#include "app/screens/workspace/canvas_workspace_body.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"
#include "tests/app/services/work_resume/work_test_support.h"
#include "tests/peers/hub_work_routes.h"
#include "tests/peers/tmux_pane_states.h"
#include "tests/peers/tmux_server.h"
#include "tests/support/tmux_fleet_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

class CanvasActionsRoadTest : public testing::TmuxFleetTest {
 protected:
  void SetUp() override {
    TmuxFleetTest::SetUp();
    if (HasFatalFailure()) return;
    work = peers::installTmuxWorkService(hub, *daemon, *fleet, {});
    connectSignedInAs(QStringLiteral("ada"),
                      {std::make_shared<ValueOverride<CanvasFeed>>(&canvasFeedProvider, [this](Ref&) { return feed; })});
    accountRecord_ = container->listen(accountInfoProvider, [](const auto&) {});
    ASSERT_TRUE(fleetMachineListed(8000));
    machine = *container->read(connectionsProvider).getById(fleet->connectionId());
    node = machine.nodeKey().value_or(QString());
    ASSERT_FALSE(node.isEmpty());
    ASSERT_TRUE(settle([&] { return container->state(hubProvider).treeSnapshot.has_value(); }, 8000));
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(1280, 800));
    overlays = new OverlayHost(&harness->window());
    body = harness->mount(new CanvasWorkspaceBody);
  }

  void TearDown() override {
    harness.reset();
    // The canvas registry lets its tiles go; their dials give up on the fake clock, so
    // no connect is left suspended when the client goes.
    if (container) {
      container->read(canvasPaneRegistryProvider)->declare({}, 1);
      advance(Millis(30'000), Millis(1'000));
    }
    accountRecord_ = {};
    container.reset();
    work.reset();
    TmuxFleetTest::TearDown();
  }

  QStringList newSession(const QString& name, int windows = 1) {
    QStringList panes;
    peers::TmuxCall made = daemon->tmux().run({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                                               name, QStringLiteral("-P"), QStringLiteral("-F"), QStringLiteral("#{pane_id}")});
    EXPECT_TRUE(made.ok) << made.err.toStdString();
    panes << made.out.trimmed();
    for (int i = 1; i < windows; ++i) {
      made = daemon->tmux().run({QStringLiteral("new-window"), QStringLiteral("-d"), QStringLiteral("-t"),
                                 QLatin1Char('=') + name + QLatin1Char(':'), QStringLiteral("-P"), QStringLiteral("-F"),
                                 QStringLiteral("#{pane_id}")});
      EXPECT_TRUE(made.ok) << made.err.toStdString();
      panes << made.out.trimmed();
    }
    fleet->pushSnapshot();
    EXPECT_TRUE(settle([&] { return fleetHas(name); }, 8000)) << name.toStdString();
    return panes;
  }
  bool tmuxHas(const QString& name) const {
    return daemon->tmux().run({QStringLiteral("has-session"), QStringLiteral("-t"), QLatin1Char('=') + name}).ok;
  }
  bool fleetHas(const QString& name) {
    const MachineState* m = container->state(meshStateProvider).machine(machine.id);
    if (!m || !m->sessionTree) return false;
    for (const TmuxSession& s : *m->sessionTree) {
      if (s.name == name) return true;
    }
    return false;
  }

  CanvasItem item(const QString& id, const QString& project, const QString& machineName, const QString& pane,
                  CellStatus status = CellStatus::running) {
    CanvasItem it;
    it.id = id;
    it.project = project;
    it.title = QStringLiteral("work ") + id;
    it.status = status;
    it.machine = machineName;
    it.paneId = pane;
    return it;
  }
  void setFeed(QList<CanvasItem> items) {
    feed.items = std::move(items);
    feed.projects.clear();
    for (const CanvasItem& it : feed.items) {
      if (!feed.projects.contains(it.project)) feed.projects.append(it.project);
    }
    ++feed.revision;
    container->invalidate(canvasFeedProvider);
    harness->settle();
  }

  // Runs an action to its end, answering its dialog with `answer` (none: no dialog
  // expected); returns the dialog's body text.
  QString run(QCoro::Task<void> action, std::optional<std::function<void(QWidget* dialog)>> answer,
              const QString& picture = {}) {
    auto done = std::make_shared<bool>(false);
    spawn(
        [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
          co_await std::move(t);
          *d = true;
        }(std::move(action), done),
        "canvas action");
    QString text;
    if (answer) {
      QWidget* dialog = nullptr;
      EXPECT_TRUE(settle([&] { return (dialog = harness->find(QStringLiteral("accountDialog"))) != nullptr; }));
      if (!dialog) return {};
      if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("accountDialogBody"))) text = label->text();
      if (!picture.isEmpty()) {
        EXPECT_FALSE(harness->renderToPng(picture).isEmpty());
      }
      (*answer)(dialog);
    }
    EXPECT_TRUE(settle([&] { return *done; }, 10000));
    harness->settle();
    return text;
  }
  static void accept(QWidget* dialog) {
    if (auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(kAccountDialogAcceptName))) button->click();
  }
  static std::function<void(QWidget*)> typeAndAccept(QString text) {
    return [text](QWidget* dialog) {
      if (auto* field = dialog->findChild<AppTextField*>(QString::fromLatin1(kAccountDialogFieldName))) {
        field->lineEdit()->setText(text);
      }
      accept(dialog);
    };
  }
  QString message() {
    const SnackBar* bar = overlays->snackBars().current();
    const QString text = bar ? bar->text : QString();
    overlays->snackBars().clear();
    return text;
  }
  std::vector<Json> routines(const QString& id) {
    std::vector<Json> out;
    for (const auto& m : hub.messagesOfType(QStringLiteral("run_routine"))) {
      if (m.json && json::readQString(*m.json, "routine_id") == id) {
        if (const Json* input = json::readObject(*m.json, "input")) out.push_back(*input);
      }
    }
    return out;
  }

  std::unique_ptr<peers::HubWorkRoutes> work;
  ProviderSubscription accountRecord_;
  Connection machine;
  QString node;
  CanvasFeed feed;
  std::unique_ptr<testing::WidgetHarness> harness;
  OverlayHost* overlays = nullptr;
  CanvasWorkspaceBody* body = nullptr;
};

TEST_F(CanvasActionsRoadTest, ClosingAProjectKillsTheExactSessionsOfItsLiveItems) {
  const QStringList panes = newSession(QStringLiteral("api-main"), 2);
  newSession(QStringLiteral("api-mainline"));  // a bystander a prefix target would hit
  setFeed({item("a1", "api", node, panes[0]), item("a2", "api", node, panes[1]), item("b1", "api", "B", "%77"),
           item("old", "api", node, "%999", CellStatus::closed)});

  const QString asked = run(body->closeProject(QStringLiteral("api")), accept, QStringLiteral("canvas_close_project_dialog"));
  EXPECT_TRUE(asked.startsWith(QStringLiteral("Close 3 items in \"api\" on ") + node + QStringLiteral(", B?")))
      << asked.toStdString();
  EXPECT_TRUE(asked.contains(QStringLiteral("It cannot be undone."))) << asked.toStdString();
  EXPECT_EQ(message(), QStringLiteral("B: not connected"));
  const std::vector<Json> kills = routines(QStringLiteral("kill_tmux_session"));
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(json::readQString(kills[0], "sessionName"), QStringLiteral("api-main"));
  EXPECT_FALSE(tmuxHas(QStringLiteral("api-main")));
  EXPECT_TRUE(tmuxHas(QStringLiteral("api-mainline")));
  EXPECT_TRUE(tmuxHas(daemon->sessionName()));
  EXPECT_TRUE(settle([&] { return !fleetHas(QStringLiteral("api-main")); }, 8000));

  // Only closed items left: nothing to ask, nothing sent.
  setFeed({item("old", "api", node, "%999", CellStatus::closed), item("gone", "api", node, "%998", CellStatus::unreachable)});
  EXPECT_EQ(run(body->closeProject(QStringLiteral("api")), std::nullopt), QString());
  EXPECT_EQ(message(), QStringLiteral("Nothing live to close in api"));
  EXPECT_EQ(routines(QStringLiteral("kill_tmux_session")).size(), 1u);
}

TEST_F(CanvasActionsRoadTest, RenamingRefusesBadNamesAndRenamesTheSessionOnTheServerAndInTheFleet) {
  const QStringList panes = newSession(QStringLiteral("api-main"));
  setFeed({item("a1", "api", node, panes[0])});
  // The same name and blanks do nothing at all.
  for (const QString& same : {QStringLiteral("api"), QStringLiteral("   ")}) {
    (void)run(body->renameProject(QStringLiteral("api")), typeAndAccept(same));
    EXPECT_EQ(message(), QString()) << same.toStdString();
  }
  (void)run(body->renameProject(QStringLiteral("api")), typeAndAccept(QStringLiteral("a:b")));
  EXPECT_TRUE(message().contains(QStringLiteral("can't be a session name")));
  EXPECT_TRUE(routines(QStringLiteral("rename_tmux_session")).empty());

  (void)run(body->renameProject(QStringLiteral("api")), typeAndAccept(QStringLiteral("api2")));
  EXPECT_EQ(message(), QStringLiteral("Renamed project to \"api2\""));
  const std::vector<Json> renames = routines(QStringLiteral("rename_tmux_session"));
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(json::readQString(renames[0], "oldName"), QStringLiteral("api-main"));
  EXPECT_EQ(json::readQString(renames[0], "newName"), QStringLiteral("api2"));
  EXPECT_TRUE(tmuxHas(QStringLiteral("api2")));
  EXPECT_FALSE(tmuxHas(QStringLiteral("api-main")));
  EXPECT_TRUE(fleetHas(QStringLiteral("api2")));
  EXPECT_FALSE(fleetHas(QStringLiteral("api-main")));
}

TEST_F(CanvasActionsRoadTest, ClosingAWorkItemWarnsWhenItsPaneNowRunsSomethingElse) {
  const QStringList panes = newSession(QStringLiteral("api-main"), 2);
  struct Row {
    const char* name;
    QString paneTitle;  // what tmux calls the pane now
    bool confirm;
    bool drifted;
  };
  const std::vector<Row> rows = {
      {"drifted, closed", QStringLiteral("vim notes.txt"), true, true},
      {"same work, cancelled", QStringLiteral("work a2"), false, false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const QString pane = panes[static_cast<qsizetype>(i)];
    ASSERT_TRUE(daemon->tmux().run({QStringLiteral("select-pane"), QStringLiteral("-t"), pane, QStringLiteral("-T"), row.paneTitle}).ok);
    fleet->pushSnapshot();
    ASSERT_TRUE(settle(
        [&] {
          const auto& titles = container->read(paneTitleMapProvider).byConnName;
          auto it = titles.constFind(node + u':' + pane);
          return it != titles.cend() && it->primaryLabel == row.paneTitle;
        },
        8000))
        << row.name;
    CanvasItem it = item(QStringLiteral("a") + QString::number(i + 1), "api", node, pane);
    it.closeTarget = WorkCloseTarget{pane, std::nullopt};
    setFeed({it});
    const std::size_t killsBefore = routines(QStringLiteral("kill_tmux_pane")).size();

    const QString asked = run(body->closeItem(it), row.confirm ? std::function<void(QWidget*)>(accept) : [](QWidget* d) {
      if (auto* b = d->findChild<QAbstractButton*>(QString::fromLatin1(kAccountDialogCancelName))) b->click();
    });
    QString expected = QStringLiteral("Close \"") + it.title + QStringLiteral("\" on ") + machine.name + QStringLiteral("?\n\n");
    if (row.drifted) expected += QStringLiteral("That terminal is now running \"") + row.paneTitle + QStringLiteral("\".\n\n");
    expected += QStringLiteral("This kills the terminal and everything running in it. It cannot be undone.");
    EXPECT_EQ(asked, expected) << row.name;

    const std::vector<Json> kills = routines(QStringLiteral("kill_tmux_pane"));
    if (row.confirm) {
      ASSERT_EQ(kills.size(), killsBefore + 1) << row.name;
      EXPECT_EQ(json::readQString(kills.back(), "paneId"), pane) << row.name;
      EXPECT_EQ(message(), QStringLiteral("Closed \"") + it.title + u'"') << row.name;
      const QStringList live =
          daemon->tmux().run({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"), QStringLiteral("#{pane_id}")})
              .out.split(u'\n');
      EXPECT_FALSE(live.contains(pane)) << row.name;
    } else {
      EXPECT_EQ(kills.size(), killsBefore) << row.name;
      EXPECT_EQ(message(), QString()) << row.name;
    }
  }
}

TEST_F(CanvasActionsRoadTest, AHubThatNeverAnswersReportsTheFailureLine) {
  const QStringList panes = newSession(QStringLiteral("api-main"));
  setFeed({item("a1", "api", node, panes[0])});
  hub.onMessage(QStringLiteral("run_routine"), [](const peers::HubWsMessage&) { return std::vector<Json>{}; });
  auto done = std::make_shared<bool>(false);
  spawn(
      [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        co_await std::move(t);
        *d = true;
      }(body->closeProject(QStringLiteral("api")), done),
      "canvas action");
  QWidget* dialog = nullptr;
  ASSERT_TRUE(settle([&] { return (dialog = harness->find(QStringLiteral("accountDialog"))) != nullptr; }));
  accept(dialog);
  // The routine's 15 s time-out, on the fake clock.
  ASSERT_TRUE(settle(
      [&] {
        clock.advance(Millis(500));
        return *done;
      },
      15000));
  harness->settle();
  EXPECT_EQ(message(), node + QStringLiteral(": Bad state: Could not close api on ") + node);
  EXPECT_TRUE(tmuxHas(QStringLiteral("api-main")));
}

// The hub's pane states name each pane's identity, while the daemon's own listing
// and the hub's snapshot take turns writing the machine's tree. A card's
// title comes from its pane's view: each pane keeps the title of its pane state
// through every order of those writers.
TEST_F(CanvasActionsRoadTest, PaneTitlesHoldWhileTheTwoTreeWritersTakeTurns) {
  work.reset();
  work = peers::installTmuxWorkService(hub, *daemon, *fleet, {}, {}, {.paneStates = true});
  const QStringList panes = newSession(QStringLiteral("api-main"), 3);
  MeshStateNotifier& mesh = container->read(meshStateProvider);
  const auto view = [&](const QString& pane) -> std::optional<PaneView> {
    const auto& titles = container->read(paneTitleMapProvider).byConnName;
    auto it = titles.constFind(node + u':' + pane);
    if (it == titles.cend()) return std::nullopt;
    return *it;
  };
  const auto briefing = [&](const QString& pane) -> const PaneStateProjection* {
    const MachineState* m = container->state(meshStateProvider).machine(machine.id);
    return m ? m->hubData.briefings.find(pane) : nullptr;
  };
  work->paneStates()->tick();
  QHash<QString, QString> titles;
  ASSERT_TRUE(settle(
      [&] {
        for (const QString& pane : panes) {
          const std::optional<PaneView> v = view(pane);
          if (!v || v->titleSource != PaneTitleSource::generated) return false;
          titles.insert(pane, v->primaryLabel);
        }
        return true;
      },
      8000));

  // The client's own terminal connection lists the tree first, as it does on attach.
  mesh.updateTree(machine.id, TmuxParser::parseFullTree(daemon->treeListing()), true);
  const unsigned seed = static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch());
  std::mt19937 random(seed);
  for (int step = 0; step < 16; ++step) {
    const int op = static_cast<int>(random() % 3);
    if (op == 0) {
      // The terminal session service's write: the daemon's listing, with pane identities.
      mesh.updateTree(machine.id, TmuxParser::parseFullTree(daemon->treeListing()), true);
    } else if (op == 1) {
      const qint64 before = container->state(hubProvider).treeSnapshot->generation;
      fleet->pushSnapshot();
      ASSERT_TRUE(settle([&] { return container->state(hubProvider).treeSnapshot->generation > before; }, 8000))
          << "seed " << seed << " step " << step;
    } else {
      // One pane prints: the next push carries that pane alone.
      const QString pane = panes[static_cast<qsizetype>(random() % panes.size())];
      ASSERT_TRUE(daemon->tmux().run({QStringLiteral("send-keys"), QStringLiteral("-t"), pane,
                                      QStringLiteral("echo step") + QString::number(step), QStringLiteral("Enter")}).ok);
      ASSERT_TRUE(settle(
          [&] {
            work->paneStates()->tick();
            const PaneStateProjection* b = briefing(pane);
            return b && b->status == QStringLiteral("working");
          },
          8000))
          << "seed " << seed << " step " << step;
    }
    harness->settle();
    for (const QString& pane : panes) {
      const std::optional<PaneView> v = view(pane);
      ASSERT_TRUE(v.has_value()) << "seed " << seed << " step " << step << " op " << op;
      EXPECT_EQ(v->primaryLabel, titles.value(pane))
          << "seed " << seed << " step " << step << " op " << op << " pane " << pane.toStdString();
    }
  }
}

// Before any terminal is opened the machine's tree comes from the hub alone, which
// names no pane identities, so a pane state that does cannot be checked and lasts
// until the next frame: one pane printing must not take the other panes' titles.
TEST_F(CanvasActionsRoadTest, PaneTitlesHoldOnAMachineKnownOnlyFromTheHub) {
  work.reset();
  work = peers::installTmuxWorkService(hub, *daemon, *fleet, {}, {}, {.paneStates = true});
  const QStringList panes = newSession(QStringLiteral("api-main"), 3);
  const auto view = [&](const QString& pane) -> std::optional<PaneView> {
    const auto& titles = container->read(paneTitleMapProvider).byConnName;
    auto it = titles.constFind(node + u':' + pane);
    if (it == titles.cend()) return std::nullopt;
    return *it;
  };
  const auto allGenerated = [&] {
    for (const QString& pane : panes) {
      const std::optional<PaneView> v = view(pane);
      if (!v || v->titleSource != PaneTitleSource::generated) return false;
    }
    return true;
  };
  const qint64 before = container->state(hubProvider).treeSnapshot->generation;
  fleet->pushSnapshot();
  ASSERT_TRUE(settle([&] { return container->state(hubProvider).treeSnapshot->generation > before; }, 8000));
  work->paneStates()->tick();
  ASSERT_TRUE(settle(allGenerated, 8000));
  const auto briefing = [&](const QString& pane) -> const PaneStateProjection* {
    const MachineState* m = container->state(meshStateProvider).machine(machine.id);
    return m ? m->hubData.briefings.find(pane) : nullptr;
  };
  for (int round = 0; round < 2; ++round) {
    // Every pane idle first, so "working" below is this round's frame. A shell prints in
    // real time (its start-up prompt, the last round's output), possibly after the fake
    // clock has moved past the working window: the hub counts that as fresh output, so
    // the clock moves on until every pane has been quiet for a whole window.
    advance(peers::kPaneStateWorkingWindow + Millis(500), Millis(250));
    ASSERT_TRUE(settle([&] {
      work->paneStates()->tick();
      for (const QString& pane : panes) {
        const PaneStateProjection* b = briefing(pane);
        if (b && b->status == QStringLiteral("working")) {
          clock.advance(Millis(250));
          return false;
        }
      }
      return true;
    }, 8000)) << "round " << round;
    ASSERT_TRUE(daemon->tmux().run({QStringLiteral("send-keys"), QStringLiteral("-t"), panes[round],
                                    QStringLiteral("echo round") + QString::number(round), QStringLiteral("Enter")}).ok);
    // The frame that carries the printing pane as working.
    ASSERT_TRUE(settle([&] {
      work->paneStates()->tick();
      const PaneStateProjection* b = briefing(panes[round]);
      return b && b->status == QStringLiteral("working");
    }, 8000)) << "round " << round;
    harness->settle();
    for (const QString& pane : panes) {
      const std::optional<PaneView> v = view(pane);
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(v->titleSource, PaneTitleSource::generated) << "round " << round << " pane " << pane.toStdString();
    }
  }
}

// A project turning up while a flag's menu is open reflows the canvas; the open menu
// stays, and the flag takes the new project list once it closes.
TEST_F(CanvasActionsRoadTest, AnOpenProjectMenuOutlivesAReflow) {
  setFeed({item("a1", "api", node, "%1"), item("w1", "web", node, "%2")});
  ASSERT_TRUE(settle([&] { return harness->find(QStringLiteral("canvas-project-menu-api")) != nullptr; }, 8000));
  ASSERT_TRUE(harness->click(QStringLiteral("canvas-project-menu-api")));
  auto* flag = qobject_cast<QWidget*>(harness->find(QStringLiteral("canvas-project-menu-api"))->parent());
  ASSERT_NE(flag, nullptr);
  QPointer<QMenu> menu = static_cast<ColonyFlag*>(flag)->openMenu();
  ASSERT_TRUE(menu && menu->isVisible());

  setFeed({item("a1", "api", node, "%1"), item("w1", "web", node, "%2"), item("d1", "docs", node, "%3")});
  advance(Millis(600), Millis(40));
  harness->settle();
  ASSERT_TRUE(menu && menu->isVisible());
  EXPECT_EQ(static_cast<ColonyFlag*>(flag)->openMenu(), menu.data());

  menu->close();
  ASSERT_TRUE(settle([&] {
    auto* button = harness->find(QStringLiteral("canvas-project-menu-api"));
    auto* now = button ? static_cast<ColonyFlag*>(button->parent()) : nullptr;
    return now && now->input().destinations.size() == 3;
  }));
}

// A facet or a search that leaves no work empties the dish, the open pane with it:
// the dish says which filter did it and how to get the work back, and undoing the
// filter brings back the cards and the staged pane.
TEST_F(CanvasActionsRoadTest, AFilterThatLeavesNothingSaysWhichAndHowToUndoIt) {
  const QStringList panes = newSession(QStringLiteral("api-main"));
  const QString open = node + u'/' + panes[0];
  setFeed({item(open, "api", node, panes[0]), item("w1", "web", node, "%2", CellStatus::needsYou)});
  container->read(canvasStageProvider).eject("api", open, 6);
  ASSERT_TRUE(settle([&] { return container->state(canvasStageProvider).isStaged("api", open); }));
  ASSERT_TRUE(settle([&] { return body->shownItems().size() == 2; }));
  EXPECT_EQ(body->filterNote(), nullptr);

  struct Filter {
    const char* name;
    QStringList chips;  // clicked in order
    QString query;
    QString note;  // empty: nothing is emptied, no note
  };
  const Filter filters[] = {
      {"a facet that matches nothing", {QStringLiteral("Closed")}, {},
       QStringLiteral("No work matches \u201CClosed\u201D.\nTurn the chip off to see all your work again.")},
      {"a facet and a search that match nothing together", {QStringLiteral("Closed")}, QStringLiteral("api"),
       QStringLiteral("No work matches \u201CClosed\u201D, \u201Capi\u201D.\nTurn the chip off to see all your work again.")},
      {"a search that matches nothing", {}, QStringLiteral("zebra"),
       QStringLiteral("No work matches \u201Czebra\u201D.\nClear the search to see all your work again.")},
      {"a facet that leaves a card", {QStringLiteral("Needs you")}, {}, {}},
  };
  for (const Filter& f : filters) {
    SCOPED_TRACE(f.name);
    for (const QString& chip : f.chips) ASSERT_TRUE(harness->click(QStringLiteral("canvas-facet-") + chip));
    if (!f.query.isEmpty()) body->setQuery(f.query);
    harness->settle();
    if (f.note.isEmpty()) {
      EXPECT_FALSE(body->shownItems().isEmpty());
      EXPECT_EQ(body->filterNote(), nullptr);
    } else {
      EXPECT_TRUE(body->shownItems().isEmpty());
      ASSERT_NE(body->filterNote(), nullptr);
      EXPECT_EQ(body->filterNote()->text(), f.note);
      EXPECT_TRUE(body->filterNote()->geometry().intersects(body->dish()->geometry()));
    }
    // Undone the way it was done: the chips again, the search cleared.
    for (const QString& chip : f.chips) ASSERT_TRUE(harness->click(QStringLiteral("canvas-facet-") + chip));
    if (!f.query.isEmpty()) body->setQuery({});
    harness->settle();
    EXPECT_EQ(body->filterNote(), nullptr);
    EXPECT_EQ(body->shownItems().size(), 2);
    EXPECT_TRUE(container->state(canvasStageProvider).isStaged("api", open));
  }
}

// Three projects, five cards; two staged in "api": the newer one in front as the
// embedded terminal, the older one an observer tile. Then the first-run state of an
// account with machines and no work.
TEST_F(CanvasActionsRoadTest, PicturesOfTheStagedCanvasAndTheFirstRunState) {
  harness->window().setPalette(AppTheme::dark().palette());
  harness->window().setAutoFillBackground(true);
  applyThemeToTree(&harness->window(), AppTheme::dark());
  const QStringList api = newSession(QStringLiteral("api-main"), 2);
  const QStringList web = newSession(QStringLiteral("web"), 2);
  const QStringList notes = newSession(QStringLiteral("notes"));
  // Canvas ids of live panes: machine "/" pane.
  const auto id = [this](const QString& pane) { return node + u'/' + pane; };
  setFeed({item(id(api[0]), "api", node, api[0]), item(id(api[1]), "api", node, api[1]),
           item(id(web[0]), "web", node, web[0]), item(id(web[1]), "web", node, web[1], CellStatus::needsYou),
           item(id(notes[0]), "notes", node, notes[0], CellStatus::idle)});
  // As the pane-open router does for a card (the harness has no page stack to pop).
  container->read(canvasStageProvider).eject("api", id(api[0]), 6);
  ASSERT_TRUE(settle([&] { return container->state(canvasStageProvider).isStaged("api", id(api[0])); }));
  container->read(canvasStageProvider).eject("api", id(api[1]), 6);
  ASSERT_TRUE(settle([&] { return container->state(canvasStageProvider).isStaged("api", id(api[1])); }));
  // The dish lays the slots out and the next builds declare them: the older pane
  // becomes an observer tile on the registry's controller, the newer one the screen.
  TerminalTile* observer = nullptr;
  ASSERT_TRUE(settle(
      [&] {
        clock.advance(Millis(50));
        observer = harness->find<TerminalTile>(QStringLiteral("canvas-observer-") + id(api[0]));
        return observer && observer->controller() && !observer->ownsController() &&
               harness->find(QStringLiteral("canvas-pane-") + id(api[1])) != nullptr &&
               CanvasStageProbe::instance().snapshot().value("demandCount", 0) == 2;
      },
      15000));
  // The front screen reports the rows it measured, and the next declaration gives
  // the pane's tile connection those rows: the two never take the pane's size from
  // each other.
  const QString frontKey = PaneGuestRows::paneKey(machine.id, api[1]);
  const auto declaredRows = [&]() -> int {
    for (const Json& d : CanvasStageProbe::instance().snapshot().value("demands", Json::array()))
      if (d.value("pane", std::string()) == api[1].toStdString()) return d.value("rows", 0);
    return 0;
  };
  ASSERT_TRUE(settle(
      [&] {
        clock.advance(Millis(50));
        const auto reported = container->state(paneGuestRowsProvider).value(frontKey, 0);
        return reported > 0 && declaredRows() == reported;
      },
      15000))
      << "reported " << container->state(paneGuestRowsProvider).value(frontKey, 0) << ", declared " << declaredRows();
  // The cards fly to their places on the frame ticker.
  advance(Millis(1'500), Millis(40));
  EXPECT_EQ(observer->title(), QStringLiteral("api-main"));
  EXPECT_EQ(CanvasStageProbe::instance().snapshot().dump().find("secret"), std::string::npos);
  EXPECT_FALSE(harness->renderToPng(QStringLiteral("canvas_staged_panes")).isEmpty());

  // The staged tile of a work item being closed shows its closing cover, and leaves
  // it once the close is over.
  const auto closingShown = [&] {
    auto* tile = harness->find<TerminalTile>(QStringLiteral("canvas-observer-") + id(api[0]));
    return tile && tile->inputs().closing;
  };
  container->read(closingPanesProvider).mark(api[0], {machine.id});
  EXPECT_TRUE(settle(
      [&] {
        clock.advance(Millis(50));
        return closingShown();
      },
      5000))
      << "the staged tile shows no closing cover";
  container->read(closingPanesProvider).clear(api[0], {machine.id});
  EXPECT_TRUE(settle(
      [&] {
        clock.advance(Millis(50));
        return !closingShown();
      },
      5000))
      << "the closing cover stayed";

  setFeed({});
  ASSERT_TRUE(settle([&] { return body->firstRunShown(); }, 8000));
  advance(Millis(400), Millis(40));
  EXPECT_FALSE(harness->renderToPng(QStringLiteral("canvas_first_run")).isEmpty());
}

}  // namespace
}  // namespace wendrake
