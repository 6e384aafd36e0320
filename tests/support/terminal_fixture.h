// SPDX-License-Identifier: MIT
#pragma once
// A fresh terminal with cells of 8x16 pixels and a cleared screen;
// receive() runs bytes through the receive pump as the ticks do. A test of
// pixels adds a TerminalView over it.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "serial/clock.h"
#include "terminal/terminal.h"

struct TerminalFixture : ::testing::Test {
  std::unique_ptr<Terminal> t = std::make_unique<Terminal>();
  void SetUp() override {
    t->setCellSize(8, 16);
    t->ClearScreen();
  }
  void receive(std::string_view bytes) {
    t->link.PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    while (!t->link.RxEmpty()) t->pump.ByteLoop(TickMs());
  }
};
