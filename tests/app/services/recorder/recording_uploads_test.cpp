/*
 * Follows a recording's uploads to a test hub, from the announcement through the event batches and
 * audio to the finish. Emitted events gather in a batch that is posted after a second or as soon
 * as it holds 200; a failed batch goes back in front of newer events and is retried with growing
 * delays. Audio travels in posts of its own, and its file is deleted only after success. The fake
 * clock drives the timers while the loopback exchange runs in real time, so the tests move the
 * clock and then wait for the hub.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "tests/app/services/recorder/recorder_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;
using testing::RecorderFixture;
using testing::waitFor;

class RecordingUploadsTest : public RecorderFixture {
 protected:
  std::vector<peers::HubRequest> eventPosts() const {
    std::vector<peers::HubRequest> out;
    for (const auto& r : hub.requests()) {
      if (r.path.endsWith(QLatin1String("/events"))) out.push_back(r);
    }
    return out;
  }
  // Gives an empty list when the post does not exist or its body cannot be inflated, so a size
  // check in the test reports it.
  std::vector<Json> postedEvents(std::size_t index) const {
    std::vector<Json> out;
    const auto posts = eventPosts();
    if (index >= posts.size()) return out;
    const auto body = peers::inflatedJson(posts[index]);
    if (!body) return out;
    for (const auto& e : (*body)["events"]) out.push_back(e);
    return out;
  }
  void emitScrolls(int n) {
    // The offset numbers the scrolls of one call from 0, which lets a test tell which events
    // survived.
    for (int i = 0; i < n; ++i) recorder().emit(UiScrollEvent(clock.wallMicros() + i, i, false, "%1"));
  }
  // Lets the loopback exchange finish; the fake clock does not move.
  void waitForPosts(std::size_t n) {
    // The hub sees a post before the recorder has handled the answer, so waiting for the count
    // alone would let a test go on in the middle of a flush.
    ASSERT_TRUE(waitFor([&] { return eventPosts().size() >= n && !book().flushing; })) << eventPosts().size();
  }

  peers::TestHub hub;
  std::shared_ptr<peers::RecordingsScript> script;

  // Listening comes first and the routes are added after it; pointing the recorder at the hub is
  // left to each test through useHub().
  void SetUp() override {
    RecorderFixture::SetUp();
    ASSERT_NE(hub.listen(), 0);
    script = peers::installRecordingRoutes(hub);
  }
};

TEST_F(RecordingUploadsTest, BatchesArriveInOrderWithTheBearerToken) {
  useHub(hub);
  startRecording();
  rememberId();
  ASSERT_TRUE(waitFor([&] { return !hub.requestsTo(QStringLiteral("/recordings")).empty(); }));
  const auto announce = peers::inflatedJson(hub.requestsTo(QStringLiteral("/recordings"))[0]);
  ASSERT_TRUE(announce);
  EXPECT_EQ((*announce)["id"], id_.toStdString());
  emitScrolls(3);
  clock.advance(1000ms);
  waitForPosts(1);
  emitScrolls(2);
  clock.advance(1000ms);
  waitForPosts(2);
  const auto first = postedEvents(0);
  // The session start leads the batch, followed by the three scrolls, so the scroll with offset 0
  // is at index 1.
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0]["type"], "session.start");
  EXPECT_EQ(first[1]["data"]["offset"], 0);
  EXPECT_EQ(postedEvents(1).size(), 2u);
  const auto post = eventPosts()[0];
  EXPECT_EQ(post.path, "/recordings/" + id_ + "/events");
  EXPECT_EQ(post.header("authorization"), "Bearer tok");
  EXPECT_EQ(post.header("content-type"), "application/json; charset=utf-8");
}

TEST_F(RecordingUploadsTest, TheTwoHundredthEventFlushesAtOnce) {
  useHub(hub);
  startRecording();
  emitScrolls(199);  // with the start: 200
  // The clock has not moved, so the flush timer cannot have caused this post; only the full batch
  // can.
  waitForPosts(1);
  EXPECT_EQ(postedEvents(0).size(), 200u);
}

TEST_F(RecordingUploadsTest, AFailedPostKeepsTheNewestTwoHundred) {
  useHub(hub);
  script->eventsStatus = [](int index) { return index == 0 ? 500 : 200; };
  // Holds the answer back on the fake clock, so that the next 120 scrolls arrive while the first
  // post is still under way.
  script->delay = 500ms;
  startRecording();
  emitScrolls(149);  // 150 with the start
  clock.advance(1000ms);
  // waitForPosts() would not do here, because flushing stays set until the delayed answer comes.
  ASSERT_TRUE(waitFor([&] { return eventPosts().size() == 1; }));
  emitScrolls(120);
  clock.advance(500ms);  // the failure arrives
  ASSERT_TRUE(waitFor([&] { return !book().flushing; }));
  // The 150 failed events and the 120 new ones make 270, so the oldest 70 are dropped. That leaves
  // 80 of the failed batch, offsets 69 to 148, and puts the first new scroll at index 80.
  ASSERT_EQ(book().uploadBatch.size(), 200u);
  // The kept part starts at event 71 of the failed batch: the start and 69 scrolls went.
  EXPECT_EQ(book().uploadBatch.front()->toUploadJson()["data"]["offset"], 69);
  EXPECT_EQ(book().uploadBatch[80]->toUploadJson()["data"]["offset"], 0);
}

TEST_F(RecordingUploadsTest, RetriesStepThroughTheirDelaysAndASuccessResetsThem) {
  useHub(hub);
  // Posts 0 to 5 fail, one for each delay in the list below, and post 6 succeeds.
  script->eventsStatus = [](int index) { return index < 6 ? 500 : 200; };
  startRecording();
  book().flushTimer.stop();  // only the retries post from here on
  emitScrolls(1);
  book().flushSoon();
  waitForPosts(1);
  // The delay stops growing at 15 seconds; the repeated last entry checks that it stays there.
  const std::chrono::milliseconds expected[] = {1000ms, 2000ms, 4000ms, 8000ms, 15000ms, 15000ms};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // Stops one millisecond short to show that the retry is not early. By then there is the first
    // post plus i retries; the last millisecond brings the next one.
    clock.advance(expected[i] - 1ms);
    clock.flush();
    EXPECT_EQ(eventPosts().size(), i + 1) << "early retry " << i;
    clock.advance(1ms);
    waitForPosts(i + 2);
  }
  EXPECT_EQ(book().retryStep, 0);  // the seventh post succeeded
}

TEST_F(RecordingUploadsTest, AudioGoesOutByteForByteAndIsDeletedOnSuccess) {
  useHub(hub, std::nullopt);
  startRecording();
  rememberId();
  const auto path = run(recorder().allocateAudioPath(QStringLiteral("take-1.wav")));
  ASSERT_TRUE(path);
  QByteArray audio;
  // Multiples of 7 run through all 256 byte values, zeros and line ends included, so any handling
  // of the body as text would show.
  for (int i = 0; i < 70'000; ++i) audio.append(static_cast<char>(i * 7));
  writeBytes(*path, audio);
  recorder().registerAudioFile(*path, testing::parseJson(R"({"duration_ms":1200,"file_name":"x"})"));
  // The file vanishing is the sign of success, and it comes without the clock being moved.
  ASSERT_TRUE(waitFor([&] { return !QFile::exists(*path); }));
  const auto posts = hub.requestsTo("/recordings/" + id_ + "/audio");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_FALSE(posts[0].headers.isEmpty());
  EXPECT_TRUE(posts[0].header("authorization").isEmpty());
  EXPECT_EQ(posts[0].header("content-length").toLongLong(), posts[0].body.size());
  const auto parts = peers::multipartParts(posts[0]);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "metadata");
  // A "file_name" of the caller's replaces the value in the first place.
  EXPECT_EQ((*parts)[0].body, R"({"file_name":"x","duration_ms":1200})");
  // The name of the file part comes from the path, even though the caller's metadata gave another
  // file_name.
  EXPECT_EQ((*parts)[1].fileName, "take-1.wav");
  EXPECT_TRUE((*parts)[1].headers.contains("Content-Type: audio/wav"));
  EXPECT_EQ((*parts)[1].body, audio);
}

// The hub gets a dictation's events and its audio's note as the timeline has them:
// what was recognised only as its length and kind, unless the device opted in.
TEST_F(RecordingUploadsTest, DictatedTextGoesToTheHubOnlyWhenTheUserOptedIn) {
  useHub(hub, std::nullopt);
  // The redacted pass has to come first: the posts of both passes are joined below, and those of
  // the captured pass contain the digits.
  for (const bool captured : {false, true}) {
    SCOPED_TRACE(captured ? "captured" : "redacted");
    recorder().setCaptureInputText(captured);
    startRecording();
    rememberId();
    // Posts of the earlier pass stay in the hub's list, so the wait below counts on from here.
    const std::size_t before = eventPosts().size();
    recorder().emit(InputAsrFinalEvent(clock.wallMicros(), QStringLiteral("my pin is 4711"), 900));
    const auto path = run(recorder().allocateAudioPath(QStringLiteral("take-1.wav")));
    ASSERT_TRUE(path);
    writeBytes(*path, QByteArray("RIFF"));
    recorder().registerAudioFile(*path, Json{{"recognized_text", "my pin is 4711"}, {"server_used", nullptr}});
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(*path); }));
    // The stop is started and then helped along, because its last posts need the event loop and
    // the clock's queued work to keep running.
    auto stopped = testing::start(recorder().stopRecording());
    ASSERT_TRUE(waitFor([&] {
      clock.flush();
      return *stopped;
    }));
    waitForPosts(before + 1);
    const auto audio = hub.requestsTo("/recordings/" + id_ + "/audio");
    ASSERT_EQ(audio.size(), 1u);
    const auto parts = peers::multipartParts(audio[0]);
    ASSERT_TRUE(parts);
    const QByteArray note = (*parts)[0].body;
    QByteArray events;
    for (const auto& post : eventPosts()) events += json::dumpBytes(peers::inflatedJson(post).value_or(Json()));
    EXPECT_EQ(note.contains("4711"), captured) << note.constData();
    EXPECT_EQ(events.contains("4711"), captured) << events.constData();
    if (!captured) {
      // The note's recognized_text is replaced by a length key, 14 for this sentence.
      EXPECT_TRUE(note.contains(R"("recognized_text_length":14)")) << note.constData();
    }
  }
}

TEST_F(RecordingUploadsTest, AFailedAudioUploadKeepsTheFileQueued) {
  useHub(hub);
  script->audioStatus = 500;
  startRecording();
  const auto path = run(recorder().allocateAudioPath(QStringLiteral("a.wav")));
  writeBytes(*path, "RIFF");
  recorder().registerAudioFile(*path);
  // A queued file alone could mean that the attempt is still running; the second condition waits
  // until it is over.
  ASSERT_TRUE(waitFor([&] { return !book().pendingAudio.empty() && !book().drainingAudio; }));
  EXPECT_TRUE(QFile::exists(*path));
}

TEST_F(RecordingUploadsTest, WithUploadsOffNothingLeaves) {
  useHub(hub);
  // Must follow useHub(), which switches uploads on.
  recorder().setUploadsEnabled(false);
  startRecording();
  // More than the 200 that force a flush, and the advance below exceeds the one-second timer, so
  // either trigger would have posted.
  emitScrolls(250);
  clock.advance(2000ms);
  run(recorder().stopRecording());
  QCoreApplication::processEvents();
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(RecordingUploadsTest, TheFinishCarriesTheCountsWithTheEnd) {
  useHub(hub);
  startRecording();
  rememberId();
  auto stopped = testing::start(recorder().stopRecording());
  ASSERT_TRUE(waitFor([&] { clock.flush(); return *stopped; }));
  const auto finish = hub.requestsTo("/recordings/" + id_ + "/finish");
  ASSERT_EQ(finish.size(), 1u);
  // The finish is counted after the end event, so session.end is already in it.
  EXPECT_EQ((*peers::inflatedJson(finish[0]))["event_counts"]["session.end"], 1);
}

}  // namespace
}  // namespace wendrake
