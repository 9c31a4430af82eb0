// The medium's text in window titles.
#include <gtest/gtest.h>

#include <cstring>

#include "tavi/core/medium/medium_text.h"

using namespace tavi::medium;

// Formats the title text from one common set of inputs, with each row changing just what it is
// about. The rows show that an open link outranks the medium number: ethernetSocketOpen gives the
// Enet text even with medium left at its default, and remoteNetOpen wins over the socket.
TEST(MediumText, EachMediumAndLink)
{
    // change runs after the common values are set, so a row can replace them too, as the long
    // address does with ipAddress.
    auto with = [](auto change) {
        MediumTextInputs in;
        in.comPort = 3;
        in.ipAddress = "10.0.0.2";
        in.remotePort = 10001;
        in.canBitRateName = "500K";
        change(in);
        return in;
    };
    struct Case {
        MediumTextInputs in;
        const char *text;
    } cases[] = {
        {with([](MediumTextInputs &) {}), "com3, 115200"},
        {with([](MediumTextInputs &i) { i.usbPort = true; }), "com3 (USB), 115200"},
        {with([](MediumTextInputs &i) { i.medium = 0; i.baudRate = 57600; }), "com3, RS485 57600"},
        {with([](MediumTextInputs &i) { i.medium = 2; }), " CAN 500K"},
        {with([](MediumTextInputs &i) { i.medium = 3; }), " 115200"},   // Ethernet without its socket
        {with([](MediumTextInputs &i) { i.medium = 4; }), " 115200"},   // EtherCAT without its master
        {with([](MediumTextInputs &i) { i.medium = 3; i.ethernetSocketOpen = true; }), "Enet->10.0.0.2:10001"},
        {with([](MediumTextInputs &i) { i.etherCatPresent = true; i.localNetServing = true; }),
         "Ethercat ,Local Net"},
        {with([](MediumTextInputs &i) { i.remoteNetOpen = true; i.ethernetSocketOpen = true; }), "Remote Net"},
        {with([](MediumTextInputs &i) { i.ethernetSocketOpen = true; i.ipAddress = "1234567890123456789"; }),
         "Enet->123456789012345:10001"},   // an address field is 15 characters at most
    };
    for (const Case &c : cases) {
        char out[80];
        FormatMediumText(out, sizeof out, c.in);
        EXPECT_STREQ(out, c.text);
    }
    char small[6];
    // The full text "com3, 115200" has 12 characters; six bytes hold "com3," and the terminator.
    FormatMediumText(small, sizeof small, with([](MediumTextInputs &) {}));
    EXPECT_EQ(std::strlen(small), 5u);   // cut to the buffer, terminated
}
