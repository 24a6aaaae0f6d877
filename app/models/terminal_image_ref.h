#pragma once
// An image file found among a pane's path links: equal by path, whatever the row.

#include <QHash>
#include <QString>

namespace wendrake {

struct TerminalImageRef {
  QString path;  // resolved
  int line = 0;  // the row where it was found

  bool operator==(const TerminalImageRef& other) const { return path == other.path; }
  QString toString() const { return QStringLiteral("TerminalImageRef(%1 @%2)").arg(path).arg(line); }
};

inline size_t qHash(const TerminalImageRef& ref, size_t seed = 0) { return qHash(ref.path, seed); }

}  // namespace wendrake
