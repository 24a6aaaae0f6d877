// The pane-surface records: version refs, the clamps, and one round-trip table of
// the JSON of every record (optional members absent, sets sorted, enums by name,
// the cuts of messages and reasons), and the reads that must fail.
#include <gtest/gtest.h>

#include <functional>

#include "app/services/pane_surface/navigation_history.h"
#include "app/services/pane_surface/sticky_scene_state.h"
#include "app/services/pane_surface/surface_compat.h"
#include "tests/app/services/pane_surface/pane_surface_test_support.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::dumped;
using testing::paneKey;
using testing::parseJson;

// The exact text that paneKey("%1") is written as. The order of the members matters, since the
// expected rows are compared as text.
constexpr char kPane1[] = R"({"connectionId":"c1","sessionName":"main","windowIndex":0,"paneId":"%1"})";

std::string withPane(const std::string& text) {
  std::string out = text;
  // Starts the search again from the front after each replacement. This ends because the inserted
  // text contains no "$P" itself.
  for (size_t at = out.find("$P"); at != std::string::npos; at = out.find("$P")) out.replace(at, 2, kPane1);
  return out;
}

TEST(VersionedRefTest, ParsesSatisfiesAndWritesItsCanonicalText) {
  struct Row {
    const char* text;
    VersionedRef expected;
  };
  const Row rows[] = {
      {"masonry", {"masonry", 1, 0}},
      {"masonry@2", {"masonry", 2, 0}},
      {"masonry@1.2", {"masonry", 1, 2}},
      {"masonry@ab.cd", {"masonry", 1, 0}},
      {"masonry@x@2.3", {"masonry", 1, 3}},  // split at the first "@": "x@2" is no number
      {"masonry@3.", {"masonry", 3, 0}},
      {"", {"", 1, 0}},
  };
  for (const Row& row : rows) EXPECT_EQ(VersionedRef::parse(QString::fromUtf8(row.text)), row.expected) << row.text;

  // A version satisfies a request with the same id, the same major and a minor no higher than its
  // own: 1.2 covers 1.0 and 1.2 but not 1.3.
  const VersionedRef have{"masonry", 1, 2};
  EXPECT_TRUE(have.satisfies({"masonry", 1, 0}));
  EXPECT_TRUE(have.satisfies({"masonry", 1, 2}));
  EXPECT_FALSE(have.satisfies({"masonry", 1, 3}));
  EXPECT_FALSE(have.satisfies({"masonry", 2, 0}));
  EXPECT_FALSE(have.satisfies({"grid", 1, 0}));
  EXPECT_EQ(have.canonical(), QStringLiteral("masonry@1.2"));
  EXPECT_EQ(VersionedRef::parse(have.canonical()), have);
}

TEST(SurfaceRecordsTest, PlansClampToTheirBounds) {
  // Repeats one pane for the members and another for the suggestions, so the clamp is seen to
  // count entries without merging equal panes.
  const auto plan = [](CollectionShape shape, int members, int suggestions) {
    CollectionPlan p;
    p.shape = shape;
    for (int i = 0; i < members; ++i) p.members.push_back(CollectionItem{paneKey("%1"), i, {}});
    for (int i = 0; i < suggestions; ++i) p.suggestions.push_back(Suggestion{paneKey("%2"), {}});
    return p;
  };
  // The bound on members depends on the shape: 64 for a paged collection and 256 for a finite one.
  // Suggestions have a bound of their own, 24.
  EXPECT_EQ(plan(CollectionShape::cursorPaged, 100, 0).clamped().members.size(), 64);
  EXPECT_EQ(plan(CollectionShape::finite, 300, 0).clamped().members.size(), 256);
  EXPECT_EQ(plan(CollectionShape::finite, 0, 30).clamped().suggestions.size(), 24);
  // Exactly at the bound the plan comes back equal, so the clamp neither drops an entry too many
  // nor touches other fields.
  const CollectionPlan sixtyFour = plan(CollectionShape::cursorPaged, 64, 3);
  EXPECT_EQ(sixtyFour.clamped(), sixtyFour);

  LayoutPlan layout;
  // Blank items will do, as the check goes by their number: 96 is within the window and 97 is not.
  for (int i = 0; i < 96; ++i) layout.items.push_back(LayoutItem{});
  EXPECT_TRUE(layout.withinRenderWindow());
  layout.items.push_back(LayoutItem{});
  EXPECT_FALSE(layout.withinRenderWindow());
}

TEST(SurfaceRecordsTest, MessagesAreCutWithoutSplittingASurrogatePair) {
  const QString plain(600, QLatin1Char('m'));
  EXPECT_EQ(cutUtf16(plain, 512).size(), 512);
  // A pair across the cut: units 511 and 512 (0-based) form one character.
  QString paired(511, QLatin1Char('m'));
  paired += QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two units
  paired += QString(100, QLatin1Char('m'));
  const QString cut = cutUtf16(paired, 512);
  // Unit 511 is the first half of the pair. Keeping 512 units would end on that half alone, so the
  // cut steps back by one and drops the whole character.
  EXPECT_EQ(cut.size(), 511);
  EXPECT_FALSE(cut.back().isHighSurrogate());
  // A pair that fits ends the cut whole.
  QString fits(510, QLatin1Char('m'));
  // The pair takes units 510 and 511, so it ends exactly at the cut. Stepping back here would lose
  // a character that fits.
  fits += QString::fromUtf8("\xF0\x9F\x98\x80");
  fits += QString(10, QLatin1Char('m'));
  EXPECT_EQ(cutUtf16(fits, 512).size(), 512);
  EXPECT_TRUE(cutUtf16(fits, 512).back().isLowSurrogate());
}

// One row per record: what it writes, and what it reads back as.
struct RoundTrip {
  std::string name;
  // Together with readBack this hides the record's type, so records of different types can share
  // one table.
  std::function<Json()> write;
  std::string expected;                        // exact compact text; empty: not checked
  // An empty optional means success. Otherwise it holds the text for the failure message.
  std::function<std::optional<QString>()> readBack;  // none when it reads back as expected
};

template <class T>
RoundTrip row(std::string name, T value, std::string expected, std::optional<T> readsAs = std::nullopt) {
  // A record that is cut when written cannot read back as itself. Such a row passes the shortened
  // value as readsAs, while the others are compared with the value they started from.
  const T want = readsAs.value_or(value);
  return RoundTrip{
      std::move(name), [value] { return value.toJson(); }, withPane(expected),
      [value, want]() -> std::optional<QString> {
        // Reads from the JSON value directly, without going through text. The exact text is
        // compared separately in the test.
        auto read = T::fromJson(value.toJson());
        if (!read) return QStringLiteral("read failed: ") + read.error().describe();
        // Needs only the record's operator==, and writes the value out as JSON so that a mismatch
        // can be seen in the message.
        if (!(read.value() == want)) return QStringLiteral("reads back as ") + QString::fromStdString(json::dump(read.value().toJson()));
        return std::nullopt;
      }};
}

// Looks through lists and objects at all depths. An absent optional has to be left out, and a null
// deep inside a nested record would go unnoticed where the row has no expected text.
bool hasNull(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_structured()) {
    for (const Json& element : value) {
      if (hasNull(element)) return true;
    }
  }
  return false;
}

// Numbers the codes r0, r1 and so on, so a cut list shows which reasons were kept.
Provenance provenanceWith(int reasons, QString message = QStringLiteral("why")) {
  Provenance p{QStringLiteral("sticky-workspace"), ComponentRole::composition, {"sticky-context", 1, 0}, {}};
  for (int i = 0; i < reasons; ++i) p.reasons.push_back(Reason{QStringLiteral("r%1").arg(i), message});
  return p;
}

TEST(SurfaceRecordsTest, EveryRecordRoundTripsThroughItsJson) {
  const QString longMessage(600, QLatin1Char('m'));
  // 511 units, a pair and 88 more make 601. The pair lies across the cut at 512, so the reason is
  // expected back with 511 units.
  QString pairAcross(511, QLatin1Char('m'));
  pairAcross += QString::fromUtf8("\xF0\x9F\x98\x80") + QString(88, QLatin1Char('m'));

  PaneSurfaceProfileDescriptor bare;
  bare.id = QStringLiteral("p");
  bare.displayName = QStringLiteral("P");
  // Given as wide, phone but expected in the text as phone, wide, because sets are written sorted
  // by name.
  bare.formFactors = {FormFactor::wide, FormFactor::phone};
  bare.components = {ComponentRef{ComponentRole::composition, {"c", 1, 0}, ExecutorKind::declarative, {}, {}, Json::object()}};

  ComponentRef full{ComponentRole::layout,
                    {"masonry", 1, 1},
                    ExecutorKind::declarative,
                    {QStringLiteral("layout.masonry"), QStringLiteral("a.first")},
                    {QStringLiteral("collection.cursor-paged")},
                    parseJson(R"({"cards.default":"terminal.digest"})")};

  PaneSurfaceProfileDescriptor rich = bare;
  // Components are written as an object keyed by role. The added one is a layout beside the
  // composition, so each has a key of its own.
  rich.components.push_back(full);
  rich.cards = {{QStringLiteral("focused"), {"terminal.rich", 1, 0}}};
  rich.bindings = {{QStringLiteral("tap"), QStringLiteral("focus")}};
  rich.permissions = {QStringLiteral("context.raw-file")};
  rich.declaredContextFields = {QStringLiteral("context.raw-file")};

  // Shows which members can be left out. The missing focus and the empty profile state are not
  // written, whereas the empty candidate list and the time 0 are.
  SurfaceSnapshot bareSnapshot;
  bareSnapshot.revision = 4;
  bareSnapshot.profileId = QStringLiteral("p");
  SurfaceSnapshot fullSnapshot = bareSnapshot;
  fullSnapshot.focusedPane = paneKey("%1");
  fullSnapshot.candidates = {testing::candidate("%1", 7, true)};
  fullSnapshot.profileState = parseJson(R"({"cursor":"24"})");
  fullSnapshot.nowEpochMs = 9;

  // Holds 20 reasons, of which the first 16 are written. The copy below is cut to those 16 and is
  // what the row expects to read back.
  Provenance sixteen = provenanceWith(20);
  Provenance cut = sixteen;
  cut.reasons.resize(16);

  // The next cursor is left out when absent, but totalKnown is written even at its value of -1.
  CollectionPlan barePlan{3, CollectionShape::finite, {}, std::nullopt, -1, {}};
  CollectionPlan fullPlan{3, CollectionShape::cursorPaged, {CollectionItem{paneKey("%1"), 24, provenanceWith(1)}},
                          QStringLiteral("48"), 60, {Suggestion{paneKey("%1"), provenanceWith(1)}}};
  // The rectangle uses quarters and halves, which a binary floating-point number holds exactly.
  // Both the written text and the comparison after reading are therefore exact.
  LayoutItem item{paneKey("%1"), {"terminal.live", 1, 0}, {0.25, 0.5, 0.25, 1.0}, 2, ResourceTier::warm};
  LayoutPlan bareLayout{5, {}, std::nullopt, {}};
  LayoutPlan fullLayout{5, {item}, paneKey("%1"), {paneKey("%1")}};

  // The offset is not optional and is written as 0.0, while the five absent members leave no trace
  // in the text.
  SemanticLocation bareLocation{QStringLiteral("p"), std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt,        std::nullopt, 0};
  SemanticLocation fullLocation{QStringLiteral("p"), QStringLiteral("ctx"), paneKey("%1"), QStringLiteral("w1"),
                                QStringLiteral("24"), QStringLiteral("c1/main/0/%1"), 0.5};
  NavigationTransition transition{7, bareLocation, fullLocation, HistoryEffect::replace, provenanceWith(1)};
  // The detail holds a version ref as plain text, since a fallback reason stores strings and not
  // records.
  ReconciledSurface surface{true, barePlan, fullLayout, {FallbackReason{QStringLiteral("component.missing"), QStringLiteral("masonry@1.0")}}};

  SceneMember bareMember{paneKey("%1"), std::nullopt, false, false, 3};
  // Has both flags and an affinity set. The bare member above leaves all three out of its text, so
  // false flags must read back as false when absent.
  SceneMember fullMember{paneKey("%1"), QStringLiteral("s2"), true, true, 0};
  SceneRecord scene{QStringLiteral("everything"), {fullMember}, {bareMember}, paneKey("%1")};
  StickySceneState scenes;
  scenes.scenes.insert(QStringLiteral("everything"), scene);
  // Inserted after "everything" although it sorts before it, so a change to sorted keys shows in
  // the check at the end of the test.
  scenes.scenes.insert(QStringLiteral("alpha"), SceneRecord{QStringLiteral("alpha"), {}, {}, std::nullopt});

  NavigationHistory history;
  // push returns a new history and leaves the old one as it was, so the result has to be assigned.
  history = history.push(fullLocation, 11).push(bareLocation, 12);

  // Rows with an empty expected text are nested or long records whose text would be hard to keep
  // up by hand. They are still searched for nulls and read back.
  const std::vector<RoundTrip> rows = {
      row("ref", VersionedRef{"masonry", 1, 2}, R"({"ref":"masonry@1.2"})"),
      row("component, bare", bare.components[0], R"({"role":"composition","ref":"c@1.0","executor":"declarative-v1"})"),
      row("component, full", full,
          R"({"role":"layout","ref":"masonry@1.1","executor":"declarative-v1","provides":["a.first","layout.masonry"],)"
          R"("requires":["collection.cursor-paged"],"config":{"cards.default":"terminal.digest"}})"),
      row("hints", ResourceHints{},
          R"({"focused":"live","viewport":"warm","nearby":"snapshot","distant":"digest","renderWindow":12})"),
      row("descriptor, bare", bare,
          R"({"id":"p","version":1,"apiMin":1,"apiMax":1,"displayName":"P","origin":"compiled","formFactors":["phone","wide"],)"
          R"("components":{"composition":{"role":"composition","ref":"c@1.0","executor":"declarative-v1"}},)"
          R"("stateSchemaVersion":1,"resourceHints":{"focused":"live","viewport":"warm","nearby":"snapshot","distant":"digest","renderWindow":12}})"),
      row("descriptor, full", rich, ""),
      row("candidate, idle", testing::candidate("%1", 5),
          R"({"pane":$P,"title":"main","status":"idle","lastActivityEpochMs":5})"),
      row("candidate, live", testing::candidate("%1", 5, true),
          R"({"pane":$P,"title":"main","status":"live","isLive":true,"lastActivityEpochMs":5})"),
      row("snapshot, bare", bareSnapshot,
          R"({"revision":4,"formFactor":"wide","profileId":"p","candidates":[],"nowEpochMs":0})"),
      row("snapshot, full", fullSnapshot,
          R"({"revision":4,"formFactor":"wide","profileId":"p","focusedPane":$P,)"
          R"("candidates":[{"pane":$P,"title":"main","status":"live","isLive":true,"lastActivityEpochMs":7}],)"
          R"("profileState":{"cursor":"24"},"nowEpochMs":9})"),
      row("reason", Reason{QStringLiteral("rank"), QStringLiteral("rank 3")}, R"({"code":"rank","message":"rank 3"})"),
      row("reason, 600 units", Reason{QStringLiteral("x"), longMessage}, "",
          std::optional<Reason>(Reason{QStringLiteral("x"), longMessage.left(512)})),
      row("reason, pair across the cut", Reason{QStringLiteral("x"), pairAcross}, "",
          std::optional<Reason>(Reason{QStringLiteral("x"), pairAcross.left(511)})),
      row("provenance, 20 reasons", sixteen, "", std::optional<Provenance>(cut)),
      row("provenance", provenanceWith(1),
          R"({"profileId":"sticky-workspace","role":"composition","componentRef":"sticky-context@1.0","reasons":[{"code":"r0","message":"why"}]})"),
      row("collection item", fullPlan.members[0], ""),
      row("suggestion", fullPlan.suggestions[0], ""),
      row("collection, bare", barePlan, R"({"baseRevision":3,"shape":"finite","members":[],"totalKnown":-1})"),
      row("collection, full", fullPlan, ""),
      row("layout item", item,
          R"({"pane":$P,"cardVariant":"terminal.live@1.0","rect":[0.25,0.5,0.25,1.0],"order":2,"requestedTier":"warm"})"),
      row("layout, bare", bareLayout, R"({"baseRevision":5,"items":[]})"),
      row("layout, full", fullLayout, ""),
      row("fallback reason", surface.fallbackReasons[0], R"({"code":"component.missing","detail":"masonry@1.0"})"),
      row("location, bare", bareLocation, R"({"profileId":"p","intraCardOffset":0.0})"),
      row("location, full", fullLocation,
          R"({"profileId":"p","contextId":"ctx","focusedPane":$P,"focusedWorkId":"w1","cursor":"24","itemAnchor":"c1/main/0/%1","intraCardOffset":0.5})"),
      row("intent", NavIntent{}, R"({"kind":"none"})"),
      row("transition", transition, ""),
      row("surface", surface, ""),
      row("surface, no reasons", ReconciledSurface{false, barePlan, bareLayout, {}},
          R"({"usedFallback":false,"collectionPlan":{"baseRevision":3,"shape":"finite","members":[],"totalKnown":-1},)"
          R"("layoutPlan":{"baseRevision":5,"items":[]}})"),
      row("clamped layout", ClampedLayout{fullLayout, 1, 0}, ""),
      row("compat issue", CompatIssue{QStringLiteral("bounds.cards"), QStringLiteral("too many card mappings")},
          R"({"code":"bounds.cards","message":"too many card mappings"})"),
      row("compat result", CompatResult{false, {CompatIssue{QStringLiteral("a"), QStringLiteral("b")}}},
          R"({"ok":false,"issues":[{"code":"a","message":"b"}]})"),
      row("history entry", history.entries[0], ""),
      row("history", history, ""),
      row("scene member, bare", bareMember, R"({"pane":$P,"order":3})"),
      row("scene member, full", fullMember, R"({"pane":$P,"affinitySlotId":"s2","pinned":true,"tombstoned":true,"order":0})"),
      row("scene", scene, ""),
      row("scene, bare", SceneRecord{QStringLiteral("alpha"), {}, {}, std::nullopt}, R"({"sceneId":"alpha","members":[]})"),
      row("scenes", scenes, ""),
  };
  // The checks in the loop do not stop the test, so one broken record does not hide the rows after
  // it.
  for (const RoundTrip& r : rows) {
    const Json written = r.write();
    EXPECT_FALSE(hasNull(written)) << r.name << ": " << dumped(written);
    // An empty text means that the row has no fixed form to compare, not that an empty document is
    // expected.
    if (!r.expected.empty()) {
      EXPECT_EQ(dumped(written), r.expected) << r.name;
    }
    if (auto why = r.readBack()) ADD_FAILURE() << r.name << ": " << why->toStdString();
  }
  // The cuts as written.
  EXPECT_EQ((Reason{QStringLiteral("x"), longMessage}.toJson()["message"].get<std::string>().size()), 512u);
  // The row for these reasons compares only what comes back, which would also pass if the cut were
  // made while reading. This shows that the list is already short when written.
  EXPECT_EQ(sixteen.toJson()["reasons"].size(), 16u);
  // Scenes keep their order: "everything" first, as inserted.
  EXPECT_EQ(scenes.toJson()["scenes"].begin().key(), "everything");
}

TEST(SurfaceRecordsTest, ReadsOfTheWrongTypeFailInsteadOfThrowing) {
  struct Row {
    const char* name;
    std::function<bool()> fails;
  };
  // Takes the result of reading whichever record a row names. A read that threw instead of
  // returning an error would leave this function and fail the test.
  const auto fails = [](auto read) { return !read.ok(); };
  // The rows call the reads later, inside this test, so capturing the helper by reference holds.
  // Besides wrong types they cover required members that are missing, names outside an enum, a
  // rectangle with two numbers instead of four, and a time of 1e300, which fits no integer and
  // must be refused rather than converted.
  const Row rows[] = {
      {"ref not a text", [&] { return fails(VersionedRef::fromJson(parseJson(R"({"ref":3})"))); }},
      {"ref missing", [&] { return fails(VersionedRef::fromJson(parseJson(R"({})"))); }},
      {"record not an object", [&] { return fails(SurfaceCandidate::fromJson(parseJson(R"([1])"))); }},
      {"pane a text", [&] { return fails(SurfaceCandidate::fromJson(parseJson(R"({"pane":"c1/main/0/%1"})"))); }},
      {"pane without paneId",
       [&] { return fails(SurfaceCandidate::fromJson(parseJson(R"({"pane":{"connectionId":"c","sessionName":"s"}})"))); }},
      {"flag a number", [&] { return fails(SurfaceCandidate::fromJson(parseJson(R"({"isLive":1})"))); }},
      {"unknown enum name", [&] { return fails(CollectionPlan::fromJson(parseJson(R"({"shape":"round"})"))); }},
      {"members not a list", [&] { return fails(CollectionPlan::fromJson(parseJson(R"({"members":{}})"))); }},
      {"rect of two", [&] { return fails(LayoutItem::fromJson(parseJson(R"({"rect":[1,2]})"))); }},
      {"reasons an object", [&] { return fails(Provenance::fromJson(parseJson(R"({"reasons":{}})"))); }},
      {"location cursor a number", [&] { return fails(SemanticLocation::fromJson(parseJson(R"({"cursor":24})"))); }},
      {"location profile id a list", [&] { return fails(SemanticLocation::fromJson(parseJson(R"({"profileId":[]})"))); }},
      {"profile state a list", [&] { return fails(SurfaceSnapshot::fromJson(parseJson(R"({"profileState":[]})"))); }},
      {"components a list", [&] { return fails(PaneSurfaceProfileDescriptor::fromJson(parseJson(R"({"components":[]})"))); }},
      {"form factor unknown",
       [&] { return fails(PaneSurfaceProfileDescriptor::fromJson(parseJson(R"({"formFactors":["tv"]})"))); }},
      {"history cursor a text", [&] { return fails(NavigationHistory::fromJson(parseJson(R"({"cursor":"1"})"))); }},
      {"history entry without location",
       [&] { return fails(NavigationHistory::fromJson(parseJson(R"({"entries":[{"atEpochMs":1}]})"))); }},
      {"scene without sceneId", [&] { return fails(SceneRecord::fromJson(parseJson(R"({"members":[]})"))); }},
      {"scene member pane a number", [&] { return fails(SceneMember::fromJson(parseJson(R"({"pane":1})"))); }},
      {"scene a list", [&] { return fails(StickySceneState::fromJson(parseJson(R"({"scenes":{"a":[]}})"))); }},
      {"time beyond range", [&] { return fails(SurfaceCandidate::fromJson(parseJson(R"({"lastActivityEpochMs":1e300})"))); }},
  };
  // Names the row in the message, because the failed expression itself reads the same for all of
  // them.
  for (const Row& r : rows) EXPECT_TRUE(r.fails()) << r.name;

  // What reads leniently: a focused pane that is not an object, a truncated number.
  auto location = SemanticLocation::fromJson(parseJson(R"({"focusedPane":5})"));
  // The value may be taken only from a successful read, so the test stops here if there is none.
  ASSERT_TRUE(location.ok());
  EXPECT_FALSE(location.value().focusedPane);
  // A missing profile id reads as empty, unlike the list in the table above: absence is tolerated
  // here, a wrong type is not.
  EXPECT_EQ(location.value().profileId, QString());
  // The text built by withPane is a temporary, and it lives until the end of this statement, long
  // enough for the parser to read through the pointer.
  auto member = SceneMember::fromJson(parseJson(withPane(R"({"pane":$P,"order":2.9})").c_str()));
  ASSERT_TRUE(member.ok());
  // 2.9 becomes 2, so the fraction is dropped. Rounding would give 3.
  EXPECT_EQ(member.value().order, 2);
}

}  // namespace
}  // namespace wendrake
