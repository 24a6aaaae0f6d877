#include "app/services/voice/asr_lexicon.h"

#include <set>

namespace wendrake {

QStringList AsrLexicon::termsFor(const std::optional<QString>& project) const {
  QStringList out;
  std::set<QString> seen;
  auto add = [&](const QStringList& terms) {
    for (const QString& term : terms) {
      const QString t = term.trimmed();
      if (t.isEmpty() || !seen.insert(t.toCaseFolded()).second) continue;
      out << t;
    }
  };
  if (project) {
    if (const auto it = projectTerms.find(*project); it != projectTerms.end()) add(it->second);
  }
  add(globalTerms);
  return out;
}

}  // namespace wendrake
