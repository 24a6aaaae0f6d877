/*
 * Checks the canvas texts at three levels: the English table, the methods that compose texts from
 * it, and a translation laid over it. Lookups go by key, and a translation answers in English for
 * a key it lacks or whose placeholder it dropped. The last test puts such a translation into a
 * scope, which widgets below it find through their parents and which tells its listeners when the
 * texts really change.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QWidget>

#include "app/canvas/ports/canvas_strings_scope.h"
#include "app/canvas/ports/strings_port.h"
#include "app/screens/workspace/localized_canvas_strings.h"

namespace wendrake {
namespace {

TEST(CanvasStringsTest, EveryKeyAnswersInEnglishOutsideAScope) {
  const std::vector<CanvasStringEntry>& table = canvasStringTable();
  EXPECT_EQ(table.size(), 61u);
  QSet<QString> keys;
  // Has no parent and so no scope above it, which makes the lookup fall back to the English
  // strings.
  QWidget stray;
  const CanvasStrings& strings = CanvasStringsScope::of(&stray);
  for (const CanvasStringEntry& entry : table) {
    const QString key = QString::fromLatin1(entry.key);
    EXPECT_TRUE(key.startsWith(QLatin1String("canvas"))) << entry.key;
    keys.insert(key);
    EXPECT_EQ(strings.text(entry.key), QString::fromUtf16(entry.english)) << entry.key;
    EXPECT_FALSE(strings.text(entry.key).isEmpty()) << entry.key;
  }
  // The table has 61 rows and a set drops repeats, so 61 distinct keys prove that no key occurs
  // twice.
  EXPECT_EQ(keys.size(), 61);
  // An unknown key answers with itself rather than with an empty text.
  EXPECT_EQ(strings.text("canvasNoSuchKey"), QStringLiteral("canvasNoSuchKey"));
}

// Only a count of exactly 1 takes the singular, so 0 reads "0 need you". The state line also picks
// its parts by status: needsYou ignores the age "5m", and neutral ignores the machine "box" and
// shows the age alone.
TEST(CanvasStringsTest, OperationsChooseAndFillTheirTexts) {
  const CanvasStrings& en = EnglishCanvasStrings::instance();
  struct Case {
    QString got;
    QString expected;
  };
  const QString dot = QString::fromUtf8(" \u00B7 ");
  const std::vector<Case> cases{
      {en.needsYouCount(1), QStringLiteral("1 needs you")},
      {en.needsYouCount(0), QStringLiteral("0 need you")},
      {en.needsYouCount(2), QStringLiteral("2 need you")},
      {en.stateLine(CellStatus::needsYou, QStringLiteral("5m"), std::nullopt), QStringLiteral("needs you") + dot + "waiting for input"},
      {en.stateLine(CellStatus::running, QStringLiteral("5m"), std::nullopt), QStringLiteral("running") + dot + "5m"},
      {en.stateLine(CellStatus::captured, QStringLiteral("2d"), std::nullopt), QStringLiteral("saved") + dot + "2d"},
      {en.stateLine(CellStatus::unreachable, QStringLiteral("1h"), QStringLiteral("box")),
       QStringLiteral("box unreachable") + dot + "1h"},
      {en.stateLine(CellStatus::unreachable, QStringLiteral("1h"), std::nullopt), QStringLiteral("unreachable") + dot + "1h"},
      {en.stateLine(CellStatus::neutral, QStringLiteral("3h"), QStringLiteral("box")), QStringLiteral("3h")},
      {en.stateLine(CellStatus::closing, QStringLiteral("3h"), std::nullopt), QString::fromUtf8("closing\u2026")},
      {en.aggregateUnreachable(QStringLiteral("box")), QStringLiteral("box unreachable")},
      {en.facetLabel(QStringLiteral("Agents")), QStringLiteral("Agents")},
      {en.cellSemantics("T", "idle", "api", true), QStringLiteral("T, idle, in api, on screen")},
      {en.cellSemantics("T", "idle", "api", false), QStringLiteral("T, idle, in api")},
      {en.plusMore(3), QStringLiteral("+3")},
  };
  // The expectation is not fatal, so one wrong text does not hide the cases after it.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(LocalizedCanvasStringsTest, TranslationsFallBackWhereTheyLostAPlaceholder) {
  // The running text lacks {age} on purpose while the idle one keeps it, so the two lookups below
  // take different paths.
  const LocalizedCanvasStrings ja({{QStringLiteral("canvasStateRunning"), QStringLiteral("実行中")},
                                   {QStringLiteral("canvasStateIdle"), QStringLiteral("待機 · {age}")},
                                   {QStringLiteral("canvasFacetAgents"), QStringLiteral("エージェント")},
                                   {QStringLiteral("canvasNeedsYouCountOther"), QStringLiteral("{count} 件")}});
  const QString dot = QString::fromUtf8(" \u00B7 ");
  // The fallback replaces the whole line: the English word appears with the age, not the
  // translated word without it.
  EXPECT_EQ(ja.stateLine(CellStatus::running, QStringLiteral("5m"), std::nullopt), QStringLiteral("running") + dot + "5m");
  EXPECT_EQ(ja.stateLine(CellStatus::idle, QStringLiteral("5m"), std::nullopt), QStringLiteral("待機 · 5m"));
  EXPECT_EQ(ja.facetLabel(QStringLiteral("Agents")), QStringLiteral("エージェント"));
  EXPECT_EQ(ja.facetLabel(QStringLiteral("Other")), QStringLiteral("Other"));
  EXPECT_EQ(ja.needsYouCount(4), QStringLiteral("4 件"));
  EXPECT_EQ(ja.plusMore(2), QStringLiteral("+2"));
  // Keys it does not hold answer English.
  EXPECT_EQ(ja.open(), QStringLiteral("Open"));
}

TEST(LocalizedCanvasStringsTest, EqualTextsAreEqualAndTheScopeTellsOnlyOfChanges) {
  const QHash<QString, QString> texts{{QStringLiteral("canvasOpen"), QStringLiteral("開く")}};
  const LocalizedCanvasStrings a(texts);
  const LocalizedCanvasStrings b(texts);
  // Built separately from one map, the two objects can be equal only by content.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_TRUE(a.sameTexts(b));
  EXPECT_FALSE(a.sameTexts(EnglishCanvasStrings::instance()));
  EXPECT_FALSE(a == LocalizedCanvasStrings({{QStringLiteral("canvasOpen"), QStringLiteral("Open")}}));

  QWidget root;
  // Declared after root, so it is destroyed first and detaches itself; root would otherwise delete
  // a child that lives on the stack.
  QWidget card(&root);
  auto* scope = new CanvasStringsScope(&root, std::make_shared<LocalizedCanvasStrings>(texts));
  int told = 0;
  Subscription watch = scope->listen([&told] { ++told; });
  EXPECT_EQ(CanvasStringsScope::of(&card).open(), QStringLiteral("開く"));
  // The lookup through card has registered one dependant.
  EXPECT_EQ(scope->dependantCount(), 1);
  // A new object with the same texts stays silent, so the comparison is by content and not by
  // pointer.
  scope->setStrings(std::make_shared<LocalizedCanvasStrings>(texts));
  EXPECT_EQ(told, 0);
  // An empty map differs from the old texts, so listeners hear of it once and the lookup returns
  // to English.
  scope->setStrings(std::make_shared<LocalizedCanvasStrings>(QHash<QString, QString>{}));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(CanvasStringsScope::of(&card).open(), QStringLiteral("Open"));
}

}  // namespace
}  // namespace wendrake
