// Line splitting, integers, variables, documents and value resolution.
#include <gtest/gtest.h>

#include "kolengine/script_syntax.h"

namespace kol {
namespace {

const std::string kSep(1, kFieldSeparator);

// One row of the split table: the input line, the delimiter handed to ScriptSyntax, and the exact
// field list the split must produce.
struct SplitCase {
  const char* line;
  char delimiter;
  std::vector<std::string> fields;
};

// Parameterised fixture: every SplitCase listed in INSTANTIATE_TEST_SUITE_P below runs as its own
// test instance.
class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsIntoFields) {
  const SplitCase& c = GetParam();
  // The text qualifier is fixed to a double quote for every row, so only the delimiter varies.
  // Streaming the line names the failing row in the output.
  EXPECT_EQ(SplitScriptLine(c.line, ScriptSyntax{c.delimiter, '"'}), c.fields) << c.line;
}

// Each case is one instance: an empty line yields no fields at all, not one empty field, while
// ",,," yields four empty fields, since n delimiters give n + 1 fields. With ';' as the delimiter,
// the comma in "1,5" is ordinary text. Quoted text keeps its delimiters and loses its qualifiers,
// so "\"a,b\"" becomes the single field a,b and "\"\"" becomes an empty field.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitTest,
    ::testing::Values(SplitCase{"", ',', {}},
                      SplitCase{"# open the claim batch", ',', {"# open the claim batch"}},
                      SplitCase{"SET,,PATIENT,,\"North, South\"",
                                ',',
                                {"SET", "", "PATIENT", "", "North, South"}},
                      SplitCase{"PRINTF,,,,\"Patient %s seen %s\",\"PATIENT,TODAY\"",
                                ',',
                                {"PRINTF", "", "", "", "Patient %s seen %s", "PATIENT,TODAY"}},
                      SplitCase{"getErrorText,0,MSG,2048,9202,#,2048",
                                ',',
                                {"getErrorText", "0", "MSG", "2048", "9202", "#", "2048"}},
                      // one qualifier: split normally, the qualifier stays
                      SplitCase{"SET,,X,,\"abc", ',', {"SET", "", "X", "", "\"abc"}},
                      // three or five qualifiers: the whole line becomes one field
                      SplitCase{"SET,,X,,\"a\"b\"", ',', {"ERROR Unpaired Text Qualifiers"}},
                      SplitCase{"\"a\",\"b\",\"", ',', {"ERROR Unpaired Text Qualifiers"}},
                      SplitCase{"x,\"a,b\",y", ',', {"x", "a,b", "y"}},
                      SplitCase{"x,\"\",y", ',', {"x", "", "y"}},
                      // adjacent qualifiers close and reopen a quoted part
                      SplitCase{"x,\"a\"\"b,c\"", ',', {"x", "ab,c"}},
                      // blanks are kept in the fields (trimming is the interpreter's job)
                      SplitCase{" SET , 0 ,A", ',', {" SET ", " 0 ", "A"}},
                      SplitCase{"SET;;X;;1,5", ';', {"SET", "", "X", "", "1,5"}},
                      // a line already holding the separator is split at it, never at the delimiter
                      SplitCase{"SET\xFD\xFDX\xFD\xFD"
                                "1,5",
                                ',',
                                {"SET", "", "X", "", "1,5"}},
                      SplitCase{",,,", ',', {"", "", "", ""}}));

// Decimal takes an optional sign and leading blanks; '$' starts hex in either letter case, after
// the sign. Hex wraps into 32 bits, so "$FFFFFFFF" reads as -1, yet decimal above INT32_MAX and
// hex longer than eight digits are rejected. Trailing blanks, fractions, a lone '$' or '-', and
// empty text all give nullopt.
TEST(ScriptIntegerTest, AcceptsDecimalAndDollarHex) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-17", -17},
      {"+5", 5},
      {"  12", 12},
      {"$1F", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"", std::nullopt},
      {"12 ", std::nullopt},
      {"1.5", std::nullopt},
      {"abc", std::nullopt},
      {"$", std::nullopt},
      {"-", std::nullopt},
      {"$100000000", std::nullopt},
  };
  // Each row is checked on its own, so one failure does not hide the rest, and the text is printed
  // with any mismatch.
  for (const Case& c : cases) EXPECT_EQ(ParseScriptInteger(c.text), c.value) << c.text;
}

TEST(ScriptVariablesTest, CaseSensitivityAndEmptyValues) {
  ScriptVariables vars;
  vars.Set("Name", "x");
  // Before SetCaseSensitive, a lookup finds "Name" under any letter case. The ASSERT stops the
  // test here rather than going on with a null result.
  ASSERT_NE(vars.Find("NAME"), nullptr) << "names ignore case before a reset";
  vars.SetCaseSensitive(true);
  EXPECT_EQ(vars.Find("NAME"), nullptr);
  // The entry stored before the switch is still found, but only by its exact spelling. The ASSERT
  // guards the dereference on the next line.
  ASSERT_NE(vars.Find("Name"), nullptr);
  EXPECT_EQ(*vars.Find("Name"), "x");
  vars.Set("E", "");
  EXPECT_EQ(*vars.Find("E"), "#") << "an empty value is stored as #";
  // Setting under an empty name is accepted without complaint, yet nothing is ever found under it.
  vars.Set("", "lost");
  EXPECT_EQ(vars.Find(""), nullptr) << "an empty name never names a variable";
  // Remove reports whether an entry existed: true once, then false once it is gone.
  EXPECT_TRUE(vars.Remove("Name"));
  EXPECT_FALSE(vars.Remove("Name"));
}

// The fixture builds a case-sensitive variable set and two documents: the first holds two lines,
// the second the single line "OBJ[12]". The DOC0 and DOC1 values refer to the documents by number,
// so the cases expect Open to hand out 0 and then 1.
class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is switched on before any Set, so every lookup in the cases must match the spelling
    // exactly.
    vars_.SetCaseSensitive(true);
    const int d0 = docs_.Open();
    docs_.AddLine(d0, "line one");
    docs_.AddLine(d0, "line two");
    const int d1 = docs_.Open();
    docs_.AddLine(d1, "OBJ[12]");
    vars_.Set("PATIENT", "North, South");
    vars_.Set("QUOTED", "\"quoted\"");
    vars_.Set("DOC0", "DOC[0]");
    vars_.Set("DOC1", "DOC[1]");
    vars_.Set("DOC7", "#DOC[7]");
    vars_.Set("DOCMISSING", "DOC[7]");
    vars_.Set("DOCBAD", "DOC[x]");
    vars_.Set("OBJ", "OBJ[007]");
    vars_.Set("OBJNEG", "OBJ[-1]");
    vars_.Set("HASH", "#");
    vars_.Set("SINGLE", "'abc'");
    vars_.Set("HASHQUOTED", "#'abc'");
  }
  std::string Resolve(const std::string& text) { return ResolveValue(text, vars_, docs_); }
  ScriptVariables vars_;
  ScriptDocuments docs_;
};

// Worked trace: "DOC1" gives the value "DOC[1]", document 1 holds "OBJ[12]", and that resolves on
// to "12". "OBJ[007]" gives "7" with the leading zeros gone, while "OBJ[-1]" and "DOC[x]" are left
// as written. A leading '#' or single quotes make a literal, even when the text names a variable.
TEST_F(ResolveTest, VariablesDocumentsAndLiterals) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"PATIENT", "North, South"},
      {"patient", "patient"},            // names are case-sensitive after a reset
      {"QUOTED", "quoted"},              // stored qualifiers removed
      {"DOC0", "line one\r\nline two"},  // the document, no final line break
      {"DOC1", "12"},                    // a document starting OBJ[ goes on to OBJ[n]
      {"DOCMISSING", "DOC[7]"},          // no such document: the value as it stands
      {"DOC7", "DOC[7]"},                // '#' removed: the value starts with '#'
      {"DOCBAD", "DOC[x]"},
      {"OBJ", "7"},
      {"OBJNEG", "OBJ[-1]"},
      {"HASH", ""},  // '#' reads back as empty
      {"SINGLE", "abc"},
      {"HASHQUOTED", "abc"},  // '#' first, then the quotes
      {"#TODAY", "TODAY"},    // literals that would name variables
      {"'TODAY'", "TODAY"},
      {"#PATIENT", "PATIENT"},
      {"plain text", "plain text"},
      {"", ""},
      {"'", "'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.text), c.value) << c.text;
}

// A '#' after a document reference is kept. When the value has both double quotes and '#', the
// quotes are stripped first and then one '#'. Document 9 does not exist, so the rest stands.
TEST_F(ResolveTest, LeadingHashOfAnUnresolvedDocumentIsKept) {
  vars_.Set("KEEP", "DOC[9]#");
  EXPECT_EQ(Resolve("KEEP"), "DOC[9]#");
  vars_.Set("KEEPHASH", "\"#DOC[9]\"");
  EXPECT_EQ(Resolve("KEEPHASH"), "DOC[9]") << "quotes go first, then one '#'";
}

}  // namespace
}  // namespace kol
