/*
 * Builds the settings page for file drops and runs the dialogs that change those settings. The
 * page is drawn from two watched providers, the file drop settings and the connections, and its
 * rows start coroutines that ask the user something and then hand the answer to the notifier
 * behind fileDropSettingsProvider. Changes to the defaults go through one shared save step that
 * reports a refusal, while sets are created, updated or archived directly on the notifier. The
 * hand-built dialogs share one pattern: a button handler writes into a shared value before closing
 * the box, and the waiting coroutine reads that value once the dialog is gone, so an untouched
 * value means nothing was confirmed.
 */
#include "app/screens/settings/file_drop_settings_screen.h"

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_switch.h"
#include "app/providers/connections_provider.h"
#include "app/providers/file_drop_provider.h"
#include "app/screens/file_drops/file_drop_screen_logic.h"
#include "app/screens/file_drops/file_drop_widgets.h"
#include "app/screens/settings/settings_option_dialogs.h"
#include "app/screens/settings/settings_rows.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

// Takes the container rather than a Consumer, so the dialog coroutines can use it outside a build.
// Keys are read as Latin-1, but fallbacks as UTF-8, so only a fallback may hold other characters.
QString text(ProviderContainer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// Returns a box without a parent and hands back two layouts it owns through the out parameters:
// body sits between the heading and the button row. The caller fills both, names the box and
// passes it to the overlay host.
QWidget* dialogBox(const QString& title, QVBoxLayout*& body, QHBoxLayout*& actions) {
  auto* box = new QFrame;
  box->setMinimumWidth(360);
  box->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(20, 18, 20, 14);
  auto* heading = new QLabel(title);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  QFont f = heading->font();
  // Scales the label's own size instead of fixing one, so a 10 point font gives a 12.5 point
  // heading.
  f.setPointSizeF(f.pointSizeF() * 1.25);
  f.setBold(true);
  heading->setFont(f);
  column->addWidget(heading);
  body = new QVBoxLayout;
  column->addLayout(body);
  actions = new QHBoxLayout;
  // The stretch goes in before any button, so buttons added later gather at the trailing edge in
  // the order they are added.
  actions->addStretch(1);
  column->addLayout(actions);
  return box;
}

// Appends to the row, so the order of calls is the order on screen: the dialogs here add Cancel
// first and the confirming button after it.
QPushButton* action(QHBoxLayout* row, const QString& label, const QString& name) {
  auto* b = new QPushButton(label);
  b->setObjectName(name);
  row->addWidget(b);
  return b;
}

// A flat button of the sets list: a mark, with the wording under its own name as the tooltip.
QToolButton* setsButton(Consumer& c, const char* name, const QString& mark, const char* tooltip) {
  // The name is both the object name and the translation key of the tooltip, so changing it
  // affects lookups of either kind. Buttons in different set rows share the same name.
  auto* button = new QToolButton;
  button->setObjectName(QString::fromLatin1(name));
  button->setText(mark);
  button->setToolTip(dlString(c, QString::fromLatin1(name), QString::fromUtf8(tooltip)));
  button->setAutoRaise(true);
  return button;
}

}  // namespace

// Without an existing set the dialog starts blank for a new one; otherwise its fields are filled
// from that set. Gives nullopt when there is no overlay host or the dialog ends without a valid
// Save. It sends nothing itself: the caller turns the result into a create or an update. The
// anchor and the container are used only before the dialog is awaited.
QCoro::Task<std::optional<FileDropSetEditResult>> showFileDropSetDialog(QWidget* anchor, ProviderContainer& container,
                                                                         QList<Connection> machines,
                                                                         std::optional<FileDropSet> existing) {
  OverlayHost* host = pageOverlayHost(anchor);
  if (!host) co_return std::nullopt;
  // Shared between this coroutine and the Save handler. It holds an empty optional until Save
  // fills it, which is how closing the dialog in another way comes out as nullopt.
  auto result = std::make_shared<std::optional<FileDropSetEditResult>>();
  QVBoxLayout* body = nullptr;
  QHBoxLayout* actions = nullptr;
  QWidget* box = dialogBox(existing ? text(container, "fileDropSetEdit", "Edit set") : text(container, "fileDropSetAdd", "Add set"),
                           body, actions);
  box->setObjectName(QStringLiteral("fileDropSetDialog"));
  auto* name = new QLineEdit(existing ? existing->name : QString());
  name->setObjectName(QStringLiteral("fileDropSetName"));
  name->setPlaceholderText(text(container, "fileDropSetName", "Name"));
  body->addWidget(name);
  auto* folder = new QLineEdit(existing ? existing->folderSlug : QString());
  folder->setObjectName(QStringLiteral("fileDropSetFolder"));
  folder->setPlaceholderText(text(container, "fileDropSetFolder", "Folder"));
  body->addWidget(folder);
  // The folder follows the name until the user types one of their own.
  auto folderTyped = std::make_shared<bool>(existing.has_value());
  // textEdited is emitted for user input only, so the setText in the name handler does not count
  // as typing. An existing set starts out as typed, which keeps its folder unchanged when it is
  // renamed. Once set, the flag stays set, even if the user empties the folder again.
  QObject::connect(folder, &QLineEdit::textEdited, folder, [folderTyped](const QString&) { *folderTyped = true; });
  QObject::connect(name, &QLineEdit::textEdited, folder, [folder, folderTyped](const QString& t) {
    // A name of nothing but spaces clears the folder instead of being turned into a slug.
    if (!*folderTyped) folder->setText(t.trimmed().isEmpty() ? QString() : slugifyFileDropFolder(t));
  });
  auto* files = new QCheckBox(text(container, "homeTabFiles", "Files"));
  files->setObjectName(QStringLiteral("fileDropSetFiles"));
  // A new set starts with both kinds accepted, here files and below text and URLs.
  files->setChecked(existing ? existing->acceptsFiles : true);
  body->addWidget(files);
  auto* texts = new QCheckBox(text(container, "fileDropSettingsTextAndUrls", "Text and URLs"));
  texts->setObjectName(QStringLiteral("fileDropSetTexts"));
  texts->setChecked(existing ? existing->acceptsText : true);
  body->addWidget(texts);
  auto* advanced = new QToolButton;
  advanced->setObjectName(QStringLiteral("fileDropSetAdvanced"));
  const QString advancedText = text(container, "fileDropSettingsAdvanced", "Advanced");
  advanced->setText(advancedText + QStringLiteral(" \u25BE"));
  advanced->setCheckable(true);
  advanced->setAutoRaise(true);
  body->addWidget(advanced);
  auto* more = new QWidget;
  auto* moreColumn = edgeColumn(more);
  moreColumn->addWidget(new QLabel(text(container, "fileDropSetMachine", "Machine")));
  auto* machine = new QComboBox;
  machine->setObjectName(QStringLiteral("fileDropSetMachine"));
  // The empty string as item data stands for no machine of the set's own; Save tests for it. As
  // the first item added, this entry is also the current one until another is selected.
  machine->addItem(text(container, "fileDropSettingsInheritDefault", "Inherit default"), QString());
  for (const Connection& m : machines) machine->addItem(m.name, m.id);
  if (existing && existing->defaultMachineId) {
    // findData gives -1 when the stored machine is not in the list. The combo then stays on the
    // inherit entry, and saving from there clears the set's own machine.
    const int at = machine->findData(*existing->defaultMachineId);
    if (at >= 0) machine->setCurrentIndex(at);
  }
  moreColumn->addWidget(machine);
  auto* base = new QLineEdit(existing ? existing->defaultBasePath : QString());
  base->setObjectName(QStringLiteral("fileDropSetBasePath"));
  base->setPlaceholderText(text(container, "fileDropDefaultFolder", kFileDropDefaultBasePath));
  moreColumn->addWidget(new QLabel(text(container, "fileDropBaseFolderOverride", "Base folder override")));
  moreColumn->addWidget(base);
  auto* ask = new QCheckBox(text(container, "fileDropSettingsAskDestinationEveryTime", "Ask destination every time"));
  ask->setObjectName(QStringLiteral("fileDropSetAsk"));
  ask->setChecked(existing && existing->askDestinationEveryTime);
  moreColumn->addWidget(ask);
  // Hidden explicitly, so that showing the box does not reveal it along with the other children.
  // The fields inside keep their values while folded away, and Save reads them whether or not the
  // section was ever opened.
  more->setVisible(false);
  body->addWidget(more);
  QObject::connect(advanced, &QToolButton::toggled, more, [more, advanced, advancedText](bool open) {
    more->setVisible(open);
    advanced->setText(advancedText + (open ? QStringLiteral(" \u25B4") : QStringLiteral(" \u25BE")));
  });
  QPushButton* cancel = action(actions, text(container, "uploadCancel", "Cancel"), QStringLiteral("fileDropSetCancel"));
  QPushButton* save = action(actions, text(container, "commonSave", "Save"), QStringLiteral("fileDropSetSave"));
  QObject::connect(cancel, &QPushButton::clicked, box, [box] { OverlayHost::close(box); });
  // Copies the widget pointers and the shared result. With the box as context, the connection ends
  // with the box that holds those widgets.
  QObject::connect(save, &QPushButton::clicked, box, [=] {
    const QString trimmed = name->text().trimmed();
    // A blank name leaves the dialog open and stores nothing, so a result that reaches the caller
    // has a name with at least one visible character.
    if (trimmed.isEmpty()) return;
    FileDropSetEditResult r;
    r.name = trimmed;
    r.folderSlug = fileDropSetSlugFor(folder->text(), trimmed);
    r.acceptsFiles = files->isChecked();
    r.acceptsText = texts->isChecked();
    // Exactly one of the two fields is set. Picking a machine with id "m1" gives defaultMachineId
    // "m1" and a false clear flag; the inherit entry gives an empty id, so defaultMachineId stays
    // unset and the flag is true. The flag is what tells a deliberate removal from a value that
    // was merely not given.
    const QString id = machine->currentData().toString();
    if (!id.isEmpty()) r.defaultMachineId = id;
    r.clearDefaultMachineId = id.isEmpty();
    const QString b = base->text().trimmed();
    if (!b.isEmpty()) r.basePathOverride = b;
    r.askDestinationEveryTime = ask->isChecked();
    *result = r;
    // The result must be stored before this call, because closing lets the waiting coroutine go on
    // and read it.
    OverlayHost::close(box, true);
  });
  name->setFocus();
  co_await host->showDialog(box);
  co_return *result;
}

FileDropSettingsScreen::FileDropSettingsScreen(QWidget* parent)
    : RebuildingSettingsPage(QString::fromLatin1(kFileDropSettingsScreenName), parent) {
  bindScope();
}

FileDropSettingsScreen::~FileDropSettingsScreen() = default;

QString FileDropSettingsScreen::pageTitle(Consumer& c) {
  return dlString(c, QStringLiteral("fileDropTitle"), QStringLiteral("File Drops"));
}

// Lets the user choose the default machine and saves the choice. It does nothing until settings
// have loaded.
QCoro::Task<void> FileDropSettingsScreen::pickMachine() {
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer* container = &c->container();
  // Points at settings held by the provider, which may change while a dialog is open, so it is
  // read only before the first await.
  const FileDropSettings* s = container->state(fileDropSettingsProvider).dataOrNull();
  if (!s) co_return;
  const QList<Connection> machines = container->state(connectionsProvider).connections;
  const std::optional<QString> effective = fileDropEffectiveDefaultMachine(s->defaults, machines);
  SettingsChoiceDialog dialog{.title = text(*container, "fileDropSettingsDefaultMachine", "Default machine"), .checkRows = true};
  dialog.options.push_back({.value = QString(), .title = text(*container, "fileDropSettingsFirstAvailableMachine", "First available machine")});
  for (const Connection& m : machines) {
    // The index is taken before the option is appended, so it is the position this machine is
    // about to get. The first available entry holds position 0: if the second machine matches, the
    // list already has two options and selected becomes 2.
    if (effective && m.id == *effective) dialog.selected = static_cast<int>(dialog.options.size());
    dialog.options.push_back({.value = m.id, .title = m.name});
  }
  auto asking = showSettingsChoiceDialog(this, std::move(dialog));
  const QVariant picked = co_await std::move(asking);
  // An invalid variant means no choice was made and ends here. The first available entry is
  // different: its value is a valid but empty string, which goes on and clears the stored machine.
  if (!picked.isValid()) co_return;
  const QString id = picked.toString();
  FileDropDefaultsUpdate update;
  if (!id.isEmpty()) update.defaultMachineId = id;
  update.clearDefaultMachineId = id.isEmpty();
  auto sending = saveDefaults(std::move(update));
  co_await std::move(sending);
}

// The shared way to save changed defaults. Callers fill in only the fields they mean to change.
// Success is silent, and a refusal shows an error snack bar if the page still exists.
QCoro::Task<void> FileDropSettingsScreen::saveDefaults(FileDropDefaultsUpdate update) {
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer* container = &c->container();
  // The page can be destroyed while the hub is answering. The guarded pointer turns null in that
  // case, and it is checked before the page or the container is used again.
  QPointer<FileDropSettingsScreen> self(this);
  auto sending = container->read(fileDropSettingsProvider).updateDefaults(std::move(update));
  const bool saved = co_await std::move(sending);
  // The page shows the hub's settings again either way; a refused change would
  // otherwise only flip back without a word.
  if (saved || !self) co_return;
  if (OverlayHost* host = pageOverlayHost(self)) {
    (void)host->snackBars().show(SnackBar{
        .text = text(*container, "fileDropDefaultsNotSaved", "Could not save the file drop settings. Try again later."),
        .isError = true});
  }
}

// Asks for the base folder in a small dialog, starting from the current one, and saves it through
// saveDefaults. It ends early if the settings have not loaded or there is no overlay host.
QCoro::Task<void> FileDropSettingsScreen::editBaseFolder() {
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer* container = &c->container();
  const FileDropSettings* s = container->state(fileDropSettingsProvider).dataOrNull();
  OverlayHost* host = pageOverlayHost(this);
  if (!s || !host) co_return;
  auto answer = std::make_shared<std::optional<QString>>();
  QVBoxLayout* body = nullptr;
  QHBoxLayout* actions = nullptr;
  QWidget* box = dialogBox(text(*container, "fileDropBaseFolder", "Base folder"), body, actions);
  box->setObjectName(QStringLiteral("fileDropBaseFolderDialog"));
  auto* field = new QLineEdit(s->defaults.defaultBasePath);
  field->setObjectName(QStringLiteral("fileDropBaseFolderField"));
  field->setPlaceholderText(text(*container, "fileDropDefaultFolder", "~/wendrake-drops"));
  body->addWidget(field);
  QPushButton* cancel = action(actions, text(*container, "uploadCancel", "Cancel"), QStringLiteral("fileDropBaseCancel"));
  QPushButton* save = action(actions, text(*container, "commonSave", "Save"), QStringLiteral("fileDropBaseSave"));
  QObject::connect(cancel, &QPushButton::clicked, box, [box] { OverlayHost::close(box); });
  // Unlike the set dialog, Save closes here even with a blank field; the text is judged after the
  // dialog has ended.
  QObject::connect(save, &QPushButton::clicked, box, [box, field, answer] {
    *answer = field->text();
    OverlayHost::close(box, true);
  });
  field->setFocus();
  co_await host->showDialog(box);
  // Two cases stop here: no answer, because Save was not pressed, and an answer of only spaces.
  // Neither sends an update, so the stored folder stays as it is. Otherwise the spaces around the
  // path are cut, and "  ~/drops " is sent as "~/drops".
  if (!*answer || (*answer)->trimmed().isEmpty()) co_return;
  FileDropDefaultsUpdate update{.defaultBasePath = (*answer)->trimmed()};
  auto sending = saveDefaults(std::move(update));
  co_await std::move(sending);
}

// Serves both adding and editing: nullopt creates a set, a given one is updated under its id. The
// set is held by value because its id is needed after the dialog has closed.
QCoro::Task<void> FileDropSettingsScreen::editSet(std::optional<FileDropSet> existing) {
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer* container = &c->container();
  auto asking = showFileDropSetDialog(this, *container, container->state(connectionsProvider).connections, existing);
  const std::optional<FileDropSetEditResult> r = co_await std::move(asking);
  if (!r) co_return;
  FileDropSetDraft draft{.name = r->name,
                         .folderSlug = r->folderSlug,
                         .acceptsFiles = r->acceptsFiles,
                         .acceptsText = r->acceptsText,
                         .askDestinationEveryTime = r->askDestinationEveryTime,
                         .defaultMachineId = r->defaultMachineId,
                         .defaultBasePath = r->basePathOverride};
  FileDropNotifier& notifier = container->read(fileDropSettingsProvider);
  // The clear flag travels beside the draft and only for an update; a new set has no earlier
  // machine to clear.
  if (existing) {
    auto updating = notifier.updateSet(existing->setId, std::move(draft), r->clearDefaultMachineId);
    (void)co_await std::move(updating);
  } else {
    auto creating = notifier.createSet(std::move(draft));
    (void)co_await std::move(creating);
  }
}

// Asks for confirmation and then archives the set by its id. The set is taken by value, so its id
// outlasts a page rebuild while the question is open.
QCoro::Task<void> FileDropSettingsScreen::removeSet(FileDropSet set) {
  Consumer* c = consumer();
  OverlayHost* host = pageOverlayHost(this);
  if (!c || !host) co_return;
  ProviderContainer* container = &c->container();
  // Turns true only in the Remove handler, so closing the dialog in another way leaves the set
  // alone.
  auto yes = std::make_shared<bool>(false);
  QVBoxLayout* body = nullptr;
  QHBoxLayout* actions = nullptr;
  QWidget* box = dialogBox(QStringLiteral("Remove ") + set.name + QStringLiteral("?"), body, actions);
  box->setObjectName(QStringLiteral("fileDropRemoveDialog"));
  auto* note = new QLabel(text(*container, "fileDropRemoveSetBody",
                               "This only removes the routing option. Remote files and drop history are not deleted."));
  note->setWordWrap(true);
  body->addWidget(note);
  QPushButton* cancel = action(actions, text(*container, "fileDropCancel", "Cancel"), QStringLiteral("fileDropRemoveCancel"));
  QPushButton* remove = action(actions, text(*container, "fileDropRemove", "Remove"), QStringLiteral("fileDropRemoveConfirm"));
  QObject::connect(cancel, &QPushButton::clicked, box, [box] { OverlayHost::close(box); });
  QObject::connect(remove, &QPushButton::clicked, box, [box, yes] {
    *yes = true;
    OverlayHost::close(box, true);
  });
  co_await host->showDialog(box);
  if (!*yes) co_return;
  auto archiving = container->read(fileDropSettingsProvider).archiveSet(set.setId);
  (void)co_await std::move(archiving);
}

// Draws one of three states: an error with a retry button, a spinner, or the full page. The two
// providers are read through watch here, while the coroutines take a momentary state when they
// run. Row callbacks hold a guarded pointer to the page and do nothing once it is gone.
void FileDropSettingsScreen::buildBody(Consumer& c, QVBoxLayout* column) {
  const AsyncValue<FileDropSettings>& settings = c.watch(fileDropSettingsProvider);
  const QList<Connection>& machines = c.watch(connectionsProvider).connections;
  ProviderContainer* container = &c.container();
  QPointer<FileDropSettingsScreen> self(this);
  // The error takes over the page only when there is no earlier value. If a refresh fails after
  // settings were loaded once, the page goes on showing those.
  if (settings.hasError() && !settings.latest()) {
    column->addWidget(makeFileDropMessageState(Glyph::cloudOff, QString(), settings.errorText(), QStringLiteral("fileDropSettingsError")));
    auto* retry = new QPushButton(dlString(c, QStringLiteral("uploadRetry"), QStringLiteral("Retry")));
    retry->setObjectName(QStringLiteral("fileDropSettingsRetry"));
    connect(retry, &QPushButton::clicked, this,
            [container] { spawn(container->read(fileDropSettingsProvider).refresh(), "file drop settings retry"); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return;
  }
  // Prefers the current data, then the last known value, and is null only when there is neither,
  // which leads to the spinner.
  const FileDropSettings* s = settings.dataOrNull() ? settings.dataOrNull() : (settings.latest() ? &*settings.latest() : nullptr);
  if (!s) {
    column->addWidget(makeCentredPageSpinner());
    return;
  }
  // Stays unset when no name can be found for the default machine. The default machine row and the
  // set rows below each bring their own wording for that case.
  const std::optional<QString> defaultName =
      fileDropMachineName(fileDropEffectiveDefaultMachine(s->defaults, machines), machines);

  auto* enable = makeSettingsSwitchRow(
      Glyph::link, dlString(c, QStringLiteral("fileDropEnableTitle"), QStringLiteral("Enable file drops")),
      dlString(c, QStringLiteral("fileDropEnableSubtitle"), QStringLiteral("Show Wendrake in Android share targets")),
      s->defaults.enabled, true, false, [self](bool on) {
        // Sends only the enabled field, so the other defaults are not part of this update.
        if (self) spawn(self->saveDefaults(FileDropDefaultsUpdate{.enabled = on}), "file drops on");
      });
  enable->setObjectName(QStringLiteral("fileDropEnable"));
  auto* machine = makeSettingsActionRow(
      Glyph::server, dlString(c, QStringLiteral("fileDropDefaultMachine"), QStringLiteral("Default machine")),
      defaultName.value_or(dlString(c, QStringLiteral("fileDropFirstAvailableMachine"), QStringLiteral("First available machine"))), true,
      [self] {
        if (self) spawn(self->pickMachine(), "file drop machine");
      });
  machine->setObjectName(QStringLiteral("fileDropDefaultMachine"));
  auto* base = makeSettingsActionRow(Glyph::folder, dlString(c, QStringLiteral("fileDropBaseFolder"), QStringLiteral("Base folder")),
                                     s->defaults.defaultBasePath, true, [self] {
                                       if (self) spawn(self->editBaseFolder(), "file drop base folder");
                                     });
  base->setObjectName(QStringLiteral("fileDropBaseFolder"));
  column->addWidget(new SettingsGroup({enable, machine, base}));

  auto* header = new QHBoxLayout;
  auto* sets = new ThemedLabel(dlString(c, QStringLiteral("fileDropSetsHeader"), QStringLiteral("Sets")),
                               sizedRole(AppTheme::dark().text.titleSmall, 13, true), ColorRole::text);
  // The stretch factor gives the label all spare width and keeps the add button at the far end.
  header->addWidget(sets, 1);
  auto* add = setsButton(c, "fileDropAddSet", QStringLiteral("+"), "Add set");
  connect(add, &QToolButton::clicked, this, [self] {
    if (self) spawn(self->editSet(std::nullopt), "file drop add set");
  });
  header->addWidget(add);
  auto* headerBox = new QWidget;
  headerBox->setLayout(header);
  headerBox->setContentsMargins(0, 12, 0, 0);
  column->addWidget(headerBox);

  std::vector<QWidget*> rows;
  for (const FileDropSet& set : s->sets) {
    auto* trailing = new QWidget;
    auto* buttons = edgeRow(trailing);
    auto* edit = setsButton(c, "fileDropEditSet", QStringLiteral("\u270E"), "Edit set");
    // Captures a copy of the set, since the loop variable refers to settings the provider may
    // replace before the button is clicked.
    connect(edit, &QToolButton::clicked, this, [self, set] {
      if (self) spawn(self->editSet(set), "file drop edit set");
    });
    auto* remove = setsButton(c, "fileDropRemoveSet", QStringLiteral("\u2715"), "Remove set");
    connect(remove, &QToolButton::clicked, this, [self, set] {
      if (self) spawn(self->removeSet(set), "file drop remove set");
    });
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    // Tries three sources in turn: the set's own machine name, then the default machine's name,
    // then a fixed text. A set without a resolvable machine shows "Studio" if that is the
    // default's name, and "First machine" if there is no default name either.
    const QString machineName =
        fileDropSetMachineName(set, machines).value_or(defaultName.value_or(QStringLiteral("First machine")));
    // The row gets an empty callback, so editing and removing are reached through the two trailing
    // buttons.
    auto* row = makeSettingsActionRow(Glyph::folder, set.name, set.destinationPath() + QStringLiteral(" \u00B7 ") + machineName,
                                      true, {}, trailing);
    // The id makes the row's name distinct, which the shared names of its buttons are not.
    row->setObjectName(QStringLiteral("fileDropSet-") + set.setId);
    rows.push_back(row);
  }
  // Without sets there is no group at all, and the header with its add button stands alone.
  if (!rows.empty()) column->addWidget(new SettingsGroup(std::move(rows)));
  // Takes up the remaining height, so the groups stay at the top of a tall page.
  column->addStretch(1);
}

}  // namespace wendrake
