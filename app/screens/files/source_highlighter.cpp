/*
 * Colours source text one line at a time, with a single scanner, highlightLine, behind two front
 * ends. SourceHighlighter runs it as a QSyntaxHighlighter over the document, while
 * VisibleBlockHighlighter runs it on the blocks it is handed and writes the formats into their
 * layouts. The one thing passed from line to line is a number: 1 while a block comment is open, 0
 * otherwise, and -1 before the first line. The rule sets are static objects shared by reference.
 */
#include "app/screens/files/source_highlighter.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>

namespace wendrake {

// The table below fills these fields by position, so their order matters: a field put in the
// middle would shift the values of the entries that reach past it.
struct SourceHighlighter::Rules {
  QSet<QString> keywords;
  QStringList lineComments;
  QString blockOpen, blockClose;
  bool hashComment = false;
  bool diff = false;
  bool keyValue = false;  // ini, yaml, properties: keys coloured
};

namespace {

// Splits at spaces and skips empty parts, so a doubled space between joined literals adds no empty
// keyword.
QSet<QString> words(const char* list) {
  QSet<QString> out;
  for (const QString& w : QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts)) out.insert(w);
  return out;
}

const QHash<QString, SourceHighlighter::Rules>& ruleTable() {
  using R = SourceHighlighter::Rules;
  // Built once on first use and constant afterwards, so references to its entries stay valid until
  // the program ends.
  static const QHash<QString, R> table = [] {
    QHash<QString, R> t;
    const QStringList slashes{QStringLiteral("//")};
    const QString open = QStringLiteral("/*"), close = QStringLiteral("*/");
    const char* cWords =
        "auto break case char const continue default do double else enum extern float for goto if inline int long "
        "register return short signed sizeof static struct switch typedef union unsigned void volatile while bool true "
        "false NULL";
    t.insert("c", R{words(cWords), slashes, open, close});
    // The space that opens the added literal keeps "NULL" and "class" apart. The temporary string
    // lives until the whole expression ends, by which time words() has copied its text.
    t.insert("cpp", R{words((std::string(cWords) +
                              " class namespace template typename public private protected virtual override final "
                              "new delete this nullptr constexpr using try catch throw noexcept operator explicit "
                              "co_await co_return co_yield concept requires")
                                 .c_str()),
                      slashes, open, close});
    t.insert("python", R{words("and as assert async await break class continue def del elif else except False "
                               "finally for from global if import in is lambda None nonlocal not or pass raise "
                               "return True try while with yield self"),
                         {}, {}, {}, true});
    const char* js =
        "async await break case catch class const continue debugger default delete do else export extends false "
        "finally for function if import in instanceof let new null return super switch this throw true try typeof "
        "undefined var void while with yield of";
    t.insert("javascript", R{words(js), slashes, open, close});
    t.insert("typescript",
             R{words((std::string(js) + " interface type enum implements public private protected readonly "
                                        "abstract declare namespace keyof any number string boolean never unknown")
                         .c_str()),
               slashes, open, close});
    t.insert("go", R{words("break case chan const continue default defer else fallthrough for func go goto if "
                           "import interface map package range return select struct switch type var nil true false"),
                     slashes, open, close});
    t.insert("rust", R{words("as async await break const continue crate dyn else enum extern false fn for if impl "
                             "in let loop match mod move mut pub ref return self Self static struct super trait "
                             "true type unsafe use where while Some None Ok Err"),
                       slashes, open, close});
    t.insert("java", R{words("abstract assert boolean break byte case catch char class const continue default do "
                             "double else enum extends final finally float for if implements import instanceof int "
                             "interface long native new null package private protected public return short static "
                             "super switch synchronized this throw throws try void volatile while true false var"),
                       slashes, open, close});
    t.insert("bash", R{words("if then else elif fi case esac for while until do done in function select time "
                             "return exit local export readonly declare set unset echo"),
                       {}, {}, {}, true});
    // Keywords are compared with their case, so both spellings are listed; a mixed "Select" stays
    // uncoloured.
    t.insert("sql", R{words("select from where insert into values update set delete create table drop alter "
                            "index join left right inner outer on group by order having limit and or not null "
                            "primary key as distinct union all exists SELECT FROM WHERE INSERT INTO VALUES UPDATE "
                            "SET DELETE CREATE TABLE DROP ALTER INDEX JOIN LEFT RIGHT INNER OUTER ON GROUP BY ORDER "
                            "HAVING LIMIT AND OR NOT NULL PRIMARY KEY AS DISTINCT UNION ALL EXISTS"),
                      {QStringLiteral("--")}, open, close});
    t.insert("json", R{words("true false null")});
    // The last three values are hashComment, diff and keyValue: "#" starts a comment and the key
    // before ":" or "=" gets its own colour.
    t.insert("yaml", R{words("true false null yes no"), {}, {}, {}, true, false, true});
    t.insert("ini", R{words("true false"), {QStringLiteral(";")}, {}, {}, true, false, true});
    t.insert("properties", R{{}, {QStringLiteral("!")}, {}, {}, true, false, true});
    t.insert("diff", R{{}, {}, {}, {}, false, true});
    t.insert("xml", R{{}, {}, QStringLiteral("<!--"), QStringLiteral("-->")});
    t.insert("css", R{{}, {}, open, close});
    t.insert("dart", R{words("abstract as async await break case catch class const continue default do else enum "
                             "extends false final finally for if import in is new null return super switch this "
                             "throw true try var void while with late required"),
                       slashes, open, close});
    return t;
  }();
  return table;
}

// An unknown language gets the generic rules: no keywords, but numbers, strings and both "//" and
// "#" comments. The result refers to a static object, so callers may keep the reference.
const SourceHighlighter::Rules& rulesFor(const QString& language) {
  static const SourceHighlighter::Rules generic{{}, {QStringLiteral("//")}, {}, {}, true};
  static const SourceHighlighter::Rules plain{};
  if (language == QLatin1String("plaintext")) return plain;
  const auto it = ruleTable().constFind(language);
  return it == ruleTable().constEnd() ? generic : *it;
}

QTextCharFormat fmt(QRgb rgb, bool italic = false) {
  QTextCharFormat f;
  f.setForeground(QColor::fromRgb(rgb));
  f.setFontItalic(italic);
  return f;
}

const QRegularExpression& identifiers() {
  static const QRegularExpression re(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
  return re;
}
// The word boundaries keep digits inside names out: "x12" and "12px" give no match, while "0x1F"
// and "1.5e3" match whole.
const QRegularExpression& numbers() {
  static const QRegularExpression re(QStringLiteral("\\b(0x[0-9A-Fa-f]+|\\d+(\\.\\d+)?([eE][+-]?\\d+)?)\\b"));
  return re;
}
// Group 1 is the key without the spaces around it: "  name = x" gives "name". It can't begin with
// "#" or ";", so a commented-out setting is not taken for a key.
const QRegularExpression& keys() {
  static const QRegularExpression re(QStringLiteral("^\\s*([^:=#;\\s][^:=]*?)\\s*[:=]"));
  return re;
}

}  // namespace

SourceHighlighter::SourceHighlighter(QString language, QTextDocument* document)
    : QSyntaxHighlighter(document), rules_(rulesFor(language)) {}

// "plaintext" is tested apart because it has no table entry. False means that rulesFor would fall
// back to the generic rules.
bool SourceHighlighter::hasOwnRules(const QString& language) {
  return language == QLatin1String("plaintext") || ruleTable().contains(language);
}

void SourceHighlighter::highlightBlock(const QString& text) {
  const SetFormat set = [this](int start, int count, const QTextCharFormat& format) { setFormat(start, count, format); };
  // Qt passes -1 as the previous state for the first block. When the state stored here differs
  // from the block's old one, Qt goes on to the next block, which is how opening a comment
  // recolours the lines below it.
  setCurrentBlockState(highlightLine(rules_, text, previousBlockState(), &set));
}

const SourceHighlighter::Rules& SourceHighlighter::rulesOf(const QString& language) { return rulesFor(language); }

// Returns the state for the next line. With a null `set` the colours are left out and just the
// state is worked out, which must come out the same either way. Formats set later replace earlier
// ones, so the order is keys, numbers, keywords, then strings and comments, which cover any number
// or keyword inside them.
int SourceHighlighter::highlightLine(const Rules& r, const QString& text, int previousState, const SetFormat* set) {
  static const QTextCharFormat keyword = fmt(0xFFFF7B72);
  static const QTextCharFormat string = fmt(0xFFA5D6FF, true);
  static const QTextCharFormat comment = fmt(0xFF8B949E, true);
  static const QTextCharFormat number = fmt(0xFF79C0FF);
  static const QTextCharFormat key = fmt(0xFF7EE787);
  static const QTextCharFormat added = fmt(0xFF3FB950);
  static const QTextCharFormat removed = fmt(0xFFEF4444);
  static const QTextCharFormat hunk = fmt(0xFFD2A8FF);
  const auto setFormat = [set](int start, int count, const QTextCharFormat& format) {
    if (set) (*set)(start, count, format);
  };
  if (r.diff) {
    // The three-character marks are tested first, as they would also pass the single "+" and "-"
    // tests.
    if (text.startsWith(QLatin1String("+++")) || text.startsWith(QLatin1String("---"))) {
      setFormat(0, static_cast<int>(text.size()), comment);
    } else if (text.startsWith(u'+')) {
      setFormat(0, static_cast<int>(text.size()), added);
    } else if (text.startsWith(u'-')) {
      setFormat(0, static_cast<int>(text.size()), removed);
    } else if (text.startsWith(QLatin1String("@@"))) {
      setFormat(0, static_cast<int>(text.size()), hunk);
    }
    return 0;
  }
  // Compared by address, so `r` must be the object that rulesFor returned. A copy of the empty
  // rules would go on and have its numbers and strings coloured.
  if (&r == &rulesFor(QStringLiteral("plaintext"))) return 0;
  if (set && r.keyValue) {
    const QRegularExpressionMatch m = keys().match(text);
    if (m.hasMatch()) setFormat(static_cast<int>(m.capturedStart(1)), static_cast<int>(m.capturedLength(1)), key);
  }
  // The test of `set` comes first, so a pass for the state alone steps through no matches.
  for (auto it = numbers().globalMatch(text); set && it.hasNext();) {
    const auto m = it.next();
    setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), number);
  }
  if (set && !r.keywords.isEmpty()) {
    for (auto it = identifiers().globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      // Whole identifiers are looked up, so "for" inside "format" is not coloured.
      if (r.keywords.contains(m.captured())) {
        setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), keyword);
      }
    }
  }
  // One pass for strings and comments, so a quote inside a comment (or a comment mark
  // inside a string) does not start the other.
  int i = 0;
  const int n = static_cast<int>(text.size());
  if (previousState == 1 && !r.blockClose.isEmpty()) {
    const int end = static_cast<int>(text.indexOf(r.blockClose));
    // An empty line inside a comment also ends here and keeps the comment open.
    if (end < 0) {
      setFormat(0, n, comment);
      return 1;
    }
    setFormat(0, end + static_cast<int>(r.blockClose.size()), comment);
    i = end + static_cast<int>(r.blockClose.size());
  }
  while (i < n) {
    const QChar c = text[i];
    if (c == u'"' || c == u'\'' || c == u'`') {
      int j = i + 1;
      while (j < n && text[j] != c) j += text[j] == u'\\' ? 2 : 1;
      // A backslash skips two characters, so one at the end of the line can carry j past n; the
      // minimum holds the run inside the text. A string without its closing quote ends with the
      // line and is not carried to the next.
      const int end = std::min(n, j + 1);
      setFormat(i, end - i, string);
      i = end;
      continue;
    }
    bool lineComment = r.hashComment && c == u'#';
    for (const QString& mark : r.lineComments) lineComment = lineComment || QStringView(text).mid(i).startsWith(mark);
    if (lineComment) {
      setFormat(i, n - i, comment);
      // The rest of the line is comment, so a block mark in it must not open a block for the next
      // line.
      return 0;
    }
    if (!r.blockOpen.isEmpty() && QStringView(text).mid(i).startsWith(r.blockOpen)) {
      const int end = static_cast<int>(text.indexOf(r.blockClose, i + r.blockOpen.size()));
      if (end < 0) {
        setFormat(i, n - i, comment);
        return 1;
      }
      setFormat(i, end + static_cast<int>(r.blockClose.size()) - i, comment);
      i = end + static_cast<int>(r.blockClose.size());
      continue;
    }
    ++i;
  }
  return 0;
}

VisibleBlockHighlighter::VisibleBlockHighlighter(const QString& language, QTextDocument* document)
    : rules_(SourceHighlighter::rulesOf(language)), document_(document) {
  // Sized once from the blocks present now; highlight() passes over a block whose number lies
  // beyond this.
  done_.assign(static_cast<std::size_t>(std::max(0, document->blockCount())), false);
}

bool VisibleBlockHighlighter::isHighlighted(int blockNumber) const {
  return blockNumber >= 0 && static_cast<std::size_t>(blockNumber) < done_.size() && done_[blockNumber];
}

// states_[k] is the state after block k, filled from the top without gaps. With 3 states known, a
// call for block 5 scans blocks 3 and 4 and returns states_[4]. A first jump far down therefore
// scans all the text above once, and later calls reuse it. Stored states are not worked out again,
// so they hold only while the text stays the same. The block asked for must exist in the document.
int VisibleBlockHighlighter::stateBefore(int blockNumber) {
  if (blockNumber <= 0) return -1;
  // The states up to the block above, each from the one before it.
  QTextBlock block = document_->findBlockByNumber(static_cast<int>(states_.size()));
  while (static_cast<int>(states_.size()) < blockNumber && block.isValid()) {
    const int before = states_.empty() ? -1 : states_.back();
    states_.push_back(SourceHighlighter::highlightLine(rules_, block.text(), before, nullptr));
    block = block.next();
  }
  return states_[static_cast<std::size_t>(blockNumber - 1)];
}

void VisibleBlockHighlighter::highlight(const QTextBlock& first, const QTextBlock& last) {
  if (!first.isValid()) return;
  // Without a valid last block just the first one is done.
  const int lastNumber = last.isValid() ? last.blockNumber() : first.blockNumber();
  for (QTextBlock block = first; block.isValid() && block.blockNumber() <= lastNumber; block = block.next()) {
    const int number = block.blockNumber();
    // isHighlighted also says false for a number out of range, so the size is checked as well
    // before done_ is written.
    if (isHighlighted(number) || static_cast<std::size_t>(number) >= done_.size()) continue;
    const QString text = block.text();
    // A format per character, merged into runs as QSyntaxHighlighter merges them.
    std::vector<QTextCharFormat> chars(static_cast<std::size_t>(text.size()));
    const SourceHighlighter::SetFormat set = [&chars](int start, int count, const QTextCharFormat& format) {
      // Clamped to the text, so a range reaching past either end can't write outside the vector.
      const int end = std::min(static_cast<int>(chars.size()), start + count);
      for (int i = std::max(0, start); i < end; ++i) chars[static_cast<std::size_t>(i)] = format;
    };
    const int state = SourceHighlighter::highlightLine(rules_, text, stateBefore(number), &set);
    // stateBefore has just filled states_ up to the block above, so equal sizes mean this state is
    // the next one due. After a jump to block 10, going back to block 4 finds its state already
    // stored and adds nothing.
    if (static_cast<std::size_t>(number) == states_.size()) states_.push_back(state);
    QList<QTextLayout::FormatRange> ranges;
    const QTextCharFormat none;
    for (int i = 0; i < static_cast<int>(chars.size());) {
      if (chars[static_cast<std::size_t>(i)] == none) {
        ++i;
        continue;
      }
      int j = i + 1;
      while (j < static_cast<int>(chars.size()) && chars[static_cast<std::size_t>(j)] == chars[static_cast<std::size_t>(i)]) ++j;
      // Neighbours with equal formats become one range: "int 5" in C++ gives {0, 3} for the
      // keyword and {4, 1} for the number, with the space left out.
      ranges.append(QTextLayout::FormatRange{i, j - i, chars[static_cast<std::size_t>(i)]});
      i = j;
    }
    // Set before the check for empty ranges, so a line without colours is not scanned again at
    // each call.
    done_[static_cast<std::size_t>(number)] = true;
    if (ranges.isEmpty()) continue;
    block.layout()->setFormats(ranges);
    // Formats set on a layout do not make the document lay out or repaint the block by themselves;
    // marking its range dirty does.
    document_->markContentsDirty(block.position(), block.length());
  }
}

}  // namespace wendrake
