/*
 * Turns panes into weighted text fields, has a ranker score them as JSON documents, and maps the
 * scored ids back to panes. applyPaneSearch() drives this path and falls back to plain substring
 * scoring when ranking throws. Both ways produce PaneScore lists that orderPanesByScore() sorts,
 * so ordering rules live in one place. paneSearchId() links a score to its pane and must give the
 * same key on the way out and back.
 */
#include "app/services/search/pane_search.h"

#include <algorithm>
#include <stdexcept>

#include <QSet>

#include "app/native_core/native_core_bridge.h"
#include "app/services/pane_state/pane_titles.h"
#include "runtime/json/json.h"


namespace wendrake {
namespace {

// The last non-empty path segment stands for the repository: "/home/u/api/" gives "api", while "/"
// gives none.
std::optional<QString> paneRepoName(const std::optional<QString>& cwd) {
  if (!cwd) return std::nullopt;
  const QStringList parts = cwd->split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return std::nullopt;
  return parts.back();
}

// Each word adds the weight of the best field holding it, so repeats in several fields do not add
// up. With "vim" in a 1.0 field and "api" in fields of 0.5 and 0.3, the score is 1.5.
double plainPaneScore(const QStringList& words, const QList<PaneSearchDocField>& fields) {
  double score = 0;
  for (const QString& w : words) {
    double best = 0;
    for (const PaneSearchDocField& f : fields)
      if (f.text.contains(w, Qt::CaseInsensitive)) best = std::max(best, f.weight);
    // One word found nowhere rejects the pane. Zero can mean no match because every weight in the
    // field table is positive.
    if (best == 0) return 0;
    score += best;
  }
  return score;
}

}  // namespace

LexicalRanker nativeLexicalRanker() {
  // The bridge is looked up when a query runs, so the ranker itself can be created before the
  // native core has started.
  return [](const QString& query, const QString& docs) {
    return NativeCoreBridge::instance().rankLexicalJson(query, docs);
  };
}

QString paneSearchId(const MeshPane& pane) { return paneSearchKey(pane.connectionId, pane.pane.id); }

QList<PaneSearchDocField> paneSearchFields(const MeshPane& p, const QString& machineName) {
  // Panes without a projection still get their other fields; its command and summary are then
  // absent and skipped below.
  const PaneStateProjection* projection = p.projection ? &*p.projection : nullptr;
  const std::pair<double, std::optional<QString>> table[] = {
      {1.0, meshPanePrimaryLabel(p)},
      {0.9, projection ? projection->command : std::nullopt},
      {0.9, p.pane.currentCommand},
      {0.6, p.pane.agent},
      {0.6, paneRepoName(p.pane.currentPath)},
      {0.5, p.session.name},
      {0.5, p.window.name},
      {0.3, projection ? projection->summary : std::nullopt},
      {0.3, machineName},
  };
  QList<PaneSearchDocField> out;
  for (const auto& [weight, text] : table) {
    if (!text) continue;
    const QString trimmed = text->trimmed();
    if (!trimmed.isEmpty()) out.push_back({weight, trimmed});
  }
  return out;
}

QString paneSearchDocsJson(const QList<MeshPane>& panes, const QHash<QString, QString>& machineNames) {
  Json docs = Json::array();
  for (const MeshPane& p : panes) {
    Json fields = Json::array();
    // A connection missing from machineNames yields an empty name, which paneSearchFields() drops.
    for (const PaneSearchDocField& f : paneSearchFields(p, machineNames.value(p.connectionId)))
      fields.push_back(Json{{"weight", f.weight}, {"text", json::toStd(f.text)}});
    docs.push_back(Json{{"id", json::toStd(paneSearchId(p))}, {"fields", std::move(fields)}});
  }
  return QString::fromStdString(json::dump(docs));
}

QList<PaneScore> rankPanesLexical(const QString& query, const QList<MeshPane>& panes,
                                  const QHash<QString, QString>& machineNames, const LexicalRanker& ranker) {
  if (query.trimmed().isEmpty() || panes.isEmpty()) return {};
  const QString answer = ranker(query, paneSearchDocsJson(panes, machineNames));
  const std::optional<Json> parsed = json::parse(answer.toUtf8());
  // applyPaneSearch() catches this like any other ranker failure and scores the panes itself. An
  // empty list is a valid answer and means no pane matched.
  if (!parsed || !parsed->is_array()) throw std::runtime_error("lexical ranker answered no list");
  QList<PaneScore> out;
  out.reserve(static_cast<qsizetype>(parsed->size()));
  for (const Json& hit : *parsed) {
    const std::optional<QString> id = json::readQString(hit, "id");
    const std::optional<double> score = json::readDouble(hit, "score");
    // A hit without a readable id or score is skipped, and the rest of the answer still counts.
    if (id && score) out.push_back({*id, *score});
  }
  return out;
}

QList<MeshPane> orderPanesByScore(const QList<PaneScore>& scores, const QList<MeshPane>& panes) {
  // The pointers refer to elements of panes, which stays unmodified until the results are copied
  // out.
  QHash<QString, const MeshPane*> byKey;
  byKey.reserve(panes.size());
  for (const MeshPane& p : panes) byKey.insert(paneSearchId(p), &p);
  struct Hit {
    double score;
    QDateTime seen;
    const MeshPane* pane;
  };
  std::vector<Hit> hits;
  hits.reserve(scores.size());
  QSet<QString> taken;
  for (const PaneScore& s : scores) {
    const MeshPane* p = byKey.value(s.id);
    // An id with no pane in this list is ignored, and for a repeated id the first score counts.
    if (!p || taken.contains(s.id)) continue;
    taken.insert(s.id);
    hits.push_back({s.score, p->lastSeenAt(), p});
  }
  // Recency decides only between equal scores: 1.5 seen yesterday comes before 0.9 seen now. Full
  // ties keep the order of the scores.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.seen > b.seen;
  });
  QList<MeshPane> out;
  out.reserve(static_cast<qsizetype>(hits.size()));
  for (const Hit& h : hits) out.push_back(*h.pane);
  return out;
}

QList<MeshPane> plainPaneMatches(const QString& query, const QList<MeshPane>& panes,
                                 const QHash<QString, QString>& machineNames) {
  // Only spaces separate words, and a query of nothing but blanks returns every pane.
  const QStringList words = query.trimmed().split(u' ', Qt::SkipEmptyParts);
  if (words.isEmpty()) return panes;
  QList<MeshPane> out;
  for (const MeshPane& p : panes) {
    // The score serves only as a yes or no here; its size does not affect the order.
    if (plainPaneScore(words, paneSearchFields(p, machineNames.value(p.connectionId))) > 0) out.push_back(p);
  }
  return out;
}

QList<MeshPane> applyPaneSearch(const QString& query, const QList<MeshPane>& panes,
                                const QHash<QString, QString>& machineNames, const LexicalRanker& ranker) {
  if (query.trimmed().isEmpty()) return panes;
  QList<PaneScore> scores;
  try {
    scores = rankPanesLexical(query, panes, machineNames, ranker);
  } catch (const std::exception&) {
    // Fallback: the same words and fields as plainPaneMatches(), but the scores are kept so the
    // result can be ordered.
    const QStringList words = query.trimmed().split(u' ', Qt::SkipEmptyParts);
    scores.clear();
    for (const MeshPane& p : panes) {
      const double s = plainPaneScore(words, paneSearchFields(p, machineNames.value(p.connectionId)));
      if (s > 0) scores.push_back({paneSearchId(p), s});
    }
  }
  // Ranked and fallback scores end here alike, so a pane without a score is left out in both
  // cases.
  return orderPanesByScore(scores, panes);
}

}  // namespace wendrake
