#include <background/tracked_elements_index.hpp>

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <background/background_solid_edit_context.hpp>

// The hashed index of the tracked lists must answer exactly as a scan of the
// lists through the vertex map, whatever merges, appends and removals came
// in between.

namespace
{
    using orvane::index_t;
    using orvane::VertexCycle;
    using orvane::internal::BackgroundSolidTrackedElements;
    using orvane::internal::TrackedElementsIndex;

    /// A modifier whose vertex map the test drives directly.
    class MapOnly : public orvane::VerticesModifier
    {
    };

    /// A small linear congruential source: the test needs no quality.
    struct Draw
    {
        std::uint64_t state;
        index_t below( index_t bound )
        {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast< index_t >( ( state >> 33 ) % bound );
        }
    };

    bool scanned_vertex( const BackgroundSolidTrackedElements& tracked,
        index_t vertex,
        orvane::VerticesModifier& modifier )
    {
        for( const auto stored : tracked.vertices )
        {
            if( modifier.updated_vertex( stored ) == vertex )
            {
                return true;
            }
        }
        return false;
    }

    /// Every answer of the index over the first vertices, compared with
    /// the scans of the lists.
    void expect_same_answers( TrackedElementsIndex& index,
        const BackgroundSolidTrackedElements& tracked,
        MapOnly& modifier,
        index_t nb_vertices )
    {
        index.sync( tracked, modifier );
        for( index_t a = 0; a < nb_vertices; a++ )
        {
            ASSERT_EQ( index.has_vertex( a ), scanned_vertex( tracked, a, modifier ) ) << a;
            for( index_t b = 0; b < nb_vertices; b++ )
            {
                ASSERT_EQ( index.has_edge( a, b ),
                    orvane::detail::contains_remapped_edge( tracked.edges, { a, b }, modifier ) )
                    << a << " " << b;
                const index_t c = ( a + b + 1 ) % nb_vertices;
                ASSERT_EQ( index.has_facet( a, b, c ),
                    orvane::detail::contains_remapped_cycle(
                        tracked.facets, VertexCycle{ a, b, c }, modifier ) )
                    << a << " " << b << " " << c;
            }
        }
    }

    TEST( TrackedElementsIndex, answers_as_the_scans_through_merges_appends_and_removals )
    {
        for( std::uint64_t seed = 0; seed < 20; seed++ )
        {
            Draw draw{ seed };
            MapOnly modifier;
            BackgroundSolidTrackedElements tracked;
            TrackedElementsIndex index;
            // Vertices 0..59 exist from the start; each merge makes a new
            // vertex from two current ones, as the collapses do.
            index_t nb_vertices = 60;
            std::vector< index_t > current( nb_vertices );
            for( index_t v = 0; v < nb_vertices; v++ )
            {
                current[v] = v;
            }
            const auto pick = [&] { return current[draw.below( current.size() )]; };
            for( index_t round = 0; round < 40; round++ )
            {
                switch( draw.below( 5 ) )
                {
                case 0:
                {
                    const auto r = draw.below( current.size() );
                    const auto removed = current[r];
                    const auto kept = pick();
                    if( removed == kept )
                    {
                        break;
                    }
                    // Sometimes the kept vertex goes on as the merged one,
                    // sometimes a new vertex replaces both.
                    const auto merged = draw.below( 2 ) == 0 ? kept : nb_vertices++;
                    modifier.update_vertex_map( merged, { removed, kept } );
                    current.erase( current.begin() + r );
                    std::erase( current, kept );
                    current.push_back( merged );
                    break;
                }
                case 1:
                    tracked.vertices.push_back( pick() );
                    break;
                case 2:
                    orvane::detail::add_unique_edge( tracked.edges, { pick(), pick() } );
                    orvane::detail::add_unique_edge( tracked.edges, { pick(), pick() } );
                    break;
                case 3:
                    orvane::detail::add_unique_cycle(
                        tracked.facets, VertexCycle{ pick(), pick(), pick() } );
                    orvane::detail::add_unique_cycle(
                        tracked.facets, VertexCycle{ pick(), pick(), pick() } );
                    break;
                default:
                {
                    const auto vertex = pick();
                    auto expected = tracked;
                    orvane::detail::remove_edges_with_vertex( expected.edges, vertex, modifier );
                    orvane::detail::remove_cycles_with_vertex(
                        expected.facets, vertex, modifier );
                    index.remove_with_vertex( tracked, vertex, modifier );
                    ASSERT_EQ( tracked.edges, expected.edges );
                    ASSERT_EQ( tracked.facets, expected.facets );
                    break;
                }
                }
                if( round % 8 == 7 )
                {
                    expect_same_answers( index, tracked, modifier, nb_vertices );
                }
            }
            expect_same_answers( index, tracked, modifier, nb_vertices );
            // Lists replaced or cleared behind the index's back.
            tracked.vertices = { pick() };
            index.invalidate_vertices();
            tracked.edges.clear();
            expect_same_answers( index, tracked, modifier, nb_vertices );
            modifier.clear_vertex_map();
            expect_same_answers( index, tracked, modifier, nb_vertices );
        }
    }
} // namespace
