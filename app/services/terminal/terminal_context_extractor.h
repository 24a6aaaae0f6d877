#pragma once
// Turns terminal screen text into a short space-separated list of unusual terms
// (commands, identifiers, flags, paths, versions, addresses) for the speech
// recogniser: recent, code-like words first; common English, log-level words and
// programming keywords left out. An optional lexicon goes in front.

#include <QString>
#include <QStringList>

namespace wendrake {

class TerminalContextExtractor {
 public:
  explicit TerminalContextExtractor(int maxTerms) : maxTerms_(maxTerms) {}

  // The chosen terms joined by single spaces; possibly empty.
  QString extract(const QString& text, const QStringList& lexicon = {}) const;

  // The tokens of one row (exposed for tests).
  static QStringList tokenize(const QString& row);

 private:
  int maxTerms_;
};

}  // namespace wendrake
