#pragma once
// Colours source text for a language name of the preview's table: keywords,
// strings, comments and numbers, on a dark theme whose background is the view's
// own; comments and quotes in italics. Languages with their own keyword list and
// comment marks get those; the rest get the generic rules (strings, numbers, "#"
// and "//" comments).

#include <functional>
#include <vector>

#include <QSyntaxHighlighter>
#include <QTextBlock>

namespace wendrake {

class SourceHighlighter final : public QSyntaxHighlighter {
 public:
  SourceHighlighter(QString language, QTextDocument* document);
  // Whether a language has more than the generic rules.
  static bool hasOwnRules(const QString& language);

 struct Rules;
  using SetFormat = std::function<void(int start, int count, const QTextCharFormat& format)>;
  // One line under `language`'s rules after a line that ended in `previousState`;
  // the state it ends in (1 inside a block comment, else 0). Without `setFormat` only
  // the state is worked out.
  static int highlightLine(const Rules& rules, const QString& text, int previousState, const SetFormat* setFormat);
  static const Rules& rulesOf(const QString& language);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  const Rules& rules_;
};

// The same colours for a read-only document, applied only to the blocks asked for
// (the ones on screen), so a long file opens at the cost of its first screen. The
// states of the blocks above are worked out once, without formats. The document must
// not change once it is attached.
class VisibleBlockHighlighter {
 public:
  VisibleBlockHighlighter(const QString& language, QTextDocument* document);
  // Colours the blocks from `first` to `last` that are not coloured yet.
  void highlight(const QTextBlock& first, const QTextBlock& last);
  bool isHighlighted(int blockNumber) const;

 private:
  int stateBefore(int blockNumber);

  const SourceHighlighter::Rules& rules_;
  QTextDocument* document_;
  std::vector<int> states_;  // the state each block ends in, for blocks 0 .. size-1
  std::vector<bool> done_;
};

}  // namespace wendrake
