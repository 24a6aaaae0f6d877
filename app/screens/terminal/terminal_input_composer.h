#pragma once
// The terminal composer: the sheet in which the user prepares text for the pane
// (typing, history, snippets, dictation) with Cancel, Upload, Flush and Enter. It
// draws a TerminalComposerModel, watches what it shows (queued input, the pane's
// uploads, the voice session, the posted hand-off, the input capability) and hands
// its text to the screen through TerminalComposerParams; it never delivers text.

#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/screens/terminal/terminal_input_sheet.h"
#include "runtime/async/alive.h"

class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace wendrake {

class ProviderContainer;
class TerminalComposerModel;
struct AsrState;
struct ComposerLook;

// The factory the input sheet uses on the terminal screen.
TerminalComposerFactory terminalInputComposerFactory(ProviderContainer& container);

class TerminalInputComposer final : public QWidget {
 public:
  TerminalInputComposer(ProviderContainer& container, TerminalComposerParams params, QWidget* parent = nullptr);
  ~TerminalInputComposer() override;

  TerminalComposerModel& model() { return *model_; }
  QPlainTextEdit* field() const;

  // The gestures, as the buttons and keys run them.
  void _handleFlush(bool pressEnter);
  void _handleUpload();
  void _toggleAsr();
  void _pickAndInsertSnippet();
  void _previewHandoff();
  void _removeHandoff();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Parts;
  struct Subscriptions;

  void build();
  void refresh();
  void applyLook(const ComposerLook& look);
  void syncFieldFromModel();
  void syncModelFromField();
  // The field's height (lines of text, 2 at least, 6 while dictating, 200 px at most).
  void fitField();
  void rebuildHistory();
  void refreshUploadLane();
  void elideLaneDetail();
  void refreshHandoff();
  void refreshContextPanel(bool owned, bool activeHere);
  void onAsrChange(const AsrState& previous, const AsrState& next);
  void applyAsrEdit(const QString& text, int caret);
  void scheduleTailFollow();
  void jumpToTail();
  void measureForJitter();
  void loadHistory();
  void showSnackHere(const QString& text);
  void closeSheet();

  ProviderContainer& c_;
  TerminalComposerParams params_;
  std::unique_ptr<TerminalComposerModel> model_;
  std::unique_ptr<Parts> ui_;
  std::unique_ptr<Subscriptions> subs_;
  bool syncing_ = false;
  bool tailFollowScheduled_ = false;
  qint64 lastJitterAtMs_ = 0;
  double lastJitterHeight_ = -1;
  double lastJitterInset_ = -1;
  QString uploadsKey_;
  std::optional<int> fixedLines_;
  AliveFlag alive_;  // last: continuations check it first
};

}  // namespace wendrake
