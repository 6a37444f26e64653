/* Uses the watchdog library's public header from C, as a C program would: the header must be
 * valid C and the exports callable with C types (the control record passed by value included). */
#include "dogkit_c_usage.h"

#include "dogkit_api.h"

int32_t c_dogkit_session(uint32_t* preload2) {
    WdtControl control = {0};
    void* handle = WdtInitLibrary(&control);
    if (handle == NULL || control.initError != 0) {
        return -1;
    }
    if (WdtGetLibraryVersion() != 1u) {
        return -2;
    }
    if (WdtSetPreloadValues(handle, control) != 1) {
        return -3;
    }
    *preload2 = WdtReadPreloadValue(handle, 2);
    return 1;
}
