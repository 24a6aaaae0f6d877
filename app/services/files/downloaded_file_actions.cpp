/*
 * Passes a downloaded file, or the folder it lies in, to the desktop through UrlLauncher and turns
 * failure into text for the user. Both coroutines check that the file exists before launching and
 * return no value on success. The message builders look at the disk again when called, so their
 * wording follows the file's state at that moment.
 */
#include "app/services/files/downloaded_file_actions.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include "app/services/device/url_launcher.h"

namespace wendrake {

QString sharingUnavailableMessage() { return QStringLiteral("Sharing is not available on this system"); }

QString cannotOpenDownloadMessage(const QString& localPath) {
  const QFileInfo info(localPath);
  // The name comes from the path itself, so it can be shown although the file is gone.
  if (!info.exists()) return QStringLiteral("Cannot open ") + info.fileName() + QStringLiteral(": it is no longer at ") + localPath;
  return QStringLiteral("Cannot open ") + info.fileName() + QStringLiteral(": no application here opens it. It is at ") +
         info.absoluteFilePath();
}

QString cannotShareDownloadMessage(const QString& localPath) {
  const QFileInfo info(localPath);
  if (!info.exists()) return QStringLiteral("Cannot share ") + info.fileName() + QStringLiteral(": it is no longer at ") + localPath;
  return sharingUnavailableMessage() + QStringLiteral(". The file is at ") + info.absoluteFilePath() +
         QStringLiteral(" (path copied)");
}

QCoro::Task<std::optional<QString>> openDownloadedFile(std::shared_ptr<UrlLauncher> launcher, QString localPath) {
  // A file URL goes to the desktop's handler directly: no shell sees the path.
  const QFileInfo info(localPath);
  // The checks short-circuit: a missing file or a null launcher gives the message without a
  // launch.
  if (!info.exists() || !launcher || !launcher->launch(QUrl::fromLocalFile(info.absoluteFilePath()))) {
    co_return cannotOpenDownloadMessage(localPath);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> shareDownloadedFile(std::shared_ptr<UrlLauncher> launcher, QString localPath,
                                                        QString) {
  const QFileInfo info(localPath);
  if (!info.exists()) co_return cannotShareDownloadMessage(localPath);
  // The path goes on the clipboard either way: it is how the file is handed on here.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(info.absoluteFilePath());
  // Launches the containing folder, not the file: for /data/in/a.txt it opens /data/in.
  if (!launcher || !launcher->launch(QUrl::fromLocalFile(info.absolutePath()))) co_return cannotShareDownloadMessage(localPath);
  co_return std::nullopt;
}

}  // namespace wendrake
