#pragma once
// The test hub's translation endpoint, "POST /v1/localize/batch": every item of the
// batch is answered with a made-up translation. Installed by the tests that need it
// (and by the standalone peers program, when it wants translations).

#include <functional>

#include <QString>

#include "tests/peers/test_hub.h"
#include "runtime/clock/clock.h"

namespace wendrake::peers {

struct LocalizeScript {
  // The translation of one item; by default "[<language>] " + the English text.
  std::function<QString(const QString& language, const QString& key, const QString& english)> translate;
  // The locale the hub resolves a request to; by default the language, with
  // "-dialect" appended when a dialect is asked for.
  std::function<QString(const QString& language, bool dialect)> localeTag;
  // Any other status answers {"error": "localize_failed"} with it.
  int status = 200;
  Millis delay{0};
};

// Answers from `script` (copied); a request without a bearer token gets 401.
void installLocalizeRoute(TestHub& hub, LocalizeScript script = {});

}  // namespace wendrake::peers
