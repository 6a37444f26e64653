// The driver an INF file offers for a hardware identifier: the models of every maker, the
// platform's decorated sections before the plain ones, the service flagged as the function
// driver, and what the file's [Version] says about the driver.
#include "driver_package.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace sentrim::devfit {
namespace {

// The test package (data/network_driver.inf).
InfFile networkDriver() {
    std::optional<InfFile> inf = InfFile::read(DEVFIT_TEST_DATA_DIR "/network_driver.inf");
    EXPECT_TRUE(inf) << errno;
    return inf ? *inf : InfFile();
}

TEST(DriverPackageTest, FindsTheDriverNodeForAnIdentifier) {
    struct Case {
        const char* hardwareId;
        const char* manufacturer;
        const char* description;
        const char* matchingId;
        const char* installSection;
        const char* service;
    };
    const Case cases[] = {
        {"PCI\\VEN_8086&DEV_10BD", "Corvane", "Corvane Gigabit Network Connection",
         "PCI\\VEN_8086&DEV_10BD", "NicInstall.NT", "e1000e"},
        {"pci\\ven_8086&dev_10bd&subsys_50448086", "Corvane", "Corvane Gigabit Network Connection",
         "PCI\\VEN_8086&DEV_10BD&SUBSYS_50448086", "NicInstall.NT", "e1000e"},
        {"PCI\\VEN_8086&DEV_2930", "Other", "Controller", "PCI\\VEN_8086&DEV_2930", "Smbus.NTamd64",
         "smbus"},
        {"ACPI\\PNP0C02", "Other", "NoService", "ACPI\\PNP0C02", "Plain", ""},
    };
    const InfFile inf = networkDriver();
    int error = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardwareId);
        error = -1;
        const std::optional<DriverNode> node = findDriverNode(inf, c.hardwareId, error);
        ASSERT_TRUE(node);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(node->manufacturer, c.manufacturer);
        EXPECT_EQ(node->description, c.description);
        EXPECT_EQ(node->matchingId, c.matchingId);
        EXPECT_EQ(node->installSection, c.installSection);
        EXPECT_EQ(node->service, c.service);
        EXPECT_EQ(node->className, "Net");
        EXPECT_EQ(node->classGuid, "{4d36e972-e325-11ce-bfc1-08002be10318}");
        EXPECT_EQ(node->provider, "Corvane");
        EXPECT_EQ(node->driverDate, "03/14/2024");
        EXPECT_EQ(node->driverVersion, "1.2.3.4");
    }
}

TEST(DriverPackageTest, SaysWhyThereIsNoDriverNode) {
    const InfFile inf = networkDriver();
    int error = 0;
    const std::pair<const char*, int> cases[] = {
        {"PCI\\VEN_8086&DEV_29C0", ENODATA},  // listed nowhere
        {"PCI\\VEN_8086", ENODATA},           // a prefix of a listed one is not it
        {"Nic", ENODATA},                     // a description is not an identifier
        {"NicInstall", ENODATA},              // nor is an install section
        {"PCI\\VEN_8086&DEV_BAD0", EBADMSG},  // its install section is missing
    };
    for (const auto& [hardwareId, expected] : cases) {
        SCOPED_TRACE(hardwareId);
        EXPECT_FALSE(findDriverNode(inf, hardwareId, error));
        EXPECT_EQ(error, expected);
    }
    const std::optional<InfFile> noModels =
        InfFile::parse("[Version]\nSignature=$Windows NT$\n", error);
    ASSERT_TRUE(noModels);
    EXPECT_FALSE(findDriverNode(*noModels, "PCI\\VEN_8086&DEV_10BD", error));
    EXPECT_EQ(error, ENODATA);
}

}  // namespace
}  // namespace sentrim::devfit
