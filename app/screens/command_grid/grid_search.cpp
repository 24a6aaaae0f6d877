/*
 * Answers a query from two sources: a lexical rank computed on the spot and cached, and the hub's
 * results fetched after a pause in typing. Each edit that holds text takes a new serial, and a hub
 * answer is stored only while its serial is still the current one. The changed callback tells the
 * owner to read the results again. gridHubRows then pairs the hub's items with panes found in the
 * mesh state.
 */
#include "app/screens/command_grid/grid_search.h"

#include "runtime/async/spawn.h"

namespace wendrake {

GridSearch::GridSearch(std::function<void()> changed, Fetch fetch, LexicalRanker ranker)
    : changed_(std::move(changed)), fetch_(std::move(fetch)), ranker_(std::move(ranker)) {}

GridSearch::~GridSearch() { *alive_ = false; }

void GridSearch::onSearchChanged(const QString& text) {
  query_ = text;
  if (changed_) changed_();
  // Stopped before the empty check, so clearing the field also cancels a fetch that is still
  // waiting out its delay.
  debounce_.stop();
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    hubResults_.clear();
    hubQuery_.clear();
    if (changed_) changed_();
    return;
  }
  const int serial = ++serial_;
  debounce_.start(kGridSearchDebounce, [this, trimmed, serial] { fetchUnified(trimmed, serial); });
}

void GridSearch::fetchUnified(QString trimmed, int serial) {
  if (!fetch_) return;
  spawn(
      [](GridSearch* self, std::weak_ptr<bool> alive, QString trimmed, int serial) -> QCoro::Task<void> {
        std::vector<ResumeItem> items;
        try {
          items = co_await self->fetch_(trimmed);
        } catch (const std::exception&) {
          // The local results stay on screen.
          co_return;
        }
        // The await can end after this object is gone or after further typing, so alive has to be
        // tested before self is touched at all.
        if (alive.expired() || serial != self->serial_) co_return;
        self->hubResults_ = std::move(items);
        self->hubQuery_ = trimmed;
        if (self->changed_) self->changed_();
      }(this, alive_, std::move(trimmed), serial),
      "grid.search_unified");
}

QString gridSearchCacheKey(const QString& query, const QList<MeshPane>& panes) {
  QString key = query.trimmed() + QLatin1Char('|');
  for (const MeshPane& p : panes) {
    key += paneSearchId(p);
    key += QLatin1Char(',');
  }
  return key;
}

GridSearch::Local GridSearch::localLexical(const QList<MeshPane>& panes, const QHash<QString, QString>& machineNames) {
  const QString key = gridSearchCacheKey(query_, panes);
  if (cacheKey_ == key) return cached_;
  Local out;
  try {
    // The wrapper counts real ranker runs; a cache hit returns above it and leaves the count
    // alone.
    const LexicalRanker counted = [this](const QString& q, const QString& docs) {
      ++rankerCalls_;
      return ranker_(q, docs);
    };
    out.panes = orderPanesByScore(rankPanesLexical(query_, panes, machineNames, counted), panes);
  } catch (const std::exception&) {
    // Cannot rank (the native core has not started): plain matches, as listed.
    out.ranked = false;
    out.panes = plainPaneMatches(query_, panes, machineNames);
  }
  cacheKey_ = key;
  cached_ = out;
  return out;
}

std::vector<GridSearchRow> gridHubRows(const std::vector<ResumeItem>& results, const QList<Connection>& connections,
                                       const MeshState& mesh) {
  std::vector<GridSearchRow> rows;
  QSet<QString> shown;
  for (const ResumeItem& item : results) {
    std::optional<MeshPane> live;
    const Connection* connection = nullptr;
    for (const Connection& c : connections) {
      if (c.nodeKey() == item.machine) {
        connection = &c;
        break;
      }
    }
    // Only a live or dormant item on a known machine can lead to a pane; any other leaves live
    // empty and becomes a resume row.
    if (connection && item.paneId && (item.liveness == u"live" || item.liveness == u"dormant")) {
      if (const MachineState* machine = mesh.machine(connection->id)) {
        for (const PresentedSession& session : machine->presentedSessions()) {
          for (const MeshPane& p : session.panes) {
            if (p.pane.id == *item.paneId) {
              live = p;
              break;
            }
          }
          if (live) break;
        }
      }
    }
    // The machine keeps equal pane ids apart. Two results for pane %3 on machine m share the key
    // "m:%3": the first becomes the live row, the second a resume row.
    const QString liveKey = item.machine + QLatin1Char(':') + item.paneId.value_or(QString());
    if (live && !shown.contains(liveKey)) {
      shown.insert(liveKey);
      rows.push_back({live, item});
    } else {
      rows.push_back({std::nullopt, item});
    }
  }
  return rows;
}

}  // namespace wendrake
