#pragma once
// The application's folders. Tests point them all under one folder of their own.

#include <QString>

class QFileInfo;

namespace wendrake {

class AppFolders {
 public:
  // Caches, logs, stores; created on first use.
  static QString applicationSupport();
  static QString documents();
  static QString downloads();
  // A folder only this user can enter (0700), kept across runs.
  static QString temporary();
  // Strictly inside the temporary or support folder (never the folder itself), both
  // as recorded and with every link resolved: a link placed inside that points out,
  // or one outside that points in, is not the application's file.
  static bool holds(const QFileInfo& file);

  // Puts every folder under `root` (tests); an empty root restores the defaults.
  static void overrideRoot(const QString& root);
  static QString overriddenRoot();
};

}  // namespace wendrake
