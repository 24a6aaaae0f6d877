#include "app/services/updater/app_updater.h"

#include "app/services/version_info.h"
#include "runtime/channels/method_channel.h"

namespace wendrake {

QCoro::Task<int> AppUpdater::getCurrentBuildNumber(Messenger* messenger) {
  if (!messenger) co_return 0;
  MethodChannel channel(QString::fromLatin1(kUpdaterChannel), messenger);
  auto asking = channel.invokeMethod(QStringLiteral("getBuildNumber"));
  const MethodResult answer = co_await std::move(asking);
  if (!answer.isSuccess()) co_return 0;
  const std::optional<qint64> build = answer.value().integer();
  co_return build ? static_cast<int>(*build) : 0;
}

}  // namespace wendrake
