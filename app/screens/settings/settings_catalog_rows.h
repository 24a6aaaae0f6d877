#pragma once
// What each leaf of the catalog draws and opens: the row builders and openers that
// bind the rows to the holders, kept apart from the catalog's tables.

#include <functional>
#include <optional>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "app/screens/settings/settings_catalog.h"

namespace wendrake {

struct SettingsLeafBehaviour {
  std::function<QWidget*(const SettingsBuild& build, const QString& title)> rowBuilder;
  std::function<QCoro::Task<void>(QWidget* page, ProviderContainer& container)> openAction;
  SettingsPageMaker SettingsPages::*page = nullptr;
};

// The row, opener and registry page of the leaf `id`; empty for leaves that a page of
// their own draws (privacy, account).
SettingsLeafBehaviour settingsLeafBehaviour(const QString& id);

// The hub's administration page for its WebSocket address: scheme (wss to https, ws
// to http), host, an explicit port and "/admin/"; none for another scheme, a blank
// text or no host. User info, path, query and fragment never pass.
std::optional<QUrl> _hubAdminUrl(const QString& hubWsUrl);
// Opens `address` with the system when it may be launched; otherwise says so over the
// window of `anchor` and offers to copy it.
void _launch(ProviderContainer& container, const QString& address, QWidget* anchor);

// The font size leaf's subtitle: the whole points, cut (14.9 gives "14 pt").
QString settingsFontSizeText(double points);

}  // namespace wendrake
