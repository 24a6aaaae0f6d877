/*
 * Turns what is typed into the connection form into a Connection record and runs the page around
 * it. Widgets hold the typed text; values() takes a snapshot, checkConnectionForm() judges it, and
 * connectionFromForm() builds the record handed to the connections provider. The constructor
 * builds the widgets, and the first render() fills them from the stored record when the page was
 * opened with an id. A save goes through save(), which validates and shows messages, then _save(),
 * which awaits the provider and pops the page with true. The hub node field and its drop-down
 * share one slot, and renderHubNodePicker() decides which is visible.
 */
#include "app/screens/connections/connection_form_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_card.h"
#include "app/components/app_text_field.h"
#include "app/components/themed_text.h"
#include "app/providers/connections_provider.h"
#include "app/providers/hub_nodes_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/pairing/onboarding_chrome.h"
#include "app/services/connections/connection_field_checks.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

// The name, port and address go to their checks as typed. The three identifiers are trimmed first,
// just as connectionFromForm() trims them, so a blank before or after the text is not held against
// the user.
ConnectionFormErrors checkConnectionForm(const ConnectionFormValues& values) {
  ConnectionFormErrors errors;
  errors.name = checkConnectionName(values.name);
  errors.daemonPort = checkDaemonPort(values.daemonPort);
  errors.directDaemonWsUrl = checkDirectDaemonWsUrl(values.directDaemonWsUrl);
  errors.daemonId = checkNoBlanks(values.daemonId.trimmed());
  errors.deepLinkId = checkNoBlanks(values.deepLinkId.trimmed());
  errors.hubNodeName = checkNoBlanks(values.hubNodeName.trimmed());
  return errors;
}

namespace {

// Blank text becomes none, so an optional setting left empty is stored as absent instead of as an
// empty string. For example "  my-laptop " gives "my-laptop" and "   " gives none.
std::optional<QString> formText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

Connection connectionFromForm(const ConnectionFormValues& values, const QString& id,
                              const std::optional<Connection>& stored, const QDateTime& now) {
  Connection c;
  c.id = id;
  c.name = values.name.trimmed();
  // An id whose record can no longer be found also lands on the now branch, because only a stored
  // record supplies the old times.
  c.createdAt = stored ? stored->createdAt : now;
  c.lastConnectedAt = stored ? stored->lastConnectedAt : std::nullopt;
  c.deepLinkId = formText(values.deepLinkId);
  bool ok = false;
  // Text that is no whole number leaves ok false and the port unset: " 8022 " gives 8022, while ""
  // and "80a" both give no port. No message is raised here, so checkConnectionForm() must have run
  // before.
  const qint64 port = values.daemonPort.trimmed().toLongLong(&ok);
  if (ok) c.daemonPort = port;
  c.directDaemonWsUrl = formText(values.directDaemonWsUrl);
  c.daemonRoutePolicy = values.routePolicy;
  c.hubNodeName = formText(values.hubNodeName);
  c.daemonId = formText(values.daemonId);
  return c;
}

QString connectionFormPolicyLabel(DaemonRoutePolicy policy) {
  // The switch has no default, which lets a compiler warn when a policy is added without a label.
  // A value outside the enum, possible because policies are cast from an int, falls through to the
  // last return.
  switch (policy) {
    case DaemonRoutePolicy::autoRoute: return QStringLiteral("Auto");
    case DaemonRoutePolicy::webRtcWithHubFallback: return QStringLiteral("P2P, hub fallback");
    case DaemonRoutePolicy::directWithHubFallback: return QStringLiteral("Direct, hub fallback");
    case DaemonRoutePolicy::directOnly: return QStringLiteral("Direct only");
    case DaemonRoutePolicy::hubProxyOnly: return QStringLiteral("Hub proxy only");
  }
  return QStringLiteral("Auto");
}

namespace {

// The order here is the order of the drop-down. A policy missing from this list could not be
// chosen, and loadExisting() would find no entry for it.
constexpr DaemonRoutePolicy kFormPolicies[] = {DaemonRoutePolicy::autoRoute, DaemonRoutePolicy::webRtcWithHubFallback,
                                               DaemonRoutePolicy::directWithHubFallback, DaemonRoutePolicy::directOnly,
                                               DaemonRoutePolicy::hubProxyOnly};
constexpr int kFormPageWidth = 640;
constexpr const char* kHubNodeExample = "e.g. build-box";

// A grey label in small capitals with its help line under the field.
void addFormField(QVBoxLayout* column, QWidget* parent, const QString& label, QWidget* field,
                  const QString& help = {}) {
  // The caption and help line are made with the given parent and take their place in the column in
  // call order, so the sequence of addFormField() calls is the sequence on the page.
  auto* caption = new ThemedLabel(label, sizedRole(AppTheme::dark().text.labelSmall, kLabelSmallSize, true),
                                  ColorRole::muted, parent);
  column->addWidget(caption);
  column->addWidget(field);
  if (!help.isEmpty()) {
    auto* line = new ThemedLabel(help, AppTheme::dark().text.bodySmall, ColorRole::muted, parent);
    line->setWordWrap(true);
    column->addWidget(line);
  }
}

AppTextField* formTextField(const char* objectName, Glyph glyph, const QString& hint, bool mono, QWidget* parent) {
  auto* field = new AppTextField(QString(), glyph, parent);
  field->setObjectName(QString::fromLatin1(objectName));
  // The wrapper and the inner edit get separate names so each can be looked up by itself:
  // "connectionFormPort" is the field and "connectionFormPortEdit" is the line inside it.
  field->lineEdit()->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Edit"));
  field->lineEdit()->setPlaceholderText(hint);
  if (mono) {
    QFont font = field->lineEdit()->font();
    font.setFamily(QStringLiteral("JetBrains Mono"));
    field->lineEdit()->setFont(font);
  }
  return field;
}

}  // namespace

ConnectionFormScreen::ConnectionFormScreen(std::optional<QString> connectionId, QWidget* parent)
    : ScopedView(parent), connectionId_(std::move(connectionId)) {
  setObjectName(QStringLiteral("connectionFormScreen"));
  auto* outer = edgeColumn(this, 0);
  saveButton_ = new AppButton(ButtonVariant::text, Glyph::check, QStringLiteral("Save"));
  saveButton_->setObjectName(QStringLiteral("connectionFormSave"));
  saveButton_->setForegroundRole(ColorRole::primary);
  // The button goes through save(), not straight to _save(), so a click cannot skip the checks or
  // the guard against a second save.
  connect(saveButton_, &QAbstractButton::clicked, this, [this] { save(); });
  outer->addWidget(onboardingTopBar(QStringLiteral("connectionForm"),
                                    connectionId_ ? QStringLiteral("Edit Connection") : QStringLiteral("Add Connection"),
                                    saveButton_, this));
  auto* scroll = edgeScrollArea(this);
  auto* page = new QWidget;
  // The host may grow to kFormPageWidth and the stretches on both sides take the remainder. On a
  // page 1000 wide the form is 640 and the rest is shared left and right; on a narrow phone the
  // form simply fills the width.
  auto* centre = new QHBoxLayout(page);
  centre->addStretch();
  auto* host = new QWidget(page);
  host->setMaximumWidth(kFormPageWidth);
  centre->addWidget(host, 1, Qt::AlignTop);
  centre->addStretch();
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(16, 16, 16, 32);
  column->addWidget(new ThemedLabel(QStringLiteral("CONNECTION"),
                                    sizedRole(AppTheme::dark().text.labelMedium, kSmallTextSize, true), ColorRole::muted,
                                    host));
  auto* panel = new AppCard(host);
  panel->setObjectName(QStringLiteral("connectionFormPanel"));
  QVBoxLayout* fields = panel->body();
  fields->setSpacing(6);
  name_ = formTextField("connectionFormName", Glyph::edit, QStringLiteral("e.g. Production AWS"), false, panel);
  addFormField(fields, panel, QStringLiteral("CONNECTION NAME"), name_);
  fold_ = new AppButton(ButtonVariant::text, Glyph::expandMore, QStringLiteral("ADVANCED (OPTIONAL)"), panel);
  fold_->setObjectName(QStringLiteral("connectionFormAdvancedToggle"));
  connect(fold_, &QAbstractButton::clicked, this, [this] { setAdvancedShown(!advancedShown_); });
  fields->addWidget(fold_, 0, Qt::AlignLeft);

  advanced_ = new QWidget(panel);
  advanced_->setObjectName(QStringLiteral("connectionFormAdvanced"));
  auto* more = edgeColumn(advanced_, 6);
  port_ = formTextField("connectionFormPort", Glyph::sync, QStringLiteral("TCP port (optional)"), true, advanced_);
  port_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  addFormField(more, advanced_, QStringLiteral("DAEMON PORT"), port_,
               QStringLiteral("wendrake-daemon port for delta-sync reconnect"));
  directUrl_ = formTextField("connectionFormDirectUrl", Glyph::cable, QStringLiteral("ws://host:port/"), true, advanced_);
  directUrl_->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
  addFormField(more, advanced_, QStringLiteral("DIRECT DAEMON WEBSOCKET"), directUrl_,
               QStringLiteral("Private/VPN route. Hub proxy remains the fallback."));
  policy_ = new QComboBox(advanced_);
  policy_->setObjectName(QStringLiteral("connectionFormPolicy"));
  // The enum value travels as item data, so values() and loadExisting() work from the data and do
  // not depend on the label text.
  for (DaemonRoutePolicy p : kFormPolicies) policy_->addItem(connectionFormPolicyLabel(p), static_cast<int>(p));
  // setCurrentIndex() wants a position but is given an enum value, so the enum numbers and the
  // order of kFormPolicies have to agree. The choice matches the default in ConnectionFormValues.
  policy_->setCurrentIndex(static_cast<int>(DaemonRoutePolicy::directWithHubFallback));
  addFormField(more, advanced_, QStringLiteral("DAEMON ROUTE POLICY"), policy_,
               QStringLiteral("Choose how this phone reaches the daemon data plane."));
  daemonId_ = formTextField("connectionFormDaemonId", Glyph::cloud, QStringLiteral("e.g. my-laptop"), true, advanced_);
  addFormField(more, advanced_, QStringLiteral("DAEMON ID"), daemonId_,
               QStringLiteral("Route terminal I/O to this hub-enrolled daemon_id. Leave empty for manually configured "
                              "direct daemon hosts."));
  deepLinkId_ = formTextField("connectionFormDeepLinkId", Glyph::link, QStringLiteral("e.g. macbook-pro"), true, advanced_);
  addFormField(more, advanced_, QStringLiteral("DEEP LINK ID"), deepLinkId_,
               QStringLiteral("Stable identifier for wendrake:// URLs"));
  hubNode_ = formTextField("connectionFormHubNode", Glyph::hub, QString::fromLatin1(kHubNodeExample), true, advanced_);
  hubNodePicker_ = new QComboBox(advanced_);
  hubNodePicker_->setObjectName(QStringLiteral("connectionFormHubNodePicker"));
  hubNodePicker_->hide();
  // The activated signal is sent for a user's choice and not for setCurrentIndex(), so refilling
  // the list in renderHubNodePicker() does not write back into the text field.
  connect(hubNodePicker_, &QComboBox::activated, this,
          [this](int index) { hubNode_->setText(hubNodePicker_->itemData(index).toString()); });
  // The text field and the drop-down sit in one box so that whichever is visible appears under the
  // same caption and help line.
  auto* hubBox = new QWidget(advanced_);
  auto* hubColumn = edgeColumn(hubBox);
  hubColumn->addWidget(hubNode_);
  hubColumn->addWidget(hubNodePicker_);
  addFormField(more, advanced_, QStringLiteral("HUB NODE NAME"), hubBox,
               QStringLiteral("Override for matching hub-discovered sessions when this Connection reaches the host "
                              "indirectly (e.g. via a bridge). Defaults to the Connection name."));
  // Starts hidden to agree with advancedShown_ being false; from here on setAdvancedShown()
  // changes both together.
  advanced_->hide();
  fields->addWidget(advanced_);
  column->addWidget(panel);
  column->addStretch();
  // The page has its layout and content before it is handed over, as QScrollArea expects; the
  // scroll area then owns it.
  scroll->setWidget(page);
  outer->addWidget(scroll, 1);
  // Bound last because render() and its helpers use the widget pointers without null checks.
  bindScope();
}

ConnectionFormScreen::~ConnectionFormScreen() = default;

ConnectionFormValues ConnectionFormScreen::values() const {
  ConnectionFormValues v;
  v.name = name_->text();
  v.daemonPort = port_->text();
  v.directDaemonWsUrl = directUrl_->text();
  // The item data was stored as an int by the constructor, which makes this cast the exact reverse
  // of that one.
  v.routePolicy = static_cast<DaemonRoutePolicy>(policy_->currentData().toInt());
  v.daemonId = daemonId_->text();
  v.deepLinkId = deepLinkId_->text();
  v.hubNodeName = hubNode_->text();
  return v;
}

void ConnectionFormScreen::render(Consumer& c) {
  ProviderContainer& container = c.container();
  auto t = [&container](const char* key, const char* english) { return onboardingText(container, key, english); };
  // Runs once. Without the latch, a later render would call loadExisting() again and overwrite
  // what the user has typed since.
  if (!loaded_) {
    loaded_ = true;
    if (auto* back = findChild<AppButton*>(QStringLiteral("connectionFormBack"))) back->setLabel(t("uploadCancel", "Cancel"));
    saveButton_->setLabel(t("commonSave", "Save"));
    fold_->setLabel(t("connectionFormAdvancedOptional", "ADVANCED (OPTIONAL)"));
    loadExisting(c);
  }
  saveButton_->setBusy(saving_);
  saveButton_->setEnabled(!saving_);
  // The hub nodes are watched only while the fold is open, so a user who just enters a name does
  // not depend on them.
  if (advancedShown_) renderHubNodePicker(c);
}

void ConnectionFormScreen::loadExisting(Consumer& c) {
  if (!connectionId_) return;
  // Read, not watched: a change to the saved list while the page is open must not replace the text
  // being edited.
  const std::optional<Connection> stored = c.read(connectionsProvider).getById(*connectionId_);
  if (!stored) return;
  name_->setText(stored->name);
  deepLinkId_->setText(stored->deepLinkId.value_or(QString()));
  port_->setText(stored->daemonPort ? QString::number(*stored->daemonPort) : QString());
  directUrl_->setText(stored->directDaemonWsUrl.value_or(QString()));
  daemonId_->setText(stored->daemonId.value_or(QString()));
  hubNode_->setText(stored->hubNodeName.value_or(QString()));
  // Matches on item data, not position. If no entry carries the stored policy, the constructor's
  // preselection stays.
  for (int i = 0; i < policy_->count(); ++i) {
    if (policy_->itemData(i).toInt() == static_cast<int>(stored->daemonRoutePolicy)) policy_->setCurrentIndex(i);
  }
  // The fold opens by itself when one of its text fields has content, so stored settings are not
  // overlooked. The route policy is not counted: a record whose policy alone was changed opens
  // folded.
  const bool anyAdvanced = !deepLinkId_->text().isEmpty() || !port_->text().isEmpty() ||
                           !directUrl_->text().isEmpty() || !daemonId_->text().isEmpty() || !hubNode_->text().isEmpty();
  if (anyAdvanced) setAdvancedShown(true);
}

void ConnectionFormScreen::setAdvancedShown(bool shown) {
  advancedShown_ = shown;
  advanced_->setVisible(shown);
  fold_->setGlyph(shown ? Glyph::expandLess : Glyph::expandMore);
  if (shown) {
    // Filled at once instead of waiting for the next render, since render() skips the picker while
    // the fold is closed. Before a consumer exists this is left to render().
    if (Consumer* c = consumer()) renderHubNodePicker(*c);
  }
}

void ConnectionFormScreen::renderHubNodePicker(Consumer& c) {
  const auto& nodes = c.watch(hubNodesProvider);
  const QString current = hubNode_->text().trimmed();
  // While nodes load, the text field stays visible but disabled. Its text is kept, so values()
  // still returns the stored name if the user saves meanwhile.
  if (nodes.isLoading()) {
    hubNode_->show();
    hubNodePicker_->hide();
    hubNode_->setEnabled(false);
    hubNode_->lineEdit()->setPlaceholderText(QStringLiteral("Loading nodes from hub..."));
    return;
  }
  // Undoes the disabling done in the loading state; without this the field would stay locked after
  // an empty or failed answer.
  hubNode_->setEnabled(true);
  const std::vector<HubNode>* list = nodes.dataOrNull();
  if (!list || list->empty()) {
    hubNode_->show();
    hubNodePicker_->hide();
    hubNode_->lineEdit()->setPlaceholderText(QString::fromLatin1(kHubNodeExample));
    return;
  }
  // The text field stays the one holder of the value; the drop-down writes into it.
  hubNode_->hide();
  hubNodePicker_->show();
  // This method can run many times, so the old entries go first or each run would append the nodes
  // again.
  hubNodePicker_->clear();
  hubNodePicker_->addItem(onboardingText(c.container(), "connectionFormUseConnectionName", "\u2014 Use Connection name \u2014"),
                          QString());
  // A stored name that the hub does not list must survive. With "box-a" stored and only "box-b"
  // listed, known stays false, an extra "box-a  (custom)" entry is added, and findData() then
  // selects it. Otherwise the picker would show a different choice from the one that gets saved.
  bool known = current.isEmpty();
  for (const HubNode& node : *list) {
    hubNodePicker_->addItem(node.name + QStringLiteral("  (") + node.user + u'@' + node.ip + u')', node.name);
    if (node.name == current) known = true;
  }
  if (!known) hubNodePicker_->addItem(current + QStringLiteral("  (custom)"), current);
  // findData() answers -1 when nothing matches; max() turns that into the first entry so the
  // drop-down is not left blank.
  hubNodePicker_->setCurrentIndex(std::max(0, hubNodePicker_->findData(current)));
}

void ConnectionFormScreen::showErrors(const ConnectionFormErrors& errors) {
  // Every field is set on every attempt, because passing none for a field that is now correct
  // clears its earlier message.
  name_->setError(errors.name);
  port_->setError(errors.daemonPort);
  directUrl_->setError(errors.directDaemonWsUrl);
  daemonId_->setError(errors.daemonId);
  deepLinkId_->setError(errors.deepLinkId);
  hubNode_->setError(errors.hubNodeName);
  // A folded field that fails must be seen; the drop-down cannot show the message.
  if (errors.advanced()) {
    setAdvancedShown(true);
    // Must follow setAdvancedShown(), which refreshes the picker and may just have hidden this
    // field.
    if (errors.hubNodeName) {
      hubNode_->show();
      hubNode_->setEnabled(true);
      hubNodePicker_->hide();
    }
  }
}

void ConnectionFormScreen::save() {
  // A second click while a save is pending is dropped, so one form cannot start two adds.
  if (saving_) return;
  const ConnectionFormErrors errors = checkConnectionForm(values());
  showErrors(errors);
  if (errors.any()) {
    consoleLog(u"ConnectionForm", QStringLiteral("Form validation failed"), LogLevel::debug);
    return;
  }
  // The token is taken before the task starts, which lets the coroutine tell after its wait
  // whether the page still exists.
  spawn(_save(alive_.token()), "connection form save");
}

QCoro::Task<void> ConnectionFormScreen::_save(AliveToken alive) {
  Consumer* consumer = this->consumer();
  if (!consumer) co_return;
  ProviderContainer& container = consumer->container();
  saving_ = true;
  // Changing saving_ does not itself cause a render, so the button is updated by hand here;
  // render() derives the same state from saving_ when it does run.
  saveButton_->setBusy(true);
  saveButton_->setEnabled(false);
  ConnectionsNotifier& connections = container.read(connectionsProvider);
  const QString id = connectionId_.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
  // The record is read again at save time, not kept from loading, so a last-connected time written
  // while the page was open is carried over.
  const std::optional<Connection> stored = connectionId_ ? connections.getById(*connectionId_) : std::nullopt;
  // The fields are read once, before the wait, so typing during the save does not alter the
  // record. The record lives in the coroutine frame until the save is done.
  const Connection record = connectionFromForm(values(), id, stored, QDateTime::currentDateTime());
  consoleLog(u"ConnectionForm", QStringLiteral("saving %1 (edit: %2)").arg(id).arg(connectionId_ ? "yes" : "no"),
             LogLevel::debug);
  QCoro::Task<ConnectionsResult> saving = connectionId_ ? connections.update(record) : connections.add(record);
  const ConnectionsResult saved = co_await std::move(saving);
  // Must come before any member is touched: the page can be destroyed during the wait, and then
  // this and its widgets are gone.
  if (!alive) co_return;
  saving_ = false;
  saveButton_->setBusy(false);
  saveButton_->setEnabled(true);
  // A failed save keeps the page open with its text and an enabled button, so the user can try
  // again.
  if (!saved) {
    onboardingSnack(this, QStringLiteral("Error saving connection: ") + saved.error().message, true);
    co_return;
  }
  // Pops only while this page is on top, since otherwise the pop would close whatever was opened
  // over it. The true value is what editConnection() looks for in the result.
  if (Navigator* nav = Navigator::of(this); nav && nav->isCurrent(this)) nav->pop(true);
}

}  // namespace wendrake
