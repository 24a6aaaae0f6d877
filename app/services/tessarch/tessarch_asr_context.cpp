/*
 * Builds the blank-separated word list given to speech recognition. Names from the context preview
 * go through a callback that splits them at blanks, strips punctuation and drops most single
 * characters; the conversation then fills the remaining room by way of the terminal term
 * extractor. Both sources feed one collector, which removes duplicates and carries the shared
 * limit. Preview fields that are missing or of another type are skipped, so a partial preview
 * still yields its usable names.
 */
#include "app/services/tessarch/tessarch_asr_context.h"

#include <QRegularExpression>
#include <QSet>

#include "app/services/terminal/terminal_context_extractor.h"

namespace wendrake {

namespace {

// Values of another type than text are skipped: they name nothing a user says.
std::optional<QString> asrCtxTextAt(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// The returned pointer points into the given object and is valid only while that object lives
// unchanged. Null stands for a missing key as well as for a value of another type.
const Json* asrCtxObjectAt(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

const Json* asrCtxListAt(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? &*it : nullptr;
}

struct AsrContextTerms {
  QStringList held;
  QSet<QString> seen;
  bool full() const { return held.size() >= kTessarchAsrContextTerms; }
  // The first spelling wins: after "Prod", a later "prod" is ignored. The limit is not checked
  // here, so callers ask full() before adding.
  void add(const QString& term) {
    const QString key = term.toLower();
    if (seen.contains(key)) return;
    seen.insert(key);
    held.push_back(term);
  }
};

// The piece must not be empty, since its first character is read. "7" and "%" are kept, while "x"
// is dropped.
bool asrCtxSingleKept(const QString& piece) {
  const QChar c = piece.front();
  return c == QLatin1Char('%') || c == QLatin1Char('@') || c == QLatin1Char('$') || c == QLatin1Char('#') ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

}  // namespace

// The signs %, @, $ and # are absent from this set, so a pane id such as "%3" keeps its prefix.
bool TessarchAsrContext::_isTrimPunct(QChar c) {
  static const QString kPunct = QStringLiteral(".,;:!?\"'`()[]{}");
  return kPunct.contains(c);
}

// Strips both ends and leaves the inside alone: "(main)," becomes "main" and "a.b" stays. For
// "..." start runs up to end, and the result is empty.
QString TessarchAsrContext::_stripPunct(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && _isTrimPunct(text[start])) ++start;
  while (end > start && _isTrimPunct(text[end - 1])) --end;
  return text.mid(start, end - start);
}

// The order is a priority, because names harvested late are the ones lost when the limit is
// reached: the current target, then the sessions, then the routine templates. Absent values are
// passed on as nullopt, so the callback must accept them.
void TessarchAsrContext::_harvestPreview(const Json& context,
                                         const std::function<void(const std::optional<QString>&)>& add) {
  if (const Json* target = asrCtxObjectAt(context, "currentTarget")) {
    for (const char* key : {"connectionName", "nodeIp", "activeSession", "activePane"}) add(asrCtxTextAt(*target, key));
  }
  if (const Json* tmux = asrCtxObjectAt(context, "tmuxSnapshot")) {
    if (const Json* sessions = asrCtxListAt(*tmux, "sessions")) {
      for (const Json& session : *sessions) {
        if (!session.is_object()) continue;
        add(asrCtxTextAt(session, "name"));
        if (const Json* window = asrCtxObjectAt(session, "activeWindow")) add(asrCtxTextAt(*window, "name"));
        if (const Json* pane = asrCtxObjectAt(session, "activePane")) add(asrCtxTextAt(*pane, "id"));
      }
    }
  }
  if (const Json* rule = asrCtxObjectAt(context, "parlmothMutationRule")) {
    if (const Json* templates = asrCtxListAt(*rule, "allowedAgentRoutineTemplates")) {
      for (const Json& t : *templates) {
        if (!t.is_object()) continue;
        add(asrCtxTextAt(t, "id"));
        add(asrCtxTextAt(t, "tool"));
      }
    }
  }
}

QString TessarchAsrContext::build(const Json* context, const QStringList& recentTexts) {
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  AsrContextTerms terms;
  const auto addText = [&](const std::optional<QString>& text) {
    if (!text) return;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return;
    for (const QString& raw : trimmed.split(kBlanks, Qt::SkipEmptyParts)) {
      // Checked for each piece, since one name can hold several words and reach the limit midway.
      if (terms.full()) return;
      const QString piece = _stripPunct(raw.trimmed());
      if (piece.size() >= 2 || (piece.size() == 1 && asrCtxSingleKept(piece))) terms.add(piece);
    }
  };
  if (context) _harvestPreview(*context, addText);
  if (!terms.full()) {
    QStringList kept;
    for (const QString& text : recentTexts) {
      const QString t = text.trimmed();
      if (!t.isEmpty()) kept.push_back(t);
    }
    const QString joined = kept.join(QLatin1Char('\n'));
    if (!joined.isEmpty()) {
      // The extractor is asked for no more than the free places: with 30 terms held it gets 50.
      // Terms already held are dropped by add, so the final list can stay below the limit.
      const TerminalContextExtractor extractor(kTessarchAsrContextTerms - int(terms.held.size()));
      for (const QString& raw : extractor.extract(joined).split(QLatin1Char(' '))) {
        if (terms.full()) break;
        const QString piece = raw.trimmed();
        // Extracted terms are added as they come, without the punctuation and length filters used
        // for preview names.
        if (!piece.isEmpty()) terms.add(piece);
      }
    }
  }
  return terms.held.join(QLatin1Char(' '));
}

}  // namespace wendrake
