#include <gtest/gtest.h>

#include <QMenu>

#include <QLineEdit>

#include "app/components/app_text_field.h"
#include "app/components/list_row.h"
#include "app/components/menu_button.h"
#include "app/components/themed_text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/daemon_auto_update_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/navigation_history_provider.h"
#include "app/screens/settings/account_devices_panel.h"
#include "app/screens/settings/account_dialogs.h"
#include "app/screens/settings/account_machines_panel.h"
#include "app/screens/settings/account_page_records.h"
#include "app/screens/settings/account_screen.h"
#include "app/services/keychain/secure_storage.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"
#include "tests/peers/hub_accounts.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

TEST(AccountDeviceAge, RelativeAgeOnTheInjectedClock) {
  FakeClock clock;
  const qint64 now = clock.wallSeconds();
  struct Case {
    qint64 ago;
    const char* text;
  };
  const Case cases[] = {{59, "just now"}, {60, "1m ago"},    {3599, "59m ago"}, {3600, "1h ago"},
                        {86399, "23h ago"}, {86400, "1d ago"}, {-500, "just now"}};
  for (const Case& c : cases) EXPECT_EQ(DevicesPanel::_relativeAge(now - c.ago), QString::fromUtf8(c.text)) << c.ago;
  EXPECT_EQ(DevicesPanel::_deviceSubtitle({.deviceId = "d", .createdAt = now - 90 * 60}), QStringLiteral("Registered 1h ago"));
  EXPECT_EQ(DevicesPanel::_deviceSubtitle({.deviceId = "d", .lastSeen = now + 30}), QStringLiteral("Last seen just now"));
  EXPECT_EQ(DevicesPanel::_deviceSubtitle({.deviceId = "d", .lastSeen = now, .revokedAt = now}), QStringLiteral("Removed"));
}

TEST(AccountDeviceErrors, RenameMessagesAndLoadErrors) {
  struct Case {
    const char* text;
    const char* rename;
    const char* load;
  };
  const Case cases[] = {
      {"AuthHttpError(400): device_name_required", "Enter a device name", "device_name_required"},
      {"AuthHttpError(404): device_not_found", "Device is no longer available", "device_not_found"},
      {"AuthHttpError(401): missing_bearer", "Sign in again", "missing_bearer"},
      {"AuthHttpError(401): missing_account_session", "Sign in again", "missing_account_session"},
      {"AuthHttpError(500): boom", "boom", "boom"},
      {"AuthHttpError(500): ", "AuthHttpError(500): ", "AuthHttpError(500): "},
      {"connection refused", "connection refused", "connection refused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DevicesPanel::_renameErrorMessage(QString::fromUtf8(c.text)), QString::fromUtf8(c.rename)) << c.text;
    EXPECT_EQ(MachinesPanel::_machineLoadError(QString::fromUtf8(c.text)), QString::fromUtf8(c.load)) << c.text;
  }
}

TEST(AccountMachineTexts, SubtitleLeaveAndUninstallSnacks) {
  EXPECT_EQ(MachinesPanel::_subtitle(false, 120, 121, false),
            QStringLiteral("Access active · daemon build 120 · update available (121) · auto-update off"));
  EXPECT_EQ(MachinesPanel::_subtitle(false, 121, 121, true), QStringLiteral("Access active · daemon build 121"));
  EXPECT_EQ(MachinesPanel::_subtitle(false, std::nullopt, 121, std::nullopt), QStringLiteral("Access active"));
  EXPECT_EQ(MachinesPanel::_subtitle(true, 120, 121, false), QStringLiteral("Access revoked"));

  struct Case {
    bool uninstall;
    Json answer;
    const char* text;
    std::optional<Millis> duration;
  };
  const Case cases[] = {
      {false, Json{{"daemon_retired", true}}, "Left m1 (you were the last member; it has been retired).", std::nullopt},
      {false, Json::object(), "Left m1.", std::nullopt},
      {false, Json{{"remaining_members", 1}}, "Left m1 (still used by 1 other account).", std::nullopt},
      {false, Json{{"remaining_members", 2}}, "Left m1 (still used by 2 other accounts).", std::nullopt},
      {true, Json{{"uninstall", "left_only"}, {"remaining_members", 1}},
       "m1 is still used by 1 other account, so it was NOT wiped — you just left it. It can only be wiped once everyone "
       "leaves.",
       8000ms},
      {true, Json{{"uninstall", "retired_offline"}},
       "m1 was offline, so it was retired but its files were not wiped. Bring it online and uninstall, or run "
       "\"wendrake-daemon uninstall\" on the computer.",
       8000ms},
      {true, Json{{"partial", true}},
       "m1 deregistered and its data removed, but it lacks root to delete the daemon binary/service — run "
       "\"wendrake-daemon uninstall\" on the machine to finish.",
       8000ms},
      {true, Json::object(), "Uninstalling m1…", 4000ms},
  };
  for (const Case& c : cases) {
    const AccountMachineSnack snack = c.uninstall ? MachinesPanel::uninstallSnack(QStringLiteral("m1"), c.answer)
                                                  : MachinesPanel::leaveSnack(QStringLiteral("m1"), c.answer);
    EXPECT_EQ(snack.text, QString::fromUtf8(c.text));
    EXPECT_EQ(snack.duration, c.duration) << c.text;
  }
  EXPECT_EQ(MachinesPanel::uninstallFailureSnack("m1", "AuthHttpError(409): daemon_offline").text,
            QStringLiteral("m1 is offline — use Deregister instead, or bring it online to uninstall remotely."));
  EXPECT_EQ(MachinesPanel::uninstallFailureSnack("m1", "AuthHttpError(504): daemon_unreachable").text,
            QStringLiteral("m1 could not be reached. Try again in a moment."));
  EXPECT_EQ(MachinesPanel::uninstallFailureSnack("m1", "AuthHttpError(401): missing_account_session").text,
            QStringLiteral("Could not uninstall: missing_account_session"));
}

// The account page signed in over the test hub.
class AccountCardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(hub.listen(), 0);
    accountId = accounts.addUser(QStringLiteral("ada"), QStringLiteral("correct horse"));
    accounts.addMachine(accountId, QStringLiteral("studio-mac"));
    accounts.addMachine(accountId, QStringLiteral("shared-box"));
    accounts.setMachineAccess(accountId, QStringLiteral("shared-box"), QStringLiteral("member"), false);
    harness = std::make_unique<testing::WidgetHarness>(
        std::vector<Override>{
            overrideWith(authProvider,
                         [this](Ref&) {
                           return std::make_unique<AuthNotifier>(AuthNotifier::Deps{
                               .secureStore = &store,
                               .hubUrl = [this] { return hub.wsUrl(); },
                               .secureStorage = std::make_shared<SecureStorageService>(store, false)});
                         }),
            overrideWithValue(hubUrlProvider, hub.wsUrl()),
            overrideWithValue(accountMachinesHubViewProvider, hubView),
        },
        QSize(560, 1400));
    auth = &harness->container().read(authProvider);
    ASSERT_TRUE(testing::waitFor([&] { return auth->state().status == AuthStatus::unauthenticated; }));
    spawn(auth->login(QStringLiteral("ada"), QStringLiteral("correct horse"), QStringLiteral("Desk")), "sign in");
    ASSERT_TRUE(testing::waitFor([&] { return auth->state().status == AuthStatus::authenticated; }));
    page = harness->mount(new AccountScreen);
    ASSERT_TRUE(testing::waitFor([&] {
      harness->settle();
      return harness->find(QStringLiteral("accountDeviceRow-") + *auth->state().deviceId) != nullptr;
    }));
  }

  QString snack() {
    OverlayHost* host = OverlayHost::of(page);
    const SnackBar* bar = host ? host->snackBars().current() : nullptr;
    return bar ? bar->text : QString();
  }
  MenuButton* menu(const QString& name) { return harness->find<MenuButton>(name); }
  QStringList labels(MenuButton* button) {
    QStringList out;
    for (const MenuEntry& e : button->entries()) out << e.label;
    return out;
  }
  // Picks `value` in the menu, then accepts the dialog that opens.
  // By name: waiting may rebuild the rows, and with them the menu button.
  void chooseAndAccept(const QString& menuName, const QString& value) {
    // A dialog answered before may still be leaving; its button would take the click.
    ASSERT_TRUE(testing::waitFor([&] {
      harness->settle();
      clock.advance(Millis(20));
      return harness->find(QString::fromLatin1(kAccountDialogAcceptName)) == nullptr;
    }));
    MenuButton* button = menu(menuName);
    ASSERT_TRUE(button) << menuName.toStdString();
    button->onChosen(value);
    ASSERT_TRUE(testing::waitFor([&] {
      harness->settle();
      return harness->find(QString::fromLatin1(kAccountDialogAcceptName)) != nullptr;
    }));
    ASSERT_TRUE(harness->click(QString::fromLatin1(kAccountDialogAcceptName)));
  }

  AccountMachinesHubView hubView;
  FakeClock clock;
  peers::TestHub hub;
  peers::HubAccounts accounts{hub};
  FakeSecureStore store;
  QString accountId;
  std::unique_ptr<testing::WidgetHarness> harness;
  AuthNotifier* auth = nullptr;
  AccountScreen* page = nullptr;
};

TEST_F(AccountCardsTest, RenameAndRemoveDevices) {
  const QString self = *auth->state().deviceId;
  // This device: the badge and "Rename" only.
  auto* mine = harness->find<ListRow>(QStringLiteral("accountDeviceRow-") + self);
  ASSERT_TRUE(mine);
  // No meta-object of its own: looked for by type.
  bool badge = false;
  for (QWidget* w : mine->findChildren<QWidget*>()) badge = badge || dynamic_cast<TinyBadge*>(w) != nullptr;
  EXPECT_TRUE(badge);
  EXPECT_EQ(labels(menu(QStringLiteral("accountDeviceMenu-") + self)), QStringList{QStringLiteral("Rename")});

  menu(QStringLiteral("accountDeviceMenu-") + self)->onChosen(QStringLiteral("rename"));
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return harness->find(QString::fromLatin1(kAccountDialogFieldName)) != nullptr;
  }));
  auto* field = harness->find<AppTextField>(QString::fromLatin1(kAccountDialogFieldName));
  EXPECT_EQ(field->text(), QStringLiteral("Desk"));
  field->lineEdit()->setText(QStringLiteral("  Studio laptop "));
  ASSERT_TRUE(harness->click(QString::fromLatin1(kAccountDialogAcceptName)));
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    auto* row = harness->find<ListRow>(QStringLiteral("accountDeviceRow-") + self);
    return row && row->title()->text() == u"Studio laptop";
  }));
  const auto patches = hub.requestsTo(QStringLiteral("/v1/auth/devices/") + self);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].json().value_or(Json::object()).value("device_name", ""), "Studio laptop");

  // A second install of the account, which the hub then no longer knows.
  const QString other = QStringLiteral("dev_other");
  accounts.seedSession(QStringLiteral("ada"), other);
  spawn(harness->container().read(accountPageRecordsProvider).refresh(), "reload");
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return menu(QStringLiteral("accountDeviceMenu-") + other) != nullptr;
  }));
  EXPECT_EQ(labels(menu(QStringLiteral("accountDeviceMenu-") + other)),
            (QStringList{QStringLiteral("Rename"), QStringLiteral("Remove device")}));
  accounts.scriptNext(QStringLiteral("/v1/auth/devices/") + other,
                      peers::HubResponse::error(404, QStringLiteral("device_not_found")));
  chooseAndAccept(QStringLiteral("accountDeviceMenu-") + other, QStringLiteral("revoke"));
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return !snack().isEmpty();
  }));
  EXPECT_EQ(snack(), QStringLiteral("Could not remove device: Device is no longer available"));
}

TEST_F(AccountCardsTest, LeaveAndUninstallComputers) {
  // A member may leave but not wipe; an owner may do both.
  EXPECT_EQ(labels(menu(QStringLiteral("accountMachineMenu-shared-box"))), QStringList{QStringLiteral("Leave machine")});
  EXPECT_EQ(labels(menu(QStringLiteral("accountMachineMenu-studio-mac"))),
            (QStringList{QStringLiteral("Leave machine"), QStringLiteral("Uninstall (wipe node)")}));

  accounts.setMachineRemovalAnswer(QStringLiteral("shared-box"), Json{{"remaining_members", 2}});
  chooseAndAccept(QStringLiteral("accountMachineMenu-shared-box"), QStringLiteral("leave"));
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return !snack().isEmpty();
  }));
  EXPECT_EQ(snack(), QStringLiteral("Left shared-box (still used by 2 other accounts)."));
  // The record is read again: the machine now shows as revoked, without a menu.
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    auto* row = harness->find<ListRow>(QStringLiteral("accountMachineRow-shared-box"));
    return row && row->subtitle()->text() == u"Access revoked";
  }));
  EXPECT_FALSE(menu(QStringLiteral("accountMachineMenu-shared-box")));

  OverlayHost::of(page)->snackBars().clear();
  accounts.scriptNext(QStringLiteral("/v1/auth/daemons/studio-mac/uninstall"),
                      peers::HubResponse::error(409, QStringLiteral("daemon_offline")));
  chooseAndAccept(QStringLiteral("accountMachineMenu-studio-mac"), QStringLiteral("uninstall"));
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return !snack().isEmpty();
  }));
  EXPECT_EQ(snack(), QStringLiteral("studio-mac is offline — use Deregister instead, or bring it online to uninstall remotely."));
}

// The hub reports one of the account's computers up, so the page shows it connected.
class AccountCardsConnectedTest : public AccountCardsTest {
 protected:
  AccountCardsConnectedTest() {
    HubTreeMachine up;
    up.node = QStringLiteral("studio-mac");
    up.daemonUp = true;
    up.reachable = true;
    hubView.healthy = true;
    hubView.snapshot = HubTreeSnapshot{.generation = 1, .machines = {up}};
  }
};

TEST_F(AccountCardsConnectedTest, FindCodingAgentsFromTheSettingsTabGoesToTheWorkTab) {
  // The page is the tab's own root here, so there is nothing to close back to.
  harness->container().read(currentTabProvider).setTab(3);
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return harness->find(QStringLiteral("accountFirstRunAction")) != nullptr;
  }));
  ASSERT_TRUE(harness->click(QStringLiteral("accountFirstRunAction")));
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return harness->container().read(currentTabProvider).state() == 0;
  }));
}

// The hub reports one computer's daemon build and ships a newer one.
class AccountCardsBuildsTest : public AccountCardsTest {
 protected:
  AccountCardsBuildsTest() {
    HubTreeMachine studio;
    studio.node = QStringLiteral("studio-mac");
    studio.daemonBuild = 120;
    hubView.snapshot = HubTreeSnapshot{.generation = 1, .machines = {studio}};
    hub.route("GET", QStringLiteral("/update/daemon/manifest"), [](const peers::HubRequest&) {
      return peers::HubResponse::json(Json{{"payload", Json{{"build", 121}}}});
    });
  }
  QString subtitleOf(const QString& machine) {
    auto* row = harness->find<ListRow>(QStringLiteral("accountMachineRow-") + machine);
    return row ? row->subtitle()->text() : QString();
  }
  bool shows(const QString& machine, const QString& subtitle) {
    return testing::waitFor([&] {
      harness->settle();
      return subtitleOf(machine) == subtitle;
    });
  }
};

TEST_F(AccountCardsBuildsTest, RowsShowAutoUpdateAndTheNewestBuildAndSwitchIt) {
  accounts.setMachineAccess(accountId, QStringLiteral("studio-mac"), QStringLiteral("owner"), true);
  accounts.setMachineKey(accountId, QStringLiteral("studio-mac"), "auto_update_enabled", false);
  spawn(harness->container().read(accountPageRecordsProvider).refresh(), "reload");
  harness->container().invalidate(daemonAutoUpdateProvider);
  const QString newer = QStringLiteral("Access active · daemon build 120 · update available (121)");
  ASSERT_TRUE(shows(QStringLiteral("studio-mac"), newer + QStringLiteral(" · auto-update off")));
  EXPECT_EQ(labels(menu(QStringLiteral("accountMachineMenu-studio-mac"))).value(0), QStringLiteral("Turn auto-update on"));
  // No build known and not the owner's: no switch.
  EXPECT_EQ(subtitleOf(QStringLiteral("shared-box")), QStringLiteral("Access active"));
  EXPECT_EQ(labels(menu(QStringLiteral("accountMachineMenu-shared-box"))), QStringList{QStringLiteral("Leave machine")});

  const QString put = QStringLiteral("/v1/auth/daemons/studio-mac/auto-update");
  menu(QStringLiteral("accountMachineMenu-studio-mac"))->onChosen(QStringLiteral("auto-update"));
  ASSERT_TRUE(shows(QStringLiteral("studio-mac"), newer));
  ASSERT_EQ(hub.requestsTo(put).size(), 1u);
  EXPECT_EQ(hub.requestsTo(put)[0].json().value_or(Json::object()).value("enabled", Json()), Json(true));
  EXPECT_EQ(labels(menu(QStringLiteral("accountMachineMenu-studio-mac"))).value(0), QStringLiteral("Turn auto-update off"));

  // A switch the hub refuses is undone by reading the list again.
  accounts.scriptNext(put, peers::HubResponse::error(500, QStringLiteral("boom")));
  const std::size_t reads = hub.requestsTo(QStringLiteral("/v1/auth/me")).size();
  menu(QStringLiteral("accountMachineMenu-studio-mac"))->onChosen(QStringLiteral("auto-update"));
  ASSERT_TRUE(testing::waitFor([&] {
    harness->settle();
    return hub.requestsTo(put).size() == 2u && hub.requestsTo(QStringLiteral("/v1/auth/me")).size() > reads &&
           !harness->container().state(daemonAutoUpdateProvider).isLoading() && subtitleOf(QStringLiteral("studio-mac")) == newer;
  }));
  EXPECT_EQ(labels(menu(QStringLiteral("accountMachineMenu-studio-mac"))).value(0), QStringLiteral("Turn auto-update off"));
}

}  // namespace
}  // namespace wendrake
