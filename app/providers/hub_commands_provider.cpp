/*
 * Picks command suggestions and recent prompts out of the hub state, for the account and for
 * single panes. The per-pane lookups try the names that hubMapKeys gives a pane, in its order, and
 * differ on a miss: commands fall back to the account-wide list, prompts give an empty one.
 */
#include "app/providers/hub_commands_provider.h"

#include "app/providers/hub_provider.h"
#include "app/providers/pane_key_resolver_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<QList<TopCommand>> topCommandsProvider("topCommands",
                                                [](Ref& ref) { return ref.watch(hubProvider).topCommands; });

Provider<InsertionMap<QString, QList<TopCommand>>> perPaneCommandsProvider(
    "perPaneCommands", [](Ref& ref) { return ref.watch(hubProvider).perPaneCommands; });

PaneProviderFamily<QList<TopCommand>> paneCommandsProvider(
    "paneCommands", [](Ref& ref, const PaneRef& pane) -> QList<TopCommand> {
      const auto& perPane = ref.watch(perPaneCommandsProvider);
      // With no per-pane lists the resolver is not watched, so this value then does not depend on
      // it.
      if (!perPane.empty()) {
        const PaneKeyResolver& resolver = ref.watch(paneKeyResolverProvider);
        for (const QString& key : resolver.hubMapKeys(pane.connection, pane.pane)) {
          const QList<TopCommand>* own = perPane.find(key);
          if (!own) continue;
          // The first name with a list decides. If that list is empty the search stops, and the
          // account-wide commands are used even when a later name has some.
          if (!own->isEmpty()) return *own;
          break;
        }
      }
      return ref.watch(topCommandsProvider);
    });

Provider<QList<RecentAgentPrompt>> recentAgentPromptsProvider(
    "recentAgentPrompts", [](Ref& ref) { return ref.watch(hubProvider).recentAgentPrompts; });

PaneProviderFamily<QList<RecentAgentPrompt>> paneAgentPromptsProvider(
    "paneAgentPrompts", [](Ref& ref, const PaneRef& pane) -> QList<RecentAgentPrompt> {
      const QList<RecentAgentPrompt>& prompts = ref.watch(recentAgentPromptsProvider);
      if (prompts.isEmpty()) return {};
      InsertionMap<QString, QList<RecentAgentPrompt>> byPane;
      for (const RecentAgentPrompt& prompt : prompts) {
        // A prompt without a pane key belongs to no pane and is left out.
        if (!prompt.paneKey) continue;
        QList<RecentAgentPrompt> group = byPane.find(*prompt.paneKey) ? *byPane.find(*prompt.paneKey)
                                                                      : QList<RecentAgentPrompt>{};
        // Appending keeps the hub's order within a pane: prompts 1, 2 and 3 with keys a, b and a
        // give a the prompts 1 and 3.
        group.push_back(prompt);
        byPane.insert(*prompt.paneKey, std::move(group));
      }
      const PaneKeyResolver& resolver = ref.watch(paneKeyResolverProvider);
      for (const QString& key : resolver.hubMapKeys(pane.connection, pane.pane)) {
        if (const auto* found = byPane.find(key)) return *found;
      }
      return {};
    });

}  // namespace wendrake
