/*
 * Checks the terminal screen value and the code that feeds it: TerminalContent with its copyWith
 * rules, the row deltas that patch a screen text, and the polling state that carries the last
 * content. Contents compare by instance, so the tests look at single fields wherever a copy has
 * been changed. Delta patching is checked twice, by a table of edge cases and against a simple
 * row-list model on seeded random input.
 */
#include <random>

#include <gtest/gtest.h>

#include "app/services/terminal/terminal_content.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Sets the three clearable fields, so that clearing them is visible, and meets the conditions for
// a virtualized slice identity: virtualized mode, a pane id, a content hash and a slice that ends
// at or after its start (3 to 4).
TerminalContent sampleContent() {
  return TerminalContent({.connectionId = QStringLiteral("c1"),
                          .content = QStringLiteral("a\nb"),
                          .paneId = QStringLiteral("%1"),
                          .terminalStreamEpoch = QStringLiteral("e1"),
                          .journalEnd = 9,
                          .scrollbackHistory = QStringLiteral("old"),
                          .terminalLinks = QList<TerminalLinkCandidate>{{QStringLiteral("/x"), false, false, {{0, 0, 2}}}},
                          .scrollbackMode = QStringLiteral("virtualized"),
                          .sliceStartLine = 3,
                          .sliceEndLine = 4,
                          .contentHash = QStringLiteral("h")});
}

TEST(TerminalContentTest, CopiesAreTheSameInstanceAndEqualFieldsAreNot) {
  const TerminalContent a = sampleContent();
  const TerminalContent copy = a;
  EXPECT_EQ(copy, a);
  // Equality means the same instance, not the same values: rebuilding from identical fields, or a
  // copyWith that changes nothing, gives a content that compares unequal.
  EXPECT_NE(TerminalContent(a.fields()), a);
  EXPECT_NE(a.copyWith({}), a);
  const TerminalContent defaults;
  EXPECT_EQ(defaults.paneWidth(), 80);
  EXPECT_EQ(defaults.paneHeight(), 24);
  EXPECT_TRUE(defaults.cursorVisible());
  EXPECT_EQ(defaults.scrollbackMode(), QStringLiteral("auto"));
}

// The verdict is kept with the instance; a copy with a new text must not inherit it.
TEST(TerminalContentTest, PlaceholderVerdictFollowsTheText) {
  const QString placeholder = QStringLiteral("PHONE VIEW ACTIVE\nphone owns this pane");
  const TerminalContent held({.content = placeholder});
  // Asking here first gives the instance a verdict to keep, which the two copies below then have
  // to carry over or drop.
  EXPECT_TRUE(held.isLeasePlaceholderScreen());
  EXPECT_TRUE(held.copyWith({.fromCache = true}).isLeasePlaceholderScreen());
  EXPECT_FALSE(held.copyWith({.content = QStringLiteral("$ ls")}).isLeasePlaceholderScreen());
  const TerminalContent plain({.content = QStringLiteral("$ ls")});
  EXPECT_FALSE(plain.isLeasePlaceholderScreen());
  // The opposite direction: plain has already answered false, and that answer must not stick to a
  // copy whose text is the placeholder.
  EXPECT_TRUE(plain.copyWith({.content = placeholder}).isLeasePlaceholderScreen());
  // Asked before it was worked out on the source: the copy works it out itself.
  EXPECT_TRUE(TerminalContent({.content = placeholder}).copyWith({.latency = 5}).isLeasePlaceholderScreen());
}

TEST(TerminalContentTest, CopyWithClearsOnlyTheThreeClearableFields) {
  const TerminalContent a = sampleContent();
  // For paneId, nullopt means "not given" and keeps the value. For a clearable field, {} plays
  // that part, because nullopt is taken there as a request to clear.
  const TerminalContent kept = a.copyWith({.paneId = std::nullopt, .scrollbackHistory = {}});
  EXPECT_EQ(kept.paneId(), QStringLiteral("%1"));
  EXPECT_EQ(kept.scrollbackHistory(), QStringLiteral("old"));

  const TerminalContent cleared = a.copyWith(
      {.terminalStreamEpoch = std::nullopt, .scrollbackHistory = std::nullopt, .terminalLinks = std::nullopt});
  EXPECT_FALSE(cleared.terminalStreamEpoch());
  EXPECT_FALSE(cleared.scrollbackHistory());
  EXPECT_FALSE(cleared.terminalLinks());
  EXPECT_EQ(cleared.paneId(), QStringLiteral("%1"));

  const TerminalContent changed =
      a.copyWith({.content = QStringLiteral("z"), .cursorX = 4, .scrollbackHistory = QStringLiteral("new")});
  EXPECT_EQ(changed.content(), QStringLiteral("z"));
  EXPECT_EQ(changed.cursorX(), 4);
  EXPECT_EQ(changed.scrollbackHistory(), QStringLiteral("new"));
  // journalEnd and the slice fields always come along.
  EXPECT_EQ(changed.journalEnd(), 9);
  EXPECT_EQ(changed.sliceEndLine(), 4);
  EXPECT_EQ(changed.contentHash(), QStringLiteral("h"));
  EXPECT_EQ(changed.terminalLinks()->size(), 1);
}

TEST(TerminalContentTest, VirtualizedSliceIdentity) {
  const TerminalContent a = sampleContent();
  EXPECT_TRUE(a.hasVirtualizedSliceIdentity());
  // Edits one field of a sample known to qualify, so a false result below is due to that edit
  // alone.
  auto with = [&](auto edit) {
    TerminalContentFields f = a.fields();
    edit(f);
    return TerminalContent(std::move(f)).hasVirtualizedSliceIdentity();
  };
  EXPECT_FALSE(with([](auto& f) { f.contentHash.clear(); }));
  EXPECT_FALSE(with([](auto& f) { f.alternateOn = true; }));
  EXPECT_FALSE(with([](auto& f) { f.sliceEndLine = 2; }));
  // The pane id is present here but empty, which counts as having none.
  EXPECT_FALSE(with([](auto& f) { f.paneId = QString(); }));
  EXPECT_FALSE(with([](auto& f) { f.scrollbackMode = QStringLiteral("daemon"); }));
  // A slice whose end equals its start still qualifies.
  EXPECT_TRUE(with([](auto& f) { f.sliceEndLine = f.sliceStartLine; }));
}

TEST(TerminalSyncEngineTest, ApplyDelta) {
  struct Case {
    const char* text;
    QList<TerminalRowDelta> deltas;
    const char* expected;
  };
  // Trailing newlines are cut before rows are counted, but a carriage return stays, so "a\r\n\n"
  // becomes "a\r". A row beyond the end is reached by padding with empty rows: row 2 on an empty
  // text gives "\n\nT". Negative rows are ignored, deltas may come in any order, and the last one
  // for a row wins.
  const Case cases[] = {
      {"r0\nr1\n", {{1, QStringLiteral("X")}}, "r0\nX"},
      {"", {{2, QStringLiteral("T")}}, "\n\nT"},
      {"r0", {{-1, QStringLiteral("no")}}, "r0"},
      {"r0", {{0, QStringLiteral("first")}, {0, QStringLiteral("second")}}, "second"},
      {"a\r\n\n", {}, "a\r"},
      {"a\nb\nc\nd", {{2, QStringLiteral("Y")}, {0, QStringLiteral("X")}}, "X\nb\nY\nd"},
      {"a\nb", {{3, QStringLiteral("X")}}, "a\nb\n\nX"},
      {"a\nb\nc", {{1, QStringLiteral("")}}, "a\n\nc"},
      {"a\n\nc", {{1, QStringLiteral("B")}, {1, QStringLiteral("b")}, {4, QStringLiteral("e")}}, "a\nb\nc\n\ne"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSyncEngine::applyDelta(QString::fromUtf8(c.text), c.deltas), QString::fromUtf8(c.expected))
        << c.text;
  }
}

// The rows as a list, replaced and joined again: what the span copy must equal.
QString applyDeltaByRowList(const QString& text, const QList<TerminalRowDelta>& deltas) {
  QString trimmed = text;
  while (trimmed.endsWith(u'\n')) trimmed.chop(1);
  // Splitting an empty text yields one empty row, not zero rows, so a delta for row 2 pads by two
  // and joins to two newlines plus its text.
  QStringList rows = trimmed.split(u'\n');
  for (const auto& delta : deltas) {
    if (delta.y < 0) continue;
    while (rows.size() < qsizetype(delta.y) + 1) rows.append(QString());
    // Plain assignment in list order is what makes a later delta for the same row win.
    rows[delta.y] = delta.text;
  }
  return rows.join(u'\n');
}

TEST(TerminalSyncEngineTest, ApplyDeltaMatchesTheRowListOnRandomScreens) {
  // Fixed seeds make a failure repeatable, and the message names the seed. Taking rng() modulo n
  // avoids the standard distributions, whose results may differ between library implementations.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    QString text;
    // Up to 39 characters; the newline is listed twice among the five choices, so empty rows and
    // trailing newlines, where trimming and padding matter, come up often.
    for (int i = pick(40); i > 0; --i) text += QString(QChar(char16_t(u"ab\n\n\x1b"[pick(5)])));
    QList<TerminalRowDelta> deltas;
    // Rows run from -2 to 11 and texts from 0 to 3 characters, which covers ignored rows, rows
    // past the end, duplicates and rows being emptied.
    for (int i = pick(6); i > 0; --i) deltas.append({pick(14) - 2, QString(pick(4), QChar(u'x' + pick(3)))});
    ASSERT_EQ(TerminalSyncEngine::applyDelta(text, deltas), applyDeltaByRowList(text, deltas)) << "seed " << seed;
  }
}

TEST(TerminalSyncEngineTest, NormalizeVisibleLines) {
  const QString three = QStringLiteral("a\nb\nc\n");
  // The limit keeps the last lines, so 2 of a, b, c gives b and c. A limit of 0 means no limit,
  // and the final newline adds no empty line.
  EXPECT_EQ(TerminalSyncEngine::normalizeVisibleLines(three, 2), (QStringList{"b", "c"}));
  EXPECT_EQ(TerminalSyncEngine::normalizeVisibleLines(three, 0), (QStringList{"a", "b", "c"}));
  EXPECT_TRUE(TerminalSyncEngine::normalizeVisibleLines(QString(), 5).isEmpty());
  EXPECT_TRUE(TerminalSyncEngine::normalizeVisibleLines(QStringLiteral("\n\n"), 5).isEmpty());
}

TEST(TerminalRowDeltaTest, FromJson) {
  auto delta = TerminalRowDelta::fromJson(testing::parseJson(R"({"y": 3.7})"));
  ASSERT_TRUE(delta.ok());
  // A fractional row is cut down, not rounded (3.7 becomes 3), and a missing text reads as empty.
  EXPECT_EQ(delta.value(), (TerminalRowDelta{3, QString()}));
  EXPECT_EQ(TerminalRowDelta::fromJson(testing::parseJson(R"({"y": 2, "text": null})")).value().y, 2);
  // The row number is required and must be a JSON number; the string "1" is refused.
  EXPECT_FALSE(TerminalRowDelta::fromJson(testing::parseJson(R"({"text": "x"})")).ok());
  EXPECT_FALSE(TerminalRowDelta::fromJson(testing::parseJson(R"({"y": "1"})")).ok());
  const TerminalRowDelta row{1, QStringLiteral("\x1b[1mhi")};
  EXPECT_EQ(TerminalRowDelta::fromJson(row.toJson()).value(), row);
}

TEST(TerminalPollingStateTest, CopyWithNeverClears) {
  const auto& initial = TerminalPollingState::initial();
  EXPECT_FALSE(initial.isActive);
  EXPECT_FALSE(initial.lastContent);
  const TerminalContent content = sampleContent();
  const auto marked = initial.copyWith({.isActive = true,
                                        .lastContent = content,
                                        .lastFrameAt = QDateTime::fromMSecsSinceEpoch(5),
                                        .lastFrameTransport = TerminalIOMode::hub});
  // Unlike the clearable fields of TerminalContent, nullopt here means "keep", so no argument to
  // this call could remove the last content.
  const auto kept = marked.copyWith({.lastContent = std::nullopt});
  EXPECT_EQ(kept, marked);
  // As contents compare by instance, this shows that the very same content was carried over, not
  // an equal rebuild.
  EXPECT_EQ(kept.lastContent, content);
  EXPECT_EQ(kept.lastFrameTransport, TerminalIOMode::hub);
}

}  // namespace
}  // namespace wendrake
