/* Waveforms copied into the caller's arrays: sizes smaller and larger than
 * the record, no room at all, missing outputs, and the card data itself. */
#include <string.h>

#include "client.h"

enum { kRecord = 1000, kRoom = 1200 };
static const ViReal64 kUntouched = -12345.0;

static void fill(ViReal64* array, int count) {
  int i;
  for (i = 0; i < count; ++i) array[i] = kUntouched;
}

static ViSession open_acquiring(void) {
  const ViSession vi = kd_open_simulated();
  CHECK_STATUS(Keldarion_ConfigureAcquisitionRecord(vi, 2e-6, kRecord, 0.0), VI_SUCCESS);
  CHECK_STATUS(Keldarion_ConfigureChannel(vi, "Channel1", 2.0, 0.0, IVISCOPE_VAL_DC, 1.0, VI_TRUE), VI_SUCCESS);
  return vi;
}

static void sizes_smaller_and_larger_than_the_record(void) {
  const ViSession vi = open_acquiring();
  static ViReal64 whole[kRoom];
  static ViReal64 part[kRoom];
  ViInt32 points = -1;
  ViReal64 initialX = 1;
  ViReal64 xIncrement = 0;

  fill(whole, kRoom);
  CHECK_STATUS(Keldarion_ReadWaveform(vi, "Channel1", kRoom, 1000, whole, &points, &initialX, &xIncrement),
               VI_SUCCESS);
  CHECK(points == kRecord);
  CHECK_REAL(xIncrement, 2e-6);
  CHECK(whole[kRecord - 1] != kUntouched);
  CHECK(whole[kRecord] == kUntouched);

  /* Fewer points than the record: the first ones, and no more. */
  fill(part, kRoom);
  CHECK_STATUS(Keldarion_FetchWaveform(vi, "Channel1", 100, part, &points, &initialX, &xIncrement), VI_SUCCESS);
  CHECK(points == 100);
  CHECK(memcmp(part, whole, 100 * sizeof(ViReal64)) == 0);
  CHECK(part[100] == kUntouched);

  /* No room, or less than none, copies nothing. */
  fill(part, kRoom);
  CHECK_STATUS(Keldarion_FetchWaveform(vi, "Channel1", 0, part, &points, &initialX, &xIncrement), VI_SUCCESS);
  CHECK(points == 0);
  CHECK_STATUS(Keldarion_FetchWaveform(vi, "Channel1", -5, part, &points, &initialX, &xIncrement), VI_SUCCESS);
  CHECK(points == 0);
  CHECK(part[0] == kUntouched);
  kd_close(vi);
}

static void missing_outputs(void) {
  const ViSession vi = open_acquiring();
  static ViReal64 array[kRoom];
  ViInt32 points = -1;
  ViReal64 initialX = 1;
  ViReal64 xIncrement = 0;

  /* The pointers are tested in order, before the channel is looked up. */
  CHECK_STATUS(Keldarion_ReadWaveform(vi, "Channel1", kRoom, 1000, array, &points, NULL, NULL),
               IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter InitialX is VI_NULL.");
  CHECK(points == -1);
  CHECK_STATUS(Keldarion_FetchWaveform(vi, "no such:", kRoom, array, NULL, &initialX, &xIncrement),
               IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter ActualPoints is VI_NULL.");
  CHECK_STATUS(Keldarion_FetchMinMaxWaveform(vi, "Channel1", kRoom, array, array, &points, &initialX, NULL),
               IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter XIncrement is VI_NULL.");

  /* No array: the times are written, the copy fails. */
  CHECK_STATUS(Keldarion_ReadWaveform(vi, "Channel1", kRoom, 1000, NULL, &points, &initialX, &xIncrement),
               KELDARION_ERROR_UNMAPPED_COM_STATUS);
  CHECK_REAL(xIncrement, 2e-6);

  /* A reader needs one channel. */
  CHECK_STATUS(Keldarion_FetchWaveform(vi, "Channel1-Channel1", kRoom, array, &points, &initialX, &xIncrement),
               IVI_ERROR_BADLY_FORMED_SELECTOR);
  CHECK_STATUS(Keldarion_FetchWaveform(vi, "[]", kRoom, array, &points, &initialX, &xIncrement),
               IVI_ERROR_BADLY_FORMED_SELECTOR);
  CHECK_ERROR(vi, IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed.");
  kd_close(vi);
}

/* On the cards a channel's volts follow its codes, and each channel has its
 * own record. */
static void card_waveforms(void) {
  const ViSession vi = kd_open_cards();
  static ViReal64 first[kRecord];
  static ViReal64 third[kRecord];
  ViInt32 points = 0;
  ViReal64 initialX = 0;
  ViReal64 xIncrement = 0;
  ViInt32 status = -2;
  CHECK_STATUS(Keldarion_ConfigureAcquisitionRecord(vi, 1e-8, kRecord, 0.0), VI_SUCCESS);
  CHECK_STATUS(Keldarion_ConfigureChannel(vi, "Channel1-Channel4", 1.0, 0.0, IVISCOPE_VAL_DC, 1.0, VI_TRUE),
               VI_SUCCESS);
  CHECK_STATUS(Keldarion_InitiateAcquisition(vi), VI_SUCCESS);
  CHECK_STATUS(Keldarion_AcquisitionStatus(vi, &status), VI_SUCCESS);
  CHECK(status == IVISCOPE_VAL_ACQ_COMPLETE);
  CHECK_STATUS(Keldarion_FetchWaveform(vi, "Channel1", kRecord, first, &points, &initialX, &xIncrement), VI_SUCCESS);
  CHECK(points == kRecord);
  CHECK_REAL(xIncrement, 1e-8);
  CHECK_STATUS(Keldarion_FetchWaveform(vi, "Channel3", kRecord, third, &points, &initialX, &xIncrement), VI_SUCCESS);
  CHECK(points == kRecord);
  CHECK(memcmp(first, third, sizeof first) != 0);
  kd_close(vi);
}

/* A card whose layout the fetch cannot take apart acquires; the fetch of
 * any of its channels is refused, and the error query says why. */
static void a_layout_the_fetch_cannot_take_apart(void) {
  ViSession vi = VI_NULL;
  static ViReal64 samples[kRecord];
  ViInt32 points = -1;
  ViReal64 initialX = 0;
  ViReal64 xIncrement = 0;
  ViInt32 code = 0;
  ViChar message[256] = "";
  CHECK_STATUS(Keldarion_InitWithOptions((ViRsrc) "TCPIP::threes::INSTR", VI_FALSE, VI_FALSE, "", &vi), VI_SUCCESS);
  CHECK_STATUS(Keldarion_ConfigureChannel(vi, "Channel1-Channel3", 1.0, 0.0, IVISCOPE_VAL_DC, 1.0, VI_TRUE),
               VI_SUCCESS);
  CHECK_STATUS(Keldarion_ReadWaveform(vi, "Channel2", kRecord, 1000, samples, &points, &initialX, &xIncrement),
               IVI_ERROR_INSTRUMENT_STATUS);
  CHECK(points == -1);
  CHECK_STATUS(Keldarion_error_query(vi, &code, message), VI_SUCCESS);
  /* The driver's own reasons come with the code of the instrument error. */
  CHECK(code == (ViInt32)(0x80047001u - 0xFFFFFFFFu - 1));
  CHECK_TEXT(message,
             "Card 0 acquired 3 channels in sample order mode 1; in a mode other than 0 and 3, the fetch takes "
             "apart only 2, 4, 8 or 16 channels");
  kd_close(vi);
}

const KdTest kd_waveform_tests[] = {
    {"sizes_smaller_and_larger_than_the_record", sizes_smaller_and_larger_than_the_record},
    {"missing_outputs", missing_outputs},
    {"card_waveforms", card_waveforms},
    {"a_layout_the_fetch_cannot_take_apart", a_layout_the_fetch_cannot_take_apart},
    {0, 0},
};
