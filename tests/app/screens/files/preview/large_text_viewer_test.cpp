// The large text viewer over the test daemon's real files: rows counted, a file too
// large refused unread, windows read, evicted and read again, bad UTF-8, a failed
// window read, and a seeded random walk over the rows checked against the file.
#include <random>

#include <QStringDecoder>

#include "app/screens/files/large_text_file_viewer.h"
#include "tests/app/screens/files/preview/preview_fixture.h"

namespace wendrake {
namespace {

using testing::kMiB;

class LargeTextViewerTest : public testing::PreviewFixture {
 protected:
  LargeTextFileViewer* show(const QString& path, qint64 size, std::optional<int> line = std::nullopt) {
    if (!harness) mountHarness(QSize(800, 600));
    delete viewer;
    viewer = harness->mount(new LargeTextFileViewer(service, path, size, false, line));
    return viewer;
  }
  // Asks for a row until its window is in memory.
  std::optional<QString> row(qint64 line) {
    std::optional<QString> text;
    drive([&] { return (text = viewer->_lineContent(line)).has_value(); });
    return text;
  }
  // `count` lines of 100 bytes: "line 0000042 ....\n".
  QByteArray numbered(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
      QByteArray l = "line " + QByteArray::number(i).rightJustified(7, '0') + ' ';
      out += l + QByteArray(99 - l.size(), char('a' + i % 26)) + '\n';
    }
    return out;
  }
  QPointer<LargeTextFileViewer> viewer;
};

TEST_F(LargeTextViewerTest, RowsOfSmallFilesAndTheSizeLimit) {
  const std::pair<QByteArray, qint64> cases[] = {{"", 0}, {"a\nb", 2}, {"a\nb\n", 3}, {"one line", 1}};
  int n = 0;
  for (const auto& [bytes, rows] : cases) {
    const QString path = root + "/f" + QString::number(n++);
    writeLocal(path, bytes);
    show(path, bytes.size());
    ASSERT_TRUE(drive([&] { return viewer->indexed(); }));
    EXPECT_EQ(viewer->lineCount(), rows) << bytes.constData();
  }
  EXPECT_EQ(row(1), QString(""));  // "a\nb\n": the last row is empty

  const size_t reads = files->requestsOfType("FileRead").size();
  show(root + "/f1", 536870913);
  EXPECT_EQ(viewer->statusText(), "File is 512.0 MB — too large to open here.\nDownload it instead.");
  for (int i = 0; i < 5; ++i) drive([] { return false; }, Millis(100));
  EXPECT_EQ(files->requestsOfType("FileRead").size(), reads) << "nothing is read";
  EXPECT_FALSE(viewer->error() == std::nullopt);
}

TEST_F(LargeTextViewerTest, WindowsAreEvictedAndReadAgainAndBadBytesShowReplacements) {
  // 12 windows of about 256 KiB each.
  const QByteArray text = numbered(3 * 1024 * 1024 / 100) + "bad \xff\xfe end";
  writeLocal(root + "/big.log", text);
  show(root + "/big.log", text.size());
  ASSERT_TRUE(drive([&] { return viewer->indexed(); }));
  const auto& cps = viewer->checkpoints();
  ASSERT_GT(cps.size(), 9u);
  for (size_t w = 0; w < cps.size(); ++w) {
    EXPECT_EQ(row(cps[w].line), QString::fromLatin1(text.mid(cps[w].offset, 99)));
    EXPECT_LE(viewer->windows().size(), size_t(kLargeTextWindows));
  }
  // The rows on screen keep the first window (and its read-ahead) in use; the third went.
  EXPECT_FALSE(viewer->windows().count(2)) << "the third window was evicted";
  const int reads = viewer->windowReads();
  EXPECT_EQ(row(cps[2].line), QString::fromLatin1(text.mid(cps[2].offset, 99)));
  EXPECT_GT(viewer->windowReads(), reads) << "and read again";
  const std::optional<QString> last = row(viewer->lineCount() - 1);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->contains(QChar(0xFFFD))) << last->toStdString();
}

TEST_F(LargeTextViewerTest, AFailedWindowReadLeavesRowsBlankAndIsAskedAgain) {
  const QByteArray text = numbered(100);
  writeLocal(root + "/a.log", text);
  show(root + "/a.log", text.size());
  ASSERT_TRUE(drive([&] { return viewer->indexed(); }));
  files->faults().failNext["FileRead"] = 13;  // EACCES, which the retry policy gives up on at once
  EXPECT_EQ(viewer->_lineContent(3), std::nullopt);
  ASSERT_TRUE(drive([&] { return viewer->loading().empty(); }));
  EXPECT_EQ(row(3), QString::fromLatin1(text.mid(300, 99)));
}

TEST_F(LargeTextViewerTest, TheInitialLineIsTheFourthRow) {
  const QByteArray text = numbered(500);
  writeLocal(root + "/a.log", text);
  show(root + "/a.log", text.size(), 120);
  ASSERT_TRUE(drive([&] { return viewer->indexed() && viewer->firstVisibleLine() == 116; }));
  harness->renderToPng("large-text-viewer-at-120");
}

TEST_F(LargeTextViewerTest, PictureWhileIndexing) {
  const QByteArray text = numbered(40000);
  writeLocal(root + "/slow.log", text);
  files->faults().bytesPerSecond = 512 * 1024;
  show(root + "/slow.log", text.size());
  ASSERT_TRUE(drive([&] { return viewer->lineCount() > 0 && !viewer->indexed(); }));
  row(0);
  harness->renderToPng("large-text-viewer-indexing");
  files->faults().bytesPerSecond.reset();
  ASSERT_TRUE(drive([&] { return viewer->indexed(); }));
  EXPECT_EQ(viewer->lineCount(), 40001);
}

// Random rows asked in random order, with read failures between: after every step at
// most 8 windows are held, the order of use names exactly the windows held, and every
// row shown is the file's own line.
TEST_F(LargeTextViewerTest, RandomWalkOverTheRowsKeepsTheWindowBoundsAndTheText) {
  const QByteArray text = numbered(30000);
  const QList<QByteArray> lines = text.split('\n');
  writeLocal(root + "/walk.log", text);
  show(root + "/walk.log", text.size());
  ASSERT_TRUE(drive([&] { return viewer->indexed(); }));
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (int step = 0; step < 60; ++step) {
      if (rng() % 7 == 0) files->faults().failNext["FileRead"] = 5;
      const qint64 line = std::uniform_int_distribution<qint64>(0, viewer->lineCount() - 1)(rng);
      const std::optional<QString> shown = viewer->_lineContent(line);
      drive([&] { return viewer->loading().empty(); });
      ASSERT_LE(viewer->windows().size(), size_t(kLargeTextWindows)) << "seed " << seed << " step " << step;
      std::set<int> inOrder(viewer->lruOrder().begin(), viewer->lruOrder().end());
      std::set<int> held;
      for (const auto& [w, _] : viewer->windows()) held.insert(w);
      ASSERT_EQ(inOrder, held) << "seed " << seed << " step " << step;
      if (shown) {
        ASSERT_EQ(*shown, QString::fromLatin1(lines[line])) << "seed " << seed << " line " << line;
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
