#pragma once
// What the hub's work calls read of the hub address and the sign-in, taken from the
// container at the moment of the call.

#include "app/services/work_resume/work_authed_post.h"
#include "app/services/work_resume/work_resume_api.h"

namespace wendrake {

class ProviderContainer;

WorkHubAccess workHubAccess(ProviderContainer& container);

// The work service's client as of now.
WorkResumeApi currentWorkResumeApi(ProviderContainer& container);

}  // namespace wendrake
