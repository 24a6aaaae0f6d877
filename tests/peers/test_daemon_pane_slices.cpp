/*
 * Serves a pane's numbered history cut into windows of the pane's height. The constructor
 * registers handlers that log each scroll or slice request, and sliceMap() rebuilds the text, hash
 * and links for the asked position from the values last set, so no lines are stored. A slice
 * request is first recorded, then dropped if silent, queued if held, or answered at once. Pushed
 * checkpoints are cut by the same function, so a push and an answer for one position agree.
 */
#include "tests/peers/test_daemon_pane_slices.h"

#include <algorithm>

#include <QCryptographicHash>

namespace wendrake::peers {

TestDaemonSlices::TestDaemonSlices(TestDaemon& daemon, QString paneId) : daemon_(daemon), paneId_(std::move(paneId)) {
  daemon_.on(QStringLiteral("ViewportScroll"), [this](const DaemonMessage& m, const DaemonReply&) {
    scrolls_.emplace_back(json::readQString(m.map, "pane").value_or(QString()),
                          static_cast<int>(m.map.value("rows_from_bottom", Json(0)).get<qint64>()));
  });
  daemon_.on(QStringLiteral("ViewportSlice"), [this](const DaemonMessage& m, const DaemonReply& reply) {
    const int rows = static_cast<int>(m.map.value("rows_from_bottom", Json(0)).get<qint64>());
    requests_.push_back(rows);
    if (silent_) return;
    // The slice is cut when the request arrives, so a held answer keeps the lines of that moment
    // even if setNumberedLines() runs before the release.
    Json out = sliceMap(rows);
    out["type"] = "ViewportSlice";
    out["request_id"] = m.map.value("request_id", Json(0));
    if (held_) {
      heldAnswers_.push_back([reply, out] { reply(out); });
      return;
    }
    reply(out);
  });
}

void TestDaemonSlices::releaseHeld() {
  held_ = false;
  // Holding is already off and the queue is moved out first, so a request that comes in while
  // these answers run is answered directly and cannot disturb the loop.
  std::vector<std::function<void()>> answers = std::move(heldAnswers_);
  heldAnswers_.clear();
  for (auto& answer : answers) answer();
}

TestDaemonSlices::~TestDaemonSlices() {
  daemon_.on(QStringLiteral("ViewportScroll"), {});
  daemon_.on(QStringLiteral("ViewportSlice"), {});
}

void TestDaemonSlices::setNumberedLines(int total, int rows, int cols, const QString& prefix) {
  total_ = total;
  rows_ = rows;
  cols_ = cols;
  prefix_ = prefix;
}

void TestDaemonSlices::setPathLink(int line, const QString& target, int start, int end) {
  links_[line].push_back(Json{{"kind", "path"}, {"target", target.toStdString()}, {"start", start}, {"end", end}});
}

Json TestDaemonSlices::sliceMap(int rowsFromBottom) const {
  const int history = std::max(0, total_ - rows_);
  const int bottom = std::max(0, total_ - 1);
  const int r = std::clamp(rowsFromBottom, 0, std::max(0, bottom - rows_ + 1));
  const int end = bottom - r;
  const int start = std::max(0, end - rows_ + 1);
  QStringList lines;
  Json links = Json::array();
  for (int line = start; line <= end; ++line) {
    lines << prefix_ + QString::number(line);
    const auto it = links_.find(line);
    if (it == links_.end()) continue;
    for (const Json& l : it->second) {
      links.push_back(Json{{"kind", l["kind"]},
                           {"target", l["target"]},
                           {"segments", Json::array({Json{{"line_index", line - start},
                                                          {"start", l["start"]},
                                                          {"end", l["end"]}}})}});
    }
  }
  const QString content = lines.join(QLatin1Char('\n'));
  const QByteArray hash = QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return Json{{"pane_id", paneId_.toStdString()},
              {"pane_width", cols_},
              {"pane_height", rows_},
              {"rows_from_bottom", r},
              {"history_size", history},
              {"start_line", start},
              {"end_line", end},
              {"content", content.toStdString()},
              {"content_hash", hash.toStdString()},
              {"terminal_links", links}};
}

void TestDaemonSlices::pushVirtualizedCheckpoint(int rowsFromBottom, qint64 seq) {
  const Json slice = sliceMap(rowsFromBottom);
  TestPaneScreen screen;
  screen.paneId = paneId_;
  screen.text = QString::fromStdString(slice["content"].get<std::string>());
  screen.seq = seq;
  screen.width = cols_;
  screen.height = rows_;
  screen.hash = QString::fromStdString(slice["content_hash"].get<std::string>());
  screen.scrollbackMode = QStringLiteral("virtualized");
  Json frame = TestDaemon::checkpoint(screen);
  for (const char* key : {"rows_from_bottom", "history_size", "terminal_links"}) frame[key] = slice[key];
  frame["slice_start_line"] = slice["start_line"];
  frame["slice_end_line"] = slice["end_line"];
  daemon_.send(frame);
}

}  // namespace wendrake::peers
