#pragma once
// The rail chip that opens the machine's remote files and shows at a glance whether
// downloads to this device run (primary colour, a turning sync badge) or failed (a
// red dot), over the download tasks of every machine.

#include <functional>

#include <QColor>

#include "app/components/scoped_view.h"
#include "app/components/terminal_chrome_chip.h"
#include "app/models/download_task.h"

namespace wendrake {

class AnimationController;
class Consumer;
class ProviderContainer;

inline constexpr int kFilesButtonSpinMs = 1200;

struct FilesButtonMark {
  bool busy = false;    // a task queued or downloading
  bool failed = false;  // a task failed and none busy
  bool operator==(const FilesButtonMark&) const = default;
};
FilesButtonMark filesButtonMark(const DownloadManagerState& state);

class FilesButton : public ScopedView<TerminalChromeChip> {
  Q_OBJECT
 public:
  FilesButton(ProviderContainer& container, std::function<void()> onTap, QColor idleColor, QWidget* parent = nullptr);

  const FilesButtonMark& mark() const { return mark_; }
  bool spinning() const;
  double spinTurn() const;
  const QColor& idleColor() const { return idle_; }

 private:
  void render(Consumer& c) override;

  AnimationController* spin_;
  QColor idle_;
  FilesButtonMark mark_;
  QWidget* mark_view_;
};

}  // namespace wendrake
