// Function definitions, lookup and the error-code list.
#include "kolengine/function_list.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kol {
namespace {

// The claims functions in the order the engine dispatches them.
const char* const kClaimsOrder[] = {"loadLodgeline",
                                    "unloadLodgeline",
                                    "lodgeCountJVMs",
                                    "getVersionId",
                                    "createSessionLodgeline",
                                    "destroySessionLodgeline",
                                    "setPathName",
                                    "createTransmission",
                                    "cancelTransmission",
                                    "sendTransmission",
                                    "setTransmissionElement",
                                    "getTransmissionElement",
                                    "addPCClaim",
                                    "addDBClaim",
                                    "includeDBClaim",
                                    "createDBClaim",
                                    "cancelDBClaim",
                                    "setDBClaimElement",
                                    "getDBClaimElement",
                                    "authoriseDBClaim",
                                    "getDBClaim",
                                    "createPCClaim",
                                    "cancelPCClaim",
                                    "submitPCClaim",
                                    "acceptPCClaim",
                                    "authorisePCClaim",
                                    "getPCClaim",
                                    "clearClaim",
                                    "setPCClaimCondition",
                                    "setPCClaimElement",
                                    "clearPCClaimElement",
                                    "getPCClaimElement",
                                    "createPCVoucher",
                                    "createDBVoucher",
                                    "cancelVoucher",
                                    "setVoucherCondition",
                                    "setVoucherElement",
                                    "clearVoucherElement",
                                    "getVoucherElement",
                                    "createService",
                                    "cancelService",
                                    "setServiceCondition",
                                    "setServiceElement",
                                    "clearServiceElement",
                                    "getServiceElement",
                                    "createReport",
                                    "getReportElement",
                                    "getNextReportClaim",
                                    "getNextReportService",
                                    "clearReport",
                                    "resetReport",
                                    "createBusinessObject",
                                    "cancelBusinessObject",
                                    "setBusinessObjectElement",
                                    "getBusinessObjectElement",
                                    "setBusinessObjectCondition",
                                    "getBusinessObjectCondition",
                                    "resetBusinessObjectElement",
                                    "authoriseContent",
                                    "includeContent",
                                    "getContent",
                                    "addContent",
                                    "sendContent",
                                    "acceptContent",
                                    "resetSession",
                                    "setSessionElement",
                                    "isReportAvailable",
                                    "getNextReportRow",
                                    "getSessionElement",
                                    "getPathName",
                                    "createCryptoStore",
                                    "listBusinessObject",
                                    "getNextReport",
                                    "getUniqueId",
                                    "unloadReport",
                                    "unloadContent",
                                    "loadContent",
                                    "isSignatureRequired",
                                    "getErrorText",
                                    "getLodgelineCDLLVersion"};

// As these cases pin down, the parameters run from the first '(' to the next ')' and are split at
// ';'. Each parameter's kind comes from the digits after its ':'. "STARTREPORT()" has no
// parameters. "x(a:4)b:3)" stops at the first ')', so only {4} remains. "x(;)" gives two empty
// parameters, each -1. A return type after "):" is not counted, so "x(a:4;b:3):Integer" gives {4,
// 3}.
TEST(DefinitionTest, CountsAndKinds) {
  // One case holds a definition line and the kinds expected for its parameters, in order.
  struct Case {
    const char* line;
    std::vector<int> kinds;
  } cases[] = {
      {"STARTREPORT()", {}},
      {"PRINTF(formatStr:1;Varlist:1)", {1, 1}},
      {"x(a:4;b:3):Integer", {4, 3}},
      {"x(a;b:x;c:2)", {-1, -1, 2}},  // no ':' or a non-numeric type: -1
      {"x(a:4;b:4", {4, 4}},          // no ')': the parameters run to the end
      {"x(a:4)b:3)", {4}},
      {"x(;)", {-1, -1}},
  };
  // The vectors are compared whole, so a wrong parameter count fails just as a wrong kind does.
  // The line is streamed so that a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(ParseDefinition(c.line).kinds, c.kinds) << c.line;
}

// Loads the shipped definition file. The ASSERT stops the test here when Load fails and prints the
// message that Load left in error.
TEST(FunctionListTest, ShippedListHoldsTheClaimsFunctionsInDispatchOrder) {
  FunctionList list;
  std::string error;
  ASSERT_TRUE(list.Load(testing::ExamplesFolder() + "kavonline_function_calls.txt", &error))
      << error;
  // 80 is the number of entries in kClaimsOrder, and the loop indexes that array by i, so this
  // must hold before the loop runs.
  ASSERT_EQ(list.claims_count(), 80);
  for (int i = 0; i < 80; ++i) {
    // A claims function's number is its line position in the file, so Name and Lookup must agree
    // both ways for each of the 80.
    EXPECT_EQ(list.Name(i), kClaimsOrder[i]) << "line " << i;
    EXPECT_EQ(list.Lookup(kClaimsOrder[i]), i);
    // Text parameters of claims functions are PChar, numbers Integer or LongInt.
    for (int j = 1; j <= list.ParamCount(i); ++j) {
      // Parameters are numbered from 1 up to and including ParamCount.
      const int kind = list.ParamKind(i, j);
      EXPECT_TRUE(kind == kKindPChar || kind == kKindInteger || kind == kKindLongInt)
          << kClaimsOrder[i] << " parameter " << j;
    }
  }
  // These indexes follow kClaimsOrder: 70 is createCryptoStore, 46 is getReportElement and 5 is
  // destroySessionLodgeline.
  EXPECT_EQ(list.ParamCount(70), 8);  // createCryptoStore
  EXPECT_EQ(list.ParamCount(46), 2);  // getReportElement: size from field 4
  EXPECT_EQ(list.ParamCount(5), 1);   // destroySessionLodgeline
}

// The four in-memory lines become claims functions 0 to 3. Built-in names are resolved ahead of
// them and match regardless of case.
TEST(FunctionListTest, LookupRules) {
  FunctionList list;
  list.SetClaimsLines({"getPCClaim(Buffer:4;BufferSize:3):Integer", "SET(x:4)",
                       "getPCClaimElement(a:4;b:4;c:3)", "odd(name(x:4)"});
  EXPECT_EQ(list.Lookup("getPCClaim"), 0);
  EXPECT_EQ(list.Lookup("getpcclaim"), -1) << "claims names are case-sensitive";
  EXPECT_EQ(list.Lookup("getPCClaimElement"), 2);
  EXPECT_EQ(list.Lookup("getPC"), -1) << "a prefix of a name is no match";
  EXPECT_EQ(list.Lookup("printf"), kPrintf) << "built-ins match in any case";
  EXPECT_EQ(list.Lookup("SET"), kSet) << "a built-in name in the list is never reached";
  // Names are not trimmed, so a leading space makes the name unknown.
  EXPECT_EQ(list.Lookup(" SET"), -1);
  EXPECT_EQ(list.Lookup("x#"), -1);
  EXPECT_EQ(list.Lookup("odd"), 3);
  EXPECT_EQ(list.Lookup("odd(name"), 3) << "a name holding '(' compares against the line";
  EXPECT_EQ(list.ParamCount(kStartReport), 0);
  EXPECT_EQ(list.ParamCount(kPrintf), 2);
  EXPECT_EQ(list.ParamKind(kPrintf, 1), kKindString);
  // Asking for parameter 3 of a two-parameter function returns -1 rather than failing.
  EXPECT_EQ(list.ParamKind(kPrintf, 3), -1);
  // Only indexes 0 to 3 were set, so index 4 lies outside the list and reports -1.
  EXPECT_EQ(list.ParamCount(4), -1);
  EXPECT_EQ(list.ParamCount(kSetJava), 1);
}

// Lookup counts lines, not definitions. An empty first line moves every claims function down one
// place, so setPCClaimElement goes from 29 to 30, which is the index kClaimsOrder holds for
// clearPCClaimElement.
TEST(FunctionListTest, BlankFirstLineShiftsEveryClaimsFunction) {
  LineList lines;
  ASSERT_TRUE(LoadLinesFile(testing::ExamplesFolder() + "kavonline_function_calls.txt", &lines));
  lines.insert(lines.begin(), "");
  FunctionList list;
  list.SetClaimsLines(lines);
  EXPECT_EQ(list.Lookup("setPCClaimElement"), 30) << "dispatched as clearPCClaimElement";
}

// Passing false builds the list without SETJAVA, leaving 22 built-ins, while SETKEYS keeps its
// constant.
TEST(FunctionListTest, WindowListHasNoSetJava) {
  FunctionList window(false);
  EXPECT_EQ(window.builtin_count(), 22);
  EXPECT_EQ(window.Lookup("SETJAVA"), -1);
  EXPECT_EQ(window.Lookup("SETKEYS"), kSetKeys);
}

// A failed Load names the path in error and leaves no claims functions, but built-ins still
// resolve.
TEST(FunctionListTest, MissingFileLeavesBuiltinsOnly) {
  FunctionList list;
  std::string error;
  EXPECT_FALSE(list.Load(testing::ScratchFolder("fl") + "none.txt", &error));
  EXPECT_NE(error.find("none.txt"), std::string::npos) << error;
  EXPECT_EQ(list.Lookup("createPCClaim"), -1);
  EXPECT_EQ(list.Lookup("SET"), kSet);
}

// The key is the text before the first '=', compared as an exact string, so "09203" does not
// answer "9203". The value is everything after that '=', so "7=a=b" gives "a=b". A line without
// '=' is skipped, the first of the two "9202" lines wins, and an unknown code gives "".
TEST(ErrorCodeListTest, ExactCodesOnly) {
  ErrorCodeList codes;
  codes.SetLines(
      {"9202=Element unknown", "no equals sign", "09203=padded", "9202=second", "7=a=b"});
  EXPECT_EQ(codes.Lookup("9202"), "Element unknown");
  EXPECT_EQ(codes.Lookup("9203"), "");
  EXPECT_EQ(codes.Lookup("09203"), "padded");
  EXPECT_EQ(codes.Lookup("7"), "a=b");
  // A failed Load also empties the list that SetLines had filled, as the next check shows.
  EXPECT_FALSE(codes.Load(testing::ScratchFolder("ec") + "missing.txt"));
  EXPECT_TRUE(codes.empty());
}

}  // namespace
}  // namespace kol
