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
                              field.caret = e.caretOffset;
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
      field.caret = edit->caretOffset;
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
  for (int i = 0; i < 12 && segment.shownBaseline() != segment.pendingTarget(); ++i) {
    clock.advance(Millis(kAsrRevealStepMs));
    shown.push_back(static_cast<int>(segment.shownBaseline().size()));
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
  clock.advance(Millis(kAsrRevealStepMs));
  EXPECT_EQ(field.text, QStringLiteral("x help me")) << "not an extension: the next tick shows it whole";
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

TEST_F(AsrPatchSegmentTest, TheCaretTheUserPutStaysWhereTheyPutIt) {
  bind(QStringLiteral("AB"), 1);
  ASSERT_TRUE(segment.setTarget(QStringLiteral("one")));
  revealAll();
  userInsert(field.text.size(), QStringLiteral("cd"));  // "A oneBcd", caret at the end
  ASSERT_TRUE(segment.setTarget(QStringLiteral("one two three")));
  revealAll();
  EXPECT_EQ(field.text, QStringLiteral("A one two threeBcd"));
  EXPECT_EQ(field.caret, 8) << "later reveals keep the caret where the user put it";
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
  EXPECT_TRUE(segment.setTarget(QStringLiteral("src folder"))) << "nothing is written without a field";
  EXPECT_EQ(field.text, atFlush);
  const auto merged = segment.replace(atFlush, QStringLiteral("src folder"));
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->text, QStringLiteral("ls Src folder"));
}

// Random schedules of partials, reveal ticks, flushes and user edits before, inside
// (typed, deleted, typed over) and after the span: the text outside the span is
// never touched by dictation and the field always holds the span where the segment
// says. (Insertions whose context a later hypothesis no longer has may fall back to
// their offset or overlap another patch and be skipped, so their survival is not
// asserted here.)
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
    for (int step = 0; step < 40 && segment.isLive(); ++step) {
      const int op = pick(7);
      if (op == 0) {
        spoken += (spoken.isEmpty() ? QString() : QStringLiteral(" ")) + words[pick(5)];
        ASSERT_TRUE(segment.setTarget(spoken)) << "seed " << seed;
      } else if (op == 1 && !spoken.isEmpty() && pick(4) == 0) {
        spoken = words[pick(5)];  // the recogniser changed its mind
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
          const int from = segment.segmentStart() + static_cast<int>(segment._recompose().size());
          userInsert(from + 1 + pick(static_cast<int>(after.size())), typed);
        }
        // Before any dictated text the dictation point follows the caret.
        before = field.text.left(segment.segmentStart());
        after = segment.fieldSuffix();
      } else if (op == 5 && segment._recompose().size() > 2) {
        const QString typed = QStringLiteral("#%1").arg(step);
        const int inside = segment.segmentStart() + 1 + pick(static_cast<int>(segment._recompose().size()) - 1);
        // Not into an earlier insertion: splitting one is the user's own change of it.
        const QChar prev = field.text.at(inside - 1);
        if (prev == QLatin1Char('#') || prev.isDigit()) continue;
        userInsert(inside, typed);
      } else if (op == 6 && segment._recompose().size() > 4) {
        // A few letters inside the span deleted or typed over.
        const int size = static_cast<int>(segment._recompose().size());
        const int from = segment.segmentStart() + 1 + pick(size - 2);
        const int length = 1 + pick(std::min(3, segment.segmentStart() + size - from));
        const QString typed = pick(2) ? QString() : QStringLiteral("#%1").arg(step);
        userEdit(field.text.left(from) + typed + field.text.mid(from + length), from + static_cast<int>(typed.size()));
      }
      if (!segment.isLive()) break;
      const QString span = segment._recompose();
      // The remembered placements give what searching every patch again gives.
      ASSERT_EQ(span, segment._recomposeFromScratch(segment.shownBaseline())) << "seed " << seed << " step " << step;
      ASSERT_EQ(field.text, before + span + after) << "seed " << seed << " step " << step;
      ASSERT_EQ(segment.fieldSuffix(), after) << "seed " << seed;
      // Whether the segment owns its place, known from the text it last wrote or
      // compared again, on the field, on a copy of it and on a changed copy.
      QString changed = field.text;
      changed[pick(static_cast<int>(changed.size()))] = QLatin1Char('~');
      for (const QString& text : {field.text, QString(field.text.constData(), field.text.size()), changed}) {
        ASSERT_EQ(segment._ownsPlace(text), segment._ownsPlaceFromScratch(text)) << "seed " << seed << " step " << step;
      }
      ASSERT_TRUE(segment._ownsPlace(field.text)) << "seed " << seed << " step " << step;
    }
    if (!segment.isLive()) continue;
    segment.flush();
    ASSERT_EQ(field.text, before + segment._recompose() + after) << "seed " << seed;
  }
}

// On a field of 2,000 characters: the reveal's steps, a correction kept by its
// 12-character contexts through later partials and the final, a shift by typing
// before the segment, and an emptied field.
TEST_F(AsrPatchSegmentTest, ALongFieldKeepsTheUsersCorrectionThroughPartialsAndTheFinal) {
  QString head;
  while (head.size() < 1000) head += QStringLiteral("lorem ipsum ");
  QString tail;
  while (tail.size() < 1000) tail += QStringLiteral(" dolor sit");
  bind(head + tail, static_cast<int>(head.size()));
  const QString hypothesis = QStringLiteral("now deploy the parser to staging tonight please");
  ASSERT_TRUE(segment.setTarget(hypothesis + QStringLiteral(" ok and")));
  const int hidden = static_cast<int>(segment.pendingTarget().size());
  std::vector<int> steps;
  int shown = 0;
  while (segment.shownBaseline() != segment.pendingTarget()) {
    clock.advance(Millis(kAsrRevealStepMs));
    const int now = static_cast<int>(segment.shownBaseline().size());
    steps.push_back(now - shown);
    shown = now;
  }
  std::vector<int> expected;
  for (int left = hidden; left > 0;) {
    const int step = std::max(1, (left + 5) / 6);
    expected.push_back(step);
    left -= step;
  }
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(field.text, head + segment.pendingTarget() + tail);

  // The user corrects "parser" to "Parser" inside the segment.
  const int at = static_cast<int>(field.text.indexOf(QStringLiteral("parser"), head.size()));
  userEdit(field.text.left(at) + u'P' + field.text.mid(at + 1), at + 1);
  ASSERT_EQ(segment.patches().size(), 1u);
  const AsrPatch& patch = segment.patches().front();
  EXPECT_EQ(patch.removedText, QStringLiteral("p"));
  EXPECT_EQ(patch.insertedText, QStringLiteral("P"));
  EXPECT_EQ(patch.contextBefore, QStringLiteral(" deploy the "));
  EXPECT_EQ(patch.contextBefore.size(), kAsrPatchContext);
  EXPECT_EQ(patch.contextAfter, QStringLiteral("arser to sta"));

  // Typing before the segment shifts it.
  const int startBefore = segment.segmentStart();
  userInsert(0, QStringLiteral("$ "));
  EXPECT_EQ(segment.segmentStart(), startBefore + 2);

  // A revised partial with more words keeps the correction, found again by its contexts.
  ASSERT_TRUE(segment.setTarget(QStringLiteral("so now deploy the parser to staging tonight")));
  segment.flush();
  EXPECT_TRUE(field.text.contains(QStringLiteral(" so now deploy the Parser to staging tonight")))
      << field.text.mid(1000, 80).toStdString();
  const auto merged = segment.replace(field.text, QStringLiteral("So now deploy the parser to staging tonight."));
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->text, QStringLiteral("$ ") + head + QStringLiteral("So now deploy the Parser to staging tonight.") + tail);
  EXPECT_EQ(merged->caretOffset, segment.segmentEnd());

  // An emptied field gives the segment up; no later partial writes.
  field.text = merged->text;
  userEdit(QString(), 0);
  EXPECT_TRUE(segment.isDetached());
  EXPECT_FALSE(segment.setTarget(QStringLiteral("anything")));
  EXPECT_TRUE(field.text.isEmpty());
  EXPECT_FALSE(segment.replace(QStringLiteral("x"), QStringLiteral("final")).has_value());
}

}  // namespace
}  // namespace wendrake
