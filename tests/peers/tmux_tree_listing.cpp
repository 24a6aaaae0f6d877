/*
 * Turns one `tmux list-panes` call into text and that text into JSON. The format string is built
 * from a fixed field table, so each output line holds the fields at the table's positions and the
 * readers pick them by number. tmuxListingLines splits the text into field lists, and
 * tmuxFleetMachineJson groups those by session name and window index before it writes the machine
 * object.
 */
#include "tests/peers/tmux_tree_listing.h"

#include <map>

#include "tests/peers/tmux_server.h"

namespace wendrake::peers {
namespace {

// Positions matter: tmuxFleetMachineJson reads by index, such as 0 for session_name, 7 for pane_id
// and 28 for @agent, and StrandColumn in the work index uses the same numbers. A field added at
// the end shifts none of them.
const char* const kTmuxListingFields[] = {
    "session_name",   "session_id",       "window_index",     "window_id",      "window_name",
    "window_active",  "pane_index",       "pane_id",          "pane_active",    "pane_width",
    "pane_height",    "pane_left",        "pane_top",         "pane_title",     "pane_current_command",
    "session_attached", "session_windows", "window_panes",    "window_flags",   "session_activity",
    "window_activity", "pane_in_mode",    "pane_dead",        "alternate_on",   "history_size",
    "pane_pid",       "pane_current_path", "session_created", "@agent"};

const QString kTmuxListingSeparator = QStringLiteral("|||");

// A field that is missing and one that is not a number both give `fallback`: a pane height of
// "abc" reads as 24. `at` must not be negative.
int listingInt(const QStringList& fields, int at, int fallback) {
  if (at >= fields.size()) return fallback;
  bool ok = false;
  const int value = fields[at].toInt(&ok);
  return ok ? value : fallback;
}

QString listingText(const QStringList& fields, int at) { return at < fields.size() ? fields[at] : QString(); }

}  // namespace

QString tmuxTreeListingFormat() {
  QStringList parts;
  for (const char* field : kTmuxListingFields) parts << QStringLiteral("#{%1}").arg(QLatin1String(field));
  return parts.join(kTmuxListingSeparator);
}

QString tmuxTreeListing(const TmuxServer& server) {
  const TmuxCall call = server.run({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"),
                                    tmuxTreeListingFormat()});
  return call.ok ? call.out : call.err;
}

QList<QStringList> tmuxListingLines(const QString& listing) {
  QList<QStringList> lines;
  for (const QString& raw : listing.split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    QStringList fields = line.split(kTmuxListingSeparator);
    // Ten fields make indices 0 to 9 valid, so callers may read f[0], f[2], f[4], f[7] and f[8]
    // directly. Later ones go through listingInt or listingText, which check the size.
    if (fields.size() >= 10) lines << std::move(fields);
  }
  return lines;
}

Json tmuxFleetMachineJson(const TmuxFleetMachine& machine, const QString& listing) {
  // Sessions and windows in order of first appearance, as the listing gives them.
  struct WindowEntry {
    int index = 0;
    QString name;
    Json panes = Json::array();
  };
  struct SessionEntry {
    QString name;
    QString activity;
    std::vector<WindowEntry> windows;
  };
  std::vector<SessionEntry> sessions;
  for (const QStringList& f : tmuxListingLines(listing)) {
    auto session = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.name == f[0]; });
    if (session == sessions.end()) {
      sessions.push_back({.name = f[0], .activity = listingText(f, 19)});
      // push_back may move the vector's storage, so the iterator is taken again instead of reusing
      // the old one.
      session = std::prev(sessions.end());
    }
    const int windowIndex = listingInt(f, 2, 0);
    // Searched within the session, as two sessions may both have a window 0.
    auto window = std::find_if(session->windows.begin(), session->windows.end(),
                               [&](const auto& w) { return w.index == windowIndex; });
    if (window == session->windows.end()) {
      session->windows.push_back({.index = windowIndex, .name = f[4]});
      window = std::prev(session->windows.end());
    }
    Json pane = Json::object();
    pane["pane_id"] = json::toStd(f[7]);
    pane["title"] = json::toStd(listingText(f, 13));
    pane["cmd"] = json::toStd(listingText(f, 14));
    pane["agent"] = json::toStd(listingText(f, 28));
    pane["cwd"] = json::toStd(listingText(f, 26));
    pane["active"] = f[8] == QLatin1String("1");
    pane["pane_left"] = listingInt(f, 11, 0);
    pane["pane_top"] = listingInt(f, 12, 0);
    pane["pane_width"] = listingInt(f, 9, 80);
    pane["pane_height"] = listingInt(f, 10, 24);
    // The pane gets its window's activity time. The key is left out when the field is missing or
    // 0, so no pane claims a time of zero.
    if (const int activity = listingInt(f, 20, 0); activity > 0) pane["pane_activity"] = activity;
    window->panes.push_back(std::move(pane));
  }
  Json m = Json::object();
  m["node"] = json::toStd(machine.machineId);
  m["node_ip"] = json::toStd(machine.nodeIp);
  m["host_id"] = json::toStd(machine.machineId);
  m["direct_websocket_urls"] = Json::array({json::toStd(machine.directUrl)});
  m["reachable"] = true;
  m["daemon_up"] = true;
  m["multiplexer_active"] = "tmux";
  m["multiplexer_available"] = Json::array({"tmux"});
  m["daemon_public_key"] = json::toStd(machine.publicKeyBase64);
  m["presence"] = "online";
  Json sessionList = Json::array();
  for (SessionEntry& session : sessions) {
    Json windows = Json::array();
    for (WindowEntry& window : session.windows) {
      // The panes are moved out, so `sessions` can't be read for them after this loop.
      windows.push_back({{"index", window.index}, {"name", json::toStd(window.name)}, {"panes", std::move(window.panes)}});
    }
    Json s = Json::object();
    s["name"] = json::toStd(session.name);
    if (const qint64 activity = session.activity.toLongLong(); activity > 0) s["session_activity"] = activity;
    s["windows"] = std::move(windows);
    sessionList.push_back(std::move(s));
  }
  m["sessions"] = std::move(sessionList);
  return m;
}

}  // namespace wendrake::peers
