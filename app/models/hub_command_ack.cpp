#include "app/models/hub_command_ack.h"

#include <cmath>

namespace wendrake {

RecordResult<HubCommandAck> HubCommandAck::fromMergeAck(const Json& json) {
  RecordReader r(json);
  HubCommandAck out;
  const Json* ok = r.present("ok");
  out.ok = ok && ok->is_boolean() && ok->get<bool>();
  out.reason = r.optionalText("reason");
  if (auto moved = r.optionalNumber("moved_windows"); moved && std::isfinite(*moved)) {
    out.movedWindows = static_cast<qint64>(std::trunc(*moved));
  }
  return r.finish(std::move(out));
}

}  // namespace wendrake
