// The dictated span of a field: live partials revealed at the dictation point, the
// user's own edits before, inside and after it kept, the final merged, and a span
// that cannot be found given up.
#include <random>

#include <gtest/gtest.h>

#include "app/services/voice/asr_patch_segment.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

// A field the segment writes into, as the composer binds it.
struct Field {
  QString text;
  int caret = 0;
  int writes = 0;
};

class AsrPatchSegmentTest : public ::testing::Test {
 public:  // the rows of a table call the helpers
  void bind(const QString& text, int caret) {
    field.text = text;
    field.caret = caret;
    segment.attachAnimation([this] { return field.text; },
                            [this](const AsrDraftSegmentEdit& e) {
                              field.text = e.text;
                              field.caret = e.caret;
                              ++field.writes;
                            });
    segment.begin(text, caret);
  }
  // The user's change: the segment sees it, and writes back a re-composed edit.
  void userEdit(const QString& next, int caret) {
    const QString previous = field.text;
    field.text = next;
    field.caret = caret;
    if (const auto edit = segment.captureControllerEdit(next, previous, caret)) {
      field.text = edit->text;
      field.caret = edit->caret;
    }
  }
  void userInsert(int at, const QString& s) { userEdit(field.text.left(at) + s + field.text.mid(at), at + s.size()); }
  void revealAll() { clock.advance(Millis(kAsrRevealStepMs * 40)); }

  FakeClock clock;
  AsrPatchSegment segment;
  Field field;
};

TEST_F(AsrPatchSegmentTest, PartialsAndTheFinalLandAtTheCaretWithOneSpaceAfterAWord) {
  bind(QStringLiteral("AB"), 1);
  ASSERT_TRUE(segment.setTarget(QStringLiteral("hel")));
  EXPECT_EQ(field.text, QStringLiteral("AB")) << "the first step comes 22 ms later";
  clock.advance(Millis(kAsrRevealStepMs));
  EXPECT_EQ(field.text, QStringLiteral("A B")) << "ceil(4 / 6) = 1 character";
  revealAll();
  EXPECT_EQ(field.text, QStringLiteral("A helB"));
  EXPECT_EQ(field.caret, 5) << "the caret follows the span's end";
  ASSERT_TRUE(segment.setTarget(QStringLiteral("hello wor")));
  revealAll();
  EXPECT_EQ(field.text, QStringLiteral("A hello worB"));
  ASSERT_TRUE(segment.setTarget(QStringLiteral("hello world")));
  segment.flush();
  EXPECT_EQ(field.text, QStringLiteral("A hello worldB"));
  EXPECT_FALSE(segment.isRevealing());
}

TEST_F(AsrPatchSegmentTest, RevealStepsTakeASixthOfWhatRemainsRoundedUp) {
  bind(QString(), 0);
  ASSERT_TRUE(segment.setTarget(QStringLiteral("abcdefghijklmnopqrst")));  // 20 characters, no space at the start
  std::vector<int> shown;
  for (int i = 0; i < 12 && segment.shown() != segment.target(); ++i) {
    clock.advance(Millis(kAsrRevealStepMs));
    shown.push_back(static_cast<int>(segment.shown().size()));
  }
  // 20 → +4 → 16 left +3 → 13 left +3 → 10 left +2 → 8 +2 → 6 +1 ...
  EXPECT_EQ(shown, (std::vector<int>{4, 7, 10, 12, 14, 15, 16, 17, 18, 19, 20}));
}

TEST_F(AsrPatchSegmentTest, ARevisedPartialJumpsAtOnce) {
  bind(QStringLiteral("x "), 2);
  ASSERT_TRUE(segment.setTarget(QStringLiteral("hello")));
  revealAll();
  const int writes = field.writes;
  ASSERT_TRUE(segment.setTarget(QStringLiteral("help me")));
  EXPECT_EQ(field.text, QStringLiteral("x help me")) << "not an extension: no reveal";
  EXPECT_EQ(field.writes, writes + 1);
}

TEST_F(AsrPatchSegmentTest, UserEditsAroundAndInsideTheSpanAreKept) {
  struct Row {
    const char* name;
    std::function<void(AsrPatchSegmentTest&)> edit;
    const char* expected;  // after the final "hello world"
  };
  const Row rows[] = {
      {"typed after the span", [](AsrPatchSegmentTest& t) { t.userInsert(t.field.text.size(), QStringLiteral("!")); },
       "A hello worldB!"},
      {"typed right at the span's end stays after it",
       [](AsrPatchSegmentTest& t) { t.userInsert(11, QStringLiteral("~")); }, "A hello world~B"},
      {"typed before the span", [](AsrPatchSegmentTest& t) { t.userInsert(0, QStringLiteral(">> ")); },
       ">> A hello worldB"},
      {"corrected inside the span",
       [](AsrPatchSegmentTest& t) {
         const int at = static_cast<int>(t.field.text.indexOf(QStringLiteral("wor")));
         t.userEdit(t.field.text.left(at) + QStringLiteral("WOR") + t.field.text.mid(at + 3), at + 3);
       },
       "A hello WORldB"},
      {"a word deleted inside the span",
       [](AsrPatchSegmentTest& t) {
         const int at = static_cast<int>(t.field.text.indexOf(QStringLiteral("hello ")));
         t.userEdit(t.field.text.left(at) + t.field.text.mid(at + 6), at);
       },
       "A worldB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bind(QStringLiteral("AB"), 1);
    ASSERT_TRUE(segment.setTarget(QStringLiteral("hello wor")));
    revealAll();
    ASSERT_EQ(field.text, QStringLiteral("A hello worB"));
    row.edit(*this);
    ASSERT_TRUE(segment.setTarget(QStringLiteral("hello world")));
    revealAll();
    EXPECT_EQ(field.text, QString::fromUtf8(row.expected));
    const auto merged = segment.replace(field.text, QStringLiteral("hello world"));
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->text, QString::fromUtf8(row.expected)) << "the final keeps the same edits";
  }
}

TEST_F(AsrPatchSegmentTest, TheCaretTheUserPutPastTheSpanStaysWithTheTextAfterIt) {
  bind(QStringLiteral("AB"), 1);
  ASSERT_TRUE(segment.setTarget(QStringLiteral("one")));
  revealAll();
  userInsert(field.text.size(), QStringLiteral("cd"));  // "A oneBcd", caret at the end
  ASSERT_TRUE(segment.setTarget(QStringLiteral("one two three")));
  revealAll();
  EXPECT_EQ(field.text, QStringLiteral("A one two threeBcd"));
  EXPECT_EQ(field.caret, field.text.size());
}

TEST_F(AsrPatchSegmentTest, BeforeAnyTextTheDictationPointFollowsTheCaretAndAnEmptiedFieldGivesUp) {
  bind(QStringLiteral("abc"), 3);
  userEdit(QStringLiteral("abcd"), 4);
  userEdit(QStringLiteral("abcd"), 1);  // a caret move
  userEdit(QStringLiteral("aXbcd"), 2);
  ASSERT_TRUE(segment.setTarget(QStringLiteral("yes")));
  segment.flush();
  EXPECT_EQ(field.text, QStringLiteral("aX yesbcd"));

  bind(QStringLiteral("abc"), 3);
  userEdit(QString(), 0);
  EXPECT_FALSE(segment.isLive());
  EXPECT_FALSE(segment.setTarget(QStringLiteral("lost")));
  EXPECT_EQ(field.text, QString());
}

TEST_F(AsrPatchSegmentTest, ASpanTheUserRewroteIsGivenUpAndNotWrittenAgain) {
  bind(QStringLiteral("AB"), 1);
  ASSERT_TRUE(segment.setTarget(QStringLiteral("hello")));
  revealAll();
  // Selected across the span's start and replaced.
  userEdit(QStringLiteral("Zllo") + QStringLiteral("B"), 1);
  EXPECT_FALSE(segment.isLive());
  EXPECT_FALSE(segment.setTarget(QStringLiteral("hello again")));
  EXPECT_EQ(field.text, QStringLiteral("ZlloB"));
  EXPECT_FALSE(segment.replace(field.text, QStringLiteral("hello again")).has_value());
}

TEST_F(AsrPatchSegmentTest, AFieldChangedBehindItsBackIsFoundAgainByItsTail) {
  bind(QStringLiteral("AB"), 1);
  ASSERT_TRUE(segment.setTarget(QStringLiteral("go")));
  revealAll();
  field.text.prepend(QStringLiteral("$ "));  // not reported to the segment
  ASSERT_TRUE(segment.setTarget(QStringLiteral("go on")));
  revealAll();
  EXPECT_EQ(field.text, QStringLiteral("$ A go onB"));
  field.text = QStringLiteral("something else");
  EXPECT_FALSE(segment.setTarget(QStringLiteral("go on now")));
  EXPECT_FALSE(segment.isLive());
}

TEST_F(AsrPatchSegmentTest, UnbindingTheFieldKeepsThePatchesForALateFinal) {
  bind(QStringLiteral("ls "), 3);
  ASSERT_TRUE(segment.setTarget(QStringLiteral("src")));
  revealAll();
  userEdit(QStringLiteral("ls Src"), 4);
  const QString atFlush = field.text;
  segment.detachAnimation();
  EXPECT_FALSE(segment.setTarget(QStringLiteral("src folder"))) << "no field to write";
  const auto merged = segment.replace(atFlush, QStringLiteral("src folder"));
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->text, QStringLiteral("ls Src folder"));
}

// Random schedules of partials, reveal ticks, flushes and user edits before, inside
// and after the span: the text outside the span is never touched by dictation, the
// field always holds the span where the segment says, and typed insertions inside
// the span survive partials that only extend the words.
TEST_F(AsrPatchSegmentTest, RandomSchedulesKeepTheUsersTextAndTheSpanInPlace) {
  const QString words[] = {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
                           QStringLiteral("delta"), QStringLiteral("epsilon")};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return n <= 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(n)); };
    QString before = QStringLiteral("pre");
    QString after = QStringLiteral("post");
    bind(before + after, static_cast<int>(before.size()));
    QString spoken;
    QStringList insertedInside;
    bool revised = false;
    for (int step = 0; step < 40 && segment.isLive(); ++step) {
      const int op = pick(6);
      if (op == 0) {
        spoken += (spoken.isEmpty() ? QString() : QStringLiteral(" ")) + words[pick(5)];
        ASSERT_TRUE(segment.setTarget(spoken)) << "seed " << seed;
      } else if (op == 1 && !spoken.isEmpty() && pick(4) == 0) {
        spoken = words[pick(5)];  // the recogniser changed its mind
        revised = true;
        ASSERT_TRUE(segment.setTarget(spoken)) << "seed " << seed;
      } else if (op == 2) {
        clock.advance(Millis(kAsrRevealStepMs * (1 + pick(3))));
      } else if (op == 3) {
        segment.flush();
      } else if (op == 4) {
        const QString typed = QStringLiteral("<%1>").arg(step);
        if (pick(2) == 0) {
          userInsert(pick(static_cast<int>(before.size()) + 1), typed);
        } else {
          const int from = segment.start() + static_cast<int>(segment.displayed().size());
          userInsert(from + 1 + pick(static_cast<int>(after.size())), typed);
        }
        // Before any dictated text the dictation point follows the caret.
        before = field.text.left(segment.start());
        after = segment.suffix();
      } else if (op == 5 && segment.displayed().size() > 2) {
        const QString typed = QStringLiteral("#%1").arg(step);
        const int inside = segment.start() + 1 + pick(static_cast<int>(segment.displayed().size()) - 1);
        // Not into an earlier insertion: splitting one is the user's own change of it.
        const QChar prev = field.text.at(inside - 1);
        if (prev == QLatin1Char('#') || prev.isDigit()) continue;
        userInsert(inside, typed);
        if (segment.isLive()) insertedInside << typed;
      }
      if (!segment.isLive()) break;
      const QString span = segment.displayed();
      ASSERT_EQ(field.text, before + span + after) << "seed " << seed << " step " << step;
      ASSERT_EQ(segment.suffix(), after) << "seed " << seed;
    }
    if (!segment.isLive()) continue;
    segment.flush();
    ASSERT_EQ(field.text, before + segment.displayed() + after) << "seed " << seed;
    if (!revised) {
      for (const QString& typed : insertedInside) {
        EXPECT_TRUE(field.text.contains(typed)) << "seed " << seed << " lost " << typed.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace wendrake
