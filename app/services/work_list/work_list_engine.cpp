/*
 * Turns a flat list of work rows into the ordered groups of a list view. buildWorkList filters the
 * rows, swaps some long-read ones for folded copies, records arrival positions and hands pointers
 * to a Grouper. The Grouper buckets row indices, splits each bucket into shown and quiet rows,
 * sorts them through RowOrder and copies rows only when it fills a group. Row indices, arrival
 * positions and RowOrder's key vectors all refer to the same list of passing rows, so that list
 * must not change while a Grouper is in use.
 */
#include "app/services/work_list/work_list_engine.h"

#include <algorithm>
#include <functional>

#include <QHash>

#include "runtime/clock/clock.h"

namespace wendrake {

namespace {

// Lies above the -1 to 4 that rowRank returns, so a group with nothing shown sorts behind groups
// that show a row.
constexpr int kNoVisibleRank = 999;
// Used inside group keys as a separator or prefix, where a printable character could also be part
// of a name.
const QChar kNul(u'\0');

// These strings are both the labelKey of a group and the lookup keys of workGroupLabelText, so a
// new one needs a text there as well.
const QString kRecentlyHandled = QStringLiteral("workGroupRecentlyHandled");
const QString kNeedsYou = QStringLiteral("workGroupNeedsYou");
const QString kRunning = QStringLiteral("workGroupRunning");
const QString kEarlier = QStringLiteral("workGroupEarlier");
const QString kBacklog = QStringLiteral("workGroupBacklog");
const QString kElsewhere = QStringLiteral("workGroupElsewhere");
const QString kShell = QStringLiteral("workGroupShell");

// The order of the tests decides overlaps: a captured row is -1 even when it needs you, and a
// focused row that is running is 1, not 2. Lower ranks sort first.
int rowRank(const WorkListItem& r) {
  if (r.lifecycle == WorkLifecycle::captured) return -1;
  if (r.attention == WorkAttention::needsYou) return 0;
  if (r.presence == WorkPresence::focused) return 1;
  if (r.attention == WorkAttention::running) return 2;
  if (r.presence == WorkPresence::onScreen) return 3;
  return 4;
}

// The integer after the last "%" of a row id ("conn:%12" is 12).
std::optional<qint64> paneOrdinal(const QString& id) {
  const qsizetype at = id.lastIndexOf(u'%');
  // A "%" at the very end has no digits behind it and counts as no ordinal.
  if (at < 0 || at + 1 >= id.size()) return std::nullopt;
  bool ok = false;
  const qint64 n = QStringView(id).mid(at + 1).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return n;
}

bool visible(const WorkListItem& r, bool showQuiet) {
  // The focused row stays visible even when it is quiet, so the row in use does not drop out of
  // sight.
  return !r.quiet || showQuiet || r.presence == WorkPresence::focused;
}

QString machineOf(const WorkListItem& r) { return r.machine.value_or(QString()); }

// Orders indices of the passing rows by the query's sort, with every key computed
// once per row rather than per comparison.
class RowOrder {
 public:
  // Only the key vectors that the chosen sort reads are filled; the others stay empty. A sort case
  // in compare that uses another vector must also fill it here, or it would index past the end.
  // Rows and arrival are held by reference and have to outlive the order.
  RowOrder(const std::vector<const WorkListItem*>& rows, const std::vector<int>& arrival, WorkListSort sort)
      : rows_(rows), arrival_(arrival), sort_(sort) {
    const std::size_t n = rows.size();
    if (sort == WorkListSort::name || sort == WorkListSort::stableTiered) {
      lowerTitle_.reserve(n);
      for (const WorkListItem* r : rows) lowerTitle_.push_back(r->title.toLower());
    }
    if (sort == WorkListSort::creationOrder) {
      ordinal_.reserve(n);
      for (const WorkListItem* r : rows) ordinal_.push_back(paneOrdinal(r->id));
    }
    if (sort == WorkListSort::attentionPresence) {
      rank_.reserve(n);
      for (const WorkListItem* r : rows) rank_.push_back(rowRank(*r));
    }
  }

  RowOrder(const RowOrder&) = delete;
  RowOrder& operator=(const RowOrder&) = delete;

  bool operator()(int a, int b) const {
    // The id settles rows that compare equal, and arrival settles equal ids, so the unstable
    // std::sort still gives a repeatable order for distinct rows.
    if (const int c = compare(a, b); c != 0) return c < 0;
    return byId(a, b) < 0;
  }

  // Newest activity first, then by id: the order of quiet rows.
  bool newestFirst(int a, int b) const {
    const WorkListItem& x = row(a);
    const WorkListItem& y = row(b);
    if (x.lastActivity != y.lastActivity) return x.lastActivity > y.lastActivity;
    return byId(a, b) < 0;
  }

 private:
  const WorkListItem& row(int i) const { return *rows_[i]; }
  // Compares instead of subtracting, which could overflow for 64-bit times. Callers swap the
  // arguments for descending order: activities 5 and 9 passed as three(9, 5) give 1, which puts
  // the row with 9 first.
  static int three(qint64 x, qint64 y) { return x < y ? -1 : (x > y ? 1 : 0); }
  int byId(int a, int b) const {
    if (const int c = row(a).id.compare(row(b).id); c != 0) return c;
    return three(arrival_[a], arrival_[b]);
  }
  static int tier(const WorkListItem& r) {
    if (r.lifecycle == WorkLifecycle::captured) return 0;
    if (r.attention == WorkAttention::needsYou) return 1;
    return 2;
  }

  int compare(int a, int b) const {
    const WorkListItem& x = row(a);
    const WorkListItem& y = row(b);
    switch (sort_) {
      case WorkListSort::attentionPresence:
        if (rank_[a] != rank_[b]) return three(rank_[a], rank_[b]);
        return three(y.lastActivity, x.lastActivity);
      case WorkListSort::recent:
        return three(y.lastActivity, x.lastActivity);
      case WorkListSort::recentRead:
        // Rows that were read come before rows that never were. Activity is compared only when
        // neither has a read time.
        if (x.lastReadAt.has_value() != y.lastReadAt.has_value()) return x.lastReadAt ? -1 : 1;
        if (x.lastReadAt) return three(*y.lastReadAt, *x.lastReadAt);
        return three(y.lastActivity, x.lastActivity);
      case WorkListSort::name:
        return lowerTitle_[a].compare(lowerTitle_[b]);
      case WorkListSort::stableTiered: {
        const int tx = tier(x);
        const int ty = tier(y);
        if (tx != ty) return three(tx, ty);
        // Captured rows and rows that need you keep their arrival order; the rest go by title.
        // Activity plays no part, so new output does not move a row within its tier.
        if (tx < 2) return three(arrival_[a], arrival_[b]);
        return lowerTitle_[a].compare(lowerTitle_[b]);
      }
      case WorkListSort::incoming:
        return three(arrival_[a], arrival_[b]);
      case WorkListSort::creationOrder: {
        const auto& oa = ordinal_[a];
        const auto& ob = ordinal_[b];
        if (oa && ob) return three(*oa, *ob);
        // Rows with an ordinal come first. Two rows without one tie here and fall to the id.
        if (oa.has_value() != ob.has_value()) return oa ? -1 : 1;
        return 0;
      }
    }
    return 0;
  }

  const std::vector<const WorkListItem*>& rows_;
  const std::vector<int>& arrival_;
  WorkListSort sort_;
  std::vector<QString> lowerTitle_;
  std::vector<std::optional<qint64>> ordinal_;
  std::vector<int> rank_;
};

// Builds groups from index lists over the passing rows; each row is copied once, into its group.
class Grouper {
 public:
  Grouper(const std::vector<const WorkListItem*>& rows, const WorkListQuery& query, const std::vector<int>& arrival)
      : rows_(rows), query_(query), order_(rows, arrival, query.sort) {}

  // Two groupings need nested or mixed sections and have their own builders. The others differ
  // only in how a row maps to a key, so they share keyed().
  std::vector<WorkListGroup> run() {
    switch (query_.groupBy) {
      case WorkListGroupBy::statusThenSessionMachine: return bands();
      case WorkListGroupBy::projectThenHandled: return projectThenHandled();
      default: return keyed();
    }
  }

 private:
  const WorkListItem& row(int i) const { return *rows_[i]; }

  struct Split {
    std::vector<int> shown;
    std::vector<int> quiet;
  };

  // Keeps the order of the members in both halves. Either half may be empty, and the callers then
  // leave the matching row list empty.
  Split split(const std::vector<int>& members) const {
    Split s;
    for (int i : members) (visible(row(i), query_.showQuiet) ? s.shown : s.quiet).push_back(i);
    return s;
  }
  // By reference: the order holds a key per row, and std::sort copies its comparator freely.
  void sortShown(std::vector<int>& shown) const { std::sort(shown.begin(), shown.end(), std::cref(order_)); }
  void sortQuiet(std::vector<int>& quiet) const {
    std::sort(quiet.begin(), quiet.end(), [this](int a, int b) { return order_.newestFirst(a, b); });
  }
  std::vector<WorkListItem> take(const std::vector<int>& indices) {
    std::vector<WorkListItem> out;
    out.reserve(indices.size());
    for (int i : indices) out.push_back(row(i));
    return out;
  }
  int groupRank(const std::vector<int>& shown) const {
    // A group is as urgent as its best shown row: ranks 4 and 2 give 2. Quiet rows are not
    // counted, so they cannot lift a group.
    int best = kNoVisibleRank;
    for (int i : shown) best = std::min(best, rowRank(row(i)));
    return best;
  }
  qint64 groupRecency(const std::vector<int>& shown) const {
    qint64 latest = 0;
    for (int i : shown) latest = std::max(latest, row(i).lastActivity);
    return latest;
  }

  struct KeyOf {
    QString key;
    std::optional<QString> labelKey;
    QString dataLabel;
  };

  // Gives the group a row belongs to under the current grouping. labelKey is set for fixed labels
  // and takes precedence; otherwise dataLabel, made from the row's own data, is shown.
  KeyOf keyOf(const WorkListItem& r) const {
    const QString machine = machineOf(r);
    switch (query_.groupBy) {
      case WorkListGroupBy::sessionMachine: {
        const QString session = r.session.value_or(QString());
        // The separator keeps pairs apart that would join to the same text, such as session "ab"
        // on machine "c" and session "a" on machine "bc".
        KeyOf k{session + kNul + machine, std::nullopt, {}};
        if (session.isEmpty() && machine.isEmpty()) k.labelKey = kElsewhere;
        if (machine.isEmpty()) {
          k.dataLabel = session;
        } else if (!session.isEmpty()) {
          k.dataLabel = session + QStringLiteral(" \u00b7 ") + machine;
        } else {
          k.dataLabel = machine;
        }
        return k;
      }
      case WorkListGroupBy::machine:
        return {machine, machine.isEmpty() ? std::optional<QString>(kElsewhere) : std::nullopt, machine};
      case WorkListGroupBy::repo: {
        const QString repo = r.repo.value_or(QString());
        // Rows without a repo are grouped by machine, and only rows with neither go to
        // "Elsewhere".
        const QString key = repo.isEmpty() ? machine : repo;
        return {key, repo.isEmpty() && machine.isEmpty() ? std::optional<QString>(kElsewhere) : std::nullopt, key};
      }
      case WorkListGroupBy::agent:
        // The shell test must come first, because the next line dereferences the agent. The
        // prefixed key keeps shell rows apart from an agent that is named "shell".
        if (r.isShell()) return {QString(kNul) + QStringLiteral("shell"), kShell, {}};
        // The key ignores case and outer spaces but the label does not: " Bot" and "bot" share the
        // key "bot", and the group is labelled by whichever row arrived first.
        return {r.agent->trimmed().toLower(), std::nullopt, r.agent->trimmed()};
      case WorkListGroupBy::status:
        // Checked before attention, so a captured row lands in the backlog even when it needs you.
        if (r.lifecycle == WorkLifecycle::captured) return {QStringLiteral("captured"), kBacklog, {}};
        switch (r.attention) {
          case WorkAttention::needsYou: return {valueName(r.attention), kNeedsYou, {}};
          case WorkAttention::running: return {valueName(r.attention), kRunning, {}};
          case WorkAttention::idle: break;
        }
        return {valueName(r.attention), kEarlier, {}};
      case WorkListGroupBy::unreadThenRead:
        // The leading space sorts this key before "read" when rank and recency tie, as they do
        // when both groups hold only quiet rows.
        if (r.attention == WorkAttention::needsYou) return {QStringLiteral(" unread"), std::nullopt, {}};
        return {QStringLiteral("read"), kRecentlyHandled, {}};
      default:
        return {QString(), std::nullopt, QString()};
    }
  }

  // Builds one group per key in three steps: bucket the rows by key, sort and fill each bucket,
  // then order the groups by rank, recency and key. Grouping by session and machine adds a last
  // step that brings the machines of a session together.
  std::vector<WorkListGroup> keyed() {
    struct Pending {
      WorkListGroup group;
      QString session;
      QString machine;
      std::vector<int> members;
      int rank = kNoVisibleRank;
      qint64 recency = 0;
    };
    std::vector<Pending> pending;
    QHash<QString, int> byKey;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
      KeyOf k = keyOf(row(i));
      auto it = byKey.constFind(k.key);
      if (it == byKey.constEnd()) {
        // The hash stores a position in pending, not a pointer, because pending may reallocate as
        // it grows. The key is copied here before it is moved into the group below.
        it = byKey.insert(k.key, static_cast<int>(pending.size()));
        Pending p;
        p.group.label = k.labelKey ? workGroupLabelText(*k.labelKey) : k.dataLabel;
        p.group.labelKey = k.labelKey;
        p.group.key = std::move(k.key);
        // Kept beside the group because the session pass still needs both values after the group
        // has been moved out.
        p.session = row(i).session.value_or(QString());
        p.machine = machineOf(row(i));
        pending.push_back(std::move(p));
      }
      pending[*it].members.push_back(i);
    }
    for (Pending& p : pending) {
      Split s = split(p.members);
      sortShown(s.shown);
      sortQuiet(s.quiet);
      p.rank = groupRank(s.shown);
      p.recency = groupRecency(s.shown);
      p.group.rows = take(s.shown);
      p.group.quietRows = take(s.quiet);
    }
    // Equal rank and recency fall to the key, so the order does not follow arrival.
    std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
      if (a.rank != b.rank) return a.rank < b.rank;
      if (a.recency != b.recency) return a.recency > b.recency;
      return a.group.key < b.group.key;
    });

    std::vector<WorkListGroup> out;
    out.reserve(pending.size());
    if (query_.groupBy != WorkListGroupBy::sessionMachine) {
      for (Pending& p : pending) out.push_back(std::move(p.group));
      return out;
    }
    // The same session on several machines: one header, a group per machine.
    QList<QString> sessions;
    QHash<QString, std::vector<int>> bySession;
    for (int i = 0; i < static_cast<int>(pending.size()); ++i) {
      auto it = bySession.find(pending[i].session);
      if (it == bySession.end()) {
        // Sessions are listed in the order of the sorted groups, so a session takes the place of
        // its best group and its other machines are pulled up behind it.
        sessions.push_back(pending[i].session);
        it = bySession.insert(pending[i].session, {});
      }
      it->push_back(i);
    }
    for (const QString& session : sessions) {
      const std::vector<int>& members = bySession[session];
      for (int i : members) {
        WorkListGroup g = std::move(pending[i].group);
        // A session "build" on two machines gets the header "build · 2 machines", and each group
        // is then labelled by its machine alone. A session on one machine keeps its combined label
        // and gets no header.
        if (members.size() > 1) {
          g.label = pending[i].machine;
          g.labelKey.reset();
          g.parentHeader = session + QStringLiteral(" \u00b7 ") + QString::number(members.size()) + QStringLiteral(" machines");
        }
        out.push_back(std::move(g));
      }
    }
    return out;
  }

  // A row without a project gets a key built from its own id, so such rows are not lumped
  // together: prefix " " and id "conn:%12" give " noproject:conn:%12".
  static QString projectGroupKey(const WorkListItem& r, const QString& noProjectPrefix) {
    if (auto project = r.projectKey()) return *project;
    return noProjectPrefix + QStringLiteral("noproject:") + r.id;
  }

  // Builds up to four bands, and inside each band one or more groups per project. A project with
  // one shown row gives an unlabelled group, one on a single machine gives a labelled group, and
  // one on several machines gives a group per machine under a common header. Quiet rows of a band
  // are collected in a final group of their own.
  std::vector<WorkListGroup> bands() {
    static const QString labels[] = {QStringLiteral("Backlog"), QStringLiteral("Needs you"), QStringLiteral("Running"),
                                     QStringLiteral("Earlier")};
    static const QString keys[] = {kBacklog, kNeedsYou, kRunning, kEarlier};
    std::vector<int> byBand[4];
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
      const WorkListItem& r = row(i);
      // The band indexes the labels and keys above, so WorkAttention has to number needsYou,
      // running and idle as 0, 1 and 2. Captured rows take band 0 whatever their attention.
      const int band = r.lifecycle == WorkLifecycle::captured ? 0 : 1 + static_cast<int>(r.attention);
      byBand[band].push_back(i);
    }
    std::vector<WorkListGroup> out;
    for (int band = 0; band < 4; ++band) {
      if (byBand[band].empty()) continue;
      const QString prefix = QStringLiteral("band:") + QString::number(band);
      Split s = split(byBand[band]);

      std::vector<QString> projects;
      QHash<QString, std::vector<int>> byProject;
      for (int i : s.shown) {
        const QString key = projectGroupKey(row(i), QString(kNul));
        auto it = byProject.find(key);
        if (it == byProject.end()) {
          projects.push_back(key);
          it = byProject.insert(key, {});
        }
        it->push_back(i);
      }
      // Each project's rows in sort order; projects ordered by their first rows.
      std::vector<std::pair<QString, std::vector<int>>> ordered;
      ordered.reserve(projects.size());
      for (const QString& project : projects) {
        std::vector<int> members = std::move(byProject[project]);
        sortShown(members);
        ordered.emplace_back(project, std::move(members));
      }
      // Reading front() is valid because a project enters the hash only together with a row. The
      // rows must already be sorted, since the first one stands for the whole project.
      std::stable_sort(ordered.begin(), ordered.end(),
                       [this](const auto& a, const auto& b) { return order_(a.second.front(), b.second.front()); });
      for (auto& [project, members] : ordered) {
        std::vector<WorkListGroup> groups;
        if (members.size() == 1) {
          WorkListGroup g;
          // Keys carry the band, so the same project in two bands yields different keys. Here a
          // row "conn:%12" in band 1 gives "band:1/solo:conn:%12".
          g.key = prefix + QStringLiteral("/solo:") + row(members.front()).id;
          g.rows = take(members);
          groups.push_back(std::move(g));
        } else {
          std::vector<QString> machines;
          QHash<QString, std::vector<int>> byMachine;
          // The members are already sorted, so machines appear in the order of their best rows and
          // each machine's list needs no further sort.
          for (int i : members) {
            const QString machine = machineOf(row(i));
            auto it = byMachine.find(machine);
            if (it == byMachine.end()) {
              machines.push_back(machine);
              it = byMachine.insert(machine, {});
            }
            it->push_back(i);
          }
          const QString projectKey = prefix + QStringLiteral("/proj:") + project;
          if (machines.size() == 1) {
            WorkListGroup g;
            g.key = projectKey;
            g.label = machines.front().isEmpty() ? project : project + QStringLiteral(" \u00b7 ") + machines.front();
            g.rows = take(members);
            groups.push_back(std::move(g));
          } else {
            const QString header =
                project + QStringLiteral(" \u00b7 ") + QString::number(machines.size()) + QStringLiteral(" machines");
            for (const QString& machine : machines) {
              WorkListGroup g;
              g.key = projectKey + QStringLiteral("/mach:") + machine;
              if (machine.isEmpty()) {
                g.label = workGroupLabelText(kElsewhere);
                g.labelKey = kElsewhere;
              } else {
                g.label = machine;
              }
              g.parentHeader = header;
              g.rows = take(byMachine[machine]);
              groups.push_back(std::move(g));
            }
          }
        }
        // Band label and key are set in one place for all three shapes, so a new shape only has to
        // add its groups to this list.
        for (WorkListGroup& g : groups) {
          g.band = labels[band];
          g.bandKey = keys[band];
          out.push_back(std::move(g));
        }
      }
      // A band with only quiet rows has no projects and consists of this group alone.
      if (!s.quiet.empty()) {
        sortQuiet(s.quiet);
        WorkListGroup g;
        g.key = prefix + QStringLiteral("/quiet");
        g.band = labels[band];
        g.bandKey = keys[band];
        g.quietRows = take(s.quiet);
        out.push_back(std::move(g));
      }
    }
    return out;
  }

  // Rows that need you are grouped by project, newest project first; all others share one
  // "Recently handled" group at the end.
  std::vector<WorkListGroup> projectThenHandled() {
    std::vector<QString> projects;
    QHash<QString, std::vector<int>> byProject;
    std::vector<int> handled;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
      const WorkListItem& r = row(i);
      if (r.attention != WorkAttention::needsYou) {
        handled.push_back(i);
        continue;
      }
      const QString key = projectGroupKey(r, QStringLiteral(" "));
      auto it = byProject.find(key);
      if (it == byProject.end()) {
        projects.push_back(key);
        it = byProject.insert(key, {});
      }
      it->push_back(i);
    }
    struct Pending {
      WorkListGroup group;
      qint64 recency = 0;
    };
    std::vector<Pending> pending;
    pending.reserve(projects.size());
    for (const QString& project : projects) {
      const std::vector<int>& members = byProject[project];
      Split s = split(members);
      sortShown(s.shown);
      sortQuiet(s.quiet);
      Pending p;
      p.group.key = QStringLiteral("proj:") + project;
      // The label is read from a row, not from the key, because the key of a row without a project
      // is an invented one that should not be shown. Its label is empty.
      p.group.label = row(members.front()).projectKey().value_or(QString());
      p.recency = groupRecency(s.shown);
      p.group.rows = take(s.shown);
      p.group.quietRows = take(s.quiet);
      pending.push_back(std::move(p));
    }
    std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
      if (a.recency != b.recency) return a.recency > b.recency;
      return a.group.key < b.group.key;
    });
    std::vector<WorkListGroup> out;
    out.reserve(pending.size() + 1);
    for (Pending& p : pending) out.push_back(std::move(p.group));
    // Appended after the sort, so this group stays last however recent its rows are.
    if (!handled.empty()) {
      Split s = split(handled);
      sortShown(s.shown);
      sortQuiet(s.quiet);
      WorkListGroup g;
      g.key = QStringLiteral("read");
      g.label = workGroupLabelText(kRecentlyHandled);
      g.labelKey = kRecentlyHandled;
      g.rows = take(s.shown);
      g.quietRows = take(s.quiet);
      out.push_back(std::move(g));
    }
    return out;
  }

  const std::vector<const WorkListItem*>& rows_;
  const WorkListQuery& query_;
  RowOrder order_;
};

// Tests a row against kinds, search words, lifecycle and facets in that order. An empty set of
// kinds lets nothing through, while empty words or facets set no limit.
bool passes(const WorkListItem& r, const WorkListQuery& q, const QStringList& words) {
  if (!q.kinds.contains(r.kind)) return false;
  for (const QString& word : words) {
    // Every word must occur, in any order. The words are lowercase and contains() is
    // case-sensitive here, so searchText has to be lowercase to match.
    if (!r.searchText.contains(word)) return false;
  }
  const bool gone = r.lifecycle == WorkLifecycle::closed || r.lifecycle == WorkLifecycle::unreachable;
  // Applies in both match modes: without the closed facet such rows are dropped even if another
  // chosen facet would hold.
  if (gone && !q.facets.contains(WorkListFacet::closed)) return false;
  if (q.facets.isEmpty()) return true;
  static constexpr WorkListFacet kAll[] = {WorkListFacet::needsYou, WorkListFacet::running, WorkListFacet::onScreen,
                                           WorkListFacet::agents,   WorkListFacet::closed,  WorkListFacet::read};
  const bool any = q.match == WorkListMatch::any;
  for (WorkListFacet f : kAll) {
    if (!q.facets.contains(f)) continue;
    const bool holds = workListFacetHolds(f, q.match, r);
    if (any && holds) return true;
    if (!any && !holds) return false;
  }
  // Reaching the end means that no facet held under "any", which rejects the row, or that none
  // failed under "all", which accepts it.
  return !any;
}

}  // namespace

QString workGroupLabelText(const QString& labelKey) {
  static const QHash<QString, QString> texts = {
      {kRecentlyHandled, QStringLiteral("Recently handled")}, {kNeedsYou, QStringLiteral("Needs you")},
      {kRunning, QStringLiteral("Running")},                  {kEarlier, QStringLiteral("Earlier")},
      {kBacklog, QStringLiteral("Backlog")},                  {kElsewhere, QStringLiteral("Elsewhere")},
      {kShell, QStringLiteral("Shell")},
  };
  // An unknown key is returned unchanged, so a missing text shows up as the key itself.
  return texts.value(labelKey, labelKey);
}

std::vector<WorkListGroup> buildWorkList(const std::vector<WorkListItem>& rows, const WorkListQuery& query) {
  // The clock is read once, so all rows of a call are measured against the same moment.
  return buildWorkList(rows, query, Clock::current().wallMillis());
}

std::vector<WorkListGroup> buildWorkList(const std::vector<WorkListItem>& rows, const WorkListQuery& query,
                                         qint64 nowMillis) {
  if (rows.empty()) return {};
  std::optional<qint64> cutoff;
  // With now at 10000 and a window of 3000 the cutoff is 7000: a row read at 6999 is old enough to
  // fold, one read at 7000 is not.
  if (query.readWindow) cutoff = nowMillis - query.readWindow->count();
  // simplified() trims the ends and reduces inner runs of whitespace to one space, so "  Fix
  // Login " becomes the words "fix" and "login".
  const QStringList words = query.query.toLower().simplified().split(u' ', Qt::SkipEmptyParts);
  const bool folds = cutoff && query.facets.contains(WorkListFacet::read) && !query.showQuiet;

  // Pointers into the input, or to the folded copies (reserved, so they stay put).
  std::vector<WorkListItem> folded;
  if (folds) folded.reserve(rows.size());
  std::vector<const WorkListItem*> passing;
  passing.reserve(rows.size());
  for (const WorkListItem& r : rows) {
    if (!passes(r, query, words)) continue;
    // Rows that need you are left as they are however long ago they were read, and so are rows
    // without a read time.
    if (folds && r.attention != WorkAttention::needsYou && r.lastReadAt && *r.lastReadAt < *cutoff) {
      folded.push_back(r.foldedAs());
      passing.push_back(&folded.back());
    } else {
      passing.push_back(&r);
    }
  }
  if (passing.empty()) return {};

  // Arrival position by id; a repeated id takes its later position.
  QHash<QString, int> positionOf;
  positionOf.reserve(static_cast<qsizetype>(passing.size()));
  // Positions count passing rows only. For ids a, b, a the arrival list becomes 2, 1, 2.
  for (int i = 0; i < static_cast<int>(passing.size()); ++i) positionOf.insert(passing[i]->id, i);
  std::vector<int> arrival(passing.size());
  for (std::size_t i = 0; i < passing.size(); ++i) arrival[i] = positionOf.value(passing[i]->id);

  // The Grouper refers to locals of this function, which is fine because run() returns copies of
  // the rows and finishes before they go away.
  return Grouper(passing, query, arrival).run();
}

}  // namespace wendrake
