// SPDX-License-Identifier: MIT
#pragma once
// The optional palette file, in the configuration folder or beside the
// program file: sixteen integer texts, one per line, for entries 0..15.
// Only read, never written.
#include <optional>
#include <string>
#include <string_view>

#include "engine/term_state.h"
#include "settings/message_hook.h"

// The program file's path with ".pal" appended.
std::string PalettePath(const std::string& programFile);

// The palette file read at start: "Skelbo64.pal" in the configuration
// folder when there is one (the user cannot write beside an installed
// program), else `besideProgram` when it exists; empty for none.
std::string PaletteFileToRead(const std::string& configFolder, const std::string& besideProgram);

// The message shown when the file cannot be used.
inline const std::string kPaletteFileError = "\r      Error reading .PAL file, using default VT palette      \r";

// The file's bytes as a palette; nothing when they are not a valid file.
std::optional<Palette> ParsePaletteText(std::string_view bytes, bool swapBlackWhite);

// Reads `path` into `pal`. A value ends at the first space or byte 8 (not at
// a tab), so a comment may follow a space; one empty line before an entry is
// skipped, a second one in a row is an error; lines after the sixteenth
// entry are ignored. Entries 0 and 15 are inverted while `swapBlackWhite`
// is set. On any error `pal` becomes the default palette (inverted the same
// way), `showMessage` gets kPaletteFileError and the result is false.
bool LoadPaletteFile(const std::string& path, Palette& pal, bool swapBlackWhite, const MessageHook& showMessage);
