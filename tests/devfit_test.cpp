// libdevfit.so against a real boardsim: fnDevfit binds the driver of an INF file to the simulated
// board's plug-and-play devices it lists in the registry, and says why it did not through errno;
// fnRegCheck tells keys that may be opened with its rights from missing, foreign, unlisted and
// out-of-bounds ones. One case calls both from C.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "devfit_api.h"
#include "devfit_c_usage.h"
#include "sentrim/platform/registry.h"
#include "simulated_board_fixture.h"
#include "temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using sentrim::platform::Registry;

// The key above all PCI devices. It exists once the board has listed its devices, which makes it
// the key whose check succeeds in the C case.
constexpr const char* kEnum = "SYSTEM\\CurrentControlSet\\Enum\\PCI";
// A device has two levels below `PCI`: its full hardware identifier, then its place on the bus.
// Bindings are written to the second level.
constexpr const char* kEthernet =
    "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_10BD&SUBSYS_50448086&REV_02\\"
    "BUS_00&SLOT_19&FUNC_0";
// Another device of the same vendor, used to see that a binding does not spread.
constexpr const char* kSmbus =
    "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_2930&SUBSYS_50448086&REV_02\\"
    "BUS_00&SLOT_1F&FUNC_3";

// A network driver for the board's Ethernet function, among others (devfit/tests/data).
constexpr const char* kNetworkInf = DEVFIT_TEST_DATA_DIR "/network_driver.inf";

// The library and `registry_` work on the same root folder, so the tests read what fnDevfit wrote
// without going through the library again.
class DevfitInstall : public sentrim::testing::SimulatedBoard {
  protected:
    std::string writeInf(const std::string& name, const std::string& text) const {
        const std::string path = sim_.root() + "/" + name;
        // The stream is a temporary and closes at the end of this statement, so the text is in the
        // file before the path is handed out.
        std::ofstream(path) << text;
        return path;
    }

    // Installs with errno set to something else first, so that a success must clear it.
    int32_t install(const char* hardwareId, const std::string& infPath, int& error) const {
        errno = EIO;
        const int32_t result = fnDevfit(hardwareId, infPath.c_str());
        // Taken at once, before a Google Test macro or a string operation can change errno.
        error = errno;
        return result;
    }

    // Built from `sim_.root()`, so the base class with its simulator has to be constructed first,
    // which C++ guarantees.
    Registry registry_{sim_.root()};
};

TEST_F(DevfitInstall, BindsTheDriverToTheOneMatchingDevice) {
    const std::string inf = kNetworkInf;
    int error = -1;
    ASSERT_EQ(install("PCI\\VEN_8086&DEV_10BD", inf, error), 1);
    EXPECT_EQ(error, 0);

    // What the INF file has to leave in the device's key: the service, the descriptive names, the
    // class, and the section and identifier that were matched.
    const std::pair<const char*, const char*> recorded[] = {
        {"Service", "e1000e"},
        {"DeviceDesc", "Corvane Gigabit Network Connection"},
        {"Mfg", "Corvane"},
        {"Class", "Net"},
        {"ClassGUID", "{4d36e972-e325-11ce-bfc1-08002be10318}"},
        {"InfSection", "NicInstall.NT"},
        {"MatchingDeviceId", "PCI\\VEN_8086&DEV_10BD"},
        {"DriverDate", "03/14/2024"},
        {"DriverVersion", "1.2.3.4"},
        {"ProviderName", "Corvane"},
    };
    for (const auto& [name, value] : recorded) {
        // A missing value does not compare equal to a string, so it fails here just as a wrong one
        // does.
        EXPECT_EQ(registry_.readString(kEthernet, name), value) << name;
    }
    EXPECT_EQ(registry_.readString(kEthernet, "InfPath"), inf);
    // The device's own listing stays, and no other device gains a binding.
    EXPECT_EQ(registry_.readDword(kEthernet, "Present"), 1u);
    EXPECT_TRUE(registry_.readMultiString(kEthernet, "HardwareID"));
    // Tests that the value is absent, which differs from the empty string expected further down.
    EXPECT_FALSE(registry_.readString(kSmbus, "Service"));

    // Installing again from another file replaces the binding, whatever the first one was.
    const std::string other =
        writeInf("other.inf",
                 "[Version]\nSignature=$Windows NT$\n[Manufacturer]\nM=Models\n[Models]\n"
                 "Other = Plain, pci\\ven_8086&dev_10bd\n[Plain]\n");
    // This file spells the identifier in lower case, so the match must ignore case.
    ASSERT_EQ(install("PCI\\VEN_8086&DEV_10BD", other, error), 1);
    EXPECT_EQ(error, 0);
    // The section `Plain` names no service. The value becomes empty; if `e1000e` stayed, the key
    // would mix two drivers.
    EXPECT_EQ(registry_.readString(kEthernet, "Service"), "");
    EXPECT_EQ(registry_.readString(kEthernet, "DeviceDesc"), "Other");
    EXPECT_EQ(registry_.readString(kEthernet, "InfPath"), other);
}

TEST_F(DevfitInstall, FailuresLeaveTheirReasonAndNoBinding) {
    const std::string inf = kNetworkInf;
    const std::string malformed = writeInf("malformed.inf", "[Version\nSignature=$Windows NT$\n");
    const std::string noVersion = writeInf("noversion.inf", "[Manufacturer]\nM=Models\n");
    struct Case {
        const char* what;
        const char* hardwareId;
        std::string infPath;
        int error;
    };
    // Each row has one thing wrong and is otherwise valid, so the errno can be put down to that
    // one thing. The over-long identifier starts with the good one: cutting it to size would
    // wrongly find the device.
    const Case cases[] = {
        {"no present device has the identifier", "PCI\\VEN_8086&DEV_FFFF", inf, ENODEV},
        {"the file offers nothing for it", "PCI\\VEN_8086&DEV_29C0", inf, ENODATA},
        {"malformed file", "PCI\\VEN_8086&DEV_10BD", malformed, EBADMSG},
        {"file without a version", "PCI\\VEN_8086&DEV_10BD", noVersion, EBADMSG},
        {"missing file", "PCI\\VEN_8086&DEV_10BD", sim_.root() + "/missing.inf", ENOENT},
        {"a directory", "PCI\\VEN_8086&DEV_10BD", sim_.root(), EISDIR},
        {"relative path", "PCI\\VEN_8086&DEV_10BD", "net.inf", EINVAL},
        {"empty path", "PCI\\VEN_8086&DEV_10BD", "", EINVAL},
        {"empty identifier", "", inf, EINVAL},
        {"over-long identifier",
         "PCI\\VEN_8086&DEV_10BDXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
         "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
         "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
         inf, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int error = 0;
        EXPECT_EQ(install(c.hardwareId, c.infPath, error), 0);
        EXPECT_EQ(error, c.error);
    }
    // Null pointers need a direct call, since install() takes the path as a string.
    EXPECT_EQ(fnDevfit(nullptr, inf.c_str()), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(fnDevfit("PCI\\VEN_8086&DEV_10BD", nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
    // Looks at the device most of the rows name, after all the failures, so a partial binding from
    // any of those rows would show.
    EXPECT_FALSE(registry_.readString(kEthernet, "Service"));
}

TEST_F(DevfitInstall, ADeviceNoLongerPresentIsNotBound) {
    // The device's key stays in the registry with its identifiers. `Present` being 0 is all that
    // keeps it from being matched.
    ASSERT_TRUE(registry_.writeDword(kEthernet, "Present", 0));
    int error = 0;
    EXPECT_EQ(install("PCI\\VEN_8086&DEV_10BD", kNetworkInf, error), 0);
    EXPECT_EQ(error, ENODEV);
    EXPECT_FALSE(registry_.readString(kEthernet, "Service"));
}

TEST_F(DevfitInstall, BothExportsWorkFromC) {
    const std::string inf = kNetworkInf;
    // The check gives 1 and the installation 1, so the sum is 1 + 2 * 1 = 3. The second call fails
    // at both and gives 0.
    EXPECT_EQ(c_devfit_check_and_install(kEnum, "PCI\\VEN_8086&DEV_10BD", inf.c_str()), 3);
    EXPECT_EQ(
        c_devfit_check_and_install("SOFTWARE\\Missing", "PCI\\VEN_8086&DEV_FFFF", inf.c_str()), 0);
}

// Runs `check` in a child process whose effective set lacks `dropped`; its result and errno.
struct Outcome {
    // Both fields are -1 when the child could not be started, could not change its capabilities or
    // did not exit normally.
    int result;
    int error;
};
// Capabilities are changed in a child so that the test process keeps its own for the cases after
// it. The child leaves through _exit, which runs neither the exit handlers nor the destructors
// copied from the parent.
Outcome withoutCapabilities(std::initializer_list<int> dropped, const char* subKey) {
    const pid_t child = ::fork();
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface splits the capability sets over two 32-bit words, hence an
        // array and not a single struct.
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0) {
            ::_exit(255);
        }
        for (const int capability : dropped) {
            // Capability 3, for example, is bit 3 of word 0, and 35 would be bit 3 of word 1.
            // Clearing the effective bit is enough for the kernel's permission checks.
            data[capability / 32].effective &= ~(1u << (capability % 32));
        }
        if (::syscall(SYS_capset, &header, data) != 0) {
            ::_exit(255);
        }
        // An exit status has eight bits, so the result goes into bit 7 and errno into the lower
        // seven: success with errno 0 is 128, a refusal with EACCES (13) is 13. The value 255 is
        // taken as the mark of a failed set-up.
        const int32_t result = fnRegCheck(subKey);
        ::_exit(result << 7 | (errno & 0x7F));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 255) {
        return {-1, -1};
    }
    // Undoes the packing: 128 gives {1, 0} and 13 gives {0, 13}.
    return {WEXITSTATUS(status) >> 7, WEXITSTATUS(status) & 0x7F};
}

// Needs no simulator: fnRegCheck works on the folder named by SENTRIM_ROOT, here a temporary one
// in which the tests build the keys they need.
class DevfitRegCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty path means there is no temporary folder. The fatal check stops before
        // SENTRIM_ROOT is set from it.
        ASSERT_FALSE(directory_.path().empty());
        ::setenv("SENTRIM_ROOT", directory_.path().c_str(), 1);
        // The folder of the root key. Keys are folders below it, which lets the tests change
        // owner, mode and links behind the registry's back.
        top_ = directory_.file("registry/HKEY_LOCAL_MACHINE");
    }
    void TearDown() override { ::unsetenv("SENTRIM_ROOT"); }

    int32_t check(const char* subKey, int& error) const {
        // Cleared first, so that the 0 expected after a success is not some earlier error.
        errno = 0;
        const int32_t result = fnRegCheck(subKey);
        error = errno;
        return result;
    }

    sentrim::testing::TemporaryDirectory directory_{"sentrim-devfit"};
    // Declared after `directory_` because it is initialised from its path; members are built in
    // the order of declaration.
    Registry registry_{directory_.path()};
    std::string top_;
};

TEST_F(DevfitRegCheck, TheRootKeyIsTheEmptyPath) {
    int error = 0;
    EXPECT_EQ(check("", error), 0);  // no registry yet
    EXPECT_EQ(error, ENOENT);
    // Creating the empty path makes the root key itself, after which the same check succeeds.
    ASSERT_TRUE(registry_.createKey(""));
    EXPECT_EQ(check("", error), 1);
}

TEST_F(DevfitRegCheck, ExistingKeysOnlyAndNeverOutsideTheRegistry) {
    ASSERT_TRUE(registry_.createKey("SYSTEM\\CurrentControlSet\\Services\\Kbio"));
    ASSERT_TRUE(registry_.writeDword("SYSTEM\\CurrentControlSet\\Services\\Kbio", "Start", 3));
    fs::create_directories(directory_.file("outside/Key"));
    // The keys created above are needed first, since the link is placed in the root key's folder.
    // It points to a real folder with a real key, so refusing it is a decision and not a failed
    // lookup.
    fs::create_directory_symlink(directory_.file("outside"), top_ + "/Linked");
    struct Case {
        const char* subKey;
        int32_t result;
        int error;
    };
    // Paths with dots, slashes or empty parts give EINVAL for their form, whatever they lead to:
    // `..\registry\HKEY_LOCAL_MACHINE` would end at the existing root key. A part that is a file
    // or a link gives ENOTDIR.
    const Case cases[] = {
        {"SYSTEM", 1, 0},
        {"SYSTEM\\CurrentControlSet\\Services\\Kbio", 1, 0},
        {"SYSTEM\\Missing", 0, ENOENT},
        {"SYSTEM\\CurrentControlSet\\Services\\Kbio\\Start", 0, ENOTDIR},  // a value
        {"..", 0, EINVAL},
        {"..\\registry\\HKEY_LOCAL_MACHINE", 0, EINVAL},
        {"SYSTEM\\..\\..\\..", 0, EINVAL},
        {"SYSTEM\\.", 0, EINVAL},
        {"\\SYSTEM", 0, EINVAL},
        {"SYSTEM\\", 0, EINVAL},
        {"SYSTEM\\\\CurrentControlSet", 0, EINVAL},
        {"/", 0, EINVAL},
        {"../outside", 0, EINVAL},
        {"Linked", 0, ENOTDIR},
        {"Linked\\Key", 0, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subKey);
        int error = 0;
        EXPECT_EQ(check(c.subKey, error), c.result);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(fnRegCheck(nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(DevfitRegCheck, AKeyOfAnotherUserNeedsTheRightToChangeFilesOfOthers) {
    ASSERT_TRUE(registry_.createKey("SOFTWARE\\Foreign"));
    // The numeric user differs from the one running the test, which makes the key a foreign one.
    // Without the right to give files away the case cannot be set up and is skipped.
    if (::chown((top_ + "/SOFTWARE/Foreign").c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "giving a key to another user needs CAP_CHOWN";
    }
    // Holding CAP_FOWNER the caller may change it; without, it may not, though it may list it.
    const Outcome withFowner = withoutCapabilities({}, "SOFTWARE\\Foreign");
    // Nothing is dropped here, so this shows that it is the missing CAP_FOWNER, not the owner
    // alone, that causes the refusal below.
    EXPECT_EQ(withFowner.result, 1);
    const Outcome withoutFowner = withoutCapabilities({CAP_FOWNER}, "SOFTWARE\\Foreign");
    EXPECT_EQ(withoutFowner.result, 0);
    // EPERM tells a key of another user from one whose mode forbids listing, which gives EACCES in
    // the next test.
    EXPECT_EQ(withoutFowner.error, EPERM);
    // The caller's own keys stay its own.
    EXPECT_EQ(withoutCapabilities({CAP_FOWNER}, "SOFTWARE").result, 1);
}

TEST_F(DevfitRegCheck, AKeyTheCallerMayNotListIsRefused) {
    ASSERT_TRUE(registry_.createKey("SOFTWARE\\Closed\\Inner"));
    // Mode 0300 lets the owner write and pass through but not read. The inner key has to exist
    // before this.
    ASSERT_EQ(::chmod((top_ + "/SOFTWARE/Closed").c_str(), 0300), 0);
    // Without the rights that pass over permissions the caller, though it owns the key, may not
    // list it; a key below it, which it may list, needs no more than passing through it.
    const std::initializer_list<int> dacRights = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    const Outcome closed = withoutCapabilities(dacRights, "SOFTWARE\\Closed");
    EXPECT_EQ(closed.result, 0);
    EXPECT_EQ(closed.error, EACCES);
    const Outcome inner = withoutCapabilities(dacRights, "SOFTWARE\\Closed\\Inner");
    // Passing through a folder needs the search bit, which 0300 still grants. A check that opened
    // the parents for reading would fail here.
    EXPECT_EQ(inner.result, 1);
}

}  // namespace
