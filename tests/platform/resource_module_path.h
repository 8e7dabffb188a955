// Where the build put the test module that publishes resources.
#pragma once

#define KD_WIDEN_LITERAL_(text) u##text
#define KD_WIDEN_LITERAL(text) KD_WIDEN_LITERAL_(text)

inline constexpr const char* kResourceModulePath = KD_RESOURCE_MODULE_PATH;
inline constexpr const char16_t* kResourceModulePathW = KD_WIDEN_LITERAL(KD_RESOURCE_MODULE_PATH);
