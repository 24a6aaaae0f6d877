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

  // Creates `folder` and whatever of its parents is missing closed to everyone but
  // this user (0700), and closes it when it exists open to others (an older version
  // made it 0755). False when it is no folder of ours (a link, another owner's).
  static bool makeOwnerOnlyFolder(const QString& folder);
  // Closes an existing regular file of ours to everyone but this user (0600); links
  // are left alone. False when it is no such file or its mode cannot be changed.
  static bool makeOwnerOnlyFile(const QString& file);
  // The application's own folders and every folder and file inside them, closed to
  // other users; links are not followed. Run once at start: it repairs what an
  // older version left open and what a writer created with the default mode.
  static void closeOwnFoldersToOthers();

  // Puts every folder under `root` (tests); an empty root restores the defaults.
  static void overrideRoot(const QString& root);
  static QString overriddenRoot();
};

}  // namespace wendrake
