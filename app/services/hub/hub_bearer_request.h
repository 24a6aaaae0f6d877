#pragma once
// One bearer-authenticated JSON request to the hub's HTTPS API, for the small
// holders that ask the hub for account data: the configured hub address, a fresh
// access token, the path appended to hubHttpBase. None when there is no
// address or token, when the token may not travel to that address (TLS or
// loopback only), on a status outside 2xx (logged with its body) and on any other
// failure (logged). Only a failure of the token refresh reaches the caller.

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class AuthNotifier;

// Where the request finds the hub address and the sign-in; both read when it starts.
struct HubBearerAccess {
  std::function<QString()> hubUrl;
  std::function<AuthNotifier&()> auth;
};

struct HubBearerRequest {
  QByteArray method = "GET";
  QString path;
  std::optional<Json> body;
  Millis timeout{15'000};  // the whole exchange
  QString logName;         // the tag of its log lines
  QString failedText;      // before "<method> <path>: <status> <body>"
  QString errorText;       // before "<method> <path>: <error>"
};

QCoro::Task<std::optional<Json>> hubBearerRequestJson(HubBearerAccess access, HubBearerRequest request);

}  // namespace wendrake
