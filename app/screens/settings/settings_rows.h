#pragma once
// The rows every settings page is built from: a leading symbol, a title with an
// optional "This device" marker, a subtitle of at most two lines and a trailing
// control. Rows take values and callbacks and own no data; the catalog binds them
// to the holders. The narration tiles and the account card watch their holders.

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/themed.h"
#include "app/components/themed_text.h"
#include "app/components/scoped_view.h"

class QAbstractButton;
class QHBoxLayout;
class QSlider;
class QVBoxLayout;

namespace wendrake {

class AppSwitch;

inline constexpr double kRowDisabledOpacity = 0.42;
inline constexpr double kRowIconOpacity = 0.72;
inline constexpr double kRowSubtitleDisabledOpacity = 0.34;
inline constexpr double kChevronOpacity = 0.42;
inline constexpr double kChevronDisabledOpacity = 0.18;
inline constexpr int kAccentSwatchSize = 24;
inline constexpr int kSliderDivisions = 10;

// A label drawn at a fraction of its role's colour, re-read on every theme.
class FadedLabel : public ThemedLabel {
 public:
  FadedLabel(const QString& text, TextStyle style, ColorRole role, double opacity = 1.0, QWidget* parent = nullptr);
  void setOpacity(double opacity) { opacity_ = opacity; }
  double opacity() const { return opacity_; }
  void applyTheme(const ThemeData& theme) override;

 private:
  double opacity_;
};

// Symbols the shared set lacks, drawn on the same 24-unit grid.
enum class SettingsSymbol { none, search, back, copy, openInNew };

// A symbol in a colour role at a fraction of its colour: one of the shared glyphs,
// or a settings symbol when one is given.
class FadedGlyph : public QWidget, public Themed {
 public:
  FadedGlyph(Glyph glyph, ColorRole role, int size, double opacity = 1.0, QWidget* parent = nullptr,
             SettingsSymbol symbol = SettingsSymbol::none);
  void setGlyph(Glyph glyph) {
    glyph_ = glyph;
    update();
  }
  void setOpacity(double opacity) { opacity_ = opacity; }
  Glyph glyph() const { return glyph_; }
  double opacity() const { return opacity_; }
  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  ColorRole role_;
  double opacity_;
  SettingsSymbol symbol_;
  QColor color_;
};

// The value as a whole percentage, halves away from zero: 0.125 gives "13%".
QString settingsPercentText(double value);

class SettingsBaseRow : public QWidget, public Themed {
 public:
  struct Spec {
    Glyph icon = Glyph::none;
    QString title;
    QString subtitle;
    bool enabled = true;
    std::function<void()> onTap;
    QWidget* trailing = nullptr;  // taken over
    bool deviceScoped = false;
  };
  explicit SettingsBaseRow(Spec spec, QWidget* parent = nullptr);

  bool isRowEnabled() const { return enabled_; }
  FadedLabel* titleLabel() const { return title_; }
  FadedLabel* subtitleLabel() const { return subtitle_; }
  FadedGlyph* iconView() const { return icon_; }
  QWidget* trailingWidget() const { return trailing_; }
  // The marker after the title, or null.
  QWidget* deviceMarker() const { return marker_; }
  // What a tap runs now: onTap while enabled, else nothing.
  bool tappable() const { return enabled_ && static_cast<bool>(onTap_); }

  void applyTheme(const ThemeData& theme) override;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool enabled_;
  std::function<void()> onTap_;
  FadedGlyph* icon_;
  FadedLabel* title_;
  FadedLabel* subtitle_;
  QWidget* marker_ = nullptr;
  QWidget* trailing_ = nullptr;
  QColor hover_;
  bool hovered_ = false;
};

// A row whose trailing switch shows `value`; a tap anywhere flips it.
SettingsBaseRow* makeSettingsSwitchRow(Glyph icon, const QString& title, const QString& subtitle, bool value,
                                       bool enabled, bool deviceScoped, std::function<void(bool)> onChanged);
// A row with a chevron unless `trailing` is given.
SettingsBaseRow* makeSettingsActionRow(Glyph icon, const QString& title, const QString& subtitle, bool enabled,
                                       std::function<void()> onTap, QWidget* trailing = nullptr);

// The switch row and action row as the catalog names them.
using SettingsSwitchRow = SettingsBaseRow;
using SettingsActionRow = SettingsBaseRow;

// The switch inside a switch row, or null.
AppSwitch* settingsRowSwitch(const SettingsBaseRow* row);

class SettingsSliderRow : public QWidget, public Themed {
 public:
  // `onChanged` none: the slider is inert.
  SettingsSliderRow(Glyph icon, const QString& title, double value, bool enabled,
                    std::function<void(double)> onChanged, QWidget* parent = nullptr);
  QString percentText() const;
  QSlider* slider() const { return slider_; }
  void applyTheme(const ThemeData& theme) override;

 private:
  bool enabled_;
  FadedGlyph* icon_;
  FadedLabel* title_;
  FadedLabel* percent_;
  QSlider* slider_;
};

// A card stacking rows with a divider between neighbours, indented to the text.
class SettingsGroup : public QWidget, public Themed {
 public:
  explicit SettingsGroup(std::vector<QWidget*> children, QWidget* parent = nullptr);
  int dividerCount() const { return static_cast<int>(dividers_.size()); }
  void applyTheme(const ThemeData& theme) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<QWidget*> dividers_;
  QColor fill_, border_;
};

class SettingsSectionHeader : public QWidget, public Themed {
 public:
  explicit SettingsSectionHeader(const QString& title, QWidget* parent = nullptr);
  QString text() const;
  void applyTheme(const ThemeData&) override {}

 private:
  ThemedLabel* label_;
};

class AccentSwatch : public QWidget, public Themed {
 public:
  explicit AccentSwatch(const QColor& color, QWidget* parent = nullptr);
  QColor color() const { return color_; }
  void applyTheme(const ThemeData& theme) override;
  QSize sizeHint() const override { return {kAccentSwatchSize, kAccentSwatchSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  QColor outline_;
};

// A row for an outside link: opens it (after the can-open test) or copies it.
class ExternalLinkTile : public SettingsBaseRow {
 public:
  ExternalLinkTile(Glyph icon, const QString& title, std::optional<QUrl> url, const QString& unavailableText,
                   QWidget* parent = nullptr);
  const std::optional<QUrl>& url() const { return url_; }
  QAbstractButton* openButton() const { return open_; }
  QAbstractButton* copyButton() const { return copy_; }

  void _open();
  void _copy();

 private:
  std::optional<QUrl> url_;
  QAbstractButton* open_ = nullptr;
  QAbstractButton* copy_ = nullptr;
};

// The selected voice pack; a tap opens the hub's voice picker.
class NarrationVoiceTile : public ScopedView<> {
 public:
  explicit NarrationVoiceTile(QWidget* parent = nullptr);
  SettingsBaseRow* row() const { return row_; }

 protected:
  void render(Consumer& c) override;

 private:
  QPointer<SettingsBaseRow> row_;
  QVBoxLayout* layout_;
};

// Speaks a sample on the focused machine, or stops the narration that runs.
class NarrationTestTile : public ScopedView<> {
 public:
  static constexpr const char* kSampleText = "Narration online. Voice pipeline ready for testing.";
  static constexpr const char* kTarget = "settings";

  explicit NarrationTestTile(QWidget* parent = nullptr);
  SettingsBaseRow* row() const { return row_; }

 protected:
  void render(Consumer& c) override;

 private:
  void _tap();

  QPointer<SettingsBaseRow> row_;
  QVBoxLayout* layout_;
  bool active_ = false;
};

// The account line at the top of the settings home; a tap opens the account page.
class AccountCard : public ScopedView<> {
 public:
  explicit AccountCard(QWidget* parent = nullptr);
  QString firstLine() const;
  // Empty while signed in.
  QString secondLine() const;

 protected:
  void render(Consumer& c) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  FadedGlyph* avatar_;
  ThemedLabel* first_;
  ThemedLabel* second_;
  QColor fill_, border_;
};

// Object names, for tests.
inline constexpr const char* kSettingsRowName = "settingsRow";
inline constexpr const char* kSettingsLinkOpenName = "settingsLinkOpen";
inline constexpr const char* kSettingsLinkCopyName = "settingsLinkCopy";
inline constexpr const char* kSettingsAccountCardName = "settingsAccountCard";

// A snack bar over the window of `anchor` while it is shown.
void showSettingsSnack(QWidget* anchor, const QString& text);

}  // namespace wendrake
