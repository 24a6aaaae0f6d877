#pragma once
// The link status button of the active terminal: the sliders icon in the condition's
// colour with its badge (lock, timer, link-off, no-entry), a spinning ring while the
// link is changing (stopped after 8 s), a cloud when traffic goes through the hub
// unexpectedly and an amber pill with the pending operation count. It takes the
// published link state plus the pane's pending count and the via-cloud flag, and
// reports its two actions: the control sheet and the operation queue.

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QString>

#include "app/components/glyph.h"
#include "app/providers/link_state_provider.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class MotionDriver;

inline constexpr Millis kLinkRingPeriod{1400};
inline constexpr Millis kLinkRingStopAfter{8000};
inline constexpr Millis kLinkQueueBump{200};
inline constexpr Millis kLinkBadgeFade{160};
inline constexpr int kLinkControlMinWidth = 40;
inline constexpr int kLinkControlMinHeight = 44;

// "Live", "Connecting", "Live, input limited", "Live, slow", "Reconnecting", "Unavailable".
QString linkControlLabel(LinkCondition condition);
// The badge glyph of the condition; none for ready and changing.
Glyph linkControlBadge(LinkCondition condition);
// The pill's text: the count below 100, "99+" from 100 on.
QString linkQueueCountText(int queued);
// "Terminal controls. Live. 40 milliseconds. 2 operations queued. traffic via cloud."
QString linkControlSemanticsLabel(const LinkState& state);

struct LinkControlInputs {
  LinkState state;
  int pendingOperations = 0;
  bool viaCloudUnexpectedly = false;
  int size = 18;
  QString label;  // what the button is for; the tooltip starts with it
  bool operator==(const LinkControlInputs&) const = default;
};

class LinkControl final : public QAbstractButton {
 public:
  explicit LinkControl(QWidget* parent = nullptr);
  ~LinkControl() override;

  void setInputs(LinkControlInputs inputs);
  const LinkControlInputs& inputs() const { return inputs_; }
  // The state shown: the published one with the pane's segments added.
  LinkState shownState() const;
  // The label, " · " and the condition's text.
  QString tooltipText() const;

  // A click runs the first action. A click on the queue pill runs the second when it
  // is set (else it counts as a click on the whole control); so does a right click.
  std::function<void()> onPrimary;
  std::function<void()> onSecondary;

  // The ring: turning while changing for up to 8 s, then frozen at its last angle.
  // The 8 s are shared by every change until the link answers again (ready, slow,
  // input limited), so retries that never reach the machine do not turn it anew.
  bool ringShown() const { return inputs_.state.condition == LinkCondition::changing; }
  bool ringTurning() const { return ringStop_.isActive(); }
  // Changing, with the ring's time spent: the tooltip and the spoken label add "Not
  // connected yet, open for details" (a click opens the control sheet).
  bool connectingTooLong() const;
  double ringProgress() const;
  // 1.0 until the count first rises; 1.0 + 0.22 × ease-out-back of the bump after.
  double pillScale() const;
  // Where the pill is drawn, or an empty rectangle without one.
  QRect pillRect() const;
  // The badge of the condition and, while a change of badge cross-fades (160 ms), the
  // one it leaves; 0..1 is how far the new one has come in (1 when resting).
  Glyph badge() const { return linkControlBadge(inputs_.state.condition); }
  Glyph fadingBadge() const { return badgeFade() < 1.0 ? previousBadge_ : Glyph::none; }
  double badgeFade() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void syncRing(LinkCondition previous, bool first);
  void syncMotion();
  QString semanticsLabel() const;
  double bumpValue() const;

  LinkControlInputs inputs_;
  MotionDriver* motion_;  // a child of the button
  Timer ringStop_;
  Millis ringStartedAt_{0};
  Millis ringTurnLeft_ = kLinkRingStopAfter;
  double frozenProgress_ = 0;
  std::optional<Millis> bumpStartedAt_;
  Glyph previousBadge_ = Glyph::none;
  LinkCondition previousCondition_ = LinkCondition::ready;
  std::optional<Millis> badgeChangedAt_;
  bool pillPressed_ = false;
  bool created_ = false;
};

// "Reconnecting · showing last output" with a small spinner, across the top of a stage.
// Lets every pointer event through to the terminal below, until its owner says the
// wait has gone on too long: then the spinner stands still, the strip says what is
// wrong and offers a retry, and a click on it runs onRetry.
class ReconnectingStrip final : public QWidget {
 public:
  explicit ReconnectingStrip(QWidget* parent = nullptr);
  QString text() const;
  void setText(QString text);
  // `text` and `action` are shown while stalled.
  void setStalled(bool stalled, QString text = {}, QString action = {});
  bool stalled() const { return stalled_; }
  bool turning() const;
  std::function<void()> onRetry;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  MotionDriver* motion_;
  QString text_;
  bool stalled_ = false;
  QString stalledText_;
  QString action_;
};

}  // namespace wendrake
