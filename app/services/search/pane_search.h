#pragma once
// Finding panes across machines by a typed query: each pane becomes a document of
// weighted text fields, ranked by the native core's lexical scorer, ordered by score
// and then by recency. The grid's search and the files screen's pane picker share it.

#include <functional>

#include <QHash>
#include <QList>
#include <QString>

#include "app/models/mesh_state.h"

namespace wendrake {

// (query, documents JSON) -> JSON list of {"id", "score"}; raises when it cannot rank.
using LexicalRanker = std::function<QString(const QString& query, const QString& documentsJson)>;
// The native core's ranker (raises NativeCoreNotInitialised before it has started).
LexicalRanker nativeLexicalRanker();

struct PaneScore {
  QString id;
  double score = 0;
  bool operator==(const PaneScore&) const = default;
};

struct PaneSearchDocField {
  double weight = 0;
  QString text;
  bool operator==(const PaneSearchDocField&) const = default;
};

// The key that names one pane: the connection id, a NUL character, the pane id.
inline QString paneSearchKey(const QString& connectionId, const QString& paneId) {
  return connectionId + QChar(u'\0') + paneId;
}
QString paneSearchId(const MeshPane& pane);

// The non-blank, trimmed fields of a pane, in weight table order.
QList<PaneSearchDocField> paneSearchFields(const MeshPane& pane, const QString& machineName);
// The documents of `panes` as the JSON text the ranker takes.
QString paneSearchDocsJson(const QList<MeshPane>& panes, const QHash<QString, QString>& machineNames);

// Empty for a blank query or no panes; otherwise the ranker's answer in its order.
// Raises what the ranker raises, and std::runtime_error for an answer that is not a list.
QList<PaneScore> rankPanesLexical(const QString& query, const QList<MeshPane>& panes,
                                  const QHash<QString, QString>& machineNames,
                                  const LexicalRanker& ranker = nativeLexicalRanker());
// The scored panes, best first, then most recently seen first; unscored ones are left out.
QList<MeshPane> orderPanesByScore(const QList<PaneScore>& scores, const QList<MeshPane>& panes);

// The panes matching `query`, best first; a blank query keeps the list unchanged.
// When the ranker cannot rank, panes holding every query word (any case) in some
// field stand in, ordered by the weight of the fields they hold them in.
QList<MeshPane> applyPaneSearch(const QString& query, const QList<MeshPane>& panes,
                                const QHash<QString, QString>& machineNames,
                                const LexicalRanker& ranker = nativeLexicalRanker());
// Panes holding every query word in some field, in input order: what a screen shows
// when ranking is not possible.
QList<MeshPane> plainPaneMatches(const QString& query, const QList<MeshPane>& panes,
                                 const QHash<QString, QString>& machineNames);

}  // namespace wendrake
