#pragma once
// Opening a link the user pressed. When the system opens nothing (no browser on the
// desktop, a refused scheme), the window says so and offers to copy the link, so the
// press never ends in silence.

#include <QString>

class QWidget;

namespace wendrake {

class UrlLauncher;

inline constexpr const char* kLinkCopyActionText = "Copy link";
inline constexpr const char* kLinkCopiedText = "Link copied to clipboard";

// Opens `link` with `launcher` when it is an address the system may launch; otherwise,
// or when launching fails, shows "Could not open <link>" over the window of `anchor`
// with a "Copy link" action. True when the system took the link.
bool openLinkOrOfferCopy(QWidget* anchor, UrlLauncher* launcher, const QString& link);

// The message alone, for callers that launched themselves.
void offerLinkCopy(QWidget* anchor, const QString& link);

}  // namespace wendrake
