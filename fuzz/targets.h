// SPDX-License-Identifier: MIT
#pragma once
// The fuzz entry points: one function per reader of outside bytes, each
// feeding one input through the real code and checking what must hold
// afterwards. The libFuzzer programs call them, and so does the corpus replay
// test, so every seed and every kept finding runs in the ordinary test suite.
//
// Each returns "" when all held, else a description of the first broken
// invariant. Memory faults are left to the sanitizers.
#include <cstddef>
#include <cstdint>
#include <string>

// Bytes from the board through the whole receive road: RxRing, the pump
// (ENQ, XMODEM watch), the escape interpreter, the graphics interpreter,
// EmitChar and rendering. The first byte chooses the way the rest arrives
// (see targets.cpp); the invariants are checked after every chunk: cursor
// in 1..81 x 1..24, TextGrid only bytes 32..126, a valid scrolling region.
std::string FuzzReceiveRoad(const uint8_t* data, size_t size);
// The configuration file's bytes: a file read as valid has clamped values
// and survives writing and reading back unchanged.
std::string FuzzConfigReader(const uint8_t* data, size_t size);
// The palette file's bytes, with and without the black/white swap.
std::string FuzzPaletteReader(const uint8_t* data, size_t size);
// A clipboard text through PreparePaste, for a paste and for XMODEM.
std::string FuzzPreparePaste(const uint8_t* data, size_t size);
// An Alt+7 control string through DecodeControlString.
std::string FuzzControlString(const uint8_t* data, size_t size);
// Peer bytes fed to the XMODEM receiver as if the board sent them.
std::string FuzzXmodemReceive(const uint8_t* data, size_t size);
// Bytes through the xterm emulation's screen. The first byte chooses the
// chunk size between calls (see targets.cpp); after every chunk: cursor on
// the screen, a pending wrap only in the last column, every cell a valid
// character of width 0, 1 or 2 with wide characters whole, every row's text
// valid UTF-8, replies and titles well formed.
std::string FuzzXtermRoad(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;  // also the folder of its corpus: fuzz/corpus/<name>
  std::string (*run)(const uint8_t* data, size_t size);
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"receive_road", FuzzReceiveRoad},     {"config", FuzzConfigReader},
    {"palette", FuzzPaletteReader},        {"paste", FuzzPreparePaste},
    {"control_string", FuzzControlString}, {"xmodem", FuzzXmodemReceive},
    {"xterm_road", FuzzXtermRoad},
};

// Largest input worth trying: more than a screenful of everything, and the
// receive ring's capacity for the XMODEM receiver.
inline constexpr size_t kFuzzMaxInput = 65536;
