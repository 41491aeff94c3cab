// Marks the few functions that a shared library of this system exports;
// everything else is built with hidden visibility.
#pragma once

#ifdef __cplusplus
#define VEK_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define VEK_EXPORT __attribute__((visibility("default")))
#endif
