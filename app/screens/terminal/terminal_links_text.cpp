/*
 * Holds back changes of the links text until it has been quiet, and drops those that change
 * nothing. Each update becomes a TerminalLinksData through dataFor, waits in pending_, and reaches
 * listeners when publishPending moves it into data_, either from the timer or straight away
 * through setNow. Comparisons run on the separate history and screen parts, so a long scrollback
 * is neither copied nor joined for them.
 */
#include "app/screens/terminal/terminal_links_text.h"

#include <algorithm>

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

namespace {

// The joined text's pieces: the history, the "\n" between, the screen's rows.
struct LinksTextPieces {
  QStringView part[3];
  qsizetype size() const { return part[0].size() + part[1].size() + part[2].size(); }
};

// The pieces are views into `d`, which must outlive them; the feed is static for the same reason.
// With one side empty there is no feed, just as in terminalLinksTextFor.
LinksTextPieces piecesOf(const TerminalLinksData& d) {
  static const QString kFeed = QStringLiteral("\n");
  const QStringView history = d.history ? QStringView(*d.history) : QStringView();
  if (history.isEmpty()) return {{QStringView(d.screen), {}, {}}};
  if (d.screen.isEmpty()) return {{history, {}, {}}};
  return {{history, QStringView(kFeed), QStringView(d.screen)}};
}

// Walks both texts piece by piece, so neither is joined to compare it.
bool sameJoinedText(const TerminalLinksData& a, const TerminalLinksData& b) {
  // The shared-buffer test comes first because it spares comparing a long history character by
  // character when both sides hold the same copy.
  const bool sameHistory = a.history.has_value() == b.history.has_value() &&
                           (!a.history || a.history->isSharedWith(*b.history) || *a.history == *b.history);
  if (sameHistory) return a.screen == b.screen;
  // Differently split parts can still join to the same text: history "a" with screen "b\nc" equals
  // history "a\nb" with screen "c".
  const LinksTextPieces pa = piecesOf(a);
  const LinksTextPieces pb = piecesOf(b);
  if (pa.size() != pb.size()) return false;
  int ia = 0, ib = 0;
  qsizetype oa = 0, ob = 0;
  while (true) {
    while (ia < 3 && oa == pa.part[ia].size()) ++ia, oa = 0;
    while (ib < 3 && ob == pb.part[ib].size()) ++ib, ob = 0;
    if (ia == 3 || ib == 3) return ia == ib;
    // Compares the longest run that both current pieces still hold. Used-up and empty pieces were
    // skipped above, so n is at least 1 and the loop moves on. "a", "\n", "b\nc" against "a\nb",
    // "\n", "c" takes five steps of one character.
    const qsizetype n = std::min(pa.part[ia].size() - oa, pb.part[ib].size() - ob);
    if (pa.part[ia].sliced(oa, n) != pb.part[ib].sliced(ob, n)) return false;
    oa += n;
    ob += n;
  }
}

}  // namespace

bool TerminalLinksData::operator==(const TerminalLinksData& other) const {
  return sameTerminalLinkCandidates(candidates, other.candidates) && sameJoinedText(*this, other);
}

TerminalLinksText::TerminalLinksText(std::function<bool()> usable) : usable_(std::move(usable)) {}

TerminalLinksData TerminalLinksText::dataFor(const QString& text,
                                             const std::optional<QList<TerminalLinkCandidate>>& candidates,
                                             const std::optional<QString>& history) {
  TerminalLinksData next{history, text, candidates};
  if (history && !history->isEmpty() && candidates && !candidates->isEmpty()) {
    // The count is reused only while the history is the same shared buffer; an equal text in
    // another buffer is just counted again. Keeping countedHistory_ also keeps that buffer alive,
    // so its storage cannot come back with other content.
    if (!countedHistory_.isSharedWith(*history)) {
      countedHistory_ = *history;
      countedLines_ = static_cast<int>(countLineBreaks(*history)) + 1;
    }
    next.candidates = TerminalLinkExtractor::shiftCandidateLines(*candidates, countedLines_);
  }
  return next;
}

void TerminalLinksText::setPending(TerminalLinksData next) {
  const auto& published = data_.value().candidates;
  // Taking over the published list shares its storage, so a change of text alone leaves the list's
  // identity as it was.
  if (sameTerminalLinkCandidates(next.candidates, published)) next.candidates = published;
  pending_ = std::move(next);
}

void TerminalLinksText::publishPending() {
  // setNow gets here without comparing first, so this is where its unchanged data is dropped.
  if (!(pending_ == data_.value())) data_.replace(pending_);
}

void TerminalLinksText::schedule(const QString& text, const std::optional<QList<TerminalLinkCandidate>>& candidates,
                                 const std::optional<QString>& history) {
  TerminalLinksData next = dataFor(text, candidates, history);
  if (next == data_.value()) {
    // Back to what is shown: a pending change must not land after it.
    timer_.stop();
    return;
  }
  // A later call overwrites pending_, so the timer publishes the newest data and the steps in
  // between are lost.
  setPending(std::move(next));
  timer_.start(kLinksTextQuiet, [this] {
    // Asked when the timer fires, since the screen may have become unusable during the wait. An
    // empty `usable_` counts as usable.
    if (usable_ && !usable_()) return;
    publishPending();
  });
}

void TerminalLinksText::setNow(const QString& text, const std::optional<QList<TerminalLinkCandidate>>& candidates,
                               const std::optional<QString>& history) {
  // This publish replaces a scheduled one, and it does not ask `usable_`.
  timer_.stop();
  setPending(dataFor(text, candidates, history));
  publishPending();
}

void TerminalLinksText::dispose() { timer_.stop(); }

}  // namespace wendrake
