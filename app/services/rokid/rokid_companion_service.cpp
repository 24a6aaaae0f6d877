/*
 * Builds a card from the first unseen attention item or from a finished reply, hands it to
 * pushCard in a spawned task and returns the same card to the caller. Since pushCard and connect
 * complete without doing anything, the returned card is the visible result. lastCardId_ stops one
 * item from making a card twice in a row, and voiceTurn_ lets a single reply through. The
 * diagnostics half is independent of the cards: it reads a JSON object and picks one hint for the
 * user.
 */
#include "app/services/rokid/rokid_companion_service.h"

#include "app/models/attention_item.h"
#include "app/services/tessarch/tessarch_models.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

QString rokidCardText(const QString& text) {
  const QString t = text.trimmed();
  // The limit counts UTF-16 units after trimming, and the ellipsis comes on top: 75 units become
  // 60 plus "…", 61 in all, while exactly 60 stay unchanged.
  return t.size() > kRokidCardTextLength ? t.left(kRokidCardTextLength) + QStringLiteral("…") : t;
}

// Not the opposite of rokidIsFalse: a missing key or a value that is not a boolean makes both
// return false, so an unknown fact triggers neither kind of hint.
bool rokidIsTrue(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

bool rokidIsFalse(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_boolean() && !it->get<bool>();
}

}  // namespace

QCoro::Task<void> RokidCompanionService::setEnabled(bool value) {
  if (value == enabled_) co_return;
  enabled_ = value;
  const QString line = QStringLiteral("setEnabled(%1) skipped (non-Android host)").arg(value ? "true" : "false");
  log_.push_back(line);
  consoleLog(u"RokidCompanion", line, LogLevel::debug);
}

std::optional<RokidCard> RokidCompanionService::onAttention(const QList<AttentionItem>& items) {
  // Returns before touching lastCardId_, so an item already shown before switching off makes no
  // second card after switching on again.
  if (!enabled_) return std::nullopt;
  const auto first = std::find_if(items.cbegin(), items.cend(), [](const AttentionItem& i) { return !i.seenAt; });
  if (first == items.cend()) {
    // With nothing unseen the memory is cleared, so an item that becomes unseen again later gets a
    // new card even if it was the last one shown.
    lastCardId_.reset();
    return std::nullopt;
  }
  if (lastCardId_ == first->id) return std::nullopt;
  lastCardId_ = first->id;
  const std::optional<QString> title = first->paneTitle();
  const QString paneTitle = title ? title->trimmed() : QString();
  RokidCard card{
      .text = rokidCardText(first->lastMessage().value_or(QString())),
      .cardId = first->id,
      .title = first->eventLabel(),
      .subtitle = paneTitle.isEmpty() ? first->sessionName : paneTitle,
  };
  // pushCard takes its strings by value, so the task owns its copies and the card can be returned
  // while the task is still pending.
  spawn(pushCard(card.text, card.cardId, card.title, card.subtitle), "rokid card");
  return card;
}

std::optional<RokidCard> RokidCompanionService::onMessages(const QList<TessarchConversationMessage>& messages) {
  if (!voiceTurn_ || messages.isEmpty()) return std::nullopt;
  const TessarchConversationMessage& last = messages.back();
  if (last.fromUser || last.status != QLatin1String("complete")) return std::nullopt;
  // Cleared before the card is made, so one voice turn yields at most one reply card; a last
  // message that is still incomplete leaves the turn waiting.
  voiceTurn_ = false;
  RokidCard card{last.text.trimmed(), QStringLiteral("rokid-voice-reply"), QStringLiteral("Reply"),
                 QStringLiteral("Tessarch")};
  spawn(pushCard(card.text, card.cardId, card.title, card.subtitle), "rokid reply card");
  return card;
}

QCoro::Task<void> RokidCompanionService::pushCard(QString, QString, QString, QString) { co_return; }

QCoro::Task<void> RokidCompanionService::connect() { co_return; }

Json RokidCompanionService::diagnostics() const {
  Json d = Json::object();
  d["enabled"] = enabled_;
  d["available"] = available_;
  d["platform"] = "other";
  return d;
}

QCoro::Task<Json> RokidCompanionService::getDiagnostics() const { co_return diagnostics(); }

QString RokidCompanionService::summarizeDiagnostics(const Json& d) {
  // The checks run from the most basic obstacle to the last one and the first match wins. The
  // object made by diagnostics() has the platform "other" and therefore ends here.
  if (!d.is_object() || d.value("platform", std::string()) != "android") return QStringLiteral("Rokid glasses are Android-only.");
  if (!rokidIsTrue(d, "enabled")) return QStringLiteral("Turn on Rokid Glasses above.");
  if (rokidIsFalse(d, "armSupported")) return QStringLiteral("This phone can't run the Rokid SDK (no ARM support).");
  if (rokidIsFalse(d, "btPermissionGranted") || rokidIsTrue(d, "pendingPermission"))
    return QStringLiteral("Grant the Bluetooth permission, then retry.");
  const auto bonded = d.find("bondedGlasses");
  const QString glasses =
      bonded != d.end() && bonded->is_string() ? QString::fromStdString(bonded->get<std::string>()) : QString();
  if (bonded == d.end() || glasses == QLatin1String("none") || glasses == QLatin1String("unknown"))
    return QStringLiteral("No Rokid glasses paired — pair them in Android Bluetooth settings.");
  if (glasses == QLatin1String("permission_denied")) return QStringLiteral("Bluetooth permission needed to see paired glasses.");
  // Either link is enough to count as connected; the hint appears only when neither flag is a true
  // boolean.
  if (!rokidIsTrue(d, "cxrConnected") && !rokidIsTrue(d, "bluetoothConnected"))
    return QStringLiteral("Paired (%1) but not connected yet — make sure the glasses are on and not held by the Rokid app.")
        .arg(glasses);
  return QStringLiteral("Connected to %1 ✓").arg(glasses);
}

}  // namespace wendrake
