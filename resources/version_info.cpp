// The module's version information: the strings a version resource carries,
// read through the version functions (the trace writer takes CompanyName
// to find its stylesheet folder).
#include "platform/message.h"

namespace {

constexpr KdVersionString kStrings[] = {
    {u"CompanyName", u"Volkarn"},
    {u"FileDescription", u"IVI Driver for Keldarion"},
    {u"FileVersion", u"1.2.0.0"},
    {u"InternalName", u"Keldarion"},
    {u"ProductName", u"Keldarion"},
    {u"ProductVersion", u"1.2.0.0"},
};

}  // namespace

extern "C" [[gnu::used]] __attribute__((visibility("default"))) const KdVersionInfo kd_version_info{
    kStrings, sizeof(kStrings) / sizeof(kStrings[0])};
