/*
 * Feeds JSON literals to the fromJson, fromList and fromReply readers of the plugin models and
 * checks what each one builds, defaults or refuses. Where a test is a table, a row holds the
 * input, the expected presence of a value and sometimes a check on it, so a new case is a new row.
 * Two kinds of bad input are kept apart: a fault in a required field gives an empty optional,
 * while a fault in an optional one leaves the object built with a default. The tests climb from
 * decorations, progress and actions to contributions, their grouping by slot and the whole report,
 * and share no state.
 */
#include <functional>

#include <gtest/gtest.h>

#include "app/services/project_plugins/plugin_action_outcome.h"
#include "app/services/project_plugins/plugin_contribution.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::parseJson;

// Icon and label must both be text or nothing is built; the other fields fall back one by one.
// Text outside the known values is treated in two ways: tone "purple" is kept as it came, while
// fit "wrap" is replaced by "fixed".
TEST(PluginDecorationReader, EachFieldWithRightAndWrongValues) {
  const struct {
    const char* name;
    const char* json;
    bool built;
    // Null in the rows that expect no value. Calling an empty std::function throws, so the loop
    // may reach it only after presence has been matched against `built`.
    std::function<bool(const PluginDecoration&)> check;
  } cases[] = {
      {"minimal", R"({"icon":"git","label":"main"})", true,
       [](const PluginDecoration& d) {
         // The full set of defaults: tooltip and progress are absent rather than blank, which is
         // why an empty tooltip further down counts as a tooltip.
         return d.icon == "git" && d.label == "main" && d.tone == "neutral" && !d.tooltip && d.segments.empty() &&
                !d.progress && !d.stacked && d.fit == "fixed";
       }},
      {"no icon", R"({"label":"main"})", false, nullptr},
      {"icon not text", R"({"icon":3,"label":"main"})", false, nullptr},
      {"label not text", R"({"icon":"git","label":null})", false, nullptr},
      {"tone not text", R"({"icon":"i","label":"l","tone":1})", true,
       [](const PluginDecoration& d) { return d.tone == "neutral"; }},
      {"unknown tone kept", R"({"icon":"i","label":"l","tone":"purple"})", true,
       [](const PluginDecoration& d) { return d.tone == "purple"; }},
      {"empty tooltip kept", R"({"icon":"i","label":"l","tooltip":""})", true,
       [](const PluginDecoration& d) { return d.tooltip == QString(""); }},
      {"tooltip not text", R"({"icon":"i","label":"l","tooltip":false})", true,
       [](const PluginDecoration& d) { return !d.tooltip; }},
      {"stacked only for true", R"({"icon":"i","label":"l","stacked":1})", true,
       [](const PluginDecoration& d) { return !d.stacked; }},
      {"stacked text true", R"({"icon":"i","label":"l","stacked":"true"})", true,
       [](const PluginDecoration& d) { return !d.stacked; }},
      {"stacked", R"({"icon":"i","label":"l","stacked":true})", true,
       [](const PluginDecoration& d) { return d.stacked; }},
      {"fit wrap", R"({"icon":"i","label":"l","fit":"wrap"})", true,
       [](const PluginDecoration& d) { return d.fit == "fixed"; }},
      {"fit marquee", R"({"icon":"i","label":"l","fit":"marquee"})", true,
       [](const PluginDecoration& d) { return d.fit == "marquee" && pluginFitIsElastic(d.fit); }},
      {"segments skip empty and non-objects",
       R"({"icon":"i","label":"l","segments":[{"text":""},7,{"text":"a","tone":"info","fit":"ellipsis"},{"tone":"x"}]})",
       true,
       [](const PluginDecoration& d) {
         // Four entries go in and one comes out. The blank text, the number 7 and the object with
         // only a tone are dropped without harming their neighbour, which keeps its own tone and
         // fit.
         return d.segments.size() == 1 && d.segments[0].text == "a" && d.segments[0].tone == "info" &&
                d.segments[0].fit == "ellipsis";
       }},
      {"segments not a list", R"({"icon":"i","label":"l","segments":{"text":"a"}})", true,
       [](const PluginDecoration& d) { return d.segments.empty(); }},
      {"progress float is not an integer", R"({"icon":"i","label":"l","progress":{"current":1.0,"total":4}})", true,
       [](const PluginDecoration& d) { return !d.progress; }},
      {"progress integer", R"({"icon":"i","label":"l","progress":{"current":1,"total":4}})", true,
       [](const PluginDecoration& d) { return d.progress && d.progress->fraction() == 0.25; }},
      {"progress exponent", R"({"icon":"i","label":"l","progress":{"current":1e0,"total":4}})", true,
       [](const PluginDecoration& d) { return !d.progress; }},
  };
  // Progress is strict about how a number is written: 1 over 4 gives 0.25, but 1.0 and 1e0 have
  // the same value and still leave the decoration without progress.
  for (const auto& c : cases) {
    const std::optional<PluginDecoration> d = PluginDecoration::fromJson(parseJson(c.json));
    // A mismatch here ends the whole test, because a row built against expectation may have no
    // check to call. The softer expectation below lets the remaining rows run.
    ASSERT_EQ(d.has_value(), c.built) << c.name;
    if (d) {
      EXPECT_TRUE(c.check(*d)) << c.name;
    }
  }
  // A root that is not an object is refused in the same way as a missing icon, with an empty
  // optional and no exception.
  EXPECT_FALSE(PluginDecoration::fromJson(parseJson("[]")));
}

// Two layers of absence are tested: the progress may not be built at all, or it may be built and
// still have no fraction. A negative or non-integer number causes the first, a total of zero the
// second.
TEST(PluginProgressReader, FractionAndBounds) {
  const struct {
    const char* json;
    bool built;
    // Compared only for rows that are built; in the refused rows the nullopt just fills the place.
    // A current of 5 over a total of 4 would be 1.25 and is held at 1.0.
    std::optional<double> fraction;
  } cases[] = {
      {R"({"current":3,"total":0})", true, std::nullopt},
      {R"({"current":5,"total":4})", true, 1.0},
      {R"({"current":0,"total":4})", true, 0.0},
      {R"({"current":-1,"total":4})", false, std::nullopt},
      {R"({"current":1,"total":-4})", false, std::nullopt},
      {R"({"current":1})", false, std::nullopt},
      {R"({"current":"1","total":2})", false, std::nullopt},
      {R"({"current":1,"total":2.0})", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<PluginProgress> p = PluginProgress::fromJson(parseJson(c.json));
    ASSERT_EQ(p.has_value(), c.built) << c.json;
    if (p) {
      // Both sides are optionals, so a missing fraction matches only nullopt and is not confused
      // with 0.0. Exact comparison of doubles is fine here because 0.0 and 1.0 have exact
      // representations.
      EXPECT_EQ(p->fraction(), c.fraction) << c.json;
    }
  }
}

// The two flags lean opposite ways. Availability is lost only through the literal false, so null
// and 0 leave the action available; confirmation needs the literal true, so 1 does not ask for it.
TEST(PluginActionReader, EachFieldWithRightAndWrongValues) {
  const struct {
    const char* name;
    const char* json;
    bool built;
    std::function<bool(const PluginAction&)> check;
  } cases[] = {
      {"minimal", R"({"action_id":"run","label":"Run"})", true,
       [](const PluginAction& a) {
         // A missing effect reads as "read", which is not mutating. Of the effects tried below,
         // "write-project" and "external" are mutating, while the unknown "delete" keeps its text
         // and is not.
         return a.actionId == "run" && a.label == "Run" && !a.icon && a.effect == "read" && !a.isMutating() &&
                !a.requiresConfirmation && a.available && !a.unavailableReason && !a.navigate && !a.destination &&
                !a.popup && !a.webHtml && a.footerActions.empty();
       }},
      {"no action id", R"({"label":"Run"})", false, nullptr},
      {"label not text", R"({"action_id":"run","label":1})", false, nullptr},
      {"available null", R"({"action_id":"a","label":"l","available":null})", true,
       [](const PluginAction& a) { return a.available; }},
      {"available 0", R"({"action_id":"a","label":"l","available":0})", true,
       [](const PluginAction& a) { return a.available; }},
      {"available false", R"({"action_id":"a","label":"l","available":false,"unavailable_reason":"busy"})", true,
       [](const PluginAction& a) { return !a.available && a.unavailableReason == QString("busy"); }},
      {"confirmation 1", R"({"action_id":"a","label":"l","requires_confirmation":1})", true,
       [](const PluginAction& a) { return !a.requiresConfirmation; }},
      {"write effect", R"({"action_id":"a","label":"l","effect":"write-project"})", true,
       [](const PluginAction& a) { return a.isMutating(); }},
      {"external effect", R"({"action_id":"a","label":"l","effect":"external"})", true,
       [](const PluginAction& a) { return a.isMutating(); }},
      {"unknown effect", R"({"action_id":"a","label":"l","effect":"delete"})", true,
       [](const PluginAction& a) { return !a.isMutating() && a.effect == "delete"; }},
      {"effect not text", R"({"action_id":"a","label":"l","effect":2})", true,
       [](const PluginAction& a) { return a.effect == "read"; }},
      {"destination", R"({"action_id":"a","label":"l","destination":{"surface":"files","view":"git"}})", true,
       [](const PluginAction& a) { return a.destination && a.destination->isRegistered(); }},
      {"unregistered destination", R"({"action_id":"a","label":"l","destination":{"surface":"files","view":"x"}})",
       true, [](const PluginAction& a) { return a.destination && !a.destination->isRegistered(); }},
      {"destination missing view", R"({"action_id":"a","label":"l","destination":{"surface":"files"}})", true,
       [](const PluginAction& a) { return !a.destination; }},
      {"web html", R"({"action_id":"a","label":"l","web":{"html":"<p>x</p>","data":{}}})", true,
       [](const PluginAction& a) { return a.webHtml == QString("<p>x</p>"); }},
      {"web not an object", R"({"action_id":"a","label":"l","web":"<p>x</p>"})", true,
       [](const PluginAction& a) { return !a.webHtml; }},
      {"popup without title", R"({"action_id":"a","label":"l","popup":{"rows":[]}})", true,
       [](const PluginAction& a) { return !a.popup; }},
      {"nested footer actions",
       R"({"action_id":"a","label":"l","footer_actions":[{"action_id":"b","label":"B",
          "destination":{"surface":"extension.web","view":"page"},
          "footer_actions":[{"action_id":"c","label":"C"}]},{"label":"no id"},"x"]})",
       true,
       [](const PluginAction& a) {
         // Footer actions go through the same reading at each depth: b is kept with its
         // destination and with its own child c. The entry without an action_id and the plain text
         // "x" are dropped, so one remains at the top level.
         return a.footerActions.size() == 1 && a.footerActions[0].destination &&
                a.footerActions[0].footerActions.size() == 1 && a.footerActions[0].footerActions[0].actionId == "c";
       }},
  };
  // A destination that is complete but unregistered is still stored, so code that opens one has to
  // ask isRegistered() itself. Only an incomplete one, such as a surface without a view, is left
  // out.
  for (const auto& c : cases) {
    const std::optional<PluginAction> a = PluginAction::fromJson(parseJson(c.json));
    ASSERT_EQ(a.has_value(), c.built) << c.name;
    if (a) {
      EXPECT_TRUE(c.check(*a)) << c.name;
    }
  }
}

// Surface and view are judged as a pair, not separately: "page" is registered under
// "extension.web" but not under "extension.popup", and "status" the other way round.
TEST(PluginDestination, OnlyTheRegisteredPairsOpen) {
  const struct {
    const char* surface;
    const char* view;
    bool registered;
  } cases[] = {{"files", "browser", true},        {"files", "recent", true},       {"files", "git", true},
               {"files", "server", false},        {"extension.popup", "status", true}, {"extension.popup", "page", false},
               {"extension.web", "page", true},   {"extension.web", "status", false}, {"settings", "page", false}};
  // The extra parentheses around the call are needed, since the preprocessor would otherwise split
  // the macro argument at the comma inside the braces.
  for (const auto& c : cases)
    EXPECT_EQ((PluginDestination{c.surface, c.view}.isRegistered()), c.registered) << c.surface << " " << c.view;
}

// A row without a text key and a text primary is skipped, and the popup around it survives. Only
// the title can make the popup itself fail in these cases.
TEST(PluginPopupReader, RowsNeedAKeyAndAPrimary) {
  // Five rows are given: the second has no key, the third a numeric key and the fourth no primary,
  // so the first and the fifth are left, as indexes 0 and 1.
  const std::optional<PluginPopup> popup = PluginPopup::fromJson(parseJson(R"({
      "title":"Branches","summary":"3 open","empty_state":"none","truncated":true,
      "progress":{"current":1,"total":3},
      "rows":[{"key":"a","primary":"main","secondary":"ahead 1","trailing":"2m","tone":"success",
               "progress":{"current":1,"total":1},"select":"main"},
              {"primary":"no key"},
              {"key":1,"primary":"key not text"},
              {"key":"b"},
              {"key":"c","primary":"plain","tone":4,"select":null}]})"));
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->title, "Branches");
  EXPECT_EQ(popup->summary, QString("3 open"));
  EXPECT_EQ(popup->emptyState, QString("none"));
  EXPECT_TRUE(popup->truncated);
  ASSERT_TRUE(popup->progress);
  // Has to be an assertion, because the lines below index into the rows and would read past the
  // end of a shorter list.
  ASSERT_EQ(popup->rows.size(), 2u);
  EXPECT_EQ(popup->rows[0].select, QString("main"));
  EXPECT_EQ(popup->rows[0].tone, QString("success"));
  EXPECT_TRUE(popup->rows[0].progress);
  EXPECT_EQ(popup->rows[1].primary, "plain");
  EXPECT_FALSE(popup->rows[1].tone) << "a row has no default tone";
  // An explicit null counts as absent, so it does not turn into an empty selection.
  EXPECT_FALSE(popup->rows[1].select);

  EXPECT_FALSE(PluginPopup::fromJson(parseJson(R"({"title":5})")));
  // With only the title right, the popup is still built: the text "yes" does not set the flag, and
  // an object in place of the row list reads as no rows.
  const std::optional<PluginPopup> bare = PluginPopup::fromJson(parseJson(R"({"title":"t","truncated":"yes","rows":{}})"));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->truncated);
  EXPECT_TRUE(bare->rows.empty());
}

// An outcome is always built, even from an empty object, and anything that does not say how the
// action went counts as "failed". Unknown text such as "weird" is kept rather than mapped to a
// known outcome.
TEST(PluginActionOutcomeReader, DefaultsAndStrictFlags) {
  const struct {
    const char* json;
    // Filled by position: outcome, output, truncated, report_invalidated. Comparing whole objects
    // means that a row checks all four at once.
    PluginActionOutcome expected;
  } cases[] = {
      {R"({"outcome":"ok","output":"done","truncated":true,"report_invalidated":true})", {"ok", "done", true, true}},
      {R"({})", {"failed", "", false, false}},
      {R"({"outcome":1,"output":2,"truncated":1,"report_invalidated":"true"})", {"failed", "", false, false}},
      {R"({"outcome":"timeout"})", {"timeout", "", false, false}},
      {R"({"outcome":"weird"})", {"weird", "", false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(PluginActionOutcome::fromJson(parseJson(c.json)), c.expected) << c.json;
  // Success is the text "ok" and is read from the outcome alone; the reply here has no output and
  // no flags.
  EXPECT_TRUE(PluginActionOutcome::fromJson(parseJson(R"({"outcome":"ok"})")).ok());
  EXPECT_FALSE(PluginActionOutcome::failed().ok());
}

// Plugin id and slot must be text, and at least one of decoration and action must itself be
// readable. A decoration without an icon therefore counts as none, and with no action beside it
// the contribution is refused.
TEST(ResolvedContributionReader, NeedsIdsAndADecorationOrAnAction) {
  const struct {
    const char* name;
    const char* json;
    bool built;
  } cases[] = {
      {"decoration", R"({"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"l"}})", true},
      {"action", R"({"plugin_id":"p","slot":"s","action":{"action_id":"a","label":"l"}})", true},
      {"neither", R"({"plugin_id":"p","slot":"s"})", false},
      {"decoration without icon", R"({"plugin_id":"p","slot":"s","decoration":{"label":"l"}})", false},
      {"decoration not an object", R"({"plugin_id":"p","slot":"s","decoration":"chip"})", false},
      {"plugin id not text", R"({"plugin_id":1,"slot":"s","decoration":{"icon":"i","label":"l"}})", false},
      {"no slot", R"({"plugin_id":"p","decoration":{"icon":"i","label":"l"}})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolvedContribution::fromJson(parseJson(c.json)).has_value(), c.built) << c.name;

  // The remaining fields are forgiving: a numeric contribution_id becomes empty text, and a null
  // freshness becomes "fresh", so an entry is stale only when it says so.
  const auto c = ResolvedContribution::fromJson(parseJson(
      R"({"plugin_id":"p","slot":"s","contribution_id":7,"freshness":null,"decoration":{"icon":"i","label":"l"}})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->contributionId, "");
  EXPECT_EQ(c->freshness, "fresh");
  EXPECT_FALSE(c->isStale());
  const auto stale = ResolvedContribution::fromJson(
      parseJson(R"({"plugin_id":"p","slot":"s","freshness":"stale","action":{"action_id":"a","label":"l"}})"));
  ASSERT_TRUE(stale);
  EXPECT_TRUE(stale->isStale());
}

// Leans on the reader's rule that a contribution has a decoration or an action: when the
// decoration is absent, the action is dereferenced unchecked. If both are present, the
// decoration's label is taken.
QStringList labelsOf(const std::vector<ResolvedContribution>& list) {
  QStringList out;
  for (const ResolvedContribution& c : list) out << (c.decoration ? c.decoration->label : c.action->label);
  return out;
}

// Order matters at two levels: slots stand in the order in which they first appear, and entries
// within a slot in the order in which they arrive.
TEST(PluginContributions, GroupsBySlotInArrivalOrderAndMergesByInput) {
  const PluginContributions first = PluginContributions::fromList(parseJson(R"([
      {"plugin_id":"a","slot":"terminal.header.badges","decoration":{"icon":"i","label":"a1"}},
      {"plugin_id":"a","slot":"some.future.slot","decoration":{"icon":"i","label":"a2"}},
      "not an object",
      {"plugin_id":"a","slot":"terminal.header.badges","decoration":{"icon":"i","label":"a3"}},
      {"plugin_id":"a","slot":"work.detail.actions","action":{"action_id":"x","label":"a4"}}])"));
  // Five items hold four objects, and a1 and a3 share a slot, which leaves three groups. The bare
  // text is skipped without ending the read.
  ASSERT_EQ(first.bySlot().size(), 3u);
  EXPECT_EQ(first.bySlot()[0].first, "terminal.header.badges");
  EXPECT_EQ(first.bySlot()[1].first, "some.future.slot") << "an unknown slot is kept";
  EXPECT_EQ(labelsOf(first.forSlot(kPluginSlotTerminalHeaderBadges)), (QStringList{"a1", "a3"}));
  // Asking for a slot that nobody filled gives an empty list, so callers need no presence check
  // first.
  EXPECT_TRUE(first.forSlot(kPluginSlotProjectSummary).empty());

  const PluginContributions second = PluginContributions::fromList(parseJson(R"([
      {"plugin_id":"b","slot":"project.summary","decoration":{"icon":"i","label":"b1"}},
      {"plugin_id":"b","slot":"terminal.header.badges","decoration":{"icon":"i","label":"b2"}}])"));
  // Input order decides the result: b2 joins the existing header group after a1 and a3, and
  // "project.summary" goes to the end although it came first in the second list.
  const PluginContributions merged = PluginContributions::merged({first, second});
  EXPECT_EQ(labelsOf(merged.forSlot(kPluginSlotTerminalHeaderBadges)), (QStringList{"a1", "a3", "b2"}));
  QStringList slotNames;
  for (const auto& s : merged.bySlot()) slotNames << s.first;
  EXPECT_EQ(slotNames, (QStringList{"terminal.header.badges", "some.future.slot", "work.detail.actions",
                                "project.summary"}));
  // A root of the wrong type and a merge of nothing both give an empty collection, not an error.
  EXPECT_TRUE(PluginContributions::fromList(parseJson("{}")).empty());
  EXPECT_TRUE(PluginContributions::merged({}).empty());
}

// The report must be an object, and an error with a value refuses the reply even when a report
// came along. A null error counts as none, and contributions that are missing or not a list give
// zero slots.
TEST(PluginReport, ReadsOnlyAnObjectReportWithoutAnError) {
  const struct {
    const char* json;
    bool built;
    // Counts slot groups, not contributions, and is looked at only when the report was built.
    std::size_t slotCount;
  } cases[] = {
      {R"({"report":{"k":1},"contributions":[{"plugin_id":"p","slot":"s","decoration":{"icon":"i","label":"l"}}]})",
       true, 1},
      {R"({"report":{}})", true, 0},
      {R"({"report":{},"contributions":{}})", true, 0},
      {R"({"report":null,"contributions":[]})", false, 0},
      {R"({"report":[],"contributions":[]})", false, 0},
      {R"({"report":{},"error":"boom"})", false, 0},
      {R"({"report":{},"error":null})", true, 0},
      {R"([{"report":{}}])", false, 0},
  };
  for (const auto& c : cases) {
    const std::optional<PluginReport> r = PluginReport::fromReply(parseJson(c.json));
    ASSERT_EQ(r.has_value(), c.built) << c.json;
    if (r) {
      EXPECT_EQ(r->contributions.bySlot().size(), c.slotCount) << c.json;
    }
  }
  const auto r = PluginReport::fromReply(parseJson(R"({"report":{"z":1,"a":2.0}})"));
  ASSERT_TRUE(r);
  // Comparing the dumped text catches what comparing values could miss: keys sorted to put "a"
  // before "z", or 2.0 written back as 2.
  EXPECT_EQ(json::dump(r->report), R"({"z":1,"a":2.0})") << "kept verbatim, key order and float included";
}

}  // namespace
}  // namespace wendrake
