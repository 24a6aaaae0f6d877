#pragma once
// One bearer-authenticated JSON request to the hub's HTTPS API, for the small
// holders that ask the hub for account data: the hub address from hubUrlProvider,
// a fresh access token, the path appended to hubHttpBase. None when there is no
// address or token, when the token may not travel to that address (TLS or
// loopback only), on a status outside 2xx (logged with its body) and on any other
// failure (logged). Only a failure of the token refresh reaches the caller.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class ProviderContainer;

struct HubBearerRequest {
  QByteArray method = "GET";
  QString path;
  std::optional<Json> body;
  Millis timeout{15'000};  // the whole exchange
  QString logName;         // the tag of its log lines
  QString failedText;      // before "<method> <path>: <status> <body>"
  QString errorText;       // before "<method> <path>: <error>"
};

QCoro::Task<std::optional<Json>> hubBearerRequestJson(ProviderContainer& container, HubBearerRequest request);

}  // namespace wendrake
