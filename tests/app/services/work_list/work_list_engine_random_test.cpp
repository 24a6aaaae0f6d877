// Random rows under random queries against the rules the engine must keep whatever
// the mix: exactly the rows that pass the filter come out, each once; visible and
// quiet rows are split and ordered as promised; keys are unique; and reversed input
// gives the same groups.
#include <gtest/gtest.h>

#include <map>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "app/services/work_list/work_list_engine.h"
#include "tests/app/services/work_list/work_list_fixture.h"

namespace wendrake {
namespace {

using namespace wendrake::testing;

// Draws from 0 to count - 1, so it suits enums whose values run from zero without gaps, and count
// must not exceed the number of values.
template <class E>
E pickOf(QRandomGenerator& rng, int count) {
  return static_cast<E>(rng.bounded(count));
}

// Draws up to 24 rows, sometimes none. Braced initialisers are evaluated from left to right, so a
// seed gives the same rows again. Adding or moving a draw changes what the seeds stand for.
std::vector<WorkListItem> randomRows(QRandomGenerator& rng) {
  // A nullptr stands for a missing value. The dash and the blanks are values that are set but name
  // nothing, and the agents and titles include pairs that differ only in case or trailing blanks.
  static const char* const machines[] = {"atlas", "borealis", nullptr};
  static const char* const sessions[] = {"api", "web", "\u2014", " ", nullptr};
  static const char* const agents[] = {"claude", "Claude ", "codex", "  ", nullptr};
  static const char* const titles[] = {"Fix the build", "fix the build", "Deploy", "Écrire", "zeta"};
  std::vector<WorkListItem> rows;
  const int count = rng.bounded(25);
  for (int i = 0; i < count; ++i) {
    // The count n has to match the length of the array passed with it, since a pointer carries no
    // length.
    const auto text = [&rng](const char* const* from, int n) -> std::optional<QString> {
      const char* v = from[rng.bounded(n)];
      return v ? std::optional<QString>(QString::fromUtf8(v)) : std::nullopt;
    };
    const auto kind = pickOf<WorkRowKind>(rng, 3);
    // Unique ids; pane ids carry a pane number for the creation order.
    const QString id = kind == WorkRowKind::pane ? QStringLiteral("c%1:%%2").arg(i).arg(rng.bounded(40))
                                                : QStringLiteral("cv:%1").arg(i);
    WorkListItem r{.id = id,
                   .title = QString::fromUtf8(titles[rng.bounded(5)]),
                   .kind = kind,
                   .machine = text(machines, 3),
                   .session = text(sessions, 5),
                   .repo = rng.bounded(2) ? std::optional<QString>(QStringLiteral("proj")) : std::nullopt,
                   .agent = text(agents, 5),
                   .presence = pickOf<WorkPresence>(rng, 3),
                   .attention = pickOf<WorkAttention>(rng, 3),
                   .lifecycle = pickOf<WorkLifecycle>(rng, 4),
                   .lastActivity = kNow - rng.bounded(6) * kMinute,  // few values: many ties
                   .quiet = rng.bounded(3) == 0};
    // Rows are read 0 to 3 days ago and windows last 1 to 4 days, so read times fall before, on
    // and after the cut.
    if (rng.bounded(2)) r.lastReadAt = kNow - rng.bounded(4) * kDay;
    rows.push_back(WorkListItem::make(std::move(r)));
  }
  return rows;
}

WorkListQuery randomQuery(QRandomGenerator& rng) {
  static const char* const searches[] = {"", "  ", "fix", "BUILD  fix", "atlas", "api claude", "é"};
  WorkListQuery q{.groupBy = pickOf<WorkListGroupBy>(rng, kWorkListGroupByCount),
                  .sort = pickOf<WorkListSort>(rng, kWorkListSortCount),
                  .match = pickOf<WorkListMatch>(rng, 2),
                  .query = QString::fromUtf8(searches[rng.bounded(7)]),
                  .showQuiet = rng.bounded(3) == 0};
  // A kind is kept three times in four, so now and then the set is empty and no row may come out.
  for (int k = 0; k < 3; ++k) {
    if (rng.bounded(4) != 0) q.kinds.insert(static_cast<WorkRowKind>(k));
  }
  for (int f = 0; f < 6; ++f) {
    if (rng.bounded(3) == 0) q.facets.insert(static_cast<WorkListFacet>(f));
  }
  // The upper bound is excluded, which makes the longest window 4 days.
  if (rng.bounded(2)) q.readWindow = std::chrono::milliseconds(rng.bounded(1, 5) * kDay);
  return q;
}

// The filter written out from the rules, apart from the engine's own.
bool passesReference(const WorkListItem& r, const WorkListQuery& q) {
  if (!q.kinds.contains(r.kind)) return false;
  // The fields are joined by blanks, so the words of a search may match in different fields: "api
  // claude" finds a row with session api and agent Claude.
  const QString haystack = (r.title + u' ' + r.repo.value_or(QString()) + u' ' + r.session.value_or(QString()) + u' ' +
                            r.machine.value_or(QString()) + u' ' + r.agent.value_or(QString()))
                               .toLower();
  for (const QString& word : q.query.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    if (!haystack.contains(word)) return false;
  }
  const bool gone = r.lifecycle == WorkLifecycle::closed || r.lifecycle == WorkLifecycle::unreachable;
  // This stands before the return for an empty facet set, otherwise a query without facets would
  // let closed and unreachable rows through.
  if (gone && !q.facets.contains(WorkListFacet::closed)) return false;
  if (q.facets.isEmpty()) return true;
  int held = 0;
  int asked = 0;
  for (int f = 0; f < 6; ++f) {
    const auto facet = static_cast<WorkListFacet>(f);
    if (!q.facets.contains(facet)) continue;
    ++asked;
    bool holds = false;
    switch (facet) {
      case WorkListFacet::needsYou: holds = r.attention == WorkAttention::needsYou; break;
      case WorkListFacet::running: holds = r.attention == WorkAttention::running; break;
      case WorkListFacet::onScreen: holds = r.presence != WorkPresence::offScreen; break;
      case WorkListFacet::agents: holds = r.agent && !r.agent->trimmed().isEmpty(); break;
      // Closed admits rows rather than selecting them. Under all it holds for any row, so closed
      // alone gives 1 of 1 and the row passes. Under any it never holds, so closed alone gives 0
      // and nothing passes.
      case WorkListFacet::closed: holds = q.match == WorkListMatch::all; break;
      // A row that needs the user does not count as read, so read and needsYou together under all
      // pass nothing.
      case WorkListFacet::read: holds = r.lastReadAt && r.attention != WorkAttention::needsYou; break;
    }
    held += holds ? 1 : 0;
  }
  return q.match == WorkListMatch::any ? held > 0 : held == asked;
}

// The comparison is strict: with a window of 2 days, a row read 3 days ago folds and one read
// exactly 2 days ago does not. Showing quiet rows turns folding off.
bool foldsReference(const WorkListItem& r, const WorkListQuery& q) {
  return q.readWindow && q.facets.contains(WorkListFacet::read) && !q.showQuiet &&
         r.attention != WorkAttention::needsYou && r.lastReadAt && *r.lastReadAt < kNow - q.readWindow->count();
}

// Ids are sorted because some sorts follow arrival, which reversed input changes. The tilde marks
// quiet rows, so a row that changes sides still shows up as a difference.
std::map<QString, QStringList> membersByKey(const std::vector<WorkListGroup>& groups) {
  std::map<QString, QStringList> out;
  for (const WorkListGroup& g : groups) {
    QStringList ids;
    for (const WorkListItem& r : g.rows) ids << r.id;
    for (const WorkListItem& r : g.quietRows) ids << QStringLiteral("~") + r.id;
    ids.sort();
    out[g.key] = ids;
  }
  return out;
}

TEST(WorkListEngineRandomTest, RandomRowsAndQueriesKeepEveryRule) {
  for (quint32 seed = 1; seed <= 400; ++seed) {
    // The seed is enough to repeat a failing case.
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    QRandomGenerator rng(seed);
    const std::vector<WorkListItem> rows = randomRows(rng);
    const WorkListQuery q = randomQuery(rng);
    const auto groups = buildWorkList(rows, q, kNow);

    // The pointers lead into rows, which stays unchanged for the whole pass.
    std::map<QString, const WorkListItem*> expected;
    for (const WorkListItem& r : rows) {
      if (passesReference(r, q)) expected[r.id] = &r;
    }
    std::map<QString, int> seen;
    QSet<QString> keys;
    for (const WorkListGroup& g : groups) {
      EXPECT_FALSE(keys.contains(g.key)) << "repeated key";
      keys.insert(g.key);
      EXPECT_FALSE(g.rows.empty() && g.quietRows.empty()) << "empty group";
      for (const WorkListItem& r : g.rows) {
        ++seen[r.id];
        // A focused row stays visible even when it is quiet.
        EXPECT_TRUE(!r.quiet || q.showQuiet || r.presence == WorkPresence::focused)
            << "hidden row shown: " << r.id.toStdString();
      }
      for (std::size_t i = 0; i < g.quietRows.size(); ++i) {
        const WorkListItem& r = g.quietRows[i];
        ++seen[r.id];
        EXPECT_TRUE(r.quiet && !q.showQuiet && r.presence != WorkPresence::focused) << r.id.toStdString();
        if (i > 0) {
          // Quiet rows run from newest to oldest whatever sort the query asks for.
          EXPECT_GE(g.quietRows[i - 1].lastActivity, r.lastActivity);
        }
      }
      // A row comes out as it went in, or as its folded copy when the window folds it.
      for (const auto* list : {&g.rows, &g.quietRows}) {
        for (const WorkListItem& r : *list) {
          const auto it = expected.find(r.id);
          // A row that should not be there is passed over here and caught by the comparison of
          // counts below.
          if (it == expected.end()) continue;
          const WorkListItem& original = *it->second;
          EXPECT_TRUE(r == (foldsReference(original, q) ? original.foldedAs() : original)) << r.id.toStdString();
        }
      }
    }
    std::map<QString, int> once;
    for (const auto& [id, row] : expected) once[id] = 1;
    // One comparison covers three failures: a lost row is missing from seen, a repeated one has a
    // count of 2, and an unwanted one is an extra key.
    EXPECT_EQ(seen, once);

    const std::vector<WorkListItem> reversed(rows.rbegin(), rows.rend());
    EXPECT_EQ(membersByKey(buildWorkList(reversed, q, kNow)), membersByKey(groups));
  }
}

}  // namespace
}  // namespace wendrake
