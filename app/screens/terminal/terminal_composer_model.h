#pragma once
// What the terminal composer knows and decides, without a widget: the field's value,
// the command history with its scope and cursor, snippet and newline insertion, the
// dictated span, which controls show and how they look (offline, dictating), and
// what each of Cancel, Upload, Flush and Enter hands to the screen. The widget
// (terminal_input_composer.h) draws it and forwards the user's gestures.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QStringList>

#include "app/models/composing_safe_text_editing_controller.h"
#include "app/models/pending_handoff_intent.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/services/terminal/terminal_command_history.h"
#include "app/services/voice/asr_ui_state.h"

namespace wendrake {

class AsrPatchSegment;
struct OperationJournalState;
enum class CapabilityState;

inline constexpr QRgb kComposerAmber = 0xFFF59E0B;
inline constexpr QRgb kComposerRed = 0xFFEF4444;
inline constexpr int kComposerFieldMaxHeight = 200;
inline constexpr int kComposerHistoryMaxHeight = 160;
inline constexpr int kComposerMinLines = 2;
inline constexpr int kComposerDictationLines = 6;
inline constexpr int kComposerContextMaxTerms = 50;

// A text by its localisation key and English wording.
struct ComposerText {
  QString key;
  QString english;
  bool operator==(const ComposerText&) const = default;
};

enum class ComposerAction { upload, flush };

// How this sheet sees the shared voice session (throttled state).
struct ComposerDictation {
  bool intentMatches = false;
  bool activeHere = false;   // recording or starting for this sheet
  bool micStarting = false;  // anyone's capture is starting
  bool owned = false;        // this sheet's dictation (source asrDialog)
  bool transcriptAwaited = false;
  // The field's hint while active here or awaiting a transcript; none otherwise.
  std::optional<QString> statusLine;
};
ComposerDictation composerDictation(const AsrUiState& asr, const QString& inputIntentId);

// What the sheet around the field shows, from the model and the watched state.
struct ComposerLookInputs {
  CapabilityState input;
  qint64 queuedInputLength = 0;
  AsrUiState asr;
  bool snippetsAvailable = false;
};

struct ComposerLook {
  bool offline = false;
  ComposerDictation dictation;
  QString hint;         // resolved English, or the status line
  ComposerText hintText;  // the keyed hint (empty key for a status line)
  std::optional<QColor> accent;  // amber offline / mic starting, red dictating; none: normal
  int minLines = kComposerMinLines;
  std::optional<int> fixedLines;  // 6 while dictating here
  std::optional<QString> queuedChip;  // "N queued"
  bool historyButton = false;
  bool historyOpen = false;
  bool snippetButton = false;
  bool buttonsEnabled = true;
  bool uploadSpinner = false;
  bool flushSpinner = false;  // Flush and Enter while flushing
  ComposerText uploadTooltip;
  bool enterQueues = false;  // offline: "Queue ↵" on amber
  bool micSpinner = false;
  bool micStops = false;
  bool micAvailable = true;
};

// A flush the user asked for: what goes to onSubmit and what to do after.
struct ComposerFlush {
  QString text;       // handed over (hand-off text first when one was consumed)
  QString fieldText;  // the field alone
  bool pressEnter = false;
  UserOperationSource source = UserOperationSource::modalInput;
  bool awaitsFinal = false;
  std::optional<PendingHandoffIntent> handoff;  // consumed by this flush
  MergeFinalAsrText merge;                      // only when a final is awaited
};

struct ComposerUpload {
  QString text;
  UserOperationSource source = UserOperationSource::modalInput;
};

// ---- The upload lane: the newest of at most two running uploads of this pane ----
std::vector<UserOperation> composerActiveUploads(const OperationJournalState& journal, const QString& connectionId,
                                                 const std::optional<QString>& paneId,
                                                 const std::optional<QString>& paneKey);
// id ":" status ":" update time (µs), joined by ","; changes only with the lane.
QString composerActiveUploadsKey(const std::vector<UserOperation>& uploads);
QString composerUploadTitle(const UserOperation& upload);
QString composerUploadDetail(const UserOperation& upload, int activeCount);
QString formatCompactBytes(qint64 bytes);
struct ComposerUploadLane {
  QString operationId;
  QString title;
  QString detail;
  bool amber = false;
  std::optional<double> progress;  // none: indeterminate
  bool cancellable = false;
  bool operator==(const ComposerUploadLane&) const = default;
};
std::optional<ComposerUploadLane> composerUploadLane(const std::vector<UserOperation>& uploads);

class TerminalComposerModel {
 public:
  struct Inputs {
    QString connectionId;
    std::optional<QString> paneId;
    std::optional<QString> paneKey;
    QString inputIntentId;
    QString initialText;
  };
  // Reads the full voice state when a change must be judged against it.
  using AsrReader = std::function<AsrState()>;

  TerminalComposerModel(Inputs inputs, AsrReader asr);
  ~TerminalComposerModel();
  TerminalComposerModel(const TerminalComposerModel&) = delete;
  TerminalComposerModel& operator=(const TerminalComposerModel&) = delete;

  const Inputs& inputs() const { return inputs_; }
  ComposingSafeTextEditingController& controller() { return controller_; }
  const QString& text() const { return controller_.text(); }
  int caret() const;
  // After every change of the text: the screen saves the draft.
  std::function<void(const QString& text)> onChanged;
  // After a change that ends at the text's end: keep that end in view.
  std::function<void()> scheduleTailFollow;

  // ---- edits ----
  // Writes text and caret as the user's own change (newline, snippet, history).
  void writeOrdinary(const QString& text, int caret);
  // Writes the sheet's own change (dictation, clearing): not fed back to the span.
  void writeProgrammatic(const QString& text, int caret);
  // Enter and Shift+Enter: "\n" in place of the selection.
  void insertNewline();
  // In place of the valid selection (clamped), else at the end; caret after it.
  void insertSnippet(const QString& snippet);

  // ---- history ----
  void setHistory(std::vector<TerminalHistoryEntry> pane, std::vector<TerminalHistoryEntry> all);
  bool historyLoading() const { return historyLoading_; }
  bool historyOpen() const { return historyOpen_; }
  bool historyAllPanes() const { return historyAllPanes_; }
  const std::vector<TerminalHistoryEntry>& visibleHistory() const;
  bool historyButtonShown() const;
  // The panel shows while open and loaded with something to list or to switch to.
  bool historyPanelShown() const;
  bool scopeChipsShown() const;
  void toggleHistory();
  void selectHistoryScope(bool allPanes);
  void pickHistory(std::size_t index);
  // Steps through the visible history, newest first; past the newest the text typed
  // before stepping comes back.
  void historyOlder();
  void historyNewer();
  int historyCursor() const { return historyCursor_; }

  // ---- look ----
  ComposerLook look(const ComposerLookInputs& in) const;
  std::optional<ComposerAction> busy() const { return busy_; }
  const QString& errorMessage() const { return error_; }

  // ---- dictation ----
  AsrPatchSegment& segment() { return *segment_; }
  std::shared_ptr<AsrPatchSegment> segmentShared() const { return segment_; }
  bool voiceUsed() const { return voiceUsed_; }
  void markVoiceUsed() { voiceUsed_ = true; }
  // The dictation point: the selection's end when valid, else the text's end.
  void beginDictation();
  const QStringList& contextTerms() const { return contextTerms_; }
  void setContextTerms(QStringList terms) { contextTerms_ = std::move(terms); }
  bool contextExpanded() const { return contextExpanded_; }
  void setContextExpanded(bool expanded) { contextExpanded_ = expanded; }
  bool handedOver() const { return !abandonOnDispose_; }

  // ---- hand-overs ----
  // None when busy, or for a Flush of an empty field with no final awaited (the
  // sheet stays open). Otherwise the sheet is flushing until finishFlush.
  std::optional<ComposerFlush> beginFlush(bool pressEnter, const AsrState& asr,
                                          const std::optional<PendingHandoffIntent>& posted);
  // True: the sheet closes (the field is cleared). A failed commit keeps the sheet
  // open with its message and its text, written back as the draft.
  bool finishFlush(const ComposerFlush& flush, const InputCommitResult& result);
  std::optional<ComposerUpload> beginUpload();
  void finishUpload(bool handedOver);
  // At disposal: true once when nothing was handed over (the screen abandons).
  bool takeAbandon();

 private:
  void onControllerChanged();
  void write(const QString& text, int caret, bool programmatic);

  Inputs inputs_;
  AsrReader asr_;
  ComposingSafeTextEditingController controller_;
  Subscription controllerSub_;
  TextEditingValue lastValue_;
  std::shared_ptr<AsrPatchSegment> segment_;
  std::optional<ComposerAction> busy_;
  bool voiceUsed_ = false;
  bool abandonOnDispose_ = true;
  bool programmaticEdit_ = false;
  bool steppingHistory_ = false;
  QString error_;
  std::vector<TerminalHistoryEntry> paneHistory_;
  std::vector<TerminalHistoryEntry> allHistory_;
  bool historyLoading_ = true;
  bool historyOpen_ = false;
  bool historyAllPanes_ = false;
  int historyCursor_ = -1;
  QString historyStash_;
  QStringList contextTerms_;
  bool contextExpanded_ = false;
};

}  // namespace wendrake
