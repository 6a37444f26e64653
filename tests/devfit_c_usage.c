/* Uses the driver installation helper's public header from C, as an installer written in C
 * would: the header must be valid C and the exports callable with C strings. */
#include "devfit_c_usage.h"

#include "devfit_api.h"

int32_t c_devfit_check_and_install(const char* subKey, const char* hardwareId,
                                   const char* infPath) {
    const int32_t present = fnRegCheck(subKey);
    return present + 2 * fnDevfit(hardwareId, infPath);
}
