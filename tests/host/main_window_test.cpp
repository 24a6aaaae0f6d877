/*
 * Sends Qt key and close events to a real MainWindow and checks what comes out: calls on the
 * clipboard channel, keys seen by the page, the exit code and lifecycle states. The App path leads
 * nowhere, so the engine stays stopped and the tests need no App library. In the paste tests
 * PasteStage holds the window, a FakePasteboard supplies the data, and the clock must be flushed
 * between the key and the look at the recorded calls. Tests that change the application-wide quit
 * setting put it back.
 */
#include <memory>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "host/app_delegate.h"
#include "host/main_window.h"
#include "runtime/channels/messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/channels/plugin_registry.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/engine_view.h"
#include "runtime/ui/app_lifecycle.h"
#include "tests/host/host_fixture.h"

namespace wendrake {
namespace {

using testing::FakePasteboard;
using testing::kMissingApp;
using testing::LogCapture;

// Both record the keys they get; QTest also presses the modifier keys themselves.
class KeyRecorder : public QWidget {
 public:
  KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }
  QList<int> keys;

 protected:
  // Without a call to QWidget's handler the event stays accepted, so the key stops here and does
  // not go on to the parent.
  void keyPressEvent(QKeyEvent* e) override { keys << e->key(); }
  void keyReleaseEvent(QKeyEvent* e) override { keys << e->key(); }
};

// Unlike KeyRecorder it passes each key on to QLineEdit, so it still edits and pastes as a native
// field does.
class RecordingLineEdit : public QLineEdit {
 public:
  QList<int> keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    keys << e->key();
    QLineEdit::keyPressEvent(e);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    keys << e->key();
    QLineEdit::keyReleaseEvent(e);
  }
};

QByteArray encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes;
}

// Each of the 35 pixels has its own colour, such as (180, 160, 200) at x 6, y 4, so swapped axes
// or channels show. All are opaque, so no colour is lost to alpha.
QImage sampleImage() {
  QImage image(7, 5, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(30 * x, 40 * y, 200, 255));
  }
  return image;
}

// A page with a plain focusable widget and a native text view, and a window
// whose clipboard channel records what reaches App.
struct PasteStage {
  // With setUp the page is mounted in the engine view and a handler records the calls. Without it
  // the page is the plain central widget, and there is no clipboard channel to send on. The layout
  // makes the page the parent of both fields, so the raw pointers hold no ownership.
  explicit PasteStage(std::shared_ptr<FakePasteboard> board, bool setUp)
      : window(MainWindow::Options{board, kMissingApp}) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    plain = new KeyRecorder;
    textView = new RecordingLineEdit;
    layout->addWidget(plain);
    layout->addWidget(textView);
    if (setUp) {
      window.setUp();
      Engine& engine = window.engineView()->engine();
      engine.mount(page);
      engine.messenger().setMethodHandler(QString::fromLatin1(kClipboardChannelName),
                                          [this](MethodCall call) -> QCoro::Task<MethodResult> {
                                            calls.push_back(std::move(call));
                                            co_return MethodResult::success();
                                          });
    } else {
      window.setCentralWidget(page);
    }
    window.show();
    // A window shortcut fires only in the active window; without this the shortcut test could pass
    // even if the relay came too late.
    QApplication::setActiveWindow(&window);
  }

  // Declared before the window, so it catches lines from the window's construction through its
  // destruction.
  LogCapture log;
  MainWindow window;
  KeyRecorder* plain = nullptr;
  RecordingLineEdit* textView = nullptr;
  std::vector<MethodCall> calls;
};

enum class Focus { none, plain, textView };

// An unset png or tiff means the pasteboard has none. With press false the row sends a key
// release. focusSeesKey tells whether a page widget must get the key, which is separate from
// whether App is sent something.
struct PasteRow {
  const char* name;
  Focus focus;
  bool press;
  Qt::KeyboardModifiers mods;
  Qt::Key key;
  std::optional<QByteArray> png;
  std::optional<QByteArray> tiff;
  QString text;
  const char* method;      // nullptr: nothing reaches App
  ChannelValue argument;   // compared exactly, unless pngOf is set
  QImage pngOf;            // the argument must be a PNG of this image
  bool focusSeesKey;
  bool beforeSetUp = false;
};

#ifdef Q_OS_MACOS
// On macOS Qt reports the Command key as ControlModifier, so this is Command-V.
const Qt::KeyboardModifiers kPaste = Qt::ControlModifier;
#else
// Control-V alone goes through to the page, so pasting needs Shift as well.
const Qt::KeyboardModifiers kPaste = Qt::ControlModifier | Qt::ShiftModifier;
#endif

TEST(PasteRelay, RelaysThePasteKeyToApp) {
  const QImage image = sampleImage();
  const QByteArray tiff = encode(image, "TIFF");
  // Only the signature is PNG. Its arrival byte for byte shows that PNG data is passed on without
  // decoding.
  const QByteArray fakePng("\x89PNG\r\n\x1a\n-not-decoded-", 22);
  // The length is given because the zero byte would otherwise end the string after three
  // characters.
  const QByteArray badTiff("II*\0broken", 10);
  // The rows fix the order of choice: PNG, then TIFF, then text, with one call at most. The key is
  // also taken where nothing is sent, with an empty pasteboard or before set-up.
  const std::vector<PasteRow> rows = {
      {"PNG and text send only the PNG, unchanged", Focus::plain, true, kPaste, Qt::Key_V, fakePng, tiff,
       "text", "onPasteImage", fakePng, {}, false},
      {"TIFF is converted to PNG", Focus::none, true, kPaste, Qt::Key_V, {}, tiff, {}, "onPasteImage", {},
       image, false},
      {"undecodable TIFF goes as it is", Focus::plain, true, kPaste, Qt::Key_V, {}, badTiff, {},
       "onPasteImage", badTiff, {}, false},
      {"text alone is sent as text", Focus::plain, true, kPaste, Qt::Key_V, {}, {}, "hello", "onPasteText",
       "hello", {}, false},
      {"extra modifiers still count", Focus::plain, true, kPaste | Qt::AltModifier, Qt::Key_V, {}, {},
       "hello", "onPasteText", "hello", {}, false},
      {"a focused text view pastes by itself", Focus::textView, true, kPaste, Qt::Key_V, fakePng, {}, "hello",
       nullptr, {}, {}, true},
      {"key-up goes on", Focus::plain, false, kPaste, Qt::Key_V, {}, {}, "hello", nullptr, {}, {}, true},
      {"V without modifiers goes on", Focus::plain, true, Qt::NoModifier, Qt::Key_V, {}, {}, "hello", nullptr,
       {}, {}, true},
#ifndef Q_OS_MACOS
      {"Control-V alone belongs to the terminal", Focus::plain, true, Qt::ControlModifier, Qt::Key_V, {}, {},
       "hello", nullptr, {}, {}, true},
#endif
      {"another letter goes on", Focus::plain, true, kPaste, Qt::Key_C, {}, {}, "hello", nullptr, {}, {}, true},
      {"an empty pasteboard sends nothing but takes the key", Focus::plain, true, kPaste, Qt::Key_V, {}, {}, {},
       nullptr, {}, {}, false},
      {"before set-up the key is taken and nothing sent", Focus::plain, true, kPaste, Qt::Key_V, fakePng, {},
       "hello", nullptr, {}, {}, false, true},
  };

  for (const PasteRow& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClock clock;
    auto board = std::make_shared<FakePasteboard>();
    board->pngData = row.png;
    board->tiffData = row.tiff;
    board->textData = row.text;
    PasteStage stage(board, !row.beforeSetUp);

    QWidget* target = &stage.window;
    if (row.focus == Focus::plain) target = stage.plain;
    if (row.focus == Focus::textView) target = stage.textView;
    // With no focused widget the key goes to the window itself, so the relay must not depend on
    // the page having focus.
    if (row.focus == Focus::none) {
      if (QWidget* focus = stage.window.focusWidget()) focus->clearFocus();
    } else {
      target->setFocus();
    }
    ASSERT_EQ(stage.window.focusWidget(), row.focus == Focus::none ? nullptr : target);

    if (row.press) {
      QTest::keyPress(target, row.key, row.mods);
    } else {
      QTest::keyRelease(target, row.key, row.mods);
    }
    clock.flush();

    // Only the row's key is counted, as the recorders also hold the modifier presses. The sum must
    // be 1 or 0, so a key delivered twice fails too.
    const qsizetype seen = stage.plain->keys.count(row.key) + stage.textView->keys.count(row.key);
    EXPECT_EQ(seen, row.focusSeesKey ? 1 : 0);
    if (!row.method) {
      EXPECT_TRUE(stage.calls.empty());
      if (row.beforeSetUp) {
        EXPECT_EQ(board->reads, 0);
      }
      continue;
    }
    ASSERT_EQ(stage.calls.size(), 1u);
    const MethodCall& call = stage.calls.front();
    EXPECT_EQ(call.method, QString::fromLatin1(row.method));
    if (row.pngOf.isNull()) {
      EXPECT_EQ(call.arguments, row.argument) << call.arguments.debugText().toStdString();
    } else {
      ASSERT_NE(call.arguments.bytes(), nullptr);
      const QByteArray& png = *call.arguments.bytes();
      EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
      // Pixels are compared, not bytes, since encoders may write the same image differently. Both
      // sides have to be ARGB32, because images in different formats can compare unequal.
      EXPECT_EQ(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32), row.pngOf);
    }
  }
}

TEST(PasteRelay, ThePasteKeyIsTakenBeforeAWindowShortcut) {
  FakeClock clock;
  auto board = std::make_shared<FakePasteboard>();
  board->textData = QStringLiteral("hello");
  PasteStage stage(board, true);
  int activated = 0;
  // Qt offers a key to shortcuts before the focused widget gets its key press, so a relay that
  // waited for the key press would lose to this one.
  auto* shortcut = new QShortcut(QKeySequence(int(kPaste) | Qt::Key_V), &stage.window);
  QObject::connect(shortcut, &QShortcut::activated, [&activated] { ++activated; });
  stage.plain->setFocus();

  QTest::keyPress(stage.plain, Qt::Key_V, kPaste);
  clock.flush();

  EXPECT_EQ(activated, 0);
  EXPECT_FALSE(stage.plain->keys.contains(Qt::Key_V));
  ASSERT_EQ(stage.calls.size(), 1u);
  EXPECT_EQ(stage.calls.front(), (MethodCall{QStringLiteral("onPasteText"), "hello"}));
}

TEST(MainWindow, SetUpKeepsTheFrameAndOpensTheClipboardChannel) {
  LogCapture log;
  MainWindow window(MainWindow::Options{std::make_shared<FakePasteboard>(), kMissingApp});
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Wendrake"));
  // 1280x800, but never larger than the screen (the offscreen one is smaller).
  const QSize available = window.screen()->availableGeometry().size();
  // boundedTo() takes the smaller width and height separately: a screen area of 800x700 gives
  // 800x700, one of 1920x700 gives 1280x700.
  EXPECT_EQ(window.size(), QSize(1280, 800).boundedTo(available));
  EXPECT_LT(QSize(1280, 800).boundedTo(available).width(), 1280) << "the offscreen screen shows the bound";
  EXPECT_EQ(window.clipboardChannel(), nullptr);
  const QRect frame(40, 60, 900, 640);
  window.setGeometry(frame);
  window.show();

  window.setUp();

  EXPECT_EQ(window.geometry(), frame);
  ASSERT_NE(window.engineView(), nullptr);
  EXPECT_EQ(window.centralWidget(), window.engineView());
  Engine& engine = window.engineView()->engine();
  ASSERT_NE(window.clipboardChannel(), nullptr);
  EXPECT_EQ(window.clipboardChannel()->name(), QStringLiteral("io.vornix.wendrake/clipboard"));
  // The channel must sit on the engine's own messenger, or its calls would not reach App.
  EXPECT_EQ(window.clipboardChannel()->messenger(), &engine.messenger());
  // App was asked for after the plugins were in place, and its absence is shown, not fatal.
  EXPECT_EQ(engine.registry().entries().size(), 17u);
  EXPECT_FALSE(engine.isRunning());
  auto* error = window.findChild<QLabel*>(QStringLiteral("engineError"));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text().contains(QStringLiteral("could not start")));
  ASSERT_FALSE(log.lines.isEmpty());
  EXPECT_TRUE(log.lines.last().startsWith(QStringLiteral("[engine] cannot load App")));
}

TEST(MainWindow, ClosingTheLastWindowQuits) {
  const bool previous = QApplication::quitOnLastWindowClosed();
  // Turned off first, so the check below shows that attach() turned it on. The delegate is a
  // temporary, so the setting must outlast it.
  QApplication::setQuitOnLastWindowClosed(false);
  AppDelegate().attach(*qApp);
  EXPECT_TRUE(QApplication::quitOnLastWindowClosed());

  LogCapture log;
  MainWindow window(MainWindow::Options{std::make_shared<FakePasteboard>(), kMissingApp});
  window.setUp();
  window.show();
  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  // Queued so that the close happens inside exec(); closed earlier, the window would be gone
  // before there was a loop to quit.
  QTimer::singleShot(0, &window, [&window] { window.close(); });
  // Only a guard: exec() returns at once when the close quits the loop.
  QTimer guard;
  guard.setSingleShot(true);
  // Exit code 1 tells a timeout apart from a proper quit, which gives 0.
  QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
  guard.start(30'000);
  const int code = QApplication::exec();
  guard.stop();
  QApplication::setQuitOnLastWindowClosed(previous);

  EXPECT_EQ(code, 0);
  EXPECT_EQ(lastClosed.count(), 1);
}

// The quit key took no effect at all; it must quit as closing the last window does,
// lifecycle included (what flushes on pause flushes then too), from any focus.
TEST(MainWindow, TheQuitKeyQuitsAsClosingTheLastWindowDoes) {
  const bool previous = QApplication::quitOnLastWindowClosed();
  AppDelegate().attach(*qApp);
  for (const Focus focus : {Focus::plain, Focus::textView}) {
    SCOPED_TRACE(focus == Focus::plain ? "a page widget" : "a native text view");
    auto board = std::make_shared<FakePasteboard>();
    PasteStage stage(board, true);
    (focus == Focus::plain ? static_cast<QWidget*>(stage.plain) : stage.textView)->setFocus();
    // Whatever an earlier case left of the lifecycle.
    AppLifecycle::instance().inject(AppLifecycleState::resumed);
    std::vector<AppLifecycleState> states;
    const Subscription watching =
        AppLifecycle::instance().addObserver([&states](AppLifecycleState state) { states.push_back(state); });
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QWidget* target = focus == Focus::plain ? static_cast<QWidget*>(stage.plain) : stage.textView;
    QTimer::singleShot(0, target, [target] { QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(30'000);
    const int code = QApplication::exec();
    guard.stop();

    EXPECT_EQ(code, 0);
    EXPECT_EQ(lastClosed.count(), 1);
    EXPECT_FALSE(stage.window.isVisible());
    EXPECT_FALSE(stage.plain->keys.contains(Qt::Key_Q)) << "the key is the window's, not the page's";
    EXPECT_FALSE(stage.textView->keys.contains(Qt::Key_Q));
    // Quitting has to pass through paused before detached, and through each just once.
    EXPECT_EQ(states, (std::vector<AppLifecycleState>{AppLifecycleState::paused, AppLifecycleState::detached}));
  }
  QApplication::setQuitOnLastWindowClosed(previous);
}

TEST(MainWindow, OnlyThePlainQuitKeyQuits) {
  struct Row {
    Qt::KeyboardModifiers mods;
    Qt::Key key;
    bool quits;
  };
  const Row rows[] = {
      {Qt::ControlModifier, Qt::Key_Q, true},
      {Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Q, true},
      {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Q, false},
      {Qt::ControlModifier | Qt::AltModifier, Qt::Key_Q, false},
      {Qt::NoModifier, Qt::Key_Q, false},
      {Qt::ControlModifier, Qt::Key_W, false},
  };
  for (const Row& row : rows) {
    // isQuitKey() is asked directly, with no window. The keypad flag is ignored, while Shift or
    // Alt makes it another key combination.
    const QKeyEvent event(QEvent::KeyPress, row.key, row.mods);
    EXPECT_EQ(isQuitKey(event), row.quits) << int(row.mods) << " " << row.key;
  }
}

// At 600x400 the terminal page had no height left for its text.
TEST(MainWindow, TheWindowDoesNotShrinkBelowTheSizeThatStillShowsText) {
  MainWindow window(MainWindow::Options{std::make_shared<FakePasteboard>(), kMissingApp});
  EXPECT_EQ(window.minimumSize(), kMinimumWindowSize);
  window.show();
  // resize() asks for a small window, and setUp() was not called, so the limit must hold from
  // construction.
  window.resize(600, 400);
  EXPECT_GE(window.width(), kMinimumWindowSize.width());
  EXPECT_GE(window.height(), kMinimumWindowSize.height());
}

}  // namespace
}  // namespace wendrake
