#pragma once
// A remote text file of up to 512 MiB shown line by line without holding it whole:
// one scan in 1 MiB reads counts its lines and notes a checkpoint at the first line
// start after every 256 KiB; the rows on screen read the text between two
// checkpoints (a window, at most 4 MiB) and at most 8 windows stay in memory, the
// least recently used going first. Rows are 20 px high without word wrap and are
// built only when they are on screen.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"

class QLabel;
class QProgressBar;
class QStackedLayout;

namespace wendrake {

class DaemonFileService;
class LargeTextLines;

inline constexpr qint64 kLargeTextMaxBytes = 536870912;  // 512 MiB
inline constexpr qint64 kLargeTextScanRead = 1048576;    // 1 MiB
inline constexpr qint64 kLargeTextCheckpointGap = 262144;
inline constexpr qint64 kLargeTextWindowLimit = 4194304;  // 4 MiB
inline constexpr int kLargeTextWindows = 8;
inline constexpr int kLargeTextRowHeight = 20;
inline constexpr int kLargeTextLineCut = 20000;

struct LineCheckpoint {
  qint64 line = 0;
  qint64 offset = 0;
  bool operator==(const LineCheckpoint&) const = default;
};

// The scan: fed the file's bytes in order, it counts newlines and notes a checkpoint
// after the first newline once 256 KiB passed since the last one.
class LineIndex {
 public:
  LineIndex() : checkpoints_{{0, 0}} {}
  void feed(const char* data, qint64 length);
  // Lines once the whole file was fed: the newlines, plus one when it had any byte.
  qint64 finalLineCount() const { return newlines_ + (offset_ > 0 ? 1 : 0); }
  qint64 newlines() const { return newlines_; }
  qint64 offset() const { return offset_; }
  const std::vector<LineCheckpoint>& checkpoints() const { return checkpoints_; }
  // The position in the list of the last checkpoint at or before `line`.
  int checkpointForLine(qint64 line) const;

 private:
  std::vector<LineCheckpoint> checkpoints_;
  qint64 newlines_ = 0;
  qint64 offset_ = 0;
  qint64 sinceCheckpoint_ = 0;
};

// Style sheet rules that draw a scroll area's bars dark, to match the text views.
QString previewScrollBarSheet();

// Gutter width for a line count: (digits clamped to 2..9) x 8 + 24.
int largeTextGutterWidth(qint64 lineCount);

class LargeTextFileViewer : public QWidget {
  Q_OBJECT
 public:
  LargeTextFileViewer(std::shared_ptr<DaemonFileService> files, QString remotePath, qint64 size, bool wordWrap,
                      std::optional<int> initialLine, QWidget* parent = nullptr);
  ~LargeTextFileViewer() override;

  struct Window {
    QStringList lines;
    bool truncated = false;
  };

  qint64 lineCount() const { return lineCount_; }
  bool indexed() const { return indexed_; }
  const std::optional<QString>& error() const { return error_; }
  double progress() const { return progress_; }
  qint64 fileSize() const { return fileSize_; }
  const std::vector<LineCheckpoint>& checkpoints() const { return index_.checkpoints(); }
  const std::map<int, Window>& windows() const { return windows_; }
  const std::deque<int>& lruOrder() const { return lru_; }
  const std::set<int>& loading() const { return loadingWindows_; }
  // Reads of windows since creation (tests see evictions come back).
  int windowReads() const { return windowReads_; }
  // The text of a row; none while its window is not in memory (its load starts).
  std::optional<QString> _lineContent(qint64 line);
  // The text shown in place of the list: the message, or the indexing notice.
  QString statusText() const;
  // The first line on screen (0-based).
  qint64 firstVisibleLine() const;
  void scrollToLine(qint64 line);

 private:
  QCoro::Task<void> _buildIndex();
  QCoro::Task<void> _loadWindow(int index);
  QCoro::Task<QByteArray> _readExact(qint64 offset, qint64 length, bool* failed, QString* why);
  void _touchLru(int index);
  void _maybeInitialJump();
  void render();

  std::shared_ptr<DaemonFileService> files_;
  QString remotePath_;
  bool wordWrap_;
  std::optional<int> initialLine_;

  LineIndex index_;
  qint64 lineCount_ = 0;
  bool indexed_ = false;
  std::optional<QString> error_;
  double progress_ = 0;
  qint64 fileSize_ = 0;
  std::map<int, Window> windows_;
  std::deque<int> lru_;
  std::set<int> loadingWindows_;
  int windowReads_ = 0;
  bool disposed_ = false;
  bool jumpScheduled_ = false;

  QStackedLayout* stack_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* indexing_ = nullptr;
  QProgressBar* bar_ = nullptr;
  LargeTextLines* lines_ = nullptr;
  AliveFlag alive_;
};

}  // namespace wendrake
