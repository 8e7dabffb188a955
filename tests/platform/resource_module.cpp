// A small shared library that publishes a message table and version
// information the way a driver module does, so that the module functions and
// FormatMessageW are tested through real module handles.
#include <iterator>

#include "platform/message.h"

#define KD_FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr KdMessageEntry kMessages[] = {
    {0x01, u"Fixture: Success.\r\n"},
    {0x08, u"Fixture: Invalid value (%1) for method %2, parameter %3.\r\n"},
    {0x09, u"Fixture: Does not support this class-compliant feature: method %1!s!.\r\n"},
    {0x20, u"First line\r\nSecond line\r\n"},
    {0x21, u"Bad insert format %1!d!.\r\n"},
    {0x22, u"Stops here%0 and not here.\r\n"},
    {0x23, u"%1%0\r\n"},  // nothing but its insert
};

constexpr KdVersionString kVersionStrings[] = {
    {u"CompanyName", u"Ardenvale Instruments"},
    {u"FileVersion", u"1.2.0.0"},
    {u"ProductName", u"Keldarion fixture \u00e9\U0001F600"},
    {u"Comments", u""},
};

}  // namespace

KD_FIXTURE_EXPORT const KdMessageTable kd_message_table = {LANG_ENGLISH_US, kMessages,
                                                           std::size(kMessages)};
KD_FIXTURE_EXPORT const KdVersionInfo kd_version_info = {kVersionStrings,
                                                         std::size(kVersionStrings)};

KD_FIXTURE_EXPORT int kd_fixture_answer() { return 42; }
