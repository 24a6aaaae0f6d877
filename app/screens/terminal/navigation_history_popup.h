#pragma once
// The history popup of the terminal screen's recent-pages button: the "Recent pages"
// header, one row per visited place (newest first, the current one marked), the
// brief visits folded under "Quick jumps", and a "Terminals home" row. It knows
// nothing of services: it shows plain rows and reports the stable key the user
// picked ("__terminals_home__" for the home row).

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "runtime/clock/clock.h"

class QLabel;
class QVBoxLayout;
class QVariant;

namespace wendrake {

class AnimationController;
class OverlayHost;
template <class T>
class Future;

inline constexpr char kTerminalsHomeHistoryKey[] = "__terminals_home__";

struct NavigationHistoryPopupRow {
  QString stableKey;
  QString title;
  QString subtitle;
};

struct NavigationHistoryPopupStyle {
  QColor surface;
  QColor text;
  QColor muted;
  QColor outline;
  QColor accent;
};

struct NavigationHistoryPopupInputs {
  QRect anchor;       // the recent-pages button, in overlay coordinates
  QSize overlaySize;  // the room the popup may take
  std::vector<NavigationHistoryPopupRow> rows;
  std::vector<NavigationHistoryPopupRow> folded;  // brief visits, shown muted when expanded
  std::optional<QString> currentStableKey;
  NavigationHistoryPopupStyle style;
  std::function<void(const QString& stableKey)> onSelect;
  // The screen passes them localised.
  QString headerTitle = QStringLiteral("Recent pages");
  QString headerHint = QStringLiteral("tap to jump");
  QString foldLabel = QStringLiteral("Quick jumps");
  QString foldHint = QStringLiteral("brief visits");
  QString homeTitle = QStringLiteral("Terminals home");
  QString homeSubtitle = QStringLiteral("All machines, projects, and work items");
};

class NavigationHistoryPopup final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinWidth = 300;
  static constexpr int kMaxWidth = 360;
  static constexpr int kMaxHeight = 620;
  static constexpr int kEdgeMargin = 12;
  static constexpr int kAnchorGap = 6;
  static constexpr int kRowHeight = 44;
  static constexpr int kMaxRows = 8;
  // The entrance: a fade with a scale from 0.98, about the top-left corner.
  static constexpr Millis kEnterDuration{150};
  static constexpr double kEnterScaleFrom = 0.98;

  explicit NavigationHistoryPopup(NavigationHistoryPopupInputs inputs, QWidget* parent = nullptr);

  const NavigationHistoryPopupInputs& inputs() const { return inputs_; }
  // The height its rows ask for, before any cut to the room there is.
  int contentHeight() const { return contentHeight_; }
  QSize sizeHint() const override;

  // Where the panel goes in the overlay: under the button's left edge, 300..360 wide
  // but never wider than the overlay less its margins, its height the content's up
  // to the room there is; moved up above the overlay's bottom margin when it would
  // pass it.
  static QRect placement(const QRect& anchor, const QSize& overlay, int contentHeight);

  // How far the entrance has come: opacity 0..1 and scale 0.98..1.
  double entranceOpacity() const;
  double entranceScale() const;

  bool foldExpanded() const { return expanded_; }
  void setFoldExpanded(bool expanded);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeRow(const QString& key, const QString& title, const QString& subtitle, bool current,
                   bool muted = false);

  NavigationHistoryPopupInputs inputs_;
  int contentHeight_ = 0;
  bool expanded_ = false;
  int expandedExtra_ = 0;
  std::vector<QWidget*> foldedRows_;
  QLabel* foldSummary_ = nullptr;
  AnimationController* entrance_;  // a child of the popup
  std::function<void()> look_;
  bool entered_ = false;
};

// Shows the popup of `rows` under `anchor` on `overlay`, placed again when the window
// resizes. The future completes with the picked row's stable key, or an invalid value
// when the popup is dismissed.
Future<QVariant> showNavigationHistoryPopup(OverlayHost& overlay, QWidget& anchor,
                                            std::vector<NavigationHistoryPopupRow> rows,
                                            std::vector<NavigationHistoryPopupRow> folded,
                                            std::optional<QString> currentStableKey,
                                            NavigationHistoryPopupStyle style);
// The same without folded brief visits.
Future<QVariant> showNavigationHistoryPopup(OverlayHost& overlay, QWidget& anchor,
                                            std::vector<NavigationHistoryPopupRow> rows,
                                            std::optional<QString> currentStableKey,
                                            NavigationHistoryPopupStyle style);

}  // namespace wendrake
