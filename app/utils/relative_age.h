#pragma once
// One relative-time text for every list that says how long ago something happened.
// The callers differ only in their wording, so each names a preset instead of
// carrying a formatter of its own.

#include <QString>
#include <QtGlobal>

class QDateTime;

namespace wendrake {

struct RelativeAgeFormat {
  bool agoSuffix = false;      // "5m ago" instead of "5m"
  bool weeks = true;           // 7 days and more count in weeks; else days without end
  bool justNow = false;        // "just now" instead of "now" under a minute
  bool emptyForEpoch = false;  // a time at or before the epoch (never recorded) gives ""
  bool seconds = false;        // under a minute counts seconds, "59s", instead of "now"
  bool months = false;         // 30 days and more count in months of 30 days, "1mo"
};

// Tiles of panes: "now", "5m", "3h", "6d", "1w".
inline constexpr RelativeAgeFormat kRelativeAgeTile{};
// The terminal screen and self-refreshing row times: "now", "5m ago", ..., "1w ago".
inline constexpr RelativeAgeFormat kRelativeAgeTerminal{.agoSuffix = true};
// Work rows, share targets and the briefing strip: "" for no time, "now", "5m", "23h", "400d".
inline constexpr RelativeAgeFormat kRelativeAgeWork{.weeks = false, .emptyForEpoch = true};
// Briefings, attention items: "now", "5m ago", "3h ago", "400d ago".
inline constexpr RelativeAgeFormat kRelativeAgeDays{.agoSuffix = true, .weeks = false};
// Things the user did or saw (devices, piles, resumable work, fleet snapshots):
// "just now", "5m ago", "3h ago", "400d ago".
inline constexpr RelativeAgeFormat kRelativeAgeActivity{.agoSuffix = true, .weeks = false, .justNow = true};

// Whole units of now − then, truncated; a time in the future reads as now.
QString formatRelativeAge(qint64 nowMs, qint64 thenMs, const RelativeAgeFormat& format);
// The same for an age already counted in whole seconds (negative reads as now); the
// epoch rule does not apply, there being no time to test.
QString formatRelativeAge(qint64 elapsedSeconds, const RelativeAgeFormat& format);
// The work rows' short age, against the current time unless `now` is given.
QString formatWorkAge(const QDateTime& time);
QString formatWorkAge(const QDateTime& time, const QDateTime& now);

}  // namespace wendrake
