// The machines list: the new project names and their checks in three languages, the
// card's texts, the list's search and sorts, and deleting a machine locally or
// removing it from the account against the test hub.
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/models/connection.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/connection_search_provider.h"
#include "app/providers/connections_provider.h"
#include "app/screens/connections/connections_screen.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// validateNewSessionName returns the refusal text, or nullopt for a valid name. The same cases run
// against one list of existing names in each language, so a rule that held in only one language
// would fail here.
TEST(NewProjectNameTest, DefaultsAndChecksInThreeLanguages) {
  EXPECT_EQ(newSessionDefaultName({}), "session-1");
  EXPECT_EQ(newSessionDefaultName({"session-1", "session-2"}), "session-3");
  // The default is the lowest free number, not the count plus one: with session-1 and session-3
  // taken, counting would give session-3 again, while the gap gives session-2.
  EXPECT_EQ(newSessionDefaultName({"session-1", "session-3"}), "session-2");
  struct Case {
    const char* name;
    const char* en;  // empty: valid
    const char* ja;
    const char* zh;
  };
  // "api" is taken, so the "api" row is refused as a duplicate while "API" passes: the comparison
  // is case-sensitive.
  const QStringList existing{"api", "session-1"};
  // Nothing is trimmed, so " api" fails on its leading space instead of matching the existing
  // "api". A dot gets through the character rule and is refused by the separator rule, but a colon
  // already fails the character rule, which is why "api.v2" and "a:b" expect different texts.
  const Case cases[] = {
      {"", "Please enter a project name", "プロジェクト名を入力してください", "请输入项目名称"},
      {"my project", "Only letters, numbers, - _ . allowed", "使用できるのは英数字と - _ . のみです", "仅允许字母、数字和 - _ ."},
      {" api", "Only letters, numbers, - _ . allowed", "使用できるのは英数字と - _ . のみです", "仅允许字母、数字和 - _ ."},
      {"api.v2", "Project names cannot contain \".\" or \":\"", "プロジェクト名に \".\" と \":\" は使えません",
       "项目名称不能包含 \".\" 或 \":\""},
      {"a:b", "Only letters, numbers, - _ . allowed", "使用できるのは英数字と - _ . のみです", "仅允许字母、数字和 - _ ."},
      {"api", "Project \"api\" already exists", "プロジェクト「api」は既に存在します", "项目「api」已存在"},
      {"API", "", "", ""},
      {"work_test-1", "", "", ""},
  };
  for (const Case& c : cases) {
    const QString name = QString::fromUtf8(c.name);
    for (const auto& [lang, want] : {std::pair{"en", c.en}, std::pair{"ja", c.ja}, std::pair{"zh-Hans", c.zh}}) {
      const std::optional<QString> got = validateNewSessionName(name, existing, QString::fromLatin1(lang));
      // A valid name is checked on the optional itself. Going through value_or would make nullopt
      // equal to an empty text, and a refusal with an empty message would pass as valid.
      if (*want == '\0') {
        EXPECT_FALSE(got) << c.name << " " << lang;
      } else {
        // value_or turns a missing refusal into a readable mismatch instead of reading an empty
        // optional.
        EXPECT_EQ(got.value_or(QString()), QString::fromUtf8(want)) << c.name << " " << lang;
      }
    }
  }
}

// Ages are in seconds and round down to whole units: 90 s is 1m although it is one and a half
// minutes, and 8 days is 1w.
TEST(MachineCardTextTest, AgesBadgesAndRemovalTexts) {
  EXPECT_EQ(connectionCardAge(30), "now");
  EXPECT_EQ(connectionCardAge(90), "1m ago");
  EXPECT_EQ(connectionCardAge(3 * 3600), "3h ago");
  EXPECT_EQ(connectionCardAge(6 * 86400), "6d ago");
  EXPECT_EQ(connectionCardAge(8 * 86400), "1w ago");
  EXPECT_EQ(daemonBadgeText(true, QStringLiteral("inbound")), QStringLiteral("daemon·I"));
  EXPECT_EQ(daemonBadgeText(true, QStringLiteral("outbound")), QStringLiteral("daemon·O"));
  // Only inbound and outbound add a letter. Another direction keeps the plain badge, and a machine
  // without a daemon has no badge even when a direction is given.
  EXPECT_EQ(daemonBadgeText(true, QStringLiteral("relay")), QStringLiteral("daemon"));
  EXPECT_EQ(daemonBadgeText(false, QStringLiteral("inbound")), std::nullopt);
  struct Case {
    const char* answer;
    const char* text;
  };
  // Retirement wins over the count: the first answer still says 3 members remain, yet the text
  // speaks only of retiring. A count of 1 takes the singular, and a count of 0 reads the same as
  // an answer without the field.
  const Case cases[] = {
      {R"({"daemon_retired":true,"remaining_members":3})", "box removed (you were the last member; it has been retired)."},
      {R"({"remaining_members":2})", "box removed (still used by 2 other accounts)."},
      {R"({"remaining_members":1})", "box removed (still used by 1 other account)."},
      {R"({"remaining_members":0})", "box removed."},
      {R"({})", "box removed."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(machineRemovedText(QStringLiteral("box"), *json::parse(std::string_view(c.answer))), QString::fromUtf8(c.text));
}

// Mounts the screen with four cards: three connections saved in the preferences and one machine
// that comes from the signed-in account. The tests change provider state or start a delete, let
// the harness settle, then read the widgets, the secret store and the hub's request log.
class ConnectionsScreenTest : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    accountId = accounts.addUser(QStringLiteral("ada"), QStringLiteral("pw"));
    accounts.addMachine(accountId, QStringLiteral("box-1"));
    Json saved = Json::array();
    for (const char* name : {"zeta", "Alpha", "beta"}) {
      Connection c;
      c.id = QStringLiteral("local-") + QString::fromLatin1(name);
      c.name = QString::fromLatin1(name);
      // The time depends on the name's length, so zeta and beta share 1004 and Alpha gets 1005.
      c.createdAt = QDateTime::fromSecsSinceEpoch(1000 + std::strlen(name));
      saved.push_back(c.toJson());
    }
    // The saved list has to be in the preferences before connectionsProvider is first read below.
    ASSERT_TRUE(prefs->setString(QString::fromLatin1(kConnectionsPreferenceKey), QString::fromStdString(json::dump(saved))));
    connectSignedInAs(QStringLiteral("ada"));
    // The callback does nothing; the subscription itself is what counts, and it is held in record
    // until TearDown.
    record = container->listen(accountInfoProvider, [](const auto&) {});
    // The account's machine arrives asynchronously under the id "account-machine-" plus its name.
    // Mounting only after it is listed lets the tests count on four cards from the start.
    ASSERT_TRUE(settle([&] { return container->read(connectionsProvider).getById(QStringLiteral("account-machine-box-1")).has_value(); }, 8000));
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(900, 700));
    screen = harness->mount(new ConnectionsScreen);
    harness->settle();
  }
  // The harness was built on the container, so it goes first, then the subscription, and only then
  // the base fixture. After the reset the screen pointer must not be used.
  void TearDown() override {
    harness.reset();
    record = {};
    HubPeripheryTest::TearDown();
  }

  // Ids of the visible cards in widget tree order, which the sort test compares with the expected
  // order. Hidden cards are left out, so a filtered card does not count. The 16 is the length of
  // "connection-card-" and must change with that prefix.
  QStringList cardIds() {
    QStringList out;
    for (QWidget* w : harness->window().findChildren<QWidget*>()) {
      if (w->objectName().startsWith(QStringLiteral("connection-card-")) && w->isVisible())
        out << w->objectName().mid(16);
    }
    return out;
  }
  // The dialog is opened by a task that is still running, so the harness is pumped until the
  // confirm button exists. Returns false if it never appears or the click fails.
  bool confirm() {
    if (!settle([&] { harness->settle(); return harness->find<QWidget>(QStringLiteral("grid-dialog-confirm")) != nullptr; }))
      return false;
    return harness->click(QStringLiteral("grid-dialog-confirm"));
  }
  QString snackText() {
    OverlayHost* host = OverlayHost::of(screen);
    const SnackBar* bar = host ? host->snackBars().current() : nullptr;
    return bar ? bar->text : QString();
  }

  QString accountId;
  ProviderSubscription record;
  std::unique_ptr<testing::WidgetHarness> harness;
  ConnectionsScreen* screen = nullptr;
};

TEST_F(ConnectionsScreenTest, SearchAndEachSortOrderTheCards) {
  harness->renderToPng(QStringLiteral("connections-list"));
  EXPECT_EQ(cardIds().size(), 4);
  container->read(connectionSortProvider).set(ConnectionSortOption::nameAsc);
  harness->settle();
  // "beta" comes before "box-1" on the second letter, so local and account machines are sorted as
  // one list.
  EXPECT_EQ(cardIds(), (QStringList{"local-Alpha", "local-beta", "account-machine-box-1", "local-zeta"})) << "UTF-16 order: upper case first";
  container->read(connectionSortProvider).set(ConnectionSortOption::nameDesc);
  harness->settle();
  EXPECT_EQ(cardIds().front(), "local-zeta");
  // Unlike the sort, the search ignores case: "ALP" finds "Alpha".
  container->read(connectionSearchProvider).set(QStringLiteral("ALP"));
  harness->settle();
  EXPECT_EQ(cardIds(), QStringList{"local-Alpha"});
  // A query without a match leads to the clear button, which has to bring all four cards back.
  container->read(connectionSearchProvider).set(QStringLiteral("nothing"));
  harness->settle();
  ASSERT_TRUE(harness->click(QStringLiteral("connections-clear-search")));
  harness->settle();
  EXPECT_EQ(cardIds().size(), 4);
}

TEST_F(ConnectionsScreenTest, TheNewProjectDialogRefusesTmuxSeparatorsAndStaysOpen) {
  const QString card = QStringLiteral("connection-card-account-machine-box-1");
  auto* expand = harness->find<QWidget>(card);
  ASSERT_NE(expand, nullptr);
  QWidget* chevron = nullptr;
  // Searched inside this card only, so the click is sure to open the account machine and not
  // another card.
  for (QWidget* w : expand->findChildren<QWidget*>(QStringLiteral("connection-expand"))) chevron = w;
  ASSERT_NE(chevron, nullptr);
  QTest::mouseClick(chevron, Qt::LeftButton);
  harness->settle();
  ASSERT_TRUE(harness->click(QStringLiteral("connection-new-project")));
  ASSERT_TRUE(settle([&] { harness->settle(); return harness->find<QWidget>(QStringLiteral("new-session-dialog")) != nullptr; }));
  auto* field = harness->find<QLineEdit>(QStringLiteral("new-session-name"));
  ASSERT_NE(field, nullptr);
  // The field is prefilled with the first default name, as no session-1 is taken on this machine.
  EXPECT_EQ(field->text(), QStringLiteral("session-1"));
  field->setText(QStringLiteral("api:v2"));
  ASSERT_TRUE(harness->click(QStringLiteral("new-session-create")));
  harness->settle();
  auto* error = harness->find<QLabel>(QStringLiteral("new-session-error"));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
  // Only the presence of a text is checked here; the wording for each language is covered by
  // NewProjectNameTest.
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_NE(harness->find<QWidget>(QStringLiteral("new-session-dialog")), nullptr) << "the dialog stays open";
  harness->renderToPng(QStringLiteral("connections-new-project-error"));
  EXPECT_TRUE(hub.messagesOfType(QStringLiteral("run_routine")).empty()) << "nothing is created";
}

TEST_F(ConnectionsScreenTest, ALocalDeleteClearsEverySecretAndCallsNoHub) {
  // Secrets are stored under a prefix plus the connection id. All three are seeded so that finding
  // them gone afterwards proves they were deleted.
  for (const char* prefix : {"password_", "privatekey_", "passphrase_"})
    secure.entries()[QString::fromLatin1(prefix) + QStringLiteral("local-beta")] = QStringLiteral("s");
  // Started without waiting, because the delete cannot finish until confirm() has clicked its
  // dialog; done turns true when the task ends.
  auto done = testing::start(screen->deleteConnection(*container->read(connectionsProvider).getById(QStringLiteral("local-beta"))));
  ASSERT_TRUE(confirm());
  ASSERT_TRUE(settle([&] { harness->settle(); return *done; }));
  for (const char* prefix : {"password_", "privatekey_", "passphrase_"})
    EXPECT_FALSE(secure.entries().count(QString::fromLatin1(prefix) + QStringLiteral("local-beta"))) << prefix;
  EXPECT_FALSE(container->read(connectionsProvider).getById(QStringLiteral("local-beta")));
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/auth/daemons/box-1/revoke")).empty());
  EXPECT_EQ(snackText(), "beta deleted");
}

TEST_F(ConnectionsScreenTest, RemovingFromTheAccountRevokesOnceClearsSecretsAndReportsTheHub) {
  const QString id = QStringLiteral("account-machine-box-1");
  for (const char* prefix : {"password_", "privatekey_", "passphrase_"})
    secure.entries()[QString::fromLatin1(prefix) + id] = QStringLiteral("s");
  // Set before the delete starts, as the count in the hub's answer ends up in the snack bar: 2
  // gives "still used by 2 other accounts".
  accounts.setMachineRemovalAnswer(QStringLiteral("box-1"), Json{{"remaining_members", 2}});
  auto done = testing::start(screen->deleteConnection(*container->read(connectionsProvider).getById(id)));
  ASSERT_TRUE(confirm());
  ASSERT_TRUE(settle([&] { harness->settle(); return *done; }, 8000));
  // Exactly one request: a second revoke for the same removal would fail here.
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/v1/auth/daemons/box-1/revoke")).size(), 1u);
  for (const char* prefix : {"password_", "privatekey_", "passphrase_"})
    EXPECT_FALSE(secure.entries().count(QString::fromLatin1(prefix) + id)) << prefix;
  EXPECT_EQ(snackText(), "box-1 removed (still used by 2 other accounts).");
}

}  // namespace
}  // namespace wendrake
