// SPDX-License-Identifier: MIT
#include "ui/palette_editor.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSpinBox>

#include "settings/colours.h"

namespace {

QColor ToQColor(Rgb c) { return QColor(rgbRed(c), rgbGreen(c), rgbBlue(c)); }

void SetCaptionFont(QLabel* label, bool selected) {
  QFont f = label->font();
  f.setBold(selected);
  f.setPointSize(selected ? 12 : 10);
  label->setFont(f);
}

}  // namespace

// The weights sum to 10000, so the quotient is a weighted brightness in 0..255. Pure green
// (0,255,0) gives 255*7152/10000 = 182, above 127, so a black caption; pure blue (0,0,255) gives
// 18, so a white one.
bool PaletteEditor::CaptionIsBlack(int r, int g, int b) { return (r * 2126 + g * 7152 + b * 722) / 10000 > 127; }

PaletteEditor::PaletteEditor(const Palette& editorPalette, const Palette& editorDefaults, QWidget* parent)
    : QDialog(parent), editorPalette_(editorPalette), editorDefaults_(editorDefaults) {
  // Reads the keyboard state at the moment of the call, so a reset button sees Ctrl as held when
  // it is clicked.
  ctrlHeld = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); };
  random255 = [] { return int(QRandomGenerator::global()->bounded(256)); };

  setObjectName("PaletteEditor");
  setWindowTitle("Palette Editor");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(420, 348);

  auto* outline = new QFrame(this);
  outline->setObjectName("swatchOutline");
  outline->setGeometry(29, 34, 228, 260);
  outline->setStyleSheet("#swatchOutline { border: 1px solid rgb(128, 128, 128); background: transparent; }");

  auto label = [this](const char* name, const QString& text, int x, int y, int w, int h) {
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    l->setGeometry(x, y, w, h);
    return l;
  };
  label("dimmedCaption", "dimmed", 32, 10, 110, 20);
  label("normalCaption", "normal", 144, 10, 110, 20);
  for (int k = 0; k < 8; ++k)
    label(qPrintable(QString("rowCaption%1").arg(k)), QString::number(k), 7, 37 + 32 * k, 20, 30);
  // Entries 0..7 fill the left "dimmed" column and 8..15 the right "normal" one, row i % 8 at y =
  // 37 + 32 * row; entry 10 lands at (144, 101). The event filter lets a press select a swatch.
  for (int i = 0; i < 16; ++i) {
    const int k = i % 8;
    QLabel* s = label(qPrintable(QString("swatch%1").arg(i)), PaletteNames[size_t(i)], i < 8 ? 32 : 144,
                      37 + 32 * k, 110, 30);
    s->setAlignment(Qt::AlignCenter);
    s->setAutoFillBackground(true);
    s->installEventFilter(this);
    swatches_[size_t(i)] = s;
  }

  const char* captions[3] = {"Red:", "Green:", "Blue:"};
  const char* captionNames[3] = {"redCaption", "greenCaption", "blueCaption"};
  for (int j = 0; j < 3; ++j) {
    const int y = 37 + 49 * j;
    label(captionNames[j], captions[j], 280, y, 40, 28);
    auto* spin = new QSpinBox(this);
    spin->setObjectName(QString(kSpinNames[j]));
    spin->setGeometry(336, y, 72, 28);
    spin->setRange(0, 255);
    connect(spin, &QSpinBox::valueChanged, this, [this] { onSpinChanged(); });
    spins_[size_t(j)] = spin;
  }

  auto button = [this](const char* name, const char* text, int x, void (PaletteEditor::*handler)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setGeometry(x, 306, 85, 30);
    b->setFocusPolicy(Qt::ClickFocus);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, handler);
  };
  button("resetOneButton", "Reset ONE", 29, &PaletteEditor::onResetOne);
  button("resetAllButton", "Reset ALL", 120, &PaletteEditor::onResetAll);
  button("cancelButton", "Cancel", 232, &PaletteEditor::onCancel);
  button("saveButton", "Save", 323, &PaletteEditor::onSave);
  // Lowered after every other child exists, so the outline lies beneath the swatches.
  outline->lower();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // Centres the dialog on the primary screen: on a 1920x1080 screen at 0,0 it goes to (750,
    // 366).
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
  showPalette();
}

void PaletteEditor::showPalette() {
  for (int i = 0; i < 16; ++i) colourSwatch(i, editorPalette_[size_t(i)]);
  // With no selection, the onSpinChanged call inside setSpins returns early, so loading entry 0's
  // values recolours nothing; entry 0 is selected only afterwards.
  selectedEntry_ = -1;
  setSpins(rgbRed(swatchColours_[0]), rgbGreen(swatchColours_[0]), rgbBlue(swatchColours_[0]));
  SetCaptionFont(swatches_[0], true);
  selectedEntry_ = 0;
}

bool PaletteEditor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    for (QLabel* s : swatches_) {
      if (watched == s) {
        // A press on a swatch is consumed here; every other event takes the dialog's normal path.
        onSwatchClicked(watched);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void PaletteEditor::onSwatchClicked(QObject* sender) {
  for (int i = 0; i < 16; ++i) {
    QLabel* s = swatches_[size_t(i)];
    if (s == sender) {
      SetCaptionFont(s, true);
      // Cleared while the spins load: otherwise onSpinChanged would paint the previously selected
      // swatch with the clicked swatch's colour.
      selectedEntry_ = -1;
      const Rgb c = swatchColours_[size_t(i)];
      setSpins(rgbRed(c), rgbGreen(c), rgbBlue(c));
      selectedEntry_ = i;
    } else {
      SetCaptionFont(s, false);
    }
  }
}

void PaletteEditor::colourSwatch(int i, Rgb c) {
  QLabel* s = swatches_[size_t(i)];
  // Kept in swatchColours_, which Save copies; the caption turns black or white by CaptionIsBlack.
  swatchColours_[size_t(i)] = c;
  QPalette p = s->palette();
  p.setColor(QPalette::Window, ToQColor(c));
  p.setColor(QPalette::WindowText, CaptionIsBlack(rgbRed(c), rgbGreen(c), rgbBlue(c)) ? Qt::black : Qt::white);
  s->setPalette(p);
}

void PaletteEditor::onSpinChanged() {
  // -1 marks the moments when the spins are loaded from a swatch, so that load is not written
  // back.
  if (selectedEntry_ < 0 || selectedEntry_ > 15) return;
  const int r = spins_[0]->value(), g = spins_[1]->value(), b = spins_[2]->value();
  colourSwatch(selectedEntry_, makeRgb(r, g, b));
}

void PaletteEditor::setSpins(int r, int g, int b) {
  // Setting the three one by one would colour the swatch with a half-set
  // colour each time, and not at all when the values happen to stand
  // already, which would leave that swatch unreset.
  const int values[3] = {r, g, b};
  for (int j = 0; j < 3; ++j) {
    QSignalBlocker block(spins_[size_t(j)]);
    spins_[size_t(j)]->setValue(values[j]);
  }
  onSpinChanged();
}

void PaletteEditor::setRandomOrDefault(bool random, int entry) {
  // Ctrl gives three fresh values in red, green, blue order; otherwise the entry's colour from the
  // defaults. Either way setSpins colours whichever entry is selected at the time.
  if (random) {
    const int r = random255();
    const int g = random255();
    const int b = random255();
    setSpins(r, g, b);
  } else {
    const Rgb c = editorDefaults_[size_t(entry)];
    setSpins(rgbRed(c), rgbGreen(c), rgbBlue(c));
  }
}

void PaletteEditor::onResetOne() {
  if (selectedEntry_ < 0 || selectedEntry_ > 15) return;
  setRandomOrDefault(ctrlHeld(), selectedEntry_);
}

void PaletteEditor::onResetAll() {
  if (selectedEntry_ < 0 || selectedEntry_ > 15) return;
  // Read once, so all sixteen entries are randomised or reset together.
  const bool random = ctrlHeld();
  // The selected entry comes last, so the spin edits end on its new colour.
  const int saved = selectedEntry_;
  // With entry 5 selected, k runs 6..21, giving entries 6..15 then 0..5. Setting selectedEntry_
  // before each call makes setSpins colour entry k.
  for (int k = saved + 1; k <= saved + 16; ++k) {
    selectedEntry_ = k % 16;
    setRandomOrDefault(random, k % 16);
  }
  selectedEntry_ = saved;
}

void PaletteEditor::onSave() {
  // Only Save copies the swatch colours into editorPalette_; Cancel leaves it as the constructor
  // got it.
  editorPalette_ = swatchColours_;
  accept();
}

void PaletteEditor::onCancel() { reject(); }

bool RunPaletteEditor(Palette& pal, bool swapBlackWhite, bool& modalOpen, const std::function<int(PaletteEditor&)>& exec) {
  Palette editorPalette = pal;
  // The editor works on a copy; `pal` changes only on Save.
  if (swapBlackWhite) InvertBlackWhite(editorPalette);

  // Raises modalOpen for the dialog's life and lowers it on every return from this function.
  struct ModalFlag {
    bool& flag;
    explicit ModalFlag(bool& f) : flag(f) { flag = true; }
    ~ModalFlag() { flag = false; }
  } modal(modalOpen);

  PaletteEditor dialog(editorPalette, DefaultPalette);
  // A non-empty exec is called in place of dialog.exec(), and its return value is taken as the
  // dialog's result.
  const int result = exec ? exec(dialog) : dialog.exec();
  if (result != QDialog::Accepted) return false;
  pal = dialog.EditorPalette();
  // Inverting again restores the swapped form the caller holds.
  if (swapBlackWhite) InvertBlackWhite(pal);
  return true;
}
