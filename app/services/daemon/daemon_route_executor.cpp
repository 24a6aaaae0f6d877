#include "app/services/daemon/daemon_route_executor.h"

namespace wendrake {

const DaemonRouteAttemptOutcome* DaemonRouteExecutionResult::successfulOutcome() const {
  for (const auto& o : attempts) {
    if (o.succeeded) return &o;
  }
  return nullptr;
}

std::optional<DaemonRouteAttempt> DaemonRouteExecutionResult::successfulAttempt() const {
  const auto* o = successfulOutcome();
  return o ? std::optional(o->attempt) : std::nullopt;
}

std::vector<DaemonRouteAttempt> DaemonRouteExecutionResult::unresolvedAttempts() const {
  std::vector<DaemonRouteAttempt> out;
  for (const auto& a : launchedAttempts) {
    bool resolved = false;
    for (const auto& o : attempts) resolved = resolved || o.attempt.isSameAttempt(a);
    if (!resolved) out.push_back(a);
  }
  return out;
}

QString daemonRouteErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (const QString& text) {
    return text;
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

const DaemonRouteExecutor<bool>& daemonBoolRouteExecutor() {
  static const DaemonRouteExecutor<bool> executor([](const bool& ok) { return ok; });
  return executor;
}

}  // namespace wendrake
