// The account service's reply line: fields, blanks, a missing field, small buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "network/accountreply.h"

namespace {

// Splits a reply line at its bars, taking the second field as the result number and the third,
// without surrounding blanks or line end, as the message; a line without a number field gives 0
// and an empty message.
TEST(AccountReplyTest, CodeAndMessage) {
    char message[64];
    EXPECT_EQ(ParseAccountReply("KX|-1|原密码错误\n", message, sizeof message), -1);
    EXPECT_STREQ(message, "原密码错误");
    EXPECT_EQ(ParseAccountReply("x| 0 | ignored |more\n", message, sizeof message), 0);
    EXPECT_STREQ(message, "ignored");
    EXPECT_EQ(ParseAccountReply("x|2", message, sizeof message), 2);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(ParseAccountReply("", message, sizeof message), 0);
    EXPECT_STREQ(message, "");
}

TEST(AccountReplyTest, FieldsAreCutToTheBuffer) {
    char small[4];
    const char* rest = NextBarField("  abcdef |tail", small, sizeof small);
    EXPECT_STREQ(small, "abc");
    EXPECT_STREQ(rest, "tail");
    // One byte has room for the terminator alone, yet the field is still consumed.
    char one[1];
    rest = NextBarField("abc", one, sizeof one);
    EXPECT_STREQ(one, "");
    EXPECT_STREQ(rest, "");
}

}  // namespace
