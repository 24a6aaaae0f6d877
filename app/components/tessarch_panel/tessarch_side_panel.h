#pragma once
// The assistant's side panel: a header with the hub status, the conversation (or a
// guided view of first-machine onboarding), the card of a pending question and the
// composer with its speak, voice and send controls. Administrators also get the
// context tab. A view of plain values; every action goes to a callback.

#include <functional>
#include <optional>
#include <vector>

#include <QFrame>
#include <QList>

#include "app/components/tessarch_panel/tessarch_look.h"
#include "app/models/composing_safe_text_editing_controller.h"
#include "app/models/narration_phase.h"
#include "app/services/narration/narration_manifest.h"
#include "app/services/tessarch/tessarch_models.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace wendrake {

class TessarchMessageBubble;
class TessarchQuestionCard;
class TessarchSpeakLastReplyButton;

inline constexpr double kTessarchPanelWidth = 420;
inline constexpr double kTessarchPanelMinWindow = 460;
inline constexpr double kTessarchPanelNarrowShare = 0.88;
inline constexpr double kTessarchPanelGap = 12;

// 420 when the window is at least 460 wide, else 88 % of it.
double tessarchPanelWidth(double windowWidth);
bool tessarchIsFirstMachineOnboarding(const QList<TessarchConversationMessage>& messages,
                                      const std::optional<TessarchPendingQuestion>& question);

struct TessarchPanelView {
  bool open = false;
  bool sending = false;
  QList<TessarchConversationMessage> messages;
  TessarchActivityMap activities;
  std::optional<TessarchPendingQuestion> pendingQuestion;
  bool hubConnected = false;
  bool recordingForAssistant = false;
  bool voiceBusy = false;  // a transition, or another part of the app records
  QString liveTranscript;
  bool administrator = false;
  NarrationPhase speakPhase = NarrationPhase::idle;
  Json contextPreview;  // null, or {"structured", "plaintext"}

  bool voiceActive() const { return recordingForAssistant || voiceBusy; }
  bool enabled() const { return hubConnected && !sending; }
  bool onboarding() const { return pendingQuestion && tessarchIsFirstMachineOnboarding(messages, pendingQuestion); }
};

// The composer's hint for this view.
QString tessarchComposerHint(const TessarchPanelView& view);

struct TessarchPanelActions {
  std::function<void()> close;
  std::function<void()> toggleVoice;
  std::function<void()> submit;
  std::function<void(const QString& text, std::optional<QString> choiceId, std::optional<QStringList> choiceIds)> answer;
  std::function<void()> refresh;  // administrators only; empty otherwise
  std::function<void()> speak;
  std::function<void()> stopNarration;
  std::function<void(const NarrationManifest&)> replay;
  std::function<void(const QString&)> copy;
  // The user changed the field: its whole new value.
  std::function<void(const TextEditingValue&)> composerEdited;
  // Localised text by key and English fallback; empty: the fallback.
  std::function<QString(const QString&, const QString&)> text;
};

class TessarchSidePanel final : public QFrame {
  Q_OBJECT
 public:
  TessarchSidePanel(TessarchPanelActions actions, QWidget* parent = nullptr);
  ~TessarchSidePanel() override;

  void setView(const TessarchPanelView& view);
  const TessarchPanelView& view() const { return view_; }
  // The composer's value as the holder has it; a change made here is not reported back.
  void setComposerValue(const TextEditingValue& value);
  void setLook(const TessarchLook& look);
  void setWindowWidth(int width);

  // For tests and pictures.
  QPlainTextEdit* field() const { return field_; }
  QPushButton* voiceButton() const { return voice_; }
  QPushButton* sendButton() const { return send_; }
  TessarchSpeakLastReplyButton* speakButton() const { return speak_; }
  QLabel* statusPill() const { return status_; }
  TessarchQuestionCard* questionCard() const { return card_; }
  const std::vector<TessarchMessageBubble*>& bubbles() const { return bubbles_; }
  bool showsContextTab() const;
  void showContextTab(bool context);
  bool contextShowsPlaintext() const { return plaintext_; }
  void toggleContextView();
  // The context tab's cards (structured) or its text (plain), as shown.
  QStringList contextLines() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildMessages();
  void rebuildCard();
  void rebuildContext();
  void updateSendEnabled();
  void refreshComposer();

  TessarchPanelActions actions_;
  TessarchPanelView view_;
  TessarchLook look_;
  TessarchLook bubbleLook_;  // the look the bubbles on show were made with
  int windowWidth_ = 1024;
  bool applyingValue_ = false;
  bool plaintext_ = false;
  bool contextTab_ = false;
  QLabel* status_ = nullptr;
  QWidget* tabs_ = nullptr;
  QPushButton* chatTab_ = nullptr;
  QPushButton* contextTabButton_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QScrollArea* chatScroll_ = nullptr;
  QVBoxLayout* chatList_ = nullptr;
  std::vector<TessarchMessageBubble*> bubbles_;
  QWidget* guidedCardSlot_ = nullptr;
  QWidget* cardSlot_ = nullptr;
  TessarchQuestionCard* card_ = nullptr;
  QWidget* contextPage_ = nullptr;
  QPushButton* viewSwitch_ = nullptr;
  QWidget* contextBody_ = nullptr;
  QStringList contextLines_;
  QPlainTextEdit* field_ = nullptr;
  TessarchSpeakLastReplyButton* speak_ = nullptr;
  QPushButton* voice_ = nullptr;
  QPushButton* send_ = nullptr;
  bool composerButtons_ = false;
  std::optional<TessarchPendingQuestion> cardFor_;
  bool cardEnabled_ = false;
  bool cardInGuided_ = false;
};

}  // namespace wendrake
