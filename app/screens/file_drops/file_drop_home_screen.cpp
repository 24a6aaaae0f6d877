/*
 * Shows past file drops as a list and lets a new drop be started from a button above it. The list
 * is redrawn from the watched history, settings and machines, and activating a row connects to the
 * machine of that batch and browses the folder its files went to. The button runs a picker and
 * hands what was picked to a filing page. Both of these flows are coroutines started from a click,
 * so each guards its screen with a QPointer and tests it after waiting, before touching the page
 * again.
 */
#include "app/screens/file_drops/file_drop_home_screen.h"

#include <QFrame>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/providers/connections_provider.h"
#include "app/providers/file_drop_provider.h"
#include "app/providers/file_drop_services_provider.h"
#include "app/screens/file_drops/file_drop_screen_logic.h"
#include "app/screens/file_drops/file_drop_widgets.h"
#include "app/screens/file_drops/file_under_screen.h"
#include "app/screens/files/files_screen.h"
#include "app/screens/settings/file_drop_settings_screen.h"
#include "app/screens/settings/settings_rows.h"
#include "app/services/file_drops/file_drop_execution_service.h"
#include "app/services/file_drops/in_app_file_drop_picker.h"
#include "app/services/files/daemon_file_service.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"

namespace wendrake {
namespace {

constexpr Millis kNoMachineSnack{4000};

// A status without a case of its own gets the history glyph, so a newly added status still draws.
Glyph batchGlyph(FileDropBatchStatus status) {
  switch (status) {
    case FileDropBatchStatus::needsAttention: return Glyph::error;
    case FileDropBatchStatus::dropped: return Glyph::checkCircle;
    default: return Glyph::history;
  }
}

}  // namespace

FileDropHistoryScreen::FileDropHistoryScreen(QWidget* parent) : ScopedView(parent) {
  setObjectName(QString::fromLatin1(kFileDropHistoryScreenName));
  // render() adds the body to layout(), so the column has to be installed before the first render.
  edgeColumn(this);
  bindScope();
}

FileDropHistoryScreen::~FileDropHistoryScreen() = default;

// Throws the old body away and builds one of four: error, spinner, empty message or rows. All
// three providers are watched before the first early return, so whichever body is showing, a
// change in any of them is still followed.
void FileDropHistoryScreen::render(Consumer& c) {
  const AsyncValue<FileDropHistory>& history = c.watch(fileDropHistoryProvider);
  const AsyncValue<FileDropSettings>& settings = c.watch(fileDropSettingsProvider);
  const QList<Connection>& machines = c.watch(connectionsProvider).connections;
  // Deleting the old body also takes it out of the layout and destroys its rows along with their
  // click connections.
  delete body_;
  body_ = new QWidget;
  layout()->addWidget(body_);
  auto* column = edgeColumn(body_, 0);
  // Tested ahead of the data, so an error takes the place of the list even if a value is present
  // as well.
  if (history.hasError()) {
    column->addWidget(makeFileDropMessageState(
        Glyph::history, dlString(c, QStringLiteral("fileDropHistoryCouldNotLoadDrops"), QStringLiteral("Could not load drops")),
        history.errorText(), QStringLiteral("fileDropHistoryError")));
    column->addStretch(1);
    return;
  }
  // Null here means there is neither an error nor a value yet, hence the spinner; a loaded but
  // empty history is handled separately below.
  const FileDropHistory* h = history.dataOrNull();
  if (!h) {
    column->addWidget(makeCentredPageSpinner());
    column->addStretch(1);
    return;
  }
  if (h->batches.empty()) {
    column->addWidget(makeFileDropMessageState(
        Glyph::folder, dlString(c, QStringLiteral("fileDropHistoryEmpty"), QStringLiteral("No dropped items yet")),
        dlString(c, QStringLiteral("fileDropHistoryFilesYouDropInto"), QStringLiteral("Files you drop into Wendrake will appear here.")),
        QStringLiteral("fileDropHistoryEmpty")));
    column->addStretch(1);
    return;
  }
  // Rows don't wait for the settings: until those have a value, set names are looked up in this
  // empty list. It is static because sets is a reference and needs something that outlives the
  // expression.
  static const std::vector<FileDropSet> kNoSets;
  const std::vector<FileDropSet>& sets = settings.latest() ? settings.latest()->sets : kNoSets;
  const QString tooltip = dlString(c, QStringLiteral("fileDropHistoryOpenFolder"), QStringLiteral("Open folder"));
  std::vector<QWidget*> rows;
  // Caps the list, taking batches from the front: with 3 batches and a larger cap, 3 rows are
  // built.
  const int shown = std::min<int>(kFileDropHistoryRows, static_cast<int>(h->batches.size()));
  for (int i = 0; i < shown; ++i) {
    const FileDropBatch& batch = h->batches[i];
    const QString setName = fileDropSetName(batch.setId, sets);
    auto* open = new QToolButton;
    open->setObjectName(QStringLiteral("fileDropOpenFolder"));
    open->setText(QStringLiteral("\U0001F4C2"));
    open->setToolTip(tooltip);
    open->setAutoRaise(true);
    // The batch is captured by value, since the reference points into provider data that may be
    // replaced before the click.
    connect(open, &QToolButton::clicked, this, [this, batch] { openDropFolder(batch); });
    auto* row = makeSettingsActionRow(batchGlyph(batch.status), fileDropBatchTitle(batch, setName),
                                      fileDropBatchSubtitle(batch, setName, fileDropMachineName(batch.selectedMachineId, machines)),
                                      true, [this, batch] { openDropFolder(batch); }, open);
    row->setObjectName(QStringLiteral("fileDropBatch-") + batch.batchId);
    rows.push_back(row);
  }
  column->addWidget(new SettingsGroup(std::move(rows)));
  column->addStretch(1);
}

void FileDropHistoryScreen::openDropFolder(const FileDropBatch& batch) { spawn(_openDropFolder(batch), "open drop folder"); }

// Takes the batch by value so that the coroutine frame owns it; a reference could dangle after the
// first suspension. The container pointer is also fetched up front, so the steps after a wait
// don't go back through the consumer.
QCoro::Task<void> FileDropHistoryScreen::_openDropFolder(FileDropBatch batch) {
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer* container = &c->container();
  QPointer<FileDropHistoryScreen> self(this);
  // A missing id and an empty one are treated alike, and the method ends before any connection is
  // tried.
  if (!batch.selectedMachineId || batch.selectedMachineId->isEmpty()) {
    showPageSnack(pageOverlayHost(this),
                  dlString(*container, QStringLiteral("This drop has no selected machine"),
                           QStringLiteral("This drop has no selected machine")),
                  kNoMachineSnack);
    co_return;
  }
  const QString machine = *batch.selectedMachineId;
  // Declared outside the try because the exception is gone once the handler ends, and the snack
  // below needs its text.
  QString failure;
  try {
    auto connecting = ensureSessionOnMachine(*container, machine);
    co_await std::move(connecting);
    // Read after the connection wait, so this is the service the container holds once the session
    // is up.
    std::shared_ptr<DaemonFileService> files = container->read(daemonFileServiceProvider);
    bool available = false;
    if (files) {
      auto ensuring = files->ensureAvailable();
      available = co_await std::move(ensuring);
    }
    // A null service leaves available false, so it takes the same path as one that reports itself
    // unavailable.
    if (!available) throw std::runtime_error("Bad state: File channel unavailable");
    // The screen may have been destroyed during the waits; from here to the push nothing suspends,
    // so using this is sound.
    if (!self) co_return;
    const std::optional<QString> remote = fileDropFirstDroppedRemotePath(batch);
    FilesScreenParams params;
    params.fileService = files;
    params.connectionId = machine;
    params.scopeKey = QStringLiteral("file-drops:") + machine;
    params.initialPath = fileDropFolderForRemotePath(remote, batch);
    params.revealPath = remote;
    Navigator* nav = Navigator::of(this);
    if (!nav) throw std::runtime_error("Bad state: no navigator");
    auto browsing = nav->push(new FilesScreen(*container, std::move(params)), QStringLiteral("files"));
    co_await browsing;
    // Success leaves here, so code after the handler runs only when something threw.
    co_return;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // If the screen has gone there is no page to show the message on, and the failure is dropped.
  if (self) showPageSnack(pageOverlayHost(self), QStringLiteral("Could not open drop folder: ") + failure);
}

FileDropHomeScreen::FileDropHomeScreen(QWidget* parent)
    : RebuildingSettingsPage(QString::fromLatin1(kFileDropHomeScreenName), parent) {
  bindScope();
}

FileDropHomeScreen::~FileDropHomeScreen() = default;

QString FileDropHomeScreen::pageTitle(Consumer& c) { return dlString(c, QStringLiteral("Files"), QStringLiteral("Files")); }

QWidget* FileDropHomeScreen::titleAction(Consumer& c) {
  auto* settings = new QToolButton;
  settings->setObjectName(QStringLiteral("fileDropSettingsAction"));
  settings->setText(QStringLiteral("\u2699"));
  settings->setToolTip(dlString(c, QStringLiteral("fileDropTitle"), QStringLiteral("File Drops")));
  settings->setAutoRaise(true);
  connect(settings, &QToolButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this)) (void)nav->push(new FileDropSettingsScreen, QStringLiteral("file-drop-settings"));
  });
  return settings;
}

// Searches the children on every call instead of keeping a pointer; null when there is no such
// child.
FileDropHistoryScreen* FileDropHomeScreen::history() const {
  // The screen has no meta-object of its own, so findChild<> cannot tell it apart.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (auto* screen = dynamic_cast<FileDropHistoryScreen*>(child)) return screen;
  }
  return nullptr;
}

void FileDropHomeScreen::buildBody(Consumer& c, QVBoxLayout* column) {
  auto* drop = new QPushButton(dlString(c, QStringLiteral("Drop file"), QStringLiteral("Drop file")));
  drop->setObjectName(QStringLiteral("fileDropPickButton"));
  drop->setMinimumHeight(40);
  connect(drop, &QPushButton::clicked, this, [this] { pickFileDrop(); });
  column->addWidget(drop);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  column->addWidget(divider);
  // The stretch of 1 gives the history the spare height, while the button and divider keep their
  // own.
  column->addWidget(new FileDropHistoryScreen, 1);
}

void FileDropHomeScreen::pickFileDrop() { spawn(_pickFileDrop(), "file drop picker"); }

// A picker error shows a snack, a success holding no payload ends quietly, and a payload opens the
// filing page.
QCoro::Task<void> FileDropHomeScreen::_pickFileDrop() {
  Consumer* c = consumer();
  if (!c) co_return;
  QPointer<FileDropHomeScreen> self(this);
  // This local shared_ptr keeps the picker alive while the coroutine is suspended in it.
  std::shared_ptr<InAppFileDropPicker> picker = c->container().read(inAppFileDropPickerProvider);
  auto picking = picker->pickFiles(window());
  const Result<std::optional<SharedDropPayload>, QString> picked = co_await std::move(picking);
  if (!self) co_return;
  if (!picked) {
    showPageSnack(pageOverlayHost(this), QStringLiteral("File picker error: ") + picked.error());
    co_return;
  }
  if (!picked.value()) co_return;
  Navigator* nav = Navigator::of(this);
  if (!nav) co_return;
  auto filing = nav->push(new FileUnderScreen(*picked.value()), QStringLiteral("file-under"));
  co_await filing;
}

}  // namespace wendrake
