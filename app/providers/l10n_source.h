#pragma once
// The text lookups every screen calls, over the curated tables, the language targets
// and the hub translations of the caller's provider scope.

#include <optional>

#include <QString>

#include "app/services/localization/l10n_source.h"

namespace wendrake {

class Consumer;
class ProviderContainer;
class Ref;
struct LocaleTarget;

// --- The text lookup every screen calls ---
//
// A text is asked for by key with its English wording as fallback. The primary
// language target decides: a curated language without dialect shows its curated
// text, English shows the English table's text (else the fallback, else the key),
// and everything else shows the hub translation when cached, then the curated text
// of that language, then English; a miss queues the key for the hub. The Consumer
// and Ref forms watch the language targets (and the translation counter once the
// hub is asked), so the caller is built again when either changes; the container
// form only reads.
QString dlString(Consumer& consumer, const QString& key, const std::optional<QString>& fallback = std::nullopt);
QString dlString(Ref& ref, const QString& key, const std::optional<QString>& fallback = std::nullopt);
QString dlString(ProviderContainer& container, const QString& key,
                 const std::optional<QString>& fallback = std::nullopt);

// dlString with the English template as fallback, then filled; a looked-up text that
// lost a placeholder is replaced by the English wording first.
QString dlFill(Consumer& consumer, const QString& key, const DlValues& values, const QString& englishTemplate);
QString dlFill(Ref& ref, const QString& key, const DlValues& values, const QString& englishTemplate);
QString dlFill(ProviderContainer& container, const QString& key, const DlValues& values,
               const QString& englishTemplate);

// A hub translation of free content (a work item title) for `target`; the text itself
// while none has arrived or when the target is not content-translatable.
QString dlDynamic(Consumer& consumer, const LocaleTarget& target, const QString& key, const QString& text);
QString dlDynamic(Ref& ref, const LocaleTarget& target, const QString& key, const QString& text);
QString dlDynamic(ProviderContainer& container, const LocaleTarget& target, const QString& key, const QString& text);

}  // namespace wendrake
