/*
 * Checks how a condition text is turned into slave, relation, address and value, and how such a
 * condition is then evaluated. Both tests take names and values from the maps of a FakeLink, so no
 * record has to run. The parser answers 1 or a negative error code; the evaluation answers 1, 0 or
 * -1, with the cause in two extra results.
 */
#include <gtest/gtest.h>

#include "fake_record_link.h"
#include "tavi/tools/record/record_condition.h"

namespace rectest {
namespace {

TEST(RecordCondition, ParserTable)
{
    FakeLink link;
    // The link matches by prefix, which is why "spe" is accepted below. It would match an empty
    // name too, so the row ">1" shows that the parser itself must refuse one.
    link.variables["speed"] = RecLookup{0x200, 0, false};
    link.variables["gain"] = RecLookup{0x20000204, 3, false};
    link.states["running"] = 17;
    struct Case {
        const char *text;
        int result;
        int slave, relation;
        int32_t address;
        double value;
    } cases[] = {
        {"speed=3", 1, 0, kRelEqual, 0x200, 3},
        {"3^speed<=2.5", 1, 3, kRelLessEqual, 0x200, 2.5},
        {"spe <> 1", 1, 0, kRelNotEqual, 0x200, 1},
        {"speed>=-4", 1, 0, kRelGreaterEqual, 0x200, -4},
        {"speed > 7", 1, 0, kRelGreater, 0x200, 7},
        {"speed<1e3", 1, 0, kRelLess, 0x200, 1000},
        {"gain=16777217", 1, 0, kRelEqual, 0x20000204, 16777217.0},  // held exactly
        {"running", 1, 0, kRelStateSet, 17, 0},
        {"~3^running", 1, 3, kRelStateClear, 17, 0},
        {"5^~running", 1, 5, kRelStateClear, 17, 0},
        {"speed", -kErrNoRelation, 0, 0, 0, 0},
        {"99^speed>1", -kErrSyntax, 0, 0, 0, 0},   // outside the 32 slaves
        {"x^speed>1", -kErrSyntax, 0, 0, 0, 0},
        {"speed>abc", -kErrSyntax, 0, 0, 0, 0},
        {"speed>1 2", -kErrSyntax, 0, 0, 0, 0},
        {"torque>1", -kErrConditionName, 0, 0, 0, 0},
        {">1", -kErrConditionName, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        RecCondition out;
        char bad[64];
        int badSlave = -1;
        ASSERT_EQ(ParseCondition(link, c.text, &out, bad, sizeof bad, &badSlave), c.result) << c.text;
        // After an error the fields of out are not checked, so the zeros in those rows mean
        // nothing.
        if (c.result != 1)
            continue;
        EXPECT_EQ(out.slave, c.slave) << c.text;
        EXPECT_EQ(out.relation, c.relation) << c.text;
        EXPECT_EQ(out.address, c.address) << c.text;
        EXPECT_EQ(out.value, c.value) << c.text;
    }
    RecCondition out;
    char bad[64];
    int badSlave = -1;
    // On an unknown name the caller gets the bare name and the slave separately, without the "2^"
    // prefix.
    ParseCondition(link, "2^torque>1", &out, bad, sizeof bad, &badSlave);
    EXPECT_STREQ(bad, "torque");
    EXPECT_EQ(badSlave, 2);
}

TEST(RecordCondition, EvaluationReadsAndCompares)
{
    FakeLink link;
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold.
    link.values[0x200] = 16777217;
    link.stateValues[17] = 1;
    int errType = 0, result = 0;
    RecCondition c;
    c.address = 0x200;
    c.relation = kRelEqual;
    c.value = 16777217;
    EXPECT_EQ(EvaluateCondition(link, c, &errType, &result), 1);
    c.value = 16777216;  // would be equal as a float
    EXPECT_EQ(EvaluateCondition(link, c, &errType, &result), 0);
    c.relation = kRelStateClear;
    c.address = 17;
    EXPECT_EQ(EvaluateCondition(link, c, &errType, &result), 0);
    // State 18 has no entry in stateValues, so the link answers 601 and the evaluation reports an
    // error instead of "not met".
    c.address = 18;
    EXPECT_EQ(EvaluateCondition(link, c, &errType, &result), -1);
    EXPECT_EQ(errType, kErrStateValue);
    c.relation = kRelLess;
    // The link's own code has to come back in result, so the caller can tell which read error it
    // was.
    link.readFailure = 104;
    EXPECT_EQ(EvaluateCondition(link, c, &errType, &result), -1);
    EXPECT_EQ(errType, kErrResult);
    EXPECT_EQ(result, 104);
}

}  // namespace
}  // namespace rectest
