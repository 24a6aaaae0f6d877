#pragma once
// The account record from "/v1/auth/me" and what screens derive from it. The record
// is fetched whenever the authentication state or the hub address changes; after
// each fetch the saved connections are reconciled with the account's machines
// (after any running account purge, so they land in the rebuilt list).

#include <optional>

#include <QString>

#include "app/services/admin/llm_cost_service.h"
#include "app/services/auth/account_records.h"
#include "runtime/providers/async_value.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

template <class T>
class AsyncNotifier;

// Null (and no request) unless authenticated with an access token; a failed
// request is the error value, never retried here.
extern NotifierProvider<AsyncNotifier<std::optional<AccountInfo>>> accountInfoProvider;
// The record's exemptions when it is available, else the defaults.
extern Provider<ExemptionInfo> exemptionProvider;
// Role exactly "admin" or "owner" of an available record.
extern Provider<bool> accountIsAdminOrAboveProvider;
extern Provider<LlmCostService> llmCostServiceProvider;

// The selected workspace: null until something selects one. Readers take it once
// when they need it.
class SelectedWorkspaceIdNotifier final : public Notifier<std::optional<QString>> {
 public:
  void select(std::optional<QString> id) { setState(std::move(id)); }
};
extern NotifierProvider<SelectedWorkspaceIdNotifier> selectedWorkspaceIdProvider;  // keepAlive

}  // namespace wendrake
