/*
 * Finds the links in a terminal document's rows, decides which of them may be drawn, and opens the
 * one under a tap. Rows go through rawMatchesByLine for raw matches, then findLinkMatches, which
 * passes URLs at once but holds a path back until it is known to resolve. A path with no answer
 * yet goes to a bounded set of lookups, and a positive answer calls the rebuild callback so the
 * next pass can draw it. Image references read the same recorded answers and start no lookups.
 */
#include "app/components/terminal_text/ansi_text_view_links.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>
#include <QUrl>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/services/terminal/terminal_link_extractor.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

// Compared exactly, case included, so an extension counts only when the gate returns it in lower
// case and without a dot.
const QStringList& ansiLinkImageExtensions() {
  static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
  return extensions;
}

QCoro::Task<std::optional<QString>> ansiLinkLookup(
    std::function<Future<std::optional<QString>>(const QString&)> resolver, QString path) {
  // The resolver gets a reference to `path`, which lives in the coroutine frame and so stays valid
  // until the answer has arrived.
  Future<std::optional<QString>> answer = resolver(path);
  co_return co_await answer;
}

}  // namespace

AnsiTextViewLinks::AnsiTextViewLinks(const AnsiTextViewInputs& inputs, std::function<void()> rebuild)
    : in_(inputs), rebuild_(std::move(rebuild)) {}

AnsiTextViewLinks::~AnsiTextViewLinks() { *alive_ = false; }

// Removes at most a line and a column from the end: "a.cpp:12:5" and "a.cpp:12" both give "a.cpp",
// while "a.cpp" comes back unchanged.
QString AnsiTextViewLinks::stripLineColSuffix(const QString& text) {
  static const QRegularExpression suffix(QStringLiteral(":[0-9]+(?::[0-9]+)?$"));
  QString out = text;
  const QRegularExpressionMatch m = suffix.match(out);
  if (m.hasMatch()) out.remove(m.capturedStart(), m.capturedLength());
  return out;
}

// Drops only the extraction results. Path answers, pending lookups and remembered rows stay, so
// known paths need not be asked for again.
void AnsiTextViewLinks::clearMemos() {
  daemonSource_.reset();
  daemonOffset_ = 0;
  daemonMatches_.clear();
  localSource_ = 0;
  localMatches_.clear();
}

// Combines fresh matches with those remembered from earlier daemon candidates. A remembered row
// holds only while the same index carries the same text, so output that scrolls by a line drops it
// unless the neighbouring text is identical.
TerminalLinkRows AnsiTextViewLinks::rawMatchesByLine(bool enabled, quint64 documentKey, RowTexts plainLines,
                                                     int candidateOffset) {
  if (!enabled) return {};
  const int n = int(plainLines.size());
  // Forget remembered rows that left the document or changed.
  for (auto it = stable_.begin(); it != stable_.end();) {
    if (it.key() < 0 || it.key() >= n || plainLines.at(it.key()) != it->rowText) {
      it = stable_.erase(it);
    } else {
      ++it;
    }
  }
  TerminalLinkRows base;
  if (!in_.linkCandidates) {
    // While remembered daemon rows remain, local detection does not run and those rows alone
    // supply the links.
    if (stable_.isEmpty()) {
      // Key 0 means nothing is memoised, so a document passed with key 0 is extracted anew on each
      // call.
      if (documentKey != localSource_ || !localSource_) {
        localSource_ = documentKey;
        localMatches_ = TerminalLinkExtractor::matchesByLine(plainLines.toList());
      }
      base = localMatches_;
    }
  } else {
    if (!daemonSource_ || !(*daemonSource_ == *in_.linkCandidates) || daemonOffset_ != candidateOffset) {
      daemonSource_ = in_.linkCandidates;
      daemonOffset_ = candidateOffset;
      daemonMatches_ = TerminalLinkExtractor::matchesByLineFromCandidates(
          TerminalLinkExtractor::shiftCandidateLines(*in_.linkCandidates, candidateOffset));
    }
    base = daemonMatches_;
    for (auto it = base.cbegin(); it != base.cend(); ++it) {
      if (it.key() < 0 || it.key() >= n || it->isEmpty()) continue;
      // Runs on memo hits too, so the matches are stored with the row's present text even when the
      // candidates did not change.
      stable_[it.key()] = StableRow{plainLines.at(it.key()), *it};
      // A daemon path exists and resolves to itself.
      for (const TerminalLineLinkMatch& m : *it) {
        if (!m.isUrl && !resolutions_.contains(m.text)) resolutions_.insert(m.text, m.text);
      }
    }
  }
  if (stable_.isEmpty()) return base;
  TerminalLinkRows merged = base;
  for (auto it = stable_.cbegin(); it != stable_.cend(); ++it) {
    if (it.key() >= n || plainLines.at(it.key()) != it->rowText) continue;
    // Fresh matches win; a remembered row only fills a gap. If the candidates now cover row 4
    // alone and row 7 is remembered, the result has both.
    if (!merged.value(it.key()).isEmpty()) continue;
    merged[it.key()] = it->matches;
  }
  return merged;
}

QList<TerminalLineLinkMatch> AnsiTextViewLinks::findLinkMatches(const QList<TerminalLineLinkMatch>& matches,
                                                                bool trusted) {
  QList<TerminalLineLinkMatch> out;
  for (const TerminalLineLinkMatch& m : matches) {
    if (m.isUrl || trusted) {
      out.append(m);
      continue;
    }
    const QString stripped = stripLineColSuffix(m.text);
    // An absent entry and a recorded "not found" both read as empty here; the contains() test
    // below tells them apart, so a failed path is not looked up again.
    std::optional<QString> resolved = resolutions_.value(m.text);
    if (!resolved && in_.connectionId) resolved = PathExistenceCache::instance().peek(*in_.connectionId, stripped);
    if (resolved) {
      resolutions_.insert(m.text, resolved);
      out.append(m);
      continue;
    }
    if (!resolutions_.contains(m.text)) ensurePathResolved(m.text);
  }
  return out;
}

void AnsiTextViewLinks::ensurePathResolved(const QString& text) {
  if (resolutions_.contains(text) || requested_.contains(text)) return;
  if (!in_.connectionId || !in_.resolvePath) {
    resolutions_.insert(text, std::nullopt);
    return;
  }
  // Marks queued and running lookups alike, so repeated builds do not queue the same path twice.
  requested_.insert(text, true);
  // A long listing must not start thousands of lookups at once.
  if (inFlight_ >= kMaxLookupsInFlight) {
    queue_.push_back(text);
    return;
  }
  startLookup(text);
}

void AnsiTextViewLinks::startLookup(const QString& text) {
  ++inFlight_;
  const QString connection = *in_.connectionId;
  const QString stripped = stripLineColSuffix(text);
  std::function<Future<std::optional<QString>>(const QString&)> resolver = in_.resolvePath;
  // The coroutine takes its inputs by value: a capturing coroutine lambda would
  // outlive its captures once the cache drops the lookup.
  PathExistenceCache::Lookup lookup = [resolver, stripped] { return ansiLinkLookup(resolver, stripped); };
  Future<std::optional<QString>> future = PathExistenceCache::instance().resolve(connection, stripped, lookup);
  std::weak_ptr<bool> alive = alive_;
  future.whenComplete([this, alive, future, text] {
    // The lookup can finish after this object is gone, so this test must come before any member is
    // touched.
    if (alive.expired()) return;
    requested_.remove(text);
    bool found = false;
    try {
      std::optional<QString> resolved = future.await_resume();
      // An answer recorded while the lookup ran is kept. Only a newly found path asks for a
      // rebuild, since a missing one changes nothing drawn.
      if (!resolutions_.contains(text)) {
        resolutions_.insert(text, resolved);
        found = resolved.has_value();
      }
    } catch (const std::exception& error) {
      // Nothing recorded: a later build asks again.
      consoleLog(u"terminal", QStringLiteral("path lookup failed: ") + QString::fromUtf8(error.what()), LogLevel::warn);
    }
    lookupDone();
    if (found && rebuild_) rebuild_();
  });
}

void AnsiTextViewLinks::lookupDone() {
  --inFlight_;
  // Loops because a queued path answered in the meantime takes no slot; each started lookup raises
  // the count again, which ends the loop.
  while (inFlight_ < kMaxLookupsInFlight && !queue_.empty()) {
    const QString next = queue_.front();
    queue_.pop_front();
    if (resolutions_.contains(next)) {
      requested_.remove(next);
      continue;
    }
    startLookup(next);
  }
}

QList<TerminalImageRef> AnsiTextViewLinks::imageRefsForMatches(const QList<TerminalLineLinkMatch>& matches, int row,
                                                               const TerminalFilePreviewGate& gate) {
  QList<TerminalImageRef> out;
  for (const TerminalLineLinkMatch& m : matches) {
    if (m.isUrl) continue;
    const QString stripped = stripLineColSuffix(m.text);
    if (!ansiLinkImageExtensions().contains(gate.extensionOfPath(stripped))) continue;
    std::optional<QString> resolved = resolutions_.value(m.text);
    if (!resolved && in_.connectionId) resolved = PathExistenceCache::instance().peek(*in_.connectionId, stripped);
    if (resolved) out.append(TerminalImageRef{*resolved, row});
  }
  return out;
}

bool AnsiTextViewLinks::openLinkNearOffset(const QString& rowText, const QList<TerminalLineLinkMatch>& matches,
                                           double x, double cellWidth) {
  if (matches.isEmpty() || rowText.isEmpty() || cellWidth <= 0) return false;
  // Rounds down, not toward zero: with 8-pixel cells, x = -1 is column -1 rather than column 0.
  const int column = int(std::floor(x / cellWidth));
  // A missing callback still counts as a handled tap. Paths are passed as printed, with any line
  // and column suffix.
  auto open = [this](const TerminalLineLinkMatch& m) {
    if (m.isUrl) {
      if (in_.onOpenUrl) in_.onOpenUrl(m.text);
    } else if (in_.onOpenPath) {
      in_.onOpenPath(m.text);
    }
  };
  for (const TerminalLineLinkMatch& m : matches) {
    // The end is exclusive, so the reach extends equally on both sides; where two links' reaches
    // overlap, the earlier in the list opens.
    if (m.start - kTapReachColumns <= column && column < m.end + kTapReachColumns) {
      open(m);
      return true;
    }
  }
  // With a single link on the row there is nothing to confuse it with, so margins in pixels apply
  // as well.
  if (matches.size() == 1) {
    const TerminalLineLinkMatch& m = matches.front();
    if (m.start * cellWidth - kOnlyLinkMarginBefore <= x && x <= m.end * cellWidth + kOnlyLinkMarginAfter) {
      open(m);
      return true;
    }
  }
  return false;
}

// Tells whether the http or https target is what the rows really show. A link wrapped over rows 5
// and 6 passes only if its pieces, joined in segment order, equal the whole target.
bool AnsiTextViewLinks::daemonUrlMatchesText(const TerminalLineLinkMatch& match, int documentRow,
                                             RowTexts plainLines, int candidateOffset) const {
  const QUrl url(match.text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
  auto under = [&plainLines](const TerminalLinkSegment& s) {
    if (s.lineIndex < 0 || s.lineIndex >= plainLines.size()) return QString();
    const QString& row = plainLines.at(s.lineIndex);
    // An empty piece for a range outside the row leaves the joined text short, so the comparison
    // fails instead of reading past the end.
    if (s.start < 0 || s.end > row.size() || s.end <= s.start) return QString();
    return row.mid(s.start, s.end - s.start);
  };
  // The candidate this row's segment came from, when the current list still holds it.
  if (in_.linkCandidates) {
    for (const TerminalLinkCandidate& c : *in_.linkCandidates) {
      if (!c.isUrl || c.target != match.text) continue;
      bool onRow = false;
      QString joined;
      for (TerminalLinkSegment s : c.segments) {
        s.lineIndex += candidateOffset;
        if (s.lineIndex == documentRow && s.start == match.start) onRow = true;
        joined += under(s);
      }
      // The same target can occur in several candidates; only one with a segment starting at this
      // row and column decides.
      if (onRow) return joined == match.text;
    }
  }
  // A remembered link whose candidate is gone: its own segment must spell it.
  return under(TerminalLinkSegment{documentRow, match.start, match.end}) == match.text;
}

}  // namespace wendrake
