#include "app/services/diagnostics/diagnostic_text.h"

namespace wendrake {

QString cutText(const QString& text, qsizetype max) {
  if (text.size() <= max) return text;
  qsizetype end = max;
  if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
  return text.left(end);
}

}  // namespace wendrake
