#include "app/models/hub_app_version.h"

namespace wendrake {

RecordResult<HubAppVersion> HubAppVersion::fromJson(const Json& json) {
  RecordReader r(json);
  HubAppVersion out;
  out.buildNumber = static_cast<int>(r.optionalWholeNumber("buildNumber").value_or(0));
  out.version = r.text("version");
  return r.finish(std::move(out));
}

}  // namespace wendrake
