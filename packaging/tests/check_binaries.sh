#!/bin/bash
# Checks every program and shared library in a build's bin folder:
#   - BIND_NOW: every imported function is bound when it starts (linked with -z now), so a
#     program whose claims interface lacks a function it uses does not start;
#   - GNU_RELRO: its relocated data is read-only after start (linked with -z relro);
#   - the script programs import from libLodgelineC.so exactly their set of functions (below).
# Usage: check_binaries.sh <bin folder>. Prints one line per fault; exit status 1 on any.
set -u
bin=${1:?usage: check_binaries.sh <bin folder>}
faults=0
checked=0
fault() {
  echo "FAULT: $*"
  faults=$((faults + 1))
}

for file in "$bin"/* "$bin"/*/*; do
  [[ -f $file && ! -L $file ]] || continue
  [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == '177ELF' ]] || continue
  checked=$((checked + 1))
  dynamic=$(readelf -dW "$file")
  if ! grep -Eq '\(BIND_NOW\)|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic"; then
    fault "$file: not linked with -z now (no BIND_NOW)"
  fi
  if ! readelf -lW "$file" | grep -q 'GNU_RELRO'; then
    fault "$file: not linked with -z relro (no GNU_RELRO)"
  fi
done
if ((checked == 0)); then
  fault "$bin: no program or shared library found"
fi

# The functions each script program binds from the claims interface: the same 78 for all
# three, and destroySessionLodgeline and unloadLodgeline for the runner and the script window.
# The service binds those two as well: the three programs share one script engine, whose
# session clean-up and "destroySessionLodgeline" script line (both never reached in the
# service) name them. getNextUniqueId is bound by none.
common="loadLodgeline lodgeCountJVMs getVersionId getLodgelineCDLLVersion
createSessionLodgeline resetSession setPathName getPathName setSessionElement getSessionElement
createCryptoStore getErrorText isSignatureRequired createTransmission cancelTransmission
sendTransmission setTransmissionElement getTransmissionElement addPCClaim addDBClaim
includeDBClaim createDBClaim cancelDBClaim setDBClaimElement getDBClaimElement authoriseDBClaim
getDBClaim createPCClaim cancelPCClaim submitPCClaim acceptPCClaim authorisePCClaim getPCClaim
clearClaim setPCClaimCondition setPCClaimElement clearPCClaimElement getPCClaimElement
createPCVoucher createDBVoucher cancelVoucher setVoucherCondition setVoucherElement
clearVoucherElement getVoucherElement createService cancelService setServiceCondition
setServiceElement clearServiceElement getServiceElement createReport getReportElement
getNextReportClaim getNextReportService clearReport resetReport isReportAvailable
getNextReportRow getNextReport unloadReport createBusinessObject cancelBusinessObject
setBusinessObjectElement getBusinessObjectElement setBusinessObjectCondition
getBusinessObjectCondition resetBusinessObjectElement listBusinessObject getUniqueId
authoriseContent includeContent getContent addContent sendContent acceptContent loadContent
unloadContent"
session_end="destroySessionLodgeline unloadLodgeline"
if (($(wc -w <<<"$common") != 78)); then
  fault "the list of common functions holds $(wc -w <<<"$common") names, not 78"
fi

claims="$bin/libLodgelineC.so"
if [[ -f $claims ]]; then
  exported=$(readelf --dyn-syms -W "$claims" | awk '$4 == "FUNC" && $7 != "UND" {print $8}' | sort -u)
  for program in wrnkolsvc wrnkolrun scriptbench; do
    [[ -f $bin/$program ]] || continue
    expected=$(tr ' ' '\n' <<<"$common $session_end" | grep . | sort -u)
    bound=$(readelf --dyn-syms -W "$bin/$program" | awk '$4 == "FUNC" && $7 == "UND" {print $8}' |
      sed 's/@.*//' | sort -u | comm -12 - <(echo "$exported"))
    if [[ $bound != "$expected" ]]; then
      fault "$program binds $(wc -l <<<"$bound") claims functions, expected $(wc -l <<<"$expected"):" \
        "$(diff <(echo "$expected") <(echo "$bound") | grep '^[<>]' | tr '\n' ' ')"
    fi
  done
fi

echo "checked $checked programs and shared libraries in $bin: $faults faults"
((faults == 0))
