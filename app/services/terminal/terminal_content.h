#pragma once
// One mirrored pane's screen as an immutable snapshot, with its row deltas, the
// engine that applies them, and the polling service's published state.
//
// A TerminalContent is a handle over shared immutable data: copying it copies the
// handle, so copies are the same instance, and == tells instances apart (two
// contents built from equal fields are different frames). Consumers compare the
// fields that matter to them.

#include <atomic>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/models/terminal_io_mode.h"
#include "app/services/terminal/terminal_link_candidate.h"
#include "runtime/core/result.h"
#include "runtime/json/json.h"

namespace wendrake {

// Every field of a content, in declared order, with the defaults producers rely on.
struct TerminalContentFields {
  QString connectionId;
  QString content;  // visible rows joined by "\n", with their SGR sequences
  qint64 latency = 0;
  int paneWidth = 80;
  int paneHeight = 24;
  QString paneMode;  // "copy..." while the pane is in copy mode
  int cursorX = 0;
  int cursorY = 0;
  bool cursorVisible = true;
  bool alternateOn = false;
  bool bracketedPasteOn = false;
  bool mouseReportingOn = false;
  std::optional<QString> paneId;
  std::optional<QString> terminalStreamEpoch;
  qint64 terminalSeq = 0;
  qint64 journalEnd = 0;
  std::optional<QString> scrollbackHistory;  // rows above the screen, oldest first
  std::optional<QList<TerminalLinkCandidate>> terminalLinks;
  qint64 attachGeneration = 0;
  bool fromCache = false;
  // A virtualised scrollback slice; only daemon state frames and the daemon's
  // screen cache fill these.
  QString scrollbackMode = QStringLiteral("auto");
  qint64 rowsFromBottom = 0;
  qint64 historySize = 0;
  qint64 sliceStartLine = 0;
  qint64 sliceEndLine = 0;
  QString contentHash;
};

// A field of copyWith that can also be cleared: left out keeps the old value,
// std::nullopt clears it, a value replaces it.
template <class T>
struct ClearableUpdate {
  ClearableUpdate() = default;
  ClearableUpdate(std::nullopt_t) : given(true) {}  // NOLINT: implicit by design
  ClearableUpdate(T v) : given(true), value(std::move(v)) {}  // NOLINT
  ClearableUpdate(std::optional<T> v) : given(true), value(std::move(v)) {}  // NOLINT
  bool given = false;
  std::optional<T> value;
};

// The values copyWith may change. A value left out, or given as none, keeps the old
// one, except for the three ClearableUpdate fields. journalEnd and the slice fields
// are always copied.
struct TerminalContentUpdate {
  std::optional<QString> connectionId;
  std::optional<QString> content;
  std::optional<qint64> latency;
  std::optional<int> paneWidth;
  std::optional<int> paneHeight;
  std::optional<QString> paneMode;
  std::optional<int> cursorX;
  std::optional<int> cursorY;
  std::optional<bool> cursorVisible;
  std::optional<bool> alternateOn;
  std::optional<bool> bracketedPasteOn;
  std::optional<bool> mouseReportingOn;
  std::optional<QString> paneId;
  ClearableUpdate<QString> terminalStreamEpoch;
  std::optional<qint64> terminalSeq;
  ClearableUpdate<QString> scrollbackHistory;
  ClearableUpdate<QList<TerminalLinkCandidate>> terminalLinks;
  std::optional<qint64> attachGeneration;
  std::optional<bool> fromCache;
};

struct TerminalContent {
  TerminalContent();  // an empty 80 x 24 screen
  explicit TerminalContent(TerminalContentFields fields);

  const TerminalContentFields& fields() const { return *data_; }
  const TerminalContentFields* operator->() const { return data_.get(); }

  const QString& connectionId() const { return data_->connectionId; }
  const QString& content() const { return data_->content; }
  qint64 latency() const { return data_->latency; }
  int paneWidth() const { return data_->paneWidth; }
  int paneHeight() const { return data_->paneHeight; }
  const QString& paneMode() const { return data_->paneMode; }
  int cursorX() const { return data_->cursorX; }
  int cursorY() const { return data_->cursorY; }
  bool cursorVisible() const { return data_->cursorVisible; }
  bool alternateOn() const { return data_->alternateOn; }
  bool bracketedPasteOn() const { return data_->bracketedPasteOn; }
  bool mouseReportingOn() const { return data_->mouseReportingOn; }
  const std::optional<QString>& paneId() const { return data_->paneId; }
  const std::optional<QString>& terminalStreamEpoch() const { return data_->terminalStreamEpoch; }
  qint64 terminalSeq() const { return data_->terminalSeq; }
  qint64 journalEnd() const { return data_->journalEnd; }
  const std::optional<QString>& scrollbackHistory() const { return data_->scrollbackHistory; }
  const std::optional<QList<TerminalLinkCandidate>>& terminalLinks() const { return data_->terminalLinks; }
  qint64 attachGeneration() const { return data_->attachGeneration; }
  bool fromCache() const { return data_->fromCache; }
  const QString& scrollbackMode() const { return data_->scrollbackMode; }
  qint64 rowsFromBottom() const { return data_->rowsFromBottom; }
  qint64 historySize() const { return data_->historySize; }
  qint64 sliceStartLine() const { return data_->sliceStartLine; }
  qint64 sliceEndLine() const { return data_->sliceEndLine; }
  const QString& contentHash() const { return data_->contentHash; }

  // A new content (a new instance) with the given values; strings and lists are
  // shared with this one, not copied.
  TerminalContent copyWith(const TerminalContentUpdate& update) const;

  // Whether the text is the daemon's placeholder screen of a pane another device
  // holds (`isInternalLeasePlaceholderContent`), and how many "\n" it holds. Every
  // stage a frame passes asks these, so one pass over the text works out both, the
  // first time either is asked, and the instance keeps them; copyWith keeps them
  // while the text stays the same.
  bool isLeasePlaceholderScreen() const;
  qsizetype lineBreakCount() const;

  // A "virtualized" slice of the normal screen with a pane id, a content hash and
  // a non-inverted line range: the screen's slice cache keys on such contents only.
  bool hasVirtualizedSliceIdentity() const;

  bool operator==(const TerminalContent& other) const { return data_ == other.data_; }

 private:
  // The fields, and what the pass over their text found: line breaks times two plus
  // the placeholder flag, or -1 until the pass ran (one atomic, never torn).
  struct Data : TerminalContentFields {
    mutable std::atomic<qint64> textFacts{-1};
  };
  static std::shared_ptr<const Data> makeData(TerminalContentFields fields, qint64 textFacts = -1);
  explicit TerminalContent(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  qint64 textFacts() const;
  std::shared_ptr<const Data> data_;
};

struct TerminalRowDelta {
  int y = 0;  // visible row, 0 at the top
  QString text;

  // "y" must be a number (truncated); "text" is empty when absent or null. Any
  // other shape of "y" fails.
  static Result<TerminalRowDelta, QString> fromJson(const Json& map);
  Json toJson() const;
  bool operator==(const TerminalRowDelta&) const = default;
};

// The hub client's row operations. Never fail: rows out of range are padded or
// skipped.
struct TerminalSyncEngine {
  // The text with each delta's row replaced in list order (a later delta wins);
  // rows below the end are padded with empty rows, negative rows skipped.
  static QString applyDelta(const QString& text, const QList<TerminalRowDelta>& deltas);
  // The last `rows` rows (all when rows < 1), trailing line feeds ignored; an empty
  // text gives no rows.
  static const QStringList normalizeVisibleLines(const QString& text, int rows);
};

// What the polling service publishes.
struct TerminalPollingState {
  bool isActive = false;
  std::optional<TerminalContent> lastContent;
  std::optional<QDateTime> lastFrameAt;
  std::optional<TerminalIOMode> lastFrameTransport;

  struct Update {
    std::optional<bool> isActive;
    std::optional<TerminalContent> lastContent;
    std::optional<QDateTime> lastFrameAt;
    std::optional<TerminalIOMode> lastFrameTransport;
  };
  // Values left out or none keep the old ones: nothing is cleared back to none.
  TerminalPollingState copyWith(const Update& update) const;

  static const TerminalPollingState& initial();
  bool operator==(const TerminalPollingState&) const = default;
};

}  // namespace wendrake
