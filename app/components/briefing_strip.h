#pragma once
// The briefing line under a pane's title in the terminal header: a status dot, the
// pane's label, an age pill when the briefing is outdated and an arrow that shows
// whether the bubble is open. An empty briefing shows only the label (or a pulsing
// bar while there is none, still once it has pulsed a while) and takes no taps.

#include <functional>
#include <memory>

#include "app/components/work_list/work_list_widget.h"
#include "app/services/briefing/briefing_view.h"

namespace wendrake {

class AnimationController;
class Timer;

inline constexpr int kBriefingSkeletonWidth = 140;
inline constexpr int kBriefingSkeletonHeight = 9;
inline constexpr int kBriefingSkeletonPulseMs = 1100;
// A briefing that has not come after five pulses (there and back) is not on its way:
// the bar then holds still, as under reduced motion, instead of waking the window
// every frame for as long as the pane stays open.
inline constexpr int kBriefingSkeletonPulseLimitMs = 5 * 2 * kBriefingSkeletonPulseMs;

class BriefingStrip : public WorkListWidget {
  Q_OBJECT
 public:
  // `miniMap` (optional) is shown first and taken over by the strip.
  BriefingStrip(BriefingView view, QString label, bool expanded, std::function<void()> onTap,
                QWidget* miniMap = nullptr, QWidget* parent = nullptr);
  ~BriefingStrip() override;

  // The label with "_", "." and "/" runs as blanks; "Briefing" when nothing is left.
  static QString _titleText(const QString& label);
  // The view's age without " ago"; "now" for none.
  static QString _ageLabel(const BriefingView& view);

  void setInputs(BriefingView view, QString label, bool expanded);
  const BriefingView& view() const { return view_; }
  bool expanded() const { return expanded_; }
  bool showsSkeleton() const;
  bool showsAgePill() const { return view_.freshness == BriefingFreshness::outdated; }
  bool tappable() const { return view_.freshness != BriefingFreshness::empty; }
  // The skeleton bar's opacity now (0.14 static under reduced motion and once the
  // pulse has run its time, else 0.08..0.22).
  double skeletonOpacity() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void syncPulse();

  BriefingView view_;
  QString label_;
  bool expanded_;
  std::function<void()> onTap_;
  QWidget* miniMap_;
  AnimationController* pulse_ = nullptr;
  std::unique_ptr<Timer> pulseLimit_;
  bool pulseSpent_ = false;  // this skeleton pulsed its time; it holds still
};

}  // namespace wendrake
