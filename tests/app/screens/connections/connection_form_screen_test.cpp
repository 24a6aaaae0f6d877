// The manual connection form: every field's check (the folded ones too), the record
// it builds, and a save and an edit that round-trip through the stored list.
#include <QComboBox>
#include <QLineEdit>
#include <QUuid>

#include "app/screens/connections/connection_form_screen.h"
#include "runtime/storage/preference_store.h"
#include "tests/app/screens/pairing/onboarding_fixture.h"

namespace wendrake {
namespace {

TEST(ConnectionFormChecks, EachFieldAcceptsAndRefuses) {
  struct Row {
    const char* field;
    const char* text;
    const char* error;  // empty: passes
  };
  const Row rows[] = {
      {"name", "", "Please enter a name"},
      {"name", "Lab", ""},
      {"port", "", ""},
      {"port", "0", "Invalid port"},
      {"port", "1", ""},
      {"port", "65535", ""},
      {"port", "65536", "Invalid port"},
      {"port", "70000", "Invalid port"},
      {"port", "80a", "Invalid port"},
      {"url", "", ""},
      {"url", "ws://lab:7070/", ""},
      {"url", "  wss://lab.example/ws  ", ""},
      {"url", "http://lab:7070/", "Use ws:// or wss:// with a host"},
      {"url", "ws:///nohost", "Use ws:// or wss:// with a host"},
      {"deep", "mac book", "No spaces allowed (use hyphens or underscores)"},
      {"deep", "mac-book", ""},
      {"hub", "lab node", "No spaces allowed (use hyphens or underscores)"},
      {"daemon", "my laptop", "No spaces allowed (use hyphens or underscores)"},
      {"daemon", "my_laptop", ""},
  };
  for (const Row& row : rows) {
    // Starts from a form that passes, with a valid name, so the field under test is the only one
    // that can fail.
    ConnectionFormValues v{.name = QStringLiteral("Lab")};
    const QString text = QString::fromLatin1(row.text);
    const std::string field = row.field;
    std::optional<QString>* got = nullptr;
    ConnectionFormErrors errors;
    if (field == "name") v.name = text;
    if (field == "port") v.daemonPort = text;
    if (field == "url") v.directDaemonWsUrl = text;
    if (field == "deep") v.deepLinkId = text;
    if (field == "hub") v.hubNodeName = text;
    if (field == "daemon") v.daemonId = text;
    errors = checkConnectionForm(v);
    // Points at the error of the field under test and is set only after `errors` has its result.
    // The three id fields share one message, so reading the right member matters.
    got = field == "name"   ? &errors.name
          : field == "port" ? &errors.daemonPort
          : field == "url"  ? &errors.directDaemonWsUrl
          : field == "deep" ? &errors.deepLinkId
          : field == "hub"  ? &errors.hubNodeName
                            : &errors.daemonId;
    // A passing field has no error text, which value_or turns into the empty string used in the
    // table.
    EXPECT_EQ(got->value_or(QString()), QString::fromLatin1(row.error)) << row.field << " \"" << row.text << '"';
    // Ties the summary to the single field: a passing row must leave no error anywhere in the
    // form.
    EXPECT_EQ(errors.any(), row.error[0] != '\0') << row.field << " \"" << row.text << '"';
  }
}

TEST(ConnectionFormChecks, BuildsTrimmedRecordsAndKeepsWhatAnEditMustKeep) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'767'225'600'000);
  // Each text carries spaces or is blank, to show what the record keeps: " 7070 " becomes the
  // number 7070, and a daemon id of spaces only becomes no id instead of an empty one. The values
  // name no route policy, and the record comes out as direct with hub fallback.
  ConnectionFormValues v{.name = QStringLiteral(" Lab "),
                         .daemonPort = QStringLiteral(" 7070 "),
                         .directDaemonWsUrl = QStringLiteral("  wss://lab.example/ws "),
                         .daemonId = QStringLiteral("  "),
                         .deepLinkId = QStringLiteral("lab"),
                         .hubNodeName = QString()};
  const Connection fresh = connectionFromForm(v, QStringLiteral("id-1"), std::nullopt, now);
  EXPECT_EQ(fresh.name, QStringLiteral("Lab"));
  EXPECT_EQ(fresh.daemonPort, 7070);
  EXPECT_EQ(fresh.directDaemonWsUrl, QStringLiteral("wss://lab.example/ws"));
  EXPECT_EQ(fresh.daemonId, std::nullopt);
  EXPECT_EQ(fresh.hubNodeName, std::nullopt);
  EXPECT_EQ(fresh.createdAt, now);
  EXPECT_EQ(fresh.lastConnectedAt, std::nullopt);
  EXPECT_EQ(fresh.daemonRoutePolicy, DaemonRoutePolicy::directWithHubFallback);

  Connection stored = fresh;
  // Both times are moved away from `now`, so an edit that stamped the record afresh would be
  // noticed.
  stored.createdAt = now.addDays(-3);
  stored.lastConnectedAt = now.addDays(-1);
  // The same form texts, but with the stored record passed in: its creation and last connection
  // times win over `now`.
  const Connection edited = connectionFromForm(v, stored.id, stored, now);
  EXPECT_EQ(edited.createdAt, stored.createdAt);
  EXPECT_EQ(edited.lastConnectedAt, stored.lastConnectedAt);
}

class ConnectionFormTest : public testing::OnboardingTest {
 protected:
  // Takes the field's name without its "Edit" ending, which is added here to get the object name
  // of the line edit.
  QLineEdit* edit(const char* name) const {
    return harness->find<QLineEdit>(QString::fromLatin1(name) + QStringLiteral("Edit"));
  }
  // Reads the preference store itself instead of asking the screen, so it shows what was really
  // saved. A missing or unreadable text gives an empty list, and elements that don't parse as a
  // connection are left out, so the sizes checked below count readable records.
  std::vector<Connection> stored() const {
    std::vector<Connection> out;
    const std::optional<QString> text = prefs->getString(QString::fromLatin1(kConnectionsPreferenceKey));
    if (!text) return out;
    for (const Json& element : json::parse(text->toStdString()).value_or(Json::array())) {
      if (auto c = Connection::fromJson(element)) out.push_back(c.value());
    }
    return out;
  }
};

TEST_F(ConnectionFormTest, AFoldedFieldThatFailsOpensTheFoldAndSavesNothing) {
  auto* form = mountPage(new ConnectionFormScreen);
  // The fold must be closed at first, or its being open after the save would prove nothing.
  ASSERT_FALSE(form->advancedShown());
  edit("connectionFormName")->setText(QStringLiteral("Lab"));
  // One range error, hidden in the folded part. The valid name leaves the port as the only reason
  // for the save to be refused.
  edit("connectionFormPort")->setText(QStringLiteral("70000"));
  ASSERT_TRUE(harness->click(QStringLiteral("connectionFormSave")));
  harness->settle();
  EXPECT_TRUE(form->advancedShown());
  EXPECT_TRUE(edit("connectionFormPort")->isVisible());
  // The form is still the current page and the store is empty, so the refused save neither left
  // the form nor wrote a partial record.
  EXPECT_TRUE(navigator->isCurrent(form));
  EXPECT_TRUE(stored().empty());
  harness->renderToPng(QStringLiteral("connection-form-failed-check"));
}

TEST_F(ConnectionFormTest, SaveAndEditRoundTripThroughTheStoredList) {
  auto* form = mountPage(new ConnectionFormScreen);
  edit("connectionFormName")->setText(QStringLiteral("Lab"));
  edit("connectionFormPort")->setText(QStringLiteral("7070"));
  edit("connectionFormDirectUrl")->setText(QStringLiteral(" ws://10.0.0.5:7070/ "));
  edit("connectionFormDeepLinkId")->setText(QStringLiteral("lab"));
  ASSERT_TRUE(harness->click(QStringLiteral("connectionFormSave")));
  // Waits for both effects, the page gone and the record stored, as the click alone doesn't show
  // that either has happened.
  ASSERT_TRUE(advanceUntil([&] { return !navigator->isCurrent(form) && stored().size() == 1; }));
  const Connection saved = stored().front();
  EXPECT_EQ(saved.name, QStringLiteral("Lab"));
  EXPECT_EQ(saved.daemonPort, 7070);
  EXPECT_EQ(saved.directDaemonWsUrl, QStringLiteral("ws://10.0.0.5:7070/"));
  EXPECT_EQ(saved.deepLinkId, QStringLiteral("lab"));
  EXPECT_EQ(saved.daemonRoutePolicy, DaemonRoutePolicy::directWithHubFallback);
  // QUuid::fromString gives a null UUID for text it can't read, so this checks that the new id is
  // a well-formed one.
  EXPECT_FALSE(QUuid::fromString(saved.id).isNull());

  // Opened with only the id, so the texts it shows must come from the stored list.
  auto* editing = mountPage(new ConnectionFormScreen(saved.id));
  EXPECT_TRUE(editing->advancedShown());  // it has advanced texts
  EXPECT_EQ(edit("connectionFormPort")->text(), QStringLiteral("7070"));
  edit("connectionFormName")->setText(QStringLiteral("Lab two"));
  auto* policy = harness->find<QComboBox>(QStringLiteral("connectionFormPolicy"));
  // Chosen by its label, so the test doesn't depend on the order of the policies.
  policy->setCurrentIndex(policy->findText(QStringLiteral("P2P, hub fallback")));
  ASSERT_TRUE(harness->click(QStringLiteral("connectionFormSave")));
  // The list already holds one record before this save, so its size can't tell when the edit has
  // landed; the new name can.
  ASSERT_TRUE(advanceUntil([&] { return !stored().empty() && stored().front().name == QStringLiteral("Lab two"); }));
  const Connection again = stored().front();
  // Still one record, with the same id and creation time: the edit replaces the stored record
  // instead of adding a second.
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(again.id, saved.id);
  EXPECT_EQ(again.createdAt, saved.createdAt);
  EXPECT_EQ(again.daemonRoutePolicy, DaemonRoutePolicy::webRtcWithHubFallback);
}

TEST_F(ConnectionFormTest, HubNodePickerOffersTheHubsNodesAndKeepsACustomOne) {
  // The nodes are set before the form is mounted, so they are there for it to ask for.
  accounts.setNodes(accountId, testing::parseJson(R"([{"name":"atlas","ip":"10.0.0.1","user":"ada"}])"));
  auto* form = mountPage(new ConnectionFormScreen);
  // A node name the hub doesn't list, entered while the advanced part is still folded. The picker
  // must keep it as its own "(custom)" entry and show it as current, instead of jumping to a
  // listed node.
  edit("connectionFormHubNode")->setText(QStringLiteral("bridge-node"));
  ASSERT_TRUE(harness->click(QStringLiteral("connectionFormAdvancedToggle")));
  ASSERT_TRUE(form->advancedShown());
  auto* picker = harness->find<QComboBox>(QStringLiteral("connectionFormHubNodePicker"));
  // Opening the fold isn't enough for the picker to be relied on as visible, so the test lets time
  // pass until it is.
  ASSERT_TRUE(advanceUntil([&] { return picker->isVisible(); }));
  ASSERT_EQ(picker->count(), 3);
  EXPECT_EQ(picker->itemText(1), QStringLiteral("atlas  (ada@10.0.0.1)"));
  EXPECT_EQ(picker->currentText(), QStringLiteral("bridge-node  (custom)"));
  picker->setCurrentIndex(1);
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal is
  // sent by hand to stand for the pick.
  emit picker->activated(1);
  // The form takes over the bare node name "atlas", not the longer label with user and address.
  EXPECT_EQ(form->values().hubNodeName, QStringLiteral("atlas"));
}

}  // namespace
}  // namespace wendrake
