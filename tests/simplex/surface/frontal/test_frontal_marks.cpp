#include <gtest/gtest.h>

#include <simplex/surface/frontal/frontal_marks.hpp>

namespace
{
    using orvane::index_t;
    using orvane::internal::FrontalMarks;

    TEST( FrontalMarks, each_round_starts_empty )
    {
        FrontalMarks marks;
        marks.start();
        EXPECT_TRUE( marks.insert( 2 ) );
        EXPECT_FALSE( marks.insert( 2 ) );
        EXPECT_TRUE( marks.insert( 4000000000u ) );
        EXPECT_FALSE( marks.insert( 4000000000u ) );
        // Id 3 is put in the first round only, 2 in every round: a stamp
        // left by an earlier round must not read as present.
        marks.insert( 3 );
        for( index_t round = 0; round < 1000; round++ )
        {
            marks.start();
            ASSERT_TRUE( marks.insert( 2 ) ) << "round " << round;
            ASSERT_FALSE( marks.insert( 2 ) ) << "round " << round;
        }
        EXPECT_TRUE( marks.insert( 3 ) );
        EXPECT_TRUE( marks.insert( 4000000000u ) );
    }

    TEST( FrontalMarks, growing_keeps_the_ids_of_the_round_only )
    {
        FrontalMarks marks;
        marks.start();
        // Far more ids than the first table holds, consecutive and spread.
        for( index_t id = 0; id < 5000; id++ )
        {
            ASSERT_TRUE( marks.insert( id ) ) << id;
            ASSERT_TRUE( marks.insert( 1000000 + 4096 * id ) ) << id;
        }
        for( index_t id = 0; id < 5000; id++ )
        {
            ASSERT_FALSE( marks.insert( id ) ) << id;
            ASSERT_FALSE( marks.insert( 1000000 + 4096 * id ) ) << id;
        }
        // The next round grows the table again from a half-full start: none
        // of the earlier ids comes back.
        marks.start();
        for( index_t id = 0; id < 20000; id += 2 )
        {
            ASSERT_TRUE( marks.insert( id ) ) << id;
        }
        for( index_t id = 0; id < 20000; id++ )
        {
            ASSERT_EQ( marks.insert( id ), id % 2 == 1 ) << id;
        }
    }
} // namespace
