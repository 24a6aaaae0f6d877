// The files screen's recent view: recently changed files below the recent root.

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include "app/components/glyph.h"
#include "app/components/themed.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/files/file_kind.h"
#include "app/screens/files/file_preview_sheet.h"
#include "app/screens/files/files_row_parts.h"
#include "app/screens/files/files_screen.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/files/daemon_file_service.h"
#include "app/utils/files_size.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

// ---- recent ----

void FilesScreen::_loadRecent() {
  ++recentLoads_;
  spawn(_runLoadRecent(), "files.recent");
}

QCoro::Task<void> FilesScreen::_runLoadRecent() {
  AliveToken alive = alive_.token();
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  if (!files) co_return;
  // Set before the wait so that the loading line shows at once. The previous files remain stored,
  // and renderRecent puts the loading state before them.
  _recentLoading = true;
  _recentError.reset();
  ++viewsVersion_;
    rerender();
  // The same root has to serve the request and the names made from its reply, even if _recentRoot
  // changes during the wait.
  const QString root = _recentRoot;
  FileRecentOptions options;
  options.includeHidden = _includeHidden;
  options.includeGitignored = _includeGitignored;
  const DaemonFileService::Cancel gone = [alive] { return !alive; };
  auto asking = files->recent(root, options, gone);
  const DaemonResult<std::vector<DaemonFileEntry>> r = co_await std::move(asking);
  if (!alive) co_return;
  _recentLoading = false;
  if (!r.ok()) {
    // _recentFiles is not cleared, but the error is tested before the list when rendering, so old
    // rows do not appear under a failure.
    _recentError = QStringLiteral("Failed to list recent files: ") + r.error().message;
    ++viewsVersion_;
    rerender();
    co_return;
  }
  QList<RemoteFile> list;
  for (const DaemonFileEntry& e : r.value()) list.push_back({e.path, filesRecentName(e.path, root), e.size, e.modifiedAtMs, false});
  _recentFiles = std::move(list);
  ++viewsVersion_;
    rerender();
}

// An empty argument leaves its filter alone: passing true and nullopt turns hidden files on and
// keeps the gitignored choice. Both members are set before _loadRecent, which reads them for its
// request. The render in between updates the chips without waiting for the new list.
QCoro::Task<void> FilesScreen::_setRecentFilter(std::optional<bool> hidden, std::optional<bool> gitignored) {
  AliveToken alive = alive_.token();
  if (hidden) _includeHidden = *hidden;
  if (gitignored) _includeGitignored = *gitignored;
  ++viewsVersion_;
    rerender();
  // Without a preference store the choice still applies to this screen, but is not stored.
  if (PreferenceStore* prefs = container_.read(preferenceStoreProvider)) {
    (void)prefs->setBool(QString::fromLatin1(kFilesRecentIncludeHiddenKey), _includeHidden);
    (void)prefs->setBool(QString::fromLatin1(kFilesRecentIncludeGitignoredKey), _includeGitignored);
  }
  if (!alive) co_return;
  _loadRecent();
}

void FilesScreen::renderRecent() {
  const ThemeData& theme = container_.read(appThemeProvider);
  const QString muted = roleColor(theme, ColorRole::muted).name();
  recentHeader_->setText(QStringLiteral("Recent remote files under server path ") + _recentRoot);
  // Draws a filter button from its state: a check mark in the primary colour when on, an add box
  // in the muted colour when off. The icon is 16 units wide and rendered for the screen's pixel
  // ratio.
  const auto chip = [&](QToolButton* b, bool on) {
    b->setIcon(QIcon(glyphPixmap(on ? Glyph::checkCircle : Glyph::addBox, on ? theme.colors.primary : roleColor(theme, ColorRole::muted), 16,
                                 devicePixelRatioF())));
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px solid %2; border-radius: 12px; padding: 2px 10px; }")
                         .arg(on ? theme.colors.primary.name() : muted, on ? theme.colors.primary.name() : theme.colors.outline.name()));
  };
  chip(hiddenChip_, _includeHidden);
  chip(gitignoredChip_, _includeGitignored);
  const FilesListBody body(QStringLiteral("files-recent-list"));
  // Loading comes first and the error second, so the empty message appears only when no load is
  // running and the last one did not fail.
  if (_recentLoading) {
    body.fill(body.line(QStringLiteral("files-recent-loading"), QStringLiteral("Loading…"), muted));
  } else if (_recentError) {
    body.failure(body.line(QStringLiteral("files-recent-error"), *_recentError, QString(), true),
                 QStringLiteral("files-recent-retry"), filesText(container_, "filesRetry", "Retry"), [this] { _loadRecent(); });
  } else if (_recentFiles.isEmpty()) {
    body.fill(body.line(QStringLiteral("files-recent-empty"),
                        filesText(container_, "filesNoRecentFiles", "No recent remote files."), muted));
  } else {
    body.rows(_recentFiles, [this](const RemoteFile& file) { return makeRow(file); });
  }
  body.showIn(recentScroll_);
}

}  // namespace wendrake
