#pragma once
// The application side of the clipboard channel: the host sends the pasteboard's
// text or PNG image when the user presses the paste key, and the open terminal
// screen takes it through the handlers it sets. Without a handler a paste is dropped.

#include <functional>

#include <QByteArray>
#include <QPointer>
#include <QString>

namespace wendrake {

class Messenger;

inline constexpr char kClipboardChannel[] = "io.vornix.wendrake/clipboard";

class DesktopClipboardService {
 public:
  using PasteText = std::function<void(const QString& text)>;
  using PasteImage = std::function<void(const QByteArray& bytes, const QString& mimeType)>;

  static DesktopClipboardService& instance();

  // Installs the channel handler on `messenger`, on the first call only.
  void init(Messenger* messenger);
  bool installed() const { return installed_; }

  void setPasteTextHandler(PasteText handler) { pasteText_ = std::move(handler); }
  void setPasteImageHandler(PasteImage handler) { pasteImage_ = std::move(handler); }

  // Tests only: forgets the handlers and the installation.
  void resetForTests();

 private:
  PasteText pasteText_;
  PasteImage pasteImage_;
  bool installed_ = false;
};

}  // namespace wendrake
