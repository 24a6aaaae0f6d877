#pragma once
// What the user does with a finished download: open it with the desktop's default
// application, or hand it on. A Linux desktop has no share sheet, so sharing shows
// the file in its folder (the file manager) and puts its path on the clipboard.
// Neither raises; a message to show comes back instead.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

namespace wendrake {

class UrlLauncher;

// "Sharing is not available on this system".
QString sharingUnavailableMessage();

// What the user is told when a download cannot be opened or shown: that it could
// not, and where the file is.
QString cannotOpenDownloadMessage(const QString& localPath);
QString cannotShareDownloadMessage(const QString& localPath);

// None when the desktop opened it, else cannotOpenDownloadMessage().
QCoro::Task<std::optional<QString>> openDownloadedFile(std::shared_ptr<UrlLauncher> launcher, QString localPath);
// None when the folder was shown, else cannotShareDownloadMessage(); the path is
// copied in both cases once the file exists.
QCoro::Task<std::optional<QString>> shareDownloadedFile(std::shared_ptr<UrlLauncher> launcher, QString localPath,
                                                        QString text);

}  // namespace wendrake
