/*
 * Gives the pane-surface tests short builders for their inputs and flat lists of pane ids for
 * comparing their results. Numbered candidates are built through the single-candidate helper, and
 * the resulting list is handed to the snapshot builder, which leaves the focus and the profile
 * state for the test to set. The id lists keep the order of their source, so a comparison checks
 * sequence as well as content.
 */
#pragma once
// Shared pieces of the pane-surface tests: candidates and snapshots in a few words,
// a JSON text helper and readable failure output for Qt texts and pane keys.

#include <ostream>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/services/pane_surface/surface_contracts.h"
#include "tests/app/services/workspace/workspace_test_support.h"

// In the global namespace because GoogleTest finds PrintTo by argument-dependent lookup, and
// QString is a global type.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '[' << list.join(", ").toStdString() << ']'; }

namespace wendrake {
inline void PrintTo(const WorkspacePaneKey& key, std::ostream* os) { *os << key.canonical().toStdString(); }
}  // namespace wendrake

namespace wendrake::testing {

inline std::string dumped(const Json& value) { return json::dump(value); }

// The status text and the live flag are set from one argument, so they cannot disagree.
inline SurfaceCandidate candidate(const char* paneId, qint64 lastActivityMs = 0, bool live = false) {
  SurfaceCandidate c;
  c.pane = paneKey(paneId);
  c.title = QStringLiteral("main");
  c.status = live ? QStringLiteral("live") : QStringLiteral("idle");
  c.isLive = live;
  c.lastActivityEpochMs = lastActivityMs;
  return c;
}

inline SurfaceSnapshot snapshotOf(QList<SurfaceCandidate> candidates, const QString& profileId,
                                  qint64 revision = 1) {
  SurfaceSnapshot s;
  s.revision = revision;
  s.profileId = profileId;
  s.candidates = std::move(candidates);
  return s;
}

// Candidates "%0" .. "%<count-1>", the later ones more recently active.
inline QList<SurfaceCandidate> numberedCandidates(int count) {
  QList<SurfaceCandidate> out;
  for (int i = 0; i < count; ++i) {
    // The named byte array keeps the characters alive while candidate reads the pointer.
    const QByteArray id = QStringLiteral("%%1").arg(i).toLatin1();
    out.push_back(candidate(id.constData(), 1000 + i));
  }
  return out;
}

inline QStringList paneIdsOf(const QList<WorkspacePaneKey>& panes) {
  QStringList out;
  for (const WorkspacePaneKey& p : panes) out << p.paneId;
  return out;
}

inline QStringList memberIds(const CollectionPlan& plan) {
  QStringList out;
  for (const CollectionItem& m : plan.members) out << m.pane.paneId;
  return out;
}

inline QStringList itemIds(const LayoutPlan& plan) {
  QStringList out;
  for (const LayoutItem& i : plan.items) out << i.pane.paneId;
  return out;
}

}  // namespace wendrake::testing
