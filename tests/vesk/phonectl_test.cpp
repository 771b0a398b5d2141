// tarrowby-phonectl as a person or a script uses it, against a real virtual phone.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "VeskTestHelpers.h"

using namespace vesk::test;

namespace {

class PhonectlTest : public PhoneTest {
 protected:
  // A tool that waits on something ends after ten seconds instead of holding the test.
  CommandRun phonectl(const std::string& arguments) {
    const std::string program =
        std::string(std::getenv("TARROWBY_BIN_DIR") ? std::getenv("TARROWBY_BIN_DIR") : ".") +
        "/tarrowby-phonectl";
    return runCommand(program + " " + arguments, 10);
  }
};

TEST_F(PhonectlTest, IdentifyListAndInstall) {
  startPhone(
      {.port = 3,
       .profileText = "model = Quillon X7\nimei = 49015420323751\nsim_id = 0a1b2c3d4e5f6007\n"});
  CommandRun r = phonectl("--port 3 identify");
  EXPECT_EQ(r.status, 0) << r.output;
  // The SIM identifier as the loader's identity record holds it: the last byte without a
  // leading zero.
  EXPECT_NE(r.output.find("sim_id:       0a1b2c3d4e5f607\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("model:        Quillon X7"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("imei:         490154203237510"), std::string::npos) << r.output;

  const std::string base = writeApplication(files, "Snake", "Snake", "1.2", 5000);
  writeBytes(files.file("Bell.mid"), midiFile(0, 300));
  writeBytes(files.file("Sun.gif"), gifFile(700));
  r = phonectl("--port 3 install " + base + ".jad");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("installed Snake.jar (I)"), std::string::npos) << r.output;
  // The baud rate as a bit rate, or as the settings' code.
  EXPECT_EQ(phonectl("--port 3 --baud 9600 ringtone " + files.file("Bell.mid")).status, 0);
  EXPECT_EQ(phonectl("--port 3 --baud 4 ringtone " + files.file("Bell.mid")).status, 0);
  EXPECT_EQ(phonectl("--port 3 wallpaper " + files.file("Sun.gif")).status, 0);

  r = phonectl("--port 3 dir");
  EXPECT_EQ(r.status, 0) << r.output;
  // Ring tones go by their name without the extension, wallpapers with it.
  for (const char* line : {"Snake.jar         I       5000", "Bell              I        300",
                           "Sun.gif           I        700", "3 entries"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;

  r = phonectl("--port 3 space");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("data space:    1047576 free of 1048576 bytes"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("program space: 4189304 free of 4194304 bytes"), std::string::npos)
      << r.output;
}

TEST_F(PhonectlTest, RefusalsPrintTheCodeAndItsMeaning) {
  startPhone();
  const std::string base = writeApplication(files, "Snake", "Snake", "1.2", 5000);
  ASSERT_EQ(phonectl("--port 1 install " + base + ".jad").status, 0);
  CommandRun r = phonectl("--port 1 install " + base + ".jad");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("result 16: already installed"), std::string::npos) << r.output;

  // A number that is neither a bit rate nor a code goes to the library, which refuses it.
  for (const char* baud : {"9", "19201"}) {
    r = phonectl(std::string("--port 1 --baud ") + baud + " dir");
    EXPECT_EQ(r.status, 1) << baud;
    EXPECT_NE(r.output.find("result 29"), std::string::npos) << r.output;
  }

  r = phonectl("--port 5 identify");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("result 28"), std::string::npos) << r.output;

  // A ring tone or wallpaper that is not a regular file is refused at once, not waited on.
  ASSERT_EQ(mkfifo(files.file("Pipe.mid").c_str(), 0600), 0);
  std::filesystem::create_directory(files.file("Folder.gif"));
  for (const std::string& what :
       {"ringtone " + files.file("Pipe.mid"), "wallpaper " + files.file("Folder.gif")}) {
    r = phonectl("--port 1 " + what);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_NE(r.output.find("result 10: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("not a regular file"), std::string::npos) << r.output;
  }

  EXPECT_EQ(phonectl("--port 1 install").status, 2);
  EXPECT_EQ(phonectl("--port 1 ports").status, 2);
  EXPECT_EQ(phonectl("--port 1 frobnicate").status, 2);
}

}  // namespace
