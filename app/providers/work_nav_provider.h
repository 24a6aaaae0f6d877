#pragma once
// Which work item the user opened and whether its detail is shown, kept under
// "work_nav_state_v1". The stored state is read on a later turn after the holder is
// made; once the user changed anything before that, the stored state is ignored.
// Every change is saved, the saves landing in the order they were made.

#include <memory>
#include <optional>

#include <QString>

#include "app/models/work_list_item.h"
#include "runtime/async/alive.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;
class WriteChain;

inline constexpr char kWorkNavStateKey[] = "work_nav_state_v1";

enum class WorkLayoutMode : std::uint8_t { list, detail, wall };
enum class WorkRefinement : std::uint8_t { needsYou, running };

struct WorkNavState {
  QString query;
  EnumSet<WorkRefinement> refinements;
  std::optional<QString> projectGroup;
  std::optional<QString> selectedItemId;
  WorkLayoutMode layout = WorkLayoutMode::list;
  QString listRestorationKey = QStringLiteral("work-list");

  // `selectedItemId` is kept when `keepSelection` is set, else replaced (none clears it).
  WorkNavState copyWith(WorkLayoutMode layout, bool keepSelection = true,
                        std::optional<QString> selectedItemId = std::nullopt) const;

  // None when a present value has the wrong type; unknown names are dropped.
  static std::optional<WorkNavState> fromRestorationJson(const Json& object);
  Json toRestorationJson() const;

  bool operator==(const WorkNavState&) const = default;
};

class WorkNavNotifier final : public Notifier<WorkNavState> {
 public:
  // `prefs` may be null (nothing is read or written); it must outlive the holder.
  explicit WorkNavNotifier(PreferenceStore* prefs);
  ~WorkNavNotifier() override;

  void select(const QString& id);
  void closeDetail();

  void _load();

 private:
  void _save();

  PreferenceStore* prefs_;
  std::unique_ptr<WriteChain> writes_;
  bool changed_ = false;
  AliveFlag alive_;
};

// One for the application (keepAlive).
extern NotifierProvider<WorkNavNotifier> workNavProvider;

}  // namespace wendrake
