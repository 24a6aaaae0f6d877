#include "host/plugins/narration_audio_plugin.h"
#include "host/plugins/share_source_plugin.h"
#include "host/main_window.h"

#include <QApplication>
#include <QBuffer>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

#include "host/generated_plugins.h"
#include "host/system_pasteboard.h"
#include "runtime/channels/method_channel.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/engine_view.h"

namespace wendrake {
namespace {

constexpr QSize kInitialSize(1280, 800);

// The TIFF image re-encoded as PNG; the TIFF bytes themselves when either step fails.
QByteArray tiffAsPng(const QByteArray& tiff) {
  QImage image;
  if (!image.loadFromData(tiff, "TIFF")) return tiff;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || png.isEmpty()) return tiff;
  return png;
}

}  // namespace

bool isPasteKey(const QKeyEvent& event) {
  if (event.key() != Qt::Key_V) return false;
  const Qt::KeyboardModifiers mods = event.modifiers();
#ifdef Q_OS_MACOS
  return mods.testFlag(Qt::ControlModifier);  // Qt's name for Command here
#else
  return mods.testFlag(Qt::ControlModifier) && mods.testFlag(Qt::ShiftModifier);
#endif
}

bool isQuitKey(const QKeyEvent& event) {
  if (event.key() != Qt::Key_Q) return false;
  // Qt's Control is the Command key on macOS; keypad and group flags don't count.
  const Qt::KeyboardModifiers held =
      event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return held == Qt::ControlModifier;
}

MainWindow::MainWindow(Options options, QWidget* parent)
    : QMainWindow(parent),
      pasteboard_(options.pasteboard ? std::move(options.pasteboard) : std::make_shared<SystemPasteboard>()),
      appLibrary_(std::move(options.appLibrary)) {
  setWindowTitle(QStringLiteral("Wendrake"));
  // Never larger than the screen it opens on: on a small display the controls at
  // the right and bottom edges would be out of reach.
  const QScreen* display = screen();
  resize(display ? kInitialSize.boundedTo(display->availableGeometry().size()) : kInitialSize);
  // Below this the terminal page has no room left for a single line of text.
  setMinimumSize(kMinimumWindowSize);
  // Application-wide, so the window sees the key before its focus widget and
  // before any shortcut, as a key equivalent does.
  qApp->installEventFilter(this);
  setAcceptDrops(true);
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

void MainWindow::setUp() {
  if (engineView_) return;
  auto* view = new EngineView;
  if (!appLibrary_.isEmpty()) view->engine().setAppLibrary(appLibrary_);
  const QRect frame = geometry();
  setCentralWidget(view);
  engineView_ = view;
  // Installing the view may resize the window to its content; the window keeps its frame.
  setGeometry(frame);
  update();
  Engine& engine = view->engine();
  clipboardChannel_ = std::make_unique<MethodChannel>(QString::fromLatin1(kClipboardChannelName), &engine.messenger());
  registerGeneratedPlugins(engine.registry());
  narrationAudio_ = std::make_unique<NarrationAudioPlayerHost>(engine.messenger(),
                                                               audioOutputFileArgument(QCoreApplication::arguments()));
  shareSource_ = std::make_unique<DesktopShareSource>(engine.messenger(),
                                                      commandLineShareArguments(QCoreApplication::arguments()));
  // The engine logs and shows a failure itself; the window stays up either way.
  (void)engine.run();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (shareSource_ && event->mimeData() && DesktopShareSource::accepts(*event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (shareSource_ && event->mimeData() && DesktopShareSource::accepts(*event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  if (shareSource_ && event->mimeData() && shareSource_->shareDropped(*event->mimeData())) event->acceptProposedAction();
}

bool MainWindow::focusIsNativeTextView() const {
  QWidget* focus = focusWidget();
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
         qobject_cast<QPlainTextEdit*>(focus);
}

bool MainWindow::relayPasteKey(const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress || !isPasteKey(event)) return false;
  if (focusIsNativeTextView()) return false;
  forwardPasteboard();
  return true;
}

void MainWindow::forwardPasteboard() {
  if (!clipboardChannel_) return;
  if (std::optional<QByteArray> png = pasteboard_->png()) {
    clipboardChannel_->send(QStringLiteral("onPasteImage"), *png);
    return;
  }
  if (std::optional<QByteArray> tiff = pasteboard_->tiff()) {
    clipboardChannel_->send(QStringLiteral("onPasteImage"), tiffAsPng(*tiff));
    return;
  }
  const QString text = pasteboard_->text();
  if (!text.isEmpty()) clipboardChannel_->send(QStringLiteral("onPasteText"), text);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  const auto& key = static_cast<const QKeyEvent&>(*event);
  // The quit key wins over every page, the terminal's key handling included: it
  // closes the window, so quitting takes the same road as closing the last window.
  // Its release goes nowhere either.
  if (isQuitKey(key)) {
    event->accept();
    if (type == QEvent::KeyPress && !key.isAutoRepeat()) {
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    return true;
  }
  if (type == QEvent::KeyRelease) return false;
  if (type == QEvent::ShortcutOverride) {
    // Claiming the override keeps shortcuts off the key, so the key press that
    // follows reaches this filter.
    if (!isPasteKey(key) || focusIsNativeTextView()) return false;
    event->accept();
    return true;
  }
  return relayPasteKey(key);
}

}  // namespace wendrake
