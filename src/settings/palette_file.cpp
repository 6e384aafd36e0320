// SPDX-License-Identifier: MIT
#include "settings/palette_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <string_view>

#include "engine/int_text.h"
#include "settings/colours.h"
#include "settings/text_lines.h"

namespace {

std::optional<Palette> ReadPalette(const QString& path, bool swapBlackWhite) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  return ParsePaletteText(std::string_view(bytes.constData(), size_t(bytes.size())), swapBlackWhite);
}

}  // namespace

std::optional<Palette> ParsePaletteText(std::string_view bytes, bool swapBlackWhite) {
  TextLines lines(bytes);
  Palette pal{};
  for (Rgb& entry : pal) {
    std::string_view s;
    if (!lines.Next(s)) return std::nullopt;
    if (s.empty() && !lines.Next(s)) return std::nullopt;
    s = s.substr(0, s.find(' '));
    s = s.substr(0, s.find('\b'));
    int32_t v = 0;
    // No trimming: a leading space leaves nothing; a leading tab is allowed.
    if (!ParseIntText(s, v)) return std::nullopt;
    entry = Rgb(uint32_t(v));
  }
  if (swapBlackWhite) InvertBlackWhite(pal);
  return pal;
}

QString PalettePath() { return QCoreApplication::applicationFilePath() + ".pal"; }

QString PaletteFileToRead(const QString& configFolder, const QString& besideProgram) {
  const QString user = configFolder + "/Skelbo64.pal";
  if (QFileInfo::exists(user)) return user;
  return QFileInfo::exists(besideProgram) ? besideProgram : QString();
}

bool LoadPaletteFile(const QString& path, Palette& pal, bool swapBlackWhite, const MessageHook& showMessage) {
  if (auto loaded = ReadPalette(path, swapBlackWhite)) {
    pal = *loaded;
    return true;
  }
  pal = DefaultPaletteFor(swapBlackWhite);
  if (showMessage) showMessage(kPaletteFileError);
  return false;
}
