#pragma once
// A single line of styled text runs inside a chrome chip, separated by a gap. When
// the row is short of width the runs that may give way ("ellipsis" cuts with an
// ellipsis, "marquee" slides) shrink first; "fixed" runs keep their width and are
// clipped at the row's end.

#include <vector>

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace wendrake {

struct ChipRun {
  QString text;
  QFont font;
  QColor color;
  QString overflow = QStringLiteral("fixed");  // "fixed", "marquee" or "ellipsis"
  bool operator==(const ChipRun&) const = default;
};

class ChipRunRow : public QWidget {
  Q_OBJECT
 public:
  explicit ChipRunRow(std::vector<ChipRun> runs, double gap = 4, QWidget* parent = nullptr);

  const std::vector<ChipRun>& runs() const { return runs_; }
  // The width each run was given by the last layout, in run order.
  std::vector<int> runWidths() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeRuns();

  std::vector<ChipRun> runs_;
  double gap_;
  std::vector<QWidget*> views_;
  std::vector<int> natural_;
};

}  // namespace wendrake
