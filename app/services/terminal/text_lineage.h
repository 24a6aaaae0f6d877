#pragma once
// What the code that made a long text knows of it: that a run of its units is a run
// of an earlier text, as a history with rows appended and the oldest dropped holds
// the earlier history from its second row on. A reader that kept the earlier text
// (a parse of it, say) can then skip comparing that run. The few newest facts are
// kept with both texts (shared copies, so neither can change nor be freed and its
// storage reused while the fact stands), and are found by the texts' identity.
// UI thread only.

#include <optional>

#include <QString>

namespace wendrake {

struct TextLineage {
  QString made;
  QString earlier;
  // made[madeFrom, madeFrom + length) holds the units of earlier[earlierFrom, earlierFrom + length).
  qsizetype madeFrom = 0;
  qsizetype earlierFrom = 0;
  qsizetype length = 0;

  // The fact that ties next.made to first.earlier, where next.earlier is first.made:
  // the part of the run both cover; none when they share no unit.
  static std::optional<TextLineage> compose(const TextLineage& first, const TextLineage& next);
};

// Facts kept; a reader more than this many texts behind compares as before.
inline constexpr int kTextLineageKept = 2;

// Records that `made` (a new text) holds `earlier`'s units as said. A fact of no
// units, or about texts not of those lengths, is not kept.
void noteTextLineage(const QString& made, const QString& earlier, qsizetype madeFrom, qsizetype earlierFrom,
                     qsizetype length);
// The fact that ties `made` to `earlier` (both by identity), through at most the
// facts kept; none when no kept fact does.
std::optional<TextLineage> textLineageBetween(const QString& made, const QString& earlier);
// Forgets every fact (and lets go of the texts kept).
void clearTextLineage();

}  // namespace wendrake
