/*
 * Places styled text runs side by side on one line and narrows the runs not marked "fixed" when
 * the row is too short. The constructor makes one child widget and one natural width per run, so
 * runs_, views_ and natural_ share the same index and must stay equally long. Each resize goes
 * through placeRuns, which gives the children their geometry; sizeHint adds up the same natural
 * widths, so a row at its hinted size shrinks nothing.
 */
#include "app/components/chip_run_row.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "app/components/one_line_marquee_text.h"

namespace wendrake {
namespace {

// A run that clips ("fixed") or cuts with an ellipsis.
class ChipRunLabel : public QWidget {
 public:
  ChipRunLabel(const ChipRun& run, QWidget* parent) : QWidget(parent), run_(run) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(run_.font);
    p.setPen(run_.color);
    const QFontMetricsF fm(run_.font);
    QString shown = run_.text;
    if (run_.overflow == QLatin1String("ellipsis")) shown = fm.elidedText(run_.text, Qt::ElideRight, width());
    p.setClipRect(rect());
    // The rectangle is at least as wide as the text, so it is the clip set above, at the widget's
    // edge, that cuts a fixed run.
    p.drawText(QRectF(0, 0, std::max<double>(width(), fm.horizontalAdvance(shown) + 1), height()),
               Qt::AlignLeft | Qt::AlignVCenter, shown);
  }

 private:
  ChipRun run_;
};

}  // namespace

ChipRunRow::ChipRunRow(std::vector<ChipRun> runs, double gap, QWidget* parent)
    : QWidget(parent), runs_(std::move(runs)), gap_(gap) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  for (const ChipRun& run : runs_) {
    QWidget* view = nullptr;
    if (run.overflow == QLatin1String("marquee")) {
      auto* marquee = new OneLineMarqueeText(run.text, this);
      marquee->setTextFont(run.font);
      marquee->setColor(run.color);
      marquee->setAttribute(Qt::WA_TransparentForMouseEvents);
      view = marquee;
    } else {
      view = new ChipRunLabel(run, this);
    }
    views_.push_back(view);
    // Rounded up, so that 40.2 becomes 41 and a run given its natural width is not cut for want of
    // a fraction of a pixel.
    natural_.push_back(static_cast<int>(std::ceil(QFontMetricsF(run.font).horizontalAdvance(run.text))));
  }
}

std::vector<int> ChipRunRow::runWidths() const {
  std::vector<int> out;
  // Children of a hidden row report themselves as not visible, so their widths are still returned
  // then. In a visible row a hidden child counts as 0.
  for (const QWidget* v : views_) out.push_back(v->isVisible() || !isVisible() ? v->width() : 0);
  return out;
}

QSize ChipRunRow::sizeHint() const {
  double w = 0;
  int h = 0;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    w += natural_[i] + (i ? gap_ : 0);
    h = std::max(h, static_cast<int>(std::ceil(QFontMetricsF(runs_[i].font).height())));
  }
  return QSize(static_cast<int>(std::ceil(w)), h);
}

// A minimum width of 0 lets a layout squeeze the row below its text; the height stays that of the
// tallest font.
QSize ChipRunRow::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void ChipRunRow::resizeEvent(QResizeEvent*) { placeRuns(); }

void ChipRunRow::placeRuns() {
  const double available = width();
  double fixedTotal = 0;
  double elasticTotal = 0;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const bool elastic = runs_[i].overflow != QLatin1String("fixed");
    (elastic ? elasticTotal : fixedTotal) += natural_[i];
  }
  const double gaps = runs_.empty() ? 0 : gap_ * static_cast<double>(runs_.size() - 1);
  const double room = std::max(0.0, available - fixedTotal - gaps);
  // One factor serves all elastic runs, so they shrink in proportion. With width 100, gap 4, a
  // fixed run of 40 and elastic runs of 50 and 30, the room is 100 - 40 - 8 = 52, the factor 0.65
  // and the widths 32 and 19.
  const double scale = elasticTotal > room && elasticTotal > 0 ? room / elasticTotal : 1.0;
  double x = 0;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const bool elastic = runs_[i].overflow != QLatin1String("fixed");
    const int w = elastic ? static_cast<int>(std::floor(natural_[i] * scale)) : natural_[i];
    // Clamped at 0 because x moves on by the full width w, not the shown one, and may pass the
    // row's end; runs beyond it then get no width.
    const int shown = std::max(0, std::min(w, static_cast<int>(available - x)));
    views_[i]->setGeometry(static_cast<int>(x), 0, shown, height());
    x += w + gap_;
  }
}

}  // namespace wendrake
