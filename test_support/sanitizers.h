// Whether the tests are built with AddressSanitizer: HARBOR_UNDER_ASAN is
// defined then.  Its runtime cannot run set-id, and its shadow memory
// counts against a memory limit, so some tests skip or allow for it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define HARBOR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HARBOR_UNDER_ASAN 1
#endif
#endif
