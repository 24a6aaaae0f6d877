/*
 * Scores the words of a terminal text and keeps the best ones. extract strips escape sequences,
 * cuts the text into rows and has tokenize turn each row into tokens, which are scored by
 * closeness to the last row, by the kind of row and by spelling patterns. Scores collect under the
 * lower-cased term; after ranking, a second pass over the tokens picks the spelling to output.
 * Lexicon terms then go in front and the list is cut to maxTerms_. The word set and patterns are
 * shared by all calls and constant once built, so no call leaves state for the next.
 */
#include "app/services/terminal/terminal_context_extractor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <QRegularExpression>
#include <QSet>

namespace wendrake {

namespace {

// Entries must be lower case and Latin-1: extract looks up the lower-cased token, so an entry with
// a capital would never match. Only whole tokens are compared, so "errors" is dropped while
// "errors.log" stays.
const char* const kContextStopWords[] = {
    "the", "be", "to", "of", "and", "a", "in", "that", "have", "i", "it", "for", "not", "on", "with", "he", "as",
    "you", "do", "at", "this", "but", "his", "by", "from", "they", "we", "say", "her", "she", "or", "an", "will",
    "my", "one", "all", "would", "there", "their", "what", "so", "up", "out", "if", "about", "who", "get", "which",
    "go", "me", "when", "make", "can", "like", "time", "no", "just", "him", "know", "take", "people", "into", "year",
    "your", "good", "some", "could", "them", "see", "other", "than", "then", "now", "look", "only", "come", "its",
    "over", "think", "also", "back", "after", "use", "two", "how", "our", "work", "first", "well", "way", "even",
    "new", "want", "because", "any", "these", "give", "day", "most", "us", "is", "are", "was", "were", "been", "has",
    "had", "did", "does", "doing", "done", "should", "may", "might", "must", "shall", "need", "needs", "needed",
    "let", "lets", "went", "going", "goes", "gone", "came", "coming", "comes", "got", "getting", "gets", "made",
    "making", "makes", "said", "saying", "says", "took", "taking", "takes", "seen", "seeing", "sees", "put", "puts",
    "found", "finding", "finds", "gave", "giving", "gives", "tell", "told", "telling", "tells", "ask", "asked",
    "asking", "asks", "seem", "seemed", "seems", "seeming", "feel", "felt", "feels", "feeling", "try", "tried",
    "tries", "trying", "leave", "left", "leaves", "leaving", "call", "called", "calls", "calling", "keep", "kept",
    "keeps", "keeping", "turn", "turned", "turns", "turning", "start", "started", "starts", "starting", "show",
    "showed", "shows", "showing", "hear", "heard", "hears", "hearing", "play", "played", "plays", "playing", "run",
    "ran", "runs", "running", "move", "moved", "moves", "moving", "live", "lived", "lives", "living", "believe",
    "believed", "believes", "believing", "bring", "brought", "brings", "bringing", "happen", "happened", "happens",
    "happening", "stand", "stood", "stands", "standing", "lose", "lost", "loses", "losing", "pay", "paid", "pays",
    "paying", "meet", "met", "meets", "meeting", "include", "included", "includes", "including", "continue",
    "continued", "continues", "continuing", "set", "sets", "setting", "learn", "learned", "learns", "learning",
    "change", "changed", "changes", "changing", "lead", "led", "leads", "leading", "understand", "understood",
    "understands", "understanding", "watch", "watched", "watches", "watching", "follow", "followed", "follows",
    "following", "stop", "stopped", "stops", "stopping", "create", "created", "creates", "creating", "speak",
    "spoke", "speaks", "speaking", "read", "reads", "reading", "allow", "allowed", "allows", "allowing", "add",
    "added", "adds", "adding", "spend", "spent", "spends", "spending", "grow", "grew", "grows", "growing", "open",
    "opened", "opens", "opening", "walk", "walked", "walks", "walking", "win", "won", "wins", "winning", "offer",
    "offered", "offers", "offering", "remember", "remembered", "remembers", "remembering", "love", "loved", "loves",
    "loving", "consider", "considered", "considers", "considering", "appear", "appeared", "appears", "appearing",
    "buy", "bought", "buys", "buying", "wait", "waited", "waits", "waiting", "serve", "served", "serves", "serving",
    "die", "died", "dies", "dying", "send", "sent", "sends", "sending", "expect", "expected", "expects", "expecting",
    "build", "built", "builds", "building", "stay", "stayed", "stays", "staying", "fall", "fell", "falls", "falling",
    "cut", "cuts", "cutting", "reach", "reached", "reaches", "reaching", "kill", "killed", "kills", "killing",
    "remain", "remained", "remains", "remaining", "suggest", "suggested", "suggests", "suggesting", "raise",
    "raised", "raises", "raising", "pass", "passed", "passes", "passing", "sell", "sold", "sells", "selling",
    "require", "required", "requires", "requiring", "report", "reported", "reports", "reporting", "decide",
    "decided", "decides", "deciding", "pull", "pulled", "pulls", "pulling", "yes", "ok", "error", "errors",
    "warning", "warnings", "info", "debug", "trace", "fatal", "critical", "success", "failed", "failure",
    "successes", "fail", "fails", "class", "extends", "implements", "import", "export", "return", "void", "const",
    "var", "dynamic", "static", "async", "await", "future", "stream", "widget", "state", "override", "super", "null",
    "true", "false", "else", "while", "switch", "case", "break", "catch", "finally", "throw", "throws", "typedef",
    "enum", "mixin", "abstract", "sealed", "base", "interface", "late", "optional", "named", "positional",
    "factory", "operator", "part", "deferred", "library", "external",
};

// Built once per process on first use.
struct ContextPatterns {
  QSet<QString> stopWords;
  // The second alternative takes ESC [ sequences up to their final character: in ESC[31m, "31" is
  // the parameter part and "m" the end. "[" lies just past "Z", so it does not match the first
  // alternative, which would leave "31m" in the text.
  QRegularExpression ansi{QStringLiteral("\\x1B(?:[@-Z\\-_]|\\[[0-?]*[ -/]*[@-~])")};
  QRegularExpression indented{QStringLiteral("^(  |\\t)")};
  // "\s" is Unicode white space; these patterns use no "\d" or "\w".
  QRegularExpression prompt{QStringLiteral("(^|\\s)[$#>]\\s"), QRegularExpression::UseUnicodePropertiesOption};
  QRegularExpression whitespace{QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption};
  QRegularExpression url{QStringLiteral("^https?://\\S+"), QRegularExpression::UseUnicodePropertiesOption};
  QRegularExpression hasAlnum{QStringLiteral("[A-Za-z0-9]")};
  QRegularExpression incomplete{QStringLiteral("^[a-z]+\\)|^[a-z]+\\.$")};
  QRegularExpression special{QStringLiteral("[@#%&*+=:?!<>|~\\\\$\\[\\]{}()]")};
  QRegularExpression path{QStringLiteral("[/.]")};
  // "\d" and "\w" stay ASCII, as without the Unicode option.
  QRegularExpression flag{QStringLiteral("^--[\\w-]+$|^-[a-zA-Z]+$")};
  // Tests the shape only, one to three digits per group, and is open at the end, so an address
  // followed by a port matches too.
  QRegularExpression ip{QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}")};
  // Finds digits, a dot and digits anywhere in a token, which includes addresses.
  // contextSplitCodeToken also relies on it to keep such tokens in one piece.
  QRegularExpression version{QStringLiteral("v?\\d+\\.\\d+")};
  QRegularExpression digits{QStringLiteral("\\d")};
  QRegularExpression pascal{QStringLiteral("^[A-Z][a-z]+[A-Z]")};
  QRegularExpression camel{QStringLiteral("^[a-z]+[A-Z]")};
  QRegularExpression snake{QStringLiteral("^[a-zA-Z0-9]+_[a-zA-Z0-9]+")};
  QRegularExpression kebab{QStringLiteral("^[a-zA-Z0-9]+-[a-zA-Z0-9]+")};
  QRegularExpression allCaps{QStringLiteral("^[A-Z][A-Z0-9_]+$")};
  QRegularExpression extension{QStringLiteral("^[a-zA-Z0-9]+$")};

  ContextPatterns() {
    for (const char* word : kContextStopWords) stopWords.insert(QString::fromLatin1(word));
  }
};

// The language runs the initialiser of a function-local static once, even when several threads
// make the first call together.
const ContextPatterns& contextPatterns() {
  static const ContextPatterns patterns;
  return patterns;
}

bool contextIsPunctuation(QChar c) {
  static const QString kMarks = QStringLiteral(",.;:!?\"'`)([]{}");
  // "/", "-", "$" and "#" are not in the list, so tokenize leaves the front of paths and flags
  // alone. The dot is, so "./run" becomes "/run".
  return kMarks.contains(c);
}

// Splits a dotted name into its parts but keeps something that looks like a file name: "main.cpp"
// stays whole, "foo.controller" gives two parts because "controller" is longer than five
// characters, and "a.b.c" gives three.
QStringList contextSplitOnDots(const QString& part) {
  const qsizetype dots = part.count(u'.');
  if (dots == 0) return {part};
  if (dots == 1) {
    const qsizetype at = part.indexOf(u'.');
    const QString after = part.mid(at + 1);
    if (at > 0 && !after.isEmpty() && after.size() <= 5 && contextPatterns().extension.match(after).hasMatch()) {
      return {part};
    }
  }
  return part.split(u'.', Qt::SkipEmptyParts);
}

QStringList contextSplitCodeToken(const QString& piece) {
  // Must come before the splitting below: "2.10.1" would otherwise fall into "2", "10" and "1",
  // and extract drops single characters.
  if (contextPatterns().version.match(piece).hasMatch()) return {piece};
  QStringList out;
  // tokenize has already cut a closing bracket off the end, so "setState(value)" arrives as
  // "setState(value" and gives "setState" and "value".
  for (const QString& part : piece.split(u'(', Qt::SkipEmptyParts)) {
    for (const QString& bit : contextSplitOnDots(part)) {
      if (!bit.isEmpty()) out << bit;
    }
  }
  if (out.isEmpty()) out << piece;
  return out;
}

bool contextMatches(const QRegularExpression& re, const QString& text) { return re.match(text).hasMatch(); }

// Ranks the spellings of one term against each other and plays no part in the term's score.
// Spellings that differ only in case share their dots, slashes and leading dashes, so the case
// patterns decide: "README" gets 2 and "readme" 0.
int contextFormPreference(const QString& token) {
  const auto& p = contextPatterns();
  int score = 0;
  if (contextMatches(p.pascal, token)) score += 3;
  if (contextMatches(p.camel, token)) score += 3;
  if (contextMatches(p.allCaps, token)) score += 2;
  if (token.contains(u'.')) score += 2;
  if (token.contains(u'/')) score += 2;
  if (token.startsWith(QStringLiteral("--"))) score += 2;
  return score;
}

}  // namespace

QStringList TerminalContextExtractor::tokenize(const QString& row) {
  QStringList tokens;
  for (const QString& raw : row.split(contextPatterns().whitespace, Qt::SkipEmptyParts)) {
    QString piece = raw.trimmed();
    qsizetype begin = 0;
    qsizetype end = piece.size();
    while (begin < end && contextIsPunctuation(piece[begin])) ++begin;
    while (end > begin && contextIsPunctuation(piece[end - 1])) --end;
    piece = piece.mid(begin, end - begin);
    // A piece made only of punctuation, such as "...", has nothing left here and gives no token.
    if (piece.isEmpty()) continue;
    // Paths, web addresses and flags are kept whole, since splitting on dots would tear
    // "src/main.test.cpp" apart.
    if (piece.contains(u'/') || piece.startsWith(QStringLiteral("http")) || piece.startsWith(u'-')) {
      tokens << piece;
      continue;
    }
    tokens << contextSplitCodeToken(piece);
  }
  return tokens;
}

QString TerminalContextExtractor::extract(const QString& text, const QStringList& lexicon) const {
  // The clamp to 0 matters because mid treats a length of -1 as "everything to the end". On this
  // path the lexicon is neither freed of duplicates nor held to 20 terms.
  if (text.isEmpty()) return lexicon.mid(0, std::max(0, maxTerms_)).join(u' ');
  const auto& p = contextPatterns();
  QString clean = text;
  // Done before any splitting, so that a colour code does not stick to the word after it and hide
  // it from the stop words and patterns.
  clean.remove(p.ansi);
  const QStringList rows = clean.split(u'\n');
  const auto n = rows.size();

  // Lower-case term -> best score and occurrences, in first-seen order.
  std::vector<QString> order;
  std::map<QString, std::pair<double, int>> table;
  for (qsizetype i = 0; i < n; ++i) {
    const QString& row = rows[i];
    if (row.trimmed().isEmpty()) continue;
    // The last row has weight 1 and a row ten above it exp(-0.8), about 0.45, so the base score
    // falls from 10 to 4.5. Blank rows are skipped but still count as distance.
    const double recency = std::exp(-0.08 * static_cast<double>(n - 1 - i));
    const bool indented = contextMatches(p.indented, row);
    const bool promptRow = contextMatches(p.prompt, row);
    for (const QString& t : tokenize(row)) {
      const QString l = t.toLower();
      // Drops single characters, tokens without an ASCII letter or digit, words cut short by an
      // ellipsis character, and stop words.
      if (l.size() < 2 || !contextMatches(p.hasAlnum, t) || t.contains(QChar(0x2026)) || p.stopWords.contains(l)) {
        continue;
      }
      double score = 10 * recency;
      if (indented) score -= 8;
      if (promptRow) score += 6;
      if (contextMatches(p.incomplete, t)) score -= 15;
      if (contextMatches(p.special, t)) score += 12;
      if (contextMatches(p.path, t)) score += 10;
      if (contextMatches(p.flag, t)) score += 10;
      if (contextMatches(p.url, t)) score += 10;
      if (contextMatches(p.ip, t)) score += 8;
      if (contextMatches(p.version, t)) score += 6;
      if (contextMatches(p.digits, t)) score += 3;
      if (contextMatches(p.pascal, t)) score += 6;
      if (contextMatches(p.camel, t)) score += 5;
      if (contextMatches(p.snake, t)) score += 4;
      if (contextMatches(p.kebab, t)) score += 4;
      if (contextMatches(p.allCaps, t)) score += 3;
      if (t.size() >= 4 && t.size() <= 20) {
        score += 2;
      } else if (t.size() >= 21) {
        score += 0.5;
      }
      auto [it, fresh] = table.try_emplace(l, 0.0, 0);
      // The map sorts its keys alphabetically, so the order of first appearance has to be kept
      // separately.
      if (fresh) order.push_back(l);
      // The best single occurrence counts, not the sum; otherwise a common word repeated on many
      // rows would overtake a rare identifier.
      it->second.first = std::max(it->second.first, score);
      it->second.second += 1;
    }
  }

  struct Ranked {
    QString term;
    double score;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(order.size());
  for (const auto& term : order) {
    const auto& [best, count] = table[term];
    // Each occurrence adds only half a point, so four sightings are worth 2.
    ranked.push_back({term, best + 0.5 * count});
  }
  // Stable, so that terms with equal scores stay in first-seen order and the same text gives the
  // same list.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });

  std::vector<QStringList> rowTokens;
  rowTokens.reserve(static_cast<std::size_t>(n));
  // Tokenised once here, because the loop below walks all rows again for each chosen term.
  for (const QString& row : rows) rowTokens.push_back(tokenize(row));
  QStringList chosen;
  for (const auto& r : ranked) {
    if (chosen.size() >= maxTerms_) break;
    QString form;
    int bestPreference = -1;
    for (const auto& tokens : rowTokens) {
      for (const QString& token : tokens) {
        if (token.toLower() != r.term) continue;
        const int preference = contextFormPreference(token);
        // Strictly greater, so the earliest spelling wins a tie; starting from -1 lets a spelling
        // with preference 0 be taken.
        if (preference > bestPreference) {
          bestPreference = preference;
          form = token;
        }
      }
    }
    chosen << (form.isEmpty() ? r.term : form);
  }
  if (lexicon.isEmpty()) return chosen.join(u' ');

  // Starts with the chosen terms, so a lexicon term already found on the screen keeps its ranked
  // place, and repeats within the lexicon are skipped, both regardless of case.
  QSet<QString> seen;
  for (const QString& term : chosen) seen.insert(term.toLower());
  QStringList out;
  for (const QString& term : lexicon) {
    if (out.size() >= 20) break;
    const QString lower = term.toLower();
    if (seen.contains(lower)) continue;
    seen.insert(lower);
    out << term;
  }
  out << chosen;
  // The cut falls on the end, where the lowest-ranked screen terms are. With a limit of 30, 20 new
  // lexicon terms leave room for the best 10 from the screen; with a limit of 15 they leave none.
  return out.mid(0, std::max(0, maxTerms_)).join(u' ');
}

}  // namespace wendrake
