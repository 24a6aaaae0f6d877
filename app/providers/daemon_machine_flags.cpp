#include "app/providers/daemon_machine_flags.h"

#include <algorithm>

#include <QUrl>

#include "app/providers/hub_bearer_access.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace {

// "machine_id" as text: a number gives its text form.
QString machineFlagId(const Json& element) {
  const auto it = element.find("machine_id");
  if (it == element.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>()).trimmed();
  if (it->is_number_integer()) return QString::number(it->get<qint64>());
  if (it->is_number()) return QString::number(it->get<double>());
  if (it->is_boolean()) return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

}  // namespace

DaemonMachineFlagNotifier::DaemonMachineFlagNotifier(ProviderContainer& container, const DaemonMachineFlagKind& kind)
    : container_(container), kind_(kind) {}

QList<DaemonMachineFlagEntry> DaemonMachineFlagNotifier::entriesFrom(const Json& me, const char* flagKey) {
  QList<DaemonMachineFlagEntry> out;
  const auto machines = me.is_object() ? me.find("machines") : me.end();
  if (!me.is_object() || machines == me.end() || !machines->is_array()) return out;
  for (const Json& element : *machines) {
    if (!element.is_object()) continue;
    DaemonMachineFlagEntry entry{.machineId = machineFlagId(element)};
    if (entry.machineId.isEmpty()) continue;
    const auto owner = element.find("is_owner");
    entry.isOwner = owner != element.end() && owner->is_boolean() && owner->get<bool>();
    const auto flag = element.find(flagKey);
    entry.enabled = flag == element.end() || flag->is_null() || (flag->is_boolean() && flag->get<bool>());
    out.push_back(std::move(entry));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DaemonMachineFlagEntry& a, const DaemonMachineFlagEntry& b) { return a.machineId < b.machineId; });
  return out;
}

QCoro::Task<std::optional<Json>> DaemonMachineFlagNotifier::_requestJson(QByteArray method, QString path,
                                                                         std::optional<Json> body) {
  HubBearerRequest request{.method = std::move(method),
                           .path = std::move(path),
                           .body = std::move(body),
                           .logName = QString::fromLatin1(kind_.logName),
                           .failedText = QString::fromLatin1(kind_.failedText),
                           .errorText = QString::fromLatin1(kind_.errorText)};
  try {
    auto asking = hubBearerRequestJson(container_, std::move(request));
    co_return co_await std::move(asking);
  } catch (...) {
    // A failed token refresh is one more way of not being able to ask.
    co_return std::nullopt;
  }
}

QCoro::Task<QList<DaemonMachineFlagEntry>> DaemonMachineFlagNotifier::_fetch() {
  // The answer can come after the container let this notifier go: nothing of it is
  // read after the wait.
  const AliveToken alive = aliveToken();
  const char* const flagKey = kind_.flagKey;
  auto asking = _requestJson("GET", QStringLiteral("/v1/auth/me"), std::nullopt);
  const std::optional<Json> me = co_await std::move(asking);
  if (!me || !alive) co_return QList<DaemonMachineFlagEntry>{};
  co_return entriesFrom(*me, flagKey);
}

QCoro::Task<bool> DaemonMachineFlagNotifier::setEnabled(QString machineId, bool enabled) {
  const AliveToken alive = aliveToken();
  const bool listHeld = dataOrNull() != nullptr;
  if (const QList<DaemonMachineFlagEntry>* current = dataOrNull()) {
    QList<DaemonMachineFlagEntry> next = *current;
    for (DaemonMachineFlagEntry& entry : next) {
      if (entry.machineId == machineId) entry.enabled = enabled;
    }
    publish(AsyncValue<QList<DaemonMachineFlagEntry>>::data(std::move(next)));
  }
  const QString path = QStringLiteral("/v1/auth/daemons/") + QString::fromLatin1(QUrl::toPercentEncoding(machineId)) +
                       QString::fromLatin1(kind_.putPath);
  auto asking = _requestJson("PUT", path, Json{{"enabled", enabled}});
  const std::optional<Json> answer = co_await std::move(asking);
  if (!alive) co_return false;
  bool confirmed = false;
  if (answer) {
    const auto flag = answer->find(kind_.flagKey);
    confirmed = flag != answer->end() && flag->is_boolean() && flag->get<bool>() == enabled;
  }
  // Without a list there was nothing to update, and a load still running may give
  // the value from before the switch: the list is read again after it.
  if (!confirmed || !listHeld) {
    auto reloading = refresh();
    co_await std::move(reloading);
  }
  co_return confirmed;
}

}  // namespace wendrake
