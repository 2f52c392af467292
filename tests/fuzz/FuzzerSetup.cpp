#include "../PrivateHome.h"

// libFuzzer calls this once before the first input: every run gets a private home, so no input
// can reach a real home, desktop or installed library.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    testing_helpers::usePrivateHome();
    return 0;
}
