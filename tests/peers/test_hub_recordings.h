#pragma once
// The test hub's recording uploads: "POST /recordings", and under
// "/recordings/<id>/" the "events", "audio" and "finish" requests. Bodies are read as
// the hub reads them (gzip inflated, the multipart form parsed); answers come from a
// script with a status and a delay per kind.

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "tests/peers/test_hub.h"
#include "runtime/clock/clock.h"

namespace wendrake::peers {

struct RecordingsScript {
  int announceStatus = 200;
  int finishStatus = 200;
  int audioStatus = 200;
  // The status of the n-th "/events" post (from 0); 200 by default.
  std::function<int(int index)> eventsStatus;
  Millis delay{0};
};

struct RecordingPart {
  QByteArray headers;  // the part's header lines as sent
  QByteArray name;
  QByteArray fileName;
  QByteArray body;
};

// The JSON of a gzip body, or none when the body is not gzip or not JSON.
std::optional<Json> inflatedJson(const HubRequest& request);
// The parts of a multipart/form-data body by the request's boundary; none when the
// framing is broken.
std::optional<std::vector<RecordingPart>> multipartParts(const HubRequest& request);

// Installs the four routes; the script is shared, so a test may change it later.
std::shared_ptr<RecordingsScript> installRecordingRoutes(TestHub& hub, RecordingsScript script = {});

}  // namespace wendrake::peers
