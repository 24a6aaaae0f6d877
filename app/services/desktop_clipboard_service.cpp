#include "app/services/desktop_clipboard_service.h"

#include "runtime/channels/messenger.h"

namespace wendrake {

namespace {

// A list of integers as the byte array the codec would have sent; none when an
// element is not an integer.
std::optional<QByteArray> clipboardBytesFromList(const ChannelValue::List& list) {
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(list.size()));
  for (const ChannelValue& item : list) {
    const std::optional<qint64> v = item.integer();
    if (!v) return std::nullopt;
    bytes.append(static_cast<char>(*v & 0xff));
  }
  return bytes;
}

}  // namespace

DesktopClipboardService& DesktopClipboardService::instance() {
  static DesktopClipboardService service;
  return service;
}

void DesktopClipboardService::init(Messenger* messenger) {
  if (installed_ || !messenger) return;
  installed_ = true;
  messenger->setMethodHandler(QString::fromLatin1(kClipboardChannel), [this](MethodCall call) -> QCoro::Task<MethodResult> {
    if (call.method == QLatin1String("onPasteText")) {
      if (const QString* text = call.arguments.string(); text && pasteText_) pasteText_(*text);
    } else if (call.method == QLatin1String("onPasteImage")) {
      std::optional<QByteArray> bytes;
      if (const QByteArray* raw = call.arguments.bytes()) bytes = *raw;
      else if (const ChannelValue::List* list = call.arguments.list()) bytes = clipboardBytesFromList(*list);
      if (bytes && pasteImage_) pasteImage_(*bytes, QStringLiteral("image/png"));
    }
    co_return MethodResult::success();
  });
}

void DesktopClipboardService::resetForTests() {
  pasteText_ = {};
  pasteImage_ = {};
  installed_ = false;
}

}  // namespace wendrake
