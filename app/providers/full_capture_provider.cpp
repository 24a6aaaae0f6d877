/*
 * Narrows the account's exemption record to its full-capture flag and follows that record as it
 * changes.
 */
#include "app/providers/full_capture_provider.h"

#include "app/providers/account_info_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

Provider<bool> fullCaptureEnabledProvider("fullCaptureEnabled",
                                          [](Ref& ref) { return ref.watch(exemptionProvider).fullCapture; });

}  // namespace wendrake
