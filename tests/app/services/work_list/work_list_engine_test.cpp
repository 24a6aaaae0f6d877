/*
 * Pins down how the list engine turns rows and a query into labelled groups, along with the rules
 * of the row and query types it reads. Most cases run a shared sample fleet through buildWorkList
 * and look groups up by key, so the key formats are part of what is checked. The current time is
 * passed in as kNow, except in one call that takes it from the clock. A final sweep runs the
 * grouping and sort combinations with the rows in both directions.
 */
#include "app/services/work_list/work_list_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/services/work_list/groupings.h"
#include "runtime/clock/fake_clock.h"
#include "tests/app/services/work_list/work_list_fixture.h"

namespace wendrake {
namespace {

using namespace wendrake::testing;
using A = WorkAttention;

QStringList idsOf(const std::vector<WorkListItem>& rows) {
  QStringList ids;
  for (const WorkListItem& r : rows) ids << r.id;
  return ids;
}

// The result points into the vector passed in, so that vector must outlive it. Tests also compare
// two such pointers to see whether the groups stand side by side. Null means that no group has the
// key.
const WorkListGroup* groupKeyed(const std::vector<WorkListGroup>& groups, const QString& key) {
  for (const WorkListGroup& g : groups) {
    if (g.key == key) return &g;
  }
  return nullptr;
}

// Renders the groups for failure messages, with visible ids before the bar and quiet ids after it.
std::string describe(const std::vector<WorkListGroup>& groups) {
  std::string out;
  for (const WorkListGroup& g : groups) {
    QString key = g.key;
    // Some keys hold a NUL between session and machine. It would go unseen in the output, so it is
    // spelled out.
    key.replace(QChar(u'\0'), QStringLiteral("\\0"));
    out += "[" + key.toStdString() + " '" + g.label.toStdString() + "' " + idsOf(g.rows).join(',').toStdString() +
           " | " + idsOf(g.quietRows).join(',').toStdString() + "] ";
  }
  return out;
}

TEST(WorkListItemTest, ProjectShellCopiesAndStatusFollowTheirRules) {
  struct Case {
    std::optional<QString> session;
    std::optional<QString> cwd;
    std::optional<QString> project;
  };
  // A session wins over the repo once it is trimmed, so "  api " gives api although the directory
  // is proj. The dash counts as no session and falls back to proj.
  const Case cases[] = {
      {QStringLiteral("\u2014"), QStringLiteral("/home/u/proj"), QStringLiteral("proj")},
      {QStringLiteral("  api "), QStringLiteral("/home/u/proj"), QStringLiteral("api")},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, QStringLiteral("/"), std::nullopt},
  };
  for (const Case& c : cases) {
    // SectionSkipEmpty ignores empty parts, so /home/u/proj gives proj, while / alone gives an
    // empty string, which is passed on as no repo.
    const QString repo = c.cwd ? c.cwd->section(u'/', -1, -1, QString::SectionSkipEmpty) : QString();
    const WorkListItem row = WorkListItem::make({.id = QStringLiteral("r"),
                                                 .title = QStringLiteral("t"),
                                                 .session = c.session,
                                                 .repo = repo.isEmpty() ? std::nullopt : std::optional<QString>(repo),
                                                 .cwd = c.cwd});
    EXPECT_EQ(row.projectKey(), c.project) << c.session.value_or(QStringLiteral("none")).toStdString();
  }

  // An agent made of blanks counts as none, which makes the row a shell.
  const WorkListItem blankAgent = WorkListItem::make({.id = QStringLiteral("a"), .agent = QStringLiteral("   ")});
  EXPECT_TRUE(blankAgent.isShell());
  EXPECT_FALSE(paneRow("m", "s", 1, A::idle, 0).isShell());

  WorkListItem titled = paneRow("atlas", "api", 3, A::idle, 0);
  titled = titled._copy({.title = QStringLiteral("Old"), .titleOriginal = QStringLiteral("Orig"),
                         .titleEmoji = QStringLiteral("\U0001F527")});
  // A new title drops the stored original and leaves the emoji alone.
  const WorkListItem renamed = titled.withTitle(QStringLiteral("Deploy the web app"));
  EXPECT_EQ(renamed.title, QStringLiteral("Deploy the web app"));
  EXPECT_EQ(renamed.titleEmoji, QStringLiteral("\U0001F527"));
  EXPECT_EQ(renamed.titleOriginal, std::nullopt);
  // The search text stays the one the row was built with.
  const auto found = [](const WorkListItem& row, const char* text) {
    // Searches through the engine itself: the row counts as found when any group comes out.
    return !buildWorkList({row}, WorkListQuery::presetDefault(WorkListPreset::panes).copyWith({.query = QString::fromLatin1(text)}),
                          kNow)
                .empty();
  };
  EXPECT_FALSE(found(renamed, "deploy"));
  // The words match the title that paneRow gave the row, although the title has been replaced
  // twice since. Case does not matter.
  EXPECT_TRUE(found(renamed, "API PANE"));

  WorkListItem sleeping = paneRow("m", "s", 1, A::idle, 0);
  sleeping.quietReason = WorkQuietReason::sleeping;
  // Folding overwrites a reason the row already had, so sleeping does not survive it.
  EXPECT_EQ(sleeping.foldedAs().quietReason, WorkQuietReason::olderThanWindow);
  EXPECT_TRUE(sleeping.foldedAs().quiet);

  WorkListItem closingNeedsYou = paneRow("m", "s", 1, A::needsYou, 0);
  closingNeedsYou.closing = true;
  // Closing outranks needing the user, whereas an unreachable lifecycle, checked next, does not
  // hide that a row is running.
  EXPECT_EQ(workRowStatusOf(closingNeedsYou), WorkRowStatus::closing);
  WorkListItem unreachableRunning = paneRow("m", "s", 1, A::running, 0);
  unreachableRunning.lifecycle = WorkLifecycle::unreachable;
  EXPECT_EQ(workRowStatusOf(unreachableRunning), WorkRowStatus::running);
  EXPECT_EQ(toString(WorkRowStatus::closing), QStringLiteral("WorkRowStatus.closing"));
}

TEST(WorkListQueryTest, PresetsCopiesAndKnobs) {
  using P = WorkListPreset;
  using K = WorkRowKind;
  using F = WorkListFacet;
  using G = WorkListGroupBy;
  using S = WorkListSort;
  // The four standard lists, every knob written out.
  const std::pair<P, WorkListQuery> table[] = {
      {P::work, {{K::strand, K::pane}, G::statusThenSessionMachine, S::stableTiered, {F::closed}, WorkListMatch::all,
                 {}, false, std::nullopt, WorkListDensity::comfortable, WorkListLayout::rows}},
      {P::needsYou, {{K::strand, K::pane}, G::projectThenHandled, S::attentionPresence, {F::needsYou, F::read},
                     WorkListMatch::any, {}, false, std::chrono::seconds(86'400), WorkListDensity::comfortable,
                     WorkListLayout::rows}},
      {P::panes, {{K::pane}, G::sessionMachine, S::creationOrder, {}, WorkListMatch::all, {}, false, std::nullopt,
                  WorkListDensity::comfortable, WorkListLayout::rows}},
      {P::recentPages, {{K::visit}, G::flat, S::recent, {}, WorkListMatch::all, {}, false, std::nullopt,
                        WorkListDensity::compact, WorkListLayout::rows}},
  };
  // Comparing whole queries also covers knobs that the single checks below leave out, such as the
  // layout.
  for (const auto& [preset, expected] : table) {
    EXPECT_TRUE(WorkListQuery::presetDefault(preset) == expected) << toString(preset).toStdString();
  }

  const WorkListQuery needsYou = WorkListQuery::presetDefault(P::needsYou);
  // The set is written in the opposite order to the table: membership counts, not order.
  EXPECT_EQ(needsYou.kinds, (EnumSet<WorkRowKind>{WorkRowKind::pane, WorkRowKind::strand}));
  EXPECT_EQ(needsYou.groupBy, WorkListGroupBy::projectThenHandled);
  EXPECT_EQ(needsYou.sort, WorkListSort::attentionPresence);
  EXPECT_EQ(needsYou.facets, (EnumSet<WorkListFacet>{WorkListFacet::read, WorkListFacet::needsYou}));
  EXPECT_EQ(needsYou.match, WorkListMatch::any);
  // The table gives 86'400 seconds and this is 86'400'000 milliseconds. Both are one day and
  // compare equal across the units.
  EXPECT_EQ(needsYou.readWindow, std::chrono::milliseconds(86'400'000));
  const WorkListQuery work = WorkListQuery::presetDefault(P::work);
  EXPECT_EQ(work.groupBy, WorkListGroupBy::statusThenSessionMachine);
  EXPECT_EQ(work.sort, WorkListSort::stableTiered);
  EXPECT_EQ(work.facets, EnumSet<WorkListFacet>{WorkListFacet::closed});
  const WorkListQuery panes = WorkListQuery::presetDefault(P::panes);
  EXPECT_EQ(panes.kinds, EnumSet<WorkRowKind>{WorkRowKind::pane});
  EXPECT_EQ(panes.sort, WorkListSort::creationOrder);
  const WorkListQuery pages = WorkListQuery::presetDefault(P::recentPages);
  EXPECT_EQ(pages.kinds, EnumSet<WorkRowKind>{WorkRowKind::visit});
  EXPECT_EQ(pages.density, WorkListDensity::compact);
  for (P p : {P::work, P::needsYou, P::panes, P::recentPages}) {
    const WorkListQuery d = WorkListQuery::presetDefault(p);
    EXPECT_TRUE(d.query.isEmpty());
    EXPECT_FALSE(d.showQuiet);
    // A copy without arguments must change nothing. The search text does not count towards being a
    // preset's default, so typing a search keeps the query at its default, while showing quiet
    // rows does not.
    EXPECT_TRUE(d.copyWith().sameKnobs(d));
    EXPECT_TRUE(d.copyWith({.query = QStringLiteral("build")}).isPresetDefault(p));
    EXPECT_FALSE(d.copyWith({.showQuiet = true}).isPresetDefault(p));
  }

  // A field left out of copyWith keeps its value, so changing the sort keeps the week. Removing
  // the window takes a flag of its own, which wins even when a new value is given beside it.
  const WorkListQuery weekly = needsYou.copyWith({.readWindow = std::chrono::hours(24 * 7)});
  EXPECT_EQ(weekly.readWindow, std::chrono::hours(24 * 7));
  EXPECT_EQ(weekly.copyWith({.sort = WorkListSort::name}).readWindow, std::chrono::hours(24 * 7));
  EXPECT_EQ(weekly.copyWith({.readWindow = std::chrono::hours(1), .clearReadWindow = true}).readWindow, std::nullopt);
  EXPECT_FALSE(weekly.isPresetDefault(P::needsYou));
}

TEST(WorkListEngineTest, FacetsSearchAndTheReadWindow) {
  const std::vector<WorkListItem> fleet = mixedFleet();
  // Visible and quiet ids are merged and sorted, so the table below checks which rows pass and not
  // where they land.
  const auto rowsOf = [](const std::vector<WorkListGroup>& groups) {
    QStringList ids;
    for (const WorkListGroup& g : groups) ids << idsOf(g.rows) << idsOf(g.quietRows);
    ids.sort();
    return ids;
  };
  // Quiet rows are shown here, so no read window or quiet mark moves rows aside. Cases that do not
  // name a match rely on the default, which is all.
  const WorkListQuery flat{.kinds = {WorkRowKind::pane, WorkRowKind::strand}, .groupBy = WorkListGroupBy::flat,
                           .showQuiet = true};
  struct Case {
    const char* name;
    WorkListQuery query;
    QStringList ids;
  };
  // Closed only admits rows. Under all it rules nothing out and all eleven rows pass, while under
  // any it holds for no row and the result is empty. Without it cv:2 and cv:3 drop out, which
  // leaves nine rows in the case of blanks.
  const Case cases[] = {
      {"closed under any passes nothing", flat.copyWith({.facets = EnumSet{WorkListFacet::closed}, .match = WorkListMatch::any}), {}},
      {"read and needs you under all passes nothing",
       flat.copyWith({.facets = EnumSet{WorkListFacet::read, WorkListFacet::needsYou}}), {}},
      {"closed under all passes every row", flat.copyWith({.facets = EnumSet{WorkListFacet::closed}}),
       {"atlas:%12", "atlas:%3", "atlas:%5", "borealis:%4", "borealis:%7", "borealis:%9", "cobalt:%1", "cobalt:%2", "cv:1",
        "cv:2", "cv:3"}},
      {"two words, odd blanks, any case", flat.copyWith({.query = QStringLiteral("  API   Atlas ")}),
       {"atlas:%12", "atlas:%3"}},
      {"only blanks matches every live row", flat.copyWith({.query = QStringLiteral("   ")}),
       {"atlas:%12", "atlas:%3", "atlas:%5", "borealis:%4", "borealis:%7", "borealis:%9", "cobalt:%1", "cobalt:%2", "cv:1"}},
      {"agents facet drops shells", flat.copyWith({.facets = EnumSet{WorkListFacet::agents}, .query = QStringLiteral("borealis")}),
       {"borealis:%4"}},
  };
  for (const Case& c : cases) {
    // Text order puts atlas:%12 before atlas:%3. Sorting a copy of the expected ids saves the
    // table from having to follow that order.
    QStringList expected = c.ids;
    expected.sort();
    EXPECT_EQ(rowsOf(buildWorkList(fleet, c.query, kNow)), expected) << c.name;
  }

  // Under needs-you, the row read three days ago folds into the quiet rows of "Recently handled".
  const WorkListQuery needsYou = WorkListQuery::presetDefault(WorkListPreset::needsYou);
  const auto groups = buildWorkList(fleet, needsYou, kNow);
  const WorkListGroup* handled = groupKeyed(groups, QStringLiteral("read"));
  ASSERT_NE(handled, nullptr) << describe(groups);
  EXPECT_EQ(handled->label, QStringLiteral("Recently handled"));
  EXPECT_EQ(handled->labelKey, QStringLiteral("workGroupRecentlyHandled"));
  EXPECT_EQ(idsOf(handled->quietRows), QStringList{QStringLiteral("cobalt:%2")});
  EXPECT_EQ(handled->quietRows.front().quietReason, WorkQuietReason::olderThanWindow);
  EXPECT_TRUE(idsOf(handled->rows).isEmpty()) << describe(groups);
  // The handled group closes the list, behind the project groups of the rows that need the user.
  EXPECT_EQ(groups.back().key, QStringLiteral("read"));
  EXPECT_EQ(groups.front().key, QStringLiteral("proj:api")) << describe(groups);
  EXPECT_FALSE(rowsOf(groups).contains(QStringLiteral("cv:2")));  // closed: dropped without the closed facet

  // Showing quiet rows switches the fold off altogether: the row stays among the visible ones and
  // carries no reason, rather than being marked and then shown.
  const auto shown = buildWorkList(fleet, needsYou.copyWith({.showQuiet = true}), kNow);
  const WorkListGroup* inline_ = groupKeyed(shown, QStringLiteral("read"));
  ASSERT_NE(inline_, nullptr);
  EXPECT_EQ(idsOf(inline_->rows), QStringList{QStringLiteral("cobalt:%2")});
  EXPECT_EQ(inline_->rows.front().quietReason, WorkQuietReason::none);

  // The work preset holds the closed facet under all, so closed rows come through here although
  // the needs-you query dropped them.
  const auto work = buildWorkList(fleet, WorkListQuery::presetDefault(WorkListPreset::work), kNow);
  EXPECT_TRUE(rowsOf(work).contains(QStringLiteral("cv:2")));
  EXPECT_TRUE(rowsOf(work).contains(QStringLiteral("cv:3")));

  // A container of one needs-you pane and one idle pane needs the user itself.
  const std::vector<WorkListItem> grouped =
      applyGroupings(fleet, {Grouping{QStringLiteral("g1"), QStringLiteral("Release"), {"cobalt:%1", "atlas:%3"}}});
  const auto withContainer = buildWorkList(grouped, needsYou, kNow);
  // The container has no session or repo to name a project, so its key is made from its own id.
  const WorkListGroup* release = groupKeyed(withContainer, QStringLiteral("proj: noproject:g1"));
  ASSERT_NE(release, nullptr) << describe(withContainer);
  // The group holds the container alone. Its two members show up here just as the count.
  EXPECT_EQ(idsOf(release->rows), QStringList{QStringLiteral("g1")});
  EXPECT_EQ(release->rows.front().memberCount, 2);

  // "Now" is the runtime clock's: a day later the window cuts another day back.
  FakeClock clock(kNow - 2 * kDay);
  // With the clock two days before kNow, the one-day window cuts at three days before kNow, and a
  // row read three days before it is not past that cut. The pointer leads into a temporary list,
  // so it may be used within this one expression and no longer.
  EXPECT_TRUE(groupKeyed(buildWorkList(fleet, needsYou), QStringLiteral("read"))->quietRows.empty());
}

TEST(WorkListEngineTest, GroupingModesLabelAndSplitAsTheyShould) {
  const std::vector<WorkListItem> fleet = mixedFleet();
  // Closed rows are let in, so the groupings have them to place as well.
  const WorkListQuery base{.kinds = {WorkRowKind::pane, WorkRowKind::strand}, .facets = {WorkListFacet::closed}};

  // One project on two machines: per-machine groups under one header in the needs-you band.
  const auto bands = buildWorkList(fleet, base.copyWith({.groupBy = WorkListGroupBy::statusThenSessionMachine,
                                                         .sort = WorkListSort::stableTiered}),
                                   kNow);
  const WorkListGroup* onAtlas = groupKeyed(bands, QStringLiteral("band:1/proj:api/mach:atlas"));
  const WorkListGroup* onBorealis = groupKeyed(bands, QStringLiteral("band:1/proj:api/mach:borealis"));
  ASSERT_TRUE(onAtlas && onBorealis) << describe(bands);
  // With api in this band on two machines, the project moves up into a shared header and the label
  // names the machine alone.
  EXPECT_EQ(onAtlas->parentHeader, QStringLiteral("api \u00b7 2 machines"));
  EXPECT_EQ(onAtlas->label, QStringLiteral("atlas"));
  EXPECT_EQ(onAtlas->band, QStringLiteral("Needs you"));
  EXPECT_EQ(onAtlas->bandKey, QStringLiteral("workGroupNeedsYou"));
  // The machines of one project must stand side by side, or the shared header would not cover
  // both.
  EXPECT_EQ(onAtlas + 1, onBorealis);
  EXPECT_NE(groupKeyed(bands, QStringLiteral("band:1/solo:cv:1")), nullptr) << describe(bands);
  // In this grouping a quiet row goes to a separate quiet group of its band, whose key names no
  // project.
  const WorkListGroup* earlierQuiet = groupKeyed(bands, QStringLiteral("band:3/quiet"));
  ASSERT_NE(earlierQuiet, nullptr) << describe(bands);
  EXPECT_EQ(idsOf(earlierQuiet->quietRows), QStringList{QStringLiteral("borealis:%9")});
  // Drop borealis: the project on one machine is one group labelled project · machine.
  std::vector<WorkListItem> oneMachine;
  for (const WorkListItem& r : fleet) {
    if (r.id != u"borealis:%4") oneMachine.push_back(r);
  }
  // This adds one more api row that needs the user, again on atlas. The key still has no machine
  // part, since that depends on the number of machines and not of rows.
  oneMachine.push_back(paneRow("atlas", "api", 8, A::needsYou, 3));
  const auto single = buildWorkList(oneMachine, base.copyWith({.groupBy = WorkListGroupBy::statusThenSessionMachine}), kNow);
  const WorkListGroup* api = groupKeyed(single, QStringLiteral("band:1/proj:api"));
  ASSERT_NE(api, nullptr) << describe(single);
  EXPECT_EQ(api->label, QStringLiteral("api \u00b7 atlas"));

  const auto sessions = buildWorkList(fleet, base.copyWith({.groupBy = WorkListGroupBy::sessionMachine}), kNow);
  // The NUL keeps the session and the machine from running together in the key.
  const WorkListGroup* apiAtlas = groupKeyed(sessions, QStringLiteral("api") + QChar(u'\0') + QStringLiteral("atlas"));
  const WorkListGroup* apiBorealis = groupKeyed(sessions, QStringLiteral("api") + QChar(u'\0') + QStringLiteral("borealis"));
  ASSERT_TRUE(apiAtlas && apiBorealis) << describe(sessions);
  EXPECT_EQ(apiAtlas->parentHeader, QStringLiteral("api \u00b7 2 machines"));
  EXPECT_EQ(apiAtlas->label, QStringLiteral("atlas"));
  // Either machine may come first here, as long as the two groups are neighbours.
  EXPECT_EQ(std::abs(apiAtlas - apiBorealis), 1);
  const WorkListGroup* docs = groupKeyed(sessions, QStringLiteral("docs") + QChar(u'\0') + QStringLiteral("cobalt"));
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->label, QStringLiteral("docs \u00b7 cobalt"));
  EXPECT_EQ(docs->parentHeader, std::nullopt);

  // Agents are matched trimmed and without regard to case, so the first two rows share a group
  // labelled with the trimmed spelling Claude. The row without an agent goes under Shell.
  std::vector<WorkListItem> agents = {paneRow("m", "s", 1, A::idle, 1, "Claude  "), paneRow("m", "s", 2, A::idle, 2, "claude"),
                                      paneRow("m", "s", 3, A::idle, 3, nullptr)};
  const auto byAgent = buildWorkList(agents, base.copyWith({.groupBy = WorkListGroupBy::agent}), kNow);
  ASSERT_EQ(byAgent.size(), 2u) << describe(byAgent);
  EXPECT_EQ(byAgent[0].label, QStringLiteral("Claude"));
  EXPECT_EQ(byAgent[0].rows.size(), 2u);
  EXPECT_EQ(byAgent[1].label, QStringLiteral("Shell"));

  // A keyed group of only quiet rows has no rank and sorts last, however fresh its rows.
  std::vector<WorkListItem> withDormant = fleet;
  WorkListItem dormant = paneRow("dormant", "old", 1, A::idle, 0);
  dormant.quiet = true;
  // Age 0 and the first place in the input both favour this group, so neither time nor arrival can
  // explain its place at the end.
  withDormant.insert(withDormant.begin(), dormant);
  const auto byMachine = buildWorkList(withDormant, base.copyWith({.groupBy = WorkListGroupBy::machine, .sort = WorkListSort::recent}),
                                       kNow);
  EXPECT_EQ(byMachine.front().label, QStringLiteral("atlas")) << describe(byMachine);
  EXPECT_EQ(byMachine.back().label, QStringLiteral("dormant")) << describe(byMachine);
  EXPECT_TRUE(byMachine.back().rows.empty());

  const auto creation = buildWorkList(fleet, base.copyWith({.groupBy = WorkListGroupBy::flat,
                                                            .sort = WorkListSort::creationOrder, .showQuiet = true}),
                                      kNow);
  const QStringList order = idsOf(creation.front().rows);
  // As text %12 would come before %3, so this holds only when pane numbers are compared as
  // numbers. The strands have no pane number and follow the panes.
  EXPECT_LT(order.indexOf(QStringLiteral("atlas:%3")), order.indexOf(QStringLiteral("atlas:%12")));
  EXPECT_EQ(order.mid(order.size() - 3), (QStringList{"cv:1", "cv:2", "cv:3"}));

  std::vector<WorkListItem> calm = {paneRow("m", "s", 1, A::idle, 1), paneRow("m", "s", 2, A::running, 2)};
  // Neither row needs the user, so both land in the handled group, even the running one, and no
  // project group is made.
  const auto handledOnly = buildWorkList(calm, base.copyWith({.groupBy = WorkListGroupBy::projectThenHandled}), kNow);
  ASSERT_EQ(handledOnly.size(), 1u);
  EXPECT_EQ(handledOnly[0].label, QStringLiteral("Recently handled"));

  // Flat grouping gives a single group without a key or label, so a caller has no heading to draw
  // from it.
  const auto named = buildWorkList(agents, base.copyWith({.groupBy = WorkListGroupBy::flat, .sort = WorkListSort::name}), kNow);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_TRUE(named[0].key.isEmpty());
  EXPECT_TRUE(named[0].label.isEmpty());
  // No rows give no groups at all, rather than one empty group.
  EXPECT_TRUE(buildWorkList({}, base, kNow).empty());
}

// Every grouping and sort gives the same groups, in the same order and holding the
// same rows in the same order, when the rows arrive reversed; arrival sorts, and the
// band grouping's block order under them, keep the same members.
TEST(WorkListEngineTest, EveryGroupingAndSortIsIndependentOfInputOrder) {
  std::vector<WorkListItem> fleet = mixedFleet();
  // Ties on purpose: equal times and titles.
  fleet.push_back(paneRow("atlas", "api", 20, A::running, 1));
  WorkListItem twin = paneRow("borealis", "api", 21, A::running, 1);
  // The title is read before twin is pushed, while back() is still the row it has to tie with.
  twin.title = fleet.back().title;
  fleet.push_back(twin);
  std::vector<WorkListItem> reversed(fleet.rbegin(), fleet.rend());
  // The casts below cover the groupings and sorts as long as both enums run from zero without gaps
  // and the two counts are kept up to date.
  for (int g = 0; g < kWorkListGroupByCount; ++g) {
    for (int s = 0; s < kWorkListSortCount; ++s) {
      const auto sort = static_cast<WorkListSort>(s);
      const WorkListQuery q{.kinds = {WorkRowKind::pane, WorkRowKind::strand, WorkRowKind::visit},
                            .groupBy = static_cast<WorkListGroupBy>(g), .sort = sort, .facets = {WorkListFacet::closed}};
      const auto a = buildWorkList(fleet, q, kNow);
      const auto b = buildWorkList(reversed, q, kNow);
      // These two sorts follow the order in which rows arrive, so reversed input may rightly
      // change the order within a group.
      const bool byArrival = sort == WorkListSort::incoming || sort == WorkListSort::stableTiered;
      // Groups come in the same order too, except the band grouping's project blocks,
      // which follow their first rows and so arrival under an arrival sort.
      QStringList keysA;
      QStringList keysB;
      for (const auto& grp : a) keysA << grp.key;
      for (const auto& grp : b) keysB << grp.key;
      if (!byArrival || q.groupBy != WorkListGroupBy::statusThenSessionMachine) {
        EXPECT_EQ(keysA, keysB) << "grouping " << g << " sort " << s << "\n" << describe(a) << "\n" << describe(b);
      }
      std::map<QString, QStringList> ga;
      std::map<QString, QStringList> gb;
      // The bar marks where the visible rows end, so a row that moves to the quiet side makes the
      // lists differ even when the ids keep their order.
      for (const auto& grp : a) ga[grp.key] = idsOf(grp.rows) + QStringList{"|"} + idsOf(grp.quietRows);
      for (const auto& grp : b) gb[grp.key] = idsOf(grp.rows) + QStringList{"|"} + idsOf(grp.quietRows);
      if (byArrival) {
        for (auto* m : {&ga, &gb}) {
          // Sorting moves the bar along with the ids, so under an arrival sort the check is which
          // rows a group holds, not their order or side.
          for (auto& [key, ids] : *m) ids.sort();
        }
      }
      EXPECT_EQ(ga, gb) << "grouping " << g << " sort " << s << "\n" << describe(a) << "\n" << describe(b);
    }
  }
}

}  // namespace
}  // namespace wendrake
