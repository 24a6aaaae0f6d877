#pragma once
// The grid's search: the query as typed, the local lexical rank over every pane the
// grid knows (cached per query and pane list), and the hub's unified work search,
// asked 300 ms after the last keystroke with a serial so that a stale answer is
// dropped. Once the hub has answered the current query, its results replace the
// local ones.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/connection.h"
#include "app/models/mesh_state.h"
#include "app/models/resume_item.h"
#include "app/services/search/pane_search.h"
#include "runtime/clock/timer.h"

class QWidget;

namespace wendrake {

inline constexpr Millis kGridSearchDebounce{300};
inline constexpr int kGridSearchLimit = 24;

class GridSearch {
 public:
  using Fetch = std::function<QCoro::Task<std::vector<ResumeItem>>(QString trimmedQuery)>;

  // `changed` runs whenever what the search shows may have changed.
  GridSearch(std::function<void()> changed, Fetch fetch, LexicalRanker ranker = nativeLexicalRanker());
  ~GridSearch();

  void onSearchChanged(const QString& text);
  const QString& query() const { return query_; }
  bool active() const { return !query_.trimmed().isEmpty(); }
  // The hub has answered exactly the current query.
  bool hubAnswered() const { return active() && hubQuery_ == query_.trimmed(); }
  const std::vector<ResumeItem>& hubResults() const { return hubResults_; }
  int serial() const { return serial_; }

  struct Local {
    QList<MeshPane> panes;
    bool ranked = true;  // false: the ranker could not rank; plain matches in input order
  };
  Local localLexical(const QList<MeshPane>& panes, const QHash<QString, QString>& machineNames);
  int rankerCalls() const { return rankerCalls_; }

 private:
  void fetchUnified(QString trimmed, int serial);

  std::function<void()> changed_;
  Fetch fetch_;
  LexicalRanker ranker_;
  QString query_;
  Timer debounce_;
  int serial_ = 0;
  std::vector<ResumeItem> hubResults_;
  QString hubQuery_;
  std::optional<QString> cacheKey_;
  Local cached_;
  int rankerCalls_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The cache key of a local rank: the trimmed query, "|", each pane's search key and ",".
QString gridSearchCacheKey(const QString& query, const QList<MeshPane>& panes);

// One result row of the hub's answer: the live pane it leads to, or none (a resume tile).
struct GridSearchRow {
  std::optional<MeshPane> livePane;
  std::optional<ResumeItem> item;
  bool operator==(const GridSearchRow&) const = default;
};
// Hub results in hub order; the first result that leads to a given live pane shows
// as that pane, every other as a resume result.
std::vector<GridSearchRow> gridHubRows(const std::vector<ResumeItem>& results, const QList<Connection>& connections,
                                       const MeshState& mesh);

}  // namespace wendrake
