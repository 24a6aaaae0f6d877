// The running transcript folded from partial hypotheses, and the text a voice submit
// sends once its final arrives.
#include <random>

#include <gtest/gtest.h>

#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/streaming_partial_accumulator.h"

namespace wendrake {
namespace {

// Three copies of a six-word phrase give 18 words, and distinct fillers make up the rest: 34 words
// are the 18 plus w0 to w15. The result never has fewer than 18 words, whatever is asked for.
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
  // Three rows turn on length. After five words an unrelated "and then deploy" is appended, while
  // after three it replaces the text. "one two three" replaces the 34-word runaway, but against 31
  // words it is just a shorter revision of the same beginning and is ignored.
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
    // A fresh accumulator for each row, so the first update only sets the current text and the
    // second one is the case under test.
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
  // 35 words in all, above the 32-word minimum, so it is the length of the repeated run alone that
  // decides here.
  five << distinct.mid(0, 5);
  EXPECT_FALSE(asr_text::isRunaway(five.join(u' ')));
  for (int n : {6, 7, 8}) {
    QStringList w = distinct.mid(0, 30);
    // The repeated words start at the eleventh and come back after the thirtieth, so a run counts
    // wherever it starts and its two copies need not be adjacent.
    w << distinct.mid(10, n);
    EXPECT_TRUE(asr_text::isRunaway(w.join(u' '))) << n;
  }
}

TEST(StreamingPartialAccumulator, FinalizeMergesOrTakesTheFinal) {
  StreamingPartialAccumulator acc;
  acc.update(QStringLiteral("open the file"));
  // The words are the same, but the final's capital and period replace the partial's spelling.
  EXPECT_EQ(acc.finalize(QStringLiteral("Open the file.")), QStringLiteral("Open the file."));
  acc.reset();
  acc.update(repeatedRunaway(34));
  EXPECT_EQ(acc.finalize(QStringLiteral("stop")), QStringLiteral("stop")) << "runaway, different beginning";
  acc.reset();
  acc.update(QStringLiteral("open the"));
  EXPECT_EQ(acc.finalize(QStringLiteral("  ")), QStringLiteral("open the")) << "blank final";
  // There is no reset before this call: the text kept after the blank final is still "open the",
  // and a second final is merged onto it.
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
    // The modulo needs n above zero, which is why the step that revises a word first checks that
    // something has been spoken.
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    StreamingPartialAccumulator acc;
    QStringList spoken;
    for (int step = 0; step < 60; ++step) {
      const int op = pick(6);
      if (op <= 2) {
        spoken << vocabulary[pick(static_cast<int>(vocabulary.size()))];
        acc.update(spoken.join(u' '));
      } else if (op == 3) {
        // The last 1 to 12 words, or all of them when fewer were spoken. With nothing spoken yet
        // the partial is empty, which the accumulator must accept too.
        acc.update(spoken.mid(std::max<qsizetype>(0, spoken.size() - 1 - pick(12))).join(u' '));
      } else if (op == 4 && !spoken.isEmpty()) {
        // The change is made in the utterance itself, so later partials keep it. The doubled blank
        // used half the time shifts the position of every later word without changing the words.
        spoken[pick(static_cast<int>(spoken.size()))] = vocabulary[pick(static_cast<int>(vocabulary.size()))];
        acc.update(spoken.join(pick(2) ? QStringLiteral(" ") : QStringLiteral("  ")));
      } else if (op == 5) {
        acc.finalize(spoken.join(u' '));
        // Three times in four the dictation runs on after its final without a reset, so the
        // remembered words must survive finalize as well as update.
        if (pick(4) == 0) {
          acc.reset();
          spoken.clear();
        }
      }
      // Checked after each step, so a failure names the first step at which the remembered words
      // and a fresh scan part.
      ASSERT_EQ(acc.currentWords(), acc._wordsFromScratch()) << "seed " << seed << " step " << step;
    }
  }
}

// Seeded dictations against the plain rules (every word copied and compared as text,
// runs searched from each start): growing utterances, latest stretches and stretches
// from the middle, revisions, shorter revisions, case changes, runaway repeats,
// a word put before the utterance, punctuation, letters outside the BMP and lowercase forms that change length or
// land in ASCII. The accumulator's text equals the plain one after every step.
TEST(StreamingPartialAccumulator, FollowsThePlainRulesOverRandomDictations) {
  const QStringList vocabulary = {
      QStringLiteral("open"),     QStringLiteral("The"),      QStringLiteral("the"),
      QStringLiteral("parser's"), QStringLiteral("tests."),   QStringLiteral("pass,"),
      QStringLiteral("x_1"),      QStringLiteral("now!"),     QStringLiteral("?"),
      QStringLiteral("and"),      QStringLiteral("\U0001D400bc"), QStringLiteral("d\u00E9j\u00E0"),
      QStringLiteral("D\u00C9J\u00C0"), QStringLiteral("\u212Aelvin"), QStringLiteral("kelvin"),
      QStringLiteral("\u0130stanbul"), QStringLiteral("i\u0307stanbul"), QStringLiteral("stra\u00DFe"),
      QStringLiteral("\u216B"),   QStringLiteral("..."),      QStringLiteral("deploy;")};
  const unsigned seeds = 200;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    // An n of zero or less yields 0 instead of a modulo by zero.
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(std::max(1, n))); };
    const auto word = [&] { return vocabulary[pick(static_cast<int>(vocabulary.size()))]; };
    StreamingPartialAccumulator acc;
    QString plain;
    QStringList spoken;
    for (int step = 0; step < 90; ++step) {
      const int op = pick(13);
      QString partial;
      bool final = false;
      if (op <= 3) {
        // Adds one to four words, since the loop also runs for k = 0.
        for (int k = pick(4); k >= 0; --k) spoken << word();
        partial = spoken.join(u' ');
      } else if (op == 4) {  // the latest stretch only
        partial = spoken.mid(std::max<qsizetype>(0, spoken.size() - 1 - pick(14))).join(u' ');
      } else if (op == 5) {  // a stretch from the middle, running on
        const int from = pick(static_cast<int>(spoken.size()) + 1);
        // Takes 3 to 10 words, fewer near the end and none when from equals the size. Neither the
        // stretch nor the words added to it enter the utterance, so a later growing partial goes
        // back to the real one.
        QStringList run = spoken.mid(from, 3 + pick(8));
        for (int k = pick(4); k > 0; --k) run << word();
        partial = run.join(u' ');
      } else if (op == 6 && !spoken.isEmpty()) {  // a revision, or a change of case
        // A reference into the utterance, so the new word or its upper-case form stays for later
        // steps. Upper-casing can also lengthen a word: the sharp s becomes SS.
        QString& w = spoken[pick(static_cast<int>(spoken.size()))];
        w = pick(2) ? word() : w.toUpper();
        partial = spoken.join(pick(2) ? QStringLiteral(" ") : QStringLiteral("  "));
      } else if (op == 7) {  // a shorter revision of the same beginning
        partial = spoken.mid(0, pick(static_cast<int>(spoken.size()) + 1)).join(u' ');
      } else if (op == 8) {  // the recogniser repeating itself
        // The last six to eight words, or fewer if less was spoken. Once the text has 32 words,
        // such a repeat is long enough to make it a runaway.
        const QStringList group = spoken.mid(std::max<qsizetype>(0, spoken.size() - 6 - pick(3)));
        for (int k = 1 + pick(5); k > 0; --k) spoken << group;
        partial = spoken.join(u' ');
      } else if (op == 9) {  // something else entirely
        // One to 40 words that never enter the utterance, so the next growing partial meets a text
        // it has little in common with. Two times in three it starts with blanks, so the first
        // word does not begin at position 0.
        QStringList other;
        for (int k = pick(40); k >= 0; --k) other << word();
        partial = (pick(3) ? QStringLiteral("  ") : QString()) + other.join(u' ');
      } else if (op == 10) {  // the utterance with a word before it
        partial = word() + u' ' + spoken.join(u' ');
      } else if (op == 11) {
        final = true;
        // One final in three is cut to at most three words and may be empty, which covers finals
        // far shorter than the text they close.
        partial = pick(3) ? spoken.join(u' ') : spoken.mid(0, pick(4)).join(u' ');
      } else {
        // The accumulator, the plain text and the utterance are cleared together; leaving one
        // behind would make the next comparison fail for no reason. There is no partial to apply,
        // so the checks are skipped.
        acc.reset();
        plain.clear();
        spoken.clear();
        continue;
      }
      const QString before = plain;
      // The plain rules continue from their own previous result, never from the accumulator's, so
      // an error in the accumulator cannot leak into the expected text.
      plain = final ? asr_text::plainFinalize(plain, partial) : asr_text::plainUpdate(plain, partial);
      const QString got = final ? acc.finalize(partial) : acc.update(partial);
      ASSERT_EQ(got, plain) << "seed " << seed << " step " << step << (final ? " finalize " : " update ")
                            << qPrintable(partial) << " onto " << qPrintable(before);
      ASSERT_EQ(asr_text::isRunaway(plain), asr_text::plainIsRunaway(plain)) << "seed " << seed << " step " << step;
      ASSERT_EQ(acc.currentWords(), acc._wordsFromScratch()) << "seed " << seed << " step " << step;
      // Only the utterance is cut, to its last 60 words; both texts keep what they have. The next
      // growing partial therefore starts in the middle of the text and has to be joined by
      // overlap, and the slow plain rules keep a bounded input.
      if (spoken.size() > 120) spoken = spoken.mid(spoken.size() - 60);
    }
  }
}

// Two punctuation marks never meet: after "done," the leading period of the addition is dropped,
// while after a bare "done" its comma stays and attaches without a blank. A blank already there is
// not doubled.
TEST(StreamingPartialAccumulator, JoinContinuation) {
  EXPECT_EQ(asr_text::joinContinuation(QStringLiteral("done."), QStringLiteral("Next")), QStringLiteral("done. Next"));
  EXPECT_EQ(asr_text::joinContinuation(QStringLiteral("done,"), QStringLiteral(". next")), QStringLiteral("done, next"));
  EXPECT_EQ(asr_text::joinContinuation(QStringLiteral("done "), QStringLiteral("next")), QStringLiteral("done next"));
  EXPECT_EQ(asr_text::joinContinuation(QStringLiteral("done"), QStringLiteral(", next")), QStringLiteral("done, next"));
}

TEST(MergeVoiceSubmitText, PutsTheFinalIntoTheDraft) {
  // Templates are built from the marker the code itself supplies, so the test does not depend on
  // its spelling.
  const QString m = asrTranscriptMarker();
  struct Row {
    const char* what;
    QString draft;
    QString finalText;
    // No value means there is no template. A template without the marker is treated the same way,
    // and the final is merged into the draft.
    std::optional<QString> tmpl;
    QString partial;
    QString expected;
  };
  // Words shared by the draft's end and the final's start are written once, in the final's
  // spelling. Two shared words suffice by themselves; a single one counts only when the partial
  // was one word too, so "to" gives "to the client" but "report to" gives "to to the client". With
  // a marker in the template the draft "x" is not used at all.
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
