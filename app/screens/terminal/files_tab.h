#pragma once
// The tabs the file browser opens on.

namespace wendrake {

enum class FilesTab { server, recent, git };

}  // namespace wendrake
