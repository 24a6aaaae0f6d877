#pragma once
// The account-wide records of the test hub under "/v1/account/": synced settings,
// privacy preferences, storage encryption and the erasure of the account's data,
// held in memory. Any path can be given
// scripted answers that take precedence; "settings_changed" is pushed on demand.

#include <deque>
#include <map>

#include <QString>

#include "tests/peers/test_hub.h"

namespace wendrake::peers {

class HubAccountSettings {
 public:
  // Installs its routes on `hub`, which must outlive it.
  explicit HubAccountSettings(TestHub& hub);

  // {"<key>": {"value": ...}}, as "GET /v1/account/settings" lists it.
  Json& settings() { return settings_; }
  Json& privacy() { return privacy_; }
  // The answer of "GET /v1/account/storage".
  Json& storage() { return storage_; }
  // Answers of the next storage reads, first first; each becomes storage() when read.
  // A started conversion queues running, running, verifying, then encrypted.
  std::deque<Json>& storageScript() { return storageScript_; }

  // Confirmed "POST /v1/account/erase" requests that took effect.
  int erasures() const { return erasures_; }

  // The next request to `path` gets `response`; several queue.
  void scriptNext(const QString& path, HubResponse response) { scripted_[path].push_back(std::move(response)); }
  // Tells every open hub connection that `deviceId` changed the account's settings.
  void pushSettingsChanged(const QString& deviceId);

 private:
  HubResponse answer(const HubRequest& request);
  HubResponse normalAnswer(const HubRequest& request);

  TestHub& hub_;
  Json settings_ = Json::object();
  Json privacy_ = Json{{"aiContextOnHub", true},
                       {"voiceAudioRetention", true},
                       {"adaptiveChipsTraining", true},
                       {"localOnlyMode", false}};
  Json storage_ = Json{{"stableStorageMode", "legacy_plaintext"}};
  std::map<QString, std::deque<HubResponse>> scripted_;
  int erasures_ = 0;
  std::deque<Json> storageScript_;
};

}  // namespace wendrake::peers
