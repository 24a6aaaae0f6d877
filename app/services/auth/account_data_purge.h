#pragma once
// The purge of the account-bound data this device keeps, run when the signed-in
// account or device changes or the session ends. Holders that keep account data
// take part through the registry: what they own in storage (preference keys,
// prefixes, folders), how to quiet them (cancel a pending save) and how to reset
// them (usually invalidating their provider so they rebuild from empty storage).
//
// A run goes: fence (writes to every owned key and prefix fail as "purge in
// progress"), quiesce every participant, clear preferences, files and secrets, reset
// every participant in registry order, lift the fence. Runs are serialised; two in a
// row do what one does. Nothing here raises: each step and item has its own guard
// and logs "[AccountDataPurge] ..." on failure.

#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>


namespace wendrake {

class PreferenceStore;
class ProviderContainer;
class SecureStoreBridge;
class SerialGate;

struct PurgeParticipant {
  QString label;
  QStringList keys;      // preference keys it owns
  QStringList prefixes;  // preference key prefixes it owns
  QStringList folders;   // folder names under application support it owns
  // Stops pending writes; must not create the holder.
  std::function<void(ProviderContainer&)> quiesce;
  // Rebuilds the holder from the emptied storage.
  std::function<void(ProviderContainer&)> reset;
};

// The stores the purge clears besides the participants' holders, looked up when a run
// needs them; either may throw or give none, which that step logs and skips.
struct PurgeStores {
  std::function<PreferenceStore*()> preferences;
  std::function<SecureStoreBridge*()> secrets;
};

// The participants of one container, in reset order: the labels of kPurgeResetOrder
// first in that order, any other label after them in registration order. Its provider
// creates it with the stores and the participants known at start.
class AccountPurgeRegistry {
 public:
  explicit AccountPurgeRegistry(PurgeStores stores = {});
  ~AccountPurgeRegistry();

  const PurgeStores& stores() const { return stores_; }

  // Replaces an earlier participant of the same label.
  void add(PurgeParticipant participant);
  std::vector<PurgeParticipant> participants() const;

  SerialGate& gate() { return *gate_; }
  // Runs started and not yet finished, queued ones included.
  bool running() const { return pending_ > 0; }
  void runStarted() { ++pending_; }
  void runFinished() { --pending_; }

 private:
  PurgeStores stores_;
  std::vector<PurgeParticipant> participants_;
  std::unique_ptr<SerialGate> gate_;
  int pending_ = 0;
};

// The reset order of the labels the purge knows.
extern const QStringList kPurgeResetOrder;

class AccountDataPurge {
 public:
  static constexpr const char* kFenceReason = "purge in progress";
  // The preference keys and prefixes removed besides those of the participants.
  static const QStringList& purgedKeys();
  static const QStringList& purgedPrefixes();
  // Folder names under application support deleted besides the participants'.
  static const QStringList& purgedFolders();

  // `container` only reaches the participants' quiesce and reset.
  static QCoro::Task<void> run(std::shared_ptr<AccountPurgeRegistry> registry, ProviderContainer& container);
  // Completes once no purge is running or queued (at once when none is).
  static QCoro::Task<void> waitIdle(std::shared_ptr<AccountPurgeRegistry> registry);

  static QCoro::Task<void> _clearPrefs(PurgeStores stores, QStringList keys, QStringList prefixes);
  static void _clearFiles(const QStringList& folders);
  static QCoro::Task<void> _clearSecrets(PurgeStores stores);
  static void _resetProviders(ProviderContainer& container, const std::vector<PurgeParticipant>& participants);
  static bool _deleteDir(const QString& path);
};

}  // namespace wendrake
