/*
 * Draws the account page's computers card and carries out leaving or uninstalling a machine. Each
 * render joins the account record, the saved connections, the mesh sources and the hub's snapshot
 * into a topology, then builds a new content widget that replaces the previous one: a status line,
 * or the first-run hint, the diagnostics graph and the machine rows. A row's menu starts
 * coroutines on the panel, which may be destroyed while they wait, so they hold a guarded pointer
 * and test it after each wait. The static helpers turn the server's answers and error codes into
 * the texts shown, without touching panel state.
 */
#include "app/screens/settings/account_machines_panel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_card.h"
#include "app/components/expansion_tile.h"
#include "app/components/list_row.h"
#include "app/components/menu_button.h"
#include "app/components/themed_text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_auto_update_provider.h"
#include "app/providers/daemon_manifest_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/screens/settings/account_devices_panel.h"
#include "app/screens/settings/account_dialogs.h"
#include "app/screens/settings/account_mesh_graph.h"
#include "app/screens/settings/account_mesh_topology.h"
#include "app/screens/settings/account_page_records.h"
#include "app/screens/settings/settings_page_kit.h"
#include "app/screens/settings/account_screen.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

// Healthy means the protocolHealthy phase and no other; the snapshot is passed on whatever the
// phase, so rows can still show a daemon build while the link is down.
Provider<AccountMachinesHubView> accountMachinesHubViewProvider("accountMachinesHubView", [](Ref& ref) {
  const HubState& hub = ref.watch(hubProvider);
  return AccountMachinesHubView{.healthy = hub.phase == HubPhase::protocolHealthy, .snapshot = hub.treeSnapshot};
});

namespace {

using namespace std::chrono_literals;
// The long time goes to uninstall answers that leave the user with something to read or finish;
// the short one to the plain progress message. The other snacks here pass no duration and get the
// default.
constexpr Millis kMachineSnackLong = 8000ms;
constexpr Millis kMachineSnackShort = 4000ms;

// A missing member or one that is not a number counts as 0, and a fraction is cut towards zero, so
// 2.9 gives 2. Callers therefore can't tell an absent count from a real 0.
qint64 machineAnswerInt(const Json& answer, const char* key) {
  const Json* v = json::member(answer, key);
  if (!v || !v->is_number()) return 0;
  return v->is_number_integer() ? v->get<qint64>() : static_cast<qint64>(v->get<double>());
}

// Accepts a JSON boolean alone: the number 1 or the string "true" reads as false, as does a
// missing member.
bool machineAnswerTrue(const Json& answer, const char* key) {
  const Json* v = json::member(answer, key);
  return v && v->is_boolean() && v->get<bool>();
}

// 1 gives "1 other account"; other counts, 0 included, take the plural.
QString machineOtherAccounts(qint64 n) {
  return QString::number(n) + QStringLiteral(" other account") + (n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

MachinesPanel::MachinesPanel(QWidget* parent) : ScopedView(parent) {
  setObjectName(QString::fromLatin1(kAccountMachinesCardName));
  // render() adds its content to rows_, so the card has to exist before the scope is bound.
  rows_ = buildAccountListCard(this, {Glyph::server, "accountMachinesTitle", "Computers", "accountMachinesRefresh",
                                      "Refresh computers", "refresh computers"});
  bindScope();
}

MachinesPanel::~MachinesPanel() = default;

QString MachinesPanel::_machineLoadError(const QString& errorText) { return accountAuthErrorCode(errorText); }

// Joins the known facts and leaves out the unknown ones. Build 41 with latest 43 and the switch
// off gives "Access active · daemon build 41 · update available (43) · auto-update off". Revoked
// access hides all of that, since the other facts no longer matter to this account.
QString MachinesPanel::_subtitle(bool revoked, std::optional<qint64> daemonBuild, std::optional<qint64> latestBuild,
                                 std::optional<bool> autoUpdateEnabled) {
  if (revoked) return QStringLiteral("Access revoked");
  QStringList parts{QStringLiteral("Access active")};
  if (daemonBuild) {
    QString build = QStringLiteral("daemon build ") + QString::number(*daemonBuild);
    parts << build;
    // Needs the daemon's own build as well as the latest one, and a strictly newer number: equal
    // builds, or a daemon ahead of the latest, add nothing. _machineRow uses the same comparison
    // for its mark, so change both together.
    if (latestBuild && *latestBuild > *daemonBuild) {
      parts << QStringLiteral("update available (") + QString::number(*latestBuild) + QStringLiteral(")");
    }
  }
  // An unknown setting stays silent; just a known "off" is mentioned.
  if (autoUpdateEnabled && !*autoUpdateEnabled) parts << QStringLiteral("auto-update off");
  return parts.join(QStringLiteral(" · "));
}

// Retirement is tested first and makes the member count irrelevant. Otherwise a count of 2 gives
// "(still used by 2 other accounts)", while 0, or an answer without the count, leaves the plain
// "Left" sentence.
AccountMachineSnack MachinesPanel::leaveSnack(const QString& machineId, const Json& answer) {
  if (machineAnswerTrue(answer, "daemon_retired")) {
    return {QStringLiteral("Left ") + machineId + QStringLiteral(" (you were the last member; it has been retired)."),
            std::nullopt};
  }
  const qint64 n = machineAnswerInt(answer, "remaining_members");
  QString text = QStringLiteral("Left ") + machineId;
  if (n >= 1) text += QStringLiteral(" (still used by ") + machineOtherAccounts(n) + QStringLiteral(")");
  return {text + QStringLiteral("."), std::nullopt};
}

// Words an uninstall call that succeeded, which does not mean that the machine was wiped. The two
// special outcomes are tested first, then the partial flag; whatever remains, including an absent
// or unrecognised outcome, is reported as an uninstall under way.
AccountMachineSnack MachinesPanel::uninstallSnack(const QString& machineId, const Json& answer) {
  const Json* result = json::member(answer, "uninstall");
  // A value that is not a string becomes an empty kind, which matches neither outcome below and
  // falls through to the partial test.
  const QString kind = result && result->is_string() ? QString::fromStdString(result->get<std::string>()) : QString();
  if (kind == u"left_only") {
    return {machineId + QStringLiteral(" is still used by ") +
                machineOtherAccounts(machineAnswerInt(answer, "remaining_members")) +
                QStringLiteral(", so it was NOT wiped — you just left it. It can only be wiped once everyone leaves."),
            kMachineSnackLong};
  }
  if (kind == u"retired_offline") {
    return {machineId + QStringLiteral(" was offline, so it was retired but its files were not wiped. Bring it online "
                                       "and uninstall, or run \"wendrake-daemon uninstall\" on the computer."),
            kMachineSnackLong};
  }
  if (machineAnswerTrue(answer, "partial")) {
    return {machineId + QStringLiteral(" deregistered and its data removed, but it lacks root to delete the daemon "
                                       "binary/service — run \"wendrake-daemon uninstall\" on the machine to finish."),
            kMachineSnackLong};
  }
  return {QStringLiteral("Uninstalling ") + machineId + QStringLiteral("…"), kMachineSnackShort};
}

// Two known codes get advice of their own. Other errors are shown as the code, or as the whole
// error text when no code can be taken from it.
AccountMachineSnack MachinesPanel::uninstallFailureSnack(const QString& machineId, const QString& errorText) {
  const QString code = _machineLoadError(errorText);
  if (code == u"daemon_offline") {
    return {machineId + QStringLiteral(" is offline — use Deregister instead, or bring it online to uninstall remotely."),
            std::nullopt};
  }
  if (code == u"daemon_unreachable") {
    return {machineId + QStringLiteral(" could not be reached. Try again in a moment."), std::nullopt};
  }
  return {QStringLiteral("Could not uninstall: ") + code, std::nullopt};
}

// Builds the complete content afresh on each call and swaps it in at the end. State that must
// outlast a rebuild therefore has to live in the panel, as diagnosticsOpen_ does, and not in the
// child widgets.
void MachinesPanel::render(Consumer& c) {
  const AccountPageRecords records = c.watch(accountPageRecordsProvider);
  const AccountMachinesHubView hub = c.watch(accountMachinesHubViewProvider);
  const ConnectionsState& saved = c.watch(connectionsProvider);
  const AccountMeshSources& sources = c.watch(accountMeshSourcesProvider);
  auto t = [&c](const char* key, const char* fallback) {
    return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
  };
  // Read from the old tile while it still exists, because it is deleted below. When the previous
  // content was a bare status line there is no tile, and the last known state is kept for the next
  // one.
  if (auto* old = content_ ? content_->findChild<ExpansionTile*>(QString::fromLatin1(kAccountDiagnosticsTileName)) : nullptr) {
    diagnosticsOpen_ = old->isExpanded();
  }
  QWidget* next = new QWidget;
  auto* column = new QVBoxLayout(next);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(6);
  auto status = [&](Glyph glyph, const QString& text, bool isError) {
    QWidget* line = machineListStatus(glyph, text, isError, next);
    line->setObjectName(QString::fromLatin1(kAccountMachinesStatusName));
    column->addWidget(line);
  };
  const AccountRecordValue& account = records.account;
  if (account.phase == AccountRecordValue::Phase::loading) {
    status(Glyph::sync, t("accountCheckingMachineAccess", "Checking computer access"), false);
  } else if (account.phase == AccountRecordValue::Phase::error) {
    status(Glyph::error, _machineLoadError(account.error), true);
  } else {
    std::vector<Connection> connections(saved.connections.begin(), saved.connections.end());
    std::map<QString, MeshReachability> reachability;
    for (const Connection& connection : connections) {
      const QString url = connection.directDaemonWsUrl.value_or(QString());
      // Connections without a direct address, or without a probe result, get no entry in the map.
      // The topology can so tell "not known" from a measured result.
      if (url.trimmed().isEmpty() || !sources.reachability) continue;
      if (auto probe = sources.reachability(url)) reachability[connection.id] = *probe;
    }
    const MeshSessionTopology session = sources.sessionTopology ? sources.sessionTopology() : MeshSessionTopology{};
    const AccountMeshTopology topology =
        AccountMeshTopology::from(account.info, session, connections, reachability, hub.healthy, hub.snapshot);
    // Gives the reference below something to bind to when the account has no info; it must live as
    // long as that reference.
    const std::vector<AccountMachineInfo> none;
    const std::vector<AccountMachineInfo>& machines = account.info ? account.info->machines : none;
    // Both lists must be empty for the "none yet" line. The topology can hold daemons when the
    // account lists no machines, and then the hint and the graph appear without rows.
    if (machines.empty() && topology.daemons.empty()) {
      status(Glyph::info, t("accountNoMachines", "No computers connected yet"), false);
    } else {
      // First-run status: connected, or the next step.
      const bool connected = topology.firstRunState() == FirstRunMachineState::connected;
      auto* firstRun = new QWidget(next);
      firstRun->setObjectName(QStringLiteral("accountFirstRunStatus"));
      auto* fr = new QVBoxLayout(firstRun);
      fr->setContentsMargins(0, 6, 0, 6);
      auto* line = new QHBoxLayout;
      line->addWidget(new GlyphView(connected ? Glyph::checkCircle : Glyph::cloudOff,
                                    connected ? ColorRole::primary : ColorRole::tertiary, 20, firstRun),
                      0, Qt::AlignTop);
      auto* text = connected
                       ? new ThemedText(QStringLiteral("onbComputerConnectedReady"),
                                        QStringLiteral("Computer connected — ready to find your coding agents"),
                                        sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize, true),
                                        ColorRole::text, firstRun)
                       : new ThemedText(QStringLiteral("onbComputerNotConnectedYet"),
                                        QStringLiteral("Computer isn't connected yet — run the install command on it "
                                                       "and keep that terminal open."),
                                        sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize, true),
                                        ColorRole::text, firstRun);
      line->addWidget(text, 1);
      fr->addLayout(line);
      auto* action = connected ? new AppButton(ButtonVariant::filled, Glyph::terminal,
                                               t("onbFindCodingAgents", "Find coding agents"), firstRun)
                               : new AppButton(ButtonVariant::outlined, Glyph::paste,
                                               t("onbShowInstallCommand", "Show install command"), firstRun);
      action->setObjectName(QStringLiteral("accountFirstRunAction"));
      const AccountPageParts parts = c.read(accountPagePartsProvider);
      if (connected) {
        connect(action, &QAbstractButton::clicked, this, [this] { spawn(_findCodingAgents(), "find coding agents"); });
      } else {
        // The button stays visible but disabled when no factory for the install screen is
        // supplied.
        action->setEnabled(static_cast<bool>(parts.installCommandScreen));
        // The factory is copied into the handler because parts is local to this block and the
        // click comes after render has returned. The navigator is looked up at click time and may
        // be absent.
        connect(action, &QAbstractButton::clicked, this, [this, make = parts.installCommandScreen] {
          Navigator* nav = Navigator::of(this);
          if (nav && make) (void)nav->push(make(), QStringLiteral("installCommand"));
        });
      }
      fr->addWidget(action, 0, Qt::AlignLeft);
      column->addWidget(firstRun);

      auto* tile = new ExpansionTile(Glyph::tune, t("onbDiagnostics", "Diagnostics"), next);
      tile->setObjectName(QString::fromLatin1(kAccountDiagnosticsTileName));
      tile->setBody(new AccountMeshGraph(topology));
      tile->setExpanded(diagnosticsOpen_);
      column->addWidget(tile);
      if (!machines.empty()) {
        // The rows show each machine's auto-update switch and whether a newer build ships.
        (void)c.watch(daemonAutoUpdateProvider);
        (void)c.watch(latestDaemonBuildProvider);
      }
      // _machineRow fetches its providers with read, which doesn't subscribe. The watches made in
      // this method are what rebuild the rows when the hub's snapshot, a switch or the latest
      // build changes.
      for (const AccountMachineInfo& machine : machines) column->addWidget(_machineRow(c, machine));
    }
  }
  // The old content goes once its replacement is complete; on the first render the pointer is null
  // and the delete does nothing. The new widget has no parent until it is added to the layout.
  delete content_;
  content_ = next;
  rows_->addWidget(content_);
}

// Matches one account machine by id against the hub's snapshot and the auto-update list. Either
// may lack it, in which case the row still appears, with fewer facts and fewer menu entries.
QWidget* MachinesPanel::_machineRow(Consumer& c, const AccountMachineInfo& machine) {
  auto t = [&c](const char* key, const char* fallback) {
    return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
  };
  const AccountMachinesHubView& hub = c.read(accountMachinesHubViewProvider);
  std::optional<qint64> daemonBuild;
  if (hub.snapshot) {
    for (const HubTreeMachine& m : hub.snapshot->machines) {
      // The search ends at the first node with this id, even if it reports no build; the build
      // then stays unknown.
      if (m.node == machine.machineId) {
        if (m.daemonBuild) daemonBuild = *m.daemonBuild;
        break;
      }
    }
  }
  // The list the holder has: a reload keeps the last one, a failure has none.
  const AsyncValue<QList<DaemonMachineFlagEntry>>& autoUpdates = c.read(daemonAutoUpdateProvider).state();
  std::optional<DaemonMachineFlagEntry> entry;
  if (!autoUpdates.hasError() && autoUpdates.latest()) {
    for (const DaemonMachineFlagEntry& e : *autoUpdates.latest()) {
      if (e.machineId == machine.machineId) {
        entry = e;
        break;
      }
    }
  }
  const std::optional<bool> autoUpdate = entry ? std::optional(entry->enabled) : std::nullopt;
  // Two levels can be empty: the pointer when the provider has no data, and the optional when the
  // data holds no build number. Both end up as "latest unknown", which hides the update hint.
  const std::optional<qint64>* newest = c.read(latestDaemonBuildProvider).dataOrNull();
  const std::optional<qint64> latest = newest ? *newest : std::nullopt;
  const bool revoked = machine.revokedAt.has_value();
  const bool updateAvailable = !revoked && daemonBuild && latest && *daemonBuild < *latest;
  const bool canLeave = !revoked;
  // Leaving is open to each account with active access, but wiping needs ownership or the admin
  // role.
  const bool canUninstall = !revoked && (machine.isOwner || machine.accessRole == u"admin");
  // Ownership comes from the auto-update entry here, not from the account's machine record.
  // Requiring the entry also guarantees that autoUpdate has a value where the menu text
  // dereferences it.
  const bool canAutoUpdate = entry && entry->isOwner;

  auto* row = new ListRow(revoked ? Glyph::unlink : Glyph::computer, revoked ? ColorRole::error : ColorRole::primary,
                          machine.machineId, _subtitle(revoked, daemonBuild, latest, autoUpdate));
  row->setObjectName(QStringLiteral("accountMachineRow-") + machine.machineId);
  // Revoked outranks a pending update, which outranks the check mark.
  auto* mark = new GlyphView(revoked ? Glyph::block : updateAvailable ? Glyph::update : Glyph::checkCircle,
                             revoked ? ColorRole::error : updateAvailable ? ColorRole::tertiary : ColorRole::primary, 16,
                             row);
  mark->setObjectName(QStringLiteral("accountMachineMark"));
  row->trailing()->addWidget(mark);
  std::vector<MenuEntry> entries;
  if (canAutoUpdate) {
    entries.push_back({QStringLiteral("auto-update"),
                       *autoUpdate ? QStringLiteral("Turn auto-update off") : QStringLiteral("Turn auto-update on"),
                       *autoUpdate ? Glyph::toggleOn : Glyph::toggleOff, std::nullopt});
  }
  if (canLeave) {
    entries.push_back({QStringLiteral("leave"), t("accountLeaveMachine", "Leave machine"), Glyph::signOut, ColorRole::error});
  }
  if (canUninstall) {
    entries.push_back({QStringLiteral("uninstall"), t("accountUninstallWipeNode", "Uninstall (wipe node)"),
                       Glyph::deleteForever, ColorRole::error});
  }
  if (entries.empty()) return row;
  auto* menu = new MenuButton(t("accountMachineActions", "Machine actions"), std::move(entries), row);
  menu->setObjectName(QStringLiteral("accountMachineMenu-") + machine.machineId);
  // The handler runs long after render's local records are gone, so it takes copies of the id and
  // the state instead of a reference to the machine.
  const QString id = machine.machineId;
  // The state as the menu label showed it: choosing the entry asks for its opposite. The fallback
  // has no effect on the menu, because without an entry the auto-update item isn't offered.
  const bool current = autoUpdate.value_or(true);
  menu->onChosen = [this, id, current](const QString& value) {
    if (value == u"leave") spawn(_leaveMachine(id), "leave machine");
    if (value == u"uninstall") spawn(_uninstallMachine(id), "uninstall machine");
    if (value == u"auto-update") {
      // The holder's list follows the switch, and a refused one is reloaded.
      if (Consumer* consumer = this->consumer()) {
        spawn(consumer->read(daemonAutoUpdateProvider).setEnabled(id, !current), "machine auto-update");
      }
    }
  };
  row->trailing()->addWidget(menu);
  return row;
}

// Tries to close the page back to whatever opened it and, failing that, switches tabs. Popping may
// destroy the panel during the wait, hence the guarded pointer taken beforehand.
QCoro::Task<void> MachinesPanel::_findCodingAgents() {
  const QPointer<MachinesPanel> self(this);
  Navigator* nav = Navigator::of(this);
  const bool closed = nav ? co_await nav->maybePop() : false;
  // As the Settings tab's own page there is nothing to close back to: the agents are
  // on the Work tab, so the button goes there rather than doing nothing.
  if (closed || !self) co_return;
  if (Consumer* c = self->consumer()) c->container().read(currentTabProvider).setTab(0);
}

// Not a coroutine itself: it passes on the task of _removeMachine, whose by-value parameter keeps
// the id alive in the coroutine's frame across the waits.
QCoro::Task<void> MachinesPanel::_leaveMachine(QString machineId) { return _removeMachine(std::move(machineId), false); }

QCoro::Task<void> MachinesPanel::_uninstallMachine(QString machineId) { return _removeMachine(std::move(machineId), true); }

// Asks first, then calls the server, then reloads the record and reports. After each wait self is
// tested before the panel or the container is used again, because the page can be closed while the
// dialog or the request is open.
QCoro::Task<void> MachinesPanel::_removeMachine(QString machineId, bool wipe) {
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer& container = c->container();
  const QPointer<MachinesPanel> self(this);
  AccountConfirmDialog dialog{.cancel = pageText(container, "accountCancel", "Cancel"), .acceptIsDestructive = true};
  if (wipe) {
    dialog.title = pageText(container, "accountUninstallTitle", "Uninstall and wipe computer?");
    dialog.body = QStringLiteral("This removes you from \"") + machineId +
                  QStringLiteral("\". If other accounts still use it, it is NOT wiped — you just leave. Only when you are "
                                 "the last member does it wipe the daemon (service, binary, key, state).\n\nA computer "
                                 "without root can only remove its enrollment and data; the binary and service then need a "
                                 "quick finish on the computer itself. This cannot be undone.");
    dialog.accept = pageText(container, "accountUninstall", "Uninstall");
  } else {
    dialog.title = pageText(container, "accountLeaveMachineTitle", "Leave computer?");
    dialog.body = QStringLiteral("\"") + machineId +
                  QStringLiteral("\" will be removed from this account. If other accounts also use it, the computer keeps "
                                 "running for them and its files are untouched — you just lose access. If you are the last "
                                 "one using it, its daemon is disconnected and can be re-enrolled later.");
    dialog.accept = pageText(container, "accountLeave", "Leave");
  }
  auto asked = showAccountConfirmDialog(this, std::move(dialog));
  const bool confirmed = co_await std::move(asked);
  if (!self || !confirmed) co_return;
  AuthNotifier& auth = container.read(authProvider);
  // Leaving revokes this account's access; uninstalling uses a separate call whose answer says how
  // far the wipe got.
  auto removing = wipe ? auth.uninstallMachine(machineId) : auth.revokeMachine(machineId);
  const AuthResult<Json> result = co_await std::move(removing);
  if (!self) co_return;
  // Started for failures as well as successes, so the rows follow the server's record in either
  // case. It is not awaited, and the snack doesn't wait for the reload.
  spawn(container.read(accountPageRecordsProvider).refresh(), wipe ? "account record after uninstall" : "account record after leave");
  // Returning here on a failed leave matters to the selection below, which takes result.value()
  // for a leave without testing it. A failed uninstall goes on, as it has its own wording.
  if (!wipe && !result) {
    showAccountSnack(this, QStringLiteral("Could not leave: ") + _machineLoadError(result.error().toString()));
    co_return;
  }
  const AccountMachineSnack snack = !wipe ? leaveSnack(machineId, result.value())
                                    : result ? uninstallSnack(machineId, result.value())
                                             : uninstallFailureSnack(machineId, result.error().toString());
  showAccountSnack(this, snack.text, snack.duration);
}

}  // namespace wendrake
