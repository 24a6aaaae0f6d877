#pragma once
// The hub client of the account's extension preferences and plugin introductions: a
// short-lived value of the hub's HTTP base and the access token, made for one or a
// few calls. Nothing raises: a failed read is none, a failed write transient (a 4xx
// is a rejection), a failed introduction call false.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/extensions/extension_preferences.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class HttpClient;

class ExtensionPreferencesApi {
 public:
  static constexpr Millis kTimeout{10'000};

  ExtensionPreferencesApi(QString baseUrl, QString accessToken);

  QCoro::Task<std::optional<ExtensionPreferenceSnapshot>> fetch() const;
  // The subject id goes into the path percent-encoded as one component ("/" too).
  QCoro::Task<PutOutcome> put(bool enabled, ExtensionSubjectKind kind, QString subjectId) const;
  QCoro::Task<bool> clearIntroductions() const;
  QCoro::Task<bool> acknowledgeIntroduction(QString pluginId) const;

 private:
  QString baseUrl_;
  QString accessToken_;
  std::shared_ptr<HttpClient> http_;
};

}  // namespace wendrake
