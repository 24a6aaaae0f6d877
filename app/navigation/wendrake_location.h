#pragma once
// In-app locations: one visitable place of the application. Each has a location
// link (scheme "wdloc"), which is how the navigation history stores it, and a
// stable key that names the place whatever its title or visit time. Two locations
// name the same place when their stable keys are equal; there is no other equality.

#include <optional>
#include <type_traits>
#include <variant>

#include <QString>

#include "app/models/pane_ref.h"

namespace wendrake {

inline constexpr const char* kLocationScheme = "wdloc";

struct TerminalsHomeLocation {};

struct TerminalPaneLocation {
  PaneAddress address;
  std::optional<QString> title;  // display data, not part of the key
  std::optional<QString> node;   // the machine's display name, not part of the key
};

struct TerminalSessionLocation {
  QString connection;
  QString session;
  std::optional<QString> title;
  std::optional<QString> node;
};

struct FilesLocation {
  QString connection;
  std::optional<QString> path;  // absent and empty share one key
};

struct SettingsLocation {
  std::optional<QString> section;
};

struct WorkItemsLocation {};

struct WorkItemLocation {
  QString id;
};

// One of five fixed pages; only the constants below exist.
class StaticPageLocation {
 public:
  static StaticPageLocation keys() { return {"keys", "/keys"}; }
  static StaticPageLocation restore() { return {"restore", "/restore"}; }
  static StaticPageLocation alerts() { return {"alerts", "/alerts"}; }
  static StaticPageLocation traffic() { return {"traffic", "/traffic"}; }
  static StaticPageLocation account() { return {"account", "/account"}; }

  const QString& key() const { return key_; }
  const QString& path() const { return path_; }

 private:
  StaticPageLocation(const char* key, const char* path)
      : key_(QString::fromLatin1(key)), path_(QString::fromLatin1(path)) {}
  QString key_;
  QString path_;
};

class WendrakeLocation {
 public:
  using Kind = std::variant<TerminalsHomeLocation, TerminalPaneLocation, TerminalSessionLocation, FilesLocation,
                            SettingsLocation, WorkItemsLocation, WorkItemLocation, StaticPageLocation>;

  // Implicit from every kind, so a kind can be passed wherever a location is asked for.
  template <class K>
    requires std::is_constructible_v<Kind, K&&>
  WendrakeLocation(K&& kind) : kind_(std::forward<K>(kind)) {}

  // The location link as text ("wdloc:/terminal/pane?connection=c1&..."): query names
  // and values form-encoded, optional values written only when not empty.
  QString toUri() const;
  QString stableKey() const;

  // Reads a location link back; none for anything that is not one. Never fails.
  static std::optional<WendrakeLocation> tryParse(const QString& text);

  const Kind& kind() const { return kind_; }
  template <class K>
  const K* as() const {
    return std::get_if<K>(&kind_);
  }

 private:
  Kind kind_;
};

// Form encoding of one query name or value: letters, digits and "-._~" stay, a blank
// becomes "+", every other UTF-8 byte "%XX" with upper-case hexadecimal digits.
QString formEncode(const QString& text);

}  // namespace wendrake
