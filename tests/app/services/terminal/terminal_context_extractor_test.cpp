// Context terms for dictation: the worked examples, scoring rules and tokenizing.
#include "app/services/terminal/terminal_context_extractor.h"

#include <gtest/gtest.h>

namespace wendrake {
namespace {

const QString kTwoRows = QStringLiteral("error: cannot find module fooBar\n$ cargo build --release");

TEST(TerminalContextExtractor, TheWorkedExamples) {
  struct Case {
    int maxTerms;
    QString text;
    QStringList lexicon;
    const char* expected;
  };
  const Case cases[] = {
      {3, kTwoRows, {}, "--release cargo fooBar"},
      {3, kTwoRows, {"Cargo", "tokio"}, "tokio --release cargo"},
      {3, QString(), {"a", "b", "c", "d"}, "a b c"},
      {5, QStringLiteral("FooBar FOOBAR foobar"), {}, "FooBar"},
      {10, QStringLiteral("a b error ERROR Warning ### ..."), {}, ""},
      {10, QStringLiteral("\x1B[31mparseFrame\x1B[0m done"), {}, "parseFrame"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalContextExtractor(c.maxTerms).extract(c.text, c.lexicon), QString::fromUtf8(c.expected))
        << c.text.toStdString();
  }
}

TEST(TerminalContextExtractor, AnIndentScoresEightLessButNeverBelowZero) {
  // Alone on one row, "zzz" scores 10 + 0.5; indented it scores 2 + 0.5. Beside a
  // token of score 10.5 the indented one comes second, the plain one keeps first place.
  EXPECT_EQ(TerminalContextExtractor(5).extract(QStringLiteral("zzz qqq")), "zzz qqq");
  EXPECT_EQ(TerminalContextExtractor(5).extract(QStringLiteral("  zzz\nqqq")), "qqq zzz");
  // A cut-off fragment on an indented row scores about 9.2 - 8 - 15 + 12 < 0: kept at 0 (+0.5).
  EXPECT_EQ(TerminalContextExtractor(5).extract(QStringLiteral("  a)c\nzz")), "zz a)c");
}

TEST(TerminalContextExtractor, TokenizingStripsPunctuationAndSplitsCode) {
  struct Case {
    const char* row;
    QStringList tokens;
  };
  const Case cases[] = {
      {"(foo), bar;", {"foo", "bar"}},
      {"foo.bar.baz main.rs v1.2.3 config.yaml", {"foo", "bar", "baz", "main.rs", "v1.2.3", "config.yaml"}},
      {"call(arg) src/a.b.c https://x.io/a -rf", {"call", "arg", "src/a.b.c", "https://x.io/a", "-rf"}},
      {"x.toolongext", {"x", "toolongext"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalContextExtractor::tokenize(QString::fromUtf8(c.row)), c.tokens) << c.row;
}

}  // namespace
}  // namespace wendrake
