/* A program built against the installed headers and libraries only, as a user's program is: it
 * reads the board of $SENTRIM_ROOT through each of the four libraries and prints one
 * "name value" line per result. It exits with 1 when a call fails. */
#include <devfit_api.h>
#include <dogkit_api.h>
#include <kbio_api.h>
#include <snt_api.h>
#include <stdint.h>
#include <stdio.h>

static int failed(const char* what) {
    fprintf(stderr, "installed_api_reader: %s failed\n", what);
    return 1;
}

int main(void) {
    uint32_t versions[2] = {0, 0};
    if (KBIO_GetVersion(versions) != 1) {
        return failed("KBIO_GetVersion");
    }
    printf("kbio-driver-version 0x%08x\n", (unsigned)versions[0]);
    /* The installed header and the installed library must agree. */
    printf("kbio-library-version-matches-header %d\n", versions[1] == KBIO_LIBRARY_VERSION);

    int32_t state = -1;
    const int32_t processor = SNTMonitorThermal(1, NULL, &state);
    if (processor == -1) {
        return failed("SNTMonitorThermal(1)");
    }
    printf("processor-temperature %d\nprocessor-thermal-state %d\n", (int)processor, (int)state);
    const int32_t board = SNTMonitorThermal(0, NULL, NULL);
    if (board == -1) {
        return failed("SNTMonitorThermal(0)");
    }
    printf("board-temperature %d\n", (int)board);

    int32_t millivolts = 0;
    if (SNTMonitorVoltage(1, &millivolts, NULL) != 1) {
        return failed("SNTMonitorVoltage(1)");
    }
    printf("12V-millivolts %d\n", (int)millivolts);

    void* watchdog = WdtGetDeviceHandle();
    if (watchdog == NULL) {
        return failed("WdtGetDeviceHandle");
    }
    printf("watchdog-driver-version 0x%08x\n", (unsigned)WdtGetDriverVersion(watchdog));

    printf("registry-key-present %d\n", (int)fnRegCheck("SYSTEM\\CurrentControlSet\\Enum\\PCI"));
    printf("registry-key-absent %d\n",
           (int)fnRegCheck("SYSTEM\\CurrentControlSet\\Enum\\NoSuchBus"));
    return 0;
}
