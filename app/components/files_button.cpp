/*
 * Turns the download task list into a small mark (busy, failed or neither) and draws a folder icon
 * from it inside a chip. render() watches the theme and the download state, stores the mark,
 * starts or stops the spin, then hands the chip its new look. The icon widget keeps no copy of the
 * mark: it reads the mark, the idle colour and the spin value back from the button whenever it
 * paints.
 */
#include "app/components/files_button.h"

#include <QPainter>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/animation_controller.h"

namespace wendrake {

namespace {

constexpr QRgb kFilesButtonRed = 0xFFEF4444;

// The folder icon with its badge, painted from the button's mark.
class FolderMark final : public QWidget {
 public:
  FolderMark(const FilesButton& button, QWidget* parent) : QWidget(parent), button_(button) {
    setFixedSize(kChromeChipIconSize, kChromeChipIconSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QColor primary;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const FilesButtonMark& m = button_.mark();
    paintGlyph(p, Glyph::folder, m.busy ? primary : button_.idleColor(), QRectF(rect()));
    const QRectF corner(width() - 8, 0, 8, 8);
    if (m.busy) {
      p.save();
      // With the origin at the badge's centre the glyph turns in place, and the -4..4 square lands
      // exactly on the 8 px corner.
      p.translate(corner.center());
      p.rotate(button_.spinTurn() * 360.0);
      paintGlyph(p, Glyph::sync, primary, QRectF(-4, -4, 8, 8));
      p.restore();
    } else if (m.failed) {
      paintDisc(p, corner.adjusted(1, 1, -1, -1), QColor::fromRgba(kFilesButtonRed));
    }
  }

 private:
  const FilesButton& button_;
};

}  // namespace

FilesButtonMark filesButtonMark(const DownloadManagerState& state) {
  FilesButtonMark m;
  bool anyFailed = false;
  state.tasks.forEach([&](const DownloadTask& t) {
    if (t.state == DownloadTaskState::queued || t.state == DownloadTaskState::downloading) m.busy = true;
    if (t.state == DownloadTaskState::failed) anyFailed = true;
  });
  // Busy wins: one failed and one queued task give busy = true, failed = false, and the failure
  // shows once nothing runs. An empty list gives neither.
  m.failed = anyFailed && !m.busy;
  return m;
}

FilesButton::FilesButton(ProviderContainer& container, std::function<void()> onTap, QColor idleColor, QWidget* parent)
    : ScopedView(container, TerminalChromeChipSpec{}, parent), idle_(std::move(idleColor)) {
  setObjectName(QStringLiteral("files-button"));
  spin_ = new AnimationController(Millis(kFilesButtonSpinMs), this);
  mark_view_ = new FolderMark(*this, nullptr);
  setLeading(mark_view_);
  // The icon is the connection's context object, so no tick reaches it after it is destroyed.
  connect(spin_, &AnimationController::valueChanged, mark_view_, [this] { mark_view_->update(); });
  setOnTap(std::move(onTap));
  keepOwnLook();
  // render() uses both spin_ and mark_view_, so they are created before the scope is bound.
  bindScope();
}

bool FilesButton::spinning() const { return spin_->isAnimating(); }
double FilesButton::spinTurn() const { return spin_->value(); }

void FilesButton::render(Consumer& c) {
  const ThemeData& theme = c.watch(appThemeProvider);
  mark_ = filesButtonMark(c.watch(downloadManagerProvider));
  // The isAnimating() check lets a turning badge run on when a render comes mid-spin, instead of
  // restarting it.
  if (mark_.busy && !spin_->isAnimating()) (void)spin_->repeat();
  if (!mark_.busy && spin_->isAnimating()) spin_->stop();
  static_cast<FolderMark*>(mark_view_)->primary = theme.colors.primary;
  TerminalChromeChipSpec s;
  s.mode = QStringLiteral("fixed");
  s.tone = ChipTone::neutral;
  // At most one of the two flags is set, so these colours never compete; with neither, the spec
  // keeps its default colour.
  if (mark_.busy) s.color = theme.colors.primary;
  if (mark_.failed) s.color = QColor::fromRgba(kFilesButtonRed);
  s.tooltip = dlString(c.container(), QStringLiteral("filesButtonRemoteFiles"), QStringLiteral("Remote files"));
  setSpec(s);
  applyTheme(theme);
  mark_view_->update();
}

}  // namespace wendrake
