// Whether this build runs under AddressSanitizer (1) or not (0): GCC says so with
// __SANITIZE_ADDRESS__, Clang through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VANTOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTOR_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef VANTOR_ADDRESS_SANITIZER
#define VANTOR_ADDRESS_SANITIZER 0
#endif
