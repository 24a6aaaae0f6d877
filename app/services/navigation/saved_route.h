#pragma once
// Where the user is: a home tab or a terminal pane. Stored as JSON text under
// "saved_route" and reported to the platform as a route URI.

#include <optional>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

struct SavedRoute {
  static constexpr const char* kHome = "home";
  static constexpr const char* kTerminal = "terminal";
  static constexpr const char* kPanes = "panes";

  QString type = QString::fromLatin1(kHome);
  qint64 tabIndex = 0;  // 0 Work, 1 Files, 2 Activity, 3 Settings
  std::optional<QString> centralTabMode;
  std::optional<QString> workHomeMode;
  std::optional<QString> connectionId;
  std::optional<QString> sessionName;
  std::optional<qint64> windowIndex;
  std::optional<QString> paneId;
  std::optional<QString> settingsPath;

  // A terminal record without a connection id behaves like a home route.
  bool isTerminal() const { return type == QLatin1String(kTerminal) && connectionId.has_value(); }

  Json toJson() const;
  // None when a value has the wrong kind; missing or null keys take their defaults.
  static std::optional<SavedRoute> fromJson(const Json& json);

  bool operator==(const SavedRoute&) const = default;
};

}  // namespace wendrake
