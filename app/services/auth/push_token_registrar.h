#pragma once
// The push registration hook that runs after every sign-in. No push provider exists
// on this platform, so the only adapter registers nothing.

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

namespace wendrake {

struct PushRegistration {
  QString provider;
  QString token;
  bool operator==(const PushRegistration&) const = default;
};

class PushProviderAdapter {
 public:
  virtual ~PushProviderAdapter() = default;
  virtual QCoro::Task<void> prepare() = 0;
  virtual QCoro::Task<std::optional<PushRegistration>> currentRegistration() = 0;
};

class NullPushProviderAdapter final : public PushProviderAdapter {
 public:
  QCoro::Task<void> prepare() override { co_return; }
  QCoro::Task<std::optional<PushRegistration>> currentRegistration() override { co_return std::nullopt; }
};

class PushTokenRegistrar {
 public:
  using ErrorCallback = std::function<void(const QString& error)>;
  PushTokenRegistrar(std::unique_ptr<PushProviderAdapter> adapter, ErrorCallback onError);

  // Never fails: errors go to the callback. Stops when the adapter has no registration.
  QCoro::Task<void> registerAfterLogin(QString accessToken);

 private:
  std::shared_ptr<PushProviderAdapter> adapter_;
  ErrorCallback onError_;
};

}  // namespace wendrake
