#include "app/services/auth/account_device_identity.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

#include "app/services/keychain/secure_storage.h"
#include "runtime/channels/messenger.h"

// A device name configured into the build; the shipped build sets none.
#ifndef WENDRAKE_DEVICE_NAME
#define WENDRAKE_DEVICE_NAME ""
#endif

namespace wendrake {
namespace {

QString buildDeviceName() { return QStringLiteral(WENDRAKE_DEVICE_NAME).trimmed(); }

}  // namespace

QString runningSystemName() {
#if defined(Q_OS_MACOS)
  return QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
  return QStringLiteral("Linux");
#elif defined(Q_OS_WIN)
  return QStringLiteral("Windows");
#else
  return QSysInfo::productType();
#endif
}

QString defaultAccountDeviceName(std::optional<qint64> buildNumber) {
  if (const QString configured = buildDeviceName(); !configured.isEmpty()) return configured;
  QString name = QStringLiteral("Wendrake ") + runningSystemName();
  if (buildNumber) name += QStringLiteral(" %1").arg(*buildNumber);
  return name;
}

QString titleCaseWords(const QString& text) {
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  QStringList words;
  for (const QString& word : text.trimmed().split(kBlanks, Qt::SkipEmptyParts)) {
    words.push_back(word.left(1).toUpper() + word.mid(1).toLower());
  }
  return words.join(u' ');
}

QString deviceLabelFromNative(const std::map<QString, QString>& answer) {
  auto field = [&answer](const char* key) {
    auto it = answer.find(QString::fromLatin1(key));
    return it == answer.end() ? QString() : it->second.trimmed();
  };
  const QString model = field("model");
  if (model.isEmpty()) return {};
  const QString manufacturer = titleCaseWords(field("manufacturer"));
  if (field("platform") == u"android" && !manufacturer.isEmpty() &&
      !model.toLower().startsWith(manufacturer.toLower())) {
    return manufacturer + u' ' + model;
  }
  return model;
}

QString suggestedDeviceNameFrom(const QString& nativeLabel, const QString& hostName, const QString& defaultName) {
  if (const QString configured = buildDeviceName(); !configured.isEmpty()) return configured;
  if (const QString label = nativeLabel.trimmed(); !label.isEmpty()) return label;
  if (const QString host = hostName.trimmed(); !host.isEmpty() && host != u"localhost") {
    return host + u' ' + runningSystemName();
  }
  return defaultName;
}

AccountDeviceIdentity::AccountDeviceIdentity(std::shared_ptr<SecureStorageService> store, Messenger* messenger)
    : store_(std::move(store)), messenger_(messenger) {}

AccountDeviceIdentity::~AccountDeviceIdentity() = default;

QCoro::Task<AuthResult<QString>> AccountDeviceIdentity::getOrCreateClientDeviceId() {
  // One at a time: a second first call waits and then finds the id the first stored.
  std::shared_ptr<SecureStorageService> store = store_;
  const SerialGate::Ticket turn = co_await gate_.enter();
  auto stored = co_await store->getAccountClientDeviceId();
  if (!stored) co_return fail(AuthFailure::of(AuthFailure::Kind::store, stored.error().message));
  if (stored.value() && !stored.value()->trimmed().isEmpty()) co_return stored.value()->trimmed();
  const QString id = QStringLiteral("wdc_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  auto saved = co_await store->saveAccountClientDeviceId(id);
  if (!saved) co_return fail(AuthFailure::of(AuthFailure::Kind::store, saved.error().message));
  co_return id;
}

QCoro::Task<QString> AccountDeviceIdentity::nativeDeviceLabel() {
  if (!messenger_) co_return QString();
  MethodCall call{.method = QStringLiteral("getDeviceLabel")};
  const QString channel = QString::fromLatin1(kDeviceIdentityChannel);
  const MethodResult answer = co_await messenger_->invokeMethod(channel, std::move(call));
  if (!answer.isSuccess() || !answer.value().map()) co_return QString();
  std::map<QString, QString> fields;
  for (const auto& [key, value] : *answer.value().map()) {
    if (key.string() && value.string()) fields.emplace(*key.string(), *value.string());
  }
  co_return deviceLabelFromNative(fields);
}

QCoro::Task<QString> AccountDeviceIdentity::suggestedDeviceName() {
  const std::optional<QString> hostOverride = hostName_;
  const std::optional<qint64> build = buildNumber_;
  const QString label = co_await nativeDeviceLabel();
  co_return suggestedDeviceNameFrom(label, hostOverride.value_or(QSysInfo::machineHostName()),
                                    defaultAccountDeviceName(build));
}

}  // namespace wendrake
