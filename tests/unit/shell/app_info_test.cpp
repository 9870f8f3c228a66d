/*
 * Tests for app information: the API host derived from the base URL, the device name built from
 * environment variables, and the full answer of the app_info command. The device-name tests set
 * and unset COMPUTERNAME and HOSTNAME, so a fixture clears both around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/app_info.h"
#include "shell/qa_probe.h"
#include "support/test_app.h"

namespace vyx {
namespace {

TEST(AppInfo, ApiHostIsThePlainTextRemovalOfSchemeAndApiPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://localhost:8080/api/v2", "localhost:8080"},
      {"https://localhost/api/v2/", "localhost/"},
      {"http://localhost:1420", "localhost:1420"},
      {"https://api.example.com/api/v2", "api.example.com"},
      {"https://x/api/v2/api/v2https://", "x"},
      {"", ""},
  };
  for (auto [base, host] : cases) EXPECT_EQ(api_host_of(base), host) << base;
}

class DeviceName : public ::testing::Test {
 protected:
  // Clearing both before and after keeps values from the machine or from another test out of the
  // result.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    unsetenv("COMPUTERNAME");
    unsetenv("HOSTNAME");
  }
};

TEST_F(DeviceName, ComputerNameThenHostNameThenDefault) {
  setenv("COMPUTERNAME", "DESKTOP-7", 1);
  setenv("HOSTNAME", "box", 1);
  // COMPUTERNAME wins over HOSTNAME, and the name is followed by the " · Windows" suffix.
  EXPECT_EQ(device_name_from_env(), "DESKTOP-7 · Windows");
  unsetenv("COMPUTERNAME");
  EXPECT_EQ(device_name_from_env(), "box · Windows");
  // A blank computer name goes to the default without reading HOSTNAME.
  setenv("COMPUTERNAME", "   ", 1);
  EXPECT_EQ(device_name_from_env(), "VYX Wallet Desktop · Windows");
  clear();
  EXPECT_EQ(device_name_from_env(), "VYX Wallet Desktop · Windows");
  // Leading and trailing blanks of a real name stay.
  setenv("COMPUTERNAME", " pc ", 1);
  EXPECT_EQ(device_name_from_env(), " pc  · Windows");
}

TEST_F(DeviceName, CutToSixtyFourCharacters) {
  setenv("COMPUTERNAME", std::string(70, 'a').c_str(), 1);
  // The whole result, suffix included, is cut to 64 characters. Seventy letters leave 64 and no
  // suffix, while 60 letters keep four suffix characters (space, middle dot, space, W).
  EXPECT_EQ(device_name_from_env(), std::string(64, 'a'));
  setenv("COMPUTERNAME", std::string(60, 'b').c_str(), 1);
  std::string sixty(60, 'b');
  sixty += " · W";
  EXPECT_EQ(device_name_from_env(), sixty);
  // Characters, not bytes: 62 two-byte letters keep the separator's space and middle dot.
  std::string wide;
  for (int i = 0; i < 62; ++i) wide += "ç";
  setenv("COMPUTERNAME", wide.c_str(), 1);
  // 62 + 2 = 64 characters, even though the byte count is far above 64.
  EXPECT_EQ(device_name_from_env(), wide + " ·");
}

TEST_F(DeviceName, AppInfoAnswersEveryKeyInOrder) {
  setenv("COMPUTERNAME", "PC", 1);
  testing::TestApp t;
  t.state().api_base = "http://localhost:8080/api/v2";
  // Keys come in a fixed, unsorted order, carrying the test app's version, build and platform.
  // qaProbe stays null until a windows probe is registered.
  EXPECT_EQ(t.invoke("app_info", json::object(), "tray")->text,
            R"x({"version":"0.1.6","apiHost":"localhost:8080","userAgent":"VYXWallet-Desktop )x"
            R"x((Windows NT 10.0)","build":"qa","platform":"windows","deviceName":"PC · Windows",)x"
            R"x("vaultBackend":"credential-manager","qaProbe":null})x");

  t.app->records.qa_windows = std::make_shared<QaWindowsProbe>();
  EXPECT_NE(t.invoke("app_info")->text.find(R"("qaProbe":"windows"})"), std::string::npos);
}

}  // namespace
}  // namespace vyx
