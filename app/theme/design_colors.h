#pragma once
// The three process-wide accent colours. Only the settings holder writes them, all
// three at once from one accent; screens and themes read them when they build.

#include <QColor>

namespace wendrake {

class DesignColors {
 public:
  static QColor primary();
  static QColor primaryDark();
  static QColor editorialAccent();

  static void set(const QColor& primary, const QColor& primaryDark, const QColor& editorialAccent);
  // Back to the default accent's colours (as at process start).
  static void reset();
};

}  // namespace wendrake
