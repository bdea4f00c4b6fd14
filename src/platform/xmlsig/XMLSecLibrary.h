#pragma once
// The xmlsec library set up once per process, and the reasons it reports (internal to this
// folder: callers of the layer never see xmlsec).

#include <QString>

#include <xmlsec/keys.h>
#include <xmlsec/xmldsig.h>

namespace vorelin::xmlseclib {

// Sets xmlsec and its OpenSSL backend up on first use; raises EXMLSignatureError when that
// failed.
void Require();
// The reasons xmlsec reported on this thread since the last call, joined; clears them.
QString TakeErrors();

struct TKeyDeleter {
  void operator()(xmlSecKey* k) const { xmlSecKeyDestroy(k); }
};
struct TDSigCtxDeleter {
  void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};

}  // namespace vorelin::xmlseclib
