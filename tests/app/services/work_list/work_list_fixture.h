/*
 * Builds work rows whose times all count back from one fixed instant, so results that depend on
 * age are the same on each run. Two helpers turn short arguments into a pane row or a strand row,
 * and both finish through WorkListItem::make. mixedFleet calls them, adjusts a few of the rows,
 * and adds one visit row made directly. It returns a new vector each time, so a test may change
 * its rows freely.
 */
#pragma once
// A mixed fleet of a dozen work rows: panes on three machines (one session on two
// of them), strands with and without sessions, a closed and an unreachable strand,
// quiet panes, a read row and visits.

#include <vector>

#include "app/models/work_list_item.h"

namespace wendrake::testing {

inline constexpr qint64 kNow = 1'767'225'600'000;  // the fake clock's start
inline constexpr qint64 kMinute = 60'000;
inline constexpr qint64 kDay = 86'400'000;

// The id joins machine and pane, so equal session names on two machines stay apart: atlas, api, 3
// gives id "atlas:%3" and title "api pane 3". A null agent means a pane with no agent, not an
// empty name.
inline WorkListItem paneRow(const char* machine, const char* session, int pane, WorkAttention attention,
                            qint64 ageMinutes, const char* agent = "claude") {
  const QString m = QString::fromLatin1(machine);
  const QString paneId = QStringLiteral("%") + QString::number(pane);
  return WorkListItem::make({.id = m + u':' + paneId,
                             .title = QStringLiteral("%1 pane %2").arg(QString::fromLatin1(session)).arg(pane),
                             .kind = WorkRowKind::pane,
                             .machine = m,
                             .session = QString::fromLatin1(session),
                             .paneId = paneId,
                             .agent = agent ? std::optional<QString>(QString::fromLatin1(agent)) : std::nullopt,
                             .attention = attention,
                             .lastActivity = kNow - ageMinutes * kMinute});
}

// The repo is the last non-empty part of cwd, so "/home/u/proj" gives "proj". Every strand made
// here sits on atlas with a dash for its session, and no paneId is set.
inline WorkListItem strandRow(const char* id, const char* title, const char* cwd, WorkAttention attention,
                              qint64 ageMinutes, WorkLifecycle lifecycle = WorkLifecycle::live) {
  const QString path = QString::fromLatin1(cwd);
  return WorkListItem::make({.id = QString::fromLatin1(id),
                             .title = QString::fromLatin1(title),
                             .kind = WorkRowKind::strand,
                             .machine = QStringLiteral("atlas"),
                             .session = QStringLiteral("\u2014"),
                             .repo = path.section(u'/', -1, -1, QString::SectionSkipEmpty),
                             .cwd = path,
                             .agent = QStringLiteral("codex"),
                             .attention = attention,
                             .lifecycle = lifecycle,
                             .lastActivity = kNow - ageMinutes * kMinute});
}

inline std::vector<WorkListItem> mixedFleet() {
  using A = WorkAttention;
  // Rows are not pushed in order of age (2, 1, 5, 30 minutes and so on), so a list sorted by
  // recency differs from this one.
  std::vector<WorkListItem> rows;
  rows.push_back(paneRow("atlas", "api", 3, A::needsYou, 2));
  rows.push_back(paneRow("atlas", "api", 12, A::running, 1));
  rows.push_back(paneRow("borealis", "api", 4, A::needsYou, 5));
  rows.push_back(paneRow("borealis", "web", 7, A::idle, 30, nullptr));
  rows.push_back(paneRow("cobalt", "docs", 1, A::idle, 90));
  // 3 * 24 * 60 minutes equals 3 * kDay, so lastReadAt below falls exactly on lastActivity.
  WorkListItem read = paneRow("cobalt", "docs", 2, A::idle, 3 * 24 * 60);
  read.lastReadAt = kNow - 3 * kDay;
  rows.push_back(read);
  WorkListItem quiet = paneRow("borealis", "web", 9, A::idle, 240, nullptr);
  quiet.quiet = true;
  quiet.quietReason = WorkQuietReason::sleeping;
  rows.push_back(quiet);
  // Quiet and focused at once, unlike the quiet row before it.
  WorkListItem focusedQuiet = paneRow("atlas", "infra", 5, A::idle, 400);
  focusedQuiet.quiet = true;
  focusedQuiet.quietReason = WorkQuietReason::cleared;
  focusedQuiet.presence = WorkPresence::focused;
  rows.push_back(focusedQuiet);
  rows.push_back(strandRow("cv:1", "Fix the build", "/home/u/proj", A::needsYou, 10));
  rows.push_back(strandRow("cv:2", "Old refactor", "/home/u/proj", A::idle, 2000, WorkLifecycle::closed));
  rows.push_back(strandRow("cv:3", "Lost work", "/home/u/lib", A::running, 50, WorkLifecycle::unreachable));
  rows.push_back(WorkListItem::make({.id = QStringLiteral("visit:settings"),
                                     .title = QStringLiteral("Settings"),
                                     .kind = WorkRowKind::visit,
                                     .lastActivity = kNow - 3 * kMinute}));
  return rows;
}

}  // namespace wendrake::testing
