#pragma once
// One message of the conversation: a turn's activity timeline, a one-line activity
// note, or a chat bubble (Markdown, or the narration player for a reply that
// carries a narration block) with a progress mark while it streams.

#include <functional>

#include <QWidget>

#include "app/components/tessarch_panel/tessarch_look.h"
#include "app/services/narration/narration_manifest.h"
#include "app/services/tessarch/tessarch_models.h"

class QLabel;

namespace wendrake {

class TessarchActivityTimelineView;
class TessarchMarkdownText;
class TessarchNarrationMessagePlayer;

enum class TessarchBubbleKind { timeline, note, hidden, user, agent };
TessarchBubbleKind tessarchBubbleKind(const TessarchConversationMessage& message);

inline constexpr double kTessarchBubbleWidthShare = 0.75;

class TessarchMessageBubble final : public QWidget {
  Q_OBJECT
 public:
  using Replay = std::function<void(const NarrationManifest&)>;
  TessarchMessageBubble(const TessarchLook& look, Replay replay, QWidget* parent = nullptr);

  // Keeps the widgets of the same kind and changes what they show.
  void setMessage(const TessarchConversationMessage& message, const TessarchActivityMap& activities);
  const TessarchConversationMessage& message() const { return message_; }
  TessarchBubbleKind kind() const { return kind_; }
  bool showsProgress() const { return progress_; }
  bool showsError() const { return failed_; }
  TessarchMarkdownText* markdown() const { return markdown_; }
  TessarchActivityTimelineView* timeline() const { return timeline_; }
  TessarchNarrationMessagePlayer* player() const { return player_; }
  // The window width the bubble's 75 % is taken of.
  void setWindowWidth(int width);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  // The progress or error mark below a chat bubble's content, after the content.
  void rebuildMark();

  TessarchLook look_;
  Replay replay_;
  TessarchConversationMessage message_;
  TessarchBubbleKind kind_ = TessarchBubbleKind::hidden;
  std::optional<NarrationManifest> manifest_;
  bool progress_ = false;
  bool failed_ = false;
  int windowWidth_ = 420;
  QWidget* content_ = nullptr;
  TessarchMarkdownText* markdown_ = nullptr;
  TessarchActivityTimelineView* timeline_ = nullptr;
  TessarchNarrationMessagePlayer* player_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* mark_ = nullptr;
};

}  // namespace wendrake
