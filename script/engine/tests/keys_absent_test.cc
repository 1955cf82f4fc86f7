// Before any SETKEYS in the process, "$$$" pass phrases reach the claims interface unchanged.
// (A program of its own: the key object, once created, lives to the end of the process.)
#include <gtest/gtest.h>

#include "kolengine/phrase_keys.h"
#include "lodgeline_double.h"
#include "test_support.h"

namespace kol {
namespace {

TEST(KeysAbsentTest, EncryptedPassPhraseIsPassedAsWritten) {
  ASSERT_EQ(TPhraseEncPresharedKeys::Instance(), nullptr);
  lodgeline_double::Reset();
  testing::TestContext ctx;
  TKOLExecuteObject interpreter(ctx.context);
  interpreter.Reset();
  const testing::RunResult r =
      testing::RunScript(interpreter, "createSessionLodgeline,0,,,/store,$$$010203ab\r\n");
  EXPECT_TRUE(r.completed) << r.text();
  const auto calls = lodgeline_double::CallsTo("createSessionLodgeline");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].inputs[1], "$$$010203ab");
}

}  // namespace
}  // namespace kol
