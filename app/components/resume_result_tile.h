#pragma once
// A resumable conversation as a search result row (a liveness badge, its title, and
// where and when it ran), and what a tap on it does: act on the hub's proposed
// action at once. Resume commands come from the hub: they are shown and copied,
// never run here.

#include <functional>

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/components/tappable.h"
#include "app/components/themed.h"
#include "app/models/resume_item.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class ProviderContainer;

inline constexpr double kResumeSuggestionOpacity = 0.55;
inline constexpr int kResumeBadgeRadius = 16;
inline constexpr int kResumeBadgeIcon = 18;
inline constexpr Millis kResumeCommandSnackDuration{8'000};

// The short age of a time: "" for 0 or less, "just now" under a minute (the future
// too), then "12m ago", "5h ago", "3d ago".
QString resumeResultAgo(qint64 nowMs, qint64 ms);
// The row's second line: machine, repo and age, empty parts dropped, " · " between;
// "Not a match · " before it for a suggestion.
QString resumeResultSubtitle(const ResumeItem& item, qint64 nowMs);
// The badge's tooltip: "live", "idle", "offline" or "resume".
QString resumeLivenessWord(const QString& liveness);

class ResumeResultTile : public Tappable<QWidget>, public Themed {
 public:
  ResumeResultTile(ResumeItem item, std::function<void()> onTap, QWidget* parent = nullptr);
  const ResumeItem& item() const { return item_; }
  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ResumeItem item_;
  QWidget* content_ = nullptr;
};

// Takes the navigator, the messenger and the container of `context` before it waits,
// so it keeps working after the tapped row went. A machine without a saved
// connection only says so.
QCoro::Task<void> handleResumeItemTap(QWidget* context, ProviderContainer& container, ResumeItem item);

}  // namespace wendrake
