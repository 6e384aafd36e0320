// SPDX-License-Identifier: MIT
#pragma once
// A pseudo-terminal standing in for a serial device: the program opens
// `slavePath()` as its port; the test plays the board on `masterFd()`.
#include <chrono>
#include <string>

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0; }
  int masterFd() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // Write everything to the board side.
  bool write(const std::string& bytes);
  // Read from the board side until `count` bytes arrived or the time is up.
  std::string read(size_t count, std::chrono::milliseconds timeout);
  // Read whatever arrives until nothing more comes for `quiet`.
  std::string readUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
  // Close the board side: the slave path disappears, as an unplugged device's does.
  void closeMaster();

 private:
  int master_ = -1;
  int slaveKeep_ = -1;  // keeps the slave alive until the program opens it
  std::string slavePath_;
};
