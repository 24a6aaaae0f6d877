#pragma once
// A pane's briefing: what its agent is doing or has just done, condensed from the
// pane's structured description into a title, one sentence, the full summary, the
// status and adapter, and whether it is fresh, taken from history, or empty.

#include <optional>

#include <QString>

#include "app/utils/relative_age.h"

namespace wendrake {

struct PaneStateProjection;

enum class BriefingFreshness : std::uint8_t { fresh, outdated, empty };

struct BriefingView {
  std::optional<QString> title;
  std::optional<QString> headline;
  std::optional<QString> summary;
  QString status = QStringLiteral("idle");
  QString adapter = QStringLiteral("fallback");
  double updatedAt = 0.0;  // Unix seconds, 0 when none
  BriefingFreshness freshness = BriefingFreshness::empty;

  // The projection's own summary when it says something, else the latest history
  // entry that does (the earliest of equal times), else an empty briefing.
  static BriefingView resolve(const PaneStateProjection* projection);

  QString timeAgo() const;

  bool operator==(const BriefingView&) const = default;
};

// The first sentence of the first non-empty line (bullet removed), or empty text.
QString oneSentenceSummary(const std::optional<QString>& text);
// One of the agents' stock phrases that say nothing about the work.
bool isPlaceholderSummary(const QString& text);
// "now", "<n>m ago", "<n>h ago", "<n>d ago" (or as `format` words it) from the runtime
// clock's wall time; empty for 0 or less.
QString briefingTimeAgo(double unixSeconds, const RelativeAgeFormat& format = kRelativeAgeDays);

}  // namespace wendrake
