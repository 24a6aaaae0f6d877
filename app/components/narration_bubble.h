#pragma once
// The card over narrated content: what the narration of one target is doing
// ("Thinking…", "Generating…", "Speaking", or its failure) and the transcript being
// spoken, scrolled along with it. Takes plain values; the screen binds it to the
// narration state. A tap anywhere (or on its close mark) calls the callback.

#include <functional>
#include <optional>

#include <QWidget>

#include "app/components/themed.h"
#include "app/models/narration_phase.h"

class QLabel;
class QScrollArea;

namespace wendrake {

class AnimationController;

struct NarrationBubbleView {
  NarrationPhase phase = NarrationPhase::idle;
  QString transcript;  // empty unless the target is the active narration
  std::optional<QString> error;
  bool operator==(const NarrationBubbleView&) const = default;
};

enum class NarrationChromeColor { onSurfaceVariant, primary, error };

struct NarrationPhaseChrome {
  QString label;
  NarrationChromeColor color = NarrationChromeColor::onSurfaceVariant;
  bool spinner = false;
};
// The label, colour and spinner of a phase; a failure shows its trimmed text.
NarrationPhaseChrome narrationPhaseChrome(NarrationPhase phase, const std::optional<QString>& error);

inline constexpr double kNarrationBubbleMaxHeightShare = 0.32;

class NarrationBubble : public QWidget, public Themed {
  Q_OBJECT
 public:
  NarrationBubble(QString target, std::function<void()> onTap, QWidget* parent = nullptr);
  ~NarrationBubble() override;

  const QString& target() const { return target_; }
  void setView(const NarrationBubbleView& view);
  const NarrationBubbleView& view() const { return view_; }
  // The transcript on show: only ever a newer non-empty one.
  const QString& shownTranscript() const { return shown_; }
  QString label() const;
  QColor phaseColor() const;
  bool showsSpinner() const;
  int transcriptScrolls() const { return scrolls_; }
  // How far above its place the bubble is while it appears (12 px down to 0).
  int appearShift() const;

 signals:
  // Each step of the appearance; whoever places the bubble places it again.
  void appearStepped();

 public:

  void applyTheme(const ThemeData& theme) override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _refresh();
  void _scrollToEnd();
  void _appearStep();
  void _restoreShadow();

  QString target_;
  std::function<void()> onTap_;
  NarrationBubbleView view_;
  QString shown_;
  QColor variant_ = QColor(0xFFCAC4D0);
  QColor primary_ = QColor(0xFFD0BCFF);
  QColor error_ = QColor(0xFFF2B8B5);
  QColor card_ = QColor(0xFF2B2930);
  QColor text_ = Qt::white;
  QLabel* label_;
  QWidget* mark_;  // the spinner or the sparkle
  QWidget* close_;
  QScrollArea* scroll_;
  QLabel* transcript_;
  AnimationController* spin_;
  AnimationController* scrollAnim_;  // the transcript's eased scroll to its end
  AnimationController* appear_;      // fade and slide in on show
  int scrollFrom_ = 0;
  int scrolls_ = 0;
};

}  // namespace wendrake
