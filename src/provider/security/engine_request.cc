/*
 * Constructors of the engine's request record, which each give it a finder that is never null and
 * a full set of empty typed lists, plus the makers of the cursors over its two certificate lists.
 */
#include "provider/security/engine_request.h"

#include "core/list.h"

NullStoreFinder& NullStoreFinder::Instance() {
  static NullStoreFinder finder;
  return finder;
}

// Made outside any store, so `store` stays null and the shared stateless null finder answers every
// look-up with false.
EngineRequest::EngineRequest() : finder(&NullStoreFinder::Instance()) { CreateLists(); }

EngineRequest::EngineRequest(VorBase* owner, StoreFinder* storeFinder)
    : store(owner), finder(storeFinder != nullptr ? storeFinder : &NullStoreFinder::Instance()) {
  CreateLists();
}

// The derived request shares the parent's store and finder, but its lists are made new, so an
// inner chain walk fills none of the parent's outputs.
EngineRequest::EngineRequest(DerivedFrom derived)
    : store(derived.parent.store), finder(derived.parent.finder) {
  CreateLists();
}

EngineRequest::~EngineRequest() = default;

void EngineRequest::CreateLists() {
  certificates = MakeVor<VorList>(kVorTypeCertificate);
  roots = MakeVor<VorList>(kVorTypeCertificate);
  containers = MakeVor<VorList>(kVorTypePrivateKey);
  crls = MakeVor<VorList>(kVorTypeCrl);
  attributes = MakeVor<VorList>(kVorTypeAttribute);
  tokens = MakeVor<VorList>(kVorTypeToken);
  results = MakeVor<VorList>(kVorTypeResult);
}

// Each call makes a fresh iterator at the head of the list and replaces the earlier cursor, so
// calling it again restarts the walk.
VorIterator* EngineRequest::WalkCertificates() {
  certificateCursor = MakeVor<VorIterator>(certificates.get());
  return certificateCursor.get();
}

VorIterator* EngineRequest::WalkRoots() {
  rootCursor = MakeVor<VorIterator>(roots.get());
  return rootCursor.get();
}
