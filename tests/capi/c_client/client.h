/* A client of the driver's IVI-C face, written in C against the public
 * header alone: a few checks per behaviour, each test a function. The
 * harness is small on purpose: the program must stay plain C. */
#ifndef KELDARION_TESTS_C_CLIENT_H
#define KELDARION_TESTS_C_CLIENT_H

#include "Keldarion.h"

typedef struct KdTest {
  const char* name;
  void (*run)(void);
} KdTest;

/* Each group ends with {0, 0}. */
extern const KdTest kd_session_tests[];
extern const KdTest kd_function_tests[];
extern const KdTest kd_attribute_tests[];
extern const KdTest kd_selector_tests[];
extern const KdTest kd_waveform_tests[];

void kd_fail(const char* file, int line, const char* what);
void kd_check_status(const char* file, int line, const char* expr, ViStatus actual, ViStatus expected);
void kd_check_text(const char* file, int line, const char* expr, const char* actual, const char* expected);
void kd_check_real(const char* file, int line, const char* expr, double actual, double expected);
/* The last error of the session (the thread's for VI_NULL), which reading
 * clears. */
void kd_check_error(const char* file, int line, ViSession vi, ViStatus code, const char* description);

#define CHECK(cond) \
  do { \
    if (!(cond)) kd_fail(__FILE__, __LINE__, #cond); \
  } while (0)
#define CHECK_STATUS(expr, expected) kd_check_status(__FILE__, __LINE__, #expr, (expr), (expected))
#define CHECK_TEXT(actual, expected) kd_check_text(__FILE__, __LINE__, #actual, (actual), (expected))
#define CHECK_REAL(actual, expected) kd_check_real(__FILE__, __LINE__, #actual, (actual), (expected))
#define CHECK_ERROR(vi, code, description) kd_check_error(__FILE__, __LINE__, (vi), (code), (description))

/* The session library's status for a handle it does not know. */
ViStatus kd_unknown_session_status(void);

/* A simulated instrument: one channel, "Channel1". */
ViSession kd_open_simulated(void);
/* The cards of the topology file the test runs with: two cards of two
 * channels each, "Channel1" to "Channel4". */
ViSession kd_open_cards(void);
void kd_close(ViSession vi);

#endif /* KELDARION_TESTS_C_CLIENT_H */
