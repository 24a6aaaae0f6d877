#pragma once
// Fonts from the system's packages: JetBrains Mono for the terminal with DejaVu
// Sans Mono behind it, Inter for the interface.

#include <QFont>
#include <QString>

namespace wendrake {

class Fonts {
 public:
  static constexpr const char* kTerminalFamily = "JetBrains Mono";
  static constexpr const char* kTerminalFallback = "DejaVu Sans Mono";
  static constexpr const char* kInterfaceFamily = "Inter";

  // Fixed-pitch, with the fallback family for glyphs or machines that lack the first.
  static QFont terminal(qreal pointSize);
  static QFont interface(qreal pointSize, QFont::Weight weight = QFont::Normal);
  // Whether the font database knows the family (for diagnostics and tests).
  static bool isInstalled(const QString& family);
};

}  // namespace wendrake
