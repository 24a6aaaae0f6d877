#include "app/services/files/downloaded_file_actions.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include "app/services/device/url_launcher.h"

namespace wendrake {

QString sharingUnavailableMessage() { return QStringLiteral("Sharing is not available on this system"); }

QCoro::Task<std::optional<QString>> openDownloadedFile(std::shared_ptr<UrlLauncher> launcher, QString localPath) {
  // A file URL goes to the desktop's handler directly: no shell sees the path.
  const QFileInfo info(localPath);
  if (!info.exists() || !launcher || !launcher->launch(QUrl::fromLocalFile(info.absoluteFilePath()))) {
    co_return QStringLiteral("there are some errors when open ") + localPath;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> shareDownloadedFile(std::shared_ptr<UrlLauncher> launcher, QString localPath,
                                                        QString) {
  const QFileInfo info(localPath);
  if (!info.exists() || !launcher || !launcher->launch(QUrl::fromLocalFile(info.absolutePath()))) {
    co_return sharingUnavailableMessage();
  }
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(info.absoluteFilePath());
  co_return std::nullopt;
}

}  // namespace wendrake
