#pragma once
// The stored briefing written straight into JSON text, for savers of many briefings
// at once: the same text as dumping PaneStateProjection::toStoredJson.

namespace wendrake {

struct PaneStateProjection;
namespace json {
class TextWriter;
}

void writeStoredProjectionJson(const PaneStateProjection& projection, json::TextWriter& out);

}  // namespace wendrake
