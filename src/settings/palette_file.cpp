// SPDX-License-Identifier: MIT
#include "settings/palette_file.h"

#include <optional>
#include <string_view>

#include "engine/int_text.h"
#include "settings/colours.h"
#include "settings/files.h"
#include "settings/text_lines.h"

namespace {

// Returns nothing when the file cannot be read or its text is not a valid palette.
std::optional<Palette> ReadPalette(const std::string& path, bool swapBlackWhite) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return std::nullopt;
  return ParsePaletteText(bytes, swapBlackWhite);
}

}  // namespace

std::optional<Palette> ParsePaletteText(std::string_view bytes, bool swapBlackWhite) {
  TextLines lines(bytes);
  Palette pal{};
  for (Rgb& entry : pal) {
    std::string_view s;
    // Running out of lines before every entry is filled fails.
    if (!lines.Next(s)) return std::nullopt;
    // Only one empty line before an entry is passed over.
    if (s.empty() && !lines.Next(s)) return std::nullopt;
    // The value ends at the first space, then at the first byte 8, so a comment can follow a
    // space.
    s = s.substr(0, s.find(' '));
    s = s.substr(0, s.find('\b'));
    int32_t v = 0;
    // No trimming: a leading space leaves nothing; a leading tab is allowed.
    if (!ParseIntText(s, v)) return std::nullopt;
    // The 32-bit value is taken as its unsigned bit pattern, so -1 becomes 0xFFFFFFFF.
    entry = Rgb(uint32_t(v));
  }
  // Inversion happens only after every entry has been read.
  if (swapBlackWhite) InvertBlackWhite(pal);
  return pal;
}

std::string PalettePath(const std::string& programFile) { return programFile + ".pal"; }

std::string PaletteFileToRead(const std::string& configFolder, const std::string& besideProgram) {
  const std::string user = configFolder + "/Skelbo64.pal";
  // The configuration folder's file wins over the one beside the program; an empty path means
  // neither exists.
  if (FileExists(user)) return user;
  return FileExists(besideProgram) ? besideProgram : std::string();
}

bool LoadPaletteFile(const std::string& path, Palette& pal, bool swapBlackWhite, const MessageHook& showMessage) {
  if (auto loaded = ReadPalette(path, swapBlackWhite)) {
    pal = *loaded;
    return true;
  }
  // On failure the default palette for the same swap setting is used, and the message goes out
  // only when a hook is set.
  pal = DefaultPaletteFor(swapBlackWhite);
  if (showMessage) showMessage(kPaletteFileError);
  return false;
}
