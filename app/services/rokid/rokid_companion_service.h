#pragma once
// The companion of Rokid AR glasses: it turns the fleet's first unseen attention
// item and the assistant's reply to a glasses voice turn into short cards. The
// glasses and their kit are reached only on Android; on this host the service keeps
// its bookkeeping, sends nothing anywhere, and its diagnostics say so.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "runtime/json/json.h"

namespace wendrake {

struct AttentionItem;
struct TessarchConversationMessage;

inline constexpr int kRokidCardTextLength = 60;

struct RokidCard {
  QString text;
  QString cardId;
  QString title;
  QString subtitle;
  bool operator==(const RokidCard&) const = default;
};

class RokidCompanionService {
 public:
  RokidCompanionService() = default;

  bool enabled() const { return enabled_; }
  bool available() const { return available_; }
  const std::optional<QString>& lastCardId() const { return lastCardId_; }
  bool voiceTurnActive() const { return voiceTurn_; }

  // Logs one line per change of the value (there are no glasses to switch here).
  QCoro::Task<void> setEnabled(bool value);
  // Remembers the first unseen item and makes its card; none when it was shown already.
  std::optional<RokidCard> onAttention(const QList<AttentionItem>& items);
  // While a glasses voice turn waits: the card of the completed reply that ends it.
  std::optional<RokidCard> onMessages(const QList<TessarchConversationMessage>& messages);
  // Nothing on this host.
  QCoro::Task<void> pushCard(QString text, QString cardId, QString title, QString subtitle);
  QCoro::Task<void> connect();
  // {"enabled", "available", "platform": "other"}.
  QCoro::Task<Json> getDiagnostics() const;
  Json diagnostics() const;
  // One line for the user about the glasses link.
  static QString summarizeDiagnostics(const Json& diagnostics);

  // The developer-log lines written so far, oldest first.
  const QStringList& logLines() const { return log_; }

 private:
  bool enabled_ = false;
  bool available_ = false;
  std::optional<QString> lastCardId_;
  bool voiceTurn_ = false;  // nothing on this host starts one
  QStringList log_;
};

}  // namespace wendrake
