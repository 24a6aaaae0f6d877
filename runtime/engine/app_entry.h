#pragma once
// The one C entry that the App library exports. The engine finds it by name once
// the library is loaded and calls it on the main thread with itself; App mounts
// its UI into the engine's root view and returns 0, or non-zero when it cannot start.

#include <QtGlobal>

namespace wendrake {
class Engine;
using AppEntry = int (*)(Engine* engine);
inline constexpr char kAppEntrySymbol[] = "wendrake_app_entry";
}  // namespace wendrake

extern "C" Q_DECL_EXPORT int wendrake_app_entry(wendrake::Engine* engine);
