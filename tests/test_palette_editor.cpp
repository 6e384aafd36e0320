// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest/QTest>

#include <vector>

#include "settings/colours.h"
#include "ui/palette_editor.h"

namespace {

Palette Ramp() {
  Palette pal{};
  // Multiplication binds tighter than &, so the mask applies to the product; entry 0 is 0x0A0B0C
  // and entry 15 is 16 * 0x0A0B0C = 0xA0B0C0, so every entry is different.
  for (int i = 0; i < 16; ++i) pal[size_t(i)] = Rgb(0x0A0B0C * (i + 1) & 0xFFFFFF);
  return pal;
}

class Editor : public ::testing::Test {
 protected:
  Palette start = Ramp();
  // Each test gets a fresh dialog seeded with the ramp, with DefaultPalette as the reset source.
  PaletteEditor dlg{start, DefaultPalette};

  void SetUp() override { dlg.show(); }
  QPushButton* button(const char* name) { return dlg.findChild<QPushButton*>(name); }
  // The index n counts from 1, and spins() reads spins 1 to 3 in red, green, blue order, matching
  // Rgb3.
  QSpinBox* spin(int n) { return dlg.findChild<QSpinBox*>(QString(kSpinNames[n - 1])); }
  QLabel* swatch(int i) { return dlg.findChild<QLabel*>(QString("swatch%1").arg(i)); }
  void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
  void clickSwatch(int i) { QTest::mouseClick(swatch(i), Qt::LeftButton); }
  std::vector<int> spins() { return {spin(1)->value(), spin(2)->value(), spin(3)->value()}; }
  static std::vector<int> Rgb3(Rgb c) { return {rgbRed(c), rgbGreen(c), rgbBlue(c)}; }
};

TEST_F(Editor, LayoutAndCaptions) {
  EXPECT_EQ(dlg.windowTitle(), "Palette Editor");
  EXPECT_EQ(dlg.size(), QSize(420, 348));
  EXPECT_EQ(button("resetOneButton")->text(), "Reset ONE");
  EXPECT_EQ(button("resetAllButton")->text(), "Reset ALL");
  EXPECT_EQ(button("saveButton")->text(), "Save");
  EXPECT_EQ(button("cancelButton")->text(), "Cancel");
  EXPECT_EQ(button("saveButton")->geometry(), QRect(323, 306, 85, 30));
  EXPECT_EQ(button("resetOneButton")->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(swatch(0)->text(), "BLACK");
  EXPECT_EQ(swatch(8)->text(), "Gray");
  EXPECT_EQ(swatch(15)->text(), "WHITE");
  // Swatches form two columns of eight: entries 5 and 13 share the row at 37 + 32 * 5, and the
  // second column sits 112 pixels to the right.
  EXPECT_EQ(swatch(5)->geometry(), QRect(32, 37 + 32 * 5, 110, 30));
  EXPECT_EQ(swatch(13)->geometry(), QRect(144, 37 + 32 * 5, 110, 30));
  EXPECT_EQ(dlg.findChild<QLabel*>("dimmedCaption")->text(), "dimmed");
  EXPECT_EQ(dlg.findChild<QLabel*>("normalCaption")->text(), "normal");
  EXPECT_EQ(dlg.findChild<QLabel*>("greenCaption")->text(), "Green:");
  EXPECT_EQ(spin(2)->maximum(), 255);
  // Entry 0 selected at start, its components in the spin edits.
  EXPECT_EQ(dlg.SelectedEntry(), 0);
  // The dialog opens with entry 0 selected. The selected swatch is drawn bold at 12 points, and
  // the other swatches are drawn at 10 points.
  EXPECT_EQ(spins(), Rgb3(start[0]));
  EXPECT_TRUE(swatch(0)->font().bold());
  EXPECT_EQ(swatch(0)->font().pointSize(), 12);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dlg.SwatchColour(i), start[size_t(i)]);
}

TEST_F(Editor, SwatchClickSelectsAndSpinsRecolour) {
  clickSwatch(9);
  EXPECT_EQ(dlg.SelectedEntry(), 9);
  EXPECT_EQ(spins(), Rgb3(start[9]));
  EXPECT_TRUE(swatch(9)->font().bold());
  EXPECT_FALSE(swatch(0)->font().bold());
  EXPECT_EQ(swatch(0)->font().pointSize(), 10);
  // Loading the spin edits did not touch any swatch.
  EXPECT_EQ(dlg.SwatchColour(9), start[9]);

  spin(1)->setValue(200);
  spin(3)->setValue(7);
  EXPECT_EQ(dlg.SwatchColour(9), makeRgb(200, rgbGreen(start[9]), 7));
  // A spin change recolours only the selected swatch, both in SwatchColour and in its background
  // brush.
  EXPECT_EQ(swatch(9)->palette().color(QPalette::Window), QColor(200, rgbGreen(start[9]), 7));
  EXPECT_EQ(dlg.SwatchColour(0), start[0]);
}

TEST(EditorLuma, CaptionColourRule) {
  // The black-caption threshold lies between greys 127 and 128. Pure red counts as dark and pure
  // green as light, so the rule weighs the channels unequally.
  EXPECT_TRUE(PaletteEditor::CaptionIsBlack(128, 128, 128));
  EXPECT_FALSE(PaletteEditor::CaptionIsBlack(127, 127, 127));
  EXPECT_FALSE(PaletteEditor::CaptionIsBlack(255, 0, 0));  // luma 54
  EXPECT_TRUE(PaletteEditor::CaptionIsBlack(0, 255, 0));   // luma 182

  Palette pal = DefaultPalette;
  pal[3] = makeRgb(128, 128, 128);
  pal[4] = makeRgb(127, 127, 127);
  PaletteEditor dlg(pal, DefaultPalette);
  // The caption colour rule also applies when the dialog is built: swatch 3 gets black text and
  // swatch 4 white.
  EXPECT_EQ(dlg.findChild<QLabel*>("swatch3")->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(dlg.findChild<QLabel*>("swatch4")->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST_F(Editor, ResetOneTakesTheDefault) {
  clickSwatch(12);
  click("resetOneButton");
  // Reset ONE changes only the selected entry, and the spins show its new default.
  EXPECT_EQ(dlg.SwatchColour(12), DefaultPalette[12]);
  EXPECT_EQ(spins(), Rgb3(DefaultPalette[12]));
  for (int i = 0; i < 16; ++i) {
    if (i == 12) continue;
    EXPECT_EQ(dlg.SwatchColour(i), start[size_t(i)]) << i;
  }
}

TEST_F(Editor, ResetAllEndsOnTheSelectedEntry) {
  clickSwatch(5);
  click("resetAllButton");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dlg.SwatchColour(i), DefaultPalette[size_t(i)]) << i;
  EXPECT_EQ(dlg.SelectedEntry(), 5);
  // After Reset ALL the spins hold DefaultPalette[5], which is 128, 0, 128, because entry 5 is
  // still the selected entry.
  EXPECT_EQ(spins(), (std::vector<int>{128, 0, 128}));
  EXPECT_TRUE(swatch(5)->font().bold());
}

TEST_F(Editor, ResetAllResetsAnEntryWhoseDefaultTheSpinsAlreadyShow) {
  // Entry 5 shows the default of entry 6; entry 6 shows something else.
  dlg.hide();
  Palette pal = Ramp();
  pal[5] = DefaultPalette[6];
  PaletteEditor d2(pal, DefaultPalette);
  d2.show();
  QTest::mouseClick(d2.findChild<QLabel*>("swatch5"), Qt::LeftButton);
  QTest::mouseClick(d2.findChild<QPushButton*>("resetAllButton"), Qt::LeftButton);
  // All sixteen entries are checked, so entry 6 must reach its default even though the spins
  // already showed that value before the reset.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d2.SwatchColour(i), DefaultPalette[size_t(i)]) << i;
}

TEST_F(Editor, CtrlGivesRandomColoursInOrder) {
  int next = 0;
  std::vector<int> drawn;
  // Both hooks are replaced: Ctrl reads as held, and each random draw returns the next counter
  // value, so the order of draws can be traced.
  dlg.ctrlHeld = [] { return true; };
  dlg.random255 = [&] {
    drawn.push_back(next);
    return next++ % 256;
  };
  clickSwatch(14);
  click("resetOneButton");
  // Red, green and blue are drawn in that order, so Reset ONE uses draws 0, 1 and 2.
  EXPECT_EQ(dlg.SwatchColour(14), makeRgb(0, 1, 2));  // red first, then green, then blue

  click("resetAllButton");
  // Entries 15, 0, 1, ... 14 in turn, three numbers each.
  EXPECT_EQ(dlg.SwatchColour(15), makeRgb(3, 4, 5));
  EXPECT_EQ(dlg.SwatchColour(0), makeRgb(6, 7, 8));
  // With 14 selected, the walk starts at 15, wraps around and ends on 14. Entry 14 is the
  // sixteenth entry visited and takes draws 48 to 50. That gives 3 + 16 * 3 = 51 draws in all.
  EXPECT_EQ(dlg.SwatchColour(14), makeRgb(48, 49, 50));
  EXPECT_EQ(spins(), (std::vector<int>{48, 49, 50}));
  EXPECT_EQ(dlg.SelectedEntry(), 14);
  EXPECT_EQ(drawn.size(), 51u);
}

TEST_F(Editor, RealRandomSourceStaysInRange) {
  // Only Ctrl is overridden here, so the dialog's own random source is used, and every result must
  // fit in 24 bits.
  dlg.ctrlHeld = [] { return true; };
  click("resetAllButton");
  for (int i = 0; i < 16; ++i) EXPECT_LE(dlg.SwatchColour(i), 0xFFFFFFu);
}

TEST_F(Editor, SaveCopiesTheSwatchesCancelDoesNot) {
  clickSwatch(2);
  spin(2)->setValue(99);
  click("cancelButton");
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  // Cancel leaves EditorPalette at its starting value even though swatch 2 was edited.
  EXPECT_EQ(dlg.EditorPalette(), start);

  dlg.show();
  // The green 99 edit is still in the swatches after the cancel and re-show, and Save is what
  // copies it into EditorPalette.
  click("saveButton");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  Palette want = start;
  want[2] = makeRgb(rgbRed(start[2]), 99, rgbBlue(start[2]));
  EXPECT_EQ(dlg.EditorPalette(), want);
}

// The launcher, with the dialog shown modally for real.
TEST(PaletteEditorLauncher, SwapRoundTripThroughSave) {
  Palette pal = DefaultPaletteFor(true);  // entry 0 white, 15 black in memory
  bool modalOpen = false;
  bool seenOpen = false;
  // Both start at 1, a value neither check expects, so the checks fail if the timer callback never
  // runs.
  Rgb shown0 = 1, shown15 = 1;
  const bool saved = RunPaletteEditor(pal, true, modalOpen, [&](PaletteEditor& dlg) {
    // A zero-delay timer fires only once exec() has started its event loop, so the clicks happen
    // while modalOpen is set.
    QTimer::singleShot(0, &dlg, [&] {
      seenOpen = modalOpen;
      shown0 = dlg.SwatchColour(0);
      shown15 = dlg.SwatchColour(15);
      // Change entry 1 and save.
      QTest::mouseClick(dlg.findChild<QLabel*>("swatch1"), Qt::LeftButton);
      dlg.findChild<QSpinBox*>("redSpin")->setValue(1);
      QTest::mouseClick(dlg.findChild<QPushButton*>("saveButton"), Qt::LeftButton);
    });
    return dlg.exec();
  });
  EXPECT_TRUE(saved);
  EXPECT_TRUE(seenOpen);
  EXPECT_FALSE(modalOpen);
  // The editor showed the chosen colours, not the inverted ones.
  EXPECT_EQ(shown0, 0x000000u);
  EXPECT_EQ(shown15, 0xFFFFFFu);
  Palette want = DefaultPaletteFor(true);
  want[1] = makeRgb(1, 0, 0);
  EXPECT_EQ(pal, want);
  // The expected palette is the swapped default with only entry 1 changed, so entries 0 and 15 are
  // stored inverted again.
  EXPECT_EQ(FrameColour(pal), 0xFFFFFFu);
}

TEST(PaletteEditorLauncher, CancelAndCloseLeaveThePalette) {
  // Cancel and a window close must both discard edits that include a full reset and a blue change.
  for (bool useClose : {false, true}) {
    Palette pal = DefaultPalette;
    bool modalOpen = false;
    const bool saved = RunPaletteEditor(pal, false, modalOpen, [&](PaletteEditor& dlg) {
      // dlg is captured by reference, and useClose by value from the current loop pass.
      QTimer::singleShot(0, &dlg, [&dlg, useClose] {
        QTest::mouseClick(dlg.findChild<QPushButton*>("resetAllButton"), Qt::LeftButton);
        dlg.findChild<QSpinBox*>("blueSpin")->setValue(77);
        if (useClose)
          dlg.close();
        else
          QTest::mouseClick(dlg.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
      });
      return dlg.exec();
    });
    EXPECT_FALSE(saved);
    EXPECT_FALSE(modalOpen);
    EXPECT_EQ(pal, DefaultPalette);
  }
}

}  // namespace
