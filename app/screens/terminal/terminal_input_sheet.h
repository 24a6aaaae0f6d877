#pragma once
// The terminal screen's input sheet: a persistent bottom sheet over the screen that
// hosts the composer for the current pane, records a draft operation for every
// opening, hands the composer's callbacks into the commit path, and works out how far
// the terminal surface must move up so that the cursor row stays above the sheet.

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/screens/terminal/terminal_input_commit.h"
#include "runtime/providers/notifier.h"
#include "runtime/ui/overlay_host.h"

class QObject;
class QShortcut;
class QToolButton;
class QWidget;

namespace wendrake {

class PushedUnderInputSheet;
class TerminalScreenState;
class TerminalStage;

// What the composer is given. It never delivers text itself: it hands it over and
// the sheet closes.
struct TerminalComposerParams {
  QString connectionId;
  std::optional<QString> paneId;
  std::optional<QString> paneKey;
  QString inputIntentId;
  QString initialText;
  QString terminalText;  // the screen's text (dictation context)
  std::function<void(const QString& text)> onChanged;
  std::function<void()> onAbandon;
  std::function<QCoro::Task<InputCommitResult>(QString text, bool pressEnter, UserOperationSource source,
                                               MergeFinalAsrText mergeFinalAsrText)>
      onSubmit;
  std::function<QCoro::Task<InputCommitResult>(QString text, UserOperationSource source)> onUploadThenText;
  // Closes the sheet that holds the composer.
  std::function<void()> close;
};

// The seam where the full composer goes; the default builds the plain editor.
using TerminalComposerFactory = std::function<QWidget*(TerminalComposerParams params)>;
QWidget* makePlainTerminalComposer(TerminalComposerParams params);

// The inputs of the occlusion, and the occlusion: how far the terminal surface moves up.
struct InputSheetOcclusionInputs {
  bool sheetOpen = false;
  double sheetHeight = 0;
  double stageMaxHeight = 0;
  bool cursorVisible = true;
  int cursorY = 0;
  int paneHeight = 0;
  double lineHeight = 0;
};
double inputChromeOcclusion(const InputSheetOcclusionInputs& in);
double tailBottomWithinStage(const InputSheetOcclusionInputs& in);
double inputSheetOcclusionTarget(const InputSheetOcclusionInputs& in);

class TerminalInputSheet {
 public:
  TerminalInputSheet(TerminalScreenState& screen, TerminalInputCommit& commit);
  ~TerminalInputSheet();
  TerminalInputSheet(const TerminalInputSheet&) = delete;
  TerminalInputSheet& operator=(const TerminalInputSheet&) = delete;

  // The openers (Control+Shift+Enter and the compose chip on the stage), and the
  // wrapper that moves the view up under the sheet.
  void installOnStage(TerminalStage* stage);
  void _showInputDialog();
  void _setTerminalInputSheetOpen(bool open);
  void _handleInputSheetSizeChanged(double height);
  void _syncInputSheetOcclusion();
  double _inputChromeOcclusion() const;
  double _tailBottomWithinStage() const;
  // Closes the open sheet (the screen's disposal).
  void dispose();

  void setComposerFactory(TerminalComposerFactory factory) { factory_ = std::move(factory); }
  bool isOpen() const { return sheet_.isOpen(); }
  QWidget* composer() const { return composer_; }
  QToolButton* composeChip() const { return chip_; }
  // Moves the compose chip up by `lift` px, off the row the user types on.
  void setChipLift(int lift);
  // Takes the floating chip off the stage (a full-screen program owns every row, or
  // the pane has ended); the header's compose button stands in for it there.
  void setChipAway(bool away);
  ValueHolder<double>& inputOcclusion() { return _inputOcclusion; }
  double sheetHeight() const { return _inputSheetHeight; }

  QCoro::Task<InputCommitResult> _onSubmit(QString text, bool pressEnter, UserOperationSource source,
                                           MergeFinalAsrText merge, QString draftId, QString paneKey,
                                           std::optional<QString> cursorPane);
  QCoro::Task<InputCommitResult> _onUploadThenText(QString text, UserOperationSource source, QString draftId,
                                                   QString paneKey);
  // Where the upload sheet opens after an upload-then-text request (the upload sheet
  // is not here yet); receives the composite's id when one was made.
  std::function<void(std::optional<QString> compositeId)> handleUpload;

 private:
  void showSnack(const QString& message);
  void onClosed(quint64 serial);
  void syncChipShown();
  double stageMaxHeight() const;

  TerminalScreenState& screen_;
  TerminalInputCommit& commit_;
  TerminalComposerFactory factory_;
  BottomSheetHandle sheet_;
  quint64 sheetSerial_ = 0;
  QPointer<QWidget> composer_;
  double _inputSheetHeight = 0;
  ValueHolder<double> _inputOcclusion{0.0};
  QPointer<QToolButton> chip_;
  bool chipAway_ = false;
  QPointer<PushedUnderInputSheet> pushed_;
  std::unique_ptr<QObject> chipPlacer_;
  QPointer<QShortcut> shortcut_;
  std::unique_ptr<QObject> sizeWatcher_;
  Subscription viewDataSub_;
  AliveFlag alive_;
};

}  // namespace wendrake
