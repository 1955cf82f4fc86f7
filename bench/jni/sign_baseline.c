/* The C side of jni_bench: VorSignOpaque of 4 KB through libVorCore.so, timed in thread CPU
 * time, with the same store contents the Java side uses (the practice's signing PKCS#12 of the
 * benchmark's PKI). Prints "c_us_per_sign <value>".
 * Usage: jni_sign_baseline <facility-sign.p12> <pass phrase> <store file> <iterations> */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "vor/vor.h"

static double CpuSeconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static unsigned char* ReadFile(const char* path, int* length) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  unsigned char* data = malloc(1 << 20);
  *length = data == NULL ? 0 : (int)fread(data, 1, 1 << 20, file);
  fclose(file);
  return data;
}

static int Fail(const char* what) {
  fprintf(stderr, "jni_sign_baseline: %s failed\n", what);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 5) return Fail("usage");
  int p12_length = 0;
  unsigned char* p12 = ReadFile(argv[1], &p12_length);
  if (p12 == NULL) return Fail("reading the PKCS#12 file");
  const int iterations = atoi(argv[4]);

  VorHandle created = VorCreateSession();
  VorHandle session = VorGetSession(created);
  VorRelease(created);
  VorHandle made = VorCreateStore(session, argv[3], "bench-store-pass");
  VorHandle store = VorGetStore(made);
  VorRelease(made);
  if (store == NULL) return Fail("VorCreateStore");
  VorHandle imported = VorImportP12(store, p12, p12_length, argv[2]);
  VorHandle certificates = VorGetCertificates(imported);
  VorRelease(imported);
  VorHandle signer = certificates == NULL ? NULL : VorGetAt(certificates, 0);
  VorRelease(certificates);
  if (signer == NULL) return Fail("VorImportP12");

  unsigned char content[4096];
  memset(content, 'c', sizeof content);
  double total = 0;
  for (int i = -20; i < iterations; ++i) { /* 20 rounds of warm-up */
    const double start = CpuSeconds();
    VorHandle result = VorSignOpaque(store, signer, content, (int)sizeof content);
    const double spent = CpuSeconds() - start;
    if (VorIsCallSuccessful(result) != 1) return Fail("VorSignOpaque");
    VorRelease(result);
    if (i >= 0) total += spent;
  }
  printf("c_us_per_sign %.1f\n", total / iterations * 1e6);
  VorRelease(signer);
  VorRelease(store);
  VorRelease(session);
  free(p12);
  return 0;
}
