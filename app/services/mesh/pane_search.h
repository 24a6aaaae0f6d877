#pragma once
// Finding panes across machines by a typed query: the lexical ranker of the native
// core over each pane's title, session, command, folder, agent and machine name.
// Header-only: its few users are the screens that pick a pane.

#include <algorithm>

#include <QHash>
#include <QList>
#include <QString>

#include "app/models/mesh_state.h"
#include "app/native_core/native_core_bridge.h"
#include "runtime/json/json.h"

namespace wendrake {

namespace pane_search_detail {

struct SearchField {
  double weight;
  QString text;
};

inline QList<SearchField> paneSearchFields(const MeshPane& p, const QHash<QString, QString>& machineNames) {
  return {{3.0, p.pane.title.value_or(QString())},
          {2.0, p.session.name},
          {1.5, p.pane.agent.value_or(QString())},
          {1.0, p.pane.currentCommand.value_or(QString())},
          {1.0, p.pane.currentPath.value_or(QString())},
          {1.0, machineNames.value(p.connectionId)}};
}

// Each query word found in a field adds the field's weight; a missing word rules the pane out.
inline double plainPaneScore(const QStringList& words, const QList<SearchField>& fields) {
  double score = 0;
  for (const QString& w : words) {
    double best = 0;
    for (const SearchField& f : fields)
      if (f.text.contains(w, Qt::CaseInsensitive)) best = std::max(best, f.weight);
    if (best == 0) return 0;
    score += best;
  }
  return score;
}

}  // namespace pane_search_detail

// The key that names one pane: the connection id, a NUL character, the pane id.
inline QString paneSearchKey(const QString& connectionId, const QString& paneId) {
  return connectionId + QChar(u'\0') + paneId;
}

// The panes that match `query`, best first (ties: the most recently seen first); a
// blank query gives the list unchanged. Without the native core a plain
// case-insensitive match of every query word ranks them.
inline QList<MeshPane> applyPaneSearch(const QString& query, const QList<MeshPane>& panes,
                                const QHash<QString, QString>& machineNames) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return panes;
  QHash<QString, double> scores;
  bool ranked = false;
  NativeCoreBridge& core = NativeCoreBridge::instance();
  if (core.isInitialised()) {
    Json docs = Json::array();
    for (const MeshPane& p : panes) {
      Json fields = Json::array();
      for (const pane_search_detail::SearchField& f : pane_search_detail::paneSearchFields(p, machineNames))
        if (!f.text.isEmpty()) fields.push_back(Json{{"weight", f.weight}, {"text", json::toStd(f.text)}});
      docs.push_back(Json{{"id", json::toStd(paneSearchKey(p.connectionId, p.pane.id))}, {"fields", std::move(fields)}});
    }
    try {
      const std::optional<Json> out = json::parse(core.rankLexicalJson(q, QString::fromStdString(json::dump(docs))).toUtf8());
      if (out && out->is_array()) {
        for (const Json& hit : *out) {
          const std::optional<QString> id = json::readQString(hit, "id");
          const std::optional<double> score = json::readDouble(hit, "score");
          if (id && score) scores.insert(*id, *score);
        }
        ranked = true;
      }
    } catch (const std::exception&) {
      ranked = false;
    }
  }
  if (!ranked) {
    const QStringList words = q.split(u' ', Qt::SkipEmptyParts);
    for (const MeshPane& p : panes) {
      const double s = pane_search_detail::plainPaneScore(words, pane_search_detail::paneSearchFields(p, machineNames));
      if (s > 0) scores.insert(paneSearchKey(p.connectionId, p.pane.id), s);
    }
  }
  QList<std::pair<double, MeshPane>> hits;
  for (const MeshPane& p : panes) {
    const auto it = scores.constFind(paneSearchKey(p.connectionId, p.pane.id));
    if (it != scores.constEnd()) hits.push_back({*it, p});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second.lastSeenAt() > b.second.lastSeenAt();
  });
  QList<MeshPane> out;
  out.reserve(hits.size());
  for (auto& h : hits) out.push_back(std::move(h.second));
  return out;
}

}  // namespace wendrake
