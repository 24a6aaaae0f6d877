#include "app/services/navigation/route_uri.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace wendrake {
namespace {

QString pathOf(const QStringList& segments) {
  if (segments.isEmpty()) return QStringLiteral("/");
  QString out;
  for (const QString& segment : segments) {
    out += QLatin1Char('/');
    out += QString::fromLatin1(QUrl::toPercentEncoding(segment));
  }
  return out;
}

SavedRoute homeAt(qint64 tab) {
  SavedRoute route;
  route.tabIndex = tab;
  return route;
}

}  // namespace

QString routeToUri(const SavedRoute& route) {
  if (route.isTerminal()) {
    return pathOf({QStringLiteral("pane"), *route.connectionId, route.sessionName.value_or(QString()),
                   QString::number(route.windowIndex.value_or(0)), route.paneId.value_or(QString())});
  }
  if (route.type == QLatin1String(SavedRoute::kPanes)) return pathOf({QStringLiteral("panes")});
  switch (route.tabIndex) {
    case 1:
      return pathOf({QStringLiteral("files")});
    case 2:
      return pathOf({QStringLiteral("activity")});
    case 3:
      if (route.settingsPath && !route.settingsPath->isEmpty())
        return pathOf({QStringLiteral("settings"), *route.settingsPath});
      return pathOf({QStringLiteral("settings")});
    default:
      return pathOf({});
  }
}

std::optional<SavedRoute> uriToRoute(const QString& uri) {
  // A bare path is taken as it is ("//files//" names a path, not a host); a full URI
  // gives its path.
  QString encoded;
  if (uri.startsWith(QLatin1Char('/'))) {
    encoded = uri.left(uri.indexOf(QRegularExpression(QStringLiteral("[?#]"))));
  } else {
    encoded = QUrl(uri).path(QUrl::FullyEncoded);
  }
  // Split while still encoded, so an encoded "/" stays inside its segment.
  QStringList segments;
  for (const QString& raw : encoded.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const QString segment = QUrl::fromPercentEncoding(raw.toUtf8());
    if (!segment.isEmpty()) segments.push_back(segment);
  }
  if (segments.isEmpty()) return SavedRoute{};
  const QString& first = segments.front();
  const auto rest = segments.size() - 1;
  if (first == QLatin1String("pane")) {
    if (segments.size() != 5) return std::nullopt;
    bool ok = false;
    const qint64 window = segments[3].toLongLong(&ok);
    if (!ok || segments[1].isEmpty() || segments[4].isEmpty()) return std::nullopt;
    SavedRoute route;
    route.type = QString::fromLatin1(SavedRoute::kTerminal);
    route.connectionId = segments[1];
    route.sessionName = segments[2];
    route.windowIndex = window;
    route.paneId = segments[4];
    return route;
  }
  if (first == QLatin1String("panes")) {
    if (rest != 0) return std::nullopt;
    SavedRoute route;
    route.type = QString::fromLatin1(SavedRoute::kPanes);
    return route;
  }
  if (first == QLatin1String("settings")) {
    if (rest > 1) return std::nullopt;
    SavedRoute route = homeAt(3);
    if (rest == 1) route.settingsPath = segments[1];
    return route;
  }
  if (first == QLatin1String("files") && rest == 0) return homeAt(1);
  if (first == QLatin1String("activity") && rest == 0) return homeAt(2);
  return std::nullopt;
}

HistoryAction historyActionFor(const SavedRoute& current, const SavedRoute& next) {
  if (routeToUri(current) == routeToUri(next)) return HistoryAction::none;
  return next.isTerminal() ? HistoryAction::replace : HistoryAction::push;
}

}  // namespace wendrake
