#pragma once
// The vocabulary of the session recorder: one base type and one type per event kind.
// An event has three forms: the timeline line object (data keys at the top level),
// its one-line text, and the upload form {"ts", "type", "data"}.
//
// Typed text ("text" of "input.keys" and "input.commit") may hold passwords, and
// dictated text (the transcripts of "input.asr.partial", "input.asr.final" and
// "input.asr.corrected", the "finalText" sent) is typed text spoken, so by default
// every form carries only the length and kind of each ("textLength", "textKind";
// "recognizedLength", "editedKind", "finalTextLength", ...); the recorder asks for
// the text itself only when the user opted in.

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake {

// Whether a form may carry typed text as typed.
enum class TypedText { redacted, captured };

// "printable", "control" (every character a control character) or "mixed".
QString typedTextKind(const QString& text);

class RecordingEvent {
 public:
  RecordingEvent(qint64 ts, QString type) : ts_(ts), type_(std::move(type)) {}
  virtual ~RecordingEvent() = default;

  qint64 ts() const { return ts_; }  // wall clock, microseconds since the Unix epoch
  const QString& type() const { return type_; }
  // True for kinds whose data holds typed text.
  virtual bool carriesTypedText() const { return false; }

  // {"ts", "type", then the data keys}. A data key named "type" is written "netType",
  // so it never overwrites the line's type.
  Json toJson(TypedText text = TypedText::redacted) const;
  // toJson as compact text, without the line feed.
  std::string toLine(TypedText text = TypedText::redacted) const;
  // {"ts", "type", "data"}: the form sent to the hub and mirrored to the phone log.
  Json toUploadJson(TypedText text = TypedText::redacted) const;

  // The kind's data, keys in the kind's order.
  virtual Json _dataToJson(TypedText text) const = 0;

 private:
  qint64 ts_;
  QString type_;
};

class SessionStartEvent final : public RecordingEvent {
 public:
  SessionStartEvent(qint64 ts, QString connectionId, std::optional<QString> sessionName, std::optional<QString> paneId);
  Json _dataToJson(TypedText) const override;

 private:
  QString connectionId_;
  std::optional<QString> sessionName_, paneId_;
};

class SessionEndEvent final : public RecordingEvent {
 public:
  // eventCounts: an object from event type to count.
  SessionEndEvent(qint64 ts, qint64 durationMs, Json eventCounts);
  Json _dataToJson(TypedText) const override;

 private:
  qint64 durationMs_;
  Json eventCounts_;
};

class InputKeysEvent final : public RecordingEvent {
 public:
  InputKeysEvent(qint64 ts, QString text, QString paneId, QString source = QStringLiteral("keyboard"));
  bool carriesTypedText() const override { return true; }
  Json _dataToJson(TypedText text) const override;

 private:
  QString text_, paneId_, source_;
};

class InputCommitEvent final : public RecordingEvent {
 public:
  InputCommitEvent(qint64 ts, QString text, QString paneId, QString source, bool pressEnter,
                   std::optional<QString> paneKey, QString connectionId, QString inputIntentId);
  bool carriesTypedText() const override { return true; }
  Json _dataToJson(TypedText text) const override;

 private:
  QString text_, paneId_, source_;
  bool pressEnter_;
  std::optional<QString> paneKey_;
  QString connectionId_, inputIntentId_;
};

class InputSpecialEvent final : public RecordingEvent {
 public:
  InputSpecialEvent(qint64 ts, QString key, QString paneId);
  Json _dataToJson(TypedText) const override;

 private:
  QString key_, paneId_;
};

class InputAsrStartEvent final : public RecordingEvent {
 public:
  // contextTerms: the context text split at blanks.
  InputAsrStartEvent(qint64 ts, QString paneId, const std::optional<QString>& context,
                     std::optional<QString> serverEndpoint = std::nullopt,
                     std::optional<QString> audioFile = std::nullopt);
  Json _dataToJson(TypedText) const override;

 private:
  QString paneId_;
  QStringList contextTerms_;
  std::optional<QString> serverEndpoint_, audioFile_;
};

class InputAsrPartialEvent final : public RecordingEvent {
 public:
  InputAsrPartialEvent(qint64 ts, QString text, qint64 elapsedMs);
  bool carriesTypedText() const override { return true; }
  Json _dataToJson(TypedText mode) const override;

 private:
  QString text_;
  qint64 elapsedMs_;
};

class InputAsrFinalEvent final : public RecordingEvent {
 public:
  InputAsrFinalEvent(qint64 ts, QString text, qint64 totalDurationMs, std::optional<QString> serverUsed = std::nullopt);
  bool carriesTypedText() const override { return true; }
  Json _dataToJson(TypedText mode) const override;

 private:
  QString text_;
  qint64 totalDurationMs_;
  std::optional<QString> serverUsed_;
};

class InputAsrCorrectedEvent final : public RecordingEvent {
 public:
  // The edit distance is computed here (Levenshtein, over UTF-16 units).
  InputAsrCorrectedEvent(qint64 ts, QString recognized, QString edited);
  bool carriesTypedText() const override { return true; }
  Json _dataToJson(TypedText mode) const override;
  static qint64 levenshtein(const QString& a, const QString& b);

 private:
  QString recognized_, edited_;
  qint64 editDistance_;
};

class InputAsrSentEvent final : public RecordingEvent {
 public:
  InputAsrSentEvent(qint64 ts, QString finalText, QString sendMethod, QString paneId,
                    std::optional<QString> paneKey = std::nullopt, std::optional<QString> connectionId = std::nullopt);
  bool carriesTypedText() const override { return true; }
  Json _dataToJson(TypedText mode) const override;

 private:
  QString finalText_, sendMethod_, paneId_;
  std::optional<QString> paneKey_, connectionId_;
};

class NavPaneSwitchEvent final : public RecordingEvent {
 public:
  NavPaneSwitchEvent(qint64 ts, std::optional<QString> fromPane, QString toPane, QString via,
                     QStringList queueSnapshot = {}, Json queueItems = Json::array());
  Json _dataToJson(TypedText) const override;

 private:
  std::optional<QString> fromPane_;
  QString toPane_, via_;
  QStringList queueSnapshot_;
  Json queueItems_;
};

class NavPaneSwitchFailedEvent final : public RecordingEvent {
 public:
  NavPaneSwitchFailedEvent(qint64 ts, std::optional<QString> fromPane, QString requestedPane,
                           std::optional<QString> actualPane, QString via, QString reason);
  Json _dataToJson(TypedText) const override;

 private:
  std::optional<QString> fromPane_;
  QString requestedPane_;
  std::optional<QString> actualPane_;
  QString via_, reason_;
};

class NavWindowSwitchEvent final : public RecordingEvent {
 public:
  NavWindowSwitchEvent(qint64 ts, std::optional<qint64> fromWindow, qint64 toWindow, QString sessionName);
  Json _dataToJson(TypedText) const override;

 private:
  std::optional<qint64> fromWindow_;
  qint64 toWindow_;
  QString sessionName_;
};

class NavSessionSwitchEvent final : public RecordingEvent {
 public:
  NavSessionSwitchEvent(qint64 ts, std::optional<QString> fromSession, QString toSession);
  Json _dataToJson(TypedText) const override;

 private:
  std::optional<QString> fromSession_;
  QString toSession_;
};

class UiScrollEvent final : public RecordingEvent {
 public:
  UiScrollEvent(qint64 ts, qint64 offset, bool attached, QString paneId);
  Json _dataToJson(TypedText) const override;

 private:
  qint64 offset_;
  bool attached_;
  QString paneId_;
};

class StateAttentionEvent final : public RecordingEvent {
 public:
  StateAttentionEvent(qint64 ts, QStringList queueIds, Json rankingFactors = Json::object());
  Json _dataToJson(TypedText) const override;

 private:
  QStringList queueIds_;
  Json rankingFactors_;
};

class SystemNetworkEvent final : public RecordingEvent {
 public:
  // networkType: "ws." or "termgap." followed by the client's diagnostic name.
  SystemNetworkEvent(qint64 ts, QString networkType, qint64 latencyMs);
  Json _dataToJson(TypedText) const override;

 private:
  QString networkType_;
  qint64 latencyMs_;
};

class AssetSlateEvent final : public RecordingEvent {
 public:
  AssetSlateEvent(qint64 ts, QString slateId, QString paneKey, Json candidates, std::vector<qint64> rankedIndices,
                  std::vector<qint64> displayedIndices, QString source, QString model, Json context = Json::object());
  Json _dataToJson(TypedText) const override;

 private:
  QString slateId_, paneKey_;
  Json candidates_;
  std::vector<qint64> rankedIndices_, displayedIndices_;
  QString source_, model_;
  Json context_;
};

class UnknownEvent final : public RecordingEvent {
 public:
  // The data is `raw` without its "ts" and "type" entries.
  UnknownEvent(qint64 ts, QString type, const Json& raw);
  Json _dataToJson(TypedText) const override { return data_; }

 private:
  Json data_;
};

}  // namespace wendrake
