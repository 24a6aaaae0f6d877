#pragma once
// The two visual themes, built from one fixed palette and the current DesignColors,
// and the named text styles that screens use beside the theme's text roles. A theme
// is plain data: sizes are logical pixels, a style field left empty is the toolkit's
// default. Build a theme again after the accent changes; nothing is cached but the
// text roles.

#include <optional>

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace wendrake {

enum class Brightness { dark, light };

struct TextStyle {
  QString family;
  std::optional<double> size;
  std::optional<int> weight;  // 100..900
  std::optional<double> height;  // line height as a multiple of the size
  std::optional<double> letterSpacing;
  std::optional<QColor> color;

  bool operator==(const TextStyle&) const = default;
  TextStyle withColor(const QColor& c) const;
  // The font of this style; an unset size keeps `base`'s size, an unset weight its weight.
  QFont font(const QFont& base = QFont()) const;
};

struct ColorScheme {
  Brightness brightness = Brightness::dark;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary;
  QColor error, onError;
  QColor surface, onSurface;
  QColor outline, outlineVariant;
  QColor background, onBackground;
  bool operator==(const ColorScheme&) const = default;
};

struct TextTheme {
  TextStyle displayLarge, displayMedium, displaySmall;
  TextStyle headlineLarge, headlineMedium, headlineSmall;
  TextStyle titleLarge, titleMedium, titleSmall;
  TextStyle bodyLarge, bodyMedium, bodySmall;
  TextStyle labelLarge, labelMedium, labelSmall;
  bool operator==(const TextTheme&) const = default;
};

struct Border {
  QColor color;
  double width = 1;
  bool operator==(const Border&) const = default;
};

struct TopBarStyle {
  QColor background, foreground;
  double elevation = 0;
  bool surfaceTint = false;
  bool centerTitle = false;
  TextStyle title;
  bool operator==(const TopBarStyle&) const = default;
};

struct FloatingButtonStyle {
  QColor background, foreground;
  double elevation = 0;
  double radius = 4;
  TextStyle extendedLabel;
  bool operator==(const FloatingButtonStyle&) const = default;
};

struct CardStyle {
  QColor color;
  double elevation = 0;
  double margin = 0;
  double radius = 4;
  Border border;
  bool operator==(const CardStyle&) const = default;
};

struct TextFieldStyle {
  QColor fill;
  QColor label;
  QColor hint;
  double padding = 16;
  bool labelFloatsWhenFocusedOrFilled = true;
  bool alignLabelToStart = true;
  bool dense = false;
  std::optional<Border> restBorder;  // none: no border at rest
  Border enabledBorder, focusedBorder, errorBorder;
  bool operator==(const TextFieldStyle&) const = default;
};

struct NavigationStyle {
  QColor background;
  double elevation = 0;
  bool fixedLayout = true;
  bool surfaceTint = false;
  bool selectionIndicator = false;
  QColor selected, unselected;
  TextStyle selectedLabel, unselectedLabel;
  bool operator==(const NavigationStyle&) const = default;
};

struct DividerStyle {
  QColor color;
  double thickness = 0.8;
  bool operator==(const DividerStyle&) const = default;
};

struct ButtonStyle {
  std::optional<QColor> background;
  std::optional<QColor> foreground;
  std::optional<double> elevation;
  double radius = 4;
  TextStyle label;
  bool operator==(const ButtonStyle&) const = default;
};

struct SegmentedButtonStyle {
  QColor selectedBackground, selectedForeground;
  QColor unselectedBackground, unselectedForeground;
  bool border = false;
  double radius = 4;
  bool operator==(const SegmentedButtonStyle&) const = default;
};

struct SnackBarStyle {
  bool floating = true;
  QColor background, action;
  TextStyle text;
  double radius = 4;
  Border border;
  bool operator==(const SnackBarStyle&) const = default;
};

struct DialogStyle {
  QColor background;
  double radius = 6;
  Border border;
  TextStyle title;
  bool operator==(const DialogStyle&) const = default;
};

struct PopupMenuStyle {
  QColor color;
  double radius = 4;
  Border border;
  bool operator==(const PopupMenuStyle&) const = default;
};

struct BottomSheetStyle {
  QColor background;
  double topRadius = 6;  // the bottom corners are square
  bool border = false;
  bool operator==(const BottomSheetStyle&) const = default;
};

struct ListRowStyle {
  double horizontalPadding = 16;
  double verticalPadding = 4;
  bool operator==(const ListRowStyle&) const = default;
};

struct SwitchStyle {
  QColor thumbOn, thumbOff, trackOn, trackOff;
  bool operator==(const SwitchStyle&) const = default;
};

struct ThemeData {
  ColorScheme colors;
  QColor pageBackground;
  QColor textColor;  // of the body and display roles
  // Secondary text (hints, notes, subtitles); opaque, at least 4.5:1 against the
  // page and the card colour.
  QColor mutedText;
  QColor iconColor;
  TextTheme text;
  TopBarStyle topBar;
  FloatingButtonStyle floatingButton;
  CardStyle card;
  TextFieldStyle textField;
  NavigationStyle bottomNavigationBar;
  NavigationStyle navigationBar;
  DividerStyle divider;
  ButtonStyle textButton;
  ButtonStyle raisedButton;
  ButtonStyle filledButton;
  ButtonStyle outlinedButton;
  SegmentedButtonStyle segmentedButton;
  SnackBarStyle snackBar;
  DialogStyle dialog;
  PopupMenuStyle popupMenu;
  BottomSheetStyle bottomSheet;
  ListRowStyle listRow;
  std::optional<SwitchStyle> switches;  // none: the toolkit's default

  bool isDark() const { return colors.brightness == Brightness::dark; }
  // The widget palette that carries these colours.
  QPalette palette() const;
  bool operator==(const ThemeData&) const = default;
};

class AppTheme {
 public:
  static ThemeData dark();
  static ThemeData light();

  static const TextStyle& jetBrainsMono9();
  static const TextStyle& jetBrainsMono9Semi();
  static const TextStyle& jetBrainsMono9Bold();
  static const TextStyle& jetBrainsMono10();
  static const TextStyle& jetBrainsMono10Semi();
  static const TextStyle& jetBrainsMono11();
  static const TextStyle& jetBrainsMono11Semi();
  static const TextStyle& jetBrainsMono12Semi();
  static const TextStyle& spaceGrotesk13();
  static const TextStyle& spaceGrotesk16Bold();
  static const TextStyle& spaceGrotesk18Bold();
  static const TextStyle& spaceGrotesk24Bold();
  static const TextStyle& panelTitle();
};

// `color` with its opacity set to `opacity` (not multiplied).
QColor withOpacity(const QColor& color, double opacity);
// `colour` at opacity `alpha` (0..1, clamped), in place of its own.
QColor withAlpha(QColor colour, double alpha);

// The contrast ratio of two opaque colours (1 to 21), as the accessibility
// guidelines define it from their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace wendrake
