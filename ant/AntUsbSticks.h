#pragma once

// The ANT USB sticks the program knows, written down once: the main window tries them in this order,
// the radio tells their kinds apart by them, and the package's udev rule and AppStream data name the
// same sticks (a test holds them together).

namespace vant::ant {

constexpr int kAntUsbVendor = 0x0FCF;

struct AntUsbStick
{
    int product;   // USB product id
    int baud;      // serial rate of the stick's ANT chip
    int apVersion; // 1 AP1, which the program cannot use; 2 AP2
};

// AP2 sticks first; the AP1 stick is only tried to tell the user it can't be used.
constexpr AntUsbStick kAntUsbSticks[] = {{0x1008, 57600, 2}, {0x1009, 57600, 2}, {0x1004, 50000, 1}};

} // namespace vant::ant
