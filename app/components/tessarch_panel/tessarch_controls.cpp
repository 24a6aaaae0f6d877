/*
 * Paints a pill with live speech text, a round button that starts or stops narration, and a row
 * that replays a stored narration when clicked. Setters store new state and request a repaint,
 * while user input leaves through the std::function callbacks given at construction; an empty
 * callback is skipped. The button derives its tooltip, enabled state and click action from one
 * stored phase, so they change together in setView(). A private text widget wraps and cuts the
 * replay text, with the same line breaking for measuring and painting.
 */
#include "app/components/tessarch_panel/tessarch_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/narration_status_icon.h"
#include "app/components/paint_helpers.h"
#include "app/components/themed.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {

constexpr int kReplayTextLines = 3;
constexpr int kReplayTextPreferredWidth = 300;

// Wrapped text of at most `maxLines` lines, the last one ending in an ellipsis when
// cut. Like a bubble's Markdown it is as high as it is at the width it will get.
class TessarchClampedText final : public QWidget {
 public:
  TessarchClampedText(QString text, int maxLines, QWidget* parent) : QWidget(parent), text_(std::move(text)), maxLines_(maxLines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void setColour(const QColor& colour) {
    colour_ = colour;
    update();
  }
  const QString& text() const { return text_; }
  // The lines as drawn at `width`.
  QStringList linesAt(int width) const {
    QStringList out;
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // At least one pixel, so a width of 0 during layout still gives usable lines.
      line.setLineWidth(std::max(1, width));
      // On the last permitted line the layout's own break is dropped and the whole remaining text
      // goes to elidedText(), which leaves it unchanged when it fits. With a limit of 3 this
      // happens once two lines are stored. simplified() turns line breaks in the rest into blanks,
      // since it is drawn as a single line.
      if (out.size() + 1 == maxLines_) {
        const QString rest = text_.mid(line.textStart()).simplified();
        out << QFontMetrics(font()).elidedText(rest, Qt::ElideRight, std::max(1, width));
        break;
      }
      out << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // A width above the natural one counts as the natural one, so wide offers give the same height
    // as sizeHint(). With a natural width of 300, offers of 300 and 500 are both measured at 300.
    return int(linesAt(std::min(width, naturalWidth())).size()) * QFontMetrics(font()).lineSpacing();
  }
  QSize sizeHint() const override { return QSize(naturalWidth(), heightForWidth(naturalWidth())); }
  QSize minimumSizeHint() const override { return QSize(40, QFontMetrics(font()).lineSpacing()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(colour_);
    const int step = QFontMetrics(font()).lineSpacing();
    int y = 0;
    // Lines are broken again at the real width on each paint, so there is no cached list to
    // refresh after a resize or font change.
    for (const QString& line : linesAt(width())) {
      p.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += step;
    }
  }

 private:
  int naturalWidth() const {
    // One-line width plus 2, within 40 and the preferred width: an advance of 120 gives 122, while
    // 500 gives 300 and the text wraps.
    return std::clamp(QFontMetrics(font()).horizontalAdvance(text_) + 2, 40, kReplayTextPreferredWidth);
  }

  QString text_;
  int maxLines_;
  QColor colour_;
};

}  // namespace

QString tessarchPillText(const QString& transcript) {
  const QString t = transcript.trimmed();
  return t.isEmpty() ? QStringLiteral("Listening…") : t;
}

// The phases in which a click means stop. An error is not busy, so clicking after a failure calls
// speak again.
bool tessarchNarrationBusy(NarrationPhase phase) {
  return phase == NarrationPhase::requesting || phase == NarrationPhase::synthesizing || phase == NarrationPhase::speaking;
}

QString tessarchSpeakTooltip(NarrationPhase phase) {
  switch (phase) {
    case NarrationPhase::idle: return QStringLiteral("Speak last reply");
    case NarrationPhase::requesting: return QStringLiteral("Contacting narration server…");
    case NarrationPhase::synthesizing: return QStringLiteral("Generating speech…");
    case NarrationPhase::speaking: return QStringLiteral("Stop narration");
    case NarrationPhase::error: return QStringLiteral("Narration failed — tap to retry");
  }
  // Reached just for a value outside the enumerators; with no default label, compilers can warn
  // when a new phase lacks a case.
  return QStringLiteral("Speak last reply");
}

TessarchPressToTalkPill::TessarchPressToTalkPill(QWidget* parent) : QWidget(parent), text_(tessarchPillText({})) {
  setObjectName(QStringLiteral("tessarchPressToTalkPill"));
  // Presses pass through to whatever lies beneath the pill.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TessarchPressToTalkPill::setTranscript(const QString& transcript) {
  text_ = tessarchPillText(transcript);
  // The size hint depends on the text, so the layout has to ask again; a repaint alone would keep
  // the old width.
  updateGeometry();
  update();
}

void TessarchPressToTalkPill::setLook(const TessarchLook& look) {
  look_ = look;
  update();
}

QSize TessarchPressToTalkPill::sizeHint() const {
  QFont f = font();
  f.setPixelSize(13);
  // Must use the same 13 pixel font as paintEvent(). The 44 pixels cover the 28 before the text
  // and the 12 after it, with 4 to spare: text 100 wide asks for 144. At the cap of 280, 240
  // remain for text and longer transcripts are elided.
  const int w = QFontMetrics(f).horizontalAdvance(text_) + 8 + 8 + 28;
  return QSize(std::min(w, kTessarchPillMaxWidth), 32);
}

void TessarchPressToTalkPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by one pixel so the outline is not clipped at the widget's edge.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(QPen(tessarchAlpha(QColor(kTessarchRed), 0.8), 1));
  p.setBrush(tessarchAlpha(look_.surface, 0.94));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  paintDisc(p, QPointF(16, r.center().y()), 4, QColor(kTessarchRed));
  QFont f = font();
  f.setPixelSize(13);
  p.setFont(f);
  p.setPen(look_.onSurface);
  const QRect textRect(28, 0, width() - 28 - 12, height());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(text_, Qt::ElideRight, textRect.width()));
}

TessarchSpeakLastReplyButton::TessarchSpeakLastReplyButton(std::function<void()> speak, std::function<void()> stop,
                                                           QWidget* parent)
    : QAbstractButton(parent), speak_(std::move(speak)), stop_(std::move(stop)),
      icon_(new NarrationStatusIcon(NarrationPhase::idle, 22, std::nullopt, std::nullopt, this)) {
  setObjectName(QStringLiteral("tessarchSpeakLastReply"));
  // The icon covers the middle of the button and would otherwise take the clicks meant for it.
  icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon_->setGeometry(9, 9, 22, 22);
  setToolTip(tessarchSpeakTooltip(phase_));
  // The phase is read at click time, and the click itself does not change it; the button keeps its
  // state until the next setView().
  QObject::connect(this, &QAbstractButton::clicked, this, [this] {
    if (tessarchNarrationBusy(phase_)) {
      if (stop_) stop_();
    } else if (speak_) {
      speak_();
    }
  });
}

void TessarchSpeakLastReplyButton::setView(NarrationPhase phase, bool enabled) {
  phase_ = phase;
  icon_->setPhase(phase);
  setToolTip(tessarchSpeakTooltip(phase));
  // The enabled argument restricts starting, not stopping: speaking with false stays clickable,
  // idle with false does not.
  setEnabled(enabled || tessarchNarrationBusy(phase));
  update();
}

void TessarchSpeakLastReplyButton::setLook(const TessarchLook& look) {
  look_ = look;
  update();
}

void TessarchSpeakLastReplyButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintDisc(p, QRectF(rect()).adjusted(1, 1, -1, -1), tessarchAlpha(look_.primaryContainer, isEnabled() ? 0.9 : 0.35));
}

TessarchNarrationMessagePlayer::TessarchNarrationMessagePlayer(NarrationManifest manifest,
                                                               std::function<void(const NarrationManifest&)> replay,
                                                               const TessarchLook& look, QWidget* parent)
    : QWidget(parent), manifest_(std::move(manifest)), replay_(std::move(replay)) {
  setObjectName(QStringLiteral("tessarchNarrationPlayer"));
  setCursor(Qt::PointingHandCursor);
  // Read from the member, since the parameter was already moved from in the initializer list.
  const bool failed = manifest_.status == QLatin1String("failed");
  auto* layout = edgeColumn(this, 4);
  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(glyphPixmap(failed ? Glyph::error : Glyph::refresh, look.primary, 20, devicePixelRatioF()));
  header->addWidget(icon);
  auto* title = new QLabel(failed ? QStringLiteral("Narration failed") : manifest_.packId + QStringLiteral(" · Replay"), this);
  title->setObjectName(QStringLiteral("tessarchNarrationTitle"));
  QFont tf = title->font();
  tf.setPixelSize(12);
  tf.setWeight(QFont::DemiBold);
  title->setFont(tf);
  setTextColour(title, look.onSurface);
  header->addWidget(title, 1);
  layout->addLayout(header);
  const QString text = manifest_.text.trimmed();
  if (!text.isEmpty()) {
    auto* body = new TessarchClampedText(text, kReplayTextLines, this);
    body->setObjectName(QStringLiteral("tessarchNarrationText"));
    setFontPixelSize(body, 12);
    body->setColour(tessarchAlpha(look.onSurface, 0.86));
    // Assistive tools get the full text even when the drawn one is cut.
    body->setAccessibleName(text);
    layout->addWidget(body);
  }
}

void TessarchNarrationMessagePlayer::tap() {
  // A blank text leaves nothing to replay, so the tap is ignored. A failed narration with text is
  // still passed on, which makes the tap a retry.
  if (!manifest_.text.trimmed().isEmpty() && replay_) replay_(manifest_);
}

void TessarchNarrationMessagePlayer::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the widget abandons the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

}  // namespace wendrake
