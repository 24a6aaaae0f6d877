#pragma once
// Landing on a settings row: a page opened "on" a leaf id scrolls that row into
// view once, after the first frame, and the row flashes once (FocusFlash). The
// page owns one SettingsLanding and wraps each row that can be a target in
// landing(); the wrappers are kept per leaf id for the life of the page, so a
// rebuild neither scrolls again nor restarts the flash.

#include <map>
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/components/themed.h"
#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"

class QVBoxLayout;

namespace wendrake {

class AnimationController;

inline constexpr Millis kFocusFlashDuration{1400};
inline constexpr Millis kLandingScrollDuration{250};
inline constexpr double kLandingAlignment = 0.3;
inline constexpr double kFocusFlashPeakOpacity = 0.16;

// The flash's background opacity at animation value t (0..1): a linear rise to
// 0.16 over the first quarter, then a linear fall to nothing.
double focusFlashOpacity(double t);

// Wraps one row; plays the flash once when it is the landing target at creation.
class FocusFlash : public QWidget, public Themed {
 public:
  FocusFlash(bool active, QWidget* parent = nullptr);
  ~FocusFlash() override;

  // Replaces the wrapped row (the old one is deleted); takes ownership.
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  bool active() const { return active_; }
  // The opacity of the background now; 0 when the row does not flash.
  double opacity() const;

  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool active_;
  QVBoxLayout* layout_;
  QPointer<QWidget> child_;
  QColor primary_;
  std::unique_ptr<AnimationController> controller_;
  AliveFlag alive_;
};

class SettingsLanding {
 public:
  // `page` is the page that owns this helper; `focusKey` the leaf to land on.
  SettingsLanding(QWidget* page, std::optional<QString> focusKey);
  ~SettingsLanding();

  const std::optional<QString>& landingFocusKey() const { return focusKey_; }
  // `row` wrapped in the page's FocusFlash of `leafId` (made on first use, active
  // exactly when `leafId` is the landing target); the same wrapper comes back on a
  // rebuild with its row replaced.
  FocusFlash* landing(const QString& leafId, QWidget* row);
  // The wrapper made for `leafId`, or null when its row was never built (or is gone).
  FocusFlash* wrapperFor(const QString& leafId) const;
  // Called at the start of every build; acts once per page.
  void scheduleLanding();
  bool scheduled() const { return scheduled_; }

 private:
  void land();

  QPointer<QWidget> page_;
  std::optional<QString> focusKey_;
  std::map<QString, QPointer<FocusFlash>> keys_;
  bool scheduled_ = false;
  std::unique_ptr<AnimationController> scroll_;
  AliveFlag alive_;
};

}  // namespace wendrake
