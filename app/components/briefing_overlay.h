#pragma once
// A pane's briefing as a bubble pinned under the terminal header's strip: agent icon,
// status and age, a headline and one sentence. A tap anywhere on it, the tail
// included, calls back (the terminal screen dismisses it). Which panes show it is
// the terminal screen's business.

#include <functional>

#include <QColor>

#include "app/components/work_list/work_list_widget.h"
#include "app/services/briefing/briefing_view.h"

namespace wendrake {

struct PaneStateProjection;
enum class Glyph;

inline constexpr int kBriefingOverlayMaxWidth = 460;
inline constexpr QRgb kBriefingAmber = 0xFFF59E0B;

// The status colour: running blue, success green, error red, waiting amber, else grey.
QColor briefingStatusColour(const QString& status);
// Amber for an outdated briefing, else the status colour.
QColor briefingAccent(const BriefingView& view);
// The adapter's icon through the agent registry ("bash" unlisted: terminal).
Glyph briefingAdapterGlyph(const QString& adapter);

class BriefingOverlay : public WorkListWidget {
  Q_OBJECT
 public:
  BriefingOverlay(BriefingView view, std::function<void()> onTap, QWidget* parent = nullptr);

  // Fresh and not idle.
  static bool shouldAutoShowBriefing(const PaneStateProjection* projection);
  // The title (or adapter) with "_", "." and "/" runs as blanks, four words at most;
  // "Briefing" when nothing is left.
  static QString _headlineTitle(const BriefingView& view);
  static QString statusLine(const BriefingView& view);
  static QString bodyText(const BriefingView& view);

  const BriefingView& view() const { return view_; }
  void setView(BriefingView view);
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  BriefingView view_;
  std::function<void()> onTap_;
};

}  // namespace wendrake
