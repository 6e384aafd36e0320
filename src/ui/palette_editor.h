// SPDX-License-Identifier: MIT
#pragma once
// The palette editor: sixteen swatches, red/green/blue spin edits, "Reset
// ONE"/"Reset ALL" (random colours with Ctrl held) and "Save"/"Cancel".
// The dialog works on colours without the black/white swap inversion; its
// launcher takes that off and puts it back.
#include <QDialog>

#include <array>
#include <functional>

#include "engine/term_state.h"

class QLabel;
class QPushButton;
class QSpinBox;

// Object names of the red, green and blue spin boxes.
inline constexpr const char* kSpinNames[3] = {"redSpin", "greenSpin", "blueSpin"};

class PaletteEditor : public QDialog {
  Q_OBJECT

 public:
  // `editorPalette`: the colours shown; `editorDefaults`: what the reset
  // buttons go back to.
  PaletteEditor(const Palette& editorPalette, const Palette& editorDefaults, QWidget* parent = nullptr);

  // The edited colours; taken from the swatches by "Save".
  const Palette& EditorPalette() const { return editorPalette_; }
  int SelectedEntry() const { return selectedEntry_; }
  // Swatch i's background colour.
  Rgb SwatchColour(int i) const { return swatchColours_[size_t(i)]; }
  // The luma rule for a caption: black on light colours, white otherwise.
  static bool CaptionIsBlack(int r, int g, int b);

  // Whether Ctrl is held at this moment, and a uniform 0..255 source; both
  // may be replaced (tests).
  std::function<bool()> ctrlHeld;
  std::function<int()> random255;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showPalette();
  void onSwatchClicked(QObject* sender);
  void onSpinChanged();
  void onResetOne();  // Reset ONE
  void onResetAll();  // Reset ALL
  void onSave();  // Save
  void onCancel();  // Cancel
  // Loads the spin edits without the change handler reacting, then colours
  // the selected swatch once.
  void setSpins(int r, int g, int b);
  void setRandomOrDefault(bool random, int entry);
  void colourSwatch(int i, Rgb c);

  Palette editorPalette_;
  Palette editorDefaults_;
  Palette swatchColours_{};
  std::array<QLabel*, 16> swatches_{};
  std::array<QSpinBox*, 3> spins_{};
  int selectedEntry_ = -1;
};

// "palette editor": opens PaletteEditor on `pal` (shown without the swap inversion)
// with ModalOpen set while it is up. On "Save" the edited colours replace
// `pal`, inverted again while `swapBlackWhite` is set, and the result is
// true; the caller re-colours the frame from Palette[0]. `exec` shows the
// dialog modally and returns its result (QDialog::exec when empty).
bool RunPaletteEditor(Palette& pal, bool swapBlackWhite, bool& modalOpen,
                      const std::function<int(PaletteEditor&)>& exec = {});
