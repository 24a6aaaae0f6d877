#include "app/services/connections/connection_field_checks.h"

#include <QUrl>

namespace wendrake {

std::optional<QString> checkConnectionName(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("Please enter a name");
  return std::nullopt;
}

bool isValidDaemonPort(qint64 port) { return port >= 1 && port <= 65535; }

std::optional<QString> checkDaemonPort(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  bool ok = false;
  const qint64 port = trimmed.toLongLong(&ok);
  if (!ok || !isValidDaemonPort(port)) return QStringLiteral("Invalid port");
  return std::nullopt;
}

std::optional<QString> checkDirectDaemonWsUrl(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QUrl url(trimmed, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) || url.host().isEmpty()) {
    return QStringLiteral("Use ws:// or wss:// with a host");
  }
  return std::nullopt;
}

std::optional<QString> checkNoBlanks(const QString& text) {
  if (text.contains(QLatin1Char(' '))) return QStringLiteral("No spaces allowed (use hyphens or underscores)");
  return std::nullopt;
}

}  // namespace wendrake
