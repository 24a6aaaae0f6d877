/*
 * Turns a card's status and short age text into the numbers that rank it, and gives pane addresses
 * an order, a hash and a text. The factors meet in CanvasItem::weight: the age text passes through
 * ageMinutes and ageBucketOf to ageFactor, then multiplies the status weight and the pane share.
 * Nothing is cached, so a changed status, pane list or age text shows in the next call.
 */
#include "app/canvas/core/canvas_item.h"

#include <limits>

#include <QHashFunctions>
#include <QRegularExpression>

namespace wendrake {

bool CellStatusFacts::blocksWorkActions(CellStatus status) {
  return status == CellStatus::closed || status == CellStatus::unreachable || status == CellStatus::closing;
}

double CellStatusFacts::weight(CellStatus status) {
  switch (status) {
    case CellStatus::needsYou: return 5;
    case CellStatus::running: return 2.6;
    case CellStatus::idle: return 1;
    case CellStatus::closed: return 0.6;
    case CellStatus::unreachable: return 0.8;
    case CellStatus::captured: return 1.4;
    case CellStatus::neutral: return 0.8;
    case CellStatus::closing: return 0.7;
  }
  // The switch has no default, so a compiler can warn when a new status is left out; this line
  // serves values outside the enum and equals the idle weight.
  return 1;
}

double CellStatusFacts::identityStrength(CellStatus status) {
  switch (status) {
    case CellStatus::needsYou: return 1.0;
    case CellStatus::running: return 0.72;
    case CellStatus::idle: return 0.34;
    case CellStatus::closed: return 0.18;
    case CellStatus::unreachable: return 0.22;
    case CellStatus::captured: return 0.5;
    case CellStatus::neutral: return 0.26;
    case CellStatus::closing: return 0.2;
  }
  return 0.26;
}

// Mapped by name rather than by cast, so the two enums need not list their values in the same
// order.
CellStatus cellStatusOf(WorkRowStatus status) {
  switch (status) {
    case WorkRowStatus::needsYou: return CellStatus::needsYou;
    case WorkRowStatus::running: return CellStatus::running;
    case WorkRowStatus::idle: return CellStatus::idle;
    case WorkRowStatus::closed: return CellStatus::closed;
    case WorkRowStatus::unreachable: return CellStatus::unreachable;
    case WorkRowStatus::captured: return CellStatus::captured;
    case WorkRowStatus::neutral: return CellStatus::neutral;
    case WorkRowStatus::closing: return CellStatus::closing;
  }
  return CellStatus::idle;
}

double ageFactor(AgeBucket bucket) {
  switch (bucket) {
    case AgeBucket::now: return 1.3;
    case AgeBucket::minutes: return 1.15;
    case AgeBucket::hours: return 1.0;
    case AgeBucket::days: return 0.85;
    case AgeBucket::older: return 0.75;
  }
  return 0.75;
}

double ageMinutes(const QString& ageText) {
  const QString text = ageText.trimmed();
  if (text == QLatin1String("now")) return 0;
  // Anchored at the start only and case sensitive: "5m ago" reads as 5 minutes, while "about 5m"
  // has no age.
  static const QRegularExpression pattern(QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*([smhdw])"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::numeric_limits<double>::max();
  const double number = match.captured(1).toDouble();
  switch (match.captured(2).at(0).unicode()) {
    case 's': return number / 60.0;
    case 'm': return number;
    case 'h': return number * 60.0;
    case 'd': return number * 1440.0;
    // The pattern admits five unit letters and four have a case, so what arrives here is 'w': "2w"
    // gives 20160 minutes.
    default: return number * 10080.0;
  }
}

AgeBucket ageBucketOf(const QString& ageText) {
  const double minutes = ageMinutes(ageText);
  // Text without an age must not look fresh, so it ranks with the oldest.
  if (minutes == std::numeric_limits<double>::max()) return AgeBucket::older;
  // Each limit belongs to the older bucket: "45s" is 0.75 and counts as now, "90s" is 1.5 and
  // falls in minutes, "60m" is already hours and "7d" is already older.
  if (minutes < 1) return AgeBucket::now;
  if (minutes < 60) return AgeBucket::minutes;
  if (minutes < 1440) return AgeBucket::hours;
  if (minutes < 10080) return AgeBucket::days;
  return AgeBucket::older;
}

QString toString(CellStatus status) {
  // Indexed by the enum's value, so the names must stay in the order of the declaration.
  static const char* const names[] = {"needsYou",    "running",  "idle",    "closed",
                                      "unreachable", "captured", "neutral", "closing"};
  return QStringLiteral("CellStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

QString toString(AgeBucket bucket) {
  static const char* const names[] = {"now", "minutes", "hours", "days", "older"};
  return QStringLiteral("AgeBucket.") + QLatin1String(names[static_cast<int>(bucket)]);
}

// Top is compared before left to get reading order: a pane at top 0, left 80 comes before one at
// top 24, left 0. Callers may rely on the sign only, since the string comparisons can return other
// values than -1 and 1.
int CellAddress::compareTo(const CellAddress& other) const {
  if (const int c = QString::compare(machine, other.machine); c != 0) return c;
  if (const int c = QString::compare(session, other.session); c != 0) return c;
  if (window != other.window) return window < other.window ? -1 : 1;
  if (top != other.top) return top < other.top ? -1 : 1;
  if (left != other.left) return left < other.left ? -1 : 1;
  return 0;
}

QString CellAddress::toString() const {
  return QStringLiteral("CellAddress(%1/%2/%3 @%4,%5)").arg(machine, session).arg(window).arg(left).arg(top);
}

size_t qHash(const CellAddress& address, size_t seed) {
  // Mixes the same five fields that equality compares, so equal addresses hash alike.
  return qHashMulti(seed, address.machine, address.session, address.window, address.top, address.left);
}

CanvasItem CanvasItem::copyWith(const CanvasItemCopy& changes) const {
  CanvasItem out = *this;
  if (changes.status) out.status = *changes.status;
  if (changes.panes) out.panes = *changes.panes;
  // The field is an optional inside an optional: an empty outer one keeps the old pane, while an
  // outer one holding nullopt clears it.
  if (changes.activePaneId) out.activePaneId = *changes.activePaneId;
  return out;
}

double CanvasItem::weight() const {
  // A needsYou card with three panes and the age "5m" weighs 5 x 1.3 x 1.15 = 7.475.
  return CellStatusFacts::weight(status) * (1 + 0.15 * (paneCount() - 1)) * ageFactor(ageBucketOf(ageText));
}

}  // namespace wendrake
