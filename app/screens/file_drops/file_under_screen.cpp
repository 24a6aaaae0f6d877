/*
 * Runs the form that files a shared payload, and the drop itself. Choosing a set fills in machine,
 * folder and switch; the setters and field edits then change those members, and buildBody creates
 * its widgets afresh from them, so the members and not the widgets hold the state. drop starts a
 * coroutine that hands everything to the execution service, whose progress calls flow back into
 * progress_ and a rerender. While dropping_ is set, the form's controls are disabled and
 * selectSet, setMachine, setDestinationSwitch and drop return early.
 */
#include "app/screens/file_drops/file_under_screen.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/components/themed.h"
#include "app/components/themed_text.h"
#include "app/providers/connections_provider.h"
#include "app/providers/file_drop_provider.h"
#include "app/providers/file_drop_services_provider.h"
#include "app/screens/file_drops/file_drop_screen_logic.h"
#include "app/screens/file_drops/file_drop_widgets.h"
#include "app/screens/settings/settings_rows.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

FileUnderScreen::FileUnderScreen(SharedDropPayload payload, QWidget* parent)
    : RebuildingSettingsPage(QString::fromLatin1(kFileUnderScreenName), parent), payload_(std::move(payload)) {
  bindScope();
}

FileUnderScreen::~FileUnderScreen() = default;

QString FileUnderScreen::pageTitle(Consumer& c) { return dlString(c, QStringLiteral("File under"), QStringLiteral("File under")); }

// A set that asks for its destination every time keeps the panel open even when the switch is
// turned off.
bool FileUnderScreen::panelExpanded() const { return destinationSwitch_ || (set_ && set_->askDestinationEveryTime); }

// Choosing a set, even the one already chosen, replaces the machine and any folder text typed so
// far, and clears the outcome of an earlier drop.
void FileUnderScreen::selectSet(const FileDropSet& set) {
  if (dropping_) return;
  Consumer* c = consumer();
  if (!c) return;
  const FileDropSettings* settings = c->container().state(fileDropSettingsProvider).dataOrNull();
  // The settings may not have loaded, so built-in defaults stand in for them.
  const FileDropDefaults defaults = settings ? settings->defaults : FileDropDefaults::defaultValue();
  set_ = set;
  machineId_ = fileUnderMachineFor(set, defaults, c->container().state(connectionsProvider).connections);
  folder_ = fileUnderFolderFor(set, defaults);
  destinationSwitch_ = set.askDestinationEveryTime;
  message_.reset();
  progress_.reset();
  requestRerender();
}

void FileUnderScreen::setMachine(const QString& machineId) {
  if (dropping_) return;
  machineId_ = machineId;
  requestRerender();
}

void FileUnderScreen::setDestinationSwitch(bool on) {
  if (dropping_) return;
  destinationSwitch_ = on;
  requestRerender();
}

// Needs both a set and a machine, since _drop dereferences the two without checking again.
void FileUnderScreen::drop() {
  if (dropping_ || !set_ || !machineId_) return;
  // A QCoro task runs at once up to its first suspension, so dropping_ is already set when this
  // returns and a second click is turned away.
  spawn(_drop(), "file under");
}

QCoro::Task<void> FileUnderScreen::_drop() {
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer& container = c->container();
  const FileDropSettings* settings = container.state(fileDropSettingsProvider).dataOrNull();
  QString base = folder_.trimmed();
  // A folder field left blank falls back to the defaults' base path, not to the set's own. folder_
  // itself is not changed.
  if (base.isEmpty()) base = settings ? settings->defaults.defaultBasePath : FileDropDefaults::defaultValue().defaultBasePath;
  dropping_ = true;
  message_.reset();
  progress_ = FileDropExecutionProgress{
      .message = dlString(container, QStringLiteral("fileUnderPreparingShare"), QStringLiteral("Preparing share")),
      .completedItems = 0,
      .totalItems = 1};
  rerender();
  // The screen can be closed while the drop runs. The QPointer then turns null, and both the
  // progress callback and the code after the wait check it before touching a member.
  QPointer<FileUnderScreen> self(this);
  // Holding the shared pointer in the coroutine keeps the service alive across the wait, even if
  // the provider lets go of it.
  std::shared_ptr<FileDropExecutionService> service = container.read(fileDropExecutionServiceProvider);
  // A copy in the coroutine's frame, which does not depend on set_ or on the screen staying alive.
  const FileDropSet set = *set_;
  auto dropping = service->dropPayload(
      *machineId_,
      [self](const FileDropExecutionProgress& p) {
        if (!self) return;
        self->progress_ = p;
        self->requestRerender();
      },
      payload_, base, set.folderSlug, set);
  const Result<FileDropExecutionResult, QString> result = co_await std::move(dropping);
  if (!self) co_return;
  if (!result) {
    // Unlocks the form again; set, machine and folder are kept, so the user can simply retry.
    dropping_ = false;
    message_ = result.error();
    rerender();
    co_return;
  }
  // The overlay host and the navigator are both found through this screen, so the snack is shown
  // before pop takes the screen away. The count is the number of remote paths in the result, not
  // of items in the payload.
  showPageSnack(pageOverlayHost(this), fileUnderDroppedText(static_cast<int>(result.value().remotePaths.size())));
  if (Navigator* nav = Navigator::of(this)) nav->pop();
}

void FileUnderScreen::buildBody(Consumer& c, QVBoxLayout* column) {
  const AsyncValue<FileDropSettings>& settings = c.watch(fileDropSettingsProvider);
  const QList<Connection>& machines = c.watch(connectionsProvider).connections;
  // A reload that still has data does not bring the spinner back, so the form stays in place.
  if (settings.isLoading() && !settings.dataOrNull()) {
    column->addWidget(makeCentredPageSpinner());
    return;
  }
  // Checked before any value is read, so an error replaces the form even if earlier settings are
  // still at hand.
  if (settings.hasError()) {
    column->addWidget(makeFileDropMessageState(
        Glyph::cloudOff, dlString(c, QStringLiteral("fileUnderFileDropsUnavailable"), QStringLiteral("File drops unavailable")),
        settings.errorText(), QStringLiteral("fileUnderUnavailable")));
    return;
  }
  const FileDropSettings* s = settings.dataOrNull();
  // Falls back to the latest known value. The pointer leads into the watched state, so it is used
  // only during this build and must not be captured by a handler.
  if (!s) s = settings.latest() ? &*settings.latest() : nullptr;
  if (!s) {
    column->addWidget(makeCentredPageSpinner());
    return;
  }
  if (!s->defaults.enabled) {
    column->addWidget(makeFileDropMessageState(
        Glyph::block, dlString(c, QStringLiteral("fileUnderDropsOff"), QStringLiteral("File drops are off")),
        dlString(c, QStringLiteral("fileUnderTurnThemOnIn"), QStringLiteral("Turn them on in Settings > File Drops.")),
        QStringLiteral("fileUnderOff")));
    return;
  }
  if (machines.isEmpty()) {
    column->addWidget(makeFileDropMessageState(
        Glyph::server, dlString(c, QStringLiteral("fileUnderNoMachines"), QStringLiteral("No machines")),
        dlString(c, QStringLiteral("fileUnderAddAMachineBefore"), QStringLiteral("Add a machine before filing shared items.")),
        QStringLiteral("fileUnderNoMachines")));
    return;
  }
  // The checks above run from the broadest obstacle to the narrowest, so the user sees one message
  // at a time. Sets that take neither files nor text are not offered.
  const std::vector<FileDropSet> sets = fileUnderKeptSets(*s);
  if (sets.empty()) {
    column->addWidget(makeFileDropMessageState(
        Glyph::folder, dlString(c, QStringLiteral("fileUnderNoSets"), QStringLiteral("No file-drop sets")),
        dlString(c, QStringLiteral("fileUnderCreateASetIn"), QStringLiteral("Create a set in Settings > File Drops.")),
        QStringLiteral("fileUnderNoSets")));
    return;
  }

  auto* summary = new QFrame;
  summary->setObjectName(QStringLiteral("fileUnderSummary"));
  summary->setFrameShape(QFrame::StyledPanel);
  auto* summaryColumn = new QVBoxLayout(summary);
  auto* summaryTitle = new ThemedLabel(fileUnderSummaryTitle(payload_), sizedRole(AppTheme::dark().text.titleSmall, kBodyTextSize, true),
                                       ColorRole::text);
  summaryTitle->setObjectName(QStringLiteral("fileUnderSummaryTitle"));
  summaryColumn->addWidget(summaryTitle);
  auto* summarySize = new ThemedLabel(fileUnderFormatBytes(fileUnderTotalBytes(payload_)),
                                      sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted);
  summarySize->setObjectName(QStringLiteral("fileUnderSummarySize"));
  summaryColumn->addWidget(summarySize);
  column->addWidget(summary);

  auto* heading = new ThemedLabel(dlString(c, QStringLiteral("fileUnderChooseASet"), QStringLiteral("Choose a set")),
                                  sizedRole(AppTheme::dark().text.titleSmall, kBodyTextSize, true), ColorRole::text);
  heading->setContentsMargins(4, 12, 4, 4);
  column->addWidget(heading);
  std::vector<QWidget*> tiles;
  for (const FileDropSet& set : sets) {
    // set_ is a copy taken when the user chose it, so it is matched by id against the current
    // records.
    const bool selected = set_ && set_->setId == set.setId;
    auto* tile = makeSettingsActionRow(selected ? Glyph::check : Glyph::folder, set.name, set.destinationPath(), !dropping_,
                                       [this, set] { selectSet(set); });
    tile->setObjectName(QStringLiteral("fileUnderSet-") + set.setId);
    tile->setProperty("selected", selected);
    tiles.push_back(tile);
  }
  column->addWidget(new SettingsGroup(std::move(tiles)));

  if (set_) {
    // This text stays when no machine is chosen, or when the chosen one is no longer among the
    // saved machines.
    QString machineName = QStringLiteral("Select machine");
    if (machineId_)
      for (const Connection& m : machines)
        if (m.id == *machineId_) machineName = m.name;
    const bool expanded = panelExpanded();
    auto* header = makeSettingsSwitchRow(Glyph::tune, machineName, folder_ + QLatin1Char('/') + set_->folderSlug, expanded,
                                         !dropping_, false, [this](bool on) { setDestinationSwitch(on); });
    header->setObjectName(QStringLiteral("fileUnderDestination"));
    std::vector<QWidget*> panel{header};
    if (expanded) {
      auto* box = new QWidget;
      auto* form = new QVBoxLayout(box);
      form->setContentsMargins(16, 4, 16, 8);
      form->addWidget(new ThemedLabel(dlString(c, QStringLiteral("fileUnderMachine"), QStringLiteral("Machine")),
                                      sizedRole(AppTheme::dark().text.labelSmall, kLabelSmallSize), ColorRole::muted));
      auto* picker = new QComboBox;
      picker->setObjectName(QStringLiteral("fileUnderMachinePicker"));
      // The id travels as item data, so two machines with the same name remain distinct.
      for (const Connection& m : machines) picker->addItem(m.name, m.id);
      // findData gives -1 for an id that is not listed, which leaves the picker without a
      // selection.
      if (machineId_) picker->setCurrentIndex(picker->findData(*machineId_));
      picker->setEnabled(!dropping_);
      // activated fires on a user's choice only, not on setCurrentIndex, so building the form does
      // not itself call setMachine.
      connect(picker, &QComboBox::activated, this, [this, picker](int index) { setMachine(picker->itemData(index).toString()); });
      form->addWidget(picker);
      form->addWidget(new ThemedLabel(dlString(c, QStringLiteral("fileUnderBaseFolder"), QStringLiteral("Base folder")),
                                      sizedRole(AppTheme::dark().text.labelSmall, kLabelSmallSize), ColorRole::muted));
      auto* field = new QLineEdit(folder_);
      field->setObjectName(QStringLiteral("fileUnderFolderField"));
      field->setEnabled(!dropping_);
      // Stores the text without a rerender: a rebuild creates a new field, and the typing position
      // would be lost with the old one. The path in the panel's header catches up at the next
      // rebuild.
      connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { folder_ = text; });
      form->addWidget(field);
      panel.push_back(box);
    }
    column->addWidget(new SettingsGroup(std::move(panel)));

    auto* button = new QPushButton(dropping_ ? QStringLiteral("Dropping...") : QStringLiteral("Drop here"));
    button->setObjectName(QStringLiteral("fileUnderDropButton"));
    button->setEnabled(!dropping_);
    button->setMinimumHeight(40);
    connect(button, &QPushButton::clicked, this, [this] { drop(); });
    column->addWidget(button);
  }
  if (progress_) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("fileUnderProgress"));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    if (const std::optional<double> f = progress_->fraction()) {
      // QProgressBar takes integers, so the fraction is scaled to thousandths: 0.25 becomes 250.
      bar->setRange(0, 1000);
      bar->setValue(static_cast<int>(*f * 1000));
    } else {
      // An empty range makes Qt show a busy bar, for when no fraction is known.
      bar->setRange(0, 0);
    }
    column->addWidget(bar);
    auto* text = new ThemedLabel(progress_->message, sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted);
    text->setObjectName(QStringLiteral("fileUnderProgressText"));
    column->addWidget(text);
  }
  if (message_) {
    auto* text = new ThemedLabel(*message_, sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::error);
    text->setObjectName(QStringLiteral("fileUnderMessage"));
    text->setWordWrap(true);
    column->addWidget(text);
  }
  // Takes up the spare height, so the form stays at the top of the page.
  column->addStretch(1);
}

}  // namespace wendrake
