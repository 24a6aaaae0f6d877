/*
 * Describes fonts as ordered family lists, leaving Qt to take the first family it can find.
 */
#include "runtime/ui/fonts.h"

#include <QFontDatabase>

namespace wendrake {

QFont Fonts::terminal(qreal pointSize) {
  QFont font;
  font.setFamilies({QString::fromLatin1(kTerminalFamily), QString::fromLatin1(kTerminalFallback),
                    QStringLiteral("monospace")});
  font.setStyleHint(QFont::Monospace, QFont::PreferAntialias);
  font.setFixedPitch(true);
  // Qt rejects point sizes of zero or less, so those become 12.
  font.setPointSizeF(pointSize > 0 ? pointSize : 12.0);
  // Kerning shifts certain letter pairs, which would break column alignment.
  font.setKerning(false);
  return font;
}

QFont Fonts::interface(qreal pointSize, QFont::Weight weight) {
  QFont font;
  font.setFamilies({QString::fromLatin1(kInterfaceFamily), QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize > 0 ? pointSize : 11.0);
  font.setWeight(weight);
  return font;
}

// Compares whole names: "inter" matches "Inter", but "Inter Display" does not.
bool Fonts::isInstalled(const QString& family) { return QFontDatabase::families().contains(family, Qt::CaseInsensitive); }

}  // namespace wendrake
