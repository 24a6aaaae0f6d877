/*
 * Feeds terminal frames from a test hub through a signed-in link and checks which of them become
 * published screens, what those screens hold and how far the stream's cursor (epoch and seq) has
 * moved. The fixture pushes one frame at a time and waits until the dispatch has counted it,
 * because a discarded frame gives no other sign. Later tests cover resuming after a dropped
 * connection, one-off pane content requests that are answered apart from the stream, and the rule
 * for matching panes.
 */
#include "app/services/hub/hub_terminal_stream.h"

#include <limits>

#include "app/services/hub/hub_send_path.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"

namespace wendrake {
namespace {

using testing::HubPeripheryTest;
using testing::start;

const QString kNode = QStringLiteral("10.0.0.5");

// Rows are numbered from zero, so 30 rows end in r29. The last row alone then shows which end of
// the screen was kept.
QStringList numberedRows(int n) {
  QStringList rows;
  for (int i = 0; i < n; ++i) rows << QStringLiteral("r%1").arg(i);
  return rows;
}

// "<seq> <rows> <last row> <cursor x>,<cursor y>"
QString describeScreen(const TerminalContent& c) {
  // Splitting yields at least one part even for empty content, so back() below has something to
  // return.
  const QStringList rows = c.content().split(QLatin1Char('\n'));
  return QStringLiteral("%1 %2 %3 %4,%5")
      .arg(c.terminalSeq())
      .arg(rows.size())
      .arg(rows.back())
      .arg(c.cursorX())
      .arg(c.cursorY());
}

// Takes the frame by value, so the caller's copy keeps its key.
Json withoutKey(Json frame, const char* key) {
  frame.erase(key);
  return frame;
}

// Adds a recorder for published screens to the shared hub fixture. `published` holds the screens
// since the latest subscribe(), and `sub` has to stay alive for as long as the test wants to
// receive them.
class HubTerminalStreamTest : public HubPeripheryTest {
 protected:
  HubTerminalStream& stream() { return link().link().terminalStream(); }

  void subscribe(const QString& paneId) {
    // Cleared for each subscription, so a test's expected list covers only its own frames. The
    // listener is in place before the subscription is made, which leaves no gap for a screen to be
    // missed.
    published.clear();
    sub = link().terminalContentStream().listen([this](const TerminalContent& c) { published.push_back(c); });
    link().subscribeTerminal(kNode, paneId, QStringLiteral("conn-1"));
  }

  // Frames the dispatch has taken so far, of every type.
  qint64 framesTaken() {
    // Sums the send path's hourly tally over its types. That tally starts again after an hour on
    // the clock, so the sum grows steadily only within one such hour.
    qint64 n = 0;
    for (const auto& [type, usage] : link().link().sendPath().hourlyTally()) n += usage.count;
    return n;
  }

  // Pushes one frame and waits until the client has handled it, applied or not.
  void pushAndWait(const Json& frame) {
    // Read before the push, otherwise a quickly handled frame could already be in the count and
    // the wait would never end well.
    const qint64 before = framesTaken();
    hub.push(frame);
    // A failed ASSERT leaves only this helper. The calling test goes on with its next line, so
    // later failures may be mere consequences of this one.
    ASSERT_TRUE(settle([&] { return framesTaken() > before; }));
  }

  std::vector<QString> publishedScreens() const {
    std::vector<QString> out;
    for (const auto& c : published) out.push_back(describeScreen(c));
    return out;
  }

  std::vector<TerminalContent> published;
  Subscription sub;
};

// Each case is a list of frames and the exact list of screens they must publish. A missing entry
// in `expected` is therefore a claim too: that frame was discarded.
TEST_F(HubTerminalStreamTest, FramesAreFilteredOrderedAndShapedIntoScreens) {
  // The clock moves after the frame has been handled, so the pause lies between this frame and the
  // next one.
  struct Step {
    Json frame;
    Millis thenAdvance{0};
  };
  struct Case {
    const char* name;
    QString subscribedPane;
    std::vector<Step> steps;
    std::vector<QString> expected;
  };
  // Epoch and seq are left out unless a case needs them. A screen from a frame without a seq is
  // described with seq 0.
  const auto full = [](const QString& pane, const QStringList& rows, std::optional<QString> epoch = std::nullopt,
                       std::optional<qint64> seq = std::nullopt, int height = 24) {
    return peers::terminalContentFrame(kNode, pane, rows, 80, height, epoch, seq);
  };
  const auto delta = [](std::vector<std::pair<int, QString>> rows, std::optional<QString> epoch = std::nullopt,
                        std::optional<qint64> seq = std::nullopt) {
    return peers::terminalDeltaFrame(kNode, QStringLiteral("%1"), rows, epoch, seq);
  };
  // Moves only the cursor column; the cursor row stays 0.
  const auto meta = [](int x, std::optional<QString> epoch, std::optional<qint64> seq) {
    return peers::terminalMetaFrame(kNode, QStringLiteral("%1"), x, 0, epoch, seq);
  };
  Json otherNode = full("%1", {"other node"});
  otherNode["node_ip"] = "10.0.0.9";
  // Three cases traced. Epoch e2 begins with a delta and a meta that are dropped, then its full
  // screen with seq 1 is accepted although 5 was reached in e1, and seq 2 follows from there. A
  // delta at y 20 needs rows 0 to 20, so 10 rows become 21. The meta with seq 2 is published
  // because the cursor moved; seq 3 comes 500 ms later with nothing new and is held back, and seq
  // 4, at 1,000 ms, is published unchanged.
  const std::vector<Case> cases = {
      {"another node or pane is discarded; no node_ip is the subscribed node",
       "%1",
       {{otherNode}, {full("%2", {"other pane"})}, {withoutKey(full("%1", {"mine"}), "node_ip")}},
       {"0 1 mine 0,0"}},
      {"no pane subscribed takes every pane of the node", "", {{full("%7", {"seven"})}}, {"0 1 seven 0,0"}},
      {"a frame without pane_id does not match a subscribed pane",
       "%1",
       {{withoutKey(full("%1", {"anonymous"}), "pane_id")}},
       {}},
      {"an old seq of the same epoch is discarded",
       "%1",
       {{full("%1", {"a"}, "e1", 5)}, {delta({{0, "old"}}, "e1", 5)}, {delta({{0, "new"}}, "e1", 6)}},
       {"5 1 a 0,0", "6 1 new 0,0"}},
      {"a new epoch waits for its full screen, applied whatever its seq",
       "%1",
       {{full("%1", {"a"}, "e1", 5)},
        {delta({{0, "early"}}, "e2", 7)},
        {meta(4, "e2", 8)},
        {full("%1", {"fresh"}, "e2", 1)},
        {delta({{0, "next"}}, "e2", 2)}},
       {"5 1 a 0,0", "1 1 fresh 0,0", "2 1 next 0,0"}},
      {"a delta or meta before the first screen is discarded", "%1", {{delta({{0, "x"}})}, {meta(1, "e1", 1)}}, {}},
      {"30 rows at height 24 publish the last 24, trailing line feeds dropped first",
       "%1",
       {{full("%1", numberedRows(30) << "" << "")}},
       {"0 24 r29 0,0"}},
      {"a delta at y 20 grows 10 rows to 21 within the pane's height; a negative y is skipped",
       "%1",
       {{full("%1", numberedRows(10))}, {delta({{20, "far"}, {-1, "neg"}})}},
       {"0 10 r9 0,0", "0 21 far 0,0"}},
      {"an unchanged meta within 1 s is not published; at 1 s it is",
       "%1",
       {{full("%1", {"a"}, "e1", 1)},
        {meta(3, "e1", 2), Millis(500)},
        {meta(3, "e1", 3), Millis(500)},
        {meta(3, "e1", 4)}},
       {"1 1 a 0,0", "2 1 a 3,0", "4 1 a 3,0"}},
  };

  connectSignedIn();
  // The cases share one signed-in session. Several in a row use pane %1, and subscribing to the
  // same pane again keeps the cursor, so without the detour through another pane one case's epoch
  // and seq would decide the next one's frames.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    subscribe(QStringLiteral("conn-other"));  // a new subscription resets the cursor
    subscribe(c.subscribedPane);
    for (const Step& step : c.steps) {
      pushAndWait(step.frame);
      if (step.thenAdvance > Millis(0)) clock.advance(step.thenAdvance);
    }
    EXPECT_EQ(publishedScreens(), c.expected);
  }
}

// A row number taken from a frame must lie below the pane's height and below a fixed cap. A frame
// that breaks this is refused whole, and the tests check that neither the screen nor the session
// suffers.
TEST_F(HubTerminalStreamTest, ADeltaRowOffThePaneFailsItsFrameAndTheStreamGoesOn) {
  struct Case {
    const char* name;
    Json height;  // of the full screen before the delta
    Json row;     // the delta's "y"
    // Null leaves the height in the delta as the frame builder set it.
    Json deltaHeight = nullptr;
    bool applied = false;
  };
  constexpr qint64 kTop = 2'147'483'647;  // 2^31-1
  // Valid rows run from 0 to height - 1, measured against the height the delta itself brings if it
  // has one: row 30 fits once the height is 40, and row 20 no longer fits at 10. The huge values
  // guard the conversion. Cut down to 32 bits, 2^32 would turn into row 0 and 2^64-1 into -1,
  // which would be written or skipped instead of refused.
  const std::vector<Case> cases = {
      {"the last row of the pane", 24, 23, nullptr, true},
      {"the row just below the pane", 24, 24},
      {"row 2^31-1", 24, kTop},
      {"row 2^32, beyond an int", 24, qint64(1) << 32},
      {"row 2^64-1", 24, std::numeric_limits<std::uint64_t>::max()},
      {"a float row far below", 24, 1e300},
      {"a delta that makes the pane taller reaches its new rows", 24, 30, 40, true},
      {"a delta that makes the pane shorter loses its old rows", 24, 20, 10},
      {"an unknown height takes rows up to the fixed cap", 0, kHubTerminalMaxRows - 1, nullptr, true},
      {"an unknown height refuses the cap", 0, kHubTerminalMaxRows},
      {"a height of 2^31-1 is held to the fixed cap", kTop, kTop - 1},
  };

  QStringList& lines = captureConsole();
  connectSignedIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    subscribe(QStringLiteral("conn-other"));
    subscribe(QStringLiteral("%1"));
    // One row with seq 1. The delta under test then carries seq 2 and the follow-up seq 3, so
    // neither can be discarded as old.
    Json screen = peers::terminalContentFrame(kNode, "%1", {"top"}, 80, 24, QStringLiteral("e1"), 1);
    screen["pane_height"] = c.height;
    pushAndWait(screen);
    Json bad = peers::terminalDeltaFrame(kNode, "%1", {{0, "far"}}, QStringLiteral("e1"), 2);
    // Written into the finished frame because the builder takes rows as int, which can't carry the
    // larger values.
    bad["rows"][0]["y"] = c.row;
    if (!c.deltaHeight.is_null()) bad["pane_height"] = c.deltaHeight;
    // Emptied just before the frame under test, so the parse error count below belongs to this
    // case alone.
    lines.clear();
    pushAndWait(bad);
    pushAndWait(peers::terminalDeltaFrame(kNode, "%1", {{0, "next"}}, QStringLiteral("e1"), 3));

    // An applied delta gives three screens (top, far, next). A refused one gives two, and
    // published[1] is then already the screen after the follow-up.
    ASSERT_EQ(published.size(), 3u - (c.applied ? 0 : 1));
    const QString& after = published[1].content();
    if (c.applied) {
      // Row N as the last row means N line feeds before it: row 23 makes 24 rows with 23 line
      // feeds between them.
      EXPECT_EQ(after.count(QLatin1Char('\n')), c.row.get<qint64>());
      EXPECT_TRUE(after.endsWith(QStringLiteral("far")));
      EXPECT_TRUE(lines.filter(QStringLiteral("parse error")).isEmpty());
    } else {
      EXPECT_EQ(after, QStringLiteral("next")) << "the refused frame changed nothing, the next one applies";
      EXPECT_EQ(lines.filter(QStringLiteral("[HubProvider] Hub message parse error: row delta at row")).size(), 1);
      // The cursor moved from 1 to 3, so the gap left by the refused seq 2 does not hold up the
      // frames after it.
      EXPECT_EQ(link().link().book().terminalLastSeq, 3);
    }
  }
  EXPECT_EQ(state().phase, HubPhase::protocolHealthy);
}

// The cursor belongs to the pane: it outlives a repeated subscription and a lost connection, and
// it is given up when another pane is chosen.
TEST_F(HubTerminalStreamTest, ResubscribingKeepsTheCursorAndAWarmReconnectResumesFromIt) {
  connectSignedIn();
  subscribe(QStringLiteral("%1"));
  pushAndWait(peers::terminalContentFrame(kNode, "%1", {"a"}, 80, 24, QStringLiteral("e1"), 9));
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].connectionId(), QStringLiteral("conn-1"));
  subscribe(QStringLiteral("%1"));
  EXPECT_EQ(link().link().book().terminalLastSeq, 9) << "the same pane keeps the cursor";
  ASSERT_TRUE(stream().currentContent().has_value());

  hub.dropAll();
  // Reconnecting takes time on the fake clock, so it is moved in steps of 200 ms, up to 50 of them
  // or 10 s, stopping once the hub has seen the resume.
  for (int i = 0; i < 50 && hub.messagesOfType(QStringLiteral("resume_terminal")).empty(); ++i) {
    advance(Millis(200));
  }
  ASSERT_EQ(hub.messagesOfType(QStringLiteral("resume_terminal")).size(), 1u);
  const Json resume = *hub.messagesOfType(QStringLiteral("resume_terminal"))[0].json;
  EXPECT_EQ(resume["stream_epoch"], "e1");
  // 9 is the seq of the last screen applied, so the hub is asked to go on after it.
  EXPECT_EQ(resume["after_seq"], 9);
  EXPECT_EQ(resume["pane_id"], "%1");

  // Another pane of the node starts from nothing.
  link().subscribeTerminal(kNode, QStringLiteral("%2"), QStringLiteral("conn-1"));
  EXPECT_EQ(link().link().book().terminalLastSeq, 0);
  EXPECT_FALSE(stream().currentContent().has_value());
  link().unsubscribeTerminal();
  EXPECT_FALSE(link().link().book().terminalConnectionId.has_value());
  ASSERT_TRUE(settle([&] { return !hub.messagesOfType(QStringLiteral("unsubscribe_terminal")).empty(); }));
}

// Walks a request through its four endings: a reply, silence until the time limit, a connection
// lost while waiting, and a link that is open but not yet usable.
TEST_F(HubTerminalStreamTest, APaneContentRequestIsAnsweredTimesOutOrEndsWithTheTransport) {
  connectSignedIn();
  bool answer = true;
  // `answer` is captured by reference, so setting it to false further down silences the same
  // handler. An empty list means that no reply is sent.
  peers::installRequestReplies(hub, {.paneContent = [&](const Json& request) {
                                       if (!answer) return std::vector<Json>{};
                                       return std::vector<Json>{peers::paneContentResponse(request, "one\ntwo", 100, 30)};
                                     }});
  subscribe(QStringLiteral("%1"));
  // Asks for %3 while %1 is subscribed, so a reply that leaked into the stream could be told
  // apart.
  auto got = start(link().requestPaneContent(kNode, QStringLiteral("%3"), 200));
  ASSERT_TRUE(settle([&] { return got->has_value(); }));
  // Two layers: the outer value says that the request has ended, the inner one whether it brought
  // content.
  ASSERT_TRUE(got->value().has_value());
  EXPECT_EQ(got->value()->content(), QStringLiteral("one\ntwo"));
  EXPECT_EQ(got->value()->paneWidth(), 100);
  EXPECT_EQ(got->value()->paneId(), QStringLiteral("%3"));
  EXPECT_EQ((*hub.messagesOfType(QStringLiteral("request_pane_content"))[0].json)["max_lines"], 200);
  EXPECT_TRUE(published.empty()) << "a reply never reaches the stream";

  answer = false;
  auto silent = start(link().requestPaneContent(kNode, QStringLiteral("%3")));
  // The request must be pending before the clock moves, or the time limit might not be running
  // yet.
  ASSERT_TRUE(settle([&] { return stream().pendingPaneContentCount() == 1; }));
  // The two steps bracket the limit: nothing has happened at 4,900 ms, and at 5,100 ms the request
  // has ended without content.
  advance(Millis(4'900));
  EXPECT_FALSE(silent->has_value());
  advance(Millis(200));
  ASSERT_TRUE(settle([&] { return silent->has_value(); }));
  EXPECT_FALSE(silent->value().has_value());
  const Json late = peers::paneContentResponse(*hub.messagesOfType(QStringLiteral("request_pane_content")).back().json,
                                               "late");
  // This reply matches a request that has already ended. It must be taken by the dispatch without
  // bringing the pending entry back.
  pushAndWait(late);
  EXPECT_EQ(stream().pendingPaneContentCount(), 0u);

  auto dropped = start(link().requestPaneContent(kNode, QStringLiteral("%3")));
  ASSERT_TRUE(settle([&] { return stream().pendingPaneContentCount() == 1; }));
  // The next connection opens but never proves the protocol.
  hub.setSilent(true);
  hub.dropAll();
  // The waiting caller is released with an empty result when the transport goes, so it isn't left
  // hanging on a reply that can't come.
  ASSERT_TRUE(settle([&] { return dropped->has_value(); }));
  EXPECT_FALSE(dropped->value().has_value());

  for (int i = 0; i < 50 && state().phase != HubPhase::transportOpen; ++i) advance(Millis(200));
  ASSERT_EQ(state().phase, HubPhase::transportOpen);
  // Counted beforehand because earlier requests are still in the hub's log; only an unchanged
  // number shows that this one wasn't sent.
  const auto sentBefore = hub.messagesOfType(QStringLiteral("request_pane_content")).size();
  auto down = start(link().requestPaneContent(kNode, QStringLiteral("%3")));
  ASSERT_TRUE(settle([&] { return down->has_value(); }));
  EXPECT_FALSE(down->value().has_value());
  EXPECT_EQ(hub.messagesOfType(QStringLiteral("request_pane_content")).size(), sentBefore) << "nothing is sent";
}

// The rule is one-sided: an absent or empty subscription accepts any pane, but an absent or empty
// pane in a frame doesn't satisfy a subscription that names one.
TEST(HubTerminalPaneMatch, AnEmptySubscriptionMatchesEveryPane) {
  EXPECT_TRUE(HubTerminalStream::paneMatchesSubscription(std::nullopt, std::nullopt));
  EXPECT_TRUE(HubTerminalStream::paneMatchesSubscription(QStringLiteral("%2"), QString()));
  EXPECT_TRUE(HubTerminalStream::paneMatchesSubscription(QStringLiteral("%2"), QStringLiteral("%2")));
  EXPECT_FALSE(HubTerminalStream::paneMatchesSubscription(QString(), QStringLiteral("%2")));
  EXPECT_FALSE(HubTerminalStream::paneMatchesSubscription(std::nullopt, QStringLiteral("%2")));
}

}  // namespace
}  // namespace wendrake
