// The form of a resource descriptor, over a table of cases.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/resource_descriptor.h"
#include "platform/text.h"

namespace {

TEST(ResourceDescriptorForm, Table) {
  // Giving the view an explicit length lets a row carry an embedded NUL, which a plain literal
  // would cut short.
  const struct {
    std::u16string_view text;
    bool wellFormed;
  } cases[] = {
      {u"PXI0::5::INSTR", true},
      {u"PXI::5::INSTR", true},
      {u"PXI12::3::0::INSTR", true},
      {u"GPIB0::1::INSTR", true},
      {u"ASRL1::INSTR", true},
      {u"USB0::0x1234::0x5678::SN-01_a::INSTR", true},
      {u"TCPIP::box7::inst0::INSTR", true},
      {u"TCPIP0::10.0.0.5::inst3::INSTR", true},
      {u"pxi0::5::instr", true},
      {u"PXI0::5::Instr", true},
      {u"PXI0::INSTR::INSTR", true},
      // An IPv6 address in brackets is one part, its colons included.
      {u"TCPIP::[::1]::INSTR", true},
      {u"TCPIP0::[fe80::1:2]::inst0::INSTR", true},
      {u"TCPIP::[2001:db8::5%eth0]::INSTR", true},
      // Not the form.
      {u"", false},
      {u"INSTR", false},
      {u"Nothing", false},
      {u"PXI0", false},
      {u"PXI0::5", false},
      {u"PXI0::5::INST", false},
      {u"PXI0::5::INSTRUMENT", false},
      {u"PXI0::5::INSTR::", false},
      {u"PXI0::5::INSTR ", false},
      {u" PXI0::5::INSTR", false},
      {u"PXI0:: 5::INSTR", false},
      {u"PXI0::::INSTR", false},
      {u"PXI0:::5::INSTR", false},
      {u"PXI0:5::INSTR", false},
      {u"::INSTR", false},
      {u"0PXI::5::INSTR", false},
      {u"PXI0a::5::INSTR", false},
      {u"PX-I0::5::INSTR", false},
      {u"PXI0::5\u00e9::INSTR", false},
      {u"PXI0::5\t::INSTR", false},
      {std::u16string_view(u"PXI0::5\0::INSTR", 15), false},
      {u"TCPIP::[::1::INSTR", false},
      {u"TCPIP::[]::INSTR", false},
      {u"TCPIP::[::1 ]::INSTR", false},
      {u"TCPIP::[[::1]]::INSTR", false},
  };
  // SCOPED_TRACE attaches each row's text, so a failure names the descriptor that broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.text));
    EXPECT_EQ(kd::IsWellFormedResourceDescriptor(c.text), c.wellFormed);
  }
}

}  // namespace
