// KBIO_TransrateBiosParameterToRaw: the conversion export over the library's arithmetic.
#include "export_boundary.h"
#include "kbio_api.h"
#include "process_state.h"
#include "sensor_conversion.h"

using namespace sentrim::kbio;

extern "C" {

KBIO_API int32_t KBIO_TransrateBiosParameterToRaw(uint32_t identifier, int32_t value,
                                                  int32_t* result, int32_t direction) {
    if (result == nullptr) {
        return 1;
    }
    // Only making the process's state can fail, and the result is 1 whatever happens.
    return runExport({.unavailable = 1, .refused = 1}, [&] {
        convertSensorValue(identifier, value, *result, direction,
                           processState().voltageReference.load());
        return Answer::done(1);
    });
}

}  // extern "C"
