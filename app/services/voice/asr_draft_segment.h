#pragma once
// What a dictated segment hands its field: the new full text and where the collapsed
// caret goes.

#include <QString>

namespace wendrake {

struct AsrDraftSegmentEdit {
  QString text;
  int caretOffset = 0;
  bool operator==(const AsrDraftSegmentEdit&) const = default;
};

}  // namespace wendrake
