/*
 * Shows the account's devices and lets the user rename or remove them. render() watches the
 * account record and builds a fresh widget for its phase, which replaces the one before. A row's
 * menu starts _renameDevice() or _removeDevice(); each asks through a dialog, calls the auth
 * notifier and ends in _deviceCallDone(). A success doesn't change the rows directly: it refreshes
 * the record, and the new value comes back through render(). The free functions build the card and
 * the status line and cut out error codes.
 */
#include "app/screens/settings/account_devices_panel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_card.h"
#include "app/components/list_row.h"
#include "app/components/menu_button.h"
#include "app/components/themed_text.h"
#include "app/providers/auth_provider.h"
#include "app/screens/settings/account_dialogs.h"
#include "app/screens/settings/account_page_records.h"
#include "app/screens/settings/settings_page_kit.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_theme.h"
#include "app/utils/relative_age.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

QWidget* machineListStatus(Glyph glyph, const QString& text, bool isError, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 6, 0, 6);
  row->setSpacing(8);
  const ColorRole role = isError ? ColorRole::error : ColorRole::muted;
  row->addWidget(new GlyphView(glyph, role, 18, line));
  auto* label = new ThemedLabel(text, sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize), role, line);
  label->setWordWrap(true);
  label->setObjectName(QStringLiteral("statusText"));
  row->addWidget(label, 1);
  return line;
}

// For "AuthHttpError(404): device_not_found" the first ": " comes after the bracket, and the rest,
// "device_not_found", is returned. If nothing follows the ": ", the whole text comes back instead
// of an empty one.
QString accountAuthErrorCode(const QString& text) {
  if (!text.startsWith(QLatin1String("AuthHttpError"))) return text;
  const qsizetype at = text.indexOf(QLatin1String(": "));
  if (at < 0 || at + 2 >= text.size()) return text;
  return text.mid(at + 2);
}

QVBoxLayout* buildAccountListCard(ScopedView<>* panel, const AccountListCard& spec) {
  auto* outer = edgeColumn(panel);
  auto* card = new AppCard(panel);
  outer->addWidget(card);
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->addWidget(new GlyphView(spec.glyph, ColorRole::primary, 20, card));
  header->addWidget(new ThemedText(QString::fromLatin1(spec.titleKey), QString::fromUtf8(spec.title),
                                   sizedRole(AppTheme::dark().text.titleMedium, kTitleTextSize, true), ColorRole::text,
                                   card),
                    1);
  auto* refresh = new QToolButton(card);
  refresh->setObjectName(QString::fromLatin1(spec.refreshName));
  refresh->setAutoRaise(true);
  refresh->setToolTip(QString::fromUtf8(spec.refreshTip));
  refresh->setIcon(QIcon(glyphPixmap(Glyph::refresh, AppTheme::dark().mutedText, 18, 2.0)));
  // Only this pointer is copied into the click handler, because spec may be a temporary, as it is
  // for DevicesPanel. The text it points to has to outlive the panel; a string literal does.
  const char* task = spec.refreshTask;
  QObject::connect(refresh, &QToolButton::clicked, panel, [panel, task] {
    // The consumer is looked up on each click, since DevicesPanel builds the card before it binds
    // its scope. Without one a click does nothing.
    if (Consumer* c = panel->consumer()) spawn(c->read(accountPageRecordsProvider).refresh(), task);
  });
  header->addWidget(refresh);
  card->body()->addLayout(header);
  auto* rows = new QVBoxLayout;
  rows->setSpacing(0);
  card->body()->addLayout(rows);
  return rows;
}

DevicesPanel::DevicesPanel(std::optional<QString> currentDeviceId, QWidget* parent)
    : ScopedView(parent), currentDeviceId_(std::move(currentDeviceId)) {
  setObjectName(QString::fromLatin1(kAccountDevicesCardName));
  rows_ = buildAccountListCard(this, {Glyph::devices, "accountDevicesTitle", "Devices", kAccountDevicesRefreshName,
                                      "Refresh devices", "refresh devices"});
  // Comes after rows_ is set, because render() puts its content into that layout.
  bindScope();
}

DevicesPanel::~DevicesPanel() = default;

QString DevicesPanel::_relativeAge(qint64 unixSeconds) {
  return formatRelativeAge(Clock::current().wallSeconds() - unixSeconds, kRelativeAgeActivity);
}

// The order of the tests decides: a removed device reads "Removed" even if it has a last-seen
// time, and the registration time is used only when no last-seen time is recorded.
QString DevicesPanel::_deviceSubtitle(const AccountDeviceInfo& device) {
  if (device.revokedAt) return QStringLiteral("Removed");
  if (device.lastSeen) return QStringLiteral("Last seen ") + _relativeAge(*device.lastSeen);
  return QStringLiteral("Registered ") + _relativeAge(device.createdAt);
}

// Serves removals as well as renames. Codes without a text of their own are returned bare, so a
// failed removal can read "Could not remove device: " followed by the code.
QString DevicesPanel::_renameErrorMessage(const QString& errorText) {
  if (!errorText.startsWith(QLatin1String("AuthHttpError"))) return errorText;
  const QString code = accountAuthErrorCode(errorText);
  if (code == u"device_name_required") return QStringLiteral("Enter a device name");
  if (code == u"device_not_found") return QStringLiteral("Device is no longer available");
  if (code == u"missing_bearer" || code == u"missing_account_session") return QStringLiteral("Sign in again");
  return code;
}

void DevicesPanel::render(Consumer& c) {
  const AccountRecordValue account = c.watch(accountPageRecordsProvider).account;
  auto t = [&c](const char* key, const char* fallback) {
    return dlString(c, QString::fromLatin1(key), QString::fromUtf8(fallback));
  };
  QWidget* next = new QWidget;
  auto* column = new QVBoxLayout(next);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(0);
  switch (account.phase) {
    case AccountRecordValue::Phase::loading:
    {
      QWidget* line = machineListStatus(Glyph::sync, t("accountCheckingDevices", "Checking devices"), false, next);
      line->setObjectName(QString::fromLatin1(kAccountDevicesStatusName));
      column->addWidget(line);
      break;
    }
    case AccountRecordValue::Phase::error: {
      QWidget* line = machineListStatus(Glyph::error, accountAuthErrorCode(account.error), true, next);
      line->setObjectName(QString::fromLatin1(kAccountDevicesStatusName));
      column->addWidget(line);
      break;
    }
    case AccountRecordValue::Phase::data: {
      // Lets a record that arrived without info read as an empty list, which shows "No devices
      // registered yet".
      const std::vector<AccountDeviceInfo> none;
      const std::vector<AccountDeviceInfo>& devices = account.info ? account.info->devices : none;
      if (devices.empty()) {
        QWidget* line = machineListStatus(Glyph::info, t("accountNoDevices", "No devices registered yet"), false, next);
        line->setObjectName(QString::fromLatin1(kAccountDevicesStatusName));
        column->addWidget(line);
      }
      for (const AccountDeviceInfo& device : devices) {
        // With no current id, no row is marked as this device, and each device not yet removed
        // offers its removal.
        column->addWidget(_deviceRow(device, currentDeviceId_ && device.deviceId == *currentDeviceId_));
      }
      break;
    }
  }
  // Deleting the old content also takes it out of the layout, so the two are never stacked. On the
  // first pass content_ is null and delete does nothing. Adding the new widget to the layout gives
  // it a parent, which then owns it.
  delete content_;
  content_ = next;
  rows_->addWidget(content_);
}

QWidget* DevicesPanel::_deviceRow(const AccountDeviceInfo& device, bool isThisDevice) {
  Consumer* c = consumer();
  auto t = [c](const char* key, const char* fallback) {
    return c ? dlString(*c, QString::fromLatin1(key), QString::fromUtf8(fallback)) : QString::fromUtf8(fallback);
  };
  const bool removed = device.revokedAt.has_value();
  const QString name = device.deviceName.trimmed().isEmpty() ? QStringLiteral("Unnamed device") : device.deviceName;
  auto* row = new ListRow(removed ? Glyph::block : Glyph::phone, removed ? ColorRole::muted : ColorRole::primary, name,
                          _deviceSubtitle(device));
  row->setObjectName(QStringLiteral("accountDeviceRow-") + device.deviceId);
  if (isThisDevice) row->titleRow()->addWidget(new TinyBadge(t("accountThisDevice", "This device"), row));
  // A removed device stays listed but gets no menu, so it can't be renamed or removed again from
  // here.
  if (removed) return row;
  std::vector<MenuEntry> entries{{QStringLiteral("rename"), t("accountRename", "Rename"), Glyph::edit, std::nullopt}};
  if (!isThisDevice) {
    entries.push_back({QStringLiteral("revoke"), t("accountRemoveDevice2", "Remove device"), Glyph::unlink, std::nullopt});
  }
  auto* menu = new MenuButton(t("accountDeviceActions", "Device actions"), std::move(entries), row);
  menu->setObjectName(QStringLiteral("accountDeviceMenu-") + device.deviceId);
  // The device is captured by value, because the record that render() read it from is gone by the
  // time the menu is used. The two ids compared here must match those in the entries above.
  menu->onChosen = [this, device](const QString& value) {
    if (value == u"rename") spawn(_renameDevice(device), "rename device");
    if (value == u"revoke") spawn(_removeDevice(device), "remove device");
  };
  row->trailing()->addWidget(menu);
  return row;
}

// The device is a copy kept in the coroutine frame, as the row and its menu may be replaced while
// the dialog is open. The container is fetched before the first wait, and self turns null if the
// panel is deleted during one, so it is tested after each.
QCoro::Task<void> DevicesPanel::_renameDevice(AccountDeviceInfo device) {
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer& container = c->container();
  const QPointer<DevicesPanel> self(this);
  AccountTextDialog dialog{.title = pageText(container, "accountRenameDevice", "Rename device"),
                           .label = pageText(container, "accountDeviceName", "Device name"),
                           .initial = device.deviceName,
                           .cancel = pageText(container, "uploadCancel", "Cancel"),
                           .save = pageText(container, "commonSave", "Save")};
  auto asked = showAccountTextDialog(this, std::move(dialog));
  const std::optional<QString> name = co_await std::move(asked);
  // No name means the dialog was cancelled, was saved blank or could not be shown; in each case
  // nothing is sent.
  if (!self || !name) co_return;
  auto renamed = container.read(authProvider).renameDevice(device.deviceId, *name);
  const AuthResult<void> result = co_await std::move(renamed);
  if (self) _deviceCallDone(container, result, "account record after rename", "Could not rename device: ");
}

// Goes through the same steps and tests as _renameDevice(), but waits for a yes instead of a text;
// a cancelled dialog sends nothing.
QCoro::Task<void> DevicesPanel::_removeDevice(AccountDeviceInfo device) {
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer& container = c->container();
  const QPointer<DevicesPanel> self(this);
  AccountConfirmDialog dialog{
      .title = pageText(container, "accountRemoveDevice", "Remove device?"),
      .body = QStringLiteral("\"") + device.deviceName + QStringLiteral("\" will be signed out and must sign in again to reconnect."),
      .cancel = pageText(container, "uploadCancel", "Cancel"),
      .accept = pageText(container, "terminalHandoffRemove", "Remove")};
  auto asked = showAccountConfirmDialog(this, std::move(dialog));
  const bool confirmed = co_await std::move(asked);
  if (!self || !confirmed) co_return;
  auto removed = container.read(authProvider).removeDevice(device.deviceId);
  const AuthResult<void> result = co_await std::move(removed);
  if (self) _deviceCallDone(container, result, "account record after removal", "Could not remove device: ");
}

// The refresh is spawned rather than awaited, so the calling coroutine doesn't wait for it. A
// failure leaves the rows alone and shows the prefix with the mapped text, as in "Could not rename
// device: Enter a device name".
void DevicesPanel::_deviceCallDone(ProviderContainer& container, const AuthResult<void>& result, const char* refreshLabel,
                                   const char* failurePrefix) {
  if (result) {
    spawn(container.read(accountPageRecordsProvider).refresh(), refreshLabel);
    return;
  }
  showAccountSnack(this, QString::fromLatin1(failurePrefix) + _renameErrorMessage(result.error().toString()));
}

}  // namespace wendrake
