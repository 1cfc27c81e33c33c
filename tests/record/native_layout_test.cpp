// The native layout's table alone: every block the decoders give has its
// entry and is found again in a file by its first variable, and no two
// names of one file clash.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cf_test_support.h"
#include "core/record/native_layout.h"

namespace rdc::test {
namespace {

namespace native = rec::native;

// A block kind the table lacks is not written at all; a first variable
// the block does not carry leaves its rows unmarked, so that a reopened
// file takes the block again (a duplicate row).
TEST(NativeTable, EveryDecodedBlockHasAnEntryMarkedByItsFirstVariable) {
    for (const DecodedReply& r : every_kind_of_reply())
        for (const DecodedBlock& b : r.blocks) {
            SCOPED_TRACE(b.kind);
            const native::Kind* k = native::table().find(b.kind);
            ASSERT_NE(k, nullptr);
            ASSERT_FALSE(k->vars.empty());
            EXPECT_EQ(k->vars[0].shape, native::Shape::Scalar);
            EXPECT_NE(native::field_of(b, k->vars[0]), nullptr);
        }
}

// One file per product holds the variables, the axes' dimensions and
// coordinates, and the texts' _strlen dimensions of all its kinds: a name
// used twice would put two kinds' values in one variable.
TEST(NativeTable, NoNameIsUsedTwiceInAProduct) {
    std::map<native::Product, std::set<std::string>> vars, dims;
    std::map<native::Product, int> kinds;
    for (const native::Kind& k : native::table().kinds) {
        SCOPED_TRACE(k.block);
        std::set<std::string>& v = vars[k.product];
        std::set<std::string>& d = dims[k.product];
        v.insert("time");
        d.insert("time");
        for (const native::Axis& a : k.axes) {
            EXPECT_TRUE(d.insert(a.dim).second) << a.dim;
            if (a.coordinate) {
                EXPECT_TRUE(v.insert(a.dim).second) << a.dim;
            }
        }
        for (const native::Var& x : k.vars) {
            EXPECT_TRUE(v.insert(x.name).second) << x.name;
            if (x.type == native::Type::Text) {
                EXPECT_TRUE(d.insert(x.name + "_strlen").second) << x.name;
            }
            if (x.flags) {
                EXPECT_EQ(x.type, native::Type::Short) << x.name << ": flag values of its own type";
            }
        }
        // A row marks its kinds as bits of a 32-bit word.
        EXPECT_LT(kinds[k.product]++, 32);
    }
}

}  // namespace
}  // namespace rdc::test
