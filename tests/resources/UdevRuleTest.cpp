// The udev rule that opens the ANT sticks to their users: the user at the seat, and the members of
// the plugdev group (a technician on SSH, a service account), for each stick the program tries.
#include "ant/AntUsbSticks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

std::string hex4(int id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

TEST(UdevRuleTest, EachStickTheProgramTriesIsOpenToTheSeatAndToThePlugdevGroup)
{
    std::ifstream rules(PELOTUNE_UDEV_RULES);
    ASSERT_TRUE(rules.is_open()) << PELOTUNE_UDEV_RULES;
    const std::string vendor = "ATTRS{idVendor}==\"" + hex4(vant::ant::kAntUsbVendor) + "\"";
    std::set<std::string> products;
    std::string line;
    while (std::getline(rules, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        SCOPED_TRACE(line);
        EXPECT_NE(line.find(vendor), std::string::npos);
        EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos);
        EXPECT_NE(line.find("GROUP=\"plugdev\""), std::string::npos);
        EXPECT_NE(line.find("MODE=\"0660\""), std::string::npos);
        const std::string key = "ATTRS{idProduct}==\"";
        const std::size_t at = line.find(key);
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(products.insert(line.substr(at + key.size(), 5)).second) << "granted twice";
    }
    std::set<std::string> tried;
    for (const vant::ant::AntUsbStick& stick : vant::ant::kAntUsbSticks) {
        tried.insert(hex4(stick.product) + "\"");
    }
    EXPECT_EQ(products, tried);
}

} // namespace
