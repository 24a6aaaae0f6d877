/*
 * Chooses the text that names a pane and packs it with status and agent into a display record. A
 * projection's titles go through two tests, one for meaning and one for size, and _paneStateTitle
 * turns the outcome into a single title. When that gives nothing, panePrimaryLabel walks down
 * through the tmux title, the command, the window, the session and the pane id. The PaneView
 * factories all lead into fromSharedProjection, which sets the primary label before the parts that
 * are compared with it. Between calls this code keeps nothing of its own but constant word sets.
 */
#include "app/services/pane_state/pane_titles.h"

#include <algorithm>

#include <QHashFunctions>
#include <QSet>
#include <QStringList>

#include "app/models/agent_registry.h"
#include "app/models/mesh_state.h"
#include "app/services/localization/locale_target.h"
#include "app/utils/optional_text.h"

namespace wendrake {
namespace {

// Both limits are inclusive and apply after trimming: 24 units in 3 words pass, while 25 units or
// a fourth word fail.
constexpr qsizetype kCompactTitleMaxLength = 24;
constexpr qsizetype kCompactTitleMaxWords = 3;
// Fillers do not count: "deploy and tag the release" is 3 words here.
constexpr qsizetype kHousekeepingMaxWords = 4;

// Built on the first call and shared from then on. Entries must be lower case, because the lookup
// lower-cases its text first.
const QSet<QString>& rawCommandNames() {
  static const QSet<QString> names{
      "bash", "zsh",  "sh",     "fish",    "dash",  "sleep", "cat",   "ls",     "cd",     "pwd",   "echo",
      "clear", "history", "whoami", "date", "cal",   "which", "type",  "alias",  "man",    "less",  "more",
      "head", "tail", "wc",     "ssh",     "scp",   "curl",  "wget",  "top",    "htop",   "ps",    "grep",
      "awk",  "sed",  "sort",   "uniq",    "tar",   "gzip",  "gunzip", "unzip", "make",   "sudo",  "su",
      "chown", "chmod", "mkdir", "rm",     "cp",    "mv",    "touch", "find",   "python", "python3", "node",
      "npm",  "yarn", "go",     "rustc",   "cargo", "java",  "javac", "ruby",   "gem",    "bundle", "rails",
      "php",  "perl", "lua",    "docker",  "kubectl", "tmux", "screen", "vim",  "nvim",   "nano"};
  return names;
}

// These names are all raw command names too; the smaller set lets panePrimaryLabel skip a bare
// shell yet still show "vim".
const QSet<QString>& shellCommandNames() {
  static const QSet<QString> names{"bash", "zsh", "sh", "fish", "dash"};
  return names;
}

// Whole words are looked up, so each inflected form needs its own entry: "deployed" is listed,
// "deploys" is not and makes a title count as more than chores.
const QSet<QString>& housekeepingWords() {
  static const QSet<QString> words{
      "analyze", "analyse", "apk",      "build",   "bump",    "check",     "checks",     "changelog", "changes",
      "commit",  "committed", "deploy", "deployed", "deployment", "merge", "merged",    "patch",     "publish",
      "published", "push",  "pushed",   "release", "released", "run",      "ship",      "shipped",   "tag",
      "tagged",  "tests",   "test",     "typecheck", "update", "updates",  "version"};
  return words;
}

const QSet<QString>& housekeepingFillers() {
  static const QSet<QString> words{"and", "the", "a", "an", "it", "this", "that", "them", "again"};
  return words;
}

// The blanks that separate title words: the ASCII white space that "\\s" stands
// for without Unicode properties. A no-break space stays inside its word.
bool paneTitleIsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Calls `visit` with each word, without copying it; stops early when it returns false.
template <class Visit>
void paneTitleForEachWord(QStringView text, Visit&& visit) {
  // Each round skips blanks, then takes the run up to the next blank. The views handed to `visit`
  // point into the caller's text and must not outlive it.
  qsizetype i = 0;
  const qsizetype size = text.size();
  while (i < size) {
    while (i < size && paneTitleIsBlank(text[i].unicode())) ++i;
    const qsizetype from = i;
    while (i < size && !paneTitleIsBlank(text[i].unicode())) ++i;
    // Trailing blanks end the scan with `i == from`; the test keeps that empty piece from being
    // counted as a word.
    if (i > from && !visit(text.mid(from, i - from))) return;
  }
}

// The number of words, counted up to `limit + 1`.
qsizetype paneTitleWordCount(QStringView text, qsizetype limit) {
  qsizetype words = 0;
  // With a limit of 3, a title of 50 words stops at the fourth and returns 4, which is enough to
  // show that it is over the limit.
  paneTitleForEachWord(text, [&](QStringView) { return ++words <= limit; });
  return words;
}

// A text that ends in a slash gives an empty piece, so callers have to handle "" as well as a
// name.
QString paneTitleLastSlashPiece(const QString& text) {
  const qsizetype slash = text.lastIndexOf(u'/');
  return slash < 0 ? text : text.mid(slash + 1);
}

// Digits, a full stop, digits: "1.2", "2.1.0".
bool paneTitleStartsWithVersion(const QString& text) {
  qsizetype i = 0;
  // The bounds test inside lets the code below probe one place past the end, as for "1.".
  const auto digit = [&](qsizetype at) { return at < text.size() && text[at] >= u'0' && text[at] <= u'9'; };
  if (!digit(i)) return false;
  while (digit(i)) ++i;
  if (i >= text.size() || text[i] != u'.') return false;
  // Only the start is tested: "1.2-beta" passes, "3", "1.x" and "v1.2" do not.
  return digit(i + 1);
}

bool paneTitleStartsWithDigit(const QString& text) { return !text.isEmpty() && text[0] >= u'0' && text[0] <= u'9'; }

// The comparison is exact, case included. These two values are never shown as the name of an
// agent.
bool paneTitlePlainAdapter(const QString& adapter) { return adapter == u"fallback" || adapter == u"pane_state"; }

}  // namespace

std::optional<QString> _compactPaneStateTitle(const std::optional<QString>& title) {
  if (!title) return std::nullopt;
  const QString t = title->trimmed();
  // A long title is rejected, not cut, so callers move on to their next choice instead of showing
  // half a phrase.
  if (t.isEmpty() || t.size() > kCompactTitleMaxLength) return std::nullopt;
  if (paneTitleWordCount(t, kCompactTitleMaxWords) > kCompactTitleMaxWords) return std::nullopt;
  return t;
}

bool _isRawCommandName(const std::optional<QString>& title) {
  if (!title) return false;
  // Path and case do not matter: " /usr/bin/Python3 " becomes "python3" and matches. The whole
  // piece must match, so "ls -la" is not a raw command name.
  const QString piece = paneTitleLastSlashPiece(title->trimmed().toLower());
  return !piece.isEmpty() && rawCommandNames().contains(piece);
}

bool _isShellCommandName(const std::optional<QString>& command) {
  if (!command) return false;
  const QString piece = paneTitleLastSlashPiece(command->trimmed().toLower());
  return !piece.isEmpty() && shellCommandNames().contains(piece);
}

bool _isHousekeepingOnlyTitle(const std::optional<QString>& title) {
  if (!title) return false;
  // "Deploy & tag release!" turns into "deploy   tag release ", three listed words, so it is
  // chores only. "Fix tests" is not, because "fix" is not listed.
  QString text = title->toLower();
  for (QChar& c : text) {
    // Underscore and hyphen stay, so "re-release" remains one word, which is not in the list.
    if (!c.isLetterOrNumber() && c != u'_' && !c.isSpace() && c != u'-') c = u' ';
  }
  qsizetype words = 0;
  bool allChores = true;
  paneTitleForEachWord(text, [&](QStringView w) {
    const QString word = w.toString();
    // Returning true here goes on to the next word without touching the count or the chore flag.
    if (housekeepingFillers().contains(word)) return true;
    ++words;
    allChores = allChores && housekeepingWords().contains(word);
    return words <= kHousekeepingMaxWords;
  });
  // The `words > 0` test matters for empty text and for fillers alone, where `allChores` still has
  // its initial true.
  return words > 0 && words <= kHousekeepingMaxWords && allChores;
}

bool _isMeaningfulPaneStateTitle(const std::optional<QString>& title) {
  const auto t = trimmedOrNone(title);
  if (!t) return false;
  const QString lower = t->toLower();
  // "empty" is accepted as a real title, while "idle" and "zsh idle" are refused. "idle timer"
  // passes, as only the end of the text is tested.
  if (lower == u"empty") return true;
  if (lower == u"idle" || lower.endsWith(QStringLiteral(" idle"))) return false;
  if (_isRawCommandName(t)) return false;
  if (_isHousekeepingOnlyTitle(t)) return false;
  return true;
}

// Tests size only: "bash" passes here but not in stableShortTitle, which adds the meaning test.
std::optional<QString> PaneStateProjection::shortTitle() const { return _compactPaneStateTitle(title); }

std::optional<QString> PaneStateProjection::stableShortTitle() const {
  return _isMeaningfulPaneStateTitle(title) ? shortTitle() : std::nullopt;
}

// `title` stands in for English only when `titles` has no "en" entry. An entry that exists but
// fails the tests gives none, with no second try from `title`.
std::optional<QString> PaneStateProjection::stableShortTitleForLanguage(const QString& language) const {
  std::optional<QString> candidate;
  if (const auto it = titles.constFind(language); it != titles.cend()) {
    candidate = it.value();
  } else if (language == u"en") {
    candidate = title;
  }
  return _isMeaningfulPaneStateTitle(candidate) ? _compactPaneStateTitle(candidate) : std::nullopt;
}

// Leaves out the size test, so long titles come back whole. An "en" entry takes the place of
// `title`, even when the entry then fails the meaning test.
std::optional<QString> PaneStateProjection::fullTitleForLanguage() const {
  std::optional<QString> candidate = title;
  if (const auto it = titles.constFind(QStringLiteral("en")); it != titles.cend()) candidate = it.value();
  return _isMeaningfulPaneStateTitle(candidate) ? std::optional<QString>(candidate->trimmed()) : std::nullopt;
}

// Tries the title for the language, then the stable title, then the raw one.
std::optional<QString> _paneStateTitle(const PaneStateProjection* projection, const std::optional<QString>& language) {
  if (!projection) return std::nullopt;
  if (language) {
    if (auto t = trimmedOrNone(projection->stableShortTitleForLanguage(*language))) return t;
  }
  if (auto t = trimmedOrNone(projection->stableShortTitle())) return t;
  // The last step applies no test but presence, so a raw title such as "bash", or one of 60
  // characters, still names the pane.
  return trimmedOrNone(projection->title);
}

// Must make the same choice as the end of PaneView::fromSharedProjection, which works it out from
// a title it has already read.
PaneTitleSource paneTitleSourceOf(const PaneStateProjection* projection, const std::optional<QString>& fallbackTitle,
                                  const std::optional<QString>& preferredLanguage) {
  if (_paneStateTitle(projection, preferredLanguage)) return PaneTitleSource::generated;
  if (!trimmedOrNone(fallbackTitle)) return PaneTitleSource::identity;
  return PaneTitleSource::paneTitle;
}

// Trimming comes first, so " _build" gives "build". Only one underscore goes: "__x" gives "_x",
// and "_" alone gives an empty label.
QString cleanPaneLabel(const QString& text) {
  QString t = text.trimmed();
  if (t.startsWith(u'_')) t.remove(0, 1);
  return t;
}

bool isConversationalAgentLabel(const QString& label) {
  const QString key = label.trimmed().toLower();
  if (key.isEmpty()) return false;
  return AgentRegistry::tables()->conversational.contains(key);
}

QString panePrimaryLabel(const std::optional<QString>& command, const std::optional<QString>& tmuxTitle,
                         const PanePrimaryLabelInputs& in) {
  // `briefing` is read only when `paneState` is null; a `paneState` without a title does not bring
  // it in.
  const PaneStateProjection* projection = in.paneState ? in.paneState : in.briefing;
  if (auto t = _paneStateTitle(projection, in.preferredLanguage)) return *t;
  if (auto t = trimmedOrNone(tmuxTitle)) return *t;
  if (auto c = trimmedOrNone(command)) {
    // A shell says little about the pane: with command "bash" and window "api" the label is "api",
    // while "/usr/bin/vim" gives "vim".
    if (!_isShellCommandName(c)) {
      if (auto piece = trimmedOrNone(paneTitleLastSlashPiece(*c))) return *piece;
    }
  }
  if (auto w = trimmedOrNone(in.fallbackWindow)) return *w;
  const auto session = trimmedOrNone(in.fallbackSession);
  const auto paneId = trimmedOrNone(in.fallbackPaneId);
  // Session "work" with pane "%3" gives "work/%3"; either one alone is used as it is.
  if (session && paneId) return *session + u'/' + *paneId;
  if (session) return *session;
  if (paneId) return *paneId;
  return QStringLiteral("shell");
}

// A present summary is returned even if it equals the primary label. The commands and titles tried
// after it must differ from that label.
std::optional<QString> paneSecondaryLabel(const QString& primaryLabel, const PaneSecondaryLabelInputs& in) {
  const PaneStateProjection* projection = in.paneState ? in.paneState : in.briefing;
  const QString primary = primaryLabel.trimmed();
  if (projection) {
    if (auto s = trimmedOrNone(projection->summary)) return s;
    if (auto c = trimmedOrNone(projection->command); c && *c != primary) return c;
  }
  // A tmux title that only repeats the command is passed over too: title "vim" with command "vim"
  // gives none.
  if (auto t = trimmedOrNone(in.fallbackTitle); t && *t != primary && (!in.fallbackCommand || *t != *in.fallbackCommand)) {
    return t;
  }
  return std::nullopt;
}

QString meshPanePrimaryLabel(const MeshPane& pane) {
  // The pointer borrows from `pane` and is used only within this call.
  const PaneStateProjection* projection = pane.projection ? &*pane.projection : nullptr;
  return panePrimaryLabel(pane.pane.currentCommand, pane.pane.title,
                          {.paneState = projection,
                           .fallbackWindow = pane.window.name,
                           .fallbackSession = pane.session.name,
                           .fallbackPaneId = pane.pane.id});
}

std::optional<QString> meshPaneSecondaryLabel(const MeshPane& pane, const QString& primaryLabel) {
  const PaneStateProjection* projection = pane.projection ? &*pane.projection : nullptr;
  return paneSecondaryLabel(primaryLabel, {.paneState = projection,
                                           .fallbackTitle = pane.pane.title,
                                           .fallbackCommand = pane.pane.currentCommand});
}

// Unlike the primary label, this has no raw fallback: a language without a usable short title
// gives none, so no title in another language is passed off as that one.
std::optional<QString> paneSecondaryTitleForLanguage(const PaneStateProjection* projection,
                                                     const std::optional<QString>& secondaryLanguage,
                                                     const QString& primaryLabel) {
  if (!projection || !secondaryLanguage) return std::nullopt;
  auto t = trimmedOrNone(projection->stableShortTitleForLanguage(*secondaryLanguage));
  if (!t || *t == primaryLabel.trimmed()) return std::nullopt;
  return t;
}

std::optional<QString> paneCommandForChrome(const std::optional<QString>& command,
                                            const PaneStateProjection* projection,
                                            const PaneStateProjection* briefing) {
  const auto trimmed = trimmedOrNone(command);
  if (!trimmed) return std::nullopt;
  const QString piece = paneTitleLastSlashPiece(*trimmed);
  // "/usr/local/bin/node" returns "node" here. A piece such as "2.1.0" goes on and gives way to
  // the adapter, if there is one that may be shown.
  if (!paneTitleStartsWithVersion(piece)) return piece;
  const PaneStateProjection* source = projection ? projection : briefing;
  if (source) {
    if (auto adapter = trimmedOrNone(source->adapter); adapter && !paneTitlePlainAdapter(*adapter)) return adapter;
  }
  return piece;
}

std::optional<QString> paneAgentLabel(const std::optional<QString>& explicitAgent,
                                      const PaneStateProjection* projection,
                                      const std::optional<QString>& fallbackCommand) {
  if (auto agent = trimmedOrNone(explicitAgent)) return agent->toLower();
  // The piece can be empty when the command ends in a slash; trimming turns that into none.
  auto chrome = trimmedOrNone(paneCommandForChrome(fallbackCommand, nullptr, projection));
  if (!chrome) return std::nullopt;
  const QString label = chrome->toLower();
  // Catches a version that found no adapter: command "2.1.0" with adapter "pane_state" comes back
  // as "2.1.0" and gives no label. An explicit agent has returned above and skips this test.
  if (paneTitleStartsWithDigit(label) || paneTitlePlainAdapter(label)) return std::nullopt;
  return label;
}

// Copies the projection into a new shared record, so the view does not depend on the caller's
// object. Callers that already hold a shared record avoid the copy through fromSharedProjection.
PaneView PaneView::fromProjection(const std::optional<PaneStateProjection>& projection, const QString& sessionName,
                                  const std::optional<QString>& preferredLanguage, const PaneRef& ref,
                                  const PaneViewOptions& o) {
  return fromSharedProjection(projection ? std::make_shared<const PaneStateProjection>(*projection) : nullptr,
                              sessionName, preferredLanguage, ref, o);
}

PaneView PaneView::fromSharedProjection(std::shared_ptr<const PaneStateProjection> projection,
                                        const QString& sessionName, const std::optional<QString>& preferredLanguage,
                                        const PaneRef& ref, const PaneViewOptions& o) {
  // Stays valid throughout: the parameter owns the record until the end, then `view.projection`
  // does.
  const PaneStateProjection* p = projection.get();
  PaneView view;
  view.ref = ref;
  view.active = o.active;
  // The projection's title decides both the label and its source: read it once.
  const std::optional<QString> generated = _paneStateTitle(p, preferredLanguage);
  // The fallback call passes no projection, since the projection has just been found to have no
  // title.
  view.primaryLabel = cleanPaneLabel(generated ? *generated
                                               : panePrimaryLabel(o.fallbackCommand, o.fallbackTitle,
                                                                  {.preferredLanguage = preferredLanguage,
                                                                   .fallbackWindow = o.fallbackWindow,
                                                                   .fallbackSession = sessionName,
                                                                   .fallbackPaneId = ref.pane}));
  if (p) {
    // Without a projection the view keeps its defaults: status "idle" and all flags false.
    view.status = p->status;
    view.unread = p->readState && p->readState->unread;
    view.agentWorking = p->isAgentOngoing();
    view.agentWaiting = p->isAgentWaiting();
  }
  // Needs `primaryLabel` to be set already, because an equal secondary title is dropped.
  view.secondaryTitle = paneSecondaryTitleForLanguage(p, o.secondaryLanguage, view.primaryLabel);
  view.agentLabel = paneAgentLabel(o.fallbackAgent, p, o.fallbackCommand);
  if (generated) {
    view.titleSource = PaneTitleSource::generated;
  } else {
    // Command, window, session and pane id all count as identity; only a present tmux title counts
    // as paneTitle.
    view.titleSource = trimmedOrNone(o.fallbackTitle) ? PaneTitleSource::paneTitle : PaneTitleSource::identity;
  }
  view.projection = std::move(projection);
  return view;
}

// The label can differ from that of meshPanePrimaryLabel, which uses no preferred language and
// keeps a leading underscore.
PaneView PaneView::fromMeshPane(const MeshPane& pane, const std::optional<QString>& preferredLanguage,
                                const std::optional<QString>& secondaryLanguage, bool active) {
  return fromProjection(pane.projection, pane.session.name, preferredLanguage, pane.ref(),
                        {.active = active,
                         .secondaryLanguage = secondaryLanguage,
                         .fallbackTitle = pane.pane.title,
                         .fallbackCommand = pane.pane.currentCommand,
                         .fallbackWindow = pane.window.name,
                         .fallbackAgent = pane.pane.agent});
}

// The label stays "" here, not "shell", and without a projection englishTitle and titleEmoji give
// none.
PaneView PaneView::empty(const PaneRef& ref) {
  PaneView view;
  view.ref = ref;
  return view;
}

std::optional<QString> PaneView::englishTitle() const {
  if (!projection) return std::nullopt;
  const auto full = projection->fullTitleForLanguage();
  if (!full) return std::nullopt;
  // Cleaning can leave nothing, as with "_", so presence is tested again afterwards.
  return trimmedOrNone(cleanPaneLabel(*full));
}

std::optional<QString> PaneView::titleEmoji() const {
  // A pane named by its command, window, session or id shows no emoji, even if its projection
  // carries one.
  if (!projection || titleSource == PaneTitleSource::identity) return std::nullopt;
  return projection->titleEmoji;
}

bool PaneView::operator==(const PaneView& o) const {
  return ref == o.ref && active == o.active && status == o.status && unread == o.unread &&
         agentWorking == o.agentWorking && agentWaiting == o.agentWaiting && primaryLabel == o.primaryLabel &&
         secondaryTitle == o.secondaryTitle && agentLabel == o.agentLabel &&
         (projection == o.projection || (projection && o.projection && *projection == *o.projection));
}

// Must cover no field that operator== ignores, or equal views could hash differently; that is why
// titleSource is absent. The projection is hashed by value for the same reason, as equal records
// may be separate objects.
size_t qHash(const PaneView& v, size_t seed) noexcept {
  seed = qHashMulti(seed, v.ref, v.active, v.status, v.unread, v.agentWorking, v.agentWaiting, v.primaryLabel);
  // Hashing has_value() as well keeps a missing title apart from an empty one.
  seed = qHashMulti(seed, v.secondaryTitle.has_value(), v.secondaryTitle.value_or(QString()));
  seed = qHashMulti(seed, v.agentLabel.has_value(), v.agentLabel.value_or(QString()));
  return v.projection ? qHashMulti(seed, true, *v.projection) : qHashMulti(seed, false);
}

std::optional<QString> originalUnder(const std::optional<QString>& shownTitle, const std::optional<QString>& original) {
  auto o = trimmedOrNone(original);
  if (!o) return std::nullopt;
  // With no shown title there is nothing to repeat, so the original is returned.
  if (shownTitle && *o == shownTitle->trimmed()) return std::nullopt;
  return o;
}

bool showsSecondaryTitle(const std::optional<QString>& secondaryTitle, const std::optional<QString>& otherTitle,
                         const std::optional<QString>& primaryTitle, bool compareOther) {
  // None and blank count alike, so a missing primary title never hides a present secondary one.
  const QString secondary = secondaryTitle.value_or(QString()).trimmed();
  if (secondary.isEmpty() || secondary == primaryTitle.value_or(QString()).trimmed()) return false;
  if (compareOther && otherTitle && secondary == *otherTitle) return false;
  return true;
}

QString resolveTitleSlot(const TitleSlotInputs& in) {
  if (!in.translationApplies || !in.target) return in.fallback;
  const LocaleTarget& target = *in.target;
  if (in.translate) {
    const QString translated = in.translate(in.originalTitle, target);
    // An unchanged text means that no translation was found, and the lookup by language goes on.
    if (translated != in.originalTitle) return translated;
  }
  if (!in.titleForLanguage) return in.fallback;
  std::optional<QString> dialect = in.dialectLanguageOf ? in.dialectLanguageOf(target) : std::nullopt;
  // The dialect is asked for first, and the plain language only when that lookup gives none. Each
  // callback but titleForLanguage is optional at its own step; without titleForLanguage the
  // fallback is returned before this point.
  std::optional<QString> found = in.titleForLanguage(dialect.value_or(target.language));
  if (!found) found = in.titleForLanguage(target.language);
  // Only none leads to the fallback; a title that is found but empty is returned as it is.
  return found.value_or(in.fallback);
}

}  // namespace wendrake
