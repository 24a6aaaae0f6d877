#pragma once
// The canvas's texts as one object with one operation per text. The English default
// answers from the built-in table; the localized form (over the text lookup) lives
// with the host screen, so the canvas itself never touches localisation.

#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "app/canvas/core/canvas_item.h"

namespace wendrake {

struct CanvasStringEntry {
  const char* key;
  const char16_t* english;
};

// The 61 built-in entries, key to English text, in their fixed order.
const std::vector<CanvasStringEntry>& canvasStringTable();
// The built-in English text of a key, or none.
std::optional<QString> canvasEnglishText(const QString& key);

class CanvasStrings {
 public:
  virtual ~CanvasStrings() = default;

  QString open() const { return text("canvasOpen"); }
  QString focus() const { return text("canvasFocus"); }
  QString close() const { return text("canvasClose"); }
  QString retract() const { return text("canvasRetract"); }
  QString more() const { return text("canvasMore"); }
  QString moreTooltip() const { return text("canvasMoreTooltip"); }
  QString closing() const { return text("canvasClosing"); }
  QString renameProject() const { return text("canvasRenameProject"); }
  QString newWorkItem() const { return text("canvasNewWorkItem"); }
  QString closeProject() const { return text("canvasCloseProject"); }
  QString projectMenuTooltip() const { return text("canvasProjectMenuTooltip"); }
  QString goToProject() const { return text("canvasGoToProject"); }
  QString foldProject() const { return text("canvasFoldProject"); }
  QString unfoldProject() const { return text("canvasUnfoldProject"); }
  QString tapToDivide() const { return text("canvasTapToDivide"); }
  QString aggregateIdle() const { return text("canvasAggregateIdle"); }
  QString searchHint() const { return text("canvasSearchHint"); }
  QString emptyStage() const { return text("canvasEmptyStage"); }
  QString sortRecent() const { return text("canvasSortRecent"); }
  QString sortStable() const { return text("canvasSortStable"); }

  // Exactly 1 takes the "One" text, every other count the "Other" one.
  QString needsYouCount(int count) const;
  // The card's state line; a neutral item shows its age text alone.
  QString stateLine(CellStatus status, const QString& age, const std::optional<QString>& machine) const;
  QString aggregateUnreachable(const QString& machine) const;
  // The four facet names map to their texts; any other label is answered unchanged.
  virtual QString facetLabel(const QString& label) const;
  QString cellSemantics(const QString& title, const QString& state, const QString& project, bool onScreen) const;
  // "+" and the count, in every language.
  QString plusMore(int count) const { return QStringLiteral("+") + QString::number(count); }

  // Whether the other object answers every text the same (a scope tells its
  // dependants only when this is false).
  virtual bool sameTexts(const CanvasStrings& other) const { return this == &other; }

  // The text of a key: the resolved one, else the built-in English, else the key.
  virtual QString text(const char* key) const = 0;
  // The text with every "{name}" filled; a text that lost a placeholder is
  // replaced by the built-in English first.
  QString filled(const char* key, const std::vector<std::pair<QString, QString>>& values) const;
};

// Answers every text from the built-in table; stateless.
class EnglishCanvasStrings final : public CanvasStrings {
 public:
  static const EnglishCanvasStrings& instance();
  QString text(const char* key) const override;
  QString facetLabel(const QString& label) const override { return label; }
};

}  // namespace wendrake
