/*
 * Fixes the serialised forms of recording events: the flat timeline line, the upload object that
 * nests the payload under data, and what is left of typed or dictated text in either. Events are
 * built directly and compared with whole strings, so a changed key order or an extra key fails a
 * test. No recorder, disk or hub takes part.
 */
#include <gtest/gtest.h>

#include "app/services/recorder/recording_event.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::parseJson;

TEST(RecordingEvent, EachKindGivesItsLineAndUploadForms) {
  struct Case {
    std::shared_ptr<RecordingEvent> event;
    const char* line;
  };
  // Kinds differ in how they write a missing value: session.start writes null, while a pane switch
  // without a source leaves the key out. Context terms are split on white space, so the double
  // space in "git  push" still gives two terms, and no text gives an empty list. The unknown event
  // drops the ts and type of its raw object, so the line says 5 and not 1. From kitten to sitting
  // takes two replaced letters and one added, a distance of 3.
  const Case cases[] = {
      {std::make_shared<SessionStartEvent>(5, "c1", std::nullopt, std::nullopt),
       R"({"ts":5,"type":"session.start","connectionId":"c1","sessionName":null,"paneId":null})"},
      {std::make_shared<InputAsrStartEvent>(5, "%1", std::nullopt),
       R"({"ts":5,"type":"input.asr.start","paneId":"%1","contextTerms":[]})"},
      {std::make_shared<InputAsrStartEvent>(5, "%1", QStringLiteral("git  push"), QStringLiteral("e"), QStringLiteral("a.wav")),
       R"({"ts":5,"type":"input.asr.start","paneId":"%1","contextTerms":["git","push"],"serverEndpoint":"e","audioFile":"a.wav"})"},
      {std::make_shared<NavPaneSwitchEvent>(5, std::nullopt, "%2", "tap"),
       R"({"ts":5,"type":"nav.pane.switch","toPane":"%2","via":"tap","queueSnapshot":[],"queueItems":[]})"},
      {std::make_shared<NavWindowSwitchEvent>(5, std::nullopt, 2, "main"),
       R"({"ts":5,"type":"nav.window.switch","toWindow":2,"sessionName":"main"})"},
      {std::make_shared<AssetSlateEvent>(5, "s", "k", Json::array(), std::vector<qint64>{1}, std::vector<qint64>{}, "src",
                                         "m"),
       R"({"ts":5,"type":"asset.slate","slateId":"s","paneKey":"k","candidates":[],"rankedIndices":[1],"displayedIndices":[],"source":"src","model":"m"})"},
      {std::make_shared<UnknownEvent>(5, "pane.view", parseJson(R"({"type":"pane.view","ts":1,"node":"n"})")),
       R"({"ts":5,"type":"pane.view","node":"n"})"},
      // The network kind's own "type" must not overwrite the line's type.
      {std::make_shared<SystemNetworkEvent>(5, "ws.pong", 12),
       R"({"ts":5,"type":"system.network","netType":"ws.pong","latencyMs":12})"},
      {std::make_shared<InputAsrCorrectedEvent>(5, "kitten", "sitting"),
       R"({"ts":5,"type":"input.asr.corrected","recognizedLength":6,"recognizedKind":"printable","editedLength":7,"editedKind":"printable","editDistance":3})"},
      {std::make_shared<SessionEndEvent>(5, 10, parseJson(R"({"a":1})")),
       R"({"ts":5,"type":"session.end","durationMs":10,"eventCounts":{"a":1}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event->type().toStdString());
    EXPECT_EQ(c.event->toLine(), std::string(c.line));
    const Json upload = c.event->toUploadJson();
    ASSERT_EQ(upload.size(), 3u);
    // Walks the keys in turn, because a lookup by name would not show their order.
    auto it = upload.begin();
    EXPECT_EQ(it.key(), "ts");
    EXPECT_EQ((++it).key(), "type");
    EXPECT_EQ((++it).key(), "data");
    // With no argument the upload takes the redacted payload, so sending text needs an explicit
    // choice.
    EXPECT_EQ(upload["data"], c.event->_dataToJson(TypedText::redacted));
  }
  // Inside data there is no outer type to collide with, so the network kind keeps its plain key
  // here and becomes netType only in the flat line.
  EXPECT_EQ(SystemNetworkEvent(5, "ws.pong", 12).toUploadJson()["data"], parseJson(R"({"type":"ws.pong","latencyMs":12})"));
}

TEST(RecordingEvent, TypedTextLeavesOnlyItsLengthAndKindUnlessCaptured) {
  // Eight printable characters and a carriage return make length 9 and kind mixed. A lone control
  // character gives control, and a space still counts as printable.
  const InputKeysEvent keys(1, QStringLiteral("pa55word\r"), "%1");
  EXPECT_EQ(keys.toLine(), R"({"ts":1,"type":"input.keys","textLength":9,"textKind":"mixed","paneId":"%1","source":"keyboard"})");
  EXPECT_EQ(keys.toJson(TypedText::captured)["text"], "pa55word\r");
  const InputCommitEvent commit(1, QStringLiteral("\x03"), "%1", "composer", true, std::nullopt, "c", "op-1");
  EXPECT_EQ(commit.toJson()["textKind"], "control");
  // toJson() without an argument redacts as well, so the text key is absent and not merely blank.
  EXPECT_FALSE(commit.toJson().contains("text"));
  EXPECT_EQ(typedTextKind(QStringLiteral("ls -la")), "printable");
}

// Dictation is typed text spoken: every transcript, the corrected pair and the text
// sent keep only their length and kind in every form, unless captured.
TEST(RecordingEvent, DictatedTextLeavesOnlyItsLengthAndKindUnlessCaptured) {
  const QString said = QStringLiteral("my pin is 4711");
  // In the captured form the text takes the place of its length and kind, and the other keys stay
  // as they are. The corrected row has edit distance 2, one digit replaced and one newline added;
  // that newline also turns the edited text into length 15 and kind mixed. The distance is kept in
  // both forms.
  const struct {
    std::shared_ptr<RecordingEvent> event;
    const char* redacted;
    const char* captured;
  } rows[] = {
      {std::make_shared<InputAsrPartialEvent>(5, said, 300),
       R"({"ts":5,"type":"input.asr.partial","textLength":14,"textKind":"printable","elapsedMs":300})",
       R"({"ts":5,"type":"input.asr.partial","text":"my pin is 4711","elapsedMs":300})"},
      {std::make_shared<InputAsrFinalEvent>(5, said, 900, QStringLiteral("s1")),
       R"({"ts":5,"type":"input.asr.final","textLength":14,"textKind":"printable","totalDurationMs":900,"serverUsed":"s1"})",
       R"({"ts":5,"type":"input.asr.final","text":"my pin is 4711","totalDurationMs":900,"serverUsed":"s1"})"},
      {std::make_shared<InputAsrCorrectedEvent>(5, said, QStringLiteral("my pin is 4712\n")),
       R"({"ts":5,"type":"input.asr.corrected","recognizedLength":14,"recognizedKind":"printable","editedLength":15,"editedKind":"mixed","editDistance":2})",
       R"({"ts":5,"type":"input.asr.corrected","recognized":"my pin is 4711","edited":"my pin is 4712\n","editDistance":2})"},
      {std::make_shared<InputAsrSentEvent>(5, said, QStringLiteral("quick"), QStringLiteral("%1"), QStringLiteral("k"),
                                           QStringLiteral("c")),
       R"({"ts":5,"type":"input.asr.sent","finalTextLength":14,"finalTextKind":"printable","sendMethod":"quick","paneId":"%1","paneKey":"k","connectionId":"c"})",
       R"({"ts":5,"type":"input.asr.sent","finalText":"my pin is 4711","sendMethod":"quick","paneId":"%1","paneKey":"k","connectionId":"c"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.event->type().toStdString());
    // Marks the event as one whose forms depend on the TypedText choice.
    EXPECT_TRUE(row.event->carriesTypedText());
    EXPECT_EQ(row.event->toLine(), std::string(row.redacted));
    EXPECT_EQ(row.event->toLine(TypedText::captured), std::string(row.captured));
    // The four digits occur in the text of each row, so finding them anywhere in the upload would
    // mean that some field leaked it.
    EXPECT_EQ(json::dump(row.event->toUploadJson()).find("4711"), std::string::npos);
    EXPECT_EQ(row.event->toUploadJson(TypedText::captured)["data"], row.event->_dataToJson(TypedText::captured));
  }
}

TEST(RecordingEvent, TimesAreMicroseconds) {
  // One second apart must come out as a difference of 1,000,000: ts is written as given and not
  // scaled to milliseconds.
  const SystemNetworkEvent a(1'000'000, "ws.x", 1);
  const SystemNetworkEvent b(2'000'000, "ws.x", 1);
  EXPECT_EQ(b.toJson()["ts"].get<qint64>() - a.toJson()["ts"].get<qint64>(), 1'000'000);
}

}  // namespace
}  // namespace wendrake
