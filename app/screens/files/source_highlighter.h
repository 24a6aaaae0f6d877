#pragma once
// Colours source text for a language name of the preview's table: keywords,
// strings, comments and numbers, on a dark theme whose background is the view's
// own; comments and quotes in italics. Languages with their own keyword list and
// comment marks get those; the rest get the generic rules (strings, numbers, "#"
// and "//" comments).

#include <QSyntaxHighlighter>

namespace wendrake {

class SourceHighlighter final : public QSyntaxHighlighter {
 public:
  SourceHighlighter(QString language, QTextDocument* document);
  // Whether a language has more than the generic rules.
  static bool hasOwnRules(const QString& language);

 struct Rules;

 protected:
  void highlightBlock(const QString& text) override;

 private:
  const Rules& rules_;
};

}  // namespace wendrake
