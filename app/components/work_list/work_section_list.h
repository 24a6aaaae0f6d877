#pragma once
// The groups of a work list as one scrolling list: band headers, parent headers over
// a project's machine sub-sections, section headers, each group's rows, folds of
// quiet rows and of whole groups, and project colonies (a group whose rows all share
// one project, drawn as a tinted region under a flag). Widgets are made only for
// what is on screen and kept by key while their row stays the same, so thousands of
// rows stay cheap. The list remembers which folds the user opened for its lifetime.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QStringList>

#include "app/components/themed.h"
#include "app/services/work_list/work_list_engine.h"
#include "runtime/async/stream.h"

namespace wendrake {

class WorkSectionList : public QAbstractScrollArea, public Themed {
  Q_OBJECT
 public:
  // Builds the widget of one row under `parent`; `quiet` is true for a row shown from
  // an opened quiet fold.
  using RowBuilder =
      std::function<QWidget*(const WorkListItem& row, bool quiet, const WorkListGroup& group, QWidget* parent)>;
  // True for a group shown folded as a whole.
  using FoldedGroupTest = std::function<bool(const WorkListGroup& group)>;

  WorkSectionList(RowBuilder rowBuilder, FoldedGroupTest foldedGroup, QWidget* parent = nullptr);
  ~WorkSectionList() override;

  void setGroups(std::vector<WorkListGroup> groups);
  const std::vector<WorkListGroup>& groups() const { return groups_; }
  // Shown before the first group; the list takes them over (replacing earlier ones).
  void setLeading(std::vector<QWidget*> leading);

  // Opens a closed fold or closes an open one (by its group key).
  void toggleFold(const QString& key);
  const std::set<QString>& expandedKeys() const { return expanded_; }

  // One line per entry, in order: "lead", "band:<text>", "parent:<text>",
  // "section:<text>", "row:<id>" ("row~:<id>" for a quiet row), "fold:<text>",
  // "colony:<text>" and "colony-row:<id>"; the texts as the headers show them.
  QStringList outline() const;
  // Widgets that exist now (leading ones included).
  int liveWidgetCount() const;
  // The widget of the entry shown for a row id, when it is made (on screen).
  QWidget* rowWidget(const QString& rowId) const;
  // Height of all entries, as far as they are measured.
  int contentHeight() const;

  // The project colour of a group: that of the one project key all its rows and quiet
  // rows share, none when any lacks one or two differ, or without a project scope.
  std::optional<QColor> groupAccent(const WorkListGroup& group) const;

  void applyTheme(const ThemeData& theme) override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Entry;
  struct Live;

  void rebuildEntries();
  void layoutVisible();
  QWidget* makeWidget(const Entry& entry);
  bool sameWidget(const Entry& entry, const Entry& previous) const;
  void place();
  void bindScope();
  int widthFor(const Entry& entry) const;
  int measure(QWidget* widget, int width) const;

  RowBuilder rowBuilder_;
  FoldedGroupTest foldedGroup_;
  std::vector<WorkListGroup> groups_;
  std::vector<QPointer<QWidget>> leading_;
  std::vector<Entry> entries_;
  std::map<QString, Live> live_;
  std::set<QString> expanded_;
  std::map<int, int> estimates_;  // last measured height per entry kind
  std::optional<ThemeData> theme_;
  Subscription scopeChanges_;
  bool scopeBound_ = false;
  bool laying_ = false;
};

}  // namespace wendrake
