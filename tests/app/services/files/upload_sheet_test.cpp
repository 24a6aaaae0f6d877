// The upload sheet on screen over its run, against the test daemon's real files: the
// folder browser (part files reaped by age, the paste switch per pane, the root
// without "..", a blank folder name, the spinner after a cancelled pick), the file
// choice (two files of one name, the markup of a single image, a discarded image),
// and pictures of the browse view on the sample home and of a failed batch.
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "app/components/upload_sheet/upload_sheet.h"
#include "app/services/device/file_picker.h"
#include "app/services/uploads/upload_run.h"
#include "runtime/platform/app_folders.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/services/files/file_service_fixture.h"
#include "tests/peers/sample_home.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using testing::start;

// Answers `next`; while `hold` is set it answers only once the test completes it.
class ScriptedUploadPicker final : public FilePicker {
 public:
  QCoro::Task<std::optional<std::vector<PickedFile>>> pickFiles(QWidget*) override {
    ++calls;
    if (hold) {
      Future<bool> released = hold->future();
      co_await released;
    }
    co_return next;
  }
  std::optional<std::vector<PickedFile>> next;
  std::shared_ptr<Completer<bool>> hold;
  int calls = 0;
};

class UploadSheetTest : public testing::FileServiceFixture {
 protected:
  void SetUp() override {
    FileServiceFixture::SetUp();
    reconnectForReal = true;
    ASSERT_TRUE(connected());
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    picker = std::make_shared<ScriptedUploadPicker>();
    harness = std::make_unique<testing::WidgetHarness>(std::vector<Override>{}, QSize(480, 720));
    overlay = new OverlayHost(&harness->window());
    local = testing::freshFolder("upload-picks");
  }
  void TearDown() override {
    harness.reset();
    runs.clear();
    FileServiceFixture::TearDown();
  }

  struct Opened {
    std::shared_ptr<UploadRun> run;
    QPointer<UploadSheet> sheet;
  };
  // Opens a sheet as the terminal screen does; `configure` may change its arguments.
  Opened open(QString paneKey = "c1:main:%1", std::function<void(UploadSheetArgs&)> configure = {}) {
    UploadSheetArgs a;
    a.connectionId = "c1";
    a.paneKey = paneKey;
    a.destination = root;
    a.createOperation = [this](std::optional<QString> dest, QList<UploadSheetSeedFile> files) {
      accepted.emplace_back(dest.value_or(QString()), files);
      return QStringLiteral("op-%1").arg(accepted.size());
    };
    a.pastePaths = [this](QStringList paths) -> QCoro::Task<bool> {
      pasted << paths;
      co_return true;
    };
    a.message = [this](const QString& t) { messages << t; };
    a.detached = [this] { ++detached; };
    a.isCancelled = [](const QString&) { return false; };
    if (configure) configure(a);
    UploadRunDeps deps;
    deps.files = service;
    deps.prefs = prefs.get();
    deps.picker = picker;
    deps.outboxRoot = AppFolders::applicationSupport() + "/upload-outbox";
    deps.offersMarkup = [](const QString& name) {
      return name.endsWith(".png", Qt::CaseInsensitive) || name.endsWith(".heic", Qt::CaseInsensitive);
    };
    deps.diagnostics = [this](const QString& event, const Json& ctx) {
      QString line = event;
      if (ctx.contains("found")) line += QStringLiteral(" found=%1 deleted=%2").arg(ctx["found"].get<int>()).arg(ctx["deleted"].get<int>());
      diagnostics << line;
      diagnosticContexts.push_back(ctx);
    };
    deps.markup = [this](QString path, QString name) -> QCoro::Task<std::optional<UploadMarkup>> {
      markedUp << name;
      markupSaw = readLocal(path);
      co_return markupAnswer;
    };
    Opened o;
    o.run = UploadRun::create(std::move(a), std::move(deps));
    runs.push_back(o.run);
    o.sheet = new UploadSheet(o.run, nullptr);
    overlay->showModalBottomSheet(o.sheet);
    harness->settle();
    start(o.run->init());
    return o;
  }
  bool until(const std::function<bool()>& done) {
    return drive([&] {
      harness->settle();
      return done();
    });
  }
  PickedFile pick(const QString& name, const QByteArray& bytes, const QString& sub = {}) {
    const QString folder = local + "/" + (sub.isEmpty() ? QString::number(picks++) : sub);
    writeLocal(folder + "/" + name, bytes);
    return pickedLocalFile(folder + "/" + name);
  }
  QStringList buttonsNamed(const QString& objectName, QWidget* in = nullptr) const {
    QStringList out;
    for (QToolButton* b : (in ? in : &harness->window())->findChildren<QToolButton*>(objectName))
      if (b->isVisibleTo(&harness->window())) out << b->text();
    return out;
  }

  std::unique_ptr<PreferenceStore> prefs;
  std::shared_ptr<ScriptedUploadPicker> picker;
  std::unique_ptr<testing::WidgetHarness> harness;
  OverlayHost* overlay = nullptr;
  QString local;
  int picks = 0;
  std::vector<std::shared_ptr<UploadRun>> runs;
  std::vector<std::pair<QString, QList<UploadSheetSeedFile>>> accepted;
  QList<QStringList> pasted;
  QStringList messages;
  int detached = 0;
  QStringList markedUp;
  QStringList diagnostics;  // event names, with the reap's counts
  std::vector<Json> diagnosticContexts;
  QByteArray markupSaw;
  std::optional<UploadMarkup> markupAnswer;
};

TEST_F(UploadSheetTest, TheBrowserEdgeCases) {
  // Part files of 25 and 23 hours: the older one goes, once, and is reported.
  QDir().mkpath(root + "/srv/data");
  writeLocal(root + "/srv/data/.old.bin.wendrake-upload.part", "x");
  writeLocal(root + "/srv/data/.new.bin.wendrake-upload.part", "y");
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.wallMillis());
  auto age = [&](const QString& path, int hours) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(now.addSecs(-hours * 3600), QFileDevice::FileModificationTime));
  };
  age(root + "/srv/data/.old.bin.wendrake-upload.part", 25);
  age(root + "/srv/data/.new.bin.wendrake-upload.part", 23);
  Opened o = open("c1:main:%1", [&](UploadSheetArgs& a) { a.destination = root + "/srv/data"; });
  ASSERT_TRUE(until([&] { return !o.run->state().loading && o.run->reapsRun() > 0; }));
  EXPECT_FALSE(QFile::exists(root + "/srv/data/.old.bin.wendrake-upload.part"));
  EXPECT_TRUE(QFile::exists(root + "/srv/data/.new.bin.wendrake-upload.part"));
  EXPECT_EQ(diagnostics.filter("upload_parts_reaped"), QStringList{"upload_parts_reaped found=1 deleted=1"});
  // Every line names the dedicated link and the route it runs over (none before it connected).
  ASSERT_FALSE(diagnosticContexts.empty());
  for (const Json& ctx : diagnosticContexts) {
    for (const char* key : {"connection_id", "pane_key", "target", "dest", "operation_id", "route", "conn_id"})
      EXPECT_TRUE(ctx.contains(key)) << key << " in " << ctx.dump();
    EXPECT_TRUE(ctx["route"].is_null() || ctx["route"].is_string()) << ctx.dump();
  }

  // Breadcrumbs: every step but the current one opens its folder.
  std::vector<UploadBreadcrumb> crumbs = o.run->breadcrumbs();
  ASSERT_GE(crumbs.size(), 3u);
  EXPECT_EQ(crumbs.back().label, "data");
  EXPECT_EQ(crumbs.back().path, root + "/srv/data");
  EXPECT_EQ(crumbs.front().path, "/");
  harness->settle();
  // The path bar on show is the one built last.
  QList<QToolButton*> chips = o.sheet->findChildren<QToolButton*>("upload-breadcrumb");
  ASSERT_GE(chips.size(), qsizetype(crumbs.size()));
  chips = chips.mid(chips.size() - qsizetype(crumbs.size()));
  EXPECT_TRUE(chips.back()->isEnabled()) << "the current folder is drawn bold, not greyed out";
  EXPECT_TRUE(chips.back()->font().bold());
  EXPECT_TRUE(chips.back()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "and a tap on it does nothing";
  EXPECT_FALSE(chips.front()->font().bold());

  // A blank folder name does nothing; "reports" is listed, not opened.
  auto blank = start(o.run->createFolder("   "));
  ASSERT_TRUE(until([&] { return blank->has_value(); }));
  EXPECT_EQ(**blank, std::nullopt);
  auto made = start(o.run->createFolder("reports"));
  ASSERT_TRUE(until([&] { return made->has_value(); }));
  EXPECT_EQ(**made, std::nullopt);
  EXPECT_EQ(o.run->state().currentPath, root + "/srv/data");
  EXPECT_EQ(buttonsNamed("upload-dir-row"), QStringList{"reports"});
  EXPECT_EQ(buttonsNamed("upload-up-row"), QStringList{".."});

  // The paste switch is kept per pane.
  o.run->setPastePaths(false);
  Opened other = open("c1:main:%2");
  ASSERT_TRUE(until([&] { return !other.run->state().loading; }));
  EXPECT_TRUE(other.run->state().pastePaths);
  Opened again = open("c1:main:%1");
  ASSERT_TRUE(until([&] { return !again.run->state().loading; }));
  EXPECT_FALSE(again.run->state().pastePaths);

  // "/" has no ".." row; a failing listing there offers "Retry".
  auto atRoot = start(again.run->navigateTo("/"));
  ASSERT_TRUE(until([&] { return *atRoot; }));
  harness->settle();
  EXPECT_TRUE(buttonsNamed("upload-up-row", again.sheet).isEmpty());
  ASSERT_TRUE(again.run->state().error.has_value()) << "the daemon serves nothing outside its root";
  EXPECT_NE(again.sheet->findChild<QWidget*>("upload-browse-retry"), nullptr);
  EXPECT_EQ(again.sheet->findChild<QWidget*>("upload-go-back"), nullptr);
}

TEST_F(UploadSheetTest, ACancelledPickLeavesNoSpinnerBehind) {
  // The automatic pick opens before the browser's refresh answers; the refresh is
  // dropped meanwhile and the browser reloads its folder on the way back.
  QDir().mkpath(root + "/inbox");
  picker->next = std::nullopt;
  picker->hold = std::make_shared<Completer<bool>>();
  Opened o = open("c1:main:%1", [](UploadSheetArgs& a) { a.autoPick = true; });
  ASSERT_TRUE(until([&] { return picker->calls == 1 && o.run->state().phase == UploadPhase::picking; }));
  // Long enough for the refresh to have answered while the picker is open.
  drive([&] {
    harness->settle();
    return false;
  }, Millis(1500));
  EXPECT_FALSE(o.run->state().loading) << "a dropped refresh leaves no spinner";
  EXPECT_TRUE(o.run->state().directories.empty()) << "nor moves the browser under the picker";
  picker->hold->complete(true);
  ASSERT_TRUE(until([&] { return o.run->state().phase == UploadPhase::browse && !o.run->state().loading &&
                                 !o.run->state().directories.empty(); }));
  EXPECT_FALSE(o.run->state().error.has_value());
  EXPECT_EQ(buttonsNamed("upload-dir-row", o.sheet), QStringList{"inbox"});
  EXPECT_EQ(harness->find<QWidget>("upload-loading"), nullptr);
  EXPECT_TRUE(accepted.empty());
}

TEST_F(UploadSheetTest, FileChoiceStagesCopiesAndOffersMarkupForOneImage) {
  // Two report.pdf: staged as report.pdf and report-1.pdf, both named report.pdf remotely.
  Opened o = open();
  ASSERT_TRUE(until([&] { return !o.run->state().loading; }));
  picker->next = std::vector<PickedFile>{pick("report.pdf", "first"), pick("report.pdf", "second")};
  auto picking = start(o.run->pickFiles());
  ASSERT_TRUE(until([&] { return *picking; }));
  ASSERT_EQ(accepted.size(), 1u);
  const QList<UploadSheetSeedFile> seeds = accepted[0].second;
  ASSERT_EQ(seeds.size(), 2);
  EXPECT_EQ(seeds[0].name, "report.pdf");
  EXPECT_EQ(seeds[1].name, "report.pdf");
  EXPECT_TRUE(seeds[0].path.endsWith("/report.pdf"));
  EXPECT_TRUE(seeds[1].path.endsWith("/report-1.pdf"));
  EXPECT_TRUE(seeds[0].path.startsWith(AppFolders::applicationSupport() + "/upload-outbox/"));
  EXPECT_EQ(detached, 1) << "a picked batch runs in the background";
  EXPECT_FALSE(o.sheet) << "and its sheet closes";
  ASSERT_TRUE(until([&] { return !o.run->state().running; }));
  EXPECT_EQ(readLocal(root + "/report.pdf"), "first");
  EXPECT_EQ(readLocal(root + "/report-1.pdf"), "second");
  EXPECT_EQ(pasted, (QList<QStringList>{{root + "/report.pdf", root + "/report-1.pdf"}}));
  EXPECT_EQ(messages.last(), "2/2 files uploaded to ~");
  EXPECT_FALSE(QFile::exists(seeds[0].path)) << "the outbox copies go once uploaded";

  // photo.HEIC opens markup; sent with strokes it uploads photo.png from markup-photo.png.
  Opened m = open();
  ASSERT_TRUE(until([&] { return !m.run->state().loading; }));
  markupAnswer = UploadMarkup{true, QByteArray("\x89PNG-marked")};
  picker->next = std::vector<PickedFile>{pick("photo.HEIC", "heic bytes")};
  auto marking = start(m.run->pickFiles());
  ASSERT_TRUE(until([&] { return *marking; }));
  EXPECT_EQ(markedUp, QStringList{"photo.HEIC"});
  EXPECT_EQ(markupSaw, "heic bytes") << "the markup view sees the staged copy";
  ASSERT_EQ(accepted.size(), 2u);
  ASSERT_EQ(accepted[1].second.size(), 1);
  EXPECT_EQ(accepted[1].second[0].name, "photo.png");
  EXPECT_TRUE(accepted[1].second[0].path.endsWith("/markup-photo.png"));
  ASSERT_TRUE(until([&] { return !m.run->state().running; }));
  EXPECT_EQ(readLocal(root + "/photo.png"), "\x89PNG-marked");

  // Sent unchanged: the image itself goes.
  Opened u = open();
  ASSERT_TRUE(until([&] { return !u.run->state().loading; }));
  markupAnswer = UploadMarkup{false, std::nullopt};
  picker->next = std::vector<PickedFile>{pick("shot.png", "plain png")};
  auto unchanged = start(u.run->pickFiles());
  ASSERT_TRUE(until([&] { return *unchanged && !u.run->state().running; }));
  EXPECT_EQ(readLocal(root + "/shot.png"), "plain png");

  // Discarded: back to the browser, nothing accepted, the copy gone.
  Opened d = open();
  ASSERT_TRUE(until([&] { return !d.run->state().loading; }));
  markupAnswer = std::nullopt;
  picker->next = std::vector<PickedFile>{pick("gone.png", "x")};
  auto discarding = start(d.run->pickFiles());
  ASSERT_TRUE(until([&] { return *discarding; }));
  EXPECT_EQ(accepted.size(), 3u);
  EXPECT_EQ(d.run->state().phase, UploadPhase::browse);
  EXPECT_TRUE(d.sheet);

  // With text waiting in the composer it closes and restores the draft instead.
  QStringList restored;
  Opened r = open("c1:main:%1", [&](UploadSheetArgs& a) {
    a.restoreDraft = [&restored](const QString& why) { restored << why; };
  });
  ASSERT_TRUE(until([&] { return !r.run->state().loading; }));
  picker->next = std::vector<PickedFile>{pick("gone2.png", "x")};
  auto restoring = start(r.run->pickFiles());
  ASSERT_TRUE(until([&] { return *restoring && !r.sheet; }));
  EXPECT_EQ(restored, QStringList{"Image discarded from markup"});

  // An unreadable file is left out; none readable says so.
  Opened n = open();
  ASSERT_TRUE(until([&] { return !n.run->state().loading; }));
  PickedFile unreadable = pick("secret.txt", "x");
  QFile::remove(unreadable.path);
  picker->next = std::vector<PickedFile>{unreadable};
  auto none = start(n.run->pickFiles());
  ASSERT_TRUE(until([&] { return *none; }));
  EXPECT_EQ(messages.last(), "No readable files selected");
  EXPECT_EQ(n.run->state().phase, UploadPhase::browse);
}

TEST_F(UploadSheetTest, PicturesOfTheBrowserOnTheSampleHomeAndOfAFailedBatch) {
  QString why;
  ASSERT_TRUE(peers::writeSampleHome(root + "/home/ada", &why, {.logBytes = 4096})) << why.toStdString();
  Opened o = open("c1:main:%1", [&](UploadSheetArgs& a) { a.destination = root + "/home/ada"; });
  ASSERT_TRUE(until([&] { return !o.run->state().loading && !o.run->state().directories.empty(); }));
  EXPECT_TRUE(buttonsNamed("upload-dir-row").contains("project"));
  const QString browse = harness->renderToPng("upload-sheet-browse");
  EXPECT_FALSE(QImage(browse).isNull());
  OverlayHost::close(o.sheet);
  harness->settle();

  // A batch of initial files whose second fails on a full disk: one failed row, Retry.
  const QString outbox = AppFolders::applicationSupport() + "/upload-outbox/7";
  writeLocal(outbox + "/a.txt", pattern(3000));
  writeLocal(outbox + "/b.txt", pattern(300000, 2));
  qint64 used = 0;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) used += QFileInfo(it.next()).size();
  files->faults().diskBudget = used + 3000 + 50000;
  Opened f = open("c1:main:%1", [&](UploadSheetArgs& a) {
    a.operationId = "op-9";
    a.blocked = [](const QString&, const QString&) {};
    a.initialFiles = {{"a.txt", 3000, outbox + "/a.txt"}, {"b.txt", 300000, outbox + "/b.txt"}};
  });
  ASSERT_TRUE(until([&] { return f.run->state().notice.has_value() && !f.run->state().running; }));
  harness->settle();
  ASSERT_NE(harness->find<QWidget>("upload-retry"), nullptr);
  const QString failed = harness->renderToPng("upload-sheet-failed-batch");
  EXPECT_FALSE(QImage(failed).isNull());
  EXPECT_TRUE(f.run->state().statuses[1].failed);
  EXPECT_EQ(f.run->state().statuses[1].error, "No space left on device (os error 28)");
}

}  // namespace
}  // namespace wendrake
