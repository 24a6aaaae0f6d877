/*
 * Turns a Glyph value into a drawing in three steps: glyphBody() gives the bare SVG shapes,
 * glyphSvg() wraps them in a common header and caches the text, and the two public functions paint
 * or rasterise the result. Colour is kept out of the cached text through currentColor, so one
 * entry per glyph serves all colours. Pixmaps go through a shared store keyed by glyph, colour,
 * size and pixel ratio, and painting happens only when that store asks for it.
 */
#include "app/components/glyph.h"

#include "runtime/ui/shared_icon_pixmap.h"
#include "runtime/ui/svg_icon.h"

#include <QHash>
#include <QPainter>

namespace wendrake {
namespace {

// Paths on a 24-unit grid, stroked with currentColor.
const char* glyphBody(Glyph glyph) {
  // Each case returns shapes only and inherits no fill, a 1.8 stroke and round caps and joins from
  // the wrapper in glyphSvg(). A shape that needs something else, such as a solid dot, sets its
  // own attribute.
  switch (glyph) {
    case Glyph::none: return "";
    case Glyph::person: return R"(<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4 3.6-7 8-7s8 3 8 7"/>)";
    case Glyph::personOff:
      // The person shapes plus a slash from (3,3) to (21,21). cloudOff, signalOff, bellOff and
      // wifiOff use the same slash, so changing it here alone would make the set uneven.
      return R"(<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4 3.6-7 8-7s8 3 8 7"/><path d="M3 3l18 18"/>)";
    case Glyph::sync:
      // The second arc and arrowhead are the first pair turned by 180 degrees about (12,12): the
      // start (4,12) becomes (20,12) and the corner (20,4) becomes (4,20). Edit both halves
      // together.
      return R"(<path d="M4 12a8 8 0 0 1 13.7-5.6L20 9"/><path d="M20 4v5h-5"/><path d="M20 12a8 8 0 0 1-13.7 5.6L4 15"/><path d="M4 20v-5h5"/>)";
    case Glyph::verifiedUser: return R"(<path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"/><path d="M8.5 12l2.5 2.5 4.5-5"/>)";
    case Glyph::lockClock:
      // The lock body is narrower than in the plain lock and sits to the left, ending at x = 15,
      // to make room for the clock circle, which spans 14 to 22.
      return R"(<rect x="3" y="10" width="12" height="10" rx="2"/><path d="M5.5 10V7a3.5 3.5 0 0 1 7 0v3"/><circle cx="18" cy="16" r="4"/><path d="M18 14.5V16l1 1"/>)";
    // The shackle is a half circle of radius 4 from (8,7) to (16,7), with both legs reaching the
    // body at y = 10.
    case Glyph::lock: return R"(<rect x="5" y="10" width="14" height="10" rx="2"/><path d="M8 10V7a4 4 0 0 1 8 0v3"/>)";
    case Glyph::phone: return R"(<rect x="7" y="2.5" width="10" height="19" rx="2"/><path d="M11 18.5h2"/>)";
    case Glyph::devices:
      return R"(<rect x="2.5" y="5" width="13" height="10" rx="1.5"/><path d="M6 19h6"/><rect x="17" y="8" width="4.5" height="11" rx="1"/>)";
    case Glyph::badge: return R"(<rect x="3" y="6" width="18" height="13" rx="2"/><circle cx="9" cy="12" r="2"/><path d="M6 16.5c.6-1.3 1.7-2 3-2s2.4.7 3 2"/><path d="M14 11h4M14 14h3"/>)";
    case Glyph::server:
      // A segment of length 0.01 with round caps paints as a dot as wide as the stroke. Other
      // glyphs use the same h.01 trick for their dots; with butt caps these would all but vanish.
      return R"(<rect x="3.5" y="4" width="17" height="7" rx="1.5"/><rect x="3.5" y="13" width="17" height="7" rx="1.5"/><path d="M7 7.5h.01M7 16.5h.01"/>)";
    case Glyph::serverFilled:
      // Leaves out the two indicator dots of the outlined server, since they would have the same
      // colour as the fill and could not be seen.
      return R"(<rect x="3.5" y="4" width="17" height="7" rx="1.5" fill="currentColor"/><rect x="3.5" y="13" width="17" height="7" rx="1.5" fill="currentColor"/>)";
    case Glyph::computer: return R"(<rect x="3" y="4" width="18" height="12" rx="1.5"/><path d="M8 20h8M12 16v4"/>)";
    // The large-arc flag picks the long way round from (20,12) to (17.7,6.3), leaving a gap on the
    // right for the arrowhead. update repeats these two paths and adds clock hands.
    case Glyph::refresh: return R"(<path d="M20 12a8 8 0 1 1-2.3-5.7L20 8.5"/><path d="M20 3.5v5h-5"/>)";
    case Glyph::edit: return R"(<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13.5 6.5l4 4"/>)";
    case Glyph::check: return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case Glyph::add: return R"(<path d="M12 5v14M5 12h14"/>)";
    case Glyph::signIn: return R"(<path d="M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4"/><path d="M3 12h11"/><path d="M10 8l4 4-4 4"/>)";
    case Glyph::signOut: return R"(<path d="M10 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h4"/><path d="M10 12h11"/><path d="M17 8l4 4-4 4"/>)";
    case Glyph::qrScanner:
      // Four corner brackets with rounded corners, and a scan line across the middle at y = 12.
      return R"(<path d="M4 8V5a1 1 0 0 1 1-1h3M16 4h3a1 1 0 0 1 1 1v3M20 16v3a1 1 0 0 1-1 1h-3M8 20H5a1 1 0 0 1-1-1v-3"/><path d="M4 12h16"/>)";
    case Glyph::shield: return R"(<path d="M12 3l7.5 3v5.5c0 4.5-3.2 8.2-7.5 9.5-4.3-1.3-7.5-5-7.5-9.5V6z"/><path d="M8.5 12l2.5 2.5 4.5-5"/>)";
    case Glyph::warning: return R"(<path d="M12 3.5l9.5 16.5h-19z"/><path d="M12 10v4.5M12 17.5h.01"/>)";
    case Glyph::settings: return R"(<circle cx="12" cy="12" r="3"/><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/>)";
    case Glyph::info: return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v5M12 8h.01"/>)";
    case Glyph::error: return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5M12 16.5h.01"/>)";
    case Glyph::moreVert:
      // The inherited stroke also applies to filled shapes, so a dot of radius 1.3 is drawn with
      // an outer radius of 1.3 + 0.9 = 2.2.
      return R"(<circle cx="12" cy="5.5" r="1.3" fill="currentColor"/><circle cx="12" cy="12" r="1.3" fill="currentColor"/><circle cx="12" cy="18.5" r="1.3" fill="currentColor"/>)";
    case Glyph::unlink:
      return R"(<path d="M9.5 14.5l-1.5 1.5a3.5 3.5 0 0 1-5-5l1.5-1.5"/><path d="M14.5 9.5l1.5-1.5a3.5 3.5 0 0 1 5 5l-1.5 1.5"/><path d="M4 4l16 16"/>)";
    case Glyph::block: return R"(<circle cx="12" cy="12" r="9"/><path d="M5.6 5.6l12.8 12.8"/>)";
    case Glyph::update: return R"(<path d="M20 12a8 8 0 1 1-2.3-5.7L20 8.5"/><path d="M20 3.5v5h-5"/><path d="M12 8v4.5l3 2"/>)";
    case Glyph::checkCircle: return R"(<circle cx="12" cy="12" r="9"/><path d="M8 12.5l3 3 5-6"/>)";
    // The track runs from x = 2 to 22 with end radius 5, so its end centres are at 7 and 17. The
    // knob sits on one of them: 17 and filled when on, 7 and hollow when off.
    case Glyph::toggleOn: return R"(<rect x="2" y="7" width="20" height="10" rx="5"/><circle cx="17" cy="12" r="3" fill="currentColor"/>)";
    case Glyph::toggleOff: return R"(<rect x="2" y="7" width="20" height="10" rx="5"/><circle cx="7" cy="12" r="3"/>)";
    case Glyph::deleteForever:
      return R"(<path d="M4 7h16M9 7V4.5h6V7"/><path d="M6 7l1 13h10l1-13"/><path d="M10 11l4 5M14 11l-4 5"/>)";
    case Glyph::terminal: return R"(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M7 9l3 3-3 3M12 15h5"/>)";
    case Glyph::cloudOff:
      return R"(<path d="M7 18h10.5a3.5 3.5 0 0 0 .6-6.95A6 6 0 0 0 7.3 9.1 4.5 4.5 0 0 0 7 18z"/><path d="M3 3l18 18"/>)";
    case Glyph::paste: return R"(<rect x="5" y="4.5" width="14" height="16" rx="2"/><rect x="9" y="3" width="6" height="3" rx="1"/>)";
    case Glyph::tune: return R"(<path d="M4 7h10M18 7h2M4 17h4M12 17h8"/><circle cx="16" cy="7" r="2"/><circle cx="10" cy="17" r="2"/>)";
    case Glyph::hub:
      return R"(<circle cx="12" cy="12" r="3"/><circle cx="12" cy="3.5" r="1.5"/><circle cx="4.5" cy="18" r="1.5"/><circle cx="19.5" cy="18" r="1.5"/><path d="M12 5v4M6 17l3.5-3M18 17l-3.5-3"/>)";
    case Glyph::accountTree:
      return R"(<rect x="3" y="3.5" width="7" height="5" rx="1"/><rect x="14" y="9.5" width="7" height="5" rx="1"/><rect x="14" y="16" width="7" height="5" rx="1"/><path d="M6.5 8.5v10H14M6.5 12H14"/>)";
    case Glyph::network:
      // The shapes are identical to those of lan, but the strings are separate and cached
      // separately, so a change here does not reach lan.
      return R"(<rect x="9" y="3" width="6" height="5" rx="1"/><rect x="3" y="16" width="6" height="5" rx="1"/><rect x="15" y="16" width="6" height="5" rx="1"/><path d="M12 8v4M6 16v-4h12v4"/>)";
    case Glyph::route: return R"(<circle cx="6" cy="19" r="2"/><circle cx="18" cy="5" r="2"/><path d="M6 17V12a4 4 0 0 1 4-4h6M6 12c0-2 1-4 4-4"/>)";
    case Glyph::expandMore: return R"(<path d="M6 9l6 6 6-6"/>)";
    case Glyph::swap: return R"(<path d="M4 8h14M15 5l3 3-3 3"/><path d="M20 16H6M9 13l-3 3 3 3"/>)";
    case Glyph::keyboardHide:
      return R"(<rect x="3" y="4" width="18" height="11" rx="1.5"/><path d="M6.5 7.5h.01M10 7.5h.01M14 7.5h.01M17.5 7.5h.01M8 11.5h8"/><path d="M9 18l3 3 3-3"/>)";
    case Glyph::signalOff: return R"(<path d="M5 20v-3M10 20v-7M15 20v-11M20 20V4"/><path d="M3 3l18 18"/>)";
    case Glyph::hourglass: return R"(<path d="M6 3h12M6 21h12"/><path d="M7 3c0 5 10 6 10 9s-10 4-10 9M17 3c0 5-10 6-10 9s10 4 10 9"/>)";
    case Glyph::zoomIn: return R"(<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L21 21M10.5 7.5v6M7.5 10.5h6"/>)";
    case Glyph::quote:
      return R"(<path d="M5 18c2.5-1 4-3.5 4-7V7H4.5v5H9"/><path d="M15 18c2.5-1 4-3.5 4-7V7h-4.5v5H19"/>)";
    case Glyph::attachment: return R"(<path d="M20 11.5l-8 8a5 5 0 0 1-7-7l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7L9.7 17.2a1.7 1.7 0 0 1-2.4-2.4L15 7"/>)";
    case Glyph::folder: return R"(<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18z"/>)";
    case Glyph::speaker: return R"(<path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z"/><path d="M15.5 9a4 4 0 0 1 0 6M18 6.5a7.5 7.5 0 0 1 0 11"/>)";
    case Glyph::bell: return R"(<path d="M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15z"/><path d="M10 20.5a2 2 0 0 0 4 0"/>)";
    case Glyph::bellOff:
      return R"(<path d="M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15z"/><path d="M10 20.5a2 2 0 0 0 4 0"/><path d="M3 3l18 18"/>)";
    case Glyph::textSelect: return R"(<path d="M9 4h6M9 20h6M12 4v16"/><path d="M4 8v8M20 8v8"/>)";
    case Glyph::link: return R"(<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>)";
    case Glyph::image: return R"(<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><circle cx="9" cy="10" r="1.8"/><path d="M4 18l5-5 4 4 3-3 4 4"/>)";
    case Glyph::file: return R"(<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4"/>)";
    // The hand path is left open at (7,20). The missing edge along x = 7 is already drawn by the
    // cuff rectangle before it.
    case Glyph::thumbUp: return R"(<path d="M7 11v9H4v-9z"/><path d="M7 11l4-7a2 2 0 0 1 2 2v4h5.5a2 2 0 0 1 2 2.3l-1.2 6A2 2 0 0 1 17.3 20H7"/>)";
    // The outline of thumbUp with both parts filled, and the hand closed with z so that its stroke
    // runs all the way round.
    case Glyph::thumbUpFilled: return R"(<path d="M7 11v9H4v-9z" fill="currentColor"/><path d="M7 11l4-7a2 2 0 0 1 2 2v4h5.5a2 2 0 0 1 2 2.3l-1.2 6A2 2 0 0 1 17.3 20H7z" fill="currentColor"/>)";
    // thumbUp turned by 180 degrees about the centre, so each point (x,y) becomes (24-x,24-y):
    // (7,11) turns into (17,13). Keep the two in step.
    case Glyph::thumbDown: return R"(<path d="M17 13V4h3v9z"/><path d="M17 13l-4 7a2 2 0 0 1-2-2v-4H5.5a2 2 0 0 1-2-2.3l1.2-6A2 2 0 0 1 6.7 4H17"/>)";
    case Glyph::thumbDownFilled: return R"(<path d="M17 13V4h3v9z" fill="currentColor"/><path d="M17 13l-4 7a2 2 0 0 1-2-2v-4H5.5a2 2 0 0 1-2-2.3l1.2-6A2 2 0 0 1 6.7 4H17z" fill="currentColor"/>)";
    case Glyph::close: return R"(<path d="M6 6l12 12M18 6L6 18"/>)";
    case Glyph::undo: return R"(<path d="M9 14L4 9l5-5"/><path d="M4 9h10a6 6 0 0 1 0 12h-3"/>)";
    case Glyph::send: return R"(<path d="M3.5 11.5L21 3l-8.5 17.5-2-7.5z"/><path d="M10.5 13.5L21 3"/>)";
    case Glyph::notes: return R"(<rect x="4" y="3.5" width="16" height="17" rx="2"/><path d="M8 8.5h8M8 12h8M8 15.5h5"/>)";
    case Glyph::commandKey:
      // Three-quarter loops stand on the corners of the square from 9 to 15, which is drawn last
      // as a path of its own.
      return R"(<path d="M9 9V6.5A2.5 2.5 0 1 0 6.5 9H9zM15 9h2.5A2.5 2.5 0 1 0 15 6.5zM9 15H6.5A2.5 2.5 0 1 0 9 17.5zM15 15v2.5a2.5 2.5 0 1 0 2.5-2.5z"/><path d="M9 9h6v6H9z"/>)";
    case Glyph::microphone:
      return R"(<rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7"/>)";
    case Glyph::uploadFile: return R"(<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4"/><path d="M12 17.5v-6M9.5 14l2.5-2.5 2.5 2.5"/>)";
    case Glyph::cancel: return R"(<circle cx="12" cy="12" r="9"/><path d="M9 9l6 6M15 9l-6 6"/>)";
    case Glyph::visibilityOff:
      // The eye is drawn as two separate strokes with gaps where the slash passes, because a line
      // in the same colour would not stand out against a closed outline. This slash runs from
      // (4,20) to (20,4), the opposite diagonal to the other crossed-out glyphs.
      return R"(<path d="M3 12s3.5-6 9-6c1.6 0 3 .5 4.2 1.2M21 12s-3.5 6-9 6c-1.6 0-3-.5-4.2-1.2"/><path d="M9.9 14.1a3 3 0 0 1 4.2-4.2"/><path d="M4 20L20 4"/>)";
    case Glyph::doubleArrowDown: return R"(<path d="M6.5 5.5l5.5 5.5 5.5-5.5"/><path d="M6.5 12.5l5.5 5.5 5.5-5.5"/>)";
    case Glyph::history: return R"(<path d="M4 12a8 8 0 1 0 2.3-5.6L4 8.7"/><path d="M4 4v4.7h4.7"/><path d="M12 8v4.5l3 2"/>)";
    case Glyph::expandLess: return R"(<path d="M6 15l6-6 6 6"/>)";
    case Glyph::locationOn: return R"(<path d="M12 21s-6.5-6-6.5-11a6.5 6.5 0 0 1 13 0c0 5-6.5 11-6.5 11z"/><circle cx="12" cy="10" r="2.3"/>)";
    case Glyph::globe: return R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18"/><path d="M12 3c2.6 2.6 3.8 5.6 3.8 9s-1.2 6.4-3.8 9c-2.6-2.6-3.8-5.6-3.8-9S9.4 5.6 12 3z"/>)";
    case Glyph::cloudUpload: return R"(<path d="M7 18a4.5 4.5 0 0 1-.6-9 6 6 0 0 1 11.4 1.6A3.8 3.8 0 0 1 17.5 18"/><path d="M12 20v-8M9 14.5l3-3 3 3"/>)";
    // Fill and stroke together make the square 12 + 1.8 = 13.8 units wide, more than the
    // rectangle's own width.
    case Glyph::stopSquare: return R"(<rect x="6" y="6" width="12" height="12" rx="2" fill="currentColor"/>)";
    case Glyph::scheduleSend: return R"(<path d="M3.5 11.5L21 3l-8.5 17.5-2-7.5z"/><circle cx="17.5" cy="17.5" r="3.5"/><path d="M17.5 16v1.7l1 .8"/>)";
    case Glyph::keyboardReturn: return R"(<path d="M19 5v7a3 3 0 0 1-3 3H5"/><path d="M9 11l-4 4 4 4"/>)";
    // Two halves mirrored about x = 12, with starting points at 9.5 and 14.5. The second uses the
    // opposite sweep flag to bend its arcs the other way.
    case Glyph::brain: return R"(<path d="M9.5 4a3 3 0 0 0-3 3 3 3 0 0 0-2 5 3 3 0 0 0 2 5 3 3 0 0 0 3 3h1V4z"/><path d="M14.5 4a3 3 0 0 1 3 3 3 3 0 0 1 2 5 3 3 0 0 1-2 5 3 3 0 0 1-3 3h-1V4z"/>)";
    case Glyph::addBox: return R"(<rect x="4" y="4" width="16" height="16" rx="2"/><path d="M12 8v8M8 12h8"/>)";
    case Glyph::arrowDownLeft: return R"(<path d="M18 6L6 18"/><path d="M6 9v9h9"/>)";
    case Glyph::autoAwesome:
      return R"(<path d="M10 4l1.8 4.7L16.5 10.5l-4.7 1.8L10 17l-1.8-4.7L3.5 10.5l4.7-1.8z"/><path d="M18 3v4M16 5h4M18 16v4M16 18h4"/>)";
    case Glyph::code: return R"(<path d="M8.5 7L3.5 12l5 5M15.5 7l5 5-5 5M13.5 5l-3 14"/>)";
    case Glyph::smartToy:
      return R"(<rect x="5" y="8" width="14" height="11" rx="2.5"/><path d="M12 4.5V8"/><circle cx="12" cy="3.5" r="1"/><circle cx="9.5" cy="13" r="1.2" fill="currentColor"/><circle cx="14.5" cy="13" r="1.2" fill="currentColor"/><path d="M3 12.5v3M21 12.5v3"/>)";
    case Glyph::editNote: return R"(<path d="M4 6h11M4 10h11M4 14h6"/><path d="M13 20h2.5L21 14.5 18.5 12 13 17.5z"/>)";
    case Glyph::heartMonitor: return R"(<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M3 12h4l2-4 3 8 2-4h7"/>)";
    case Glyph::merge:
      return R"(<circle cx="6" cy="5" r="2"/><circle cx="6" cy="19" r="2"/><circle cx="18" cy="12" r="2"/><path d="M6 7v10M6 8c0 3 3 4 10 4"/>)";
    case Glyph::layers: return R"(<path d="M12 3l9 5-9 5-9-5z"/><path d="M3 12.5l9 5 9-5M3 16.5l9 5 9-5"/>)";
    case Glyph::storage:
      return R"(<ellipse cx="12" cy="5.5" rx="7.5" ry="2.5"/><path d="M4.5 5.5v13c0 1.4 3.4 2.5 7.5 2.5s7.5-1.1 7.5-2.5v-13M4.5 12c0 1.4 3.4 2.5 7.5 2.5s7.5-1.1 7.5-2.5"/>)";
    case Glyph::book: return R"(<path d="M4 5.5A2.5 2.5 0 0 1 6.5 3H20v15H6.5A2.5 2.5 0 0 0 4 20.5z"/><path d="M4 20.5A2.5 2.5 0 0 0 6.5 23H20v-5"/>)";
    case Glyph::receipt: return R"(<path d="M6 3h12v18l-2-1.5-2 1.5-2-1.5-2 1.5-2-1.5L6 21z"/><path d="M9 8h6M9 12h6M9 16h4"/>)";
    case Glyph::build: return R"(<path d="M14.5 5.5a4 4 0 0 0-5 5L4 16l4 4 5.5-5.5a4 4 0 0 0 5-5l-2.5 2.5-2.5-.5-.5-2.5z"/>)";
    case Glyph::mosaic:
      // Four tiles of 7 units, at 3.5 and 13.5, leave a margin of 3.5 and a gap of 3. The strokes
      // take 0.9 from each side of the gap, so 1.2 units stay visible between tiles.
      return R"(<rect x="3.5" y="3.5" width="7" height="7" rx="1"/><rect x="13.5" y="3.5" width="7" height="7" rx="1"/><rect x="3.5" y="13.5" width="7" height="7" rx="1"/><rect x="13.5" y="13.5" width="7" height="7" rx="1"/>)";
    case Glyph::keyboard:
      return R"(<rect x="2.5" y="6" width="19" height="12" rx="2"/><path d="M6 10h.01M9.5 10h.01M13 10h.01M16.5 10h.01M6 13.5h.01M18 13.5h.01M8.5 14.5h7"/>)";
    case Glyph::visibility: return R"(<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>)";
    case Glyph::textFields: return R"(<path d="M3 6.5V5h11v1.5M8.5 5v14M6.5 19h4M14 12.5V11h7v1.5M17.5 11v8M16 19h3"/>)";
    case Glyph::chevronRight: return R"(<path d="M9 5.5l6.5 6.5L9 18.5"/>)";
    case Glyph::cloud: return R"(<path d="M7 18.5a4.5 4.5 0 0 1-.6-9 6 6 0 0 1 11.4 1.6 3.8 3.8 0 0 1-.3 7.4z"/>)";
    case Glyph::speed: return R"(<path d="M4.5 17a8.5 8.5 0 1 1 15 0"/><path d="M12 14l4-5"/><circle cx="12" cy="14" r="1.3" fill="currentColor"/>)";
    case Glyph::lan: return R"(<rect x="9" y="3" width="6" height="5" rx="1"/><rect x="3" y="16" width="6" height="5" rx="1"/><rect x="15" y="16" width="6" height="5" rx="1"/><path d="M12 8v4M6 16v-4h12v4"/>)";
    case Glyph::altRoute: return R"(<path d="M12 21v-6.5a5 5 0 0 0-5-5H4"/><path d="M7 6.5L4 9.5l3 3"/><path d="M14.5 11.5L20 6M16 5.5h4.5V10"/>)";
    case Glyph::cable: return R"(<path d="M7 3v4M11 3v4M5 7h8v4a4 4 0 0 1-8 0z"/><path d="M9 15v2a4 4 0 0 0 8 0V9"/><path d="M15 5h4v4h-4z"/>)";
    case Glyph::policy: return R"(<path d="M12 3l7 3v5.5c0 4.3-3 7.7-7 9.5-4-1.8-7-5.2-7-9.5V6z"/><circle cx="11.5" cy="11.5" r="2.5"/><path d="M13.5 13.5l2.5 2.5"/>)";
    case Glyph::troubleshoot: return R"(<circle cx="10" cy="10" r="6"/><path d="M14.5 14.5L20 20"/><path d="M6.5 10h2l1-2 1.5 4 1-2h1.5"/>)";
    case Glyph::timer: return R"(<circle cx="12" cy="13.5" r="7.5"/><path d="M12 13.5V9.5M9.5 2.5h5"/>)";
    // Has the same centre and radius as circleOutline, so swapping one for the other changes only
    // the fill and not the size.
    case Glyph::circleFilled: return R"(<circle cx="12" cy="12" r="8" fill="currentColor"/>)";
    case Glyph::playCircleFilled:
      // Circle and triangle have to stay in one path: with the even-odd rule the triangle counts
      // as outside and becomes a hole that shows the background. The stroke is turned off because
      // it would narrow that hole and widen the disc.
      return R"(<path stroke="none" fill="currentColor" fill-rule="evenodd" d="M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18zM10 8.5v7l5.5-3.5z"/>)";
    case Glyph::pauseCircle: return R"(<circle cx="12" cy="12" r="9"/><path d="M10 9v6M14 9v6"/>)";
    case Glyph::circleOutline: return R"(<circle cx="12" cy="12" r="8"/>)";
    case Glyph::bookmark: return R"(<path d="M7 3.5h10v17l-5-3.5-5 3.5z"/>)";
    case Glyph::radioOff: return R"(<circle cx="12" cy="12" r="8.5"/>)";
    case Glyph::dns:
      return R"(<rect x="4" y="4" width="16" height="6.5" rx="1"/><rect x="4" y="13.5" width="16" height="6.5" rx="1"/><path d="M7.5 7.25h.01M7.5 16.75h.01"/>)";
    case Glyph::workspaces:
      return R"(<circle cx="7" cy="16" r="3.5"/><circle cx="17" cy="16" r="3.5"/><circle cx="12" cy="7.5" r="3.5"/>)";
    case Glyph::bellFilled:
      // Only the bell's body is filled; the clapper below stays a stroked arc, as in bell.
      return R"(<path d="M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15z" fill="currentColor"/><path d="M10 20.5a2 2 0 0 0 4 0"/>)";
    case Glyph::arrowUp: return R"(<path d="M12 19V5M6 11l6-6 6 6"/>)";
    case Glyph::arrowDown: return R"(<path d="M12 5v14M6 13l6 6 6-6"/>)";
    case Glyph::phoneLock:
      // The phone keeps the 10 x 19 size it has in the phone glyph but moves from x = 7 to x = 4,
      // so the small lock fits to its right, between 14.5 and 21.5.
      return R"(<rect x="4" y="2.5" width="10" height="19" rx="2"/><path d="M8 18.5h2"/><rect x="14.5" y="11" width="7" height="6" rx="1"/><path d="M16 11V9.5a2 2 0 0 1 4 0V11"/>)";
    // The same body as lock, but the shackle's arc stops at (15.7,5.5) and has no right leg, which
    // makes it look open.
    case Glyph::lockOpen: return R"(<rect x="5" y="10" width="14" height="10" rx="2"/><path d="M8 10V7a4 4 0 0 1 7.7-1.5"/>)";
    case Glyph::wifiOff:
      // Three arcs of radius 15, 10 and 5 above a dot at (12,19), crossed by the common slash.
      return R"(<path d="M2 8.5a15 15 0 0 1 20 0M5 12a10 10 0 0 1 14 0M8.5 15.5a5 5 0 0 1 7 0"/><path d="M12 19h.01"/><path d="M3 3l18 18"/>)";
  }
  // Reached only by a value that matches no case. It gives an SVG with no shapes, so such a glyph
  // paints nothing.
  return "";
}

// Builds the full SVG text on first use and keeps it for the life of the process, at most one
// entry per enum value. The static cache has no lock, so calls must not overlap on different
// threads.
QByteArray glyphSvg(Glyph glyph) {
  static QHash<int, QByteArray> cache;
  auto it = cache.find(static_cast<int>(glyph));
  if (it != cache.end()) return *it;
  // The two literals are joined at compile time, and the space at the end of the first one keeps
  // the stroke and stroke-width attributes apart. The 24-unit viewBox lets the same shapes scale
  // to whatever rectangle is painted.
  QByteArray svg = QByteArrayLiteral(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" )"
      R"(stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)");
  svg += glyphBody(glyph);
  svg += "</svg>";
  cache.insert(static_cast<int>(glyph), svg);
  return svg;
}

}  // namespace

// Glyph::none returns before any SVG is built, so it never enters the cache and leaves the painter
// untouched.
void paintGlyph(QPainter& painter, Glyph glyph, const QColor& color, const QRectF& rect) {
  if (glyph == Glyph::none) return;
  paintSvgIcon(painter, glyphSvg(glyph), color, rect);
}

QPixmap glyphPixmap(Glyph glyph, const QColor& color, int logicalSize, qreal devicePixelRatio) {
  if (glyph == Glyph::none) return {};
  // The arguments before the lambda identify the pixmap, so whatever affects the drawing has to be
  // among them; otherwise two different looks would share one entry. The lambda does the actual
  // painting and reuses paintGlyph(), which keeps pixmaps and direct painting alike.
  return sharedIconPixmap(IconSet::glyph, static_cast<int>(glyph), color, logicalSize, devicePixelRatio, [&] {
    return svgIconPixmap(logicalSize, devicePixelRatio,
                         [&](QPainter& painter, const QRectF& rect) { paintGlyph(painter, glyph, color, rect); });
  });
}

}  // namespace wendrake
