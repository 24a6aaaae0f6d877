/*
 * Holds the English texts and composes the canvas's variable ones from them. A composing method
 * picks a key, text() supplies the template, and filled() checks the template's placeholders
 * before putting the values in. The English lookup reads the table through a hash built on first
 * use, and it serves both as the default object's source and as the fallback for damaged
 * templates.
 */
#include "app/canvas/ports/strings_port.h"

#include <QHash>

#include "app/services/localization/l10n_source.h"

namespace wendrake {

// The names in braces must match the value names the methods below pass, such as count, age,
// machine, title, state and project. The entries hold bare pointers to literals, which live as
// long as the program.
const std::vector<CanvasStringEntry>& canvasStringTable() {
  static const std::vector<CanvasStringEntry> table = {
      {"canvasOpen", u"Open"},
      {"canvasFocus", u"Focus"},
      {"canvasRename", u"Rename"},
      {"canvasRenameProject", u"Rename project\u2026"},
      {"canvasClose", u"Close"},
      {"canvasRetract", u"Minimize"},
      {"canvasMore", u"more"},
      {"canvasMoreTooltip", u"More"},
      {"canvasClosing", u"Closing\u2026"},
      {"canvasClosingByOther", u"closing elsewhere"},
      {"canvasNewWorkItem", u"New work item\u2026"},
      {"canvasCloseProject", u"Close all work in project"},
      {"canvasProjectMenuTooltip", u"Project commands"},
      {"canvasGoToProject", u"Go to project"},
      {"canvasFoldProject", u"Collapse project"},
      {"canvasUnfoldProject", u"Expand project"},
      {"canvasNeedsYouCountOne", u"{count} needs you"},
      {"canvasNeedsYouCountOther", u"{count} need you"},
      {"canvasPanesOne", u"{count} terminal"},
      {"canvasPanesOther", u"{count} terminals"},
      {"canvasDepsOne", u"{count} dep"},
      {"canvasDepsOther", u"{count} deps"},
      {"canvasStateNeedsYou", u"needs you \u00B7 waiting for input"},
      {"canvasStateRunning", u"running \u00B7 {age}"},
      {"canvasStateIdle", u"idle \u00B7 {age}"},
      {"canvasStateCaptured", u"saved \u00B7 {age}"},
      {"canvasStateClosed", u"closed \u00B7 {age}"},
      {"canvasStateUnreachable", u"unreachable \u00B7 {age}"},
      {"canvasStateUnreachableOn", u"{machine} unreachable \u00B7 {age}"},
      {"canvasStateClosing", u"closing\u2026"},
      {"canvasTapToDivide", u"tap to show all"},
      {"canvasAggregateIdle", u"idle"},
      {"canvasAggregateUnreachable", u"{machine} unreachable"},
      {"canvasSearchHint", u"Search or start work\u2026"},
      {"canvasFacetNeedsYou", u"Needs you"},
      {"canvasFacetRunning", u"Running"},
      {"canvasFacetAgents", u"Agents"},
      {"canvasFacetClosed", u"Closed"},
      {"canvasOrganiseBy", u"Organise by"},
      {"canvasOrganiseByCaption",
       u"Changing this rebuilds the whole spine. Positions you have learned will not survive it."},
      {"canvasSortRecent", u"Recent"},
      {"canvasSortStable", u"Stable"},
      {"canvasEmptyStage", u"Open work to bring it here"},
      {"canvasColumnWork", u"Work"},
      {"canvasColumnState", u"State"},
      {"canvasColumnColony", u"Colony"},
      {"canvasColumnMachine", u"Machine"},
      {"canvasColumnAgent", u"Agent"},
      {"canvasColumnAge", u"Age"},
      {"canvasColumnPanes", u"Panes"},
      {"canvasColumnDeps", u"Deps"},
      {"canvasSortedAscending", u"sorted ascending"},
      {"canvasSortedDescending", u"sorted descending"},
      {"canvasRowCountOne", u"{count} item"},
      {"canvasRowCountOther", u"{count} items"},
      {"canvasEmptyTable", u"Nothing matches"},
      {"canvasCellSemantics", u"{title}, {state}, in {project}"},
      {"canvasCellSemanticsOnScreen", u"{title}, {state}, in {project}, on screen"},
      {"canvasPaneRegionSemantics", u"Open terminals"},
      {"canvasColonySemantics", u"Project"},
      {"canvasCameraAt", u"Showing {project}"},
  };
  return table;
}

std::optional<QString> canvasEnglishText(const QString& key) {
  // Built once from the table; if a key were listed twice, the later entry would win.
  static const QHash<QString, QString> byKey = [] {
    QHash<QString, QString> out;
    for (const CanvasStringEntry& e : canvasStringTable()) out.insert(QString::fromLatin1(e.key), QString::fromUtf16(e.english));
    return out;
  }();
  if (auto it = byKey.constFind(key); it != byKey.constEnd()) return *it;
  return std::nullopt;
}

QString CanvasStrings::filled(const char* key, const std::vector<std::pair<QString, QString>>& values) const {
  QString template_ = text(key);
  // If a resolved "canvasStateRunning" lacks {age}, the whole template gives way to the English
  // one, so an age of "5m" still shows as "running · 5m". A key outside the table has no English
  // text and keeps its template, with the value missing.
  if (!keepsPlaceholders(template_, values)) {
    if (auto english = canvasEnglishText(QString::fromLatin1(key))) template_ = *english;
  }
  return fillPlaceholders(template_, values);
}

QString CanvasStrings::needsYouCount(int count) const {
  // 1 gives "1 needs you" in English, while 0 gives "0 need you" and 3 gives "3 need you".
  return filled(count == 1 ? "canvasNeedsYouCountOne" : "canvasNeedsYouCountOther",
                {{QStringLiteral("count"), QString::number(count)}});
}

// Statuses whose English text has no placeholder go straight to text(); the others pass through
// filled() so that a lost age or machine name is caught.
QString CanvasStrings::stateLine(CellStatus status, const QString& age, const std::optional<QString>& machine) const {
  const std::vector<std::pair<QString, QString>> withAge{{QStringLiteral("age"), age}};
  switch (status) {
    case CellStatus::needsYou: return text("canvasStateNeedsYou");
    case CellStatus::running: return filled("canvasStateRunning", withAge);
    case CellStatus::idle: return filled("canvasStateIdle", withAge);
    case CellStatus::closed: return filled("canvasStateClosed", withAge);
    case CellStatus::unreachable:
      // Tests only whether a machine was given: an empty name still takes the form with the
      // machine in it.
      if (machine) {
        return filled("canvasStateUnreachableOn", {{QStringLiteral("machine"), *machine}, {QStringLiteral("age"), age}});
      }
      return filled("canvasStateUnreachable", withAge);
    case CellStatus::captured: return filled("canvasStateCaptured", withAge);
    case CellStatus::neutral: return age;
    case CellStatus::closing: return text("canvasStateClosing");
  }
  // Reached only if the status holds none of the values listed above; it then reads like a neutral
  // item.
  return age;
}

QString CanvasStrings::aggregateUnreachable(const QString& machine) const {
  return filled("canvasAggregateUnreachable", {{QStringLiteral("machine"), machine}});
}

QString CanvasStrings::facetLabel(const QString& label) const {
  // The labels act as identifiers and must match exactly, including case: "Running" is translated,
  // "running" comes back as it is. They are compared with these literals, not with the table, so
  // rewording a table entry leaves the matching intact.
  if (label == QLatin1String("Needs you")) return text("canvasFacetNeedsYou");
  if (label == QLatin1String("Running")) return text("canvasFacetRunning");
  if (label == QLatin1String("Agents")) return text("canvasFacetAgents");
  if (label == QLatin1String("Closed")) return text("canvasFacetClosed");
  return label;
}

QString CanvasStrings::cellSemantics(const QString& title, const QString& state, const QString& project,
                                     bool onScreen) const {
  // The on-screen form is a complete sentence under its own key, not a suffix, so each language
  // can order the words freely. In English, "Notes", "idle" and "Garden" on screen give "Notes,
  // idle, in Garden, on screen".
  return filled(onScreen ? "canvasCellSemanticsOnScreen" : "canvasCellSemantics",
                {{QStringLiteral("title"), title}, {QStringLiteral("state"), state}, {QStringLiteral("project"), project}});
}

// There is one shared object, and the default sameTexts compares addresses, so replacing one null
// pointer by another in CanvasStringsScope counts as no change.
const EnglishCanvasStrings& EnglishCanvasStrings::instance() {
  static const EnglishCanvasStrings strings;
  return strings;
}

QString EnglishCanvasStrings::text(const char* key) const {
  const QString k = QString::fromLatin1(key);
  // An unknown key comes back as its own text, so the result is not empty unless the key is.
  return canvasEnglishText(k).value_or(k);
}

}  // namespace wendrake
