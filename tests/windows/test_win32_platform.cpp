// SPDX-License-Identifier: MIT
// The Windows lookups: the port list from the registry, whether a port is
// there, the configuration file's place, Caps Lock and the system's texts
// for error codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/connection.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "serial/ports.h"
#include "ui/caps_lock.h"
#include "settings/config_path_win32.h"

namespace {

// A port key of the test's own under HKEY_CURRENT_USER, removed afterwards.
class PortKey : public ::testing::Test {
 protected:
  // EnumeratePorts takes this key in place of its default, so the port list can be built under
  // HKEY_CURRENT_USER, which the test can write without the rights the system's key needs.
  static constexpr const char* kKey = "Software\\SkelboTest\\SERIALCOMM";
  // The whole parent tree is removed first, so values left by an earlier run that stopped early
  // cannot reach the list; a missing tree is not an error here.
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\SkelboTest"); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\SkelboTest"); }
  // RegCreateKeyExA opens the key if it is already there, so repeated calls add values to one key.
  // With a null name the key is only created, empty, which is how the empty-key case is built. The
  // size counts the terminating NUL, so "COM10" is 6 bytes.
  void Put(const char* name, const char* port) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
    if (name) {
      ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(port), DWORD(strlen(port) + 1)),
                ERROR_SUCCESS);
    }
    RegCloseKey(k);
  }
};

// The order compares text without regard to case and not by number: "COM10" comes before "COM3"
// because '1' is less than '3', and "com5" lands after "COM4". The leading "stale" entry is gone
// afterwards, so the list is cleared before it is filled.
TEST_F(PortKey, ListsTheValuesSortedWithoutRegardToCase) {
  Put("\\Device\\Serial0", "COM3");
  Put("\\Device\\VCP0", "COM10");
  Put("\\Device\\Serial1", "COM4");
  Put("\\Device\\ProlificSerial0", "com5");
  Put("\\Device\\Serial2", "COM3");  // duplicates stay
  std::vector<std::string> list{"stale"};
  EnumeratePorts(list, kKey);
  EXPECT_EQ(list, (std::vector<std::string>{"COM10", "COM3", "COM3", "COM4", "com5"}));
}

// SetUp has removed the key, so the first call sees no key at all and leaves the list empty. A key
// that exists but holds no values gives the single kNoPortsEntry instead.
TEST_F(PortKey, AnEmptyKeyOffersTheNoneEntryAMissingKeyNothing) {
  std::vector<std::string> list{"stale"};
  EnumeratePorts(list, kKey);
  EXPECT_TRUE(list.empty());

  Put(nullptr, nullptr);
  EnumeratePorts(list, kKey);
  EXPECT_EQ(list, std::vector<std::string>{kNoPortsEntry});
}

// Writing under HKEY_LOCAL_MACHINE normally needs elevation, so the test skips where the create
// fails. REG_OPTION_VOLATILE keeps a key made here from outliving a restart.
TEST(SystemPortKey, TheDefaultListIsTheSystemsKey) {
  HKEY k;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    GTEST_SKIP() << "the system's port key cannot be written here";
  const char port[] = "COM42";
  // sizeof port counts the NUL, 6 bytes for "COM42".
  ASSERT_EQ(RegSetValueExA(k, "\\Device\\SkelboTest", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port),
            ERROR_SUCCESS);
  std::vector<std::string> list;
  EnumeratePorts(list);
  // The value is removed before the checks, so it is gone whatever they find.
  RegDeleteValueA(k, "\\Device\\SkelboTest");
  RegCloseKey(k);
  EXPECT_NE(std::find(list.begin(), list.end(), "COM42"), list.end());
  // The whole system list must be sorted by the same case-blind comparison, not only the entry
  // added here.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str()) < 0;
  }));
}

TEST(PortPresence, AMissingPortIsAbsentAndCannotBeOpened) {
  // An empty name is never present; "COM199" is taken to be absent on the test machine, both by
  // name and as a device path.
  EXPECT_FALSE(PortPresent(""));
  EXPECT_FALSE(PortPresent("COM199"));
  EXPECT_FALSE(PathExists(DevicePath("COM199")));

  Link link;
  Connection conn(link);
  std::vector<std::string> shown;
  conn.showMessage = [&](const std::string& t) { shown.push_back(t); };
  // A failed open is shown once through showMessage; its parts are separated by '\r', and 2 is the
  // code CreateFile left for a missing device.
  conn.OpenPort("COM199", 38400, 8, 0, 1);
  EXPECT_EQ(link.ConnState.load(), LinkState::Offline);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Serial I/O error: CreateFile failed\r(2)  \"" + SystemErrorText(2) + "\"\rPort: COM199");
  EXPECT_FALSE(SystemErrorText(2).empty());
  // The system text must hold no '\r', since '\r' already separates the message's lines.
  EXPECT_EQ(SystemErrorText(2).find('\r'), std::string::npos);
}

TEST(ConfigFile, LivesUnderLocalAppDataElseBesideTheProgram) {
  // The folder name and file name are appended to the local application-data folder; with an empty
  // first argument the file goes beside the program instead.
  EXPECT_EQ(WindowsConfigPath("C:\\Users\\ann\\AppData\\Local", "C:\\Program Files\\Skelbo"),
            "C:\\Users\\ann\\AppData\\Local\\Skelbo64\\Skelbo64.cfg");
  EXPECT_EQ(WindowsConfigPath("", "C:\\Program Files\\Skelbo"), "C:\\Program Files\\Skelbo\\Skelbo64.cfg");

  // The system's folder is the local one, the same the environment names.
  const std::string local = LocalAppDataFolder();
  ASSERT_FALSE(local.empty());
  // The roaming profile folder is not accepted as the local one.
  EXPECT_EQ(local.find("Roaming"), std::string::npos);
  // The comparison runs only when the variable is set, and ignores case because Windows paths do.
  if (const char* env = std::getenv("LOCALAPPDATA")) {
    EXPECT_EQ(_stricmp(local.c_str(), env), 0) << local << " / " << env;
  }
}

TEST(CapsLock, FollowsTheKeysToggleState) {
  BYTE keys[256];
  ASSERT_TRUE(GetKeyboardState(keys));
  // In a key state byte, bit 0x01 is the toggle and bit 0x80 is "held down"; SetKeyboardState
  // changes the calling thread's view, which CapsLockOn reads.
  const BYTE saved = keys[VK_CAPITAL];
  keys[VK_CAPITAL] = 0x01;  // toggled on, not held
  ASSERT_TRUE(SetKeyboardState(keys));
  EXPECT_TRUE(CapsLockOn());
  keys[VK_CAPITAL] = 0x80;  // held, toggled off: the window adds the held key itself
  ASSERT_TRUE(SetKeyboardState(keys));
  EXPECT_FALSE(CapsLockOn());
  keys[VK_CAPITAL] = 0x00;
  ASSERT_TRUE(SetKeyboardState(keys));
  EXPECT_FALSE(CapsLockOn());
  // The original state is put back so later tests on this thread see the keyboard as before.
  keys[VK_CAPITAL] = saved;
  SetKeyboardState(keys);
}

}  // namespace
