/* Channel selectors over four channels on two cards: lists, ranges, brackets,
 * levels, repeated paths and blanks, as the channel functions and the
 * channel attributes take them. */
#include <string.h>

#include "client.h"

static const char* const kChannels[] = {"Channel1", "Channel2", "Channel3", "Channel4"};

/* The vertical range of each channel, written into `ranges`. */
static void read_ranges(ViSession vi, ViReal64 ranges[4]) {
  int c;
  for (c = 0; c < 4; ++c) {
    CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, kChannels[c], IVISCOPE_ATTR_VERTICAL_RANGE, &ranges[c]),
                 VI_SUCCESS);
  }
}

/* Sets every channel's range to 1 V, then the selector's to `volts`, and
 * tells which channels have it: "1010" for Channel1 and Channel3. */
static void check_selected(ViSession vi, const char* selector, const char* expected) {
  ViReal64 ranges[4];
  char selected[5] = "";
  int c;
  CHECK_STATUS(Keldarion_SetAttributeViReal64(vi, "Channel1-Channel4", IVISCOPE_ATTR_VERTICAL_RANGE, 1.0),
               VI_SUCCESS);
  CHECK_STATUS(Keldarion_SetAttributeViReal64(vi, selector, IVISCOPE_ATTR_VERTICAL_RANGE, 4.0), VI_SUCCESS);
  read_ranges(vi, ranges);
  for (c = 0; c < 4; ++c) selected[c] = ranges[c] == 4.0 ? '1' : '0';
  CHECK_TEXT(selected, expected);
}

static void lists_ranges_brackets_and_blanks(void) {
  const ViSession vi = kd_open_cards();
  check_selected(vi, "Channel1,Channel3", "1010");
  check_selected(vi, "[Channel2,Channel4]", "0101");
  check_selected(vi, "Channel2-Channel4", "0111");
  check_selected(vi, " Channel4 ,\tChannel1 ", "1001");
  check_selected(vi, "Channel01-Channel02", "1100");
  /* The collection ignores case; the repeated-path test does not. */
  check_selected(vi, "channel3,Channel3", "0010");
  /* Only the first level is looked up. */
  check_selected(vi, "Channel2:x,Channel3:y", "0110");
  /* Blanks only, or an empty bracket: no channel, no work. */
  check_selected(vi, "  ", "0000");
  check_selected(vi, "[]", "0000");
  kd_close(vi);
}

static void malformed_selectors_are_refused_with_their_texts(void) {
  static const struct {
    const char* selector;
    ViStatus status;
    const char* text;
  } cases[] = {
      {"[Channel1", IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed."},
      {"[Channel1,Channel2],Channel3", IVI_ERROR_BADLY_FORMED_SELECTOR,
       "The repeated capability selector is badly-formed."},
      {"Channel 1", IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed."},
      {"Channel1,Channel1", IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed."},
      {":::", IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed."},
      {"Channel3-Channel1", IVI_ERROR_INVALID_RANGE_IN_SELECTOR,
       "Invalid range specified in repeated capability selector."},
      {"Channel1-Other2", IVI_ERROR_INVALID_RANGE_IN_SELECTOR,
       "Invalid range specified in repeated capability selector."},
      {"Channel1-Channel99999999999", IVI_ERROR_INVALID_RANGE_IN_SELECTOR,
       "Invalid range specified in repeated capability selector."},
      {"Channel1-Channel5000", IVI_ERROR_INVALID_RANGE_IN_SELECTOR,
       "Invalid range specified in repeated capability selector."},
      {"a:b,c", IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR,
       "Invalid or inconsistent number of levels specified in repeated capability selector."},
  };
  const ViSession vi = kd_open_cards();
  ViReal64 before[4];
  ViReal64 after[4];
  size_t i;
  read_ranges(vi, before);
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK_STATUS(Keldarion_SetAttributeViReal64(vi, cases[i].selector, IVISCOPE_ATTR_VERTICAL_RANGE, 8.0),
                 cases[i].status);
    CHECK_ERROR(vi, cases[i].status, cases[i].text);
    CHECK_STATUS(Keldarion_ConfigureChannel(vi, cases[i].selector, 8.0, 0.0, IVISCOPE_VAL_DC, 1.0, VI_TRUE),
                 cases[i].status);
    CHECK_ERROR(vi, cases[i].status, cases[i].text);
  }
  /* Nothing was written. */
  read_ranges(vi, after);
  CHECK(memcmp(before, after, sizeof before) == 0);
  kd_close(vi);
}

static void readers_take_the_first_channel_and_refuse_ranges(void) {
  const ViSession vi = kd_open_cards();
  ViReal64 range = 0;
  CHECK_STATUS(Keldarion_SetAttributeViReal64(vi, "Channel3", IVISCOPE_ATTR_VERTICAL_RANGE, 2.0), VI_SUCCESS);
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, "Channel3,Channel1", IVISCOPE_ATTR_VERTICAL_RANGE, &range),
               VI_SUCCESS);
  CHECK_REAL(range, 2.0);
  range = -1;
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, "Channel1-Channel2", IVISCOPE_ATTR_VERTICAL_RANGE, &range),
               IVI_ERROR_BADLY_FORMED_SELECTOR);
  CHECK_ERROR(vi, IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed.");
  CHECK_REAL(range, -1);
  /* A reader needs a channel: blanks name none. */
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, " ", IVISCOPE_ATTR_VERTICAL_RANGE, &range),
               IVI_ERROR_BADLY_FORMED_SELECTOR);
  CHECK_ERROR(vi, IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed.");
  /* With four channels the empty name names none of them. */
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, "", IVISCOPE_ATTR_VERTICAL_RANGE, &range),
               IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  /* A name the driver does not know fails in its channel collection. */
  CHECK(Keldarion_GetAttributeViReal64(vi, "Channel5", IVISCOPE_ATTR_VERTICAL_RANGE, &range) < 0);
  CHECK_REAL(range, -1);
  kd_close(vi);
}

static void configuration_stops_at_the_first_failing_channel(void) {
  const ViSession vi = kd_open_cards();
  ViReal64 impedance = 0;
  /* Every name is resolved before the first channel is written. */
  CHECK(Keldarion_ConfigureChanCharacteristics(vi, "Channel1,Channel9", 50.0, 20e6) < 0);
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, "Channel1", IVISCOPE_ATTR_INPUT_IMPEDANCE, &impedance), VI_SUCCESS);
  CHECK_REAL(impedance, 1e6);
  /* The second card has no 50 ohm input: Channel1 is written, Channel3 fails,
   * Channel2 is never reached. */
  CHECK(Keldarion_ConfigureChanCharacteristics(vi, "Channel1,Channel3,Channel2", 50.0, 20e6) < 0);
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, "Channel1", IVISCOPE_ATTR_INPUT_IMPEDANCE, &impedance), VI_SUCCESS);
  CHECK_REAL(impedance, 50.0);
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, "Channel2", IVISCOPE_ATTR_INPUT_IMPEDANCE, &impedance), VI_SUCCESS);
  CHECK_REAL(impedance, 1e6);
  kd_close(vi);
}

const KdTest kd_selector_tests[] = {
    {"lists_ranges_brackets_and_blanks", lists_ranges_brackets_and_blanks},
    {"malformed_selectors_are_refused_with_their_texts", malformed_selectors_are_refused_with_their_texts},
    {"readers_take_the_first_channel_and_refuse_ranges", readers_take_the_first_channel_and_refuse_ranges},
    {"configuration_stops_at_the_first_failing_channel", configuration_stops_at_the_first_failing_channel},
    {0, 0},
};
