#pragma once
// Names for one pane across the application.

#include <cstddef>
#include <functional>
#include <optional>

#include <QHashFunctions>
#include <QString>

namespace wendrake {

// A pane by the saved connection's id and the tmux pane id (such as "%3").
struct PaneRef {
  QString connection;
  QString pane;

  bool operator==(const PaneRef&) const = default;
  // By connection, then pane; a defaulted <=> would be deleted, QString having none.
  friend bool operator<(const PaneRef& a, const PaneRef& b) {
    return a.connection != b.connection ? a.connection < b.connection : a.pane < b.pane;
  }

  bool samePane(const PaneRef& other) const { return connection == other.connection && pane == other.pane; }
  // None when the connection id is empty or the pane id is none or empty.
  static std::optional<PaneRef> tryOf(const QString& connectionId, const std::optional<QString>& paneId) {
    if (connectionId.isEmpty() || !paneId || paneId->isEmpty()) return std::nullopt;
    return PaneRef{connectionId, *paneId};
  }
  // "PaneRef(c1:%3)".
  QString toString() const { return QStringLiteral("PaneRef(") + connection + u':' + pane + u')'; }
};

inline size_t qHash(const PaneRef& ref, size_t seed = 0) noexcept { return qHashMulti(seed, ref.connection, ref.pane); }

// A pane by its place in the machine's tmux tree. Equal and hashed by `ref` alone: a
// pane that tmux moved to another window or session is still the same pane.
struct PaneAddress {
  PaneRef ref;
  QString session;
  int window = 0;

  const QString& connectionId() const { return ref.connection; }
  const QString& paneId() const { return ref.pane; }

  friend bool operator==(const PaneAddress& a, const PaneAddress& b) { return a.ref == b.ref; }
  // Every field equal, for callers that need the location too.
  bool sameLocation(const PaneAddress& other) const {
    return ref == other.ref && session == other.session && window == other.window;
  }
  // "PaneAddress(c1:%3 @ main/2)".
  QString toString() const {
    return QStringLiteral("PaneAddress(") + ref.connection + u':' + ref.pane + QStringLiteral(" @ ") + session + u'/' +
           QString::number(window) + u')';
  }
};

inline size_t qHash(const PaneAddress& address, size_t seed = 0) noexcept { return qHash(address.ref, seed); }

}  // namespace wendrake

template <>
struct std::hash<wendrake::PaneRef> {
  size_t operator()(const wendrake::PaneRef& ref) const noexcept { return wendrake::qHash(ref, 0); }
};

template <>
struct std::hash<wendrake::PaneAddress> {
  size_t operator()(const wendrake::PaneAddress& address) const noexcept { return wendrake::qHash(address.ref, 0); }
};
