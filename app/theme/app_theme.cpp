/*
 * Builds the dark and the light theme from two fixed palettes plus the current accent shades, and
 * holds the helpers that turn theme values into Qt colours, fonts and a QPalette. build() asks
 * DesignColors for the shades on every call and writes them into the returned theme, whereas the
 * palettes, the base text roles and the named styles are made once and shared. Colours are mostly
 * stored opaque and get their opacity when the theme is built.
 */
#include "app/theme/app_theme.h"

#include <algorithm>
#include <cmath>

#include "app/theme/design_colors.h"

namespace wendrake {

namespace {

constexpr const char* kInter = "Inter";
constexpr const char* kInterTight = "Inter Tight";
constexpr const char* kMono = "JetBrains Mono";

constexpr double kRadius = 4;
constexpr double kDialogRadius = 6;
constexpr double kSheetRadius = 6;
constexpr double kDividerThickness = 0.8;

// QColor::fromRgb ignores the alpha byte and makes the colour opaque, so changing the leading FF
// of a value below has no effect. Translucency comes from withOpacity in build().
QColor rgb(QRgb value) { return QColor::fromRgb(value); }

// These must stand above the palettes, which copy kBlack and kWhite while they are initialized;
// within one file such constants are initialized from top to bottom.
const QColor kBlack = rgb(0xFF000000);
const QColor kWhite = rgb(0xFFFFFFFF);
const QColor kSecondary = rgb(0xFFB7C066);
const QColor kError = rgb(0xFFEF4444);

// The colours that differ between the two themes.
struct Palette {
  // Both palettes name their members in this order, as designated initializers in C++ must. Moving
  // a member here means moving it in both.
  Brightness brightness;
  QColor surface, onSurface, outline, background, onBackground, pageBackground, icon;
  QColor topBar;
  // A factor from 0 to 1 that build() applies to the colour before it; the navigation bar, the
  // enabled field border and the divider are paired in the same way.
  double topBarOpacity;
  QColor navBar;
  double navBarOpacity;
  QColor fieldFill, fieldLabel, fieldEnabledBorder;
  double fieldEnabledOpacity;
  QColor divider;
  double dividerOpacity;
  QColor snackBorder;
  QColor sheet;
  QColor segmentUnselectedBackground, segmentUnselectedForeground;
  // Also used for text on the secondary colour, on the floating button and on the selected
  // segment.
  QColor onAccent;  // text on accent-coloured buttons
  QColor mutedText;
};

const Palette kDarkPalette{
    .brightness = Brightness::dark,
    .surface = rgb(0xFF1A1A21),
    .onSurface = rgb(0xFFF1F4EF),
    .outline = rgb(0xFF34333B),
    .background = rgb(0xFF121212),
    .onBackground = kWhite,
    .pageBackground = rgb(0xFF0B0B0D),
    .icon = rgb(0xFFAEB8B6),
    .topBar = rgb(0xFF111116),
    .topBarOpacity = 0.96,
    .navBar = rgb(0xFF111116),
    .navBarOpacity = 0.94,
    .fieldFill = rgb(0xFF0D1012),
    .fieldLabel = rgb(0xFF77807F),
    .fieldEnabledBorder = rgb(0xFF414048),
    .fieldEnabledOpacity = 0.75,
    .divider = rgb(0xFF414048),
    .dividerOpacity = 0.78,
    .snackBorder = rgb(0xFF414048),
    .sheet = rgb(0xFF1B1D24),
    .segmentUnselectedBackground = QColor(),  // black at 0.4, set below
    .segmentUnselectedForeground = rgb(0xFF77807F),
    .onAccent = kBlack,
    .mutedText = rgb(0xFF9AA4A2),
};

// The field border and the divider are solid here, while the dark palette lets some of the
// background show through both.
const Palette kLightPalette{
    .brightness = Brightness::light,
    .surface = rgb(0xFFFDFDF8),
    .onSurface = rgb(0xFF131716),
    .outline = rgb(0xFFDDE1DA),
    .background = kWhite,
    .onBackground = kBlack,
    .pageBackground = rgb(0xFFF6F7F4),
    .icon = rgb(0xFF525B59),
    .topBar = rgb(0xFFEFF2ED),
    .topBarOpacity = 0.95,
    .navBar = rgb(0xFFF6F7F4),
    .navBarOpacity = 0.9,
    .fieldFill = rgb(0xFFF7F9F5),
    .fieldLabel = rgb(0xFF838C88),
    .fieldEnabledBorder = rgb(0xFFC9D1C8),
    .fieldEnabledOpacity = 1.0,
    .divider = rgb(0xFFC9D1C8),
    .dividerOpacity = 1.0,
    .snackBorder = rgb(0xFFC9D1C8),
    .sheet = rgb(0xFFFDFDF8),
    .segmentUnselectedBackground = rgb(0xFFF7F9F5),
    .segmentUnselectedForeground = rgb(0xFF838C88),
    .onAccent = kWhite,
    .mutedText = rgb(0xFF56605D),
};

// An empty size or weight stays unset, and TextStyle::font() then keeps the base font's value. The
// colour is left unset too; withColor or coloredTextTheme adds it.
TextStyle style(const char* family, std::optional<double> size, std::optional<int> weight,
                std::optional<double> height = std::nullopt, std::optional<double> letterSpacing = std::nullopt) {
  return {QString::fromLatin1(family), size, weight, height, letterSpacing, std::nullopt};
}

// Families, weights and spacing of the text roles; sizes stay the toolkit's.
const TextTheme& baseTextTheme() {
  static const TextTheme roles{
      .displayLarge = style(kInterTight, {}, 800, 0.96, 0),
      .displayMedium = style(kInterTight, {}, 800, 0.98, 0),
      .displaySmall = style(kInterTight, {}, 800, 1.0, 0),
      .headlineLarge = style(kInterTight, {}, 800, 1.0, 0),
      .headlineMedium = style(kInterTight, {}, 700, 1.04, 0),
      .headlineSmall = style(kInterTight, {}, 700, 1.06, 0),
      .titleLarge = style(kInterTight, {}, 700, {}, 0),
      .titleMedium = style(kInter, {}, 700),
      .titleSmall = style(kInter, {}, 600),
      .bodyLarge = style(kInter, {}, 400, 1.35),
      .bodyMedium = style(kInter, {}, 400, 1.35),
      .bodySmall = style(kInter, {}, 400, 1.3),
      .labelLarge = style(kInter, {}, 700, {}, 0.2),
      .labelMedium = style(kInter, {}, 600, {}, 0.2),
      .labelSmall = style(kInter, {}, 600, {}, 0.3),
  };
  return roles;
}

TextTheme coloredTextTheme(const QColor& text) {
  // Works on a copy, as the base roles are one shared constant.
  TextTheme t = baseTextTheme();
  // Only the display and body roles get the colour; headline, title and label roles leave here
  // without one, so whoever paints them has to supply it.
  for (TextStyle* role : {&t.displayLarge, &t.displayMedium, &t.displaySmall, &t.bodyLarge, &t.bodyMedium,
                          &t.bodySmall}) {
    role->color = text;
  }
  return t;
}

ThemeData build(const Palette& p) {
  const bool dark = p.brightness == Brightness::dark;
  // The plain accent fills the floating and raised buttons and the selected segment in both
  // themes. The `accent` below goes to the colour scheme and the focused field border instead, so
  // colors.primary in the result is not this value.
  const QColor primary = DesignColors::primary();
  // The accent role of the theme: the editorial shade on dark, the dark shade on light.
  const QColor accent = dark ? DesignColors::editorialAccent() : DesignColors::primaryDark();

  ThemeData t;
  t.colors = ColorScheme{
      .brightness = p.brightness,
      .primary = accent,
      .onPrimary = p.onAccent,
      .primaryContainer = withOpacity(accent, dark ? 0.18 : 0.1),
      .onPrimaryContainer = accent,
      .secondary = kSecondary,
      .onSecondary = p.onAccent,
      .error = kError,
      .onError = kWhite,
      .surface = p.surface,
      .onSurface = p.onSurface,
      .outline = p.outline,
      .outlineVariant = withOpacity(p.outline, 0.5),
      .background = p.background,
      .onBackground = p.onBackground,
  };
  t.pageBackground = p.pageBackground;
  t.textColor = p.onSurface;
  t.mutedText = p.mutedText;
  t.iconColor = p.icon;
  t.text = coloredTextTheme(p.onSurface);

  // Slightly translucent: 0.96 becomes alpha 245 on dark and 0.95 becomes 242 on light, so what is
  // painted behind the bar shows faintly through.
  t.topBar = TopBarStyle{
      .background = withOpacity(p.topBar, p.topBarOpacity),
      .foreground = p.onSurface,
      .elevation = 0,
      .surfaceTint = false,
      .centerTitle = false,
      .title = style(kInterTight, 28, 800, {}, 0).withColor(p.onSurface),
  };
  t.floatingButton = FloatingButtonStyle{
      .background = primary,
      .foreground = p.onAccent,
      .elevation = dark ? 0.0 : 2.0,
      .radius = kRadius,
      .extendedLabel = style(kInter, 16, 700, {}, 0),
  };
  t.card = CardStyle{.color = p.surface, .elevation = 0, .margin = 0, .radius = kRadius, .border = {p.outline, 1}};
  // The hint is the label colour at 0.7, and palette() passes it on as the placeholder colour of
  // plain Qt inputs.
  t.textField = TextFieldStyle{
      .fill = p.fieldFill,
      .label = p.fieldLabel,
      .hint = withOpacity(p.fieldLabel, 0.7),
      .padding = 16,
      .labelFloatsWhenFocusedOrFilled = true,
      .alignLabelToStart = true,
      .dense = false,
      .restBorder = std::nullopt,
      .enabledBorder = {withOpacity(p.fieldEnabledBorder, p.fieldEnabledOpacity), 1},
      .focusedBorder = {accent, 1},
      .errorBorder = {kError, 1},
  };
  // Differs from `accent` on light, where the selected item takes the plain accent and not its
  // dark shade.
  const QColor selectedNav = dark ? DesignColors::editorialAccent() : primary;
  t.bottomNavigationBar = NavigationStyle{
      .background = withOpacity(p.navBar, p.navBarOpacity),
      .elevation = 0,
      .fixedLayout = true,
      .selected = selectedNav,
      .unselected = p.fieldLabel,
      .selectedLabel = style(kInter, 10, dark ? 600 : 700),
      .unselectedLabel = style(kInter, 10, 500),
  };
  // Shares its colours with the bar above; only the weight of the selected label differs, 700 in
  // both themes here against 600 on dark there.
  t.navigationBar = NavigationStyle{
      .background = withOpacity(p.navBar, p.navBarOpacity),
      .elevation = 0,
      .fixedLayout = true,
      .surfaceTint = false,
      .selectionIndicator = false,
      .selected = selectedNav,
      .unselected = p.fieldLabel,
      .selectedLabel = style(kInter, 10, 700),
      .unselectedLabel = style(kInter, 10, 500),
  };
  t.divider = DividerStyle{withOpacity(p.divider, p.dividerOpacity), kDividerThickness};
  t.textButton = ButtonStyle{.foreground = primary, .label = style(kInter, {}, 700)};
  t.raisedButton = ButtonStyle{
      .background = primary,
      .foreground = p.onAccent,
      .elevation = 0.0,
      .radius = kRadius,
      .label = style(kInter, {}, 700, {}, 0),
  };
  // Sets the corner radius alone, so the colours and the label stay at ButtonStyle's defaults, as
  // they do for the outlined button.
  t.filledButton = ButtonStyle{.radius = kRadius};
  t.outlinedButton = ButtonStyle{.radius = kRadius};
  // The dark branch must not read the palette's unselected background, which is an invalid QColor
  // there; it uses black at 0.4 instead.
  t.segmentedButton = SegmentedButtonStyle{
      .selectedBackground = primary,
      .selectedForeground = p.onAccent,
      .unselectedBackground = dark ? withOpacity(kBlack, 0.4) : p.segmentUnselectedBackground,
      .unselectedForeground = p.segmentUnselectedForeground,
      .border = false,
      .radius = kRadius,
  };
  // The action text has a pairing of its own: the plain accent on dark, the dark shade on light.
  t.snackBar = SnackBarStyle{
      .floating = true,
      .background = p.surface,
      .action = dark ? primary : DesignColors::primaryDark(),
      .text = style(kInter, {}, {}).withColor(p.onSurface),
      .radius = kRadius,
      .border = {p.snackBorder, 1},
  };
  t.dialog = DialogStyle{
      .background = p.surface,
      .radius = kDialogRadius,
      .border = {p.outline, 1},
      .title = style(kInterTight, 22, 800).withColor(p.onSurface),
  };
  t.popupMenu = PopupMenuStyle{.color = p.surface, .radius = kRadius, .border = {p.outline, 1}};
  t.bottomSheet = BottomSheetStyle{.background = p.sheet, .topRadius = kSheetRadius, .border = false};
  t.listRow = ListRowStyle{16, 4};
  // On dark, t.switches keeps its initial value, so none of these colours are set there.
  if (!dark) {
    t.switches = SwitchStyle{
        .thumbOn = primary,
        .thumbOff = p.fieldLabel,
        .trackOn = withOpacity(primary, 0.3),
        .trackOff = p.outline,
    };
  }
  return t;
}

}  // namespace

// Replaces the alpha and does not multiply it: a colour that is already half transparent ends at
// exactly the opacity given. The result is in RGB form whatever form came in.
QColor withOpacity(const QColor& color, double opacity) {
  QColor c = color.toRgb();
  // Rounds half up and then clamps: 0.5 gives 127.5 + 0.5 and so 128, while 1.2 gives 306 and is
  // held at 255.
  c.setAlpha(std::clamp(static_cast<int>(std::floor(opacity * 255.0 + 0.5)), 0, 255));
  return c;
}

// Like withOpacity it replaces the alpha, but it keeps the colour's own form and does not round to
// steps of 1/255, so the two can differ slightly for the same input. The clamp keeps the value
// within the range Qt accepts.
QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return colour;
}

TextStyle TextStyle::withColor(const QColor& c) const {
  TextStyle s = *this;
  s.color = c;
  return s;
}

// Starts from `base`, so each unset member keeps the toolkit's value. A QFont has no place for the
// line height or the colour; code that paints the text must apply those itself.
QFont TextStyle::font(const QFont& base) const {
  QFont f = base;
  if (!family.isEmpty()) f.setFamilies({family});
  // Qt refuses a pixel size of zero or less, hence the floor of 1. Fractions are rounded, so 9.5
  // becomes 10.
  if (size) f.setPixelSize(std::max(1, static_cast<int>(std::lround(*size))));
  // Qt 6 weights use the same 100 to 900 scale, so 700 is QFont::Bold without conversion.
  if (weight) f.setWeight(static_cast<QFont::Weight>(*weight));
  if (letterSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
  return f;
}

// The WCAG contrast ratio, the same whichever colour comes first. Equal colours give 1, and black
// on white gives (1 + 0.05) / (0 + 0.05) = 21. Alpha is ignored, so a translucent colour has to be
// blended with its background before the call.
double contrastRatio(const QColor& a, const QColor& b) {
  // Undoes the sRGB curve, because the luminance weights apply to linear light: a channel of 0.5
  // counts as about 0.214.
  auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  auto luminance = [&channel](const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Carries the theme over to standard Qt widgets. setColor without a colour group sets active,
// inactive and disabled alike, so a disabled widget gets the same colours as an enabled one.
QPalette ThemeData::palette() const {
  QPalette pal;
  pal.setColor(QPalette::Window, pageBackground);
  pal.setColor(QPalette::WindowText, textColor);
  pal.setColor(QPalette::Base, colors.surface);
  pal.setColor(QPalette::AlternateBase, colors.background);
  pal.setColor(QPalette::Text, textColor);
  pal.setColor(QPalette::PlaceholderText, textField.hint);
  pal.setColor(QPalette::Button, colors.surface);
  pal.setColor(QPalette::ButtonText, textColor);
  // Taken from the colour scheme together with HighlightedText, so selected text keeps the
  // foreground meant for this background.
  pal.setColor(QPalette::Highlight, colors.primary);
  pal.setColor(QPalette::HighlightedText, colors.onPrimary);
  pal.setColor(QPalette::Link, colors.primary);
  pal.setColor(QPalette::ToolTipBase, colors.surface);
  pal.setColor(QPalette::ToolTipText, textColor);
  pal.setColor(QPalette::Mid, colors.outline);
  // Frame lines and separators draw with these; the defaults are white and black.
  pal.setColor(QPalette::Light, colors.outline);
  pal.setColor(QPalette::Midlight, colors.outline);
  pal.setColor(QPalette::Dark, colors.outline);
  pal.setColor(QPalette::Shadow, colors.outline);
  return pal;
}

// Builds a new value on each call; a theme kept from earlier does not follow a later change of the
// accent shades.
ThemeData AppTheme::dark() { return build(kDarkPalette); }
ThemeData AppTheme::light() { return build(kLightPalette); }

// Each use defines one accessor whose style is made on its first call and lives until the program
// ends, so the returned reference can be kept. The extra arguments go to style() as they stand:
// kMono, 12, 600, {}, 0.5 means size 12, weight 600, no line height and a letter spacing of 0.5.
#define WENDRAKE_NAMED_STYLE(name, ...)            \
  const TextStyle& AppTheme::name() {              \
    static const TextStyle value = style(__VA_ARGS__); \
    return value;                                  \
  }

// Go by the arguments and not by the names: the spaceGrotesk styles use Inter or Inter Tight, and
// "Semi" is weight 500 at sizes 9 and 10 but 600 at 11 and 12.
WENDRAKE_NAMED_STYLE(jetBrainsMono9, kMono, 9, {})
WENDRAKE_NAMED_STYLE(jetBrainsMono9Semi, kMono, 9, 500)
WENDRAKE_NAMED_STYLE(jetBrainsMono9Bold, kMono, 9, 700)
WENDRAKE_NAMED_STYLE(jetBrainsMono10, kMono, 10, {})
WENDRAKE_NAMED_STYLE(jetBrainsMono10Semi, kMono, 10, 500)
WENDRAKE_NAMED_STYLE(jetBrainsMono11, kMono, 11, {})
WENDRAKE_NAMED_STYLE(jetBrainsMono11Semi, kMono, 11, 600)
WENDRAKE_NAMED_STYLE(jetBrainsMono12Semi, kMono, 12, 600, {}, 0.5)
WENDRAKE_NAMED_STYLE(spaceGrotesk13, kInter, 13, {})
WENDRAKE_NAMED_STYLE(spaceGrotesk16Bold, kInter, 16, 700, {}, 0)
WENDRAKE_NAMED_STYLE(spaceGrotesk18Bold, kInterTight, 18, 800, 1.08)
WENDRAKE_NAMED_STYLE(spaceGrotesk24Bold, kInterTight, 24, 800, {}, 0)
WENDRAKE_NAMED_STYLE(panelTitle, kInterTight, {}, 700, {}, 0)

#undef WENDRAKE_NAMED_STYLE

}  // namespace wendrake
