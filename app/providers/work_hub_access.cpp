/*
 * Both functions read the container anew on each call and keep nothing here, so a later call sees
 * a changed hub address or sign-in.
 */
#include "app/providers/work_hub_access.h"

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

WorkHubAccess workHubAccess(ProviderContainer& container) {
  return WorkHubAccess{.hubUrl = container.read(hubUrlProvider), .auth = container.state(authProvider)};
}

WorkResumeApi currentWorkResumeApi(ProviderContainer& container) {
  return WorkResumeApi::current(workHubAccess(container));
}

}  // namespace wendrake
