// The files screen's row thumbnails: at most three loads at once, the daemon's small
// preview first, a capped whole read and a local downscale after it.

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/themed.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/files/file_kind.h"
#include "app/screens/files/file_preview_sheet.h"
#include "app/screens/files/files_screen.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/files/daemon_file_service.h"
#include "app/providers/l10n_source.h"
#include "app/utils/files_size.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

void FilesScreen::onThumbSettled() {
  // Several thumbnails settling before the timer fires share one redraw.
  if (thumbRedrawPending_) return;
  thumbRedrawPending_ = true;
  // Rows built while a thumbnail was loading showed none: one redraw picks them up.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the redraw, so a thumbnail that settles from here on can schedule the next
    // one. The counters move first too, so rerender() sees their new values.
    thumbRedrawPending_ = false;
    ++thumbsVersion_;
    ++viewsVersion_;
    rerender();
  });
}

// ---- thumbnails ----

QCoro::Task<void> FilesScreen::_acquireThumbSlot() {
  if (_activeThumbs < kFilesThumbSlots) {
    ++_activeThumbs;
    co_return;
  }
  // The future is taken before the completer moves into the queue. A woken waiter does not raise
  // _activeThumbs, because it inherits a slot that is already counted.
  Completer<void> waiting;
  Future<void> turn = waiting.future();
  _thumbWaiters.push_back(std::move(waiting));
  co_await turn;
}

void FilesScreen::_releaseThumbSlot() {
  if (!_thumbWaiters.empty()) {
    // The slot passes to the oldest waiter: the count stays.
    Completer<void> next = std::move(_thumbWaiters.front());
    // The waiter leaves the queue before it is completed, so whatever runs on completion finds the
    // queue up to date.
    _thumbWaiters.pop_front();
    next.complete();
    return;
  }
  _activeThumbs = std::max(0, _activeThumbs - 1);
}

QCoro::Task<std::optional<QByteArray>> FilesScreen::_loadThumb(RemoteFile file) {
  // The cache also stores "no picture": a hit holding nullopt ends here without asking the daemon
  // again.
  if (auto cached = _thumbCache.get(file.path)) co_return *cached;
  // A second row for a path still loading shows the icon for now; the redraw from onThumbSettled()
  // then finds the cached result.
  if (_thumbLoading.contains(file.path)) co_return std::nullopt;
  if (file.size > kFilesThumbSizeLimit) {
    _thumbCache.put(file.path, std::nullopt);
    co_return std::nullopt;
  }
  AliveToken alive = alive_.token();
  // Marked before waiting for a slot, so a queued path counts as loading and is not queued twice.
  _thumbLoading.insert(file.path);
  auto slot = _acquireThumbSlot();
  co_await std::move(slot);
  // The screen may be destroyed during a wait, so members are off limits after each co_await until
  // this test passes.
  if (!alive) co_return std::nullopt;
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  const DaemonFileService::Cancel gone = [alive] { return !alive; };
  std::optional<QByteArray> result;
  if (files) {
    if (files->supportsImagePreviews()) {
      ++thumbRequests_;
      auto previewing = files->imagePreview(file.path, kFilesThumbPreviewSide, kFilesThumbPreviewSide, gone);
      const DaemonResult<DaemonFilePreviewResult> r = co_await std::move(previewing);
      if (!alive) co_return std::nullopt;
      if (r.ok() && !r.value().data.isEmpty()) result = r.value().data;
    }
    // Reached when previews are unsupported, the request failed or it came back empty.
    if (!result) {
      ++thumbRequests_;
      auto reading = files->readAll(file.path, kFilesThumbSizeLimit, {}, gone);
      const DaemonResult<QByteArray> r = co_await std::move(reading);
      if (!alive) co_return std::nullopt;
      if (r.ok()) result = downscaleThumb(r.value());
    }
  }
  // Stored before the path leaves _thumbLoading and before the redraw, which reads it from here.
  // Failures are stored as well.
  _thumbCache.put(file.path, result);
  _releaseThumbSlot();
  _thumbLoading.remove(file.path);
  onThumbSettled();
  co_return result;
}

}  // namespace wendrake
