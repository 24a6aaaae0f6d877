#pragma once
// The wording, icon, colour and progress of each work-launch phase.

#include <optional>

#include <QColor>
#include <QString>

#include "app/components/glyph.h"

namespace wendrake {

struct OperationProgressState;

struct OperationProgressCopy {
  QString title;
  QString detail;
  Glyph icon = Glyph::none;
  QColor color;
  std::optional<double> progress;  // none: indeterminate
  bool operator==(const OperationProgressCopy&) const = default;

  static OperationProgressCopy from(const OperationProgressState& state);
};

}  // namespace wendrake
