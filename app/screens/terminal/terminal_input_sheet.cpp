// The input sheet: opening and closing the composer, its callbacks into the commit
// path, its size, and the occlusion that keeps the cursor row above it.
#include "app/screens/terminal/terminal_input_sheet.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QKeySequence>
#include <QResizeEvent>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/models/mesh_state.h"
#include "app/providers/asr_provider.h"
#include "app/screens/terminal/components/pushed_under_input_sheet.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_scroll_sync.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/services/diagnostics/layout_jitter_log.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/voice/asr_notifier.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace terminal_input_sheet_detail {

constexpr Millis kInputSheetSnackDuration{3000};
constexpr int kComposeChipMargin = 8;

// Keeps log values short: 312.46 is written as 312.5.
QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

// Calls `onResize` with the watched widget's height on every resize.
class InputSheetSizeWatcher final : public QObject {
 public:
  InputSheetSizeWatcher(QWidget* watched, std::function<void(double)> onResize)
      : watched_(watched), onResize_(std::move(onResize)) {
    // Qt forgets a filter object when it is destroyed, so resetting its owner is enough to stop
    // the callbacks.
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == watched_ && e->type() == QEvent::Resize) onResize_(static_cast<QResizeEvent*>(e)->size().height());
    // False lets the widget handle the event as usual; the watcher only looks on.
    return false;
  }

 private:
  QPointer<QWidget> watched_;
  std::function<void(double)> onResize_;
};

// Keeps the compose chip in the stage's bottom-right corner.
class ComposeChipPlacer final : public QObject {
 public:
  ComposeChipPlacer(QWidget* stage, QToolButton* chip) : stage_(stage), chip_(chip) {
    stage->installEventFilter(this);
    // The stage may already have its final size, in which case no resize would follow to place the
    // chip.
    place();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == stage_ && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) place();
    return false;
  }
  void place() {
    if (!stage_ || !chip_) return;
    chip_->adjustSize();
    // Left of the scroll-to-bottom button's corner, so neither covers the other.
    chip_->move(stage_->width() - chip_->width() - kComposeChipMargin - kScrollToBottomButtonDiameter - kComposeChipMargin,
                stage_->height() - chip_->height() - kComposeChipMargin - lift_);
    chip_->raise();
  }
  // A larger lift moves the chip further up from the bottom edge. The same value again changes
  // nothing.
  void setLift(int lift) {
    if (lift == lift_) return;
    lift_ = lift;
    place();
  }

 private:
  QPointer<QWidget> stage_;
  QPointer<QToolButton> chip_;
  int lift_ = 0;
};

QString composeChipStyle(const ThemeData& theme) {
  // Over a dark theme the chip is a dark pill with white text; over a light one a light
  // pill with the theme's text, so it never keeps the dark fill on a light screen.
  const QString fill = theme.isDark() ? QStringLiteral("rgba(0,0,0,170)") : QStringLiteral("rgba(255,255,255,230)");
  const QString text = theme.isDark() ? QStringLiteral("white") : theme.textColor.name();
  return QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid #00C0D1; border-radius: 12px;"
                        " padding: 3px 10px; }")
      .arg(fill, text);
}

// The chip follows the theme in force for as long as it lives.
class ComposeChip final : public QToolButton {
 public:
  ComposeChip(ProviderContainer* container, QWidget* parent) : QToolButton(parent) {
    // Without a container there is no theme to follow, so the chip keeps the dark style for good.
    if (!container) {
      setStyleSheet(composeChipStyle(AppTheme::dark()));
      return;
    }
    setStyleSheet(composeChipStyle(container->read(appThemeProvider)));
    theme_ = container->listen(appThemeProvider, [this](const ThemeData& theme) { setStyleSheet(composeChipStyle(theme)); });
  }

 private:
  ProviderSubscription theme_;
};

}  // namespace terminal_input_sheet_detail

namespace tis = terminal_input_sheet_detail;

// The height the sheet covers, at most the stage itself: a sheet of 700 over a stage of 500 gives
// 500. A stage height of 0 means not yet known, and the sheet's height is then used as it is. The
// negated comparisons also turn away NaN.
double inputChromeOcclusion(const InputSheetOcclusionInputs& in) {
  if (!in.sheetOpen || !(in.sheetHeight > 0)) return 0;
  if (!(in.stageMaxHeight > 0)) return in.sheetHeight;
  return std::min(in.sheetHeight, in.stageMaxHeight);
}

// The distance from the top of the view to the lower edge of the cursor's row; 0 means there is no
// row to keep in sight. In a pane of 24 rows with lines of 18, row 23 gives 24 * 18 = 432, and a
// cursor reported at row 40 is clamped to the same result. The test of paneHeight also keeps the
// clamp's upper bound from falling below 0.
double tailBottomWithinStage(const InputSheetOcclusionInputs& in) {
  if (!in.cursorVisible || in.paneHeight <= 0 || !(in.lineHeight > 0)) return 0;
  return (std::clamp(in.cursorY, 0, in.paneHeight - 1) + 1) * in.lineHeight;
}

// Moves the view only as far as the cursor's row needs. With a stage of 600 and a sheet of 250,
// 350 stay visible: a row ending at 432 needs 82, and one ending at 180 needs nothing.
double inputSheetOcclusionTarget(const InputSheetOcclusionInputs& in) {
  const double o = inputChromeOcclusion(in);
  if (!(o > 0)) return 0;
  const double t = tailBottomWithinStage(in);
  const double s = in.stageMaxHeight;
  // If the row or the stage height is unknown, the view moves by the full covered height, so the
  // bottom lines are the ones kept in sight.
  if (!(t > 0) || !(s > 0)) return o;
  const double overlap = t - (s - o);
  if (!(overlap > 0)) return 0;
  // A row reported below the stage, say at 700 in the example above, would ask for 350; the cap
  // holds the move to the sheet's 250.
  return std::min(overlap, o);
}

TerminalInputSheet::TerminalInputSheet(TerminalScreenState& screen, TerminalInputCommit& commit)
    : screen_(screen), commit_(commit), factory_(makePlainTerminalComposer) {
  // The cursor's row takes part in the occlusion, so new view data can change the shift even while
  // the sheet keeps its height.
  viewDataSub_ = screen_._viewData.addListener([this] { _syncInputSheetOcclusion(); });
}

TerminalInputSheet::~TerminalInputSheet() { dispose(); }

void TerminalInputSheet::installOnStage(TerminalStage* stage) {
  // The chip doubles as the mark that installation is done, so a second call adds no further chip
  // or shortcuts.
  if (!stage || chip_) return;
  // The view's surface moves up under the sheet by the occlusion, in the place it had.
  if (auto* column = qobject_cast<QVBoxLayout*>(stage->layout())) {
    QWidget* view = stage->surface();
    const int at = column->indexOf(view);
    // If the surface is not in a vertical layout of the stage, it stays where it is and pushed_ is
    // not created; the chip and the shortcuts still work.
    if (at >= 0) {
      column->removeWidget(view);
      pushed_ = new PushedUnderInputSheet(_inputOcclusion, view, stage);
      pushed_->setObjectName(QStringLiteral("terminal-pushed-under-sheet"));
      column->insertWidget(at, pushed_, 1);
      // The surface is the stage's bottom layer: made after the readiness card, the
      // banners and the scroll button, it would otherwise cover them all.
      pushed_->lower();
      // Qt hides a widget when it gets a new parent, so the view has to be shown again.
      view->show();
    }
  }
  chip_ = new tis::ComposeChip(screen_.container_, stage);
  chip_->setObjectName(QStringLiteral("terminal-compose-chip"));
  chip_->setText(QStringLiteral("Compose"));
  chip_->setToolTip(QStringLiteral("Compose (Ctrl+Shift+Enter)"));
  QObject::connect(chip_, &QToolButton::clicked, chip_, [this] { _showInputDialog(); });
  chipPlacer_ = std::make_unique<tis::ComposeChipPlacer>(stage, chip_);
  syncChipShown();
  shortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), &screen_.screen_);
  // The shortcut answers only while the keyboard is in this screen or one of its children, so
  // another open terminal does not react.
  shortcut_->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(shortcut_, &QShortcut::activated, shortcut_, [this] { _showInputDialog(); });
  // Qt gives the keypad's Enter a key code of its own, so it needs a second shortcut.
  auto* enter = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter), &screen_.screen_);
  enter->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(enter, &QShortcut::activated, enter, [this] { _showInputDialog(); });
}

// Returns 0 while the stage has no size yet, which the occlusion functions read as unknown.
double TerminalInputSheet::stageMaxHeight() const {
  return screen_._stageSize ? static_cast<double>(screen_._stageSize->height()) : 0.0;
}

// Opens a draft in the journal, builds the composer's callbacks around its id, then shows the
// sheet. Pane and draft id are captured by value, so the callbacks keep serving the pane the sheet
// was opened for, even if another one is focused later.
void TerminalInputSheet::_showInputDialog() {
  if (!screen_.container_ || !screen_.mounted()) return;
  ProviderContainer& c = *screen_.container_;
  const QString paneKey = screen_._currentPaneKey();
  const std::optional<TmuxCursor> cursor = screen_._cursor();
  const std::optional<QString> paneId = cursor ? cursor->paneId : std::nullopt;
  const QString draft = commit_.draftFor(paneKey);
  const std::optional<QString> draftKey = paneId ? std::optional<QString>(paneKey) : std::nullopt;
  OperationJournalNotifier& journal = c.read(operationJournalProvider);
  const QString draftId = journal.acceptTerminalDraft(screen_.params_.connectionId, paneId, draftKey, draft).id;
  OverlayHost* host = OverlayHost::of(&screen_.screen_);
  if (!host) {
    // The draft is already in the journal at this point, so without a host to show the sheet it
    // has to be given up again.
    journal.abandonDraft(draftId);
    return;
  }
  if (sheet_.isOpen()) sheet_.close();
  _setTerminalInputSheetOpen(true);

  TerminalComposerParams p;
  p.connectionId = screen_.params_.connectionId;
  p.paneId = paneId;
  p.paneKey = draftKey;
  p.inputIntentId = draftId;
  p.initialText = draft;
  p.terminalText = screen_.viewData().content;
  const AliveToken alive = alive_.token();
  p.onChanged = [this, alive, paneKey, draftId](const QString& text) {
    if (!alive) return;
    // The draft text is saved at once on every change, while the journal's copy is only scheduled.
    commit_._saveCommandDraft(paneKey, text);
    commit_._scheduleDraftJournalSync(draftId, text);
  };
  p.onAbandon = [this, alive, draftId] {
    if (!alive || !screen_.container_) return;
    screen_.container_->read(operationJournalProvider).abandonDraft(draftId);
    // The voice session knows this draft by the same id, so both sides are released together.
    screen_.container_->read(asrProvider).abandonInputIntent(draftId);
  };
  p.onSubmit = [this, alive, draftId, paneKey, paneId](QString text, bool pressEnter, UserOperationSource source,
                                                     MergeFinalAsrText merge) -> QCoro::Task<InputCommitResult> {
    // A composer that outlives this object gets a harmless answer, and nothing is sent.
    if (!alive) co_return InputCommitResult::noop();
    auto task = _onSubmit(std::move(text), pressEnter, source, std::move(merge), draftId, paneKey, paneId);
    co_return co_await std::move(task);
  };
  p.onUploadThenText = [this, alive, draftId, paneKey](QString text,
                                                      UserOperationSource source) -> QCoro::Task<InputCommitResult> {
    if (!alive) co_return InputCommitResult::noop();
    auto task = _onUploadThenText(std::move(text), source, draftId, paneKey);
    co_return co_await std::move(task);
  };
  // The number tells this sheet from earlier and later ones. A close callback or close notice that
  // still carries an older number must not touch the sheet open now.
  const quint64 serial = ++sheetSerial_;
  p.close = [this, alive, serial] {
    if (alive && serial == sheetSerial_ && sheet_.isOpen()) sheet_.close();
  };
  QWidget* content = factory_(std::move(p));
  composer_ = content;
  // Installed before the sheet is shown, so the resize from its first layout is already seen and
  // the occlusion starts from a real height.
  sizeWatcher_ = std::make_unique<tis::InputSheetSizeWatcher>(content, [this, alive](double h) {
    if (alive) _handleInputSheetSizeChanged(h);
  });
  sheet_ = host->showBottomSheet(content);
  // An open sheet has the keyboard: what the user types goes into the composer.
  content->setFocus(Qt::OtherFocusReason);
  // Asked for again after a frame, in case showing the sheet moved the focus. The pointer guards
  // against a sheet that was closed in between.
  screen_._afterFrame([content = QPointer<QWidget>(content)] {
    if (content && content->isVisible()) content->setFocus(Qt::OtherFocusReason);
  });
  Future<void> closed = sheet_.closed();
  // The lambda captures nothing and gets everything as parameters, which the coroutine frame
  // keeps. Captures would live in the temporary lambda and dangle after the first wait.
  spawn([](Future<void> done, TerminalInputSheet* self, AliveToken token, quint64 s) -> QCoro::Task<void> {
    co_await done;
    if (token) self->onClosed(s);
  }(closed, this, alive, serial), "terminal.input_sheet_closed");
}

void TerminalInputSheet::onClosed(quint64 serial) {
  commit_._cancelDraftJournalSync();
  // A notice from a replaced or disposed sheet stops here; otherwise it would clear the composer
  // and the open state of its successor.
  if (serial != sheetSerial_) return;
  composer_ = nullptr;
  sizeWatcher_.reset();
  _setTerminalInputSheetOpen(false);
  // With the open flag off and the height at 0, the sync brings the view back down to its normal
  // place.
  _inputSheetHeight = 0;
  _syncInputSheetOcclusion();
  if (screen_.mounted()) screen_.scrollSync().showScrollToBottomButton();
  // Someone reading back in scroll mode keeps their position; otherwise the view returns to the
  // newest output.
  if (screen_.mounted() && screen_._terminalMode != TerminalMode::scroll && screen_.stage_) screen_.stage_->scrollToBottom();
  // The keyboard goes back to the pane the sheet covered.
  if (screen_.mounted()) screen_._takeKeyboardFocus();
}

void TerminalInputSheet::_setTerminalInputSheetOpen(bool open) {
  if (!screen_._refUsable() || screen_._terminalInputSheetOpen == open) return;
  // The flag is set before the followers run, because the chip's visibility and the stage's
  // drawing read it from the screen state.
  screen_._terminalInputSheetOpen = open;
  syncChipShown();
  if (pushed_) pushed_->setInputSheetOpen(open);
  screen_._renderStage();
}

void TerminalInputSheet::_handleInputSheetSizeChanged(double height) {
  // Compared with the last accepted height, not the last reported one: from 240, a report of 240.3
  // is ignored, but a slow drift gets through once it reaches 240.5.
  if (std::abs(height - _inputSheetHeight) < 0.5) return;
  _inputSheetHeight = height;
  LayoutJitterLog::instance().note(QStringLiteral("term.sheet"), tis::oneDecimal(height));
  _syncInputSheetOcclusion();
}

double TerminalInputSheet::_inputChromeOcclusion() const {
  return inputChromeOcclusion({.sheetOpen = screen_._terminalInputSheetOpen,
                               .sheetHeight = _inputSheetHeight,
                               .stageMaxHeight = stageMaxHeight()});
}

double TerminalInputSheet::_tailBottomWithinStage() const {
  const TerminalViewData& v = screen_.viewData();
  return tailBottomWithinStage({.cursorVisible = v.cursorVisible,
                                .cursorY = v.cursorY,
                                .paneHeight = v.paneHeight,
                                .lineHeight = screen_._lineHeight.value()});
}

void TerminalInputSheet::_syncInputSheetOcclusion() {
  if (!screen_.mounted()) return;
  const TerminalViewData& v = screen_.viewData();
  const double target = inputSheetOcclusionTarget({.sheetOpen = screen_._terminalInputSheetOpen,
                                                   .sheetHeight = _inputSheetHeight,
                                                   .stageMaxHeight = stageMaxHeight(),
                                                   .cursorVisible = v.cursorVisible,
                                                   .cursorY = v.cursorY,
                                                   .paneHeight = v.paneHeight,
                                                   .lineHeight = screen_._lineHeight.value()});
  // New view data can arrive often, and changes under half a pixel would only cause needless
  // layout work. A cursor moving down one line of 18, from 82 to 100, passes.
  if (std::abs(target - _inputOcclusion.value()) < 0.5) return;
  LayoutJitterLog::instance().note(QStringLiteral("term.occlusion"), tis::oneDecimal(target));
  _inputOcclusion.replace(target);
}

void TerminalInputSheet::showSnack(const QString& message) {
  OverlayHost* host = OverlayHost::of(&screen_.screen_);
  if (!host || message.isEmpty()) return;
  SnackBar bar;
  bar.text = message;
  bar.duration = tis::kInputSheetSnackDuration;
  (void)host->snackBars().show(std::move(bar));
}

QCoro::Task<InputCommitResult> TerminalInputSheet::_onSubmit(QString text, bool pressEnter, UserOperationSource source,
                                                             MergeFinalAsrText merge, QString draftId, QString paneKey,
                                                             std::optional<QString> cursorPane) {
  const AliveToken alive = alive_.token();
  // Taken before the wait. Closing the sheet does not change it, so the message still shows after
  // the handover, but once another sheet has opened the message is dropped.
  const quint64 serial = sheetSerial_;
  // The pane focused at the moment of sending comes first; the cursor's pane from when the sheet
  // opened is only the fallback.
  std::optional<QString> target = screen_._focusedPaneId();
  if (!target) target = cursorPane;
  auto task = commit_._commitTerminalInputAfterAsrFinalization(std::move(text), draftId, std::move(merge),
                                                               std::move(paneKey), pressEnter, source, target);
  const InputCommitResult result = co_await std::move(task);
  if (!alive) co_return result;
  const bool shows = result.status == InputCommitStatus::queued || result.status == InputCommitStatus::uncertain ||
                     result.status == InputCommitStatus::failed;
  // The composer hands over and closes; its message still shows over the screen.
  if (shows && serial == sheetSerial_) showSnack(result.message);
  co_return result;
}

// Blank text means an upload alone: the result stays confirmed and no message shows. Otherwise the
// text becomes an operation that waits for the upload and is linked to it by compositeId.
QCoro::Task<InputCommitResult> TerminalInputSheet::_onUploadThenText(QString text, UserOperationSource source,
                                                                     QString draftId, QString paneKey) {
  std::optional<QString> compositeId;
  InputCommitResult result = InputCommitResult::confirmed();
  if (!text.trimmed().isEmpty()) {
    if (const auto composite = commit_._acceptUploadThenTextIntent(draftId, screen_._attachedPaneId(), paneKey, source, text)) {
      compositeId = composite->id;
    }
    result = InputCommitResult::queuedAfterUpload();
  }
  if (result.status != InputCommitStatus::confirmed) showSnack(result.message);
  // The saved draft is cleared only when the journal has taken over the text, so a refused intent
  // does not lose what was typed.
  if (compositeId) commit_._saveCommandDraft(paneKey, QString());
  if (sheet_.isOpen()) sheet_.close();
  const AliveToken alive = alive_.token();
  // The upload starts a frame later, once the composer's sheet has been told to close. Without
  // text the id is empty and the upload has nothing to follow it.
  screen_._afterFrame([this, alive, compositeId] {
    if (alive && screen_.mounted() && handleUpload) handleUpload(compositeId);
  });
  co_return result;
}

void TerminalInputSheet::setChipLift(int lift) {
  // The cast holds because installOnStage is where the placer is made, and it makes this type.
  if (chipPlacer_) static_cast<tis::ComposeChipPlacer*>(chipPlacer_.get())->setLift(lift);
}

void TerminalInputSheet::setChipAway(bool away) {
  if (away == chipAway_) return;
  chipAway_ = away;
  syncChipShown();
}

void TerminalInputSheet::syncChipShown() {
  // Two separate reasons hide the chip. Keeping them apart means that closing the sheet does not
  // bring back a chip that was put away.
  if (chip_) chip_->setVisible(!chipAway_ && !screen_._terminalInputSheetOpen);
}

void TerminalInputSheet::dispose() {
  viewDataSub_.cancel();
  // Raised before the sheet closes, so the close notice that follows counts as outdated and
  // onClosed leaves the screen alone.
  ++sheetSerial_;
  if (sheet_.isOpen()) sheet_.close();
  sizeWatcher_.reset();
  chipPlacer_.reset();
}

}  // namespace wendrake
