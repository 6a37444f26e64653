// The monitoring API's suite registered over each back-end this library has.
#include "snt_api_suite.h"

namespace sentrim::testing {

INSTANTIATE_TEST_SUITE_P(Backends, SntApiSuite, ::testing::Values(localTarget()), sntTargetName);

}  // namespace sentrim::testing
