#include "app/services/keychain/secure_storage.h"

#include <vector>

#include <QStringDecoder>

#include "app/services/keychain/resilient_secret_store.h"
#include "runtime/json/json.h"

namespace wendrake {
namespace {

constexpr QLatin1StringView kEncodedPrefix("b64:");

QString storageKey(const char* name) { return QString::fromLatin1(name); }

// Strict: only the canonical padded form of the standard alphabet decodes.
std::optional<QByteArray> decodeBase64(QStringView text) {
  const QByteArray ascii = text.toLatin1();
  auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding |
                                                           QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.toBase64(QByteArray::Base64Encoding) != ascii) return std::nullopt;
  return decoded.decoded;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  // A leading byte-order mark is part of the value, not something to drop.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                   QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

SecureResult<void> firstError(const std::vector<SecureResult<void>>& results) {
  for (const auto& result : results) {
    if (!result) return result;
  }
  return {};
}

}  // namespace

SecureStorageService::SecureStorageService(SecureStoreBridge& platform)
    : SecureStorageService(platform, ResilientSecretStore::fallbackEnabledOnThisHost()) {}

SecureStorageService::SecureStorageService(SecureStoreBridge& platform, bool fileFallback,
                                           FileSecretStore* fallbackFile)
    : store_(std::make_unique<ResilientSecretStore>(platform, fileFallback, fallbackFile)) {}

SecureStorageService::~SecureStorageService() = default;

QString SecureStorageService::encodeValue(const QString& value) {
  return kEncodedPrefix + QString::fromLatin1(value.toUtf8().toBase64(QByteArray::Base64Encoding));
}

std::optional<QString> SecureStorageService::decodeValue(const QString& stored) {
  if (!stored.startsWith(kEncodedPrefix)) return stored;
  const auto bytes = decodeBase64(QStringView(stored).mid(kEncodedPrefix.size()));
  if (!bytes) return std::nullopt;
  return decodeUtf8(*bytes);
}

QCoro::Task<SecureResult<std::optional<QString>>> SecureStorageService::readDecoded(QString name) {
  auto stored = co_await store_->read(name);
  if (!stored) co_return fail(stored.error());
  if (!stored.value()) co_return std::optional<QString>();
  auto decoded = decodeValue(*stored.value());
  if (!decoded) {
    co_return fail(SecureStorageError{SecureStorageError::Kind::format,
                                      QStringLiteral("\"%1\" holds a value that does not decode").arg(name)});
  }
  co_return decoded;
}

QCoro::Task<SecureResult<void>> SecureStorageService::saveAccountRefreshToken(QString token) {
  co_return co_await store_->write(storageKey(kAccountRefreshToken), encodeValue(token));
}

QCoro::Task<SecureResult<std::optional<QString>>> SecureStorageService::getAccountRefreshToken() {
  co_return co_await readDecoded(storageKey(kAccountRefreshToken));
}

QCoro::Task<SecureResult<void>> SecureStorageService::deleteAccountRefreshToken() {
  co_return co_await store_->remove(storageKey(kAccountRefreshToken));
}

QCoro::Task<SecureResult<void>> SecureStorageService::saveAccountSessionMetadata(QString accountId, QString deviceId,
                                                                                 QString familyId, QString username) {
  Json object = Json::object();
  object["account_id"] = accountId.toStdString();
  object["device_id"] = deviceId.toStdString();
  object["family_id"] = familyId.toStdString();
  object["username"] = username.toStdString();
  co_return co_await store_->write(storageKey(kAccountSessionMetadata),
                                   encodeValue(QString::fromUtf8(json::dumpBytes(object))));
}

QCoro::Task<SecureResult<std::optional<std::map<QString, QString>>>>
SecureStorageService::getAccountSessionMetadata() {
  using Metadata = std::optional<std::map<QString, QString>>;
  auto stored = co_await store_->read(storageKey(kAccountSessionMetadata));
  if (!stored) co_return fail(stored.error());
  if (!stored.value()) co_return Metadata();
  const auto text = decodeValue(*stored.value());
  if (!text) co_return Metadata();
  const auto parsed = json::parse(text->toUtf8());
  if (!parsed || !parsed->is_object()) co_return Metadata();
  std::map<QString, QString> out;
  for (const auto& [name, value] : parsed->items()) {
    if (auto member = json::asQString(value)) out.insert_or_assign(QString::fromStdString(name), *member);
  }
  co_return Metadata(std::move(out));
}

QCoro::Task<SecureResult<void>> SecureStorageService::deleteAccountSessionMetadata() {
  co_return co_await store_->remove(storageKey(kAccountSessionMetadata));
}

QCoro::Task<SecureResult<void>> SecureStorageService::deleteAccountAuth() {
  // Tasks start running when made, so both deletions are under way before the first wait.
  auto token = deleteAccountRefreshToken();
  auto metadata = deleteAccountSessionMetadata();
  std::vector<SecureResult<void>> results;
  results.push_back(co_await std::move(token));
  results.push_back(co_await std::move(metadata));
  co_return firstError(results);
}

QCoro::Task<SecureResult<void>> SecureStorageService::saveAccountClientDeviceId(QString id) {
  co_return co_await store_->write(storageKey(kAccountClientDeviceId), encodeValue(id));
}

QCoro::Task<SecureResult<std::optional<QString>>> SecureStorageService::getAccountClientDeviceId() {
  co_return co_await readDecoded(storageKey(kAccountClientDeviceId));
}

QCoro::Task<SecureResult<void>> SecureStorageService::saveGatewayToken(QString token) {
  co_return co_await store_->write(storageKey(kGatewayToken), encodeValue(token));
}

QCoro::Task<SecureResult<std::optional<QString>>> SecureStorageService::getGatewayToken() {
  co_return co_await readDecoded(storageKey(kGatewayToken));
}

QCoro::Task<SecureResult<void>> SecureStorageService::deleteGatewayToken() {
  co_return co_await store_->remove(storageKey(kGatewayToken));
}

QCoro::Task<SecureResult<void>> SecureStorageService::saveDeviceControlTestPassword(QString password) {
  co_return co_await store_->write(storageKey(kDeviceControlTestPassword), encodeValue(password));
}

QCoro::Task<SecureResult<std::optional<QString>>> SecureStorageService::getDeviceControlTestPassword() {
  co_return co_await readDecoded(storageKey(kDeviceControlTestPassword));
}

QCoro::Task<SecureResult<void>> SecureStorageService::deletePassword(QString connectionId) {
  co_return co_await store_->remove(storageKey(kPasswordPrefix) + connectionId);
}

QCoro::Task<SecureResult<void>> SecureStorageService::deleteConnectionSecretsFor(QString connectionId) {
  std::optional<SecureResult<void>> firstFailure;
  for (const char* prefix : {kPasswordPrefix, kPrivateKeyPrefix, kPassphrasePrefix}) {
    SecureResult<void> removed = co_await store_->remove(storageKey(prefix) + connectionId);
    if (!removed && !firstFailure) firstFailure = std::move(removed);
  }
  if (firstFailure) co_return std::move(*firstFailure);
  co_return SecureResult<void>{};
}

QCoro::Task<SecureResult<void>> SecureStorageService::deleteConnectionSecrets() {
  auto all = co_await store_->readAll();
  if (!all) co_return fail(all.error());
  std::vector<QCoro::Task<SecureResult<void>>> deletions;
  for (const auto& [name, value] : all.value()) {
    if (name.startsWith(QLatin1String(kPasswordPrefix)) || name.startsWith(QLatin1String(kPrivateKeyPrefix)) ||
        name.startsWith(QLatin1String(kPassphrasePrefix))) {
      deletions.push_back(store_->remove(name));
    }
  }
  deletions.push_back(deleteGatewayToken());
  std::vector<SecureResult<void>> results;
  for (auto& deletion : deletions) results.push_back(co_await std::move(deletion));
  co_return firstError(results);
}

}  // namespace wendrake
