#pragma once
// The timeline of one assistant turn: the steps under its root group in sequence
// order, the children of a tool call indented beneath it, and a live clock on the
// deepest step still running.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QSet>
#include <QWidget>

#include "app/components/tessarch_panel/tessarch_look.h"
#include "app/services/tessarch/tessarch_models.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class Timer;

QString tessarchHumanizeTool(const std::optional<QString>& name);
// The English wording of a row and its localisation key.
QString tessarchActivityLabel(const TessarchActivity& activity);
QString tessarchActivityKey(const TessarchActivity& activity);
// "0:05", "1:15", "60:00".
QString tessarchSpinnerClock(Millis elapsed);

struct TessarchTimelineRow {
  TessarchActivity activity;
  int depth = 0;
  bool failed = false;
  bool spinner = false;  // the deepest active activity
  QString text;
  std::optional<QString> tokens;  // "1200 tok"
};
// The rows of the root group, children of tool calls after their parent.
std::vector<TessarchTimelineRow> tessarchTimelineRows(const TessarchActivityMap& activities, const QString& root,
                                                      const std::function<QString(const QString& key, const QString& fallback)>& text = {});

class TessarchActivityTimelineView final : public QWidget {
  Q_OBJECT
 public:
  explicit TessarchActivityTimelineView(QWidget* parent = nullptr);
  ~TessarchActivityTimelineView() override;

  void setActivities(const TessarchActivityMap& activities, const QString& root);
  void setLook(const TessarchLook& look);
  // Localised row texts; the English fallback without one.
  void setTextLookup(std::function<QString(const QString&, const QString&)> lookup) { lookup_ = std::move(lookup); }
  const std::vector<TessarchTimelineRow>& rows() const { return rows_; }
  // The clock of the spinner on show, or none.
  std::optional<QString> spinnerText() const;
  // A row has detail when its text does not fit on its line; a click on such a row
  // shows the whole text (and a second click folds it again).
  bool rowHasDetail(std::size_t index) const;
  bool rowExpanded(std::size_t index) const;
  // The row under a point of the view, or none.
  std::optional<std::size_t> rowAt(const QPoint& point) const;
  int rowTop(std::size_t index) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct RowText {
    int x = 0;       // where the text starts
    int room = 0;    // the width it may take
    QString tail;    // tokens and the spinner's clock, after the text
    int tailWidth = 0;
  };
  RowText rowText(const TessarchTimelineRow& row) const;
  int rowHeight(std::size_t index) const;
  void relayout();

  std::vector<TessarchTimelineRow> rows_;
  QSet<QString> expanded_;  // activity ids shown whole
  TessarchLook look_;
  std::function<QString(const QString&, const QString&)> lookup_;
  // The spinner keeps its clock while its activity stays the deepest active one.
  std::optional<QString> spinnerId_;
  Millis spinnerStart_{0};
  std::unique_ptr<Timer> tick_;
};

}  // namespace wendrake
