#pragma once
// A scripted file tree on the test daemon: absolute paths of folders and files,
// a home folder, and the "FileStat" and "FileList" answers drawn from them ("~"
// lists the home). Every path asked is recorded; a number of stats can be made to
// fail with "FileError". Destroying it removes its handlers.

#include <QMap>
#include <QString>
#include <QStringList>

#include "tests/peers/test_daemon.h"

namespace wendrake::peers {

class TestDaemonFileTree {
 public:
  explicit TestDaemonFileTree(TestDaemon& daemon, QString home = QStringLiteral("/home/u"));
  ~TestDaemonFileTree();
  TestDaemonFileTree(const TestDaemonFileTree&) = delete;
  TestDaemonFileTree& operator=(const TestDaemonFileTree&) = delete;

  // Parents are added as folders.
  void addFile(const QString& path, qint64 size = 10);
  void addFolder(const QString& path);
  const QString& home() const { return home_; }

  // The next `count` stats are answered with "FileError".
  void failNextStats(int count) { failingStats_ = count; }
  // The "path" of every "FileStat" / "FileList" received, in order.
  const QStringList& statPaths() const { return statPaths_; }
  const QStringList& listPaths() const { return listPaths_; }

 private:
  Json answerStat(const DaemonMessage& message);
  Json answerList(const DaemonMessage& message);

  TestDaemon& daemon_;
  QString home_;
  QMap<QString, qint64> entries_;  // path -> size, -1 for a folder
  int failingStats_ = 0;
  QStringList statPaths_;
  QStringList listPaths_;
};

}  // namespace wendrake::peers
