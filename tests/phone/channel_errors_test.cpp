// The message for every result code of the request channel.
#include <gtest/gtest.h>

#include "phone/ChannelErrors.h"

using namespace tarrowby;

// Each listed code maps to a fixed text, and the second argument, passed as "ignored", has no part
// in it. Code 23 gives an empty text, code 20 ends with two newlines, and code 47 keeps a literal
// %s, so these texts come back unformatted.
TEST(ChannelErrorText, EachNamedCodeHasItsText) {
  struct Case {
    int code;
    const char* text;
  };
  // Code 10 is left to the next test. Codes missing from this table, such as 24, 32 to 38, 42, 45
  // and 46, fall to the numbered text checked in the last test.
  const Case cases[] = {
      {3,
       "The phone is currently busy performing another operation.  Please wait until the phone is "
       "finished and then try again."},
      {4, "Application Error"},
      {5,
       "Out of memory\n\nTry closing some applications and restarting this application.  You may "
       "need to restart your computer if you still see the problem."},
      {6,
       "The phone is not responding\n\nPlease check your connections and make sure the phone is "
       "on.  You may need to turn the phone off and then on."},
      {7,
       "The phone gave an invalid response\n\n Retry the operation.  You may need to turn the "
       "phone off and then on or restart the application."},
      {8, "Unable to disconnect from the phone."},
      {9,
       "The phone sent information that the application does not understand.  You may need a newer "
       "version of the application."},
      {11,
       "The phone did not send a complete response\n\nMake sure the phone version and type  is "
       "compatible with the application."},
      {12, "Data was corrupted as it was transferred.  Please retry the operation."},
      {13,
       "The application you are trying to install is not compatible with the version of the "
       "virtual machine in the phone."},
      {14,
       "The phone's file system is full\n\nUninstall some applications to make more room and try "
       "again."},
      {15, "The application you are installing is older than the version already installed."},
      {16, "The application is already installed."},
      {17, "Digital security certificate failure."},
      {18, "You are trying to install obsolete libraries."},
      {19,
       "Permission Denied\n\nIf you are trying to install an application that has already been "
       "installed, make sure the application is not read only."},
      {20, "File not found\n\n"},
      {21, "Operation Aborted"},
      {22,
       "Unable to uninstall the application because it is read only\n\nChange the attributes and "
       "try again."},
      {23, ""},
      {25, "The communications library was not released properly."},
      {26, "Please select a file."},
      {27, "Permission Denied."},
      {28,
       "Invalid com port selected\n\nClick Options and try another port.  Make sure that the comm "
       "port is enabled and working properly."},
      {29, "Invalid baud rate\n\nClick options and try another baud rate."},
      {30,
       "The com port is in use\n\nClose any other applications that may be using the com port.  "},
      {31, "Internal communications error"},
      {39,
       "The selected application can not be loaded because it contains networking classes or "
       "packages that are not allowed."},
      {40, "The jar file is not valid."},
      {41,
       "Filenames cannot exceed 16 characters including the file extension.  Please rename the "
       "file(s) if you wish to load them."},
      {43,
       "The port specified is not registering as a USB port.  Please check your port selection in "
       "the Options window."},
      {44,
       "This version of ZAV is not compatible with the software in the phone that was connected.  "
       "Please download the latest version of ZAV."},
      {47,
       "The type of file you are loading is not supported in this phone.\n%s can not be loaded."},
  };
  for (const auto& c : cases) {
    // The streamed code names the failing case in the report.
    EXPECT_EQ(ChannelErrorText(c.code, "ignored"), c.text) << "code " << c.code;
  }
}

// Code 10 is the only code here whose text uses the second argument, appended after the prefix. An
// empty argument leaves the prefix with its trailing space.
TEST(ChannelErrorText, CodeTenCarriesTheLastResponse) {
  EXPECT_EQ(ChannelErrorText(10, "E17 no such file"), "Unable to read the file: E17 no such file");
  EXPECT_EQ(ChannelErrorText(10, ""), "Unable to read the file: ");
}

// Any unlisted code, including zero, negatives and the smallest int, becomes the prefix followed
// by the decimal number. The smallest int is written as -2147483647 - 1 because 2147483648 is too
// large for an int literal. Code 4 alone gives "Application Error" with no number.
TEST(ChannelErrorText, OtherCodesAreApplicationErrorsWithTheirNumber) {
  for (int code :
       {0, 1, 2, 24, 32, 33, 34, 35, 36, 37, 38, 42, 45, 46, 48, 99, 1053, -1, -2147483647 - 1}) {
    EXPECT_EQ(ChannelErrorText(code, "ignored"), "Application Error: " + std::to_string(code));
  }
}
