#pragma once
// The pending-elsewhere dock: a column of striped pills at the terminal stage's
// bottom-left corner, one per other pane whose input is still on its way (which
// pane, what kind of input, how many), at most four and an overflow pill. A pill
// jumps to its pane; the overflow opens the queue sheet of the whole connection.
// The stripes flow (one period per 1150 ms) unless the platform asks for reduced
// motion, and stand still on the overflow pill. Knows nothing of services.

#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QWidget>

#include "app/services/session/active_terminal.h"
#include "runtime/async/stream.h"

class QPainter;
class QRectF;

namespace wendrake {

class AnimationController;
class TerminalScreenState;
enum class Glyph;

inline constexpr QRgb kDesignPrimary = 0xFF00C0D1;
inline constexpr int kPendingDockMaxPills = 4;
inline constexpr int kPendingDockPillMaxWidth = 220;
inline constexpr int kPendingDockCycleMs = 1150;
inline constexpr int kPendingDockInset = 8;
inline constexpr double kPillStripeWidth = 6;
inline constexpr double kPillStripePeriod = 12;

Glyph pendingDockKindGlyph(UserOperationKind kind);
// The identity label alone for the screen's own connection, else the connection's
// name first.
QString pendingDockPillLabel(const ElsewherePendingGroup& group);
// A faint fill and 45° stripes 6 wide every 12, shifted by 12 × progress when
// animated; nothing for an empty box.
void paintPillStripes(QPainter& painter, const QRectF& box, const QColor& color, double progress, bool dark,
                      bool animated);

struct PendingElsewhereDockStyle {
  QColor surface;
  QColor text;
  bool dark = true;
};

class PendingElsewhereDock final : public QWidget {
 public:
  PendingElsewhereDock(std::vector<ElsewherePendingGroup> groups, PendingElsewhereDockStyle style,
                       std::function<void(const ElsewherePendingGroup&)> onTapGroup, std::function<void()> onTapOverflow,
                       QWidget* parent = nullptr);
  ~PendingElsewhereDock() override;

  void setGroups(std::vector<ElsewherePendingGroup> groups);
  const std::vector<ElsewherePendingGroup>& groups() const { return groups_; }
  void setStyle(PendingElsewhereDockStyle style);
  // Follows the platform's reduced-motion switch (WindowMetrics) from construction.
  bool reduceMotion() const { return reduceMotion_; }
  bool stripesMoving() const;
  double stripeProgress() const;

 private:
  void rebuild();
  void setReduceMotion(bool on);

  std::vector<ElsewherePendingGroup> groups_;
  PendingElsewhereDockStyle style_;
  std::function<void(const ElsewherePendingGroup&)> onTapGroup_;
  std::function<void()> onTapOverflow_;
  AnimationController* stripes_ = nullptr;  // a child
  bool reduceMotion_ = false;
  Subscription metrics_;
};

// Places the dock on the screen's stage and keeps it to the journal: the groups of
// elsewherePendingPanesProvider for the cursor's pane and the screen's connection,
// nothing when there are none.
class TerminalPendingDockBinding {
 public:
  explicit TerminalPendingDockBinding(TerminalScreenState& screen);
  ~TerminalPendingDockBinding();
  PendingElsewhereDock* dock() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wendrake
