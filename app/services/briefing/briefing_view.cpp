/*
 * Condenses a pane's projection into what a briefing shows. The resolver tries the current
 * summary, then the history, and accepts a text only if its first sentence is not a stock phrase.
 * The freshness value tells which of these sources supplied the text.
 */
#include "app/services/briefing/briefing_view.h"

#include <cmath>

#include <QRegularExpression>
#include <QStringList>

#include "app/models/pane_state_projection.h"
#include "app/utils/relative_age.h"
#include "runtime/clock/clock.h"

namespace wendrake {

namespace {

// The summary's first sentence when it says something about the work.
std::optional<QString> headlineOf(const std::optional<QString>& summary) {
  QString sentence = oneSentenceSummary(summary);
  if (sentence.isEmpty() || isPlaceholderSummary(sentence)) return std::nullopt;
  return sentence;
}

}  // namespace

BriefingView BriefingView::resolve(const PaneStateProjection* p) {
  if (!p) return BriefingView{};
  // The headline only decides and labels; the full summary is passed on unshortened beside it.
  if (std::optional<QString> headline = headlineOf(p->summary)) {
    return BriefingView{p->title, std::move(headline), p->summary, p->status, p->adapter, p->updatedAt,
                        BriefingFreshness::fresh};
  }
  const PaneStateProjectionHistoryEntry* kept = nullptr;
  std::optional<QString> keptHeadline;
  for (const PaneStateProjectionHistoryEntry& entry : p->history) {
    // Skipping by time first saves the text work, and the strict order keeps the first of equal
    // entries. With usable entries at 50, 70 and 70, the second one is kept.
    if (kept && entry.updatedAt <= kept->updatedAt) continue;
    if (std::optional<QString> headline = headlineOf(entry.summary)) {
      kept = &entry;
      keptHeadline = std::move(headline);
    }
  }
  if (kept) {
    // Status and adapter describe the pane now, while the time is the entry's own, so the age
    // shown belongs to the text shown.
    return BriefingView{p->title ? p->title : kept->title, std::move(keptHeadline), kept->summary, p->status,
                        p->adapter, kept->updatedAt, BriefingFreshness::outdated};
  }
  return BriefingView{p->title, std::nullopt, std::nullopt, p->status, p->adapter, p->updatedAt, BriefingFreshness::empty};
}

QString BriefingView::timeAgo() const { return briefingTimeAgo(updatedAt); }

QString oneSentenceSummary(const std::optional<QString>& text) {
  if (!text) return QString();
  // White space is Unicode white space, as trimming takes it (an ideographic space
  // after "。" ends a sentence too).
  static const QRegularExpression bullet(QStringLiteral("^[\u2022*\\-]\\s*"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  // The shortest match ending in a mark before white space or the line's end wins. "Fixed v1.2
  // today. Next: tests" gives "Fixed v1.2 today.", since the dot in 1.2 is followed by a digit.
  static const QRegularExpression sentence(QStringLiteral("^(.+?[.!?\u3002\uff01\uff1f])(?:\\s|$)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
  for (const QString& raw : text->split(u'\n')) {
    QString line = raw.trimmed();
    line.remove(bullet);
    // Checked after the bullet is removed, so a line holding just "-" is passed over as well.
    if (line.isEmpty()) continue;
    const QRegularExpressionMatch m = sentence.match(line);
    // A line without a closing mark is taken whole.
    return (m.hasMatch() ? m.captured(1) : line).trimmed();
  }
  return QString();
}

bool isPlaceholderSummary(const QString& text) {
  const QString lower = text.toLower();
  // The first phrase is a prefix because the task's text follows it; the others must match the
  // whole sentence, in any letter case.
  return lower.startsWith(QStringLiteral("working on:")) || lower == u"codex is working..." ||
         lower == u"codex is working." || lower == u"fresh claude code prompt." || lower == u"codex prompt.";
}

QString briefingTimeAgo(double unixSeconds, const RelativeAgeFormat& format) {
  if (unixSeconds <= 0) return QString();
  const double now = static_cast<double>(Clock::current().wallMillis()) / 1000.0;
  // Rounds to the nearest second: an age of 0.6 becomes 1 and 0.4 becomes 0.
  return formatRelativeAge(static_cast<qint64>(std::llround(now - unixSeconds)), format);
}

}  // namespace wendrake
