// Tree, tmux, resume-list, preview, recording and liveness requests against the
// test daemon.
#include "tests/app/services/daemon/daemon_link_fixture.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

// Plays both ends of each request: the client sends it over the link, and the test daemon answers
// by script, by hand or not at all. Results arrive asynchronously, so a test waits for them with
// waitFor(), and time-outs happen only when the test advances the fake clock.
class DaemonSessionRequestsTest : public testing::DaemonLinkFixture {
 protected:
  // The handler takes the request and sends nothing back, so the test can answer by hand or let
  // the request time out.
  static void silent(peers::TestDaemon& d, const QString& type) {
    d.on(type, [](const peers::DaemonMessage&, const peers::DaemonReply&) {});
  }
};

// No test step connects first, and the clock is not advanced, so these answers do not depend on a
// time-out running down.
TEST_F(DaemonSessionRequestsTest, WithoutAuthenticationEachRequestAnswersItsNeutralValue) {
  auto tree = start(client->listTree(Millis(1000)));
  auto command = start(client->tmuxCommand("list-sessions"));
  auto preview = start(client->filePreview("/a.png", 100, 200));
  auto resumes = start(client->resumeList());
  auto alive = start(client->verifyConnectionAlive(Millis(1000)));
  ASSERT_TRUE(waitFor([&] {
    return tree->has_value() && command->has_value() && preview->has_value() && resumes->has_value() &&
           alive->has_value();
  }));
  EXPECT_EQ((*tree)->error().message, "daemon is not connected");
  EXPECT_EQ((*command)->error().message, "daemon is not connected");
  EXPECT_EQ((*preview)->error().message, "daemon is not connected");
  // The resume list and the liveness check report no error: they answer with an empty list and
  // with false.
  EXPECT_TRUE((*resumes)->empty());
  EXPECT_FALSE((*alive)->value());
  client->setRecording();
  // setRecording() returns no result to wait for, so the log line is the evidence that the message
  // was dropped.
  EXPECT_TRUE(loggedStart("send dropped, no transport: type=Recording"));
}

TEST_F(DaemonSessionRequestsTest, TreeAndTmuxRequestsAreMatchedByIdAndFailByTimeOutOrServerError) {
  ASSERT_TRUE(connected());
  silent(daemon, "ListTree");
  silent(daemon, "TmuxCommand");
  auto first = start(client->listTree(Millis(8000)));
  auto second = start(client->listTree(Millis(8000)));
  ASSERT_TRUE(received("ListTree", 2));
  // Ids count up from 1, and the replies below use them out of order: answering 2 must leave
  // request 1 waiting.
  EXPECT_EQ(sent("ListTree")[0].map["request_id"], 1);
  EXPECT_EQ(sent("ListTree")[1].map["request_id"], 2);
  daemon.send(Json{{"type", "Tree"}, {"request_id", 2}, {"output", "main: 1 windows"}});
  ASSERT_TRUE(waitFor([&] { return second->has_value(); }));
  EXPECT_EQ((*second)->value(), "main: 1 windows");
  EXPECT_FALSE(first->has_value());
  daemon.send(Json{{"type", "Tree"}, {"request_id", 1}});
  ASSERT_TRUE(waitFor([&] { return first->has_value(); }));
  // A reply without "output" is a success with empty text, not an error.
  EXPECT_EQ((*first)->value(), "");

  auto bare = start(client->tmuxCommand("display -p x", Millis(15000)));
  ASSERT_TRUE(received("TmuxCommand", 1));
  // The id is 1 again although two tree requests went out before: commands have a counter of their
  // own. The text comparison also fixes the key order.
  EXPECT_EQ(sent("TmuxCommand")[0].map.dump(),
            R"({"type":"TmuxCommand","request_id":1,"command":"display -p x"})");
  daemon.send(Json{{"type", "CommandResult"}, {"request_id", 1}});
  ASSERT_TRUE(waitFor([&] { return bare->has_value(); }));
  // Missing fields read as failure with two empty texts.
  EXPECT_EQ((*bare)->value(), (DaemonCommandResult{false, "", ""}));

  auto failing1 = start(client->tmuxCommand("a"));
  auto failing2 = start(client->tmuxCommand("b"));
  auto timed = start(client->listTree(Millis(3000)));
  ASSERT_TRUE(received("TmuxCommand", 3) && received("ListTree", 3));
  // The error frame is given only a message, no request id, so it fails both waiting commands. The
  // tree request, a different kind, keeps waiting.
  daemon.send(peers::TestDaemon::errorFrame("tmux command failed: no server"));
  ASSERT_TRUE(waitFor([&] { return failing1->has_value() && failing2->has_value(); }));
  EXPECT_EQ((*failing1)->error().message, "tmux command failed: no server");
  EXPECT_EQ((*failing2)->error().message, "tmux command failed: no server");
  EXPECT_FALSE(timed->has_value());
  clock.advance(Millis(3000));
  ASSERT_TRUE(waitFor([&] { return timed->has_value(); }));
  EXPECT_EQ((*timed)->error().message, "daemon listTree timeout");
  // The timed-out request has also left the table of waiting ones, so no entry stays behind.
  EXPECT_EQ(impl().requests.trees.size(), 0u);

  auto slowCommand = start(client->tmuxCommand("c"));
  ASSERT_TRUE(received("TmuxCommand", 4));
  // The command was started without a time-out of its own, so the default applies.
  clock.advance(DaemonClient::kDefaultTmuxCommandTimeout);
  ASSERT_TRUE(waitFor([&] { return slowCommand->has_value(); }));
  EXPECT_EQ((*slowCommand)->error().message, "daemon tmuxCommand timeout");
}

TEST_F(DaemonSessionRequestsTest, ResumeListKeepsMapsAndEndsEmptyAfterSixSeconds) {
  ASSERT_TRUE(connected());
  daemon.scriptReply("ResumeList", Json{{"type", "ResumeListResult"},
                                        {"candidates", Json::array({1, Json{{"id", "a"}}, "x"})}});
  auto listed = start(client->resumeList());
  ASSERT_TRUE(waitFor([&] { return listed->has_value(); }));
  // Of the three candidates only the object is kept; the number and the string are skipped without
  // failing the list.
  ASSERT_EQ((*listed)->size(), 1u);
  EXPECT_EQ((**listed)[0].dump(), R"({"id":"a"})");
  EXPECT_EQ(sent("ResumeList")[0].map.dump(), R"({"type":"ResumeList","request_id":1,"limit":50})");

  // From here on the handler replaces the scripted reply.
  silent(daemon, "ResumeList");
  auto unanswered = start(client->resumeList());
  ASSERT_TRUE(received("ResumeList", 2));
  // Neither a server error nor a disconnect ends it early.
  daemon.send(peers::TestDaemon::errorFrame("tmux command failed: x"));
  disconnect();
  clock.advance(Millis(5999));
  // Gives a wrongly early answer the chance to arrive before the check, one millisecond short of
  // the 6000.
  settle();
  EXPECT_FALSE(unanswered->has_value());
  clock.advance(Millis(1));
  ASSERT_TRUE(waitFor([&] { return unanswered->has_value(); }));
  // The time-out ends in an empty list, the same value as when nothing can be resumed.
  EXPECT_TRUE((*unanswered)->empty());
}

TEST_F(DaemonSessionRequestsTest, LivenessNeedsAPongWithinTheTimeOut) {
  ASSERT_TRUE(connected());
  auto quick = start(client->verifyConnectionAlive(Millis(1200)));
  // The clock stands still here, so the answer comes from the daemon's "Pong" and not from the
  // time-out.
  ASSERT_TRUE(waitFor([&] { return quick->has_value(); }));
  EXPECT_TRUE((*quick)->value());

  peers::DaemonFaults faults;
  // Longer than the 1200 ms the check waits, so the "Pong" comes 300 ms too late.
  faults.replyDelay = Millis(1500);
  daemon.setFaults(faults);
  // Pings were already sent on this link, so the new one is recognised by the count growing.
  const std::size_t pings = sent("Ping").size();
  auto late = start(client->verifyConnectionAlive(Millis(1200)));
  ASSERT_TRUE(received("Ping", pings + 1));
  EXPECT_EQ(sent("Ping").back().map["hot"], false);
  clock.advance(Millis(1200));
  ASSERT_TRUE(waitFor([&] { return late->has_value(); }));
  EXPECT_FALSE((*late)->value());
  // The expired check removed its entry, which is why the late "Pong" has nothing to complete.
  EXPECT_EQ(impl().requests.pings.size(), 0u);
  // The late "Pong" finds nothing waiting and leaves the link as it was.
  clock.advance(Millis(300));
  settle();
  EXPECT_EQ(client->state(), DaemonConnectionState::authenticated);
}

TEST_F(DaemonSessionRequestsTest, PreviewAndRecordingSendExactlyTheirKeys) {
  ASSERT_TRUE(connected());
  silent(daemon, "FilePreview");
  auto preview = start(client->filePreview("/img/a.png", 120, 340));
  client->setRecording();
  ASSERT_TRUE(received("FilePreview", 1) && received("Recording", 1));
  // The arguments are height first, then width: 120 becomes "max_height" and 340 "max_width".
  EXPECT_EQ(sent("FilePreview")[0].map.dump(),
            R"({"type":"FilePreview","path":"/img/a.png","max_width":340,"max_height":120,"request_id":1})");
  // Without arguments, recording is switched off: the id is sent as null instead of being left
  // out.
  EXPECT_EQ(sent("Recording")[0].map.dump(), R"({"type":"Recording","recording_id":null,"enabled":false})");
  clock.advance(Millis(20000));
  ASSERT_TRUE(waitFor([&] { return preview->has_value(); }));
  EXPECT_EQ((*preview)->error().message, "daemon filePreview timeout");
}

}  // namespace
}  // namespace wendrake
