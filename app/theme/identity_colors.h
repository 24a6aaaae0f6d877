#pragma once
// Stable identity colours: the same name gives the same hue on every device and run.

#include <QColor>
#include <QString>

namespace wendrake {

class IdentityColors {
 public:
  // The ribbon colour of a machine card, from the machine's display name.
  static QColor hostRibbon(const QString& hostName, bool dark);
};

}  // namespace wendrake
