// The running transcript folded from partial hypotheses, and the text a voice submit
// sends once its final arrives.
#include <random>

#include <gtest/gtest.h>

#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/streaming_partial_accumulator.h"

namespace wendrake {
namespace {

QString repeatedRunaway(int words) {
  QStringList w;
  for (int i = 0; i < 3; ++i) w << QStringLiteral("one two three four five six").split(u' ');
  for (int i = 0; w.size() < words; ++i) w << QStringLiteral("w%1").arg(i);
  return w.join(u' ');
}

TEST(StreamingPartialAccumulator, UpdatesFollowTheTableOfCases) {
  struct Row {
    const char* what;
    QString current;
    QString incoming;
    QString expected;
  };
  const std::vector<Row> rows = {
      {"same beginning, longer", "open the", "open the file", "open the file"},
      {"shorter revision ignored", "open the file in the editor", "open the", "open the file in the editor"},
      {"prefix overlap of 4 words", "please run the tests now", "run the tests now and deploy",
       "please run the tests now and deploy"},
      {"continuation drops the period", "please build it right now.", "and then deploy",
       "please build it right now and then deploy"},
      {"3 words are replaced", "please build it.", "and then deploy", "and then deploy"},
      {"continuation with a blank", "fix the login page today", "and also check logs",
       "fix the login page today and also check logs"},
      {"blank incoming", "open the", "   ", "open the"},
      {"runaway replaced by a much shorter revision", repeatedRunaway(34), "one two three", "one two three"},
      {"31 words are no runaway", repeatedRunaway(31), "one two three", repeatedRunaway(31)},
      {"incoming holds the current", "fix the login page", "please fix the login page", "please fix the login page"},
      {"current holds the incoming", "please fix the login page now", "the login page",
       "please fix the login page now"},
  };
  for (const Row& row : rows) {
    StreamingPartialAccumulator acc;
    acc.update(row.current);
    EXPECT_EQ(acc.update(row.incoming), row.expected) << row.what;
  }
}

TEST(StreamingPartialAccumulator, RunawayIsARepeatedSixWordRun) {
  EXPECT_TRUE(asr_text::isRunaway(repeatedRunaway(34)));
  EXPECT_TRUE(asr_text::isRunaway(repeatedRunaway(32)));
  EXPECT_FALSE(asr_text::isRunaway(repeatedRunaway(31))) << "under 32 words";
  QStringList distinct;
  for (int i = 0; i < 40; ++i) distinct << QStringLiteral("d%1").arg(i);
  EXPECT_FALSE(asr_text::isRunaway(distinct.join(u' ')));
  // A five-word repeat is not enough; a seven- or eight-word one is.
  QStringList five = distinct.mid(0, 30);
  five << distinct.mid(0, 5);
  EXPECT_FALSE(asr_text::isRunaway(five.join(u' ')));
  for (int n : {6, 7, 8}) {
    QStringList w = distinct.mid(0, 30);
    w << distinct.mid(10, n);
    EXPECT_TRUE(asr_text::isRunaway(w.join(u' '))) << n;
  }
}

TEST(StreamingPartialAccumulator, FinalizeMergesOrTakesTheFinal) {
  StreamingPartialAccumulator acc;
  acc.update(QStringLiteral("open the file"));
  EXPECT_EQ(acc.finalize(QStringLiteral("Open the file.")), QStringLiteral("Open the file."));
  acc.reset();
  acc.update(repeatedRunaway(34));
  EXPECT_EQ(acc.finalize(QStringLiteral("stop")), QStringLiteral("stop")) << "runaway, different beginning";
  acc.reset();
  acc.update(QStringLiteral("open the"));
  EXPECT_EQ(acc.finalize(QStringLiteral("  ")), QStringLiteral("open the")) << "blank final";
  EXPECT_EQ(acc.finalize(QStringLiteral("open the door")), QStringLiteral("open the door"));
}

// Seeded dictations (growing utterances, latest stretches, revisions, runaways,
// punctuation and letters outside the BMP): the words the accumulator keeps from its
// last scan are always the words of its text scanned from the start.
TEST(StreamingPartialAccumulator, RememberedWordsAreTheWordsOfTheText) {
  const QStringList vocabulary = {QStringLiteral("open"), QStringLiteral("The"), QStringLiteral("parser's"),
                                  QStringLiteral("tests."), QStringLiteral("pass,"), QStringLiteral("x_1"),
                                  QStringLiteral("\U0001D400bc"), QStringLiteral("?"), QStringLiteral("d\u00E9j\u00E0")};
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    StreamingPartialAccumulator acc;
    QStringList spoken;
    for (int step = 0; step < 60; ++step) {
      const int op = pick(6);
      if (op <= 2) {
        spoken << vocabulary[pick(static_cast<int>(vocabulary.size()))];
        acc.update(spoken.join(u' '));
      } else if (op == 3) {
        acc.update(spoken.mid(std::max<qsizetype>(0, spoken.size() - 1 - pick(12))).join(u' '));
      } else if (op == 4 && !spoken.isEmpty()) {
        spoken[pick(static_cast<int>(spoken.size()))] = vocabulary[pick(static_cast<int>(vocabulary.size()))];
        acc.update(spoken.join(pick(2) ? QStringLiteral(" ") : QStringLiteral("  ")));
      } else if (op == 5) {
        acc.finalize(spoken.join(u' '));
        if (pick(4) == 0) {
          acc.reset();
          spoken.clear();
        }
      }
      ASSERT_EQ(acc.currentWords(), acc._wordsFromScratch()) << "seed " << seed << " step " << step;
    }
  }
}

TEST(StreamingPartialAccumulator, JoinContinuation) {
  EXPECT_EQ(asr_text::joinContinuation(QStringLiteral("done."), QStringLiteral("Next")), QStringLiteral("done. Next"));
  EXPECT_EQ(asr_text::joinContinuation(QStringLiteral("done,"), QStringLiteral(". next")), QStringLiteral("done, next"));
  EXPECT_EQ(asr_text::joinContinuation(QStringLiteral("done "), QStringLiteral("next")), QStringLiteral("done next"));
  EXPECT_EQ(asr_text::joinContinuation(QStringLiteral("done"), QStringLiteral(", next")), QStringLiteral("done, next"));
}

TEST(MergeVoiceSubmitText, PutsTheFinalIntoTheDraft) {
  const QString m = asrTranscriptMarker();
  struct Row {
    const char* what;
    QString draft;
    QString finalText;
    std::optional<QString> tmpl;
    QString partial;
    QString expected;
  };
  const std::vector<Row> rows = {
      {"first marker only", "x", "hi", QStringLiteral("a ") + m + QStringLiteral(" b ") + m, {},
       QStringLiteral("a hi b ") + m},
      {"template without marker falls back", "ls ", "now", QStringLiteral("no marker"), {}, "ls now"},
      {"blank draft", "   ", "the final", std::nullopt, {}, "the final"},
      {"two tokens overlap", "fix the typo in the", "in the parser", std::nullopt, {}, "fix the typo in the parser"},
      {"one token with a one-word partial", "send the report to", "to the client", std::nullopt, "to",
       "send the report to the client"},
      {"one token, longer partial: joined with a blank", "send the report to", "to the client", std::nullopt,
       "report to", "send the report to to the client"},
      {"case and edge punctuation", "Hello, World!", "world peace", std::nullopt, "world", "Hello, world peace"},
      {"no overlap, no blank", "echo", "hello", std::nullopt, {}, "echo hello"},
      {"no overlap, draft ends in a blank", "echo ", "hello", std::nullopt, {}, "echo hello"},
      {"no overlap, punctuation joins directly", "say:", "hello", std::nullopt, {}, "say:hello"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(mergeVoiceSubmitText(row.draft, row.finalText, row.tmpl, row.partial), row.expected) << row.what;
  }
}

}  // namespace
}  // namespace wendrake
