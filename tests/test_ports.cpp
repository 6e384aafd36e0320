// SPDX-License-Identifier: MIT
// The port list over a fake sysfs and /dev tree.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "serial/ports.h"

namespace fs = std::filesystem;

namespace {

class FakeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    fs::create_directories(root_ + "/sys/class/tty");
    fs::create_directories(root_ + "/sys/devices");
    fs::create_directories(root_ + "/dev");
  }

  // A tty class entry; `withDevice` gives it the device link real ports have;
  // `type` writes the UART type file when not empty; `node` creates /dev/<name>.
  void AddTty(const std::string& name, bool withDevice, const std::string& type = "", bool node = true) {
    const fs::path entry = root_ + "/sys/class/tty/" + name;
    fs::create_directories(entry);
    if (withDevice) {
      const fs::path target = root_ + "/sys/devices/" + name;
      fs::create_directories(target);
      fs::create_directory_symlink(target, entry / "device");
    }
    if (!type.empty()) std::ofstream(entry / "type") << type << "\n";
    if (node) std::ofstream(root_ + "/dev/" + name) << "";
  }

  void AddById(const std::string& name, const std::string& target) {
    fs::create_directories(root_ + "/dev/serial/by-id");
    fs::create_symlink("../../" + target, root_ + "/dev/serial/by-id/" + name);
  }

  std::vector<std::string> List() {
    std::vector<std::string> list{"stale entry"};
    EnumeratePorts(list, root_);
    return list;
  }

  QTemporaryDir dir_;
  std::string root_;
};

TEST_F(FakeSystem, ListsRealPortsAndStableNamesSortedWithoutCase) {
  AddTty("ttyUSB1", true);
  AddTty("ttyUSB0", true);
  AddTty("ttyACM0", true);
  AddTty("ttyS0", true, "4");   // a 16550A that answers
  AddTty("ttyS1", true, "0");   // a placeholder the driver registered anyway
  AddTty("ttyS2", true, "0");
  AddTty("tty0", false);        // virtual console: no device behind it
  AddTty("tty10", false);
  AddTty("console", false);
  AddTty("ttyUSB7", true, "", false);  // in sysfs but no device node
  AddById("usb-Maker_Bridge_A1-if00-port0", "ttyUSB0");
  AddById("usb-maker_Cdc_B2-if00", "ttyACM0");
  AddById("usb-Gone_Device-if00", "ttyUSB9");  // dangling link of an unplugged device

  EXPECT_EQ(List(), (std::vector<std::string>{
                        "/dev/serial/by-id/usb-Maker_Bridge_A1-if00-port0",
                        "/dev/serial/by-id/usb-maker_Cdc_B2-if00",
                        "/dev/ttyACM0",
                        "/dev/ttyS0",
                        "/dev/ttyUSB0",
                        "/dev/ttyUSB1",
                    }));
}

TEST_F(FakeSystem, SortsNumbersAsTextAndMapsSubfolders) {
  AddTty("ttyUSB3", true);
  AddTty("ttyUSB10", true);
  AddTty("ttyUSB4", true);
  EXPECT_EQ(List(), (std::vector<std::string>{"/dev/ttyUSB10", "/dev/ttyUSB3", "/dev/ttyUSB4"}));

  // A sysfs name with '!' stands for a subfolder of /dev.
  fs::create_directories(root_ + "/dev/bus");
  const fs::path entry = root_ + "/sys/class/tty/bus!ttyX0";
  fs::create_directories(entry / "device");
  std::ofstream(root_ + "/dev/bus/ttyX0") << "";
  auto list = List();
  EXPECT_NE(std::find(list.begin(), list.end(), "/dev/bus/ttyX0"), list.end());
}

TEST_F(FakeSystem, NoPortsGivesTheNoneEntry) {
  AddTty("tty0", false);
  AddTty("ttyS0", true, "0");
  EXPECT_EQ(List(), std::vector<std::string>{kNoPortsEntry});
  EXPECT_EQ(std::string(kNoPortsEntry), "  - no ports found -  ");
}

TEST_F(FakeSystem, UnreadableDeviceClassGivesAnEmptyList) {
  fs::remove_all(root_ + "/sys/class/tty");
  EXPECT_TRUE(List().empty());
}

TEST_F(FakeSystem, PresenceFollowsLinks) {
  AddTty("ttyUSB0", true);
  AddById("usb-A", "ttyUSB0");
  AddById("usb-B", "ttyUSB5");
  EXPECT_TRUE(PortPresent("/dev/ttyUSB0", root_));
  EXPECT_TRUE(PortPresent("/dev/serial/by-id/usb-A", root_));
  EXPECT_FALSE(PortPresent("/dev/serial/by-id/usb-B", root_));
  EXPECT_FALSE(PortPresent("/dev/ttyUSB1", root_));
  EXPECT_FALSE(PortPresent("", root_));
}

TEST(RealSystem, EnumerateDoesNotFail) {
  std::vector<std::string> list;
  EnumeratePorts(list);
  for (const auto& p : list) EXPECT_TRUE(p == kNoPortsEntry || p.rfind("/dev/", 0) == 0) << p;
}

}  // namespace
