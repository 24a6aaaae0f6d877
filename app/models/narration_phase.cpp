/*
 * Text forms of a narration's phase and pane target, and the reduction of pane text to the content
 * that counts as change.
 */
#include "app/models/narration_phase.h"

namespace wendrake {

QString narrationPhaseName(NarrationPhase phase) {
  switch (phase) {
    case NarrationPhase::idle: return QStringLiteral("NarrationPhase.idle");
    case NarrationPhase::requesting: return QStringLiteral("NarrationPhase.requesting");
    case NarrationPhase::synthesizing: return QStringLiteral("NarrationPhase.synthesizing");
    case NarrationPhase::speaking: return QStringLiteral("NarrationPhase.speaking");
    case NarrationPhase::error: return QStringLiteral("NarrationPhase.error");
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return {};
}

QString narrationPaneTarget(const QString& connectionId, const std::optional<QString>& paneId) {
  return QStringLiteral("pane:") + connectionId + QLatin1Char('/') + paneId.value_or(QString());
}

QString narrationContentFingerprint(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool blank = false;
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    const bool drawing = (u >= 0x2500 && u <= 0x25FF) || (u >= 0x2800 && u <= 0x28FF);
    if (drawing || ch.isSpace()) {
      blank = true;
      continue;
    }
    // The blank is written only when a kept character follows, so trailing blanks vanish without a
    // trim: "│ a ⠋  b " gives "a b".
    if (blank && !out.isEmpty()) out += QLatin1Char(' ');
    blank = false;
    out += ch;
  }
  return out;
}

}  // namespace wendrake
