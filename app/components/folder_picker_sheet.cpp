/*
 * Lets the user browse a machine's folders through a file service and returns the chosen path.
 * Every move, whether the start folder, a row click or the home button, goes through _load(),
 * which awaits the listing, stores path, home and subfolders, and calls render(). render()
 * rebuilds the body from those fields and shows one of three states: loading, error or the rows.
 * showFolderPickerSheet() wraps the widget in a modal sheet and awaits the value passed to
 * OverlayHost::close(). Fields must be set before render(), since it draws only what they hold at
 * that moment.
 */
#include "app/components/folder_picker_sheet.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/themed.h"
#include "app/providers/theme_provider.h"
#include "app/services/files/daemon_file_service.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

constexpr int kPickerIcon = 18;

bool pickerIsSeparator(QChar c) { return c == u'/' || c == u'\\'; }
bool pickerIsLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// "C:", "C:\" or "C:/".
bool pickerIsDriveRoot(const QString& p) {
  // The size test comes first so that the index accesses stay in range. "C:x" has three characters
  // but fails on the separator.
  return (p.size() == 2 || p.size() == 3) && pickerIsLetter(p[0]) && p[1] == u':' && (p.size() == 2 || pickerIsSeparator(p[2]));
}

QString pickerText(ProviderContainer& c, const char* key, const char* fallback) {
  return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
}

}  // namespace

bool folderPickerIsAbsolute(const QString& path) {
  if (path.startsWith(u'/') || path.startsWith(u'\\')) return true;
  // Only the drive prefix is checked, so "C:docs" counts as absolute too.
  return path.size() >= 2 && path[1] == u':' && pickerIsLetter(path[0]);
}

std::optional<QString> folderPickerParent(const QString& path) {
  if (path.isEmpty() || path == QLatin1String("/") || pickerIsDriveRoot(path)) return std::nullopt;
  QString p = path;
  // A trailing separator would otherwise be found as the last one: "/home/u/" becomes "/home/u",
  // whose parent is "/home".
  if (p.size() > 1 && pickerIsSeparator(p.back())) p.chop(1);
  qsizetype sep = -1;
  for (qsizetype i = p.size() - 1; i >= 0; --i) {
    if (pickerIsSeparator(p[i])) {
      sep = i;
      break;
    }
  }
  // "/home" has its only separator at 0, so its parent is "/"; a name without a separator also
  // ends up there.
  if (sep <= 0) return QStringLiteral("/");
  // The separator after a drive is kept: "C:\Users" gives "C:\" rather than "C:". One level
  // deeper, "C:\Users\me" is cut at index 8 to "C:\Users".
  if (sep == 2 && p[1] == u':') return p.left(3);
  return p.left(sep);
}

FolderPickerSheet::FolderPickerSheet(ProviderContainer& container, std::shared_ptr<DaemonFileService> files,
                                     QString startFolder, QWidget* parent)
    : QWidget(parent), container_(container), files_(std::move(files)) {
  setObjectName(QStringLiteral("folder-picker"));
  const ThemeData& theme = container_.read(appThemeProvider);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 10, 16, 12);
  auto* header = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setPixmap(glyphPixmap(Glyph::folder, theme.colors.primary, kPickerIcon, devicePixelRatioF()));
  header->addWidget(icon);
  header_ = new QLabel(this);
  header_->setObjectName(QStringLiteral("folder-picker-path"));
  header_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(theme.colors.onSurface.name()));
  // An explicit minimum replaces the label's own size hint, so a long path cannot force the sheet
  // wider.
  header_->setMinimumWidth(80);
  header->addWidget(header_, 1);
  homeButton_ = new QToolButton(this);
  homeButton_->setObjectName(QStringLiteral("folder-picker-home"));
  homeButton_->setToolTip(pickerText(container_, "folderPickerHome", "Home"));
  homeButton_->setAutoRaise(true);
  homeButton_->setIcon(QIcon(glyphPixmap(Glyph::computer, theme.colors.onSurface, kPickerIcon, devicePixelRatioF())));
  // _home is read at the click, not here, where it is still empty; render() hides the button until
  // a listing has reported a home.
  connect(homeButton_, &QToolButton::clicked, this, [this] { spawn(_load(_home), "folder_picker.home"); });
  header->addWidget(homeButton_);
  column->addLayout(header);
  bodyHolder_ = new QVBoxLayout();
  column->addLayout(bodyHolder_, 1);
  auto* footer = new QHBoxLayout();
  footer->addStretch(1);
  auto* cancel = new QPushButton(pickerText(container_, "uploadCancel", "Cancel"), this);
  cancel->setObjectName(QStringLiteral("folder-picker-cancel"));
  connect(cancel, &QPushButton::clicked, this, [this] { OverlayHost::close(this); });
  footer->addWidget(cancel);
  use_ = new QPushButton(pickerText(container_, "folderPickerUseThisFolder", "Use this folder"), this);
  use_->setObjectName(QStringLiteral("folder-picker-use"));
  use_->setIcon(QIcon(glyphPixmap(Glyph::check, theme.colors.primary, kPickerIcon, devicePixelRatioF())));
  connect(use_, &QPushButton::clicked, this, [this] { useThisFolder(); });
  footer->addWidget(use_);
  column->addLayout(footer);
  const QString start = startFolder.trimmed();
  // All widgets that render() touches exist by now. _loading starts out true, so this first pass
  // shows the loading text.
  render();
  // A blank or relative start folder falls back to "~", which is left to the file service to
  // resolve.
  spawn(_load(folderPickerIsAbsolute(start) ? start : QStringLiteral("~")), "folder_picker.load");
}

void FolderPickerSheet::useThisFolder() {
  // The check is repeated here because the method is public and can be called without the button,
  // which is disabled in that case.
  if (canUse()) OverlayHost::close(this, _currentPath);
}

// The path is taken by value because the coroutine outlives its caller: render() discards the row
// that supplied the string while the listing is still awaited.
QCoro::Task<void> FolderPickerSheet::_load(QString path) {
  // The sheet can be closed during a co_await. The token is tested after each one, before any
  // member is touched.
  AliveToken alive = alive_.token();
  _loading = true;
  _error.reset();
  render();
  // This local copy keeps the service alive across the awaits even if the sheet is destroyed.
  std::shared_ptr<DaemonFileService> files = files_;
  if (!files) co_return;
  auto listing = files->list(path);
  DaemonResult<DaemonFileListResult> r = co_await std::move(listing);
  if (!alive) co_return;
  // A folder the daemon could not resolve lists nothing under a relative name.
  if (r.ok() && r.value().entries.empty() && !folderPickerIsAbsolute(r.value().path)) {
    // Home is tried once and its answer is taken as it is, so an unresolved "~" cannot loop. An
    // absolute folder that is merely empty does not come here.
    auto home = files->list(QStringLiteral("~"));
    r = co_await std::move(home);
    if (!alive) co_return;
  }
  if (!r.ok()) {
    // _currentPath and _entries keep the last folder listed, so the header still names it and it
    // can still be used while the error is shown.
    _error = r.error().message;
    _loading = false;
    render();
    co_return;
  }
  // If the service names no path, the one asked for is shown instead.
  _currentPath = r.value().path.isEmpty() ? path : r.value().path;
  // A reply without a home leaves the known one in place, so the home button does not vanish.
  if (!r.value().home.isEmpty()) _home = r.value().home;
  _entries.clear();
  for (const DaemonFileEntry& e : r.value().entries)
    if (e.isDir) _entries.push_back(e);
  // Names that differ only in case, such as "Docs" and "docs", compare equal and keep the order of
  // the listing.
  std::stable_sort(_entries.begin(), _entries.end(),
                   [](const DaemonFileEntry& a, const DaemonFileEntry& b) { return a.name.toLower() < b.name.toLower(); });
  _loading = false;
  render();
}

void FolderPickerSheet::render() {
  const ThemeData& theme = container_.read(appThemeProvider);
  // Only the label is shortened, to 360 px with the gap in the middle; _currentPath stays whole
  // for the result.
  header_->setText(_currentPath.isEmpty() ? QStringLiteral("Choose folder")
                                          : header_->fontMetrics().elidedText(_currentPath, Qt::ElideMiddle, 360));
  homeButton_->setVisible(!_home.isEmpty());
  homeButton_->setEnabled(!_loading);
  use_->setEnabled(canUse());
  if (body_) {
    // Hidden at once: it may hold the row whose click is running now.
    body_->hide();
    // Deletion waits for the event loop, so a clicked row is not destroyed inside its own signal.
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 6, 0, 6);
  // Loading is tested before the error, and _load() clears the old error when it starts, so a
  // retry never shows a stale message.
  if (_loading) {
    auto* busy = new QLabel(QStringLiteral("Loading…"), body_);
    busy->setObjectName(QStringLiteral("folder-picker-loading"));
    busy->setAlignment(Qt::AlignCenter);
    column->addWidget(busy, 1);
  } else if (_error) {
    auto* error = new QLabel(*_error, body_);
    error->setObjectName(QStringLiteral("folder-picker-error"));
    error->setWordWrap(true);
    error->setAlignment(Qt::AlignCenter);
    error->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.error.name()));
    column->addWidget(error, 1);
  } else {
    auto* scroll = edgeScrollArea(body_);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Created without a parent; setWidget() below hands it to the scroll area, and it then goes
    // away with body_.
    auto* list = new QWidget();
    auto* rows = edgeColumn(list, 0);
    auto addRow = [&](const QString& name, const QString& label, Glyph glyph, const QString& target, bool chevron) {
      auto* b = new QPushButton(list);
      b->setObjectName(name);
      b->setFlat(true);
      b->setIcon(QIcon(glyphPixmap(glyph, theme.colors.primary, kPickerIcon, devicePixelRatioF())));
      b->setText(QStringLiteral("  ") + label + (chevron ? QStringLiteral("  \u203A") : QString()));
      b->setStyleSheet(QStringLiteral("text-align: left; padding: 8px; color: %1;").arg(theme.colors.onSurface.name()));
      // The target is copied into the handler, which runs long after this call's locals are gone.
      connect(b, &QPushButton::clicked, this, [this, target] { spawn(_load(target), "folder_picker.load"); });
      rows->addWidget(b);
    };
    // At "/" or a drive root there is no parent, so the ".." row is left out.
    if (const std::optional<QString> parent = folderPickerParent(_currentPath)) {
      addRow(QStringLiteral("folder-picker-up"), QStringLiteral(".."), Glyph::expandLess, *parent, false);
    }
    if (_entries.empty()) {
      auto* none = new QLabel(pickerText(container_, "folderPickerNoSubfoldersHere", "No subfolders here"), list);
      none->setObjectName(QStringLiteral("folder-picker-none"));
      none->setStyleSheet(QStringLiteral("color: %1; padding: 12px;").arg(roleColor(theme, ColorRole::muted).name()));
      rows->addWidget(none);
    }
    for (const DaemonFileEntry& e : _entries) {
      addRow(QStringLiteral("folder-picker-row:") + e.name, e.name, Glyph::folder, e.path, true);
    }
    // Takes up the spare height, so a short list stays at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
  }
  bodyHolder_->addWidget(body_, 1);
}

QCoro::Task<std::optional<QString>> showFolderPickerSheet(QWidget* context, ProviderContainer& container,
                                                          std::shared_ptr<DaemonFileService> files, QString startFolder) {
  OverlayHost* host = OverlayHost::of(context);
  if (!host) co_return std::nullopt;
  SheetOptions options;
  options.maxHeight = kFolderPickerMaxHeight;
  Future<QVariant> result = host->showModalBottomSheet(new FolderPickerSheet(container, std::move(files), startFolder), options);
  const QVariant chosen = co_await result;
  // Closing without a value, as the cancel button does, yields no folder. useThisFolder() only
  // closes with an absolute path, so a real choice is never empty.
  if (!chosen.isValid() || chosen.toString().isEmpty()) co_return std::nullopt;
  co_return chosen.toString();
}

}  // namespace wendrake
