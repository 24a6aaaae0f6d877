#pragma once
// The progress card shared by the work-launch overlay and the session readiness
// overlay: a status glyph in a progress ring, a title over a detail, an optional route
// graph, a thin progress bar, label chips and the two newest activity-log events. A
// stateless view of its inputs (the activity tail follows the log by itself).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/themed.h"
#include "app/models/connection_graph_data.h"
#include "app/services/activity/activity_event.h"

namespace wendrake {

class Subscription;

struct OperationProgressChip {
  QString label;
  QColor color;
  bool operator==(const OperationProgressChip&) const = default;
};

struct OperationProgressCardInputs {
  QString title;
  QString detail;
  Glyph icon = Glyph::none;
  QColor color;
  std::optional<double> progress;  // 0..1; none: indeterminate
  bool showGraph = false;
  std::optional<ConnectionGraphData> graphData;
  std::vector<OperationProgressChip> chips;
  ActivityQuery activityQuery;
  std::optional<QColor> decorationColor;  // replaces the card surface
  std::optional<QColor> decorationBorder;
  std::optional<TextStyle> titleStyle;    // replaces the headline style (4 lines then)
  std::optional<QColor> backgroundColor;  // the backdrop around the card
};

// What the card's activity tail shows of an event: its title, or its message when it
// has none; empty for a bare identifier ("daemon_attach_proven", "hub.health"), which
// telemetry mirrors as its title and which says nothing to the user.
QString progressActivityText(const ActivityEvent& event);

// Draws the route graph in the card's graph slot; the default draws nothing (an
// empty box of the slot's height) until the route graph view exists.
using ConnectionGraphPainter = std::function<void(QPainter&, const QRectF&, const ConnectionGraphData&)>;

class OperationProgressCard : public QWidget, public Themed {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 430;
  static constexpr int kGraphHeight = 176;
  static constexpr int kBarHeight = 3;

  explicit OperationProgressCard(QWidget* parent = nullptr);
  ~OperationProgressCard() override;

  void setInputs(OperationProgressCardInputs inputs);
  const OperationProgressCardInputs& inputs() const { return inputs_; }
  // The activity rows shown now: title (or message) and "hh:mm:ss", newest first.
  const std::vector<std::pair<QString, QString>>& activityRows() const { return rows_; }
  // The card's column inside the widget.
  QRect cardRect() const;
  bool graphShown() const { return inputs_.showGraph && inputs_.graphData.has_value(); }

  static void setGraphPainter(ConnectionGraphPainter painter);

  void applyTheme(const ThemeData& theme) override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow(const ActivityQuery& query);
  void takeEvents(const std::vector<ActivityEvent>& events);
  int columnHeight(int width) const;

  OperationProgressCardInputs inputs_;
  std::unique_ptr<Subscription> activity_;
  std::optional<ActivityQuery> followed_;
  std::vector<std::pair<QString, QString>> rows_;
  QColor text_;
  QColor muted_;
  QColor surface_;
  QColor backdrop_;
};

}  // namespace wendrake
