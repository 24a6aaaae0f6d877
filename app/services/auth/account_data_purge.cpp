/*
 * Wipes an account's local data in a fixed sequence: participants are quiesced, then preferences,
 * folders and secrets are removed, and last the participants are reset. The registry supplies the
 * participants, the stores and the gate that runs pass through one after another. From before the
 * quiescing until after the resets, a write fence covers the same keys and prefixes that are
 * deleted. A standard exception or reported error in a step is logged and the run goes on with the
 * next step.
 */
#include "app/services/auth/account_data_purge.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "app/services/keychain/secure_storage.h"
#include "app/services/terminal/terminal_command_history.h"
#include "runtime/async/serial_gate.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

constexpr QStringView kPurgeTag = u"AccountDataPurge";

void purgeLog(const QString& message) { consoleLog(kPurgeTag, message, LogLevel::warn); }

bool purgeStartsWithAny(const QString& key, const QStringList& prefixes) {
  for (const QString& prefix : prefixes) {
    if (key.startsWith(prefix)) return true;
  }
  return false;
}

}  // namespace

// Labels that nobody registered are simply passed over, and participants with other labels follow
// in the order they were added. With "snippets", "other" and "mesh" registered, the order is
// "mesh", "snippets", "other".
const QStringList kPurgeResetOrder = {
    QStringLiteral("mesh"),          QStringLiteral("connections"),       QStringLiteral("selectedConnection"),
    QStringLiteral("operationJournal"), QStringLiteral("downloadManager"), QStringLiteral("workItems"),
    QStringLiteral("navigationHistory"), QStringLiteral("routeRestoration"), QStringLiteral("directDaemonUrlCache"),
    QStringLiteral("daemonRouteHistory"), QStringLiteral("snippets"),      QStringLiteral("searchHistory"),
};

AccountPurgeRegistry::AccountPurgeRegistry(PurgeStores stores)
    : stores_(std::move(stores)), gate_(std::make_unique<SerialGate>()) {}
AccountPurgeRegistry::~AccountPurgeRegistry() = default;

// The label is the identity: adding it again replaces the earlier participant in its old position,
// so no label occurs twice.
void AccountPurgeRegistry::add(PurgeParticipant participant) {
  for (PurgeParticipant& p : participants_) {
    if (p.label == participant.label) {
      p = std::move(participant);
      return;
    }
  }
  participants_.push_back(std::move(participant));
}

// Gives copies, so a run works on a fixed list even if participants are added while it is
// suspended.
std::vector<PurgeParticipant> AccountPurgeRegistry::participants() const {
  std::vector<PurgeParticipant> ordered;
  for (const QString& label : kPurgeResetOrder) {
    for (const PurgeParticipant& p : participants_) {
      if (p.label == label) ordered.push_back(p);
    }
  }
  for (const PurgeParticipant& p : participants_) {
    if (!kPurgeResetOrder.contains(p.label)) ordered.push_back(p);
  }
  return ordered;
}

const QStringList& AccountDataPurge::purgedKeys() {
  static const QStringList keys = {
      QStringLiteral("mesh_state_v2"),
      QStringLiteral("connections"),
      QStringLiteral("wendrake_operation_journal_v1"),
      QStringLiteral("terminal_command_history_v1"),
      QStringLiteral("navigation_history_v1"),
      QStringLiteral("search_history_v1"),
      QStringLiteral("saved_route"),
      QStringLiteral("download_queue_v1"),
      QStringLiteral("wendrake_work_items_v1"),
      QStringLiteral("wendrake_work_items_tombstones_v1"),
      QStringLiteral("wendrake_snippets_v1"),
      QStringLiteral("wendrake_workitems_snippet_migration_v1"),
      QStringLiteral("wendrake_daemon_route_history_v1"),
      QStringLiteral("direct_daemon_url_cache_v1"),
      QStringLiteral("files_path"),
      QStringLiteral("account_settings_dirty_v1"),
      QStringLiteral("active_sessions"),
      QStringLiteral("cached_panes"),
  };
  return keys;
}

// Each prefix ends in a colon, so "files_path:" does not cover the plain "files_path", which is
// listed among the keys for that reason.
const QStringList& AccountDataPurge::purgedPrefixes() {
  static const QStringList prefixes = {
      QStringLiteral("command_drafts:"), QStringLiteral("upload_dest:"), QStringLiteral("upload_paste:"),
      QStringLiteral("input_queue:"),    QStringLiteral("files_path:"),
  };
  return prefixes;
}

const QStringList& AccountDataPurge::purgedFolders() {
  // "downloads" is the application's own folder under application support, never the
  // user's documents or downloads.
  static const QStringList folders = {QStringLiteral("sessions"), QStringLiteral("diagnostics"),
                                      QStringLiteral("asr-outbox"), QStringLiteral("downloads")};
  return folders;
}

// The shared pointer is taken by value to keep the registry alive across suspensions. The
// container is only a reference and must outlive the run.
QCoro::Task<void> AccountDataPurge::run(std::shared_ptr<AccountPurgeRegistry> registry, ProviderContainer& container) {
  // Announced before the wait at the gate, so a run still in the queue is already known to the
  // registry.
  registry->runStarted();
  // The ticket is a local of the coroutine and so is held across every wait below. The
  // participants are read after it, which takes in those added while this run was queued.
  SerialGate::Ticket ticket = co_await registry->gate().enter();
  const std::vector<PurgeParticipant> participants = registry->participants();

  // Copies of the fixed lists, extended by what the participants name; a name already present is
  // not added twice.
  QStringList keys = purgedKeys();
  QStringList prefixes = purgedPrefixes();
  QStringList folders = purgedFolders();
  for (const PurgeParticipant& p : participants) {
    for (const QString& k : p.keys) {
      if (!keys.contains(k)) keys << k;
    }
    for (const QString& k : p.prefixes) {
      if (!prefixes.contains(k)) prefixes << k;
    }
    for (const QString& f : p.folders) {
      if (!folders.contains(f)) folders << f;
    }
  }

  const PurgeStores stores = registry->stores();
  PreferenceStore* prefs = nullptr;
  // If the store cannot be had, the run goes on without a fence, and _clearPrefs asks for it again
  // and logs its own failure.
  try {
    if (stores.preferences) prefs = stores.preferences();
  } catch (const std::exception& e) {
    purgeLog(QStringLiteral("prefs clear failed: ") + QString::fromUtf8(e.what()));
  }
  if (prefs) {
    // The predicate owns copies of the final lists. They must be the ones _clearPrefs works
    // through: a key deleted but not covered here could be written back by a late save.
    prefs->setWriteFence(
        [keys, prefixes](const QString& key) { return keys.contains(key) || purgeStartsWithAny(key, prefixes); },
        QString::fromLatin1(kFenceReason));
  }

  // The fence is already up, so a save set off by quiescing falls under it.
  for (const PurgeParticipant& p : participants) {
    if (!p.quiesce) continue;
    try {
      p.quiesce(container);
    } catch (const std::exception& e) {
      purgeLog(QStringLiteral("quiesce ") + p.label + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    }
  }

  QCoro::Task<void> clearingPrefs = _clearPrefs(stores, keys, prefixes);
  co_await std::move(clearingPrefs);
  _clearFiles(folders);
  QCoro::Task<void> clearingSecrets = _clearSecrets(stores);
  co_await std::move(clearingSecrets);
  // Comes after the deletions, so a provider that reads its stored data again while resetting does
  // not pick up what was removed.
  _resetProviders(container, participants);

  // Lifted only now, so that saves made during the resets are still covered.
  if (prefs) prefs->setWriteFence({});
  registry->runFinished();
}

// Returns at once when no run is announced. Otherwise it queues at the same gate and gives its
// ticket up as soon as it has it.
QCoro::Task<void> AccountDataPurge::waitIdle(std::shared_ptr<AccountPurgeRegistry> registry) {
  if (!registry->running()) co_return;
  SerialGate::Ticket ticket = co_await registry->gate().enter();
}

// A missing store or a failed removal is thrown to the handler at the end, which logs it and ends
// this step; the run then continues with the folders.
QCoro::Task<void> AccountDataPurge::_clearPrefs(PurgeStores stores, QStringList keys, QStringList prefixes) {
  try {
    PreferenceStore* prefs = stores.preferences ? stores.preferences() : nullptr;
    if (!prefs) throw std::runtime_error("no preference store");
    for (const QString& key : keys) {
      auto removed = prefs->remove(key);
      if (!removed) throw std::runtime_error(removed.error().message.toStdString());
    }
    // Names under a prefix are not known beforehand, so the store is asked for all it holds:
    // "upload_dest:7" goes, "upload_dest" stays.
    for (const QString& key : prefs->keys()) {
      if (!purgeStartsWithAny(key, prefixes)) continue;
      auto removed = prefs->remove(key);
      if (!removed) throw std::runtime_error(removed.error().message.toStdString());
    }
  } catch (const std::exception& e) {
    purgeLog(QStringLiteral("prefs clear failed: ") + QString::fromUtf8(e.what()));
  }
  // Nothing is awaited here; this statement is what makes the function a coroutine.
  co_return;
}

bool AccountDataPurge::_deleteDir(const QString& path) {
  QDir dir(path);
  // A folder that is not there counts as deleted, so a repeated purge logs no failure for it.
  if (!dir.exists()) return true;
  return dir.removeRecursively();
}

void AccountDataPurge::_clearFiles(const QStringList& folders) {
  QString support;
  try {
    support = AppFolders::applicationSupport();
  } catch (const std::exception& e) {
    purgeLog(QStringLiteral("support-dir clear failed: ") + QString::fromUtf8(e.what()));
    return;
  }
  // Without a support folder there is no root to build or check paths against, so nothing is
  // deleted.
  if (support.isEmpty()) {
    purgeLog(QStringLiteral("support-dir clear failed: no application support folder"));
    return;
  }
  const QString root = QDir::cleanPath(QFileInfo(support).absoluteFilePath());
  for (const QString& folder : folders) {
    // Cleaned after joining, so that ".." is resolved before the check: with root /a/b, "../x"
    // becomes /a/x and is refused. The slash added to the root in the check also refuses /a/b
    // itself and a sibling such as /a/b2.
    const QString path = QDir::cleanPath(QFileInfo(folder).isAbsolute() ? folder : root + u'/' + folder);
    // Only the application's own folders: nothing outside application support.
    if (!path.startsWith(root + u'/')) {
      purgeLog(QStringLiteral("delete ") + path + QStringLiteral(" failed: outside the application folder"));
      continue;
    }
    if (!_deleteDir(path)) purgeLog(QStringLiteral("delete ") + path + QStringLiteral(" failed: not removed"));
  }
}

QCoro::Task<void> AccountDataPurge::_clearSecrets(PurgeStores stores) {
  try {
    SecureStoreBridge* bridge = stores.secrets ? stores.secrets() : nullptr;
    if (!bridge) throw std::runtime_error("no secure store");
    SecureStorageService secure(*bridge);
    auto deleted = co_await secure.deleteConnectionSecrets();
    if (!deleted) purgeLog(QStringLiteral("secret clear failed: ") + deleted.error().message);
  } catch (const std::exception& e) {
    purgeLog(QStringLiteral("secret clear failed: ") + QString::fromUtf8(e.what()));
  }
  // A block of its own, so the command history is cleared even when the secure store is missing or
  // fails.
  try {
    PreferenceStore* prefs = stores.preferences ? stores.preferences() : nullptr;
    if (!prefs) throw std::runtime_error("no preference store");
    TerminalCommandHistory history(*prefs);
    co_await history.clear();
  } catch (const std::exception& e) {
    purgeLog(QStringLiteral("command-history clear failed: ") + QString::fromUtf8(e.what()));
  }
}

void AccountDataPurge::_resetProviders(ProviderContainer& container, const std::vector<PurgeParticipant>& participants) {
  for (const PurgeParticipant& p : participants) {
    if (!p.reset) continue;
    // Caught for each participant, so one failing reset does not keep the rest from theirs.
    try {
      p.reset(container);
    } catch (const std::exception& e) {
      purgeLog(QStringLiteral("invalidate ") + p.label + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    }
  }
}

}  // namespace wendrake
