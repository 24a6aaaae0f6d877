// The file-drop settings page against the test hub's file-drop store: what each row
// and dialog sends, checked in the hub's recorded requests, and what sends nothing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "app/providers/file_drop_provider.h"
#include "app/providers/l10n_source.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/settings/file_drop_settings_screen.h"
#include "app/screens/settings/settings_option_dialogs.h"
#include "app/screens/settings/settings_rows.h"
#include "tests/app/screens/pairing/onboarding_fixture.h"
#include "tests/peers/hub_file_drops.h"

namespace wendrake {
namespace {

// Each test drives the page through named widgets and then reads what the hub recorded. Two kinds
// of waiting are used: settle for work that must finish on the loopback, and advanceUntil where
// the clock may move as well.
class FileDropSettingsScreenTest : public testing::OnboardingTest {
 protected:
  void SetUp() override {
    OnboardingTest::SetUp();
    drops.seedBuiltInSet(accountId);
  }
  // Adds the machine through the connections provider, as a change of the app's state, and returns
  // only when that is done. A failed ASSERT leaves just this helper, not the calling test.
  void addMachine(const char* id, const char* name) {
    auto added = testing::start(container->read(connectionsProvider)
                                    .add(Connection{.id = QString::fromLatin1(id), .name = QString::fromLatin1(name),
                                                    .createdAt = QDateTime::currentDateTime()}));
    ASSERT_TRUE(settle([&] { return added->has_value(); }));
  }
  // Mounts the page and waits for the default-machine row, so that a test starts with the settings
  // on screen.
  FileDropSettingsScreen* open() {
    auto* page = mountPage(new FileDropSettingsScreen);
    EXPECT_TRUE(advanceUntil([&] { return harness->find(QStringLiteral("fileDropDefaultMachine")) != nullptr; }));
    return page;
  }
  QString subtitle(const QString& row) const {
    auto* r = harness->find<SettingsBaseRow>(row);
    return r ? r->subtitleLabel()->text() : QStringLiteral("<none>");
  }
  // The bodies sent to a path since the last call.
  std::vector<Json> sent(const QString& path, const QByteArray& method) {
    // Nothing is removed from the hub's record here, so sizes are running totals until
    // clearRequests is called: one change gives 1, the next gives 2. A request without a JSON body
    // still counts, as an empty Json.
    std::vector<Json> out;
    for (const peers::HubRequest& r : hub.requests())
      if (r.path == path && r.method == method) out.push_back(r.json().value_or(Json()));
    return out;
  }
  void click(const QString& name) {
    ASSERT_TRUE(harness->click(name)) << name.toStdString();
    harness->settle();
  }
  // Searches under one root only, because each set row has buttons of the same names, such as
  // "fileDropEditSet". A null root fails the check below instead of being dereferenced.
  void clickIn(QWidget* root, const QString& name) {
    auto* w = root ? root->findChild<QWidget*>(name) : nullptr;
    ASSERT_TRUE(w) << name.toStdString();
    // QWidget has no click of its own, so the slot is called by name, which works for whichever
    // button class was found.
    QMetaObject::invokeMethod(w, "click");
    harness->settle();
  }
  // Dialogs closed before go on the next turn; only an open one is found.
  QWidget* dialog(const char* name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return harness->window().findChild<QWidget*>(QString::fromLatin1(name));
  }
  // Waits until the settings provider has stopped loading, so that the next step does not hold
  // widgets that a reload is about to replace.
  bool settledHub() {
    return advanceUntil([&] { return !container->state(fileDropSettingsProvider).isLoading(); });
  }

  peers::HubFileDrops drops{hub};
};

// As a user reaches it: the settings home, "Machines & connections", then its
// "File drops" row opens this page over the hub's settings.
TEST_F(FileDropSettingsScreenTest, TheSettingsHomeOpensThePageFromMachinesAndConnections) {
  // The text source is one instance for the whole process, so another test may have loaded it
  // already. The texts are needed here because the row is found by its title.
  if (!L10nSource::instance().loaded()) {
    auto loaded = testing::start(L10nSource::instance().load());
    ASSERT_TRUE(settle([&] { return *loaded; }));
  }
  (void)mountPage<QWidget>(nullptr, QSize(900, 760), new SettingsScreen);
  // A real mouse press and release at the widget's centre, unlike clickIn, so the tap takes the
  // path a user's would.
  const auto tapOn = [&](QWidget* w) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    harness->settle();
  };
  tapOn(harness->find(QStringLiteral("settingsCategory-machines")));
  SettingsBaseRow* row = nullptr;
  ASSERT_TRUE(advanceUntil([&] {
    for (QWidget* w : harness->window().findChildren<QWidget*>()) {
      auto* r = dynamic_cast<SettingsBaseRow*>(w);
      // The visibility test skips rows of the same title that are hidden in the window, which
      // could not be tapped.
      if (r && r->titleLabel() && r->titleLabel()->text() == QStringLiteral("File drops") && r->isVisibleTo(&harness->window()))
        row = r;
    }
    return row != nullptr;
  })) << "the machines page lists File drops";
  tapOn(row);
  ASSERT_TRUE(advanceUntil([&] { return dynamic_cast<FileDropSettingsScreen*>(navigator->currentPage()) != nullptr; }));
  EXPECT_TRUE(advanceUntil([&] { return harness->find(QStringLiteral("fileDropDefaultMachine")) != nullptr; }))
      << "the page shows the hub's settings";
}

TEST_F(FileDropSettingsScreenTest, DefaultMachineRowAndPicker) {
  open();
  // No machine has been added yet, so the row falls back to the general wording.
  EXPECT_EQ(subtitle("fileDropDefaultMachine"), "First available machine");
  addMachine("m1", "Lab");
  addMachine("m2", "Studio");
  harness->settle();
  // Nothing is chosen still, but now there is a first machine to name. In the picker, option 0 is
  // "First available machine" and option 2 is Studio.
  EXPECT_EQ(subtitle("fileDropDefaultMachine"), "Lab");

  // Dismissing the picker sends nothing.
  click("fileDropDefaultMachine");
  ASSERT_TRUE(overlay->close(harness->find(settingsOptionName(0))));
  harness->settle();
  // A condition that is never true uses up the whole limit of 4. That gives an unwanted request
  // time to reach the hub before the check that there is none.
  advanceUntil([] { return false; }, 4);
  EXPECT_TRUE(sent("/v1/file-drops/defaults", "POST").empty());

  click("fileDropDefaultMachine");
  click(settingsOptionName(2));
  ASSERT_TRUE(advanceUntil([&] { return subtitle("fileDropDefaultMachine") == "Studio"; }));
  ASSERT_EQ(sent("/v1/file-drops/defaults", "POST").size(), 1u);
  EXPECT_EQ(sent("/v1/file-drops/defaults", "POST")[0]["defaultMachineId"], "m2");

  // "First available machine" clears the machine at the hub.
  click("fileDropDefaultMachine");
  click(settingsOptionName(0));
  // The clock moves only once the hub has the choice: run ahead of the loopback
  // answer, it would time the request out first.
  ASSERT_TRUE(settle([&] { return sent("/v1/file-drops/defaults", "POST").size() == 2u; }, 15000));
  // With the choice cleared, the row names the first machine again and not the general wording.
  ASSERT_TRUE(advanceUntil([&] { return subtitle("fileDropDefaultMachine") == "Lab"; }));
  const std::vector<Json> bodies = sent("/v1/file-drops/defaults", "POST");
  ASSERT_EQ(bodies.size(), 2u);
  // The key has to be there with a null value: a body that merely left it out would not tell the
  // hub to clear the machine.
  EXPECT_TRUE(bodies[1].contains("defaultMachineId") && bodies[1]["defaultMachineId"].is_null());
}

TEST_F(FileDropSettingsScreenTest, BaseFolderDialogSendsOnlyAFolder) {
  open();
  click("fileDropBaseFolder");
  auto* field = harness->find<QLineEdit>(QStringLiteral("fileDropBaseFolderField"));
  ASSERT_TRUE(field);
  // Only spaces: once trimmed there is no folder left, so Save must not send a change.
  field->setText(QStringLiteral("   "));
  clickIn(dialog("fileDropBaseFolderDialog"), QStringLiteral("fileDropBaseSave"));
  advanceUntil([] { return false; }, 4);
  EXPECT_TRUE(sent("/v1/file-drops/defaults", "POST").empty());

  click("fileDropBaseFolder");
  field = harness->find<QLineEdit>(QStringLiteral("fileDropBaseFolderField"));
  ASSERT_TRUE(field);
  // The spaces around the path are trimmed before sending, so both the hub and the row get
  // "~/inbox".
  field->setText(QStringLiteral(" ~/inbox "));
  clickIn(dialog("fileDropBaseFolderDialog"), QStringLiteral("fileDropBaseSave"));
  ASSERT_TRUE(advanceUntil([&] { return subtitle("fileDropBaseFolder") == "~/inbox"; }));
  // Index 0 is this save, as the blank one before it left no request.
  EXPECT_EQ(sent("/v1/file-drops/defaults", "POST").at(0)["defaultBasePath"], "~/inbox");
  EXPECT_EQ(snackText(), QString()) << "a change the hub took is no error";
}

TEST_F(FileDropSettingsScreenTest, AddEditAndRemoveSets) {
  addMachine("m1", "Lab");
  open();
  // The slug is in lower case with hyphens between words: "My Folder!!" loses its marks and
  // becomes "my-folder". "!!" leaves nothing to build from, so "file-drop" stands in.
  struct Case {
    const char* name;
    const char* folder;  // null: left as the name made it
    const char* slug;
  } cases[] = {{"Tax receipts", nullptr, "tax-receipts"}, {"Stuff", "My Folder!!", "my-folder"}, {"Odd", "!!", "file-drop"}};
  for (const Case& c : cases) {
    click("fileDropAddSet");
    QWidget* box = dialog("fileDropSetDialog");
    ASSERT_TRUE(box);
    auto* name = box->findChild<QLineEdit*>(QStringLiteral("fileDropSetName"));
    // The name is typed, not set, so that the dialog reacts as it does to a user and fills the
    // folder from it.
    harness->type(QString::fromLatin1(c.name), name);
    if (c.folder) {
      auto* folder = box->findChild<QLineEdit*>(QStringLiteral("fileDropSetFolder"));
      // The folder already holds what the name made, such as the one for "Stuff", and typing would
      // add to it.
      folder->clear();
      harness->type(QString::fromLatin1(c.folder), folder);
    }
    ASSERT_EQ(name->text(), QString::fromLatin1(c.name));
    clickIn(box, QStringLiteral("fileDropSetSave"));
    // The loop variable is a reference into the array, so the subtraction gives its index. For the
    // second case that is 1, and 1 + 1 = 2 requests are expected by then.
    ASSERT_TRUE(advanceUntil([&] { return sent("/v1/file-drops/sets", "POST").size() == static_cast<size_t>(&c - cases + 1); }))
        << sent("/v1/file-drops/sets", "POST").size() << " open: " << (dialog("fileDropSetDialog") != nullptr);
    EXPECT_EQ(sent("/v1/file-drops/sets", "POST").back()["folderSlug"], c.slug) << c.name;
    // Adding a set makes the settings load again, and the next round should start from the
    // finished page.
    settledHub();
  }

  // A blank name keeps the dialog open and sends nothing.
  click("fileDropAddSet");
  QWidget* box = dialog("fileDropSetDialog");
  clickIn(box, QStringLiteral("fileDropSetSave"));
  EXPECT_TRUE(dialog("fileDropSetDialog"));
  clickIn(dialog("fileDropSetDialog"), QStringLiteral("fileDropSetCancel"));
  // Still the three from the table: neither the blank save nor Cancel has added one.
  EXPECT_EQ(sent("/v1/file-drops/sets", "POST").size(), 3u);

  // Editing with "Inherit default" clears the machine; a blank override keeps the base.
  ASSERT_TRUE(advanceUntil([&] { return harness->find(QStringLiteral("fileDropSet-set-1")) != nullptr; }));
  QWidget* row = harness->find(QStringLiteral("fileDropSet-set-1"));
  clickIn(row, QStringLiteral("fileDropEditSet"));
  box = dialog("fileDropSetDialog");
  ASSERT_TRUE(box);
  // Index 0 is the "Inherit default" entry, already selected because the set was added without a
  // machine. Saving it unchanged is what sends the null checked below.
  EXPECT_EQ(box->findChild<QComboBox*>(QStringLiteral("fileDropSetMachine"))->currentIndex(), 0);
  box->findChild<QLineEdit*>(QStringLiteral("fileDropSetBasePath"))->clear();
  clickIn(box, QStringLiteral("fileDropSetSave"));
  ASSERT_TRUE(advanceUntil([&] { return !sent("/v1/file-drops/sets/set-1", "PATCH").empty(); }));
  const Json patch = sent("/v1/file-drops/sets/set-1", "PATCH")[0];
  EXPECT_TRUE(patch.contains("defaultMachineId") && patch["defaultMachineId"].is_null()) << patch.dump();
  EXPECT_FALSE(patch.contains("defaultBasePath")) << patch.dump();
  settledHub();

  // Removing asks first: Cancel keeps the set, Remove archives it.
  row = harness->find(QStringLiteral("fileDropSet-set-1"));
  clickIn(row, QStringLiteral("fileDropRemoveSet"));
  ASSERT_TRUE(dialog("fileDropRemoveDialog"));
  EXPECT_EQ(dialog("fileDropRemoveDialog")->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), "Remove Tax receipts?");
  clickIn(dialog("fileDropRemoveDialog"), QStringLiteral("fileDropRemoveCancel"));
  // As with the picker, the full wait lets a stray DELETE show itself before its absence is
  // checked.
  advanceUntil([] { return false; }, 4);
  EXPECT_TRUE(sent("/v1/file-drops/sets/set-1", "DELETE").empty());
  row = harness->find(QStringLiteral("fileDropSet-set-1"));
  clickIn(row, QStringLiteral("fileDropRemoveSet"));
  clickIn(dialog("fileDropRemoveDialog"), QStringLiteral("fileDropRemoveConfirm"));
  ASSERT_TRUE(advanceUntil([&] { return !sent("/v1/file-drops/sets/set-1", "DELETE").empty(); }));
  // The request alone is not enough: the row must also leave the page once the settings are read
  // again.
  ASSERT_TRUE(advanceUntil([&] { return harness->find(QStringLiteral("fileDropSet-set-1")) == nullptr; }));
  harness->renderToPng(QStringLiteral("file-drop-settings"));
}

// A change of the defaults that the hub refuses is said on the page: the page shows
// the hub's settings again, so without a word the press would seem to do nothing.
TEST_F(FileDropSettingsScreenTest, ARefusedChangeOfTheDefaultsIsShown) {
  const QString refused = QStringLiteral("Could not save the file drop settings. Try again later.");
  // Each case is one way to change the defaults. Both end in the same request, so one refusing
  // route serves them all.
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"the switch row", [&] { click(QStringLiteral("fileDropEnable")); }},
      {"the base folder",
       [&] {
         click(QStringLiteral("fileDropBaseFolder"));
         auto* field = harness->find<QLineEdit>(QStringLiteral("fileDropBaseFolderField"));
         ASSERT_TRUE(field);
         field->setText(QStringLiteral("~/inbox"));
         clickIn(dialog("fileDropBaseFolderDialog"), QStringLiteral("fileDropBaseSave"));
       }},
  };
  open();
  // Set after the page has opened, so the first load is answered normally and only the POST of the
  // defaults is refused with 503.
  hub.route("POST", QStringLiteral("/v1/file-drops/defaults"),
            [](const peers::HubRequest&) { return peers::HubResponse::error(503, QStringLiteral("unavailable")); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases expect the same message and the same path. Without clearing the two records, what
    // the first case left would satisfy the waits of the second.
    overlay->snackBars().clear();
    hub.clearRequests();
    c.change();
    // The refused request has to be at the hub before advanceUntil moves the clock, or the page
    // could report a timeout instead of the hub's answer.
    ASSERT_TRUE(settle([&] { return !sent("/v1/file-drops/defaults", "POST").empty(); }, 15000));
    EXPECT_TRUE(advanceUntil([&] { return snackText() == refused; })) << snackText().toStdString();
  }
}

}  // namespace
}  // namespace wendrake
