# Secure messaging: the gzip provider, the MIME manager, and S/MIME messages through the C
# interface. Interoperability tests run the outside `gzip` and `openssl` tools.
vor_add_test(smime_gzip_test
  SOURCES ${PROJECT_SOURCE_DIR}/src/provider/zip/tests/gzip_test.cc
  LIBS vor_core
  TIMEOUT 180)
