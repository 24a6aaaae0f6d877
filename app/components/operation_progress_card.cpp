/*
 * Paints a centred card for a running operation and fills its bottom rows from the activity log.
 * setInputs() replaces what is shown and subscribes again when the query differs; events pass
 * through takeEvents(), which reduces them to at most two rows of text and time. cardRect() gets
 * its height from columnHeight(), and paintEvent() walks the same sections from top to bottom, so
 * a change to a gap, font or line limit in one of the two has to be repeated in the other.
 */
#include "app/components/operation_progress_card.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>

#include "app/components/connection_graph.h"
#include "app/components/paint_helpers.h"
#include "app/services/activity/activity_log_service.h"
#include "runtime/async/stream.h"

namespace wendrake {

namespace {

constexpr int kProgressPadding = 20;
constexpr int kProgressGlyphBox = 44;
constexpr int kProgressGap = 12;
constexpr int kProgressChipHeight = 24;
constexpr int kProgressRowHeight = 18;
constexpr double kProgressSecondRowOpacity = 0.7;

// One painter shared by all cards. It is empty until setGraphPainter() fills it, and paintEvent()
// then falls back to paintConnectionGraph().
ConnectionGraphPainter& progressGraphPainter() {
  static ConnectionGraphPainter painter;
  return painter;
}

// Lays out up to `maxLines` lines of `text` at `top`, eliding the last; returns the height used.
double progressDrawLines(QPainter* painter, const QString& text, const QFont& font, double left, double top,
                         double width, int maxLines) {
  // Empty text takes no height, so a missing detail leaves no blank line under the title.
  if (text.isEmpty()) return 0;
  const QFontMetricsF metrics(font);
  QTextLayout layout(text, font);
  layout.beginLayout();
  double y = 0;
  int lines = 0;
  std::vector<std::pair<QString, double>> out;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    ++lines;
    QString piece = text.mid(line.textStart(), line.textLength());
    // Reached on the last allowed line when text is left over. The piece then runs to the end of
    // the whole text, not of the line, so that eliding has something to cut; text that just fills
    // the allowed lines gets no ellipsis.
    if (lines == maxLines && line.textStart() + line.textLength() < text.size()) {
      piece = metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      out.emplace_back(piece, y);
      y += metrics.lineSpacing();
      break;
    }
    out.emplace_back(piece.trimmed(), y);
    y += metrics.lineSpacing();
  }
  layout.endLayout();
  // Without a painter the function only measures, which is how columnHeight() uses it.
  if (painter) {
    painter->setFont(font);
    // Text drawn at a point sits on its baseline, hence the ascent on top of the line's upper
    // edge.
    for (const auto& [piece, dy] : out) painter->drawText(QPointF(left, top + dy + metrics.ascent()), piece);
  }
  return y;
}

}  // namespace

OperationProgressCard::OperationProgressCard(QWidget* parent) : QWidget(parent) {
  // Palette colours serve until applyTheme() replaces them.
  text_ = palette().color(QPalette::WindowText);
  muted_ = palette().color(QPalette::PlaceholderText);
  surface_ = palette().color(QPalette::Base);
  backdrop_ = palette().color(QPalette::Window);
}

OperationProgressCard::~OperationProgressCard() = default;

// Schedules no repaint: a card on screen shows the new painter's graph at its next paint.
void OperationProgressCard::setGraphPainter(ConnectionGraphPainter painter) { progressGraphPainter() = std::move(painter); }

void OperationProgressCard::setInputs(OperationProgressCardInputs inputs) {
  // Has to be compared before the inputs are moved from below. Inputs that differ just in progress
  // or wording keep the present subscription and rows.
  const bool sameQuery = followed_ && followed_->sources == inputs.activityQuery.sources &&
                         followed_->levels == inputs.activityQuery.levels && followed_->limit == inputs.activityQuery.limit;
  inputs_ = std::move(inputs);
  if (!sameQuery) follow(inputs_.activityQuery);
  updateGeometry();
  update();
}

void OperationProgressCard::follow(const ActivityQuery& query) {
  followed_ = query;
  auto& log = ActivityLogService::instance();
  // The callback captures this, so the subscription is owned by the card and must not outlive it.
  activity_ = std::make_unique<Subscription>(log.watchEvents(query, [this](const ActivityEventList& events) {
    takeEvents(events);
    update();
  }));
  // Fills the rows from what the log already holds instead of waiting for the next event.
  takeEvents(log.recent(query));
}

QString progressActivityText(const ActivityEvent& event) {
  // "hub.health" matches and has a separator, so it is dropped, as is the lower-case word
  // "connected". "Reconnected" matches too but has a capital and no separator, so it stays;
  // "Opening pane" has a blank and does not match.
  static const QRegularExpression identifier(QStringLiteral("^[A-Za-z0-9_.:-]+$"));
  const QString text = (event.title.isEmpty() ? event.message : event.title).trimmed();
  // A word with a separator and no blank is a name for the code, not a sentence.
  const bool bare = identifier.match(text).hasMatch() &&
                    (text.contains(u'_') || text.contains(u'.') || text.contains(u':') || text == text.toLower());
  return bare ? QString() : text;
}

void OperationProgressCard::takeEvents(const std::vector<ActivityEvent>& events) {
  rows_.clear();
  for (const ActivityEvent& event : events) {
    // Counts rows, not events: a skipped identifier makes room for the next event in the list.
    if (rows_.size() == 2) break;
    const QString text = progressActivityText(event);
    if (text.isEmpty()) continue;
    rows_.emplace_back(text, QDateTime::fromMSecsSinceEpoch(event.ts).toLocalTime().toString(QStringLiteral("HH:mm:ss")));
  }
}

void OperationProgressCard::applyTheme(const ThemeData& theme) {
  text_ = theme.colors.onSurface;
  muted_ = roleColor(theme, ColorRole::muted);
  surface_ = theme.colors.surface;
  backdrop_ = theme.colors.background;
  update();
}

QRect OperationProgressCard::cardRect() const {
  // A widget 600 px wide gets the full 430, one of 300 gets 260, and one under 40 gets 0 instead
  // of a negative width.
  const int width = std::min(kMaxWidth, std::max(0, this->width() - 2 * kProgressPadding));
  const int height = columnHeight(width);
  // A card taller than the widget starts at the top edge, so its end is cut off and not its title.
  return QRect((this->width() - width) / 2, std::max(0, (this->height() - height) / 2), width, height);
}

int OperationProgressCard::columnHeight(int width) const {
  // The text column beside the ring: 430 - 40 - 44 - 12 = 334 px at full width.
  const double inner = width - 2 * kProgressPadding - kProgressGlyphBox - kProgressGap;
  QFont titleFont = inputs_.titleStyle ? inputs_.titleStyle->font(font()) : font();
  if (!inputs_.titleStyle) {
    titleFont.setPointSizeF(16);
    titleFont.setWeight(QFont::DemiBold);
  }
  const double head = progressDrawLines(nullptr, inputs_.title, titleFont, 0, 0, inner, inputs_.titleStyle ? 4 : 2) +
                      progressDrawLines(nullptr, inputs_.detail, font(), 0, 0, inner, 2);
  // The head is at least as high as the ring, so a short title does not pull the next section up
  // into it.
  double h = kProgressPadding + std::max<double>(kProgressGlyphBox, head);
  // With a graph this adds 12 + 176 + 12 = 200 px, without one a single gap of 12.
  h += graphShown() ? kProgressGap + kGraphHeight + kProgressGap : kProgressGap;
  h += kBarHeight;
  if (!inputs_.chips.empty()) h += kProgressGap + kProgressChipHeight;
  if (!rows_.empty()) h += kProgressGap + kProgressRowHeight * static_cast<double>(rows_.size());
  return static_cast<int>(h + kProgressPadding);
}

// 470 px is the width at which cardRect() first reaches its maximum; the extra 40 px of height
// leave 20 above and below.
QSize OperationProgressCard::sizeHint() const { return {kMaxWidth + 2 * kProgressPadding, columnHeight(kMaxWidth) + 40}; }

void OperationProgressCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), inputs_.backgroundColor.value_or(backdrop_));
  const QRect card = cardRect();
  QPainterPath shape;
  shape.addRoundedRect(card, 16, 16);
  p.fillPath(shape, inputs_.decorationColor.value_or(surface_));
  if (inputs_.decorationBorder) {
    p.setPen(QPen(*inputs_.decorationBorder, 1.5));
    p.drawPath(shape);
  }
  const QColor accent = inputs_.color.isValid() ? inputs_.color : text_;
  double x = card.left() + kProgressPadding;
  double y = card.top() + kProgressPadding;
  // Status glyph inside its ring: a full arc for the progress, a quarter arc when it
  // is not known.
  const QRectF ring(x, y, kProgressGlyphBox, kProgressGlyphBox);
  QColor track = accent;
  track.setAlphaF(0.2);
  p.setPen(QPen(track, 3));
  p.drawEllipse(ring.adjusted(2, 2, -2, -2));
  p.setPen(QPen(accent, 3, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, anticlockwise when positive, so a negative span runs
  // clockwise from the top. Progress 0.5 gives -2880, half the ring.
  const int span = inputs_.progress ? static_cast<int>(-360 * 16 * std::clamp(*inputs_.progress, 0.0, 1.0)) : -90 * 16;
  p.drawArc(ring.adjusted(2, 2, -2, -2), 90 * 16, span);
  paintGlyph(p, inputs_.icon, accent, ring.adjusted(12, 12, -12, -12));
  const double textLeft = x + kProgressGlyphBox + kProgressGap;
  const double inner = card.right() - kProgressPadding - textLeft;
  QFont titleFont = inputs_.titleStyle ? inputs_.titleStyle->font(font()) : font();
  if (!inputs_.titleStyle) {
    titleFont.setPointSizeF(16);
    titleFont.setWeight(QFont::DemiBold);
  }
  p.setPen(inputs_.titleStyle && inputs_.titleStyle->color ? *inputs_.titleStyle->color : text_);
  double used = progressDrawLines(&p, inputs_.title, titleFont, textLeft, y, inner, inputs_.titleStyle ? 4 : 2);
  p.setPen(muted_);
  used += progressDrawLines(&p, inputs_.detail, font(), textLeft, y + used, inner, 2);
  y += std::max<double>(kProgressGlyphBox, used);
  if (graphShown()) {
    y += kProgressGap;
    const QRectF slot(card.left() + kProgressPadding, y, card.width() - 2 * kProgressPadding, kGraphHeight);
    if (progressGraphPainter()) {
      progressGraphPainter()(p, slot, *inputs_.graphData);
    } else {
      // The card repaints on its own changes only, so its graph stands at phase 0.
      paintConnectionGraph(p, slot, *inputs_.graphData, 0.0,
                           ConnectionGraphTheme::forBrightness(backdrop_.lightnessF() < 0.5));
    }
    y += kGraphHeight + kProgressGap;
  } else {
    y += kProgressGap;
  }
  const QRectF bar(card.left() + kProgressPadding, y, card.width() - 2 * kProgressPadding, kBarHeight);
  p.fillRect(bar, track);
  if (inputs_.progress) {
    p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * std::clamp(*inputs_.progress, 0.0, 1.0), bar.height()), accent);
  } else {
    // Unknown progress shows as a fixed 30 percent of the bar.
    p.fillRect(QRectF(bar.left(), bar.top(), bar.width() * 0.3, bar.height()), accent);
  }
  y += kBarHeight;
  if (!inputs_.chips.empty()) {
    y += kProgressGap;
    double cx = card.left() + kProgressPadding;
    const QFontMetricsF metrics(font());
    for (const auto& chip : inputs_.chips) {
      // The label plus 10 px on each side, cut down to what is left of the row.
      const double w = std::min<double>(metrics.horizontalAdvance(chip.label) + 20, card.right() - kProgressPadding - cx);
      // At 20 px or less there is no room for text between the margins, and the row ends here.
      if (w <= 20) break;
      QColor fill = chip.color;
      fill.setAlphaF(0.16);
      QPainterPath pill;
      pill.addRoundedRect(QRectF(cx, y, w, kProgressChipHeight), 12, 12);
      p.fillPath(pill, fill);
      p.setPen(chip.color);
      p.drawText(QRectF(cx + 10, y, w - 20, kProgressChipHeight), Qt::AlignVCenter,
                 metrics.elidedText(chip.label, Qt::ElideRight, w - 20));
      cx += w + 6;
    }
    y += kProgressChipHeight;
  }
  if (!rows_.empty()) {
    y += kProgressGap;
    const QFontMetricsF metrics(font());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      p.setOpacity(i == 0 ? 1.0 : kProgressSecondRowOpacity);
      paintDisc(p, QPointF(card.left() + kProgressPadding + 3, y + kProgressRowHeight / 2.0), 3, muted_);
      // paintDisc() leaves the painter without a pen, so it is set again in each row before the
      // text.
      p.setPen(muted_);
      // The time's width is set aside first and the text elided into the rest, so a long title
      // cannot run into the time.
      const double timeWidth = metrics.horizontalAdvance(rows_[i].second) + 8;
      const double textWidth = card.width() - 2 * kProgressPadding - 14 - timeWidth;
      p.drawText(QRectF(card.left() + kProgressPadding + 14, y, textWidth, kProgressRowHeight), Qt::AlignVCenter,
                 metrics.elidedText(rows_[i].first, Qt::ElideRight, textWidth));
      p.drawText(QRectF(card.right() - kProgressPadding - timeWidth, y, timeWidth, kProgressRowHeight),
                 Qt::AlignVCenter | Qt::AlignRight, rows_[i].second);
      y += kProgressRowHeight;
    }
    p.setOpacity(1.0);
  }
}

}  // namespace wendrake
