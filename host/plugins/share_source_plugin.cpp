/*
 * Turns command-line arguments and dropped data into share payloads: lists of file and text items
 * with an id and a time. Launch shares are parsed by commandLineShareArguments, held by
 * DesktopShareSource and handed out when getInitialShare is called; drops are pushed as they
 * happen. Both paths pass files through isShareableFile, the launch while parsing and the drop
 * just before sending.
 */
#include "host/plugins/share_source_plugin.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>

#include "runtime/channels/messenger.h"

namespace wendrake {
namespace {

ChannelValue fileItem(const QString& path) {
  const QFileInfo info(path);
  return ChannelValue::Map{
      {"kind", "file"},
      {"localPath", info.absoluteFilePath()},
      {"displayName", info.fileName()},
      {"sizeBytes", qint64(info.size())},
  };
}

ChannelValue textItem(const QString& text) { return ChannelValue::Map{{"kind", "text"}, {"text", text}}; }

ChannelValue payload(const QString& idPrefix, ChannelValue::List items) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  return ChannelValue::Map{
      {"payloadId", idPrefix + QString::number(now)},
      {"receivedAt", now},
      {"items", std::move(items)},
  };
}

bool isShareableFile(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.isFile() && info.isReadable();
}

}  // namespace

CommandLineShare commandLineShareArguments(const QStringList& arguments) {
  CommandLineShare share;
  const auto take = [&share](const QString& flag, const QString& value) {
    if (flag == QLatin1String("--share")) {
      // A relative path is resolved against the current directory at this moment. A path that is
      // missing, unreadable or a folder is left out without an error.
      const QString path = QDir::current().absoluteFilePath(value);
      if (isShareableFile(path)) share.files << QFileInfo(path).absoluteFilePath();
    } else if (!value.trimmed().isEmpty()) {
      share.texts << value;
    }
  };
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    for (const char* flag : {"--share", "--share-text"}) {
      const QString name = QString::fromLatin1(flag);
      if (arg == name && i + 1 < arguments.size()) {
        // The value is consumed here, so it is not examined as a flag itself. A flag that comes
        // last with no value is ignored.
        take(name, arguments[++i]);
        break;
      }
      // With the equals sign included, "--share=" does not match "--share-text=hi"; the second
      // name does, and the text from position 13 on is "hi".
      if (arg.startsWith(name + QLatin1Char('='))) {
        take(name, arg.mid(name.size() + 1));
        break;
      }
    }
  }
  return share;
}

DesktopShareSource::DesktopShareSource(Messenger& messenger, CommandLineShare initial)
    : messenger_(messenger), initial_(std::make_shared<const CommandLineShare>(std::move(initial))) {
  std::shared_ptr<const CommandLineShare> launch = initial_;
  messenger_.setMethodHandler(QString::fromLatin1(kShareChannelName), [launch](MethodCall call) -> QCoro::Task<MethodResult> {
    if (call.method != QLatin1String("getInitialShare")) co_return MethodResult::notImplemented();
    // Success with no value tells the app that nothing was shared at launch.
    if (launch->isEmpty()) co_return MethodResult::success();
    ChannelValue::List items;
    // Items are built for each call, so a file's size is the one it has when asked for.
    for (const QString& file : launch->files) items.push_back(fileItem(file));
    for (const QString& text : launch->texts) items.push_back(textItem(text));
    co_return MethodResult::success(payload(QStringLiteral("desktop-launch-"), std::move(items)));
  });
}

DesktopShareSource::~DesktopShareSource() { messenger_.setMethodHandler(QString::fromLatin1(kShareChannelName), nullptr); }

bool DesktopShareSource::accepts(const QMimeData& mime) {
  if (mime.hasUrls()) {
    for (const QUrl& url : mime.urls()) {
      // One local address is enough during a drag; whether it names a readable file is checked
      // only on the drop, so accepting does not promise a file item.
      if (url.isLocalFile()) return true;
    }
  }
  return mime.hasText() && !mime.text().trimmed().isEmpty();
}

bool DesktopShareSource::shareDropped(const QMimeData& mime) {
  ChannelValue::List items;
  if (mime.hasUrls()) {
    for (const QUrl& url : mime.urls()) {
      if (url.isLocalFile() && isShareableFile(url.toLocalFile())) items.push_back(fileItem(url.toLocalFile()));
    }
  }
  // A drop of files also carries their addresses as text; only a drop without files is a text share.
  if (items.empty() && mime.hasText() && !mime.text().trimmed().isEmpty()) items.push_back(textItem(mime.text()));
  if (items.empty()) return false;
  messenger_.send(QString::fromLatin1(kShareEventsChannelName),
                  MethodCall{QStringLiteral("onShareIntent"), payload(QStringLiteral("desktop-drop-"), std::move(items))});
  return true;
}

}  // namespace wendrake
