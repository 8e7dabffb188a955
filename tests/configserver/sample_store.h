// The store file most tests read: two driver sessions, the "Keldarion"
// software module with its initial settings and physical names, a hardware
// asset, virtual names with a range, and a logical name.
#pragma once

#include <string_view>

namespace configserver_test {

// In the sample file, MyScope is listed before BenchScope, the session it names. Channel!!Channel2
// keeps "!!" inside one physical name, and Spare has no rcName. Fast Start is written "1" in the
// module and "false" in the session. Ch has two virtual ranges while Input has none. Title keeps
// its leading and trailing spaces around escaped text. The session Spare gives no attributes, so
// the defaults apply to it. The reader tests check each of these values one by one.
inline constexpr std::string_view kSampleStore = R"(<?xml version="1.0" encoding="UTF-8"?>
<IviConfigurationStore version="1">
  <LogicalNames>
    <LogicalName name="MyScope" session="BenchScope"/>
  </LogicalNames>
  <SoftwareModules>
    <SoftwareModule name="Keldarion">
      <PhysicalNames>
        <PhysicalName name="Channel1" rcName="Channel"/>
        <PhysicalName name="Channel!!Channel2" rcName="Channel"/>
        <PhysicalName name="Spare"/>
      </PhysicalNames>
      <DataComponents>
        <Structure name="Configurable Initial Settings">
          <String name="Model">Rx5.21xx Series</String>
          <Integer name="Averages">-16</Integer>
          <Real name="Timeout">2.5e-3</Real>
          <Boolean name="Fast Start">1</Boolean>
        </Structure>
      </DataComponents>
    </SoftwareModule>
  </SoftwareModules>
  <HardwareAssets>
    <HardwareAsset name="Bench card" ioResourceDescriptor="PXI0::5::INSTR"/>
  </HardwareAssets>
  <DriverSessions>
    <DriverSession name="BenchScope" softwareModule="Keldarion" hardwareAsset="Bench card"
                   cache="false" interchangeCheck="true" queryInstrStatus="true"
                   rangeCheck="false" recordCoercions="true" simulate="true">
      <DriverSetup>Model=Rx5.21xx Series; Trace=false</DriverSetup>
      <VirtualNames>
        <VirtualName name="Ch" mapTo="Channel">
          <VirtualRange min="1" max="2" startingPhysicalIndex="3"/>
          <VirtualRange min="7" max="7" startingPhysicalIndex="1"/>
        </VirtualName>
        <VirtualName name="Input" mapTo="Channel1"/>
      </VirtualNames>
      <DataComponents>
        <Structure name="Configurable Initial Settings">
          <Boolean name="Fast Start">false</Boolean>
          <Structure name="Display">
            <String name="Title"> Bench &amp; "field" </String>
          </Structure>
          <APIReference name="Scope API"/>
        </Structure>
      </DataComponents>
    </DriverSession>
    <DriverSession name="Spare"/>
  </DriverSessions>
</IviConfigurationStore>
)";

}  // namespace configserver_test
