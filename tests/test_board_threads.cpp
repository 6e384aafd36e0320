// SPDX-License-Identifier: MIT
// The simulated board (tools/skelbo_board.py) driven over its pseudo-terminal
// the way the terminal drives a real board: banner, echo, ENQ, graphics lines,
// the XMODEM announcements with both transfer directions, reconnects and
// garbage on the line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char SOH = 0x01, EOT = 0x04, ENQ = 0x05, ACK = 0x06, NAK = 0x15, CAN = 0x18, DLE = 0x10;

// The board as a child process; its first stdout line is the device path.
class BoardProcess {
 public:
  explicit BoardProcess(std::vector<std::string> extra = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> args = {"/usr/bin/python3", std::string(SKELBO_SOURCE_DIR) + "/tools/skelbo_board.py",
                                     "--exit-after-seconds", "120"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    // The path line, with a time limit so a broken board fails the test instead of hanging it.
    auto end = Clock::now() + 10s;
    char c;
    while (Clock::now() < end) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (read(out[0], &c, 1) != 1 || c == '\n') break;
      path_ += c;
    }
    close(out[0]);
  }
  ~BoardProcess() { Stop(); }

  const std::string& path() const { return path_; }
  bool Running() { return pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0; }
  // Waits for the board to end by itself; its exit status, or -1.
  int WaitExit(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  std::string path_;
};

// The terminal's end of the line: a plain termios open of the device path.
class Line {
 public:
  explicit Line(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Line() { Close(); }
  bool ok() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += size_t(n);
      } else {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return;
      }
    }
  }

  // Everything received until `needle` has arrived (included) or time is up.
  std::string ReadUntil(const std::string& needle, std::chrono::milliseconds limit = 5000ms) {
    auto end = Clock::now() + limit;
    while (got_.find(needle) == std::string::npos && Clock::now() < end) Fill(20);
    size_t at = got_.find(needle);
    size_t cut = at == std::string::npos ? got_.size() : at + needle.size();
    std::string out = got_.substr(0, cut);
    got_.erase(0, cut);
    return out;
  }

  // One byte, or -1 after `limit`.
  int ReadByte(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (got_.empty() && Clock::now() < end) Fill(20);
    if (got_.empty()) return -1;
    int b = uint8_t(got_[0]);
    got_.erase(0, 1);
    return b;
  }

 private:
  void Fill(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) got_.append(buf, size_t(n));
  }

  int fd_ = -1;
  std::string got_;
};

class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(board_.path().empty()) << "the board printed no device path";
    line_ = std::make_unique<Line>(board_.path());
    ASSERT_TRUE(line_->ok()) << board_.path() << ": " << strerror(errno);
    std::string banner = line_->ReadUntil("> ");
    ASSERT_NE(banner.find("Skelbo BASIC board"), std::string::npos) << banner;
  }

  BoardProcess board_;
  std::unique_ptr<Line> line_;
};

TEST_F(Board, EchoesWithBackspaceAndCrLf) {
  line_->Send("ab\x08" "c\x7f" "d\r");
  EXPECT_EQ(line_->ReadUntil("> "), "ab\b \bc\b \bd\r\n?SYNTAX ERROR\r\n> ");
  line_->Send("print \"hi there\"\r");
  EXPECT_EQ(line_->ReadUntil("> "), "print \"hi there\"\r\nhi there\r\n> ");
  // Backspace on an empty line echoes nothing; Ctrl-C drops the line.
  line_->Send("\x08xy\x03");
  EXPECT_EQ(line_->ReadUntil("> "), "xy^C\r\n> ");
}

TEST_F(Board, PingSendsEnqAndReportsTheAck) {
  line_->Send("PING\r");
  EXPECT_EQ(line_->ReadUntil(std::string(1, ENQ)), "PING\r\n\x05");
  line_->Send(std::string(1, ACK));
  std::string reply = line_->ReadUntil("> ");
  EXPECT_NE(reply.find("ACK received after"), std::string::npos) << reply;

  line_->Send("PING\r");
  line_->ReadUntil(std::string(1, ENQ));
  reply = line_->ReadUntil("> ", 4000ms);
  EXPECT_NE(reply.find("no ACK within 1000 ms"), std::string::npos) << reply;
}

TEST_F(Board, DemoCommandsSpeakTheEscapeSequences) {
  line_->Send("COLORS\r");
  std::string colours = line_->ReadUntil("> ");
  for (const char* sgr : {"\x1b[0;31mnormal", "\x1b[2;32mdim", "\x1b[1;33mbold", "\x1b[7;34mreverse",
                          "\x1b[4;35munderline", "\x1b[30;46m cyan", "\x1b[0m\r\n"}) {
    EXPECT_NE(colours.find(sgr), std::string::npos) << sgr;
  }

  // CURSOR moves around with CSI H and friends and asks where it ended.
  line_->Send("CURSOR\r");
  std::string moves = line_->ReadUntil("\x1b[6n");
  for (const char* seq : {"\x1b[2J", "\x1b[3;10H+", "\x1b[2B\x1b[5C", "\x1b" "7", "\x1b" "8", "\x1b[2P", "\x1b[3@"}) {
    EXPECT_NE(moves.find(seq), std::string::npos) << seq;
  }
  line_->Send("\x1b[10;21R");
  EXPECT_NE(line_->ReadUntil("> ").find("cursor position report: 10, 21\r\n"), std::string::npos);

  // MOUSE switches the reports on, describes them, and off again.
  line_->Send("MOUSE\r");
  EXPECT_NE(line_->ReadUntil("ends\r\n").find("\x1b[?1000h\x1b[?1006h"), std::string::npos);
  line_->Send("\x1b[<0;10;5M\x1b[<0;10;5m\x1b[M !!");
  EXPECT_EQ(line_->ReadUntil("row 1\r\n"),
            "mouse: button 0 at column 10, row 5, pressed\r\n"
            "mouse: button 0 at column 10, row 5, released\r\n"
            "mouse: button 0 at column 1, row 1\r\n");
  line_->Send("q");
  EXPECT_EQ(line_->ReadUntil("> "), "\x1b[?1000l\x1b[?1006lmouse reporting off\r\n> ");
}

TEST(BoardEnq, OccasionalEnqIsCountedWhenAnswered) {
  BoardProcess board({"--enq-every", "0.3"});
  Line line(board.path());
  ASSERT_TRUE(line.ok());
  line.ReadUntil("> ");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(line.ReadByte(3000ms), ENQ);
    line.Send(std::string(1, ACK));
  }
  line.Send("STATUS\r");
  std::string status = line.ReadUntil("> ");
  EXPECT_NE(status.find("ACK received: 2,"), std::string::npos) << status;
}

TEST_F(Board, GraphicsSpeaksTheCommandLanguage) {
  line_->Send("GRAPHICS\r");
  // The board asks for the layer size first and uses the answer.
  std::string query = line_->ReadUntil("\x10?\r\n");
  ASSERT_NE(query.find("\x10?\r\n"), std::string::npos) << query;
  line_->Send("800, 480\r");
  std::string out = line_->ReadUntil("> ");
  EXPECT_NE(out.find("\x10" "CLEAR 0 0 799 479\r\n"), std::string::npos);
  EXPECT_NE(out.find("graphics drawn on 800 x 480"), std::string::npos);

  // Every command line is DLE, a known word, numbers, CR LF.
  const std::vector<std::string> words = {"CLEAR", "INK", "LINE", "PLOT", "ARC", "FILL", "MOVETO", "DRAWTO"};
  int lines = 0;
  for (size_t at = out.find(DLE); at != std::string::npos; at = out.find(DLE, at + 1)) {
    size_t cr = out.find('\r', at);
    ASSERT_NE(cr, std::string::npos);
    ASSERT_EQ(out.substr(cr, 2), "\r\n");
    std::string cmd = out.substr(at + 1, cr - at - 1);
    std::string word = cmd.substr(0, cmd.find(' '));
    EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << cmd;
    EXPECT_EQ(cmd.find_first_not_of("ACDEFIKLMNOPRTVW0123456789 ,-"), std::string::npos) << cmd;
    ++lines;
  }
  EXPECT_GT(lines, 20);
}

TEST_F(Board, GraphicsFallsBackWithoutASizeAnswer) {
  line_->Send("GRAPHICS\r");
  std::string out = line_->ReadUntil("> ", 5000ms);
  EXPECT_NE(out.find("\x10" "CLEAR 0 0 639 383\r\n"), std::string::npos) << out.substr(0, 200);
}

// The terminal's half of an upload: CAN/ACK opening, the command line sent
// back, NAK, 128-byte blocks with the 8-bit checksum, EOT.
std::string UploadBlocks(Line& line, const std::string& text, std::string& error) {
  std::string data = text;
  data.resize((data.size() + 127) / 128 * 128, '\0');
  line.Send(std::string(1, CAN));
  if (line.ReadByte(3000ms) != ACK) return error = "no ACK to CAN", "";
  line.Send("XMODEM RECEIVE\r");
  if (line.ReadByte(3000ms) != NAK) return error = "no NAK", "";
  uint8_t number = 0;
  for (size_t at = 0; at < data.size(); at += 128) {
    ++number;
    std::string block = {SOH, char(number), char(255 - number)};
    block += data.substr(at, 128);
    uint8_t sum = 0;
    for (size_t i = 3; i < block.size(); ++i) sum = uint8_t(sum + uint8_t(block[i]));
    block += char(sum);
    line.Send(block);
    if (line.ReadByte(3000ms) != ACK) return error = "no ACK to block " + std::to_string(number), "";
  }
  line.Send(std::string(1, EOT));
  if (line.ReadByte(3000ms) != ACK) return error = "no ACK to EOT", "";
  return data;
}

// The terminal's half of a download: NAK, then blocks until EOT.
std::string DownloadBlocks(Line& line, std::string& error) {
  std::string data;
  line.Send(std::string(1, NAK));
  uint8_t expected = 1;
  for (;;) {
    int b = line.ReadByte(3000ms);
    if (b == EOT) {
      line.Send(std::string(1, ACK));
      return data;
    }
    if (b != SOH) return error = "unexpected byte " + std::to_string(b), "";
    std::string block;
    for (int i = 0; i < 131; ++i) {
      int c = line.ReadByte(1000ms);
      if (c < 0) return error = "block cut short", "";
      block += char(c);
    }
    if (uint8_t(block[0]) != expected || uint8_t(block[1]) != uint8_t(255 - expected))
      return error = "block number " + std::to_string(uint8_t(block[0])), "";
    uint8_t sum = 0;
    for (int i = 2; i < 130; ++i) sum = uint8_t(sum + uint8_t(block[i]));
    if (sum != uint8_t(block[130])) return error = "checksum", "";
    data += block.substr(2, 128);
    ++expected;
    line.Send(std::string(1, ACK));
  }
}

TEST_F(Board, XmodemLoadThenSaveRoundTrip) {
  std::string program;
  for (int n = 10; n <= 200; n += 10) program += std::to_string(n) + " PRINT \"line " + std::to_string(n) + "\"\r\n";
  ASSERT_GT(program.size(), 256u);  // three blocks, the last one padded

  line_->Send("LOAD\r");
  EXPECT_EQ(line_->ReadUntil("XMODEM RECEIVE\r\n"), "LOAD\r\nXMODEM RECEIVE\r\n");
  std::string error;
  UploadBlocks(*line_, program, error);
  ASSERT_EQ(error, "");
  std::string done = line_->ReadUntil("> ");
  EXPECT_NE(done.find("loaded " + std::to_string(program.size()) + " bytes, 20 lines"), std::string::npos) << done;

  line_->Send("LIST\r");
  std::string listing = line_->ReadUntil("> ");
  EXPECT_EQ(listing, "LIST\r\n" + program + "> ");

  line_->Send("SAVE\r");
  EXPECT_EQ(line_->ReadUntil("XMODEM SEND\r\n"), "SAVE\r\nXMODEM SEND\r\n");
  std::string saved = DownloadBlocks(*line_, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(saved.size() % 128, 0u);
  while (!saved.empty() && saved.back() == '\0') saved.pop_back();
  EXPECT_EQ(saved, program);
  EXPECT_NE(line_->ReadUntil("> ").find("saved"), std::string::npos);
}

TEST_F(Board, FunctionKeysAnnounceTransfersAndTypingCancelsThem) {
  line_->Send("\x1b[23~");  // F11
  EXPECT_EQ(line_->ReadUntil("XMODEM RECEIVE\r\n"), "\r\nXMODEM RECEIVE\r\n");
  // The user typed instead of sending a file: the board goes back to its prompt
  // and keeps what was typed.
  line_->Send("HELP\r");
  EXPECT_EQ(line_->ReadUntil("Commands:"), "?load cancelled\r\n> HELP\r\nCommands:");
  line_->ReadUntil("> ");

  line_->Send("\x1b[24~");  // F12
  EXPECT_EQ(line_->ReadUntil("XMODEM SEND\r\n"), "\r\nXMODEM SEND\r\n");
  line_->Send(std::string(1, CAN));  // the terminal's cancel
  EXPECT_NE(line_->ReadUntil("> ").find("?save cancelled"), std::string::npos);
}

TEST_F(Board, SurvivesGarbageAndReconnects) {
  std::mt19937 rng(1234);
  std::string junk;
  for (int i = 0; i < 4000; ++i) {
    char c = char(rng() & 0xFF);
    if (c == '\x1b' && (rng() & 1)) junk += "\x1b[";  // many broken sequences
    junk += c;
  }
  line_->Send(junk);
  std::this_thread::sleep_for(300ms);
  line_->Send("\x03\x03");
  line_->ReadUntil("^C\r\n> ", 3000ms);
  // Whatever state the junk left, a transfer wait included, a few cancels and
  // a fresh command line bring the prompt back.
  std::string out;
  for (int attempt = 0; attempt < 5 && out.find("Commands:") == std::string::npos; ++attempt) {
    line_->Send("\x03\x18\rHELP\r");
    out = line_->ReadUntil("Commands:", 3000ms);
  }
  EXPECT_NE(out.find("Commands:"), std::string::npos);
  EXPECT_TRUE(board_.Running());

  // A second program opening the device gets a fresh banner.
  line_->Close();
  std::this_thread::sleep_for(200ms);
  Line again(board_.path());
  ASSERT_TRUE(again.ok());
  // Output the board still had queued for the first line may come first.
  EXPECT_NE(again.ReadUntil("Skelbo BASIC board").find("Skelbo BASIC board"), std::string::npos);
  again.ReadUntil("> ");
  again.Send("PRINT ok\r");
  EXPECT_EQ(again.ReadUntil("> "), "PRINT ok\r\nok\r\n> ");
}

TEST(BoardLife, ExitsOnTimeAndTheDeviceVanishes) {
  auto dir = std::filesystem::temp_directory_path() / ("skelbo-board-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string pathFile = (dir / "port").string();
  BoardProcess board({"--exit-after-seconds", "1", "--path-file", pathFile});
  ASSERT_FALSE(board.path().empty());
  std::string fromFile;
  {
    FILE* f = fopen(pathFile.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[256] = {};
    if (fgets(buf, sizeof buf, f)) fromFile = buf;
    fclose(f);
  }
  EXPECT_EQ(fromFile, board.path() + "\n");
  // A test running beside this one may open a new pseudo-terminal under the
  // same number once the board's is gone: the device is told by the time
  // its node was made.
  struct stat before{};
  ASSERT_EQ(stat(board.path().c_str(), &before), 0);
  EXPECT_EQ(board.WaitExit(5000ms), 0);
  struct stat after{};
  if (stat(board.path().c_str(), &after) == 0) {
    EXPECT_FALSE(after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec)
        << board.path() << " is still the board's device";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
