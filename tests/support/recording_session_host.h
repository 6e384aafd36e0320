// SPDX-License-Identifier: MIT
#pragma once
// A session host for the tests of the session without a window.
#include <cstdint>
#include <string>
#include <vector>

#include "serial/connection.h"
#include "terminal/session.h"

// What the window would do, recorded: messages and reports shown, the
// status strip refreshed from the session's inputs on each tick.
class RecordingHost final : public SessionHost {
 public:
  TerminalSession* session = nullptr;
  std::vector<std::string> messages, reports;
  int repaints = 0, boardStarts = 0, ticks = 0;
  bool seen = true;  // whether the window could be seen

  void showMessage(const std::string& text) override { messages.push_back(text); }
  void showErrorReport(const std::string& text) override { reports.push_back(text); }
  int askAbortRetryIgnore(const std::string& text) override {
    messages.push_back(text);
    return AnswerAbort;
  }
  bool runConnectDialog(std::string&, int32_t&, std::string&) override { return false; }
  void tickSteps(bool) override {
    ++ticks;
    // The blink shows a moved cursor at once.
    session->terminal().st.CursorMoved = false;
    const uint64_t now = session->now();
    session->status().Refresh(session->statusInputs(now), now);
  }
  void placeCursor() override {}
  bool repaintScreen() override {
    ++repaints;
    return true;
  }
  void repaintChanged() override {}
  bool wantsTicks() override { return false; }
  bool shown() override { return seen; }
  void startBoardTransfer() override { ++boardStarts; }
  void askBoardFile(bool) override {}
};
