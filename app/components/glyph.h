#pragma once
// The small outlined symbols of the account and settings pages, drawn in any
// colour and size. Our own drawings, kept beside the components that show them.

#include <QColor>
#include <QPixmap>

class QPainter;
class QRectF;

namespace wendrake {

enum class Glyph {
  none,
  person,
  personOff,
  sync,
  verifiedUser,
  lockClock,
  lock,
  phone,
  devices,
  badge,
  server,
  serverFilled,
  computer,
  refresh,
  edit,
  check,
  add,
  signIn,
  signOut,
  qrScanner,
  info,
  error,
  moreVert,
  unlink,
  block,
  update,
  checkCircle,
  toggleOn,
  toggleOff,
  deleteForever,
  terminal,
  cloudOff,
  paste,
  tune,
  hub,
  accountTree,
  network,
  route,
  expandMore,
  shield,
  warning,
  settings,
  swap,
  keyboardHide,
  signalOff,
  hourglass,
  zoomIn,
  quote,
  attachment,
  folder,
  speaker,
  textSelect,
  bell,
  bellOff,
  link,
  image,
  file,
  thumbUp,
  thumbUpFilled,
  thumbDown,
  thumbDownFilled,
  close,
  undo,
  send,
  notes,
  commandKey,
  microphone,
  uploadFile,
  cancel,
  visibilityOff,
  doubleArrowDown,
  // the terminal composer, its queue and its dock
  history,
  expandLess,
  locationOn,
  globe,
  cloudUpload,
  stopSquare,
  scheduleSend,
  keyboardReturn,
  brain,
  addBox,
  arrowDownLeft,
};

// Empty for Glyph::none.
QPixmap glyphPixmap(Glyph glyph, const QColor& color, int logicalSize, qreal devicePixelRatio = 1.0);
void paintGlyph(QPainter& painter, Glyph glyph, const QColor& color, const QRectF& rect);

}  // namespace wendrake
