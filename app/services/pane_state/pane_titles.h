#pragma once
// How every screen names a pane: the title tests behind a projection's titles, the
// primary, secondary, agent and chrome labels, the PaneView display record, and the
// rules that decide when an original title shows under a translated one. Pure
// functions: they read their arguments and never fail. "Present" means not none and
// not empty after trimming.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "app/models/pane_ref.h"
#include "app/models/pane_state_projection.h"

namespace wendrake {

struct LocaleTarget;
struct MeshPane;

// Where a pane's shown title comes from.
enum class PaneTitleSource { generated, paneTitle, identity };

// How recently a project or session was active; the command grid assigns it.
enum class ActivityTier { activeNow, recent, today, earlier };

// Title tests (lengths count UTF-16 code units).
// The trimmed text when it is 1 to 24 long and at most 3 words; else none.
std::optional<QString> _compactPaneStateTitle(const std::optional<QString>& title);
bool _isMeaningfulPaneStateTitle(const std::optional<QString>& title);
// Only release chores ("deploy and tag release"), at most 4 words after fillers.
bool _isHousekeepingOnlyTitle(const std::optional<QString>& title);
// The last "/"-piece, lower-cased, is a plain command such as "bash" or "python3".
bool _isRawCommandName(const std::optional<QString>& title);
bool _isShellCommandName(const std::optional<QString>& command);
// The projection's title for display in `language` (or its stable or raw title).
std::optional<QString> _paneStateTitle(const PaneStateProjection* projection, const std::optional<QString>& language);

// Trimmed, without one leading "_".
QString cleanPaneLabel(const QString& text);
bool isConversationalAgentLabel(const QString& label);
PaneTitleSource paneTitleSourceOf(const PaneStateProjection* projection, const std::optional<QString>& fallbackTitle,
                                  const std::optional<QString>& preferredLanguage);

// Named inputs of panePrimaryLabel; `paneState` wins over `briefing`.
struct PanePrimaryLabelInputs {
  const PaneStateProjection* paneState = nullptr;
  const PaneStateProjection* briefing = nullptr;
  std::optional<QString> preferredLanguage;
  std::optional<QString> fallbackWindow;
  std::optional<QString> fallbackSession;
  std::optional<QString> fallbackPaneId;
};
// Never empty: "shell" when nothing names the pane.
QString panePrimaryLabel(const std::optional<QString>& command, const std::optional<QString>& tmuxTitle,
                         const PanePrimaryLabelInputs& inputs = {});

struct PaneSecondaryLabelInputs {
  const PaneStateProjection* paneState = nullptr;
  const PaneStateProjection* briefing = nullptr;
  std::optional<QString> fallbackTitle;
  std::optional<QString> fallbackCommand;
};
std::optional<QString> paneSecondaryLabel(const QString& primaryLabel, const PaneSecondaryLabelInputs& inputs = {});

QString meshPanePrimaryLabel(const MeshPane& pane);
std::optional<QString> meshPaneSecondaryLabel(const MeshPane& pane, const QString& primaryLabel);
std::optional<QString> paneSecondaryTitleForLanguage(const PaneStateProjection* projection,
                                                     const std::optional<QString>& secondaryLanguage,
                                                     const QString& primaryLabel);
// Lower-case agent or command name; none for version numbers and adapter-less names.
std::optional<QString> paneAgentLabel(const std::optional<QString>& explicitAgent,
                                      const PaneStateProjection* projection,
                                      const std::optional<QString>& fallbackCommand);
// The command's last piece, or the adapter when that piece is a version number.
std::optional<QString> paneCommandForChrome(const std::optional<QString>& command,
                                            const PaneStateProjection* projection,
                                            const PaneStateProjection* briefing = nullptr);

// Named inputs of PaneView::fromProjection.
struct PaneViewOptions {
  bool active = false;
  std::optional<QString> secondaryLanguage;
  std::optional<QString> fallbackTitle;
  std::optional<QString> fallbackCommand;
  std::optional<QString> fallbackWindow;
  std::optional<QString> fallbackAgent;
};

// The display record of one pane that lists and tiles show. Immutable.
struct PaneView {
  PaneRef ref;
  bool active = false;
  QString status = QStringLiteral("idle");
  bool unread = false;
  bool agentWorking = false;
  bool agentWaiting = false;
  QString primaryLabel;
  std::optional<QString> secondaryTitle;
  std::optional<QString> agentLabel;
  PaneTitleSource titleSource = PaneTitleSource::identity;
  // Shared and never changed: copies of a view, in lists and maps, share one record.
  std::shared_ptr<const PaneStateProjection> projection;

  static PaneView fromProjection(const std::optional<PaneStateProjection>& projection, const QString& sessionName,
                                 const std::optional<QString>& preferredLanguage, const PaneRef& ref,
                                 const PaneViewOptions& options = {});
  // The same view over a record that is already shared (null: none).
  static PaneView fromSharedProjection(std::shared_ptr<const PaneStateProjection> projection,
                                       const QString& sessionName, const std::optional<QString>& preferredLanguage,
                                       const PaneRef& ref, const PaneViewOptions& options = {});
  static PaneView fromMeshPane(const MeshPane& pane, const std::optional<QString>& preferredLanguage,
                               const std::optional<QString>& secondaryLanguage, bool active = false);
  static PaneView empty(const PaneRef& ref);

  std::optional<QString> englishTitle() const;
  std::optional<QString> titleEmoji() const;

  // Every field but titleSource; projections by value.
  bool operator==(const PaneView& other) const;
};

size_t qHash(const PaneView& view, size_t seed = 0) noexcept;

// Work title rules.
// The trimmed original when present and different from the trimmed shown title.
std::optional<QString> originalUnder(const std::optional<QString>& shownTitle, const std::optional<QString>& original);
bool showsSecondaryTitle(const std::optional<QString>& secondaryTitle, const std::optional<QString>& otherTitle,
                         const std::optional<QString>& primaryTitle, bool compareOther);

struct TitleSlotInputs {
  std::function<std::optional<QString>(const LocaleTarget&)> dialectLanguageOf;
  QString originalTitle;
  QString fallback;
  bool translationApplies = false;
  std::function<std::optional<QString>(const QString&)> titleForLanguage;
  const LocaleTarget* target = nullptr;
  std::function<QString(const QString&, const LocaleTarget&)> translate;
};
QString resolveTitleSlot(const TitleSlotInputs& inputs);

}  // namespace wendrake
