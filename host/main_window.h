#pragma once
// The program's main window. set-up installs the engine view that runs App,
// opens the clipboard channel, registers the plugins and serves the share channel
// (the command line's `--share` files and texts, and what is dropped onto the
// window, which goes to App as a share). From construction on,
// the window relays the paste key: when no native text view has focus, the
// pasteboard's image or text goes to App over the clipboard channel and the key
// is consumed; a native text view pastes by itself.

#include <memory>

#include <QMainWindow>
#include <QSize>
#include <QString>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;

namespace wendrake {

class DesktopShareSource;
class EngineView;
class MethodChannel;
class Pasteboard;

inline constexpr char kClipboardChannelName[] = "io.vornix.wendrake/clipboard";
// The smallest window at which the home screen and the terminal page both show text.
inline constexpr QSize kMinimumWindowSize(640, 480);

class MainWindow : public QMainWindow {
 public:
  struct Options {
    std::shared_ptr<Pasteboard> pasteboard;  // the system clipboard when empty
    QString appLibrary;                      // App beside the program when empty
  };

  explicit MainWindow(Options options = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Runs once, after construction: engine view, geometry kept, clipboard
  // channel, plugins, then App.
  void setUp();

  EngineView* engineView() const { return engineView_; }
  // Absent until set-up; then for the life of the window.
  MethodChannel* clipboardChannel() const { return clipboardChannel_.get(); }

  // True when `event` is the paste key and the window took it.
  bool relayPasteKey(const QKeyEvent& event);
  // Sends the pasteboard's PNG, else TIFF as PNG, else non-empty text; at most one message.
  void forwardPasteboard();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool focusIsNativeTextView() const;

  std::shared_ptr<Pasteboard> pasteboard_;
  QString appLibrary_;
  EngineView* engineView_ = nullptr;  // the central widget, owned by the window
  std::unique_ptr<MethodChannel> clipboardChannel_;
  std::unique_ptr<class NarrationAudioPlayerHost> narrationAudio_;
  std::unique_ptr<DesktopShareSource> shareSource_;
};

// The platform's paste key: Command-V on macOS; Control-Shift-V elsewhere,
// because Control-V belongs to the terminal. Other modifiers held too don't matter.
bool isPasteKey(const QKeyEvent& event);
// The platform's quit key (Command-Q on macOS, Control-Q elsewhere). It closes the
// window whatever has the focus; the program then quits as on any last close.
bool isQuitKey(const QKeyEvent& event);

}  // namespace wendrake
