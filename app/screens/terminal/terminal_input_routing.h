#pragma once
// The terminal screen's input routing: keys, special keys and clicks from the
// terminal view, desktop pastes of text and images, the quick voice transcript and
// text selection (tmux copy mode). Each key or click is suppressed during another
// device's take-over, held behind an upload it must not overtake, or sent through
// the session service; outcomes go to the operation journal and the session
// recorder (which keeps typed text as length and kind only). Owned by the screen
// state, one per screen.

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"

namespace wendrake {

class TerminalScreenState;
class RecordingEvent;
struct KeyInputEvent;
struct PaneInputEvent;
struct UserOperation;
enum class SendResult;

// A file handed to the upload sheet (a pasted image saved to disk).
struct PastedFileSeed {
  QString name;
  qint64 bytes = 0;
  QString path;
};

// What input routing asks of the composer's commit path, the upload sheet and the
// voice session, each with a neutral default until they land.
struct TerminalInputRoutingSeams {
  // The upload that input for this pane must wait behind; default: the commit
  // path's barrier of the pane.
  std::function<std::optional<UserOperation>(const std::optional<QString>& paneId, const QString& paneKey)>
      activeInputBarrier;
  // Sends a desktop text paste that no upload holds back; default: the commit path's
  // send primitive, without Enter (line ends as LF, in one piece as a paste).
  std::function<QCoro::Task<bool>(QString text, std::optional<QString> paneId)> sendPastedText;
  // Opens the upload sheet with seed files; default: nothing.
  std::function<void(const QList<PastedFileSeed>& seeds)> showUploadSheet;
  // The voice session's current capture operation, and the two reports of a quick
  // transcript; default: none and nothing.
  std::function<std::optional<QString>()> currentVoiceCaptureId;
  std::function<void(const QString& text, const QString& operationId)> attachTranscriptOperation;
  std::function<void(const QString& text, const QString& channel, const QString& paneId, const QString& paneKey,
                     const QString& connectionId)>
      emitVoiceSent;
  // The session recorder; default: the process recorder.
  std::function<void(std::shared_ptr<const RecordingEvent>)> record;
};

inline constexpr char kTakeoverBlocksTextMessage[] = "Press Esc to take control before sending text";
inline constexpr char kPastedImageSaveFailedMessage[] = "Could not save pasted image";

class TerminalInputRouting {
 public:
  explicit TerminalInputRouting(TerminalScreenState& state);
  ~TerminalInputRouting();
  TerminalInputRouting(const TerminalInputRouting&) = delete;
  TerminalInputRouting& operator=(const TerminalInputRouting&) = delete;

  TerminalInputRoutingSeams& seams() { return seams_; }

  // ---- From the terminal view ----
  void handleKeyInput(const KeyInputEvent& event);
  QCoro::Task<void> sendKeyData(QString text);
  QCoro::Task<void> sendSpecialKey(QString key);
  QCoro::Task<void> handlePaneClick(int column, int row);
  // Typed text that did not go out at once is journalled (queued or failed).
  void recordLiveInputIfPending(const QString& text, SendResult result, const QString& operationId,
                                const std::optional<QString>& paneId);
  // True (and noted) when a hosted pane's keys would reach another pane than its own.
  bool withheldFromAnotherPane(const std::optional<QString>& target, const char* kind) const;

  // ---- Desktop pastes (the clipboard service's two handlers) ----
  void handleDesktopPasteText(const QString& text);
  QCoro::Task<void> handleDesktopPasteImage(QByteArray bytes, QString mimeType);

  // ---- Upload barrier: true when the event was held behind an upload (the
  // screen's `_bufferInputBehindBarrier` is this one) ----
  bool bufferInputBehindBarrier(const PaneInputEvent& event, const std::optional<QString>& paneId,
                                const QString& paneKey);

  // ---- Quick voice transcript retry ----
  // `captureId`: the saved capture the text was transcribed from; the transcript is
  // journalled under it. Without one it goes under the dictation running now.
  QCoro::Task<void> commitQuickAsrTranscript(QString text, std::optional<QString> paneId,
                                             std::optional<QString> captureId = std::nullopt);

  // ---- Text selection ----
  void toggleTextSelectionMode();
  void setTextSelectionMode(bool on);

  void recordInertHandleTap(const QString& action);
  // Every session-recorder event of the screen goes through here.
  void recordEvent(std::shared_ptr<const RecordingEvent> event);

  // ---- Steps before every send (the composer's commit path shares them) ----
  // Leaves tmux copy mode or text selection, then asks for a fresh snapshot.
  QCoro::Task<void> leaveTmuxCopyModeBeforeTerminalInput();
  void scrollToBottomOnInput();

 private:
  // The two halves of scrollToBottomOnInput: the screen's state, which the send must
  // see, and the view's scroll, which only asks for a frame and so may follow the write.
  void holdBottomForInput();
  void scrollStageToBottom();
  QCoro::Task<void> _pasteText(QString text, std::optional<QString> paneId);
  void _installDefaultSeams();

  TerminalScreenState& s_;
  TerminalInputRoutingSeams seams_;
  AliveFlag alive_;
};

}  // namespace wendrake
