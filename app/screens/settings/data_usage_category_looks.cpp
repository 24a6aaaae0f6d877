// The fixed label and colour of every traffic category, and the presentation of the
// overhead kinds, as data.
#include "app/screens/settings/data_usage_formats.h"

#include <array>

namespace wendrake {
namespace {

// By category index; label and colour go by the value, never by position on screen.
constexpr std::array<UsageCategoryLook, kUsageCategoryCount> kUsageCategoryLooks{{
    {"Terminal stream", 0x2F80ED},
    {"Terminal snapshots", 0x1F6FEB},
    {"Terminal deltas", 0x00A676},
    {"Terminal metadata", 0x7B61FF},
    {"Terminal input", 0x2D9CDB},
    {"Terminal preload", 0x0EAD69},
    {"Terminal history", 0x118AB2},
    {"Terminal VT bytes", 0x00B8A9},
    {"Session tree", 0x6C63FF},
    {"Session tree push", 0x5E5CE6},
    {"Session tree HTTP fetch", 0x8E7CFF},
    {"Daemon session tree", 0x4F46E5},
    {"Hub state HTTP fetch", 0x7C4DFF},
    {"Hub messages", 0xFF6B6B},
    {"Hub control", 0xEB5757},
    {"Connection lifecycle", 0x9AA0A6},
    {"Hub keepalives", 0xFF8A80},
    {"Hub subscriptions", 0xFF5252},
    {"Hub attention", 0xFF7096},
    {"Hub commands", 0xE85D75},
    {"Hub jog", 0xFF9F1C},
    {"Daemon control", 0x6FCF97},
    {"Daemon attach", 0x57CC99},
    {"Daemon resize", 0x38A3A5},
    {"Daemon lease", 0x80ED99},
    {"Daemon keepalives", 0xB7E4C7},
    {"Daemon commands", 0x52B788},
    {"Attach / recovery", 0xF2C94C},
    {"Files", 0x27AE60},
    {"File metadata", 0x16A085},
    {"File reads", 0x2ECC71},
    {"File writes", 0x1ABC9C},
    {"Briefing", 0x9B51E0},
    {"Updates", 0xF2994A},
    {"Update checks", 0xFFB020},
    {"Update probes", 0xFFC857},
    {"Activity log sync", 0x56CCF2},
    {"Usage sync", 0x4ECDC4},
    {"Usage upload", 0x26A69A},
    {"Usage refresh", 0x80CBC4},
    {"Audio", 0xBB6BD9},
    {"Recordings", 0xD946EF},
    {"Recording events", 0xB455FF},
    {"Recording audio", 0xEF5DA8},
    {"Auth", 0x8E8CD8},
    {"Provisioning", 0x219653},
    {"Other", 0x77807F},
    {"Unattributed / overhead", 0x828282},
}};

// By kind, in the order the sheet lists their texts.
const std::array<UsageOverheadLook, 6> kUsageOverheadLooks{{
    {"VPN tunnel overhead", Glyph::lock, 0x7B61FF, "High confidence",
     "Check VPN or mesh routing; tunnel bytes cannot be assigned above the tunnel."},
    {"Connection setup", Glyph::link, 0xF2994A, "Low confidence",
     "Reuse connections and avoid rapid reconnects if this repeats often."},
    {"Keepalives / push", Glyph::bell, 0x56CCF2, "Medium confidence",
     "Usually too small to chase unless it appears every minute."},
    {"Terminal transport gap", Glyph::terminal, 0x00B8A9, "Medium confidence",
     "Reduce polling, preload, or terminal delta frequency if this dominates."},
    {"Untracked app traffic", Glyph::troubleshoot, 0xEB5757, "Low confidence",
     "Add instrumentation around active HTTP/WebSocket paths or disable background refresh."},
    {"Unknown overhead", Glyph::info, 0x77807F, "Low confidence",
     "Needs more instrumentation before it can be safely optimized."},
}};

}  // namespace

// Returns a reference into the constant table, so it stays valid for the whole run and callers
// needn't copy. The enum value is used directly as the row index: value 2 picks the third row,
// "Terminal deltas". A new category therefore needs its row at the matching place. Too few rows
// still compile, and the missing ones at the end are zero-filled.
const UsageCategoryLook& usageCategoryLook(UsageCategory category) {
  // A negative value turns into a huge unsigned index, so the single upper-bound check below
  // covers both ends.
  const auto i = static_cast<std::size_t>(category);
  // The fallback is named through the enum, since the last row is the unattributed entry and not
  // the general one.
  return kUsageCategoryLooks[i < kUsageCategoryLooks.size() ? i : static_cast<std::size_t>(UsageCategory::other)];
}

// Works like the category lookup, but falls back to the last row, "Unknown overhead". Keep that
// row last: appending another after it would change what unknown kinds show.
const UsageOverheadLook& usageOverheadLook(UsageOverheadKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // The table has a fixed size of six, so indices 0 to 5 are found directly and an index of 6
  // returns row 5.
  return kUsageOverheadLooks[i < kUsageOverheadLooks.size() ? i : kUsageOverheadLooks.size() - 1];
}

}  // namespace wendrake
