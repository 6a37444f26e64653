// KBIO_TransrateBiosParameterToRaw: the conversion export over the library's arithmetic.
#include "channel.h"
#include "kbio_api.h"
#include "sensor_conversion.h"

using sentrim::kbio::Channel;

extern "C" {

KBIO_API int32_t KBIO_TransrateBiosParameterToRaw(uint32_t identifier, int32_t value,
                                                  int32_t* result, int32_t direction) {
    if (result != nullptr) {
        sentrim::kbio::convertSensorValue(identifier, value, *result, direction,
                                          Channel::instance().voltageReference.load());
    }
    return 1;
}

}  // extern "C"
