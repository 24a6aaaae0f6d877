#pragma once
// One user edit inside a dictated segment, positioned against the revealed
// hypothesis (the baseline) with up to 12 characters of context on each side, so it
// can be found again in a later hypothesis. Offsets are UTF-16 code units.

#include <QString>

namespace wendrake {

inline constexpr int kAsrPatchContext = 12;

struct AsrPatch {
  QString contextBefore;
  QString contextAfter;
  int baselineOffset = 0;
  QString removedText;
  QString insertedText;
  // Just after the inserted text in the composed segment at the time of the edit.
  int endOffset = 0;
  bool operator==(const AsrPatch&) const = default;
};

}  // namespace wendrake
