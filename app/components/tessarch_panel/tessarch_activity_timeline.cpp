/*
 * Flattens a turn's nested activity groups into a list of rows, then lays out, paints and
 * hit-tests that list. setActivities rebuilds the rows and starts or stops the one-second repaint
 * timer, while the spinner's time is read from the monotonic clock whenever it is needed. Row
 * heights are not stored: painting, hit-testing and sizing all derive them from rowText and
 * rowHeight, so they agree as long as those stay the single source. Opened rows are remembered by
 * activity id and therefore survive a rebuild.
 */
#include "app/components/tessarch_panel/tessarch_activity_timeline.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "runtime/clock/timer.h"

namespace wendrake {

namespace {

constexpr int kTimelineRowHeight = 20;
constexpr int kTimelineIndent = 10;
constexpr int kTimelineGlyph = 13;

// Walks depth first: a row is appended before its children, which gives the top-to-bottom drawing
// order. visited is shared by the whole walk, so a group reached from two tool calls appears only
// under the first, and a cycle ends.
void timelineRowsOf(const TessarchActivityMap& map, const QString& group, int depth,
                    const std::optional<QString>& deepest,
                    const std::function<QString(const QString&, const QString&)>& text,
                    std::vector<TessarchTimelineRow>& out, QSet<QString>& visited) {
  if (visited.contains(group)) return;  // a group that names itself again is drawn once
  visited.insert(group);
  for (const TessarchActivity& a : tessarchSortedGroup(map, group)) {
    TessarchTimelineRow row;
    row.activity = a;
    row.depth = depth;
    row.failed = a.status == QLatin1String("failed");
    row.spinner = deepest && *deepest == a.activityId;
    const QString fallback = tessarchActivityLabel(a);
    // The lookup receives both the key and the English label, so it can return the label when it
    // has no translation.
    row.text = text ? text(tessarchActivityKey(a), fallback) : fallback;
    if (a.type == QLatin1String("thinking") && a.tokensEstimated && *a.tokensEstimated > 0)
      row.tokens = QStringLiteral("%1 tok").arg(*a.tokensEstimated);
    out.push_back(std::move(row));
    // Only a tool call opens a child group; a childGroupId on another type is ignored.
    if (a.type == QLatin1String("tool_call") && a.childGroupId && !a.childGroupId->isEmpty())
      timelineRowsOf(map, *a.childGroupId, depth + 1, deepest, text, out, visited);
  }
}

}  // namespace

// "read_file" becomes "Read file". A name made only of underscores trims to nothing and is treated
// like a missing one.
QString tessarchHumanizeTool(const std::optional<QString>& name) {
  if (!name || name->isEmpty()) return QStringLiteral("Working");
  QString t = QString(*name).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
  if (t.isEmpty()) return QStringLiteral("Working");
  return t.left(1).toUpper() + t.mid(1);
}

QString tessarchActivityLabel(const TessarchActivity& a) {
  if (a.content && !a.content->isEmpty()) return *a.content;
  if (a.type == QLatin1String("thinking")) return QStringLiteral("Thinking");
  if (a.type == QLatin1String("tool_call")) return tessarchHumanizeTool(a.toolName);
  return QStringLiteral("Working");
}

// An explicit contentKey wins over the type. Otherwise a tool call named read_file gives
// "tessarchTool_read_file", and one without a name ends in "generic".
QString tessarchActivityKey(const TessarchActivity& a) {
  if (a.contentKey && !a.contentKey->isEmpty()) return *a.contentKey;
  if (a.type == QLatin1String("thinking")) return QStringLiteral("tessarchActivityThinking");
  if (a.type == QLatin1String("tool_call"))
    return QStringLiteral("tessarchTool_") + (a.toolName && !a.toolName->isEmpty() ? *a.toolName : QStringLiteral("generic"));
  return QStringLiteral("tessarchActivityWorking");
}

QString tessarchSpinnerClock(Millis elapsed) {
  // Negative spans count as zero and part seconds are cut off: 75400 ms is 75 s, shown as "1:15".
  // Minutes do not roll over into hours.
  const qint64 seconds = std::max<qint64>(0, elapsed.count() / 1000);
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::vector<TessarchTimelineRow> tessarchTimelineRows(const TessarchActivityMap& activities, const QString& root,
                                                      const std::function<QString(const QString&, const QString&)>& text) {
  std::vector<TessarchTimelineRow> out;
  QSet<QString> visited;
  const std::optional<QString> deepest = tessarchDeepestActiveActivityId(activities, root);
  timelineRowsOf(activities, root, 0, deepest, text, out, visited);
  return out;
}

TessarchActivityTimelineView::TessarchActivityTimelineView(QWidget* parent)
    : QWidget(parent), tick_(std::make_unique<Timer>()) {
  setObjectName(QStringLiteral("tessarchTimeline"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Without tracking, Qt sends move events only while a button is held, and the hand cursor would
  // not appear on hover.
  setMouseTracking(true);
}

// Defined here because the header only forward-declares Timer, and unique_ptr needs the complete
// type to delete it.
TessarchActivityTimelineView::~TessarchActivityTimelineView() = default;

void TessarchActivityTimelineView::setLook(const TessarchLook& look) {
  look_ = look;
  update();
}

void TessarchActivityTimelineView::setActivities(const TessarchActivityMap& activities, const QString& root) {
  // The lookup is applied while the rows are built, so one set afterwards shows only from the next
  // setActivities call.
  rows_ = tessarchTimelineRows(activities, root, lookup_);
  std::optional<QString> spinning;
  for (const auto& row : rows_) {
    if (row.spinner) spinning = row.activity.activityId;
  }
  // Comparing ids lets frequent updates to the same running step pass without restarting its
  // clock. A different step restarts from zero, and no step stops the timer.
  if (spinning != spinnerId_) {
    spinnerId_ = spinning;
    spinnerStart_ = Clock::current().monotonic();
    if (spinning) {
      tick_->startPeriodic(Millis(1000), [this] { update(); });
    } else {
      tick_->stop();
    }
  }
  relayout();
}

std::optional<QString> TessarchActivityTimelineView::spinnerText() const {
  if (!spinnerId_) return std::nullopt;
  return tessarchSpinnerClock(Clock::current().monotonic() - spinnerStart_);
}

namespace {

QFont timelineFont(const QFont& base, int pixels) {
  QFont f = base;
  f.setPixelSize(pixels);
  return f;
}

}  // namespace

TessarchActivityTimelineView::RowText TessarchActivityTimelineView::rowText(const TessarchTimelineRow& row) const {
  RowText out;
  // Each level shifts the text by 12 pixels: it starts at 4 + 13 + 6 = 23 at depth 0 and at 35 at
  // depth 1. The same step of 12 is used for the rules in paintEvent and has to match.
  out.x = 4 + row.depth * (kTimelineIndent + 2) + kTimelineGlyph + 6;
  if (row.tokens) out.tail += QLatin1Char(' ') + *row.tokens;
  if (row.spinner) out.tail += QStringLiteral("  ") + spinnerText().value_or(QString());
  const QFontMetrics small(timelineFont(font(), 10));
  // The extra 16 pixels hold the spinner's arc. In a 280-pixel view, a depth 1 row with a 40-pixel
  // spinner tail has 280 - 35 - 56 - 4 = 185 left for its text.
  out.tailWidth = out.tail.isEmpty() ? 0 : small.horizontalAdvance(out.tail) + (row.spinner ? 16 : 0);
  out.room = std::max(0, width() - out.x - out.tailWidth - 4);
  return out;
}

bool TessarchActivityTimelineView::rowHasDetail(std::size_t index) const {
  // Before the view has a width every text would seem too long, so no row has detail yet.
  if (index >= rows_.size() || width() <= 0) return false;
  const RowText t = rowText(rows_[index]);
  // Measures in the 12-pixel font that paintEvent draws with; the two must change together.
  return QFontMetrics(timelineFont(font(), 12)).horizontalAdvance(rows_[index].text) > t.room;
}

bool TessarchActivityTimelineView::rowExpanded(std::size_t index) const {
  // An id stays in expanded_ when the view grows wide enough for its text. The row then shows as a
  // plain line and opens again if the view narrows.
  return index < rows_.size() && expanded_.contains(rows_[index].activity.activityId) && rowHasDetail(index);
}

int TessarchActivityTimelineView::rowHeight(std::size_t index) const {
  if (!rowExpanded(index)) return kTimelineRowHeight;
  const RowText t = rowText(rows_[index]);
  // The 10000 is only a generous height bound for wrapping, and the width is at least 1 so a row
  // without room still gives a usable rect. The 6 pixels added below cover the 3-pixel offset at
  // which open text is drawn and a matching gap beneath.
  const QRect need = QFontMetrics(timelineFont(font(), 12))
                         .boundingRect(QRect(0, 0, std::max(1, t.room), 10000), Qt::TextWordWrap, rows_[index].text);
  return std::max(kTimelineRowHeight, need.height() + 6);
}

int TessarchActivityTimelineView::rowTop(std::size_t index) const {
  int y = 0;
  // An index equal to the row count is allowed and gives the total height, which sizeHint relies
  // on.
  for (std::size_t i = 0; i < index && i < rows_.size(); ++i) y += rowHeight(i);
  return y;
}

std::optional<std::size_t> TessarchActivityTimelineView::rowAt(const QPoint& point) const {
  int y = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const int h = rowHeight(i);
    // The range is half open, so a point on the border between two rows belongs to the lower one
    // only.
    if (point.y() >= y && point.y() < y + h) return i;
    y += h;
  }
  return std::nullopt;
}

void TessarchActivityTimelineView::relayout() {
  int total = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) total += rowHeight(i);
  // Fixing the height can trigger resizeEvent, which calls back here while rows are open; the
  // unchanged height then ends the loop. minimumHeight is checked too, so a height that merely
  // happens to match still gets fixed.
  if (height() != total || minimumHeight() != total) setFixedHeight(total);
  updateGeometry();
  update();
}

QSize TessarchActivityTimelineView::sizeHint() const { return QSize(280, rowTop(rows_.size())); }

void TessarchActivityTimelineView::mouseReleaseEvent(QMouseEvent* event) {
  const std::optional<std::size_t> at = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : std::nullopt;
  // Other buttons, clicks outside the rows and rows that already fit go to QWidget, which ignores
  // the event so that a parent can handle it.
  if (!at || !rowHasDetail(*at)) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const QString& id = rows_[*at].activity.activityId;
  // QSet::remove returns false when the id was absent, so one line toggles the row.
  if (!expanded_.remove(id)) expanded_.insert(id);
  event->accept();
  relayout();
}

void TessarchActivityTimelineView::mouseMoveEvent(QMouseEvent* event) {
  const std::optional<std::size_t> at = rowAt(event->position().toPoint());
  setCursor(at && rowHasDetail(*at) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QWidget::mouseMoveEvent(event);
}

void TessarchActivityTimelineView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Whether a text fits, and how many lines an open one takes, follow the width.
  if (!expanded_.isEmpty()) relayout();
}

void TessarchActivityTimelineView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont f = timelineFont(font(), 12);
  const QFont small = timelineFont(font(), 10);
  const QColor rule = tessarchAlpha(look_.onSurfaceVariant, 0.30);
  int y = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const TessarchTimelineRow& row = rows_[i];
    const int h = rowHeight(i);
    const bool detail = rowHasDetail(i);
    const bool open = rowExpanded(i);
    const QColor colour =
        row.failed ? tessarchAlpha(QColor(kTessarchRed), 0.90) : tessarchAlpha(look_.onSurfaceVariant, 0.78);
    int x = 4;
    for (int d = 0; d < row.depth; ++d) {
      // The bar takes the row's full height, opened rows included, so the bars of neighbouring
      // rows join into one line.
      p.fillRect(QRectF(x + 2, y, 2, h), rule);
      x += kTimelineIndent + 2;
    }
    Glyph glyph = Glyph::none;
    const QString& type = row.activity.type;
    if (row.failed) {
      glyph = Glyph::error;
    } else if (type == QLatin1String("thinking")) {
      glyph = Glyph::autoAwesome;
    } else if (type == QLatin1String("tool_call")) {
      glyph = Glyph::build;
    } else if (type == QLatin1String("operator_step")) {
      // A chevron promises more: a finished step without more to show is ticked off.
      glyph = row.activity.status == QLatin1String("active") ? Glyph::moreVert : detail ? Glyph::chevronRight : Glyph::check;
    }
    // Centred in the first 20 pixels rather than in h, so the glyph stays beside the first line of
    // an opened row; the offset is (20 - 13) / 2 = 3.5.
    const QRectF g(x, y + (kTimelineRowHeight - kTimelineGlyph) / 2.0, kTimelineGlyph, kTimelineGlyph);
    if (glyph == Glyph::none) {
      paintDisc(p, g.center(), 2.5, colour);
    } else if (glyph == Glyph::chevronRight && open) {
      p.save();
      // Rotation turns about the origin, so the origin moves to the glyph's centre and the rect is
      // shifted back by the same amount. The quarter turn makes the right chevron point down.
      p.translate(g.center());
      p.rotate(90);
      paintGlyph(p, glyph, colour, g.translated(-g.center()));
      p.restore();
    } else {
      paintGlyph(p, glyph, colour, g);
    }
    const RowText t = rowText(row);
    x = t.x;
    p.setFont(f);
    p.setPen(colour);
    if (open) {
      p.drawText(QRect(x, y + 3, t.room, h - 3), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, row.text);
      // An open row's tail follows the full text room, since wrapped lines have no single end. A
      // folded row's tail directly follows the text shown.
      x += t.room + 4;
    } else {
      const QString shown = p.fontMetrics().elidedText(row.text, Qt::ElideRight, t.room);
      p.drawText(QRect(x, y, t.room, kTimelineRowHeight), Qt::AlignVCenter | Qt::AlignLeft, shown);
      x += p.fontMetrics().horizontalAdvance(shown) + 4;
    }
    if (!t.tail.isEmpty()) {
      p.setFont(small);
      if (row.spinner) {
        p.setPen(QPen(look_.primary, 1.6));
        p.setBrush(Qt::NoBrush);
        const qint64 ms = (Clock::current().monotonic() - spinnerStart_).count();
        // The start angle is the part of the current second that has passed: 250 ms gives 90
        // degrees, times 16 for Qt's arc units.
        p.drawArc(QRectF(x, y + 5, 10, 10), int((ms % 1000) * 360 / 1000) * 16, 270 * 16);
        x += 14;
      }
      p.setPen(row.spinner ? look_.primary : colour);
      // The leading spaces in the tail counted towards its measured width as a gap; they are
      // dropped here because x already leaves that gap.
      p.drawText(QRect(x, y, width() - x, kTimelineRowHeight), Qt::AlignVCenter | Qt::AlignLeft, t.tail.trimmed());
    }
    y += h;
  }
}

}  // namespace wendrake
