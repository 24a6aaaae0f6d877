/*
 * Turns one conversation message into a widget and keeps it up to date while the message changes.
 * setMessage classifies the message, compares the result with the stored state and then rebuilds
 * the content, replaces just the mark, or leaves both alone; after that it feeds text or
 * activities to whichever child exists. The rebuild steps take no arguments and read kind_,
 * manifest_, progress_ and failed_, so those are stored first. The child pointers double as the
 * record of which content is on show. The bubble's background is painted by this widget, behind
 * the content holder.
 */
#include "app/components/tessarch_panel/tessarch_message_bubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/tessarch_panel/tessarch_activity_timeline.h"
#include "app/components/tessarch_panel/tessarch_controls.h"
#include "app/components/tessarch_panel/tessarch_markdown_text.h"
#include "app/components/themed.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {

constexpr int kBubblePadH = 12;
constexpr int kBubblePadV = 8;

// The small mark under a bubble: a turning arc while streaming, an error icon on failure.
class TessarchBubbleMark final : public QWidget {
 public:
  TessarchBubbleMark(bool failed, QColor colour, QWidget* parent) : QWidget(parent), failed_(failed), colour_(colour) {
    setFixedSize(14, 14);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (failed_) {
      paintGlyph(p, Glyph::error, QColor(kTessarchRed), QRectF(0, 0, 14, 14));
      return;
    }
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: this
    // starts at the top and runs 270 degrees, leaving the upper right quarter open. The one pixel
    // inset keeps the 2 pixel pen inside the 14 pixel square.
    p.setPen(QPen(colour_, 2));
    p.drawArc(QRectF(1, 1, 12, 12), 90 * 16, 270 * 16);
  }

 private:
  bool failed_;
  QColor colour_;
};

}  // namespace

// The order of the tests decides: a timeline or an activity note wins over who sent the message. A
// streaming reply stays hidden while it holds nothing but whitespace; the same blank text with
// another status counts as an agent bubble.
TessarchBubbleKind tessarchBubbleKind(const TessarchConversationMessage& m) {
  if (m.isTimeline()) return TessarchBubbleKind::timeline;
  if (m.activityType) return TessarchBubbleKind::note;
  if (!m.fromUser && m.status == QLatin1String("streaming") && m.text.trimmed().isEmpty()) return TessarchBubbleKind::hidden;
  return m.fromUser ? TessarchBubbleKind::user : TessarchBubbleKind::agent;
}

TessarchMessageBubble::TessarchMessageBubble(const TessarchLook& look, Replay replay, QWidget* parent)
    : QWidget(parent), look_(look), replay_(std::move(replay)) {
  setObjectName(QStringLiteral("tessarchBubble"));
  // rebuild casts layout() to QVBoxLayout, so the widget must have one from here on.
  edgeColumn(this);
}

// The width is stored even when there is no chat bubble yet, because rebuild applies the same cap.
// With the initial 420 the cap is 315 pixels.
void TessarchMessageBubble::setWindowWidth(int width) {
  windowWidth_ = width;
  if (content_ && (kind_ == TessarchBubbleKind::user || kind_ == TessarchBubbleKind::agent))
    content_->setMaximumWidth(int(windowWidth_ * kTessarchBubbleWidthShare));
}

void TessarchMessageBubble::setMessage(const TessarchConversationMessage& message, const TessarchActivityMap& activities) {
  const TessarchBubbleKind kind = tessarchBubbleKind(message);
  std::optional<NarrationManifest> manifest;
  // Parsed again on each call, so a narration block that becomes readable while the reply streams
  // changes sameContent and swaps the Markdown view for the player.
  if (kind == TessarchBubbleKind::agent || kind == TessarchBubbleKind::user) manifest = NarrationManifest::tryParse(message.text);
  const bool progress = message.status == QLatin1String("streaming") && !manifest && kind == TessarchBubbleKind::agent;
  const bool failed = message.status == QLatin1String("failed") &&
                      (kind == TessarchBubbleKind::agent || kind == TessarchBubbleKind::user);
  // Must be worked out before the members below are overwritten, since it compares old with new.
  // On the first call content_ is null, which forces a rebuild.
  const bool sameContent = content_ && kind == kind_ && manifest.has_value() == manifest_.has_value() &&
                           (!manifest || *manifest == *manifest_);
  const bool sameMark = progress == progress_ && failed == failed_;
  message_ = message;
  kind_ = kind;
  manifest_ = manifest;
  progress_ = progress;
  failed_ = failed;
  // A reply that ends keeps its widgets and only changes its mark: its document is
  // the one already rendered while it streamed, not a second render of the same text.
  if (!sameContent) rebuild();
  else if (!sameMark) rebuildMark();
  if (timeline_) timeline_->setActivities(activities, *message.timelineRootGroup);
  if (markdown_) {
    markdown_->setMarkdownText(message.text);
    // Only a streaming reply waits for the throttle: the final text is shown at once.
    if (message.status != QLatin1String("streaming")) markdown_->flushPending();
  }
  if (note_) note_->setText(QStringLiteral("•  ") + message.text);
  // A hidden message still has a holder, so the bubble itself is hidden to take no room in the
  // conversation.
  setVisible(kind != TessarchBubbleKind::hidden);
}

// Deleting the holder deletes its children with it, so the other pointers are only cleared. mark_
// has to be among them: rebuildMark deletes whatever it points to and would otherwise free the
// mark a second time.
void TessarchMessageBubble::rebuild() {
  delete content_;
  content_ = nullptr;
  markdown_ = nullptr;
  timeline_ = nullptr;
  player_ = nullptr;
  note_ = nullptr;
  mark_ = nullptr;
  auto* outer = static_cast<QVBoxLayout*>(layout());
  auto* holder = new QWidget(this);
  content_ = holder;
  switch (kind_) {
    // The holder stays empty and has no layout, but content_ is set, so another hidden message
    // counts as the same content.
    case TessarchBubbleKind::hidden: break;
    case TessarchBubbleKind::timeline: {
      auto* l = new QVBoxLayout(holder);
      l->setContentsMargins(4, 0, 4, 0);
      timeline_ = new TessarchActivityTimelineView(holder);
      timeline_->setLook(look_);
      l->addWidget(timeline_);
      break;
    }
    case TessarchBubbleKind::note: {
      auto* l = new QVBoxLayout(holder);
      l->setContentsMargins(8, 0, 8, 0);
      note_ = new QLabel(holder);
      note_->setObjectName(QStringLiteral("tessarchActivityNote"));
      note_->setAlignment(Qt::AlignCenter);
      note_->setWordWrap(true);
      setFontPixelSize(note_, 11);
      setTextColour(note_, tessarchAlpha(look_.onSurface, 0.72));
      l->addWidget(note_);
      break;
    }
    case TessarchBubbleKind::user:
    case TessarchBubbleKind::agent: {
      auto* l = new QVBoxLayout(holder);
      l->setContentsMargins(kBubblePadH, kBubblePadV, kBubblePadH, kBubblePadV);
      l->setSpacing(4);
      if (manifest_) {
        player_ = new TessarchNarrationMessagePlayer(*manifest_, replay_, look_, holder);
        l->addWidget(player_);
      } else {
        markdown_ = new TessarchMarkdownText(holder);
        markdown_->setLook(look_);
        l->addWidget(markdown_);
      }
      holder->setMaximumWidth(int(windowWidth_ * kTessarchBubbleWidthShare));
      holder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
      break;
    }
  }
  // An empty alignment lets a timeline or note fill the row, while chat bubbles keep to their
  // sender's side.
  const Qt::Alignment align = kind_ == TessarchBubbleKind::user   ? Qt::AlignRight
                              : kind_ == TessarchBubbleKind::agent ? Qt::AlignLeft
                                                                   : Qt::Alignment();
  outer->addWidget(holder, 0, align);
  rebuildMark();
}

void TessarchMessageBubble::rebuildMark() {
  delete mark_;
  mark_ = nullptr;
  // Besides skipping messages without a mark, this keeps the cast below away from the hidden kind,
  // whose holder has no layout. progress_ and failed_ need different statuses, so they are not
  // both set.
  if (!(progress_ || failed_) || !(kind_ == TessarchBubbleKind::user || kind_ == TessarchBubbleKind::agent)) return;
  mark_ = new TessarchBubbleMark(failed_, look_.primary, content_);
  static_cast<QVBoxLayout*>(content_->layout())->addWidget(mark_, 0, Qt::AlignLeft);
}

// The holder is a child and draws over this fill; its geometry is already in this widget's
// coordinates.
void TessarchMessageBubble::paintEvent(QPaintEvent*) {
  if (!content_ || (kind_ != TessarchBubbleKind::user && kind_ != TessarchBubbleKind::agent)) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintRoundedFill(p, content_->geometry(),
                   kind_ == TessarchBubbleKind::user ? look_.primaryContainer : look_.surfaceContainer, 14);
}

}  // namespace wendrake
