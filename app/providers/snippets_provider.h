#pragma once
// The user's saved snippets on this device, in store order (pinned first, then the
// most recently edited). The list restores from its preference on a later turn;
// changes made before that are shown at once and applied again, in order, on top of
// the restored list, and nothing is written until the restore has ended. Every
// change then writes the whole list.

#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "app/models/snippet.h"
#include "runtime/async/completer.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;
struct PurgeParticipant;

class SnippetsNotifier final : public Notifier<std::vector<Snippet>> {
 public:
  static constexpr const char* kStoreKey = "wendrake_snippets_v1";
  // A copy of a stored text that lost entries on reading, kept before it is overwritten.
  static constexpr const char* kCorruptKey = "wendrake_snippets_v1_corrupt";

  // Restores once `store` completes; a null store, or a broken promise, leaves the
  // list empty and writes nothing.
  explicit SnippetsNotifier(Future<PreferenceStore*> store);
  ~SnippetsNotifier() override;

  // None for a body of white space only (nothing changes then).
  std::optional<Snippet> add(const QString& body, const QString& title);
  void update(const QString& id, const QString& body, const QString& title);
  void remove(const QString& id);
  void togglePin(const QString& id);
  // Records the insertion; the order stays as it is.
  void markUsed(const QString& id);

  bool restored() const { return restored_; }
  // Pinned first, then the larger `updatedAtMs`.
  static std::vector<Snippet> _sorted(std::vector<Snippet> list);

 private:
  using Change = std::function<void(std::vector<Snippet>&)>;
  void _apply(Change change);
  void _restore(PreferenceStore* store);
  void _persist();

  PreferenceStore* store_ = nullptr;
  bool restored_ = false;
  // Changes made before the restore, applied again on top of it.
  std::vector<Change> early_;
  // The text read at restore when decoding dropped part of it; copied aside before the first write.
  std::optional<QString> undecodable_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Created on first read; the account purge invalidates it.
extern NotifierProvider<SnippetsNotifier> snippetsProvider;

// The stored list and its copy; the store is rebuilt from the emptied preference.
PurgeParticipant snippetsPurgeParticipant();

}  // namespace wendrake
