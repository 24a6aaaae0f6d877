// The preview sheet against the test daemon's real files: what each kind of file
// shows, the size limits, the temporary copies, the save (exact bytes, the question
// before overwriting a changed file, a dropped connection) and pictures of each view.
#include <QCryptographicHash>
#include <QLabel>
#include <QScrollBar>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTcpServer>
#include <QHostAddress>
#include <QFile>

#include "app/components/zoomable_image.h"
#include "app/screens/files/file_preview_markdown.h"
#include "app/screens/files/large_text_file_viewer.h"
#include "app/services/storage/storage_maintenance.h"
#include "app/utils/files_size.h"
#include "runtime/async/spawn.h"
#include "tests/app/screens/files/preview/preview_fixture.h"
#include "tests/peers/sample_home.h"

namespace wendrake {
namespace {

using testing::kMiB;

// Each case writes files under the fixture's root, opens one of them in the preview sheet, and
// lets drive() or settledSheet() run the program until the sheet reaches the awaited state. The
// expectations then read the sheet's body key, flags, errors and child widgets, the request log in
// `files`, the fake players, and the bytes on disk. The sheet works asynchronously, so a value is
// read only after a wait that proves it has arrived. Faults, player failures and daemon
// capabilities are set before the step they are meant to affect. A case that opens several files
// closes the sheet between them, and paths needed after a close are copied first.
class FilePreviewSheetTest : public testing::PreviewFixture {};

TEST_F(FilePreviewSheetTest, WhatEachFileShows) {
  writeLocal(root + "/.gitignore", "build/\n*.o\n");
  writeLocal(root + "/Dockerfile", "FROM debian:12\nRUN true\n");
  writeLocal(root + "/LICENSE", "Permission is hereby granted\n");
  writeLocal(root + "/web.gitignore", "node_modules\n");
  // Nothing in an empty file without an extension can be taken for text, so it gets the generic
  // card, while the equally empty empty.txt below is shown as text because of its name.
  writeLocal(root + "/blob", "");
  writeLocal(root + "/zeros.bin", QByteArray(100, '\0'));
  writeLocal(root + "/empty.txt", "");
  writeLocal(root + "/main.py", "def f():\n    return 1\n");
  writeLocal(root + "/notes.md", "# Notes\n\nline\n");
  QDir().mkpath(root + "/folder");
  // `body` is the expected body key. `sniffed` marks files accepted as text by their content
  // because the name did not settle it: LICENSE is sniffed, web.gitignore is recognised without
  // that. `edit` tells whether the edit button is offered, which in these rows goes with every
  // text body and with no generic or directory one.
  struct Row {
    const char* name;
    const char* body;
    bool sniffed;
    bool edit;
  } rows[] = {
      {".gitignore", "plain:wrap", true, true},
      {"Dockerfile", "plain:wrap", true, true},
      {"LICENSE", "plain:wrap", true, true},
      {"web.gitignore", "highlight:wrap", false, true},
      {"blob", "generic", false, false},
      {"zeros.bin", "generic", false, false},
      {"empty.txt", "plain:wrap", false, true},
      {"main.py", "highlight:wrap", false, true},
      {"notes.md", "markdown", false, true},
      {"folder", "directory", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    open({.path = root + "/" + r.name});
    // A failed ASSERT leaves the whole test, so the rows after a sheet that does not settle are
    // not checked; the trace above names the row.
    ASSERT_TRUE(settledSheet());
    EXPECT_EQ(sheet->bodyKey(), r.body);
    EXPECT_EQ(sheet->sniffedAsText(), r.sniffed);
    EXPECT_EQ(sheet->editButtonShown(), r.edit);
    EXPECT_EQ(sheet->modeToggleShown(), QString(r.name) == "notes.md");
    sheet->closeSheet();
    harness->settle();
  }
  // The generic card shows the size; a caller's size stands in for a stat of 0.
  open({.path = root + "/blob"});
  ASSERT_TRUE(settledSheet());
  EXPECT_EQ(sheet->findChild<QLabel*>("preview-generic-size")->text(), "0 B");
  sheet->closeSheet();
  open({.path = root + "/blob", .size = 5000});
  // The file on disk is still empty. The wait is for the caller's 5000 to stand as the effective
  // size, and the subtitle is then built from the same number.
  ASSERT_TRUE(drive([&] { return sheet->effectiveSize() == 5000; }));
  EXPECT_EQ(sheet->headerSubtitle(), _fmtSize(5000) + " · " + root + "/blob");
  sheet->closeSheet();
}

TEST_F(FilePreviewSheetTest, MarkdownAtALineStartsInSourceAndLargeTextGoesToTheViewer) {
  QByteArray lines;
  for (int i = 1; i <= 80; ++i) lines += "line " + QByteArray::number(i) + "\r\n";
  writeLocal(root + "/notes.md", lines);
  open({.path = root + "/notes.md", .initialLine = 40});
  ASSERT_TRUE(settledSheet());
  EXPECT_EQ(sheet->mode(), PreviewMode::source);
  EXPECT_EQ(sheet->bodyKey(), "lines:wrap");
  auto* view = sheet->findChild<QPlainTextEdit*>("preview-lines");
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->toPlainText().contains('\r')) << "carriage returns dropped in the numbered view";
  ASSERT_TRUE(drive([&] { return view->verticalScrollBar()->value() == 36; })) << "line 40 is the fourth row";
  harness->renderToPng("preview-lines-at-40");
  sheet->setMode(PreviewMode::review);
  EXPECT_EQ(sheet->bodyKey(), "markdown") << "the toggle still reaches the rendered view";
  sheet->closeSheet();

  // This is 2,097,153 bytes, one more than 2 MiB, and already counts as too large. The file is
  // Markdown, so the mode toggle stays, but both modes must lead to the same large text view.
  writeLocal(root + "/big.md", QByteArray(2 * kMiB + 1, 'x'));
  open({.path = root + "/big.md"});
  ASSERT_TRUE(drive([&] { return sheet->tooLarge(); }));
  EXPECT_TRUE(sheet->modeToggleShown());
  EXPECT_FALSE(sheet->editButtonShown());
  EXPECT_EQ(sheet->bodyKey(), "large:wrap") << "review of a too-large file";
  sheet->setMode(PreviewMode::source);
  EXPECT_EQ(sheet->bodyKey(), "large:wrap");
  EXPECT_NE(sheet->findChild<LargeTextFileViewer*>("large-text-viewer"), nullptr);
  sheet->closeSheet();
}

TEST_F(FilePreviewSheetTest, ImageLimitsAgainstRealFiles) {
  // With the daemon's previews off, the picture has to come through FileRead, which is what the
  // limit and the request count below are about.
  files->setPreviews(false);
  // 20971520 is 20 * 1024 * 1024. A file of exactly that size is still shown, and one more byte is
  // refused; the message still says 20.0 MB because the extra byte vanishes in the rounding.
  QByteArray exact = QByteArray(20971520, 'x');
  writeLocal(root + "/exact.png", exact);
  writeLocal(root + "/over.png", exact + "y");
  open({.path = root + "/exact.png"});
  // Waiting for either the bytes or an error ends the wait on failure too, and the size check
  // below then tells the two apart.
  ASSERT_TRUE(drive([&] { return !sheet->imageBytes().isEmpty() || sheet->imageError(); }, Millis(600000)));
  EXPECT_EQ(sheet->imageBytes().size(), 20971520);
  EXPECT_EQ(sheet->bodyKey(), "image");
  sheet->closeSheet();
  // The request log keeps the reads of the first picture, so the refusal is checked against this
  // count and not against zero.
  const size_t readsBefore = files->requestsOfType("FileRead").size();
  open({.path = root + "/over.png"});
  ASSERT_TRUE(drive([&] { return sheet->imageError().has_value(); }));
  EXPECT_EQ(*sheet->imageError(), "Image too large to preview (20.0 MB).\nDownload it instead.");
  EXPECT_EQ(files->requestsOfType("FileRead").size(), readsBefore) << "refused unread";
  sheet->closeSheet();
}

TEST_F(FilePreviewSheetTest, DaemonPreviewReplacesTheSizeAndPictureZooms) {
  ASSERT_TRUE(peers::writeSampleHome(root, nullptr, peers::SampleHomeOptions{.logBytes = 1024}));
  files->setPreviews(true);
  // The client learns of the daemon's previews when it signs in.
  peers::DaemonAuthOk ok = daemon.authOk();
  ok.capabilities = QStringList{"file-image-preview-cache"};
  // The new answer must be in place before the connection is dropped, or the next sign-in would
  // still carry the old capabilities.
  daemon.setAuthOk(ok);
  disconnect();
  ASSERT_TRUE(connected());
  // The size given here is wrong on purpose. Unlike the empty blob above, this file has a real
  // size, and that one must win.
  open({.path = root + "/sunrise.png", .size = 10});
  ASSERT_TRUE(drive([&] { return sheet->bodyKey() == "image"; }));
  EXPECT_EQ(sheet->effectiveSize(), QFileInfo(root + "/sunrise.png").size());
  EXPECT_TRUE(files->requestsOfType("FileRead").empty()) << "the daemon's preview spares the read";
  auto* image = sheet->findChild<ZoomableImage*>("zoomable-image");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->decoded());
  image->doubleTapAt(QPointF(100, 50));
  // The zoom keeps the tapped point in place: x is 2.5 * 100 - 150 = 100 and y is 2.5 * 50 - 75 =
  // 50.
  ASSERT_TRUE(drive([&] { return image->matrix() == QTransform(2.5, 0, 0, 2.5, -150, -75); }));
  harness->renderToPng("preview-image-zoomed");
  sheet->closeSheet();
}

TEST_F(FilePreviewSheetTest, PdfIsCopiedShownAndRemovedAndAGrowingOneIsRefused) {
  ASSERT_TRUE(peers::writeSampleHome(root, nullptr, peers::SampleHomeOptions{.logBytes = 1024}));
  open({.path = root + "/notes.pdf"});
  ASSERT_TRUE(drive([&] { return sheet->bodyKey() == "pdf" || sheet->pdfError(); }));
  ASSERT_EQ(sheet->bodyKey(), "pdf");
  const QString copy = sheet->pdfFile();
  EXPECT_TRUE(QFileInfo(copy).fileName().startsWith("ferrox_pdf_preview_"));
  EXPECT_TRUE(copy.startsWith(AppFolders::temporary()));
  EXPECT_EQ(readLocal(copy), readLocal(root + "/notes.pdf"));
  harness->renderToPng("preview-pdf");
  sheet->closeSheet();
  EXPECT_TRUE(drive([&] { return !QFile::exists(copy); })) << "the copy goes with the sheet";

  // Small when opened, then past 100 MiB while it is read (a sparse file).
  writeLocal(root + "/grow.pdf", QByteArray(kMiB, 'p'));
  open({.path = root + "/grow.pdf"});
  ASSERT_TRUE(drive([&] { return !files->requestsOfType("FileRead").empty(); }));
  QFile grow(root + "/grow.pdf");
  ASSERT_TRUE(grow.resize(101 * kMiB));
  ASSERT_TRUE(drive([&] { return sheet->pdfError().has_value(); }, Millis(900000)));
  EXPECT_EQ(*sheet->pdfError(), "Bad state: PDF is too large to preview here");
  // Checked before the sheet is closed, so it is the refusal itself that must have removed the
  // partial copy.
  EXPECT_TRUE(sheet->pdfTempFile().isEmpty());
  EXPECT_TRUE(previewCopies().isEmpty());
  sheet->closeSheet();
}

TEST_F(FilePreviewSheetTest, ClosingDuringAVideoDownloadLeavesNoPlayerAndNoFile) {
  writeLocal(root + "/clip.mp4", pattern(4 * kMiB, 3));
  files->faults().bytesPerSecond = 4 * kMiB;  // about a second of fake time
  open({.path = root + "/clip.mp4"});
  // Some progress proves that the download has begun, so the close below falls in the middle of
  // it.
  ASSERT_TRUE(drive([&] { return sheet->mediaProgress() > 0; }));
  const QString copy = sheet->videoTempFile();
  EXPECT_TRUE(QFileInfo(copy).fileName().startsWith("ferrox_preview_"));
  sheet->closeSheet();
  harness->settle();
  // The read runs on; nothing is played and nothing stays.
  const size_t reads = 16;
  ASSERT_TRUE(drive([&] { return files->requestsOfType("FileRead").size() >= reads; }));
  // The condition is never true, so each call runs for its full 200 ms, four seconds in all,
  // giving a late player time to turn up.
  for (int i = 0; i < 20; ++i) drive([] { return false; }, Millis(200));
  EXPECT_EQ(players->created, 0);
  StorageMaintenance::sweepFolder(AppFolders::temporary(), std::nullopt);
  EXPECT_TRUE(previewCopies().isEmpty());

  // Played to the end here: a fake player, looping.
  files->faults().bytesPerSecond.reset();
  open({.path = root + "/clip.mp4"});
  ASSERT_TRUE(drive([&] { return sheet->bodyKey() == "video"; }));
  EXPECT_EQ(players->alive, 1);
  EXPECT_TRUE(static_cast<testing::FakeMediaPlayer*>(sheet->videoPlayer())->looping);
  EXPECT_TRUE(sheet->videoPlayer()->playing());
  sheet->closeSheet();
  EXPECT_TRUE(drive([&] { return players->alive == 0 && previewCopies().isEmpty(); }));
}

TEST_F(FilePreviewSheetTest, AudioPlaysRestartsAndShowsThePlayersError) {
  writeLocal(root + "/song.ogg", pattern(4096, 1));
  open({.path = root + "/song.ogg"});
  ASSERT_TRUE(drive([&] { return sheet->bodyKey() == "audio"; }));
  MediaPlayer* player = sheet->audioPlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(sheet->findChild<QLabel*>("preview-audio-duration")->text(), "01:05");
  sheet->_toggleAudioPlayback();
  EXPECT_TRUE(player->playing());
  // The signal is sent by hand and the fake player still counts as playing. The next toggle
  // therefore pauses, and only the one after it starts again from zero.
  emit player->completed();
  sheet->_toggleAudioPlayback();  // pauses
  sheet->_toggleAudioPlayback();  // at the end: from zero
  EXPECT_EQ(player->positionMs(), 0);
  EXPECT_TRUE(player->playing());
  sheet->_seekAudio(0.5);
  // The duration is 65 seconds, so half of it is 32,500 ms. The label drops the half second and
  // shows 00:32.
  EXPECT_EQ(player->positionMs(), 32'500);
  EXPECT_EQ(sheet->findChild<QLabel*>("preview-audio-position")->text(), "00:32");
  harness->renderToPng("preview-audio");
  sheet->closeSheet();

  players->failWith = QString("No audio output device");
  open({.path = root + "/song.ogg"});
  ASSERT_TRUE(drive([&] { return sheet->audioError().has_value(); }));
  EXPECT_EQ(*sheet->audioError(), "No audio output device");
  sheet->closeSheet();
}

// The editor takes the keys when it opens, and a click anywhere in it, below a short
// text too, gives them back.
TEST_F(FilePreviewSheetTest, AClickBelowTheTextGivesTheEditorTheKeys) {
  writeLocal(root + "/short.txt", "one line\n");
  open({.path = root + "/short.txt"});
  ASSERT_TRUE(settledSheet());
  harness->window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness->window()));
  // A widget has the keyboard focus only while its window is active, so without this the
  // hasFocus() checks could fail whatever the editor does.
  QApplication::setActiveWindow(&harness->window());
  sheet->_enterEditMode();
  ASSERT_TRUE(drive([&] { return sheet->editBuffer() && sheet->editBuffer()->isVisible(); }));
  QPlainTextEdit* editor = sheet->editBuffer();
  EXPECT_TRUE(drive([&] { return editor->hasFocus(); })) << "the editor takes the keys when it opens";
  // The keys are somewhere else first.
  auto* elsewhere = new QLineEdit(sheet);
  // A child added to a parent that is already visible stays hidden until it is shown, and a hidden
  // widget cannot take the focus.
  elsewhere->show();
  elsewhere->setFocus();
  ASSERT_FALSE(editor->hasFocus());
  QWidget* viewport = editor->viewport();
  // The viewport, not the editor around it, receives the mouse. Eight pixels above its bottom edge
  // is far below the short text.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, viewport->height() - 8));
  EXPECT_TRUE(editor->hasFocus());
  QTest::keyClicks(editor, "x");
  // The text ends with a line break, so its last line is empty; the click puts the cursor there
  // and the x lands after the break.
  EXPECT_EQ(editor->toPlainText(), "one line\nx");
  sheet->closeSheet();
}

TEST_F(FilePreviewSheetTest, SaveWritesExactlyTheBufferAndAsksAboutChangesOnTheMachine) {
  const QString path = root + "/long.txt";
  // The old text is 204,810 bytes and the new one 6. A save that wrote over the start without
  // shortening the file would leave the old tail, which the hash comparison catches.
  writeLocal(path, QByteArray(200 * 1024, 'L') + "\nold tail\n");
  open({.path = path});
  ASSERT_TRUE(settledSheet());
  sheet->_enterEditMode();
  ASSERT_NE(sheet->editBuffer(), nullptr);
  EXPECT_FALSE(sheet->isDirty());
  sheet->editBuffer()->setPlainText("short\n");
  EXPECT_TRUE(sheet->isDirty());
  EXPECT_NE(sheet->findChild<QWidget*>("preview-save"), nullptr);
  spawn(sheet->_save(), "test");
  ASSERT_TRUE(drive([&] { return !sheet->saving() && !sheet->editing(); }));
  EXPECT_EQ(QCryptographicHash::hash(readLocal(path), QCryptographicHash::Sha256),
            QCryptographicHash::hash(QByteArray("short\n"), QCryptographicHash::Sha256));
  EXPECT_EQ(messages, QStringList{"Saved long.txt"});
  EXPECT_EQ(listing(root), QStringList{"long.txt"}) << "no temporary file left";

  // Changed on the machine after loading: asked, and Cancel keeps the machine's text.
  int asked = 0;
  bool answer = false;
  // `answer` is captured by reference, so the same handler says no to the first question and yes
  // to the second.
  sheet->confirmOverwrite = [&](QWidget*) -> QCoro::Task<bool> {
    ++asked;
    co_return answer;
  };
  sheet->_enterEditMode();
  sheet->editBuffer()->setPlainText("mine\n");
  // Written after edit mode was entered, so the sheet still holds the earlier state of the file.
  // The length goes from 6 to 15 bytes, so the change does not show in the time alone.
  writeLocal(path, "theirs, longer\n");
  spawn(sheet->_save(), "test");
  // Only the end of the save is awaited here, because a declined save stays in edit mode.
  ASSERT_TRUE(drive([&] { return !sheet->saving(); }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(readLocal(path), "theirs, longer\n");
  EXPECT_TRUE(sheet->editing()) << "the edits stay";
  answer = true;
  spawn(sheet->_save(), "test");
  ASSERT_TRUE(drive([&] { return !sheet->saving() && !sheet->editing(); }));
  // Declining once settles nothing: the file still differs from what was loaded, so the second
  // save asks again.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(readLocal(path), "mine\n");
  sheet->closeSheet();
}

TEST_F(FilePreviewSheetTest, ADroppedConnectionDuringTheSaveLeavesOneWholeFileAndNoTemporary) {
  const QString path = root + "/keep.txt";
  // Base64 turns the pattern into plain ASCII, 409,600 characters of it, so the file opens as
  // editable text.
  const QByteArray old = pattern(300 * 1024, 9).toBase64();
  writeLocal(path, old);
  reconnectForReal = true;
  open({.path = path});
  ASSERT_TRUE(settledSheet());
  sheet->_enterEditMode();
  const QString edited = QString(QByteArray(150 * 1024, 'n')) + "\n";
  sheet->editBuffer()->setPlainText(edited);
  // The edited text is 153,601 bytes, so a drop after 71,680 falls well inside the write. It is
  // set only after loading.
  files->faults().dropAfterWriteBytes = 70 * 1024;
  spawn(sheet->_save(), "test");
  ASSERT_TRUE(drive([&] { return !sheet->saving(); }));
  const QByteArray now = readLocal(path);
  // Either outcome is allowed, since the save may fail or finish over a new connection.
  EXPECT_TRUE(now == old || now == edited.toUtf8()) << "never a mix of both";
  EXPECT_EQ(listing(root), QStringList{"keep.txt"});
  sheet->closeSheet();
}

// A README from someone else's repository must not make the client call out: web
// pictures, loopback ones included, are never asked for and show their alt text
// (pictures beside the file on its machine load: see the README below).
TEST_F(FilePreviewSheetTest, MarkdownPicturesComeOnlyFromTheFilesOwnMachine) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  const QString web = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
  writeLocal(root + "/web.md", QStringLiteral("![tracker](%1/t.png) ![probe](https://127.0.0.1:%2/p.png)\n")
                                   .arg(web)
                                   .arg(listener.serverPort())
                                   .toUtf8());
  open({.path = root + "/web.md"});
  ASSERT_TRUE(settledSheet());
  auto* md = sheet->findChild<MarkdownPreviewView*>("preview-markdown");
  ASSERT_NE(md, nullptr);
  // No picture is pending before the text has been parsed either, so the count of two is needed to
  // know that both were seen.
  ASSERT_TRUE(drive([&] { return md->images().size() == 2 && md->pendingImages() == 0; }));
  for (const auto& [source, image] : md->images()) EXPECT_EQ(image.state, MarkdownPreviewView::ImageState::failed) << source.toStdString();
  EXPECT_EQ(md->images().at(web + "/t.png").alt, "tracker");
  // An incoming connection is noticed only when events are processed, so they run once more before
  // the listener is asked.
  harness->settle();
  EXPECT_FALSE(listener.hasPendingConnections()) << "a web picture was asked for";
  sheet->closeSheet();
}

TEST_F(FilePreviewSheetTest, PicturesOfTheTextViews) {
  ASSERT_TRUE(peers::writeSampleHome(root, nullptr, peers::SampleHomeOptions{.logBytes = 1024}));
  writeLocal(root + "/server.py",
             "# A tiny server\nimport http.server\n\nPORT = 8080\n\n"
             "def main():\n    \"\"\"Serve the folder.\"\"\"\n    handler = http.server.SimpleHTTPRequestHandler\n"
             "    with http.server.HTTPServer((\"\", PORT), handler) as s:\n        s.serve_forever()\n");
  open({.path = root + "/server.py"});
  ASSERT_TRUE(settledSheet());
  EXPECT_EQ(sheet->bodyKey(), "highlight:wrap");
  harness->renderToPng("preview-highlighted-source");
  sheet->closeSheet();

  open({.path = root + "/README.md"});
  ASSERT_TRUE(settledSheet());
  auto* md = sheet->findChild<MarkdownPreviewView*>("preview-markdown");
  ASSERT_NE(md, nullptr);
  ASSERT_TRUE(drive([&] { return md->images().size() == 1 && md->pendingImages() == 0; }));
  EXPECT_EQ(md->images().begin()->second.state, MarkdownPreviewView::ImageState::ready);
  harness->renderToPng("preview-readme-rendered");
  sheet->closeSheet();

  // Three ways to fail: a file that does not exist, data that is not valid base64, and a data
  // address without the comma before its content. Each must end as failed and not stay pending.
  writeLocal(root + "/odd.md", "![gone](missing.png) ![bad](data:image/png;base64,@@) ![](data:nocomma)\n");
  open({.path = root + "/odd.md"});
  ASSERT_TRUE(settledSheet());
  md = sheet->findChild<MarkdownPreviewView*>("preview-markdown");
  ASSERT_TRUE(drive([&] { return md->images().size() == 3 && md->pendingImages() == 0; }));
  for (const auto& [source, image] : md->images()) EXPECT_EQ(image.state, MarkdownPreviewView::ImageState::failed) << source.toStdString();
  EXPECT_EQ(md->images().at("missing.png").alt, "gone");
  sheet->closeSheet();

  // The length is given because the first byte is zero; without it the literal would be read as an
  // empty string.
  writeLocal(root + "/data.bin", QByteArray("\x00\x01\x02\x03", 4));
  open({.path = root + "/data.bin"});
  ASSERT_TRUE(settledSheet());
  EXPECT_EQ(sheet->bodyKey(), "generic");
  harness->renderToPng("preview-generic-card");
  sheet->closeSheet();
}

}  // namespace
}  // namespace wendrake
