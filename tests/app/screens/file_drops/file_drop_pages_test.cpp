// The file-under screen and the file-drop history offscreen, over the test hub's
// file-drop store: what each screen offers before there is anything to file, the
// destination panel of a set that asks every time, a failed drop that keeps the
// screen and gives its controls back, and the history's rows, their texts and icons,
// and what opening a folder says when it cannot.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/providers/file_drop_provider.h"
#include "app/providers/file_drop_services_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/screens/file_drops/file_drop_home_screen.h"
#include "app/screens/file_drops/file_under_screen.h"
#include "app/screens/settings/settings_rows.h"
#include "app/services/file_drops/file_drop_execution_service.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "tests/app/screens/pairing/onboarding_fixture.h"
#include "tests/peers/hub_file_drops.h"

namespace wendrake {
namespace {

class FileDropPagesTest : public testing::OnboardingTest {
 protected:
  // Drops reach the hub but no machine's file channel: every drop fails there.
  std::vector<Override> extraOverrides() override {
    using Service = std::shared_ptr<FileDropExecutionService>;
    return {std::make_shared<ValueOverride<Service>>(&fileDropExecutionServiceProvider, [](Ref& ref) -> Service {
      FileDropExecutionDeps deps;
      deps.hub = &ref.read(fileDropSettingsProvider);
      deps.journal = &ref.read(operationJournalProvider);
      deps.ensureSession = [](QString) -> QCoro::Task<void> { co_return; };
      deps.fileService = [] { return std::shared_ptr<DaemonFileService>(); };
      return std::make_shared<FileDropExecutionService>(std::move(deps));
    })};
  }
  void addMachine(const char* id, const char* name) {
    auto added = testing::start(container->read(connectionsProvider)
                                    .add(Connection{.id = QString::fromLatin1(id), .name = QString::fromLatin1(name),
                                                    .createdAt = QDateTime::currentDateTime()}));
    ASSERT_TRUE(settle([&] { return added->has_value(); }));
  }
  // The hub's store as the case sets it, read afresh.
  void reloadSettings() {
    container->invalidate(fileDropSettingsProvider);
    container->invalidate(fileDropHistoryProvider);
  }
  SharedDropPayload sample() {
    const QString folder = testing::freshFolder("file-under");
    QFile f(folder + "/receipt.pdf");
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1536, 'x'));
    f.close();
    SharedDropItem item;
    item.localPath = f.fileName();
    item.displayName = QStringLiteral("receipt.pdf");
    item.sizeBytes = 1536;
    SharedDropPayload p;
    p.payloadId = QStringLiteral("p1");
    p.receivedAt = QDateTime::currentDateTime();
    p.items = {item};
    return p;
  }
  FileUnderScreen* openFileUnder() {
    auto* page = mountPage(new FileUnderScreen(sample()));
    EXPECT_TRUE(advanceUntil([&] { return !container->state(fileDropSettingsProvider).isLoading(); }));
    harness->settle();
    return page;
  }
  static Json set(const char* id, const char* name, bool askEveryTime, std::optional<const char*> machine = std::nullopt) {
    Json s{{"setId", id},          {"name", name},          {"folderSlug", id},           {"acceptsFiles", true},
           {"acceptsText", true},  {"defaultBasePath", ""}, {"askDestinationEveryTime", askEveryTime}};
    if (machine) s["defaultMachineId"] = *machine;
    return s;
  }
  bool enabled(const char* name) const {
    auto* w = harness->find(QString::fromLatin1(name));
    return w && w->isEnabled();
  }

  peers::HubFileDrops drops{hub};
};

TEST_F(FileDropPagesTest, FileUnderOffersOnlyWhatCanBeFiled) {
  struct Case {
    const char* what;
    bool enabled;
    bool machines;
    bool sets;
    const char* shown;
  } cases[] = {
      {"no machine before the sets", true, false, true, "fileUnderNoMachines"},
      {"drops turned off", false, true, true, "fileUnderOff"},
      {"no set takes files or text", true, true, false, "fileUnderNoSets"},
      {"everything there", true, true, true, "fileUnderSet-s1"},
  };
  bool added = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peers::HubFileDrops::Account& account = drops.account(accountId);
    account.defaults["enabled"] = c.enabled;
    // A store without sets reads as the built-in one; a set that takes neither files
    // nor text is not offered.
    Json closed = set("s1", "Receipts", false);
    closed["acceptsFiles"] = false;
    closed["acceptsText"] = false;
    account.sets = {c.sets ? set("s1", "Receipts", false) : closed};
    if (c.machines && !added) {
      addMachine("m1", "Lab");
      added = true;
    }
    reloadSettings();
    openFileUnder();
    for (const char* name : {"fileUnderOff", "fileUnderNoMachines", "fileUnderNoSets", "fileUnderSet-s1"}) {
      EXPECT_EQ(harness->find(QString::fromLatin1(name)) != nullptr, std::string(name) == c.shown) << name;
    }
    harness.reset();
  }
}

TEST_F(FileDropPagesTest, FileUnderPanelOfASetThatAsksAndAFailedDrop) {
  addMachine("m1", "Lab");
  addMachine("m2", "Studio");
  // The set's machine is not saved: the first saved machine; its blank folder: the defaults' base.
  drops.account(accountId).sets = {set("s1", "Receipts", true, "gone"), set("s2", "Photos", false)};
  drops.account(accountId).defaults["defaultBasePath"] = "~/inbox";
  reloadSettings();
  FileUnderScreen* screen = openFileUnder();
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("fileUnderSummaryTitle"))->text(), "1 file");
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("fileUnderSummarySize"))->text(), "1.5 KB");
  EXPECT_EQ(harness->find(QStringLiteral("fileUnderDropButton")), nullptr);  // no set chosen yet

  ASSERT_TRUE(harness->click(QStringLiteral("fileUnderSet-s1")));
  harness->settle();
  EXPECT_EQ(screen->selectedMachineId(), QStringLiteral("m1"));
  EXPECT_EQ(screen->folderText(), "~/inbox");
  ASSERT_TRUE(screen->panelExpanded());
  auto* picker = harness->find<QComboBox>(QStringLiteral("fileUnderMachinePicker"));
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->currentText(), "Lab");
  EXPECT_EQ(harness->find<QLineEdit>(QStringLiteral("fileUnderFolderField"))->text(), "~/inbox");
  // Asking every time keeps the panel open with the switch turned off.
  screen->setDestinationSwitch(false);
  harness->settle();
  EXPECT_TRUE(screen->panelExpanded());
  EXPECT_NE(harness->find(QStringLiteral("fileUnderMachinePicker")), nullptr);
  // Another set closes it.
  ASSERT_TRUE(harness->click(QStringLiteral("fileUnderSet-s2")));
  harness->settle();
  EXPECT_FALSE(screen->panelExpanded());
  EXPECT_EQ(harness->find(QStringLiteral("fileUnderMachinePicker")), nullptr);
  screen->setDestinationSwitch(true);
  harness->settle();
  screen->setMachine(QStringLiteral("m2"));
  harness->settle();
  harness->renderToPng(QStringLiteral("file-under-panel-open"));

  ASSERT_TRUE(harness->click(QStringLiteral("fileUnderDropButton")));
  harness->settle();
  ASSERT_TRUE(advanceUntil([&] { return screen->message().has_value(); }));
  EXPECT_EQ(*screen->message(), "Bad state: File channel unavailable for selected machine");
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("fileUnderMessage"))->text(), *screen->message());
  EXPECT_FALSE(screen->dropping());
  for (const char* control : {"fileUnderDropButton", "fileUnderSet-s1", "fileUnderMachinePicker", "fileUnderFolderField"})
    EXPECT_TRUE(enabled(control)) << control;
  EXPECT_EQ(harness->find<QPushButton>(QStringLiteral("fileUnderDropButton"))->text(), "Drop here");
  EXPECT_TRUE(navigator->isCurrent(screen));
  harness->renderToPng(QStringLiteral("file-under-failed"));
  // The hub heard of the drop on the chosen machine, under the chosen folder.
  ASSERT_EQ(drops.account(accountId).batches.size(), 1u);
  const Json& batch = drops.account(accountId).batches.back();
  EXPECT_EQ(batch["selectedMachineId"], "m2");
  EXPECT_EQ(batch["selectedBasePath"], "~/inbox");
  EXPECT_EQ(batch["selectedFolderSlug"], "s2");
}

TEST_F(FileDropPagesTest, HistoryRowsAndOpeningTheirFolders) {
  addMachine("m1", "Lab");
  std::vector<Json>& batches = drops.account(accountId).batches;
  drops.account(accountId).sets = {set("s1", "Receipts", false)};
  // 52 batches, oldest first: the newest 50 are listed.
  for (int i = 0; i < 52; ++i) {
    const std::string id = "b" + std::to_string(i);
    Json b{{"batchId", id}, {"setId", "s1"}, {"selectedMachineId", "m1"}, {"selectedBasePath", "~/drops"},
           {"selectedFolderSlug", "receipts"}, {"status", "accepted"}, {"createdAt", "2026-12-01T10:00:00Z"},
           {"updatedAt", "2026-12-01T10:00:00Z"}, {"transportMode", "pending"}};
    b["items"] = Json::array({Json{{"itemId", id + "-1"}, {"generatedFilename", id + ".pdf"}, {"status", "dropped"}}});
    batches.push_back(b);
  }
  batches[51]["status"] = "dropped";
  batches[51]["items"].push_back(Json{{"itemId", "b51-2"}, {"generatedFilename", "late.pdf"}, {"status", "failed"}});
  batches[50]["status"] = "needs_attention";
  batches[49].erase("selectedMachineId");
  reloadSettings();
  auto* home = mountPage(new FileDropHomeScreen);
  // The rows come first; the set names follow once the settings have loaded.
  ASSERT_TRUE(advanceUntil([&] {
    auto* newest = harness->find<SettingsBaseRow>(QStringLiteral("fileDropBatch-b51"));
    return newest && newest->subtitleLabel()->text().startsWith(QStringLiteral("Receipts"));
  }));
  int rows = 0;
  for (QWidget* w : harness->window().findChildren<QWidget*>())
    if (w->objectName().startsWith(QStringLiteral("fileDropBatch-"))) ++rows;
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(harness->find(QStringLiteral("fileDropBatch-b1")), nullptr);
  EXPECT_NE(harness->find(QStringLiteral("fileDropBatch-b2")), nullptr);

  struct Row {
    const char* id;
    const char* title;
    const char* subtitle;
    Glyph icon;
  } expected[] = {
      {"b51", "b51.pdf, late.pdf", "Receipts \u00B7 Lab \u00B7 1 dropped, 1 failed", Glyph::checkCircle},
      {"b50", "b50.pdf", "Receipts \u00B7 Lab \u00B7 1 dropped", Glyph::error},
      {"b49", "b49.pdf", "Receipts \u00B7 1 dropped", Glyph::history},
  };
  for (const Row& r : expected) {
    auto* row = harness->find<SettingsBaseRow>(QStringLiteral("fileDropBatch-") + r.id);
    ASSERT_NE(row, nullptr) << r.id;
    EXPECT_EQ(row->titleLabel()->text(), r.title) << r.id;
    EXPECT_EQ(row->subtitleLabel()->text(), r.subtitle) << r.id;
    EXPECT_EQ(row->iconView()->glyph(), r.icon) << r.id;
  }
  harness->renderToPng(QStringLiteral("file-drop-home-history"));

  // A drop without a machine says so and stays.
  FileDropHistoryScreen* history = home->history();
  ASSERT_NE(history, nullptr);
  ASSERT_TRUE(harness->click(QStringLiteral("fileDropBatch-b49")));
  harness->settle();
  EXPECT_EQ(snackText(), "This drop has no selected machine");
  EXPECT_EQ(navigator->depth(), 2);

  // A machine that cannot be reached: the folder cannot be opened, and the text says why.
  FileDropBatch unreachable;
  unreachable.batchId = QStringLiteral("bx");
  unreachable.selectedMachineId = QStringLiteral("m1");
  history->openDropFolder(unreachable);
  ASSERT_TRUE(advanceUntil([&] { return snackText().startsWith(QStringLiteral("Could not open drop folder: ")); }, 1200))
      << snackText().toStdString();
  EXPECT_EQ(navigator->depth(), 2);
}

}  // namespace
}  // namespace wendrake
