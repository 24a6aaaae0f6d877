#include "app/models/hub_app_version.h"

namespace wendrake {

RecordResult<ApkPatchInfo> ApkPatchInfo::fromJson(const Json& json) {
  RecordReader r(json);
  for (const char* key : {"algorithm", "fromMd5", "toMd5", "fromSha256", "toSha256", "patchMd5", "patchSha256", "path"}) {
    r.expectText(key);
  }
  for (const char* key : {"fromBuild", "toBuild", "fromSize", "toSize", "patchSize"}) r.expectNumber(key);
  return r.finish(ApkPatchInfo{});
}

RecordResult<HubAppVersion> HubAppVersion::fromJson(const Json& json) {
  RecordReader r(json);
  HubAppVersion out;
  out.buildNumber = static_cast<int>(r.requiredWholeNumber("buildNumber"));
  out.version = r.requiredText("version");
  for (const char* key : {"changelog", "apkMd5", "apkSha256"}) r.expectText(key);
  r.expectNumber("apkSize");
  (void)r.records("patches", ApkPatchInfo::fromJson);
  return r.finish(std::move(out));
}

}  // namespace wendrake
