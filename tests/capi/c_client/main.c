/* Runs every test, or those named on the command line, and closes with
 * "N passed, N failed". */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "client.h"

/* Reset to zero by main before each test and raised by every failed check; a test passes only if
   it stays zero. */
static int current_failures;

void kd_fail(const char* file, int line, const char* what) {
  ++current_failures;
  fprintf(stderr, "%s:%d: failed: %s\n", file, line, what);
}

void kd_check_status(const char* file, int line, const char* expr, ViStatus actual, ViStatus expected) {
  if (actual == expected) return;
  ++current_failures;
  /* Statuses are printed as unsigned hex so negative error codes show their full 32-bit form. */
  fprintf(stderr, "%s:%d: %s\n  is 0x%08X, expected 0x%08X\n", file, line, expr, (unsigned)actual,
          (unsigned)expected);
}

void kd_check_text(const char* file, int line, const char* expr, const char* actual, const char* expected) {
  if (strcmp(actual, expected) == 0) return;
  ++current_failures;
  fprintf(stderr, "%s:%d: %s\n  is \"%s\", expected \"%s\"\n", file, line, expr, actual, expected);
}

void kd_check_real(const char* file, int line, const char* expr, double actual, double expected) {
  /* The tolerance is 1e-12 times |expected| when that exceeds 1, else 1e-12 absolute: expected
     1048576 allows about 1.05e-6, expected 0.25 allows 1e-12. */
  if (fabs(actual - expected) <= 1e-12 * (fabs(expected) > 1 ? fabs(expected) : 1)) return;
  ++current_failures;
  fprintf(stderr, "%s:%d: %s\n  is %.17g, expected %.17g\n", file, line, expr, actual, expected);
}

void kd_check_error(const char* file, int line, ViSession vi, ViStatus code, const char* description) {
  ViStatus recorded = 0;
  ViChar text[1024] = "";
  /* Reading the error also clears it, so a check consumes the recorded error. */
  const ViStatus status = Keldarion_GetError(vi, &recorded, sizeof text, text);
  /* The failures are reported through kd_check_status so they are counted and carry the caller's
     file and line. */
  kd_check_status(file, line, "Keldarion_GetError", status, VI_SUCCESS);
  kd_check_status(file, line, "the recorded error's code", recorded, code);
  kd_check_text(file, line, "the recorded error's description", text, description);
}

static int selected(const char* name, int argc, char** argv) {
  int i;
  /* With no arguments every test runs; otherwise a test runs only if some argument matches its
     name exactly. */
  if (argc < 2) return 1;
  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], name) == 0) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  const KdTest* const groups[] = {kd_session_tests, kd_function_tests, kd_attribute_tests, kd_selector_tests,
                                  kd_waveform_tests};
  int passed = 0;
  int failed = 0;
  size_t g;
  for (g = 0; g < sizeof groups / sizeof groups[0]; ++g) {
    const KdTest* test;
    for (test = groups[g]; test->name; ++test) {
      if (!selected(test->name, argc, argv)) continue;
      current_failures = 0;
      /* The thread's error is cleared so a test's checks against VI_NULL never see the error a
         previous test left. */
      Keldarion_ClearError(VI_NULL);
      test->run();
      printf("%-6s %s\n", current_failures ? "FAILED" : "ok", test->name);
      if (current_failures) {
        ++failed;
      } else {
        ++passed;
      }
    }
  }
  printf("%d passed, %d failed\n", passed, failed);
  /* Exits with 1 when any test failed or none ran, as when no argument names a test. */
  return failed || passed == 0 ? 1 : 0;
}
