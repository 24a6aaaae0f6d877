#include "app/services/deep_link/oauth_attempts.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace wendrake {

namespace {

QString oauthRandomText(int bytes) {
  QByteArray raw(bytes, Qt::Uninitialized);
  // The system generator draws from the operating system's secure source.
  for (char& c : raw) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

OAuthAttempts& OAuthAttempts::instance() {
  static OAuthAttempts attempts;
  return attempts;
}

OAuthAttempt OAuthAttempts::begin() {
  OAuthAttempt attempt{oauthRandomText(24), oauthRandomText(48), QString()};
  attempt.codeChallenge = QString::fromLatin1(
      QCryptographicHash::hash(attempt.codeVerifier.toLatin1(), QCryptographicHash::Sha256)
          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  pending_[attempt.state] = Pending{attempt.codeVerifier, Clock::current().monotonic()};
  return attempt;
}

std::optional<QString> OAuthAttempts::take(const std::optional<QString>& state) {
  if (!state) return std::nullopt;
  auto it = pending_.find(*state);
  if (it == pending_.end()) return std::nullopt;
  const Pending pending = it->second;
  pending_.erase(it);
  if (Clock::current().monotonic() - pending.startedAt > kLifetime) return std::nullopt;
  return pending.verifier;
}

}  // namespace wendrake
