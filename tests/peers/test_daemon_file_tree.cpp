/*
 * Answers "FileStat" and "FileList" from an in-memory map of paths, so the disk is never read. The
 * constructor gives the daemon two handlers that capture this object, and the destructor replaces
 * them with empty ones, so the daemon, held by reference, must outlive the tree. Answers are
 * computed when a message arrives, so a path added between two requests shows in the second.
 */
#include "tests/peers/test_daemon_file_tree.h"

namespace wendrake::peers {

namespace {

Json fileTreeRequestId(const DaemonMessage& m) { return m.map.value("request_id", Json(0)); }

// "/home/u" gives "/home". "/home" has its last slash at 0 and gives "/", as does a path without a
// slash, so climbing with this function ends at the root.
QString fileTreeParent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

}  // namespace

TestDaemonFileTree::TestDaemonFileTree(TestDaemon& daemon, QString home) : daemon_(daemon), home_(std::move(home)) {
  addFolder(home_);
  daemon_.on(QStringLiteral("FileStat"),
             [this](const DaemonMessage& m, const DaemonReply& reply) { reply(answerStat(m)); });
  daemon_.on(QStringLiteral("FileList"),
             [this](const DaemonMessage& m, const DaemonReply& reply) { reply(answerList(m)); });
}

TestDaemonFileTree::~TestDaemonFileTree() {
  daemon_.on(QStringLiteral("FileStat"), {});
  daemon_.on(QStringLiteral("FileList"), {});
}

void TestDaemonFileTree::addFolder(const QString& path) {
  for (QString p = path; p != QLatin1String("/") && !p.isEmpty(); p = fileTreeParent(p)) {
    // An entry already there keeps its value. The root is not stored by this loop, so both answers
    // test for "/" apart.
    if (!entries_.contains(p)) entries_[p] = -1;
  }
}

void TestDaemonFileTree::addFile(const QString& path, qint64 size) {
  addFolder(fileTreeParent(path));
  entries_[path] = size;
}

Json TestDaemonFileTree::answerStat(const DaemonMessage& m) {
  const QString path = json::readQString(m.map, "path").value_or(QString());
  statPaths_ << path;
  if (failingStats_ > 0) {
    --failingStats_;
    return Json{{"type", "FileError"}, {"op", "stat"}, {"message", "stat failed"}, {"request_id", fileTreeRequestId(m)}};
  }
  const bool exists = entries_.contains(path) || path == QLatin1String("/");
  // -1 comes back for a folder and for an unknown path alike; "exists" tells them apart below.
  const qint64 size = entries_.value(path, -1);
  return Json{{"type", "FileStatResult"}, {"request_id", fileTreeRequestId(m)}, {"path", path.toStdString()},
              {"size", size < 0 ? 0 : size}, {"modified_ms", exists ? 1700000000000LL : 0},
              {"is_dir", exists && size < 0}, {"exists", exists}};
}

Json TestDaemonFileTree::answerList(const DaemonMessage& m) {
  QString path = json::readQString(m.map, "path").value_or(QString());
  listPaths_ << path;
  if (path == QLatin1String("~")) path = home_;
  // The default 0 makes an unknown path look like a file, so one comparison refuses both, while a
  // folder's -1 passes.
  if (entries_.value(path, 0) >= 0 && path != QLatin1String("/")) {
    return Json{{"type", "FileError"}, {"op", "list"}, {"message", "no such folder"}, {"request_id", fileTreeRequestId(m)}};
  }
  Json items = Json::array();
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
    if (fileTreeParent(it.key()) != path || it.key() == path) continue;
    items.push_back(Json{{"name", it.key().mid(it.key().lastIndexOf(u'/') + 1).toStdString()},
                         {"path", it.key().toStdString()},
                         {"size", it.value() < 0 ? 0 : it.value()},
                         {"modified_ms", 1700000000000LL},
                         {"is_dir", it.value() < 0}});
  }
  return Json{{"type", "FileListResult"}, {"request_id", fileTreeRequestId(m)}, {"path", path.toStdString()},
              {"home", home_.toStdString()}, {"entries", items}};
}

}  // namespace wendrake::peers
