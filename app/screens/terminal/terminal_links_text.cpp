#include "app/screens/terminal/terminal_links_text.h"

#include "app/screens/terminal/terminal_screen_state.h"
#include "app/services/terminal/terminal_link_extractor.h"
#include "app/services/terminal/terminal_scrollback.h"

namespace wendrake {

QString terminalLinksTextFor(const QString& text, const std::optional<QString>& history) {
  if (!history || history->isEmpty()) return text;
  if (text.isEmpty()) return *history;
  QString out;
  out.reserve(history->size() + 1 + text.size());
  out.append(*history);
  out.append(QLatin1Char('\n'));
  out.append(text);
  return out;
}

std::optional<QList<TerminalLinkCandidate>> terminalLinkCandidatesForLinksText(
    const std::optional<QList<TerminalLinkCandidate>>& candidates, const std::optional<QString>& history) {
  if (!history || history->isEmpty() || !candidates || candidates->isEmpty()) return candidates;
  const int lines = static_cast<int>(countLineBreaks(*history)) + 1;
  return TerminalLinkExtractor::shiftCandidateLines(*candidates, lines);
}

TerminalLinksText::TerminalLinksText(std::function<bool()> usable) : usable_(std::move(usable)) {}

void TerminalLinksText::setPending(QString text, std::optional<QList<TerminalLinkCandidate>> candidates) {
  pendingText_ = std::move(text);
  const auto& published = data_.value().candidates;
  pendingCandidates_ = sameTerminalLinkCandidates(candidates, published) ? published : std::move(candidates);
}

bool TerminalLinksText::pendingDiffers() const {
  const TerminalLinksData& p = data_.value();
  return pendingText_ != p.text || !sameTerminalLinkCandidates(pendingCandidates_, p.candidates);
}

void TerminalLinksText::publishPending() {
  if (pendingDiffers()) data_.replace(TerminalLinksData{pendingText_, pendingCandidates_});
}

void TerminalLinksText::schedule(const QString& text, const std::optional<QList<TerminalLinkCandidate>>& candidates,
                                 const std::optional<QString>& history) {
  QString t = terminalLinksTextFor(text, history);
  std::optional<QList<TerminalLinkCandidate>> c = terminalLinkCandidatesForLinksText(candidates, history);
  const TerminalLinksData& p = data_.value();
  if (t == p.text && sameTerminalLinkCandidates(c, p.candidates)) {
    // Back to what is shown: a pending change must not land after it.
    timer_.stop();
    return;
  }
  setPending(std::move(t), std::move(c));
  timer_.start(kLinksTextQuiet, [this] {
    if (usable_ && !usable_()) return;
    publishPending();
  });
}

void TerminalLinksText::setNow(const QString& text, const std::optional<QList<TerminalLinkCandidate>>& candidates,
                               const std::optional<QString>& history) {
  timer_.stop();
  setPending(terminalLinksTextFor(text, history), terminalLinkCandidatesForLinksText(candidates, history));
  publishPending();
}

void TerminalLinksText::dispose() { timer_.stop(); }

}  // namespace wendrake
