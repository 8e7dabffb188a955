/* The Keldarion driver through its IVI-C face: open an instrument, configure
 * a record and a channel, read a waveform of the channel and print a short
 * summary, then close.
 *
 *   c_scope [resource name] [option string] [channel]
 *
 * The default is a simulated instrument. Over the card simulator, name its
 * cards with VLKD_SIM_TOPOLOGY and give an option string without Simulate:
 *
 *   VLKD_SIM_TOPOLOGY=two_cards.topology c_scope PXI0::1::INSTR "" Channel3
 *
 * Plain C: it includes Keldarion.h and links the driver module, nothing
 * else. Against a driver installed under the prefix $prefix:
 *
 *   cc -o c_scope c_scope.c -I"$prefix/include" \
 *      -L"$prefix/lib" -l:Keldarion.so -Wl,-rpath,"$prefix/lib"
 *
 * The module has no "lib" in its name, hence -l: with the file name; the
 * rpath lets the program find it when it runs, and the module finds its own
 * libraries. The C functions create the driver through its registration, so
 * register the module that the program links first:
 *
 *   "$prefix/bin/kdregsvr" "$prefix/lib/Keldarion.so" */
#include <stdio.h>

#include "Keldarion.h"

enum { kPoints = 1000 };

/* A failure, told by the description the driver recorded for it. */
static int fail(ViSession vi, const char* what, ViStatus status) {
  ViStatus code = status;
  ViChar description[512] = "";
  ViChar known[256] = "";
  Keldarion_GetError(vi, &code, sizeof description, description);
  if (description[0] == '\0') {
    /* No description was recorded: the status's own text, if it has one. */
    Keldarion_error_message(vi, status, known);
    snprintf(description, sizeof description, "%s", known[0] ? known : "no description");
  }
  fflush(stdout);
  fprintf(stderr, "%s failed (0x%08X): %s\n", what, (unsigned)status, description);
  return 1;
}

/* A failure of an open session: told, then the session is closed. */
static int fail_and_close(ViSession vi, const char* what, ViStatus status) {
  fail(vi, what, status);
  Keldarion_close(vi);
  return 1;
}

static void print_text(ViSession vi, const char* name, ViAttr attribute) {
  ViChar value[256] = "";
  if (Keldarion_GetAttributeViString(vi, "", attribute, sizeof value, value) >= 0) {
    printf("  %-24s %s\n", name, value);
  }
}

int main(int argc, char** argv) {
  const char* resource = argc > 1 ? argv[1] : "PXI0::5::INSTR";
  const char* options = argc > 2 ? argv[2] : "Simulate=true, DriverSetup=Model=Hv2.11x";
  const char* channel = argc > 3 ? argv[3] : "Channel1";
  ViSession vi = VI_NULL;
  ViStatus status;
  ViInt32 channels = 0;
  ViInt32 points = 0;
  ViReal64 initialX = 0.0;
  ViReal64 xIncrement = 0.0;
  static ViReal64 volts[kPoints];
  ViReal64 low;
  ViReal64 high;
  ViInt32 i;

  printf("Keldarion_InitWithOptions (\"%s\", \"%s\")\n", resource, options);
  status = Keldarion_InitWithOptions((ViRsrc)resource, VI_TRUE, VI_TRUE, options, &vi);
  if (status < 0) return fail(VI_NULL, "Keldarion_InitWithOptions", status);
  print_text(vi, "Driver", IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION);
  print_text(vi, "Driver revision", IVI_ATTR_SPECIFIC_DRIVER_REVISION);
  print_text(vi, "Instrument", IVI_ATTR_INSTRUMENT_MODEL);
  print_text(vi, "Firmware", IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION);
  if (Keldarion_GetAttributeViInt32(vi, "", IVI_ATTR_CHANNEL_COUNT, &channels) >= 0) {
    printf("  %-24s %ld\n", "Channels", (long)channels);
  }

  /* 1000 points, 2 microseconds apart; the channel at 2 V, DC, enabled. */
  status = Keldarion_ConfigureAcquisitionRecord(vi, 2e-6, kPoints, 0.0);
  if (status < 0) return fail_and_close(vi, "Keldarion_ConfigureAcquisitionRecord", status);
  status = Keldarion_ConfigureChannel(vi, channel, 2.0, 0.0, IVISCOPE_VAL_DC, 1.0, VI_TRUE);
  if (status < 0) return fail_and_close(vi, "Keldarion_ConfigureChannel", status);
  status = Keldarion_ReadWaveform(vi, channel, kPoints, 5000, volts, &points, &initialX, &xIncrement);
  if (status < 0) return fail_and_close(vi, "Keldarion_ReadWaveform", status);

  low = high = points > 0 ? volts[0] : 0.0;
  for (i = 1; i < points; ++i) {
    if (volts[i] < low) low = volts[i];
    if (volts[i] > high) high = volts[i];
  }
  printf("Waveform of %s\n", channel);
  printf("  %-24s %ld\n", "points", (long)points);
  printf("  %-24s %g s\n", "first point", initialX);
  printf("  %-24s %g s\n", "between points", xIncrement);
  printf("  %-24s %.6f V to %.6f V\n", "range", low, high);
  for (i = 0; i < points; i += 250) printf("  point %-18ld %.6f V\n", (long)i, volts[i]);

  status = Keldarion_close(vi);
  if (status < 0) return fail(VI_NULL, "Keldarion_close", status);
  printf("Closed.\n");
  return 0;
}
