/*
 * Checks that float bounding boxes and the float AABB tree enclose the double versions they are
 * built from. A FloatBoundingBox rounds each double min down and each max up to the nearest float,
 * and the tests check this bound is both containing and tight at awkward values. The trees are
 * built from the same random boxes, and the float tree's searches are filtered by an exact double
 * test. The filtered answers must equal the double tree's, in the same order, both for single
 * queries and for ParallelBoxPairs under one and eight threads. Empty trees and a NaN box are
 * checked too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/float_aabb.hpp>
#include <openorvane/inspector/parallel_box_pairs.hpp>

namespace
{
    using orvane::index_t;
    using P3 = orvane::Point3D;
    using Box = orvane::BoundingBox3D;
    using FloatBox = orvane::FloatBoundingBox< 3 >;
    using Pair = std::pair< index_t, index_t >;

    constexpr double DOUBLE_MAX = std::numeric_limits< double >::max();
    constexpr double FLOAT_MAX = std::numeric_limits< float >::max();
    constexpr float FLOAT_INFINITY = std::numeric_limits< float >::infinity();

    // Adding both corners gives the box spanning them, since each point widens the box per axis.
    Box make_box( const P3& min, const P3& max )
    {
        Box box;
        box.add_point( min );
        box.add_point( max );
        return box;
    }

    /// The bound is the float at or below the value, with no float between
    /// them: rounded down, tightly.
    void expect_rounded_down( double value, float bound )
    {
        EXPECT_LE( static_cast< double >( bound ), value );
        // nextafter toward infinity gives the next float above the bound. That float must already
        // exceed the value, which shows no float lies between them.
        EXPECT_GT( static_cast< double >( std::nextafter( bound, FLOAT_INFINITY ) ), value );
    }

    /// The bound is the float at or above the value, with no float between
    /// them: rounded up, tightly.
    void expect_rounded_up( double value, float bound )
    {
        EXPECT_GE( static_cast< double >( bound ), value );
        // Mirror of the check above: the next float below the bound must fall below the value.
        EXPECT_LT( static_cast< double >( std::nextafter( bound, -FLOAT_INFINITY ) ), value );
    }

    /// Boxes in [offset, offset + 10]^3 of sides up to `size`. Far from the
    /// origin a float step exceeds the gaps between many of the boxes.
    std::vector< Box > random_boxes( index_t nb, unsigned seed, double offset, double size )
    {
        // The fixed seed makes the boxes the same on every run, so a failure repeats.
        std::mt19937 random{ seed };
        std::uniform_real_distribution< double > coordinate{ 0, 10 };
        std::uniform_real_distribution< double > extent{ 0, size };
        std::vector< Box > boxes;
        for( index_t i = 0; i < nb; i++ )
        {
            const P3 min{ { offset + coordinate( random ), offset + coordinate( random ),
                offset + coordinate( random ) } };
            boxes.push_back( make_box( min,
                P3{ { min.value( 0 ) + extent( random ), min.value( 1 ) + extent( random ),
                    min.value( 2 ) + extent( random ) } } ) );
        }
        return boxes;
    }

    orvane::FloatAABBTree3D float_tree( const std::vector< Box >& boxes )
    {
        // The callback gives the tree each box by index. It holds a reference to boxes, which must
        // stay alive while the tree calls it.
        return orvane::FloatAABBTree3D{ static_cast< index_t >( boxes.size() ),
            [&boxes]( index_t i ) { return boxes[i]; } };
    }
} // namespace

TEST( FloatBoundingBox, ContainsItsDoubleBoxAtAwkwardValues )
{
    // This double lies far below the smallest positive float. Rounding outward must step to the
    // float neighbours on either side of zero rather than collapsing to zero.
    const double denormal = std::numeric_limits< double >::denorm_min() * 7;
    // (low, high) on every axis.
    const std::vector< std::pair< std::string, std::pair< double, double > > > cases{
        { "values that are no floats", { 0.1, 1. / 3. } },
        { "negative values that are no floats", { -1. / 3., -0.1 } },
        { "floats themselves", { -0.5, 0.25 } },
        { "negative zero", { -0., -0. } },
        { "negative zero to zero", { -0., 0. } },
        { "a degenerate box at a value that is no float", { 0.1, 0.1 } },
        { "a degenerate box at a float", { 2., 2. } },
        { "far from the origin", { 123456789.123, 123456789.125 } },
        { "below the smallest float", { -denormal, denormal } },
        { "tiny positive", { 1e-50, 2e-50 } },
        { "tiny negative", { -2e-50, -1e-50 } },
        { "around the largest float", { -FLOAT_MAX * ( 1 + 1e-12 ), FLOAT_MAX * ( 1 + 1e-12 ) } },
        { "just inside the float range", { -FLOAT_MAX, FLOAT_MAX } },
        { "huge", { -1e300, 1e300 } },
        { "huge on one side", { 1e300, 1e301 } },
        { "largest doubles", { -DOUBLE_MAX, DOUBLE_MAX } },
    };
    for( const auto& [name, bounds] : cases )
    {
        SCOPED_TRACE( name );
        const auto [low, high] = bounds;
        // Each axis differs: the bounds as given, mirrored, and the low
        // bound alone.
        const auto box = make_box(
            P3{ { low, -high, low } }, P3{ { high, -low, low } } );
        // Beyond FLOAT_MAX the only float at or above the bound is infinity. For DOUBLE_MAX that
        // bound is infinity, since its lower neighbour FLOAT_MAX lies below the value, and
        // expect_rounded_up accepts this.
        const FloatBox rounded{ box };
        ASSERT_FALSE( rounded.empty() );
        EXPECT_TRUE( rounded.contains( box ) );
        EXPECT_TRUE( rounded.intersects( box ) );
        EXPECT_TRUE( rounded.intersects( rounded ) );
        // Converting back to doubles is exact, since every float is a double. The widened box
        // therefore holds the same values and still contains both double corners.
        const auto widened = rounded.bounding_box();
        for( const orvane::local_index_t axis : { 0, 1, 2 } )
        {
            expect_rounded_down( box.min().value( axis ), rounded.min( axis ) );
            expect_rounded_up( box.max().value( axis ), rounded.max( axis ) );
            EXPECT_EQ( widened.min().value( axis ), rounded.min( axis ) );
            EXPECT_EQ( widened.max().value( axis ), rounded.max( axis ) );
            EXPECT_TRUE( widened.contains( box.min() ) );
            EXPECT_TRUE( widened.contains( box.max() ) );
        }
    }
}

TEST( FloatBoundingBox, EmptyBoxesMeetNothingAndUnionsAreExact )
{
    const FloatBox empty;
    // An empty double box rounds to an empty float box, and converting that back gives an empty
    // double box.
    const FloatBox from_empty{ Box{} };
    const FloatBox unit{ make_box( P3{ { 0, 0, 0 } }, P3{ { 1, 1, 1 } } ) };
    EXPECT_TRUE( empty.empty() );
    EXPECT_TRUE( from_empty.empty() );
    EXPECT_TRUE( from_empty.bounding_box().empty() );
    EXPECT_FALSE( empty.intersects( unit ) );
    EXPECT_FALSE( unit.intersects( empty ) );
    EXPECT_FALSE( unit.intersects( Box{} ) );
    // The empty double box is contained by any box yet meets none.
    EXPECT_TRUE( unit.contains( Box{} ) );

    // Touching boxes meet, in float and against a double box.
    const FloatBox beside{ make_box( P3{ { 1, 0, 0 } }, P3{ { 2, 1, 1 } } ) };
    EXPECT_TRUE( unit.intersects( beside ) );
    EXPECT_TRUE( unit.intersects( make_box( P3{ { 1, 1, 1 } }, P3{ { 3, 3, 3 } } ) ) );
    // The gap from x = 1 to x = 1.5 separates these boxes.
    EXPECT_FALSE( unit.intersects( make_box( P3{ { 1.5, 0, 0 } }, P3{ { 3, 1, 1 } } ) ) );

    auto grown = empty;
    grown.add_box( unit );
    grown.add_box( beside );
    grown.add_box( empty );
    // The union takes per-axis min and max of the float bounds with no further rounding. It spans
    // exactly 0 to 2 on x and 0 to 1 on z, and the empty box changes nothing.
    EXPECT_EQ( grown.min( 0 ), 0.f );
    EXPECT_EQ( grown.max( 0 ), 2.f );
    EXPECT_EQ( grown.max( 2 ), 1.f );
}

/// The float tree has the layout of the double tree of the same boxes, its
/// node boxes contain the double ones, and its searches reach every answer
/// of the double tree's, in the same order, plus candidates that a test on
/// the double boxes drops: after that test the answers are the same. Near
/// the origin and far from it, where float steps are coarse.
TEST( FloatAABBTree, SearchesGiveTheDoubleTreeAnswersAfterAnExactTest )
{
    // The float spacing is 2^-7 near 1e5 and 2 near 3e7. The latter exceeds the 0.3 box sides and
    // leaves only about five floats across the 10-wide region per axis.
    for( const auto offset : { 0., 1e5, 3e7 } )
    {
        SCOPED_TRACE( offset );
        const auto boxes = random_boxes( 3000, 11, offset, 0.3 );
        const orvane::AABBTree3D tree{ boxes };
        const auto compact = float_tree( boxes );
        // Equal counts and the same element at every position mean both trees hold the elements in
        // the same layout.
        ASSERT_EQ( compact.nb_bboxes(), tree.nb_bboxes() );
        for( index_t position = 0; position < tree.nb_bboxes(); position++ )
        {
            ASSERT_EQ( compact.element_at( position ), tree.element_at( position ) );
        }
        // Every node index from ROOT up to twice the box count is checked: each float node box
        // must contain the double node box.
        for( index_t node = orvane::AABBTree3D::ROOT; node < 2 * tree.nb_bboxes(); node++ )
        {
            ASSERT_TRUE( compact.node_box( node ).contains( tree.node_box( node ) ) );
        }

        std::mt19937 random{ 5 };
        std::uniform_real_distribution< double > coordinate{ offset, offset + 10 };
        std::size_t nb_extra{ 0 };
        for( int query = 0; query < 200; query++ )
        {
            const P3 corner{ { coordinate( random ), coordinate( random ),
                coordinate( random ) } };
            // Each query is a 0.5 by 0.5 square with zero height in z, so touching boxes decide
            // many answers.
            const auto box = make_box( corner,
                P3{ { corner.value( 0 ) + 0.5, corner.value( 1 ) + 0.5, corner.value( 2 ) } } );
            std::vector< index_t > expected;
            tree.visit_boxes_intersecting_box( box, [&]( index_t element ) {
                expected.push_back( element );
                return false;
            } );
            std::vector< index_t > found;
            compact.visit_boxes_intersecting_box( box, [&]( index_t element ) {
                // The float tree may offer candidates whose double boxes miss the query. The exact
                // test drops them and counts them in nb_extra, and returning false keeps the visit
                // going.
                if( boxes[element].intersects( box ) )
                {
                    found.push_back( element );
                }
                else
                {
                    nb_extra++;
                }
                return false;
            } );
            // Both the set and the order of the filtered answers must match the double tree's.
            ASSERT_EQ( found, expected );
        }
        if( offset > 1e7 )
        {
            // Float steps of 2 there: the test above had work to do.
            EXPECT_GT( nb_extra, 0u );
        }

        // The exact filter tests the double boxes of the pair. Applied to the float tree's pairs,
        // it must reproduce the double tree's pairs taken with an accept-all filter, for both
        // thread counts.
        const auto exact = []( const std::vector< Box >& list ) {
            return [&list]( index_t a, index_t b ) { return list[a].intersects( list[b] ); };
        };
        for( const int threads : { 1, 8 } )
        {
            tbb::task_arena arena{ threads };
            arena.execute( [&] {
                const auto expected =
                    orvane::internal::ParallelBoxPairs< 3 >{ tree }.accepted_pairs(
                        []( index_t, index_t ) { return true; } );
                const auto found =
                    orvane::internal::ParallelBoxPairs< 3, orvane::FloatAABBTree3D >{ compact }
                        .accepted_pairs( exact( boxes ) );
                EXPECT_EQ( found, expected );
            } );
        }
    }
}

TEST( FloatAABBTree, FirstHitIsTheDoubleTreesAndEmptyTreesVisitNothing )
{
    const auto boxes = random_boxes( 500, 3, 1e6, 0.5 );
    const orvane::AABBTree3D tree{ boxes };
    const auto compact = float_tree( boxes );
    const auto query = make_box( P3{ { 1e6 + 2, 1e6 + 2, 1e6 + 2 } },
        P3{ { 1e6 + 6, 1e6 + 6, 1e6 + 6 } } );
    // The third element whose box meets the query, in visiting order.
    const auto third_hit = [&]( const auto& search_tree ) {
        int nb_hits{ 0 };
        index_t hit{ orvane::NO_ID };
        const auto stopped = search_tree.visit_boxes_intersecting_box( query, [&]( index_t e ) {
            // Candidates that fail the exact test are skipped without counting. So both trees give
            // the same third hit only if they reach the real hits in the same order.
            if( !boxes[e].intersects( query ) || ++nb_hits < 3 )
            {
                return false;
            }
            hit = e;
            return true;
        } );
        // A visitor returning true stops the search, and the search reports it as stopped.
        EXPECT_TRUE( stopped );
        return hit;
    };
    EXPECT_EQ( third_hit( compact ), third_hit( tree ) );

    // A tree of zero boxes and a default tree both return false: the visitor is never called, even
    // though it would stop on any call.
    const orvane::FloatAABBTree3D empty{ 0, []( index_t ) { return Box{}; } };
    EXPECT_EQ( empty.nb_bboxes(), 0u );
    EXPECT_FALSE( empty.visit_boxes_intersecting_box( query, []( index_t ) { return true; } ) );
    const orvane::FloatAABBTree3D defaulted;
    EXPECT_FALSE( defaulted.visit_boxes_intersecting_box( query, []( index_t ) { return true; } ) );
}

TEST( FloatAABBTree, RefusesNonFiniteBoxesLikeTheDoubleTree )
{
    auto boxes = random_boxes( 10, 1, 0, 1 );
    // Adding a NaN coordinate makes box 4 non-finite, so building the float tree must throw.
    boxes[4].add_point( P3{ { std::nan( "" ), 0, 0 } } );
    EXPECT_THROW( float_tree( boxes ), orvane::OpenOrvaneException );
}
