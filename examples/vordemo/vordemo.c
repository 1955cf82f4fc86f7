/* vordemo: the PKI library's C interface in a few steps: lists and attributes, walking them,
 * the session's version attributes, a store with two certificates found by a star pattern,
 * and a failed call with its code, "Message Code" attribute and text. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "demo_certificates.h"
#include "vor/vor.h"

/* Prints "<label><bytes>" for one of the copy-rule calls (length query, then copy). */
static void PrintBytes(const char* label, VorHandle object, int (*read)(VorHandle, char*, int)) {
  /* Calling with NULL and 0 returns the length; a negative length means the object has no such
     bytes. */
  int length = read(object, NULL, 0);
  char* text;
  if (length < 0) {
    printf("%s(none)\n", label);
    return;
  }
  /* calloc zeroes length + 1 bytes, so the text ends in a terminator whether or not read writes
     one; if allocation fails nothing is printed. */
  text = calloc((size_t)length + 1, 1);
  if (text == NULL) return;
  read(object, text, length);
  printf("%s%s\n", label, text);
  free(text);
}

static void PrintAttributes(const char* indent, VorHandle list) {
  VorHandle iterator = VorGetIterator(list);
  /* The loop runs only while VorHasNext returns exactly 1, so any other result ends it. */
  while (VorHasNext(iterator) == 1) {
    VorHandle attribute = VorNext(iterator);
    int name_length = VorGetNameLength(attribute);
    char name[128] = {0};
    /* The name is capped at 127 bytes, leaving the zeroed last byte of the array as the
       terminator. */
    VorGetName(attribute, name, name_length < 127 ? name_length : 127);
    printf("%s%-14s = ", indent, name);
    PrintBytes("", attribute, VorGetValue);
    /* Each handle returned by VorNext is released here, and the iterator is released once the loop
       ends. */
    VorRelease(attribute);
  }
  VorRelease(iterator);
}

/* Prints the value of the attribute named `wanted` in an attribute list. */
static void PrintNamed(const char* label, VorHandle attributes, const char* wanted) {
  int i;
  /* VorSize is called again on every pass; each element handle taken with VorGetAt is released
     after use. */
  for (i = 0; i < VorSize(attributes); ++i) {
    VorHandle attribute = VorGetAt(attributes, i);
    char name[64] = {0};
    /* A name longer than 63 bytes is cut off there, and then cannot match `wanted`. */
    VorGetName(attribute, name, sizeof name - 1);
    if (strcmp(name, wanted) == 0) PrintBytes(label, attribute, VorGetValue);
    VorRelease(attribute);
  }
}

/* Prints a failed result's code, "Message Code" attribute and text. */
static void PrintFailure(VorHandle result) {
  VorHandle attributes = VorGetAttributes(result);
  printf("  call successful: %d\n", VorIsCallSuccessful(result));
  printf("  message code:    %d\n", VorGetMessageCode(result));
  /* The message code is printed twice: once from VorGetMessageCode and once from the "Message
     Code" attribute, so the two can be compared. */
  PrintNamed("  \"Message Code\":  ", attributes, "Message Code");
  PrintNamed("  function:        ", attributes, "Function Name");
  PrintBytes("  message text:    ", result, VorGetMessageText);
  VorRelease(attributes);
}

static int Lists(void) {
  VorHandle list = VorNewList();
  VorHandle last;
  const char* names[] = {"Practice", "Provider", "Location"};
  const char* values[] = {"Northside Clinic", "Dr Jane Citizen", "Level 2, 10 Main Street"};
  int i;
  printf("== Lists and attributes\n");
  for (i = 0; i < 3; ++i) {
    VorHandle attribute = VorNewAttribute(names[i], values[i]);
    VorAdd(list, attribute);
    VorRelease(attribute); /* the list holds it now */
  }
  printf("  size %d, walked with an iterator:\n", VorSize(list));
  PrintAttributes("    ", list);
  /* Index 99 is past the three items; as the label states, the handle given is the last attribute. */
  last = VorGetAt(list, 99);
  PrintBytes("  VorGetAt(list, 99) clamps to the last: ", last, VorGetValue);
  VorRelease(last);
  VorRelease(list);
  return 0;
}

static VorHandle Criteria(const char* name, const char* pattern) {
  VorHandle criteria = VorNewList();
  VorHandle attribute = VorNewAttribute(name, pattern);
  VorAdd(criteria, attribute);
  VorRelease(attribute);
  return criteria;
}

static void FindInStore(VorHandle session, const char* path) {
  /* created is the call's result; VorGetStore takes the store out of it, or returns NULL, in which
     case created is used to print the failure. */
  VorHandle created = VorCreateStore(session, path, "demo-pass-1");
  VorHandle store = VorGetStore(created);
  VorHandle step;
  VorHandle criteria;
  VorHandle found;
  VorHandle certificates;
  int i;
  printf("== A store with two certificates, found with \"*Jane*\"\n");
  if (store == NULL) {
    PrintFailure(created);
    VorRelease(created);
    return;
  }
  /* The result of connecting is released without being checked. */
  VorRelease(VorConnect(store, "demo-pass-1"));
  step = VorImportCertificate(store, kJaneCitizen, (int)sizeof kJaneCitizen);
  printf("  import 1: %d\n", VorIsCallSuccessful(step));
  VorRelease(step);
  step = VorImportCertificate(store, kNorthsideClinic, (int)sizeof kNorthsideClinic);
  printf("  import 2: %d\n", VorIsCallSuccessful(step));
  VorRelease(step);

  criteria = Criteria("Subject", "*Jane*");
  found = VorFindCertificates(store, criteria);
  certificates = VorGetCertificates(found);
  /* When VorGetCertificates returns NULL the count is shown as 0 and the loop does not run. */
  printf("  found %d of 2:\n", certificates != NULL ? VorSize(certificates) : 0);
  for (i = 0; certificates != NULL && i < VorSize(certificates); ++i) {
    VorHandle certificate = VorGetAt(certificates, i);
    VorHandle described = VorListAttributes(certificate);
    VorHandle attributes = VorGetAttributes(described);
    PrintNamed("    Subject: ", attributes, "Subject");
    VorRelease(attributes);
    VorRelease(described);
    VorRelease(certificate);
  }
  VorRelease(certificates);
  VorRelease(found);
  VorRelease(criteria);

  printf("== A failed call: connecting a second opening of the store with a wrong password\n");
  {
    /* A second opening of the same path, connected with a wrong password so that a failed result
       can be shown. */
    VorHandle opened = VorOpenStore(session, path);
    VorHandle again = VorGetStore(opened);
    VorHandle failed = VorConnect(again, "not-the-password");
    PrintFailure(failed);
    VorRelease(failed);
    VorRelease(again);
    VorRelease(opened);
  }
  VorRelease(store);
  VorRelease(created);
}

int main(void) {
  VorHandle created;
  VorHandle session;
  /* mkdtemp rewrites the XXXXXX in place, so the folder name must be a writable array. */
  char folder[] = "/tmp/vordemo-XXXXXX";
  char path[96];

  Lists();

  printf("== Session version attributes\n");
  created = VorCreateSession();
  session = VorGetSession(created);
  if (session == NULL) {
    PrintFailure(created);
  } else {
    VorHandle described = VorListAttributes(session);
    VorHandle attributes = VorGetAttributes(described);
    PrintAttributes("  ", attributes);
    VorRelease(attributes);
    VorRelease(described);
    if (mkdtemp(folder) != NULL) {
      /* snprintf cuts the path at 96 bytes; strncat then appends "-journal" only into the space
         that is left. */
      snprintf(path, sizeof path, "%s/demo.store", folder);
      FindInStore(session, path);
      unlink(path);
      strncat(path, "-journal", sizeof path - strlen(path) - 1);
      unlink(path); /* the store file's rollback journal, when one was kept */
      rmdir(folder);
    }
  }

  printf("== An operation a list does not have\n");
  {
    VorHandle list = VorNewList();
    /* Connecting a list produces a failed result rather than a crash, which PrintFailure then
       shows. */
    VorHandle failed = VorConnect(list, "x");
    PrintFailure(failed);
    VorRelease(failed);
    VorRelease(list);
  }
  /* session and created are released last because FindInStore used the session above. */
  VorRelease(session);
  VorRelease(created);
  return 0;
}
