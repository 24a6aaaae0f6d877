// The pure rules of the previews and the file rows, as tables: what a name shows as,
// the text sniff, the markdown image addresses, ages, mentions, branch labels,
// durations, decode sizes, the double-tap zoom and the large viewer's line index.
#include <random>

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "app/components/image_decode_target.h"
#include "app/components/zoomable_image.h"
#include "app/screens/files/file_kind.h"
#include "app/screens/files/file_preview_markdown.h"
#include "app/screens/files/files_screen.h"
#include "app/screens/files/large_text_file_viewer.h"
#include "app/screens/files/markdown_paths.h"
#include "app/screens/files/source_highlighter.h"

namespace wendrake {
namespace {

// Only the part after the last dot counts, in lower case, so x.tar.gz gives gz. A name whose only
// dot comes first or last has no extension, like one without a dot, and its kind stays other.
TEST(PreviewRules, KindsModesAndExtensions) {
  struct Row {
    const char* name;
    const char* ext;
    FileKind kind;
    std::vector<PreviewMode> modes;
  };
  using M = PreviewMode;
  const Row rows[] = {
      {".gitignore", "", FileKind::other, {}},  // sniffed, never by extension
      {"Dockerfile", "", FileKind::other, {}},
      {"LICENSE", "", FileKind::other, {}},
      {"web.gitignore", "gitignore", FileKind::text, {M::source}},
      {"app.Dockerfile", "dockerfile", FileKind::text, {M::source}},
      {"notes.", "", FileKind::other, {}},
      {"README.md", "md", FileKind::text, {M::review, M::source}},
      {"a.MARKDOWN", "markdown", FileKind::text, {M::review, M::source}},
      {"report.PDF", "pdf", FileKind::pdf, {M::review}},
      {"x.tar.gz", "gz", FileKind::other, {}},
      {"clip.webm", "webm", FileKind::video, {M::review}},
      {"song.opus", "opus", FileKind::audio, {M::review}},
      {"p.jpeg", "jpeg", FileKind::image, {M::review}},
      {"main.rs", "rs", FileKind::text, {M::source}},
      {"go.sum", "sum", FileKind::text, {M::source}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(previewExtension(r.name), QString::fromLatin1(r.ext));
    EXPECT_EQ(fileKindOf(r.name), r.kind);
    EXPECT_EQ(supportedModes(r.name), r.modes);
  }
  // Each true adds one, so a single unknown extension would make the sum 7.
  int texts = 0;
  for (const char* e : {"txt", "md", "json", "babelrc", "graphql", "lhs", "xslt", "nvmrc"}) texts += isTextExtension(e);
  EXPECT_EQ(texts, 8);
  EXPECT_FALSE(isTextExtension("pdf"));
  // A markdown file opened at a line starts in source; without a line, in review.
  EXPECT_EQ(initialPreviewMode("notes.md", 40), PreviewMode::source);
  EXPECT_EQ(initialPreviewMode("notes.md", std::nullopt), PreviewMode::review);
  // The line changes the mode only where source is offered: a picture has just review, and a name
  // with no modes gives no initial mode at all.
  EXPECT_EQ(initialPreviewMode("a.png", 3), PreviewMode::review);
  EXPECT_EQ(initialPreviewMode("LICENSE", 3), std::nullopt);
}

TEST(PreviewRules, LanguagesOfTheHighlighter) {
  // Plain text and Markdown have no highlighting language, while several extensions may share one,
  // as hpp does with cpp.
  EXPECT_EQ(highlightLanguage("txt"), std::nullopt);
  EXPECT_EQ(highlightLanguage("md"), std::nullopt);
  EXPECT_EQ(highlightLanguage("hpp"), QString("cpp"));
  EXPECT_EQ(highlightLanguage("mod"), QString("go"));
  EXPECT_EQ(highlightLanguage("svg"), QString("xml"));
  EXPECT_EQ(highlightLanguage("editorconfig"), QString("ini"));
  // This takes a language name, not an extension. Haskell is a language without rules of its own.
  EXPECT_TRUE(SourceHighlighter::hasOwnRules("python"));
  EXPECT_FALSE(SourceHighlighter::hasOwnRules("haskell"));
  // A keyword, a string and a comment get three different colours; the comment is italic.
  QTextDocument doc;
  // The positions used below: 0 is the d of def, 16 the opening quote of the string, and 22 the
  // space after the hash, which is already inside the comment.
  doc.setPlainText("def f(): return \"x\"  # done");
  SourceHighlighter h("python", &doc);
  h.rehighlight();
  const QList<QTextLayout::FormatRange> ranges = doc.firstBlock().layout()->formats();
  // Ranges are half open, from start up to but not including start + length. A position outside
  // them gives the default format, which is neither coloured nor italic.
  const auto at = [&](int pos) {
    for (const auto& r : ranges)
      if (pos >= r.start && pos < r.start + r.length) return r.format;
    return QTextCharFormat();
  };
  EXPECT_NE(at(0).foreground().color(), at(16).foreground().color());
  EXPECT_TRUE(at(16).fontItalic()) << "strings in italics";
  EXPECT_TRUE(at(22).fontItalic()) << "comments in italics";
  EXPECT_NE(at(16).foreground().color(), at(22).foreground().color());
}

TEST(PreviewRules, LooksLikeText) {
  // 0xC3 starts a two-byte UTF-8 character, and here it is byte 4096, the last one. A sample that
  // ends inside a character must not count as broken text.
  QByteArray cut = QByteArray(4095, 'a') + "\xC3";  // a character cut at byte 4096
  QByteArray binary;
  for (int i = 0; i < 256; ++i) binary += char(i);
  // An empty file counts as text. A hundred 0x01 bytes are valid UTF-8 and are still refused, so
  // control characters count against a sample; 0xFF and 0xFE never occur in UTF-8.
  struct Row {
    QByteArray bytes;
    bool text;
  } rows[] = {
      {"", true},
      {"hello\nworld\r\n\tx", true},
      {cut, true},
      {binary, false},
      {QByteArray(100, '\x01'), false},
      {QByteArray("\xff\xfe", 2), false},
      {QByteArray("h\xc3\xa9llo wörld"), true},
  };
  for (const Row& r : rows) EXPECT_EQ(looksLikeText(r.bytes), r.text) << r.bytes.left(20).toHex().constData();
}

TEST(PreviewRules, MarkdownImageAddresses) {
  const QString md = "/home/u/docs/readme.md";
  struct Row {
    const char* uri;
    const char* path;
  } rows[] = {
      {"../img/a.png", "/home/u/img/a.png"},
      {"/../x.png", "/x.png"},
      {"img%20one.png", "/home/u/docs/img one.png"},
      {"~/pic.png", "/home/u/docs/~/pic.png"},
      {"./a/./b/../c.png?x=1#top", "/home/u/docs/a/c.png"},
      {"file:///srv/p.png", "/srv/p.png"},
  };
  // Relative addresses start from the folder of the markdown file, so "../img/a.png" drops docs
  // and lands in /home/u/img. Going up from the root stays at the root, a tilde is an ordinary
  // folder name, %20 is decoded, and the query and fragment are cut off.
  for (const Row& r : rows) EXPECT_EQ(resolveRemotePath(r.uri, md), QString(r.path)) << r.uri;
  // A markdown path without a folder gives nothing to resolve against, so the address stays
  // relative.
  EXPECT_EQ(resolveRemotePath("a.png", "readme.md"), "a.png");
  // A relative path has no known root to stop at, so its leading ".." parts must stay; dropping
  // them would point to another file.
  EXPECT_EQ(normalizeRemotePath("../../a"), "../../a");
  EXPECT_EQ(normalizeRemotePath("a/.."), ".");

  EXPECT_EQ(decodeDataUri("data:image/png;base64,aGk="), QByteArray("hi"));
  // Without the base64 mark the data is percent-decoded to raw bytes: %C3%A9 becomes the two bytes
  // of é.
  EXPECT_EQ(decodeDataUri("data:text/plain,h%C3%A9"), QByteArray("h\xc3\xa9"));
  EXPECT_EQ(decodeDataUri("data:image/png;base64"), std::nullopt) << "no comma";
  // The mark is matched in any case: otherwise "@@@" would come back as plain data. Broken Base64
  // gives nothing rather than the part that could be decoded.
  EXPECT_EQ(decodeDataUri("data:image/png;BASE64,@@@"), std::nullopt) << "broken Base64";
  EXPECT_EQ(markdownImageScheme("HTTPS://x/y.png"), "https");
  // An address without a scheme gives an empty string, and other schemes come back in lower case.
  EXPECT_EQ(markdownImageScheme("img/a.png"), "");
  EXPECT_EQ(markdownImageScheme("data:image/png;base64,xx"), "data");
}

TEST(PreviewRules, SoftBreaksBecomeLineBreaksOutsideCode) {
  // Two spaces before a newline make a hard line break in Markdown. The newline after b ends a
  // paragraph, so it gets none.
  EXPECT_EQ(markdownWithHardBreaks("a\nb\n\nc"), "a  \nb\n\nc");
  // Inside a fence the added spaces would become part of the code, so the lines stay as they are.
  EXPECT_EQ(markdownWithHardBreaks("```\nx\ny\n```\nz"), "```\nx\ny\n```\nz");
}

TEST(PreviewRules, AgesMentionsAndBranchLabels) {
  // In milliseconds this is about 115 days, so even the oldest age below, 95 days, gives a time
  // after zero.
  const qint64 now = 10'000'000'000;
  struct Age {
    qint64 seconds;
    const char* text;
  } ages[] = {{59, "59s ago"}, {60, "1m ago"}, {3599, "59m ago"}, {3600, "1h ago"},
              {29 * 86400, "29d ago"}, {30 * 86400, "1mo ago"}, {95 * 86400, "3mo ago"}};
  // Units are rounded down: 3599 seconds are 59 full minutes, and 95 days are 3 months of 30 days.
  // The seconds are 64 bits wide because 95 days in milliseconds, 8,208,000,000, do not fit in 32.
  for (const Age& a : ages) EXPECT_EQ(filesRelTime(now - a.seconds * 1000, now), QString(a.text));

  EXPECT_EQ(filesMentionText("/home/ana/src/x.c", "/home/ana"), "@./src/x.c");
  // With the root as base, the slash must not be doubled or lost.
  EXPECT_EQ(filesMentionText("/home/ana/src/x.c", "/"), "@./home/ana/src/x.c");
  // The base folder itself has no relative part left, so it is mentioned by its full path, as are
  // paths outside the base.
  EXPECT_EQ(filesMentionText("/home/ana", "/home/ana"), "@/home/ana");
  EXPECT_EQ(filesMentionText("/srv/b.log", "/home/ana"), "@/srv/b.log");

  EXPECT_EQ(filesRecentName("/home/ana/src/a.c", "/home/ana"), "src/a.c");
  EXPECT_EQ(filesRecentName("/srv/b.log", "/home/ana"), "/srv/b.log");

  // A count of zero is left out together with its arrow.
  EXPECT_EQ(filesGitBranchLabel(QString("main"), 2, 0, "/r"), "branch main · ↑2");
  EXPECT_EQ(filesGitBranchLabel(QString("main"), 0, 3, "/r"), "branch main · ↓3");
  EXPECT_EQ(filesGitBranchLabel(QString("main"), 1, 3, "/r"), "branch main · ↑1 · ↓3");
  EXPECT_EQ(filesGitBranchLabel(std::nullopt, 0, 0, "/r"), "git status under /r");

  // The first character is the state in the index, the second the one in the work tree. The staged
  // diff is chosen only when the work tree has no change of its own.
  const GitFile both{u'M', u'M', "b.txt", "/r/b.txt"};
  const GitFile indexOnly{u'M', u' ', "b.txt", "/r/b.txt"};
  const GitFile worktree{u' ', u'M', "a.txt", "/r/a.txt"};
  EXPECT_FALSE(filesGitDiffStaged(both)) << "work-tree changes win";
  EXPECT_TRUE(filesGitDiffStaged(indexOnly));
  EXPECT_FALSE(filesGitDiffStaged(worktree));
}

TEST(PreviewRules, DurationsSizesNamesAndFolders) {
  EXPECT_EQ(fmtDuration(0), "00:00");
  EXPECT_EQ(fmtDuration(65'000), "01:05");
  // 3,661 seconds are one hour, one minute and one second; the hours appear only when there are
  // any.
  EXPECT_EQ(fmtDuration(3'661'000), "01:01:01");
  EXPECT_EQ(fmtDuration(90'000'000), "25:00:00") << "hours are not wrapped";
  // The size is 20 * 1024 * 1024 plus one byte, so a megabyte here is 1024 * 1024 bytes and the
  // extra byte is lost in rounding.
  EXPECT_EQ(tooLargeText("Image", 20971521), "Image too large to preview (20.0 MB).\nDownload it instead.");
  // Each refused character becomes one underscore and runs are not merged, so the space and the
  // bracket before the 1 give two.
  EXPECT_EQ(sanitizePreviewName("my clip (1).mp4"), "my_clip__1_.mp4");
  // The dots may stay because both slashes are replaced: the result is a single file name and
  // cannot lead to another folder.
  EXPECT_EQ(sanitizePreviewName(QStringLiteral("é/../x")), "__.._x");
  EXPECT_EQ(previewTempPath("/t", "/ferrox_preview_", 42, "a b.mov"), "/t/ferrox_preview_42_a_b.mov");
  EXPECT_EQ(revealFolderOf("/home/u/a.txt"), "/home/u");
  EXPECT_EQ(revealFolderOf("/a.txt"), "/");
  // A path without a slash has no folder to show, so the root is used.
  EXPECT_EQ(revealFolderOf("a.txt"), "/");
}

TEST(PreviewRules, DecodeTargetsAndDoubleTap) {
  // The target is the view's size times the pixel ratio: 390 * 3 = 1170 and 844 * 3 = 2532.
  EXPECT_EQ(previewDecodeTarget(QSizeF(390, 844), 3), (ImageDecodeTarget{1170, 2532}));
  // Each side is limited to 4096 by itself: 6000 is cut and 3000 stays, so the target does not
  // keep the view's proportions.
  EXPECT_EQ(previewDecodeTarget(QSizeF(1000, 500), 6), (ImageDecodeTarget{4096, 3000}));
  EXPECT_EQ(previewDecodeTarget(QSizeF(0, 500), 2), std::nullopt);
  // A ratio that is not a number gives no target, like an empty view.
  EXPECT_EQ(previewDecodeTarget(QSizeF(10, 10), std::nan("")), std::nullopt);
  EXPECT_EQ(ImageDecodeTarget({3, 4}).toString(), "ImageDecodeTarget(3 x 4)");

  const QTransform zoomed = zoomDoubleTapTarget(QTransform(), QPointF(100, 50), 2.5);
  // The tapped point must stay where it is: 2.5 * 100 - 150 = 100 and 2.5 * 50 - 75 = 50.
  EXPECT_EQ(zoomed, QTransform(2.5, 0, 0, 2.5, -150, -75));
  EXPECT_EQ(zoomDoubleTapTarget(zoomed, QPointF(10, 10), 2.5), QTransform()) << "a second tap goes back to fit";
  // A scale of 1.005 still counts as fit, so a tiny remainder of a pinch does not make the double
  // tap zoom out.
  EXPECT_EQ(zoomDoubleTapTarget(QTransform::fromScale(1.005, 1.005), QPointF(0, 0), 2.5).m11(), 2.5);
}

TEST(PreviewRules, LineIndexCheckpointsOnlyAtLineStarts) {
  EXPECT_EQ(largeTextGutterWidth(9), 40);
  EXPECT_EQ(largeTextGutterWidth(1'234'567), 80);
  EXPECT_EQ(largeTextGutterWidth(1'234'567'890'123), 96);
  // Lines of 300 KiB: every newline is past 256 KiB since the last checkpoint.
  const QByteArray line = QByteArray(300 * 1024, 'x') + '\n';
  // Three lines of 307,201 bytes each, then a last line without a newline.
  QByteArray file = line + line + line + "tail";
  LineIndex index;
  // Fed in odd pieces, as reads come.
  for (qsizetype at = 0; at < file.size(); at += 77777) index.feed(file.constData() + at, std::min<qsizetype>(77777, file.size() - at));
  // One checkpoint at the start of the file and one after each newline, at 307,201, 614,402 and
  // 921,603. The newlines fall inside the pieces fed, so the index has to carry its offset and
  // line from one feed to the next.
  ASSERT_EQ(index.checkpoints().size(), 4u);
  // The loop starts at 1 because the first checkpoint is at offset 0 and has no byte before it.
  for (size_t i = 1; i < index.checkpoints().size(); ++i) {
    const LineCheckpoint c = index.checkpoints()[i];
    EXPECT_EQ(c.line, qint64(i));
    EXPECT_EQ(file[c.offset - 1], '\n') << "checkpoint " << i << " starts a line";
  }
  EXPECT_EQ(index.finalLineCount(), 4);
  EXPECT_EQ(index.checkpointForLine(0), 0);
  EXPECT_EQ(index.checkpointForLine(2), 2);
  // A line past the end gives the last checkpoint, so the result can still be used as an index.
  EXPECT_EQ(index.checkpointForLine(99), 3);
  // Two lines without and with a final newline: 2 and 3 rows.
  LineIndex two;
  two.feed("a\nb", 3);
  EXPECT_EQ(two.finalLineCount(), 2);
  LineIndex three;
  three.feed("a\nb\n", 4);
  EXPECT_EQ(three.finalLineCount(), 3);
  LineIndex empty;
  // An index that was fed nothing has no rows, although any text without a newline has one.
  EXPECT_EQ(empty.finalLineCount(), 0);
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

// The colours applied to the blocks on screen only, in any order of screens, equal
// the whole-document highlighter's for every block coloured so far; block comments
// opened far above a screen included.
TEST(PreviewRules, VisibleBlockColoursMatchTheWholeDocumentHighlighter) {
  // Openers and closers of strings and comments are separate pieces, so a random text often leaves
  // one open across many lines, or closes one that was never opened.
  const char* const pieces[] = {"int", " x", " = ", "42", "0x1F", "\"s\\\"t\"", "'c'", "/*", "*/", "//", "#",
                                " return", " class", "`", "--", "<!--", "-->", "key: ", "+", "-", "@@", "\t"};
  const char* const languages[] = {"cpp", "python", "sql", "xml", "yaml", "diff", "haskell", "plaintext"};
  const auto formatAt = [](const QTextBlock& block, int pos) {
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
      if (pos >= r.start && pos < r.start + r.length) return r.format;
    return QTextCharFormat();
  };
  // Forty seeds over eight languages give each language five texts.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const QString language = QString::fromLatin1(languages[seed % std::size(languages)]);
    QString text;
    // Between 30 and 149 lines, each with zero to six pieces, so empty blocks occur too.
    const int lines = 30 + static_cast<int>(rng() % 120);
    for (int l = 0; l < lines; ++l) {
      for (int p = static_cast<int>(rng() % 7); p > 0; --p) text += QString::fromLatin1(pieces[rng() % std::size(pieces)]);
      // No newline follows the last line: it would add an empty block, and the block count would
      // no longer equal lines.
      if (l + 1 < lines) text += u'\n';
    }
    QTextDocument whole;
    whole.setPlainText(text);
    SourceHighlighter reference(language, &whole);
    reference.rehighlight();
    QTextDocument lazy;
    lazy.setPlainText(text);
    VisibleBlockHighlighter visible(language, &lazy);
    for (int step = 0; step < 12; ++step) {
      // The range covers one to twenty blocks and is cut at the last one. It may lie above, below
      // or across the ranges of earlier steps.
      const int first = static_cast<int>(rng() % static_cast<unsigned>(lines));
      const int last = std::min(lines - 1, first + static_cast<int>(rng() % 20));
      visible.highlight(lazy.findBlockByNumber(first), lazy.findBlockByNumber(last));
      // All blocks are compared after each step, not just the new ones, so a step that disturbs
      // colours set earlier is caught as well.
      for (int b = 0; b < lines; ++b) {
        const QTextBlock got = lazy.findBlockByNumber(b);
        const QTextBlock want = whole.findBlockByNumber(b);
        if (b >= first && b <= last) {
          ASSERT_TRUE(visible.isHighlighted(b)) << "seed " << seed;
        }
        // A block not yet coloured must have no formats at all: work done on the lines above a
        // screen must not leave colours there.
        if (!visible.isHighlighted(b)) {
          ASSERT_TRUE(got.layout()->formats().isEmpty()) << "seed " << seed << " block " << b;
          continue;
        }
        // A block's length includes its separator, which is no character of the text, hence the
        // minus one.
        for (int i = 0; i < got.length() - 1; ++i) {
          ASSERT_EQ(formatAt(got, i), formatAt(want, i))
              << "seed " << seed << " language " << language.toStdString() << " block " << b << " char " << i << ": "
              << got.text().toStdString();
        }
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
