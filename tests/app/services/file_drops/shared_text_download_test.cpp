// Shared texts into Markdown notes, and single web addresses into downloads, against
// the local test web server on the fake clock: HTML pages, named files in the three
// Content-Disposition forms, redirects, a refused HEAD, a nameless image, an endless
// body and a slow one, and a redirect to another scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "app/services/file_drops/file_drop_execution_service.h"
#include "app/services/file_drops/file_drop_text_items.h"
#include "app/services/file_drops/url_download.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"
#include "tests/peers/test_web_server.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

// A file that cannot be opened reads as empty, so a comparison with expected bytes fails for a
// missing file as well.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden files are included, so a partial download under a dotted name would not go unseen. Empty
// folders do not count, and a root that does not exist gives an empty list.
QStringList filesUnder(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) out << it.next();
  return out;
}

// Fixture that runs the real preparation of shared items against a local web server, with the
// app's folders moved to a temporary place. Network traffic is real while timeouts follow the fake
// clock; driven() brings the two together.
class SharedTextDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousRoot_ = AppFolders::overriddenRoot();
    AppFolders::overrideRoot(folders_.path());
    ASSERT_NE(web.listen(), 0);
    // Made after the root has been moved, so that the folders handed to it are the temporary ones.
    execution = std::make_unique<FileDropExecutionService>(fileDropFolders());
  }
  void TearDown() override {
    // The service ends while its folders still exist. Left to the destructor it would outlive
    // folders_, which is declared later and so destroyed first.
    execution.reset();
    AppFolders::overrideRoot(previousRoot_);
  }

  template <class T>
  // Real loopback traffic between small steps of the fake clock, so the bounds of a
  // download pass at once while no answer on the way outlasts its own.
  std::optional<T> driven(QCoro::Task<T> task, Millis step = Millis(20), Millis limit = Millis(300000)) {
    auto out = start(std::move(task));
    // The limit counts fake time, so a task that hangs ends the loop without minutes of real
    // waiting.
    const Millis until = clock.monotonic() + limit;
    while (!out->has_value() && clock.monotonic() < until) {
      // Gives the sockets up to 3 ms of real time before the clock moves on; without this pause
      // the timeouts would run out before any answer could arrive.
      if (waitFor([&] { return out->has_value(); }, 3)) break;
      const std::optional<Millis> due = clock.nextDue();
      // Moves to the next timer but by no more than one step: a timer 5000 ms away with a step of
      // 20 moves 20. The lower bound of 1 keeps the clock going when a timer is due at once, and
      // with no timer it moves a whole step.
      clock.advance(std::clamp(due.value_or(step), Millis(1), step));
    }
    // Empty here means the task never ended. A task may itself return an empty optional, so
    // callers check two layers.
    if (!out->has_value()) return std::nullopt;
    return std::move(**out);
  }

  // Sends one text through the service as a share of a single item. After a failure it reports the
  // reason and returns an empty list, so the size check in the test stops it before indexing. With
  // acceptsFiles false a web address is not downloaded.
  std::vector<PreparedDropItem> prepare(const QString& text, bool acceptsFiles = true,
                                        std::optional<QString> subject = std::nullopt, Millis step = Millis(20)) {
    SharedDropPayload payload;
    payload.payloadId = QStringLiteral("share-1");
    payload.receivedAt = QDateTime::fromMSecsSinceEpoch(clock.wallMillis());
    SharedDropItem item;
    item.kind = QStringLiteral("text");
    item.text = text;
    item.subject = std::move(subject);
    payload.items.push_back(item);
    auto out = driven(execution->prepareItems(payload, acceptsFiles, true, {}), step);
    EXPECT_TRUE(out.has_value());
    if (!out || !out->ok()) {
      ADD_FAILURE() << (out ? out->error().toStdString() : "never ended");
      return {};
    }
    return out->value();
  }

  // Declared first and so destroyed last: the server and the service may use time until their end.
  FakeClock clock;
  peers::TestWebServer web;
  std::unique_ptr<FileDropExecutionService> execution;

 private:
  QTemporaryDir folders_;
  QString previousRoot_;
};

TEST_F(SharedTextDownloadTest, WebAddressesBecomeTheirFileAndANote) {
  struct Case {
    const char* what;
    QString path;
    std::optional<QString> file;  // the downloaded name; none: note only
    QByteArray bytes;
    QStringList noteLines;  // lines the note must hold
    QStringList absentLines;
  };
  // The host without its port, since the file named after the host must not carry the port.
  const QString host = QUrl(web.url("/")).host();
  // What the server says decides the outcome, not the address alone. A page gives a note; other
  // content gives a file as well, and the note then names it. The resolved address is listed when
  // a redirect led elsewhere and left out when nothing changed.
  const Case cases[] = {
      {"an HTML page gives only a note", "/page.html", std::nullopt, {}, {},
       {"- Resolved URL:", "- Downloaded file:", "- MIME type:"}},
      {"a PDF named by Content-Disposition", "/files/report", QStringLiteral("Report 2024.pdf"),
       peers::TestWebServer::pdfBytes(), {"- Downloaded file: `Report 2024.pdf`", "- MIME type: `application/pdf`"},
       {"- Resolved URL:"}},
      {"a redirect lists the resolved address", "/moved", QStringLiteral("Report 2024.pdf"),
       peers::TestWebServer::pdfBytes(), {"- Resolved URL: " + web.url("/files/report")}, {}},
      {"a refused HEAD falls back to GET", "/no-head/notes.txt", QStringLiteral("notes.txt"),
       peers::TestWebServer::textBytes(), {"- MIME type: `text/plain`"}, {}},
      {"the extended form's %20 is a blank", "/files/extended", QStringLiteral("My Receipt.pdf"),
       peers::TestWebServer::pdfBytes(), {}, {}},
      {"the bare form", "/files/bare", QStringLiteral("plain.pdf"), peers::TestWebServer::pdfBytes(), {}, {}},
      {"a nameless image is named after the host", "/images/", host + ".png", peers::TestWebServer::pngBytes(), {}, {}},
      {"a redirect to another scheme is not followed", "/to-file", std::nullopt, {}, {}, {"- Downloaded file:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString address = web.url(c.path);
    // No bound is under test here: the clock crawls, so a loaded machine's slow
    // loopback answers (a redirect is three exchanges) stay inside every limit.
    const std::vector<PreparedDropItem> items = prepare(address, true, std::nullopt, Millis(1));
    // A download comes as two items, the file and then its note; without one there is just the
    // note.
    ASSERT_EQ(items.size(), c.file ? 2u : 1u);
    if (c.file) {
      EXPECT_EQ(items[0].kind, FileDropContentKind::file);
      EXPECT_EQ(items[0].filename, *c.file);
      EXPECT_EQ(readAll(items[0].localPath), c.bytes);
      EXPECT_EQ(items[0].sizeBytes, c.bytes.size());
    }
    // The note is last in both forms, so this works whether or not a file precedes it.
    const PreparedDropItem& note = items.back();
    EXPECT_EQ(note.kind, FileDropContentKind::url);
    EXPECT_EQ(note.contentType, "text/markdown");
    const QString markdown = QString::fromUtf8(readAll(note.localPath));
    // The closing block holds the address as it was shared, even after a redirect.
    EXPECT_TRUE(markdown.endsWith("```text\n" + address + "\n```\n")) << markdown.toStdString();
    // Needed lines are matched whole, with a newline on both sides; unwanted ones are searched by
    // their beginning, whatever might follow.
    for (const QString& line : c.noteLines) EXPECT_TRUE(markdown.contains("\n" + line + "\n")) << line.toStdString();
    for (const QString& line : c.absentLines) EXPECT_FALSE(markdown.contains(line)) << line.toStdString();
  }
}

TEST_F(SharedTextDownloadTest, PlainTextsAndTextOnlySetsDownloadNothing) {
  // Emptied once, so the check further down covers both shares.
  web.hub().clearRequests();
  // Words around the address make this a text, not a single web address, so nothing may be
  // fetched.
  const std::vector<PreparedDropItem> words = prepare("see " + web.url("/files/report") + " later today please");
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].kind, FileDropContentKind::text);
  // The name comes from the text, with each run of other characters turned into one dash. The port
  // is worked out because it can differ from run to run.
  EXPECT_EQ(words[0].filename, "see-http-127-0-0-1-" + QString::number(QUrl(web.url("/")).port()) + "-files-report-later-today-please.md");
  const std::vector<PreparedDropItem> textOnly = prepare(web.url("/files/report"), false);
  ASSERT_EQ(textOnly.size(), 1u);
  EXPECT_EQ(textOnly[0].kind, FileDropContentKind::url);
  // Not even a HEAD may go out when a set takes no files.
  EXPECT_TRUE(web.hub().requests().empty());

  // A subject with "#" is escaped in the heading only; a second note of one title
  // gets the next free name instead of replacing the first.
  const std::vector<PreparedDropItem> first = prepare("body one", true, QStringLiteral("Plan #1\nnext"));
  const std::vector<PreparedDropItem> second = prepare("body two", true, QStringLiteral("Plan #1\nnext"));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].filename, "plan-1-next.md");
  EXPECT_EQ(second[0].filename, "plan-1-next-2.md");
  // The line break in the subject becomes a blank, or the heading would end after "#1".
  EXPECT_TRUE(readAll(first[0].localPath).startsWith("# Plan \\#1 next\n\n- Shared at: "));
  EXPECT_TRUE(readAll(first[0].localPath).contains("body one"));
  // The hash follows the content: same title, different bodies, different hashes.
  EXPECT_NE(first[0].contentHash, second[0].contentHash);
}

TEST_F(SharedTextDownloadTest, BodiesAreBoundedInSizeAndTimeAndLeaveNothingBehind) {
  // A folder of its own, so that whatever is found in it later was left by these downloads.
  const QString root = AppFolders::temporary() + "/bounded";
  UrlDownloadLimits small;
  // 1 << 20 is 1048576 bytes, small enough to pass quickly on loopback.
  small.maxBytes = 1 << 20;
  const auto endless = driven(downloadUrlIfFile(web.url("/endless"), root, small));
  ASSERT_TRUE(endless.has_value());
  // The outer optional says the download ended, the inner one that it gave no file.
  EXPECT_FALSE(endless->has_value());
  // The server wrote more than the bound, which shows that the size ended the download and not an
  // early refusal.
  EXPECT_GT(web.hub().endlessBytesWritten(), small.maxBytes);
  // The part already received must be gone as well.
  EXPECT_TRUE(filesUnder(root).isEmpty()) << filesUnder(root).join(",").toStdString();

  // A body slower than the whole download may take; the default bound is 120 s.
  EXPECT_EQ(UrlDownloadLimits{}.total, Millis(120000));
  UrlDownloadLimits brief;
  // The delay of 4000 ms below outlasts these 3000 ms, while the 1500 ms of the last case stay
  // within them; the other limits keep their defaults.
  brief.total = Millis(3000);
  web.slowBodyDelay = Millis(4000);
  const auto slow = driven(downloadUrlIfFile(web.url("/slow.bin"), root, brief), Millis(50));
  ASSERT_TRUE(slow.has_value());
  EXPECT_FALSE(slow->has_value());
  EXPECT_TRUE(filesUnder(root).isEmpty());

  // The same slow body within the bound arrives whole.
  web.slowBodyDelay = Millis(1500);
  const auto patient = driven(downloadUrlIfFile(web.url("/slow.bin"), root, brief), Millis(50));
  ASSERT_TRUE(patient.has_value());
  ASSERT_TRUE(patient->has_value());
  // All 4096 bytes are compared, so a body cut short would fail.
  EXPECT_EQ(readAll((*patient)->localPath), QByteArray(4096, 's'));
}

// Each download gets a folder of its own even when the clock has not moved since the
// last one, so a second download of the same name is not refused its file.
TEST_F(SharedTextDownloadTest, DownloadsAtTheSameMomentGetFoldersOfTheirOwn) {
  const QString root = AppFolders::temporary() + "/same-moment";
  std::vector<QString> paths;
  for (int i = 0; i < 3; ++i) {
    // Started directly and not through driven(), which would move the clock and so part the
    // moments this test needs to be equal.
    auto fetch = start(downloadUrlIfFile(web.url("/files/report"), root));
    ASSERT_TRUE(waitFor([&] { return fetch->has_value(); }, 20000));  // the clock stands still
    ASSERT_TRUE(fetch->value().has_value()) << "download " << i;
    EXPECT_EQ(readAll((*fetch)->value().localPath), peers::TestWebServer::pdfBytes());
    paths.push_back((*fetch)->value().localPath);
  }
  // A set drops equal paths, so 3 entries mean three different places.
  EXPECT_EQ(std::set<QString>(paths.begin(), paths.end()).size(), 3u);
}

TEST(SharedTextRules, NamesTitlesAndRedirects) {
  // The extended form wins over a plain filename in the same header and has its %20 decoded. The
  // key is matched in any case, blanks inside the quotes are trimmed, and a bare value ends at the
  // semicolon.
  const std::pair<const char*, std::optional<QString>> dispositions[] = {
      {"attachment; filename*=UTF-8''a%20b.pdf; filename=\"x.pdf\"", QStringLiteral("a b.pdf")},
      {"attachment; FILENAME=\" quoted name.txt \"", QStringLiteral("quoted name.txt")},
      {"inline; filename=bare.csv; size=3", QStringLiteral("bare.csv")},
      {"inline", std::nullopt},
  };
  for (const auto& [header, name] : dispositions) EXPECT_EQ(filenameFromContentDisposition(header), name) << header;
  // The path ends in "/" and offers no name, so the host is used, with an extension taken from the
  // content type.
  EXPECT_EQ(filenameForUrlDownload(QUrl("https://h.example/dir/"), std::nullopt, QStringLiteral("image/png")), "h.example.png");
  // The %2F decodes to a slash and is then replaced, so a name cannot reach into another folder.
  EXPECT_EQ(filenameForUrlDownload(QUrl("https://h.example/a%2Fb%20c"), std::nullopt, std::nullopt), "a-b c");
  // A name from the header goes through the same replacement: each slash becomes a dash and the
  // dots stay, giving one plain name.
  EXPECT_EQ(filenameForUrlDownload(QUrl("https://h.example/"), QStringLiteral("filename=\"../../x\""), std::nullopt), "..-..-x");

  // A redirect may keep https or move up to it. Going from https down to http is refused, and so
  // is leaving the web for a local file.
  EXPECT_TRUE(allowsDownloadRedirect(QUrl("http://a/"), QUrl("https://b/")));
  EXPECT_TRUE(allowsDownloadRedirect(QUrl("https://a/"), QUrl("https://b/")));
  EXPECT_FALSE(allowsDownloadRedirect(QUrl("https://a/"), QUrl("http://b/")));
  EXPECT_FALSE(allowsDownloadRedirect(QUrl("http://a/"), QUrl("file:///etc/passwd")));

  // Blanks around the address are ignored, but a second word, another scheme or an empty host
  // means it is not a single web address.
  EXPECT_TRUE(isSingleWebAddress("  https://example.com/x.pdf "));
  EXPECT_FALSE(isSingleWebAddress("https://example.com/x.pdf now"));
  EXPECT_FALSE(isSingleWebAddress("ftp://example.com/x"));
  EXPECT_FALSE(isSingleWebAddress("https:///nohost"));
  // Letter case, outer blanks and parameters after the semicolon do not matter.
  EXPECT_TRUE(isHtmlContentType(QStringLiteral(" Application/XHTML+XML ; q=1")));

  // An address is titled by its host and the last part of its path; "docs" in between is dropped.
  EXPECT_EQ(titleForSharedText("https://example.com/docs/guide.pdf", std::nullopt, true), "example.com guide.pdf");
  // Plain text gives its first eight words, so "nine" is cut.
  EXPECT_EQ(titleForSharedText("one two three four five six seven eight nine", std::nullopt, false),
            "one two three four five six seven eight");
  EXPECT_EQ(titleForSharedText("   ", std::nullopt, false), "shared-text");
  // A subject comes before the text and is trimmed; blank text without a subject falls back to
  // "shared-text".
  EXPECT_EQ(titleForSharedText("x", QStringLiteral("  Subj  "), false), "Subj");
  // The title is made fit for one heading line: its line break becomes a blank and "#" is escaped.
  const QString note = markdownForSharedText(SharedTextNote{.title = "T\n#", .text = "body"});
  EXPECT_TRUE(note.startsWith("# T \\#\n"));
  EXPECT_TRUE(note.endsWith("```text\nbody\n```\n"));
}

}  // namespace
}  // namespace wendrake
