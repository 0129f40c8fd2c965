/*
 * Runs the frontal remesher on small meshes, both whole and step by step. The meshes are flat,
 * tilted and wavy unit-square grids, an octahedron, triangle fans and a thin strip of needles.
 * Whole runs go through run(). Their output and hole pieces are then stitched and checked for
 * orientation, area, edge lengths, a border equal to the chain of fixed vertices, and identical
 * repeats. Step tests drive the remesher state in the order prepare, initialize_queue, then
 * advance_front or single calls, then finish. CountingRemesher supplies the hooks of
 * FrontalRemesher<2> and counts its candidate searches.
 */
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>

#include <simplex/surface/frontal/candidate_walker.hpp>
#include <simplex/surface/frontal/propagate_along_macro_edge.hpp>

#include <tests/simplex/surface/frontal/frontal_fixtures.hpp>
#include <tests/simplex/surface/frontal/frontal_result_checks.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::internal;

    using Placement = std::function< std::array< double, 3 >( double, double ) >;

    /// A grid of n x n squares over the unit square, each square cut along
    /// its bottom-left to top-right diagonal; vertex (i, j) is
    /// i + (n + 1) j and sits at place(i / n, j / n).
    template < index_t dimension >
    test::EditableSurface< dimension > unit_square_grid(
        index_t n, const Placement& place )
    {
        // The mesh library is initialized before make_surface builds the grid.
        test::initialize_surface_meshes();
        std::vector< std::array< double, 3 > > points;
        // With j as the outer loop, point k is vertex i + (n + 1) j. For n = 4, vertex 7 is (2, 1)
        // at place(0.5, 0.25). n must not be 0.
        for( index_t j = 0; j <= n; j++ )
        {
            for( index_t i = 0; i <= n; i++ )
            {
                points.push_back( place( double( i ) / n, double( j ) / n ) );
            }
        }
        return test::make_surface< dimension >( points, test::grid_triangles( n, n ) );
    }

    std::array< double, 3 > flat( double x, double y )
    {
        return { x, y, 0. };
    }

    /// The unit square turned about the axis (1, 1, 0) by 30 degrees.
    std::array< double, 3 > tilted( double x, double y )
    {
        // This is a rotation about the unit axis (1, 1, 0)/√2. In the x and y parts, the diagonal
        // gets cos + (1 − cos)/2 and the off-diagonal (1 − cos)/2. z gets sin/√2 · (x − y). Points
        // with x = y lie on the axis and stay put: (1, 1) maps to (1, 1, 0).
        const auto angle = std::numbers::pi / 6;
        const auto c = std::cos( angle );
        const auto s = std::sin( angle );
        const auto half = ( 1 - c ) / 2;
        const auto k = s / std::numbers::sqrt2;
        return { x * ( c + half ) + y * half, x * half + y * ( c + half ),
            k * ( x - y ) };
    }

    constexpr double WAVE_AMPLITUDE = 0.08;

    std::array< double, 3 > wavy( double x, double y )
    {
        // sin(2πx) sin(3πy) is 0 wherever x or y is 0 or 1, so the whole border stays in z = 0.
        return { x, y,
            WAVE_AMPLITUDE * std::sin( 2 * std::numbers::pi * x )
                * std::sin( 3 * std::numbers::pi * y ) };
    }

    /// The upward normal of the wavy surface at (x, y).
    std::array< double, 3 > wavy_normal( double x, double y )
    {
        const auto a = WAVE_AMPLITUDE;
        const auto pi = std::numbers::pi;
        // This is (−∂z/∂x, −∂z/∂y, 1), not normalized. Only the sign of its dot product with a
        // face is used.
        return { -a * 2 * pi * std::cos( 2 * pi * x ) * std::sin( 3 * pi * y ),
            -a * 3 * pi * std::sin( 2 * pi * x ) * std::cos( 3 * pi * y ), 1. };
    }

    /// The border vertices of the grid counter-clockwise from vertex 0.
    std::vector< index_t > border_ring( index_t n )
    {
        std::vector< index_t > ring;
        const auto at = [n]( index_t i, index_t j ) {
            return i + ( n + 1 ) * j;
        };
        // The bottom row runs left to right, the right column upward, the top row right to left
        // and the left column downward. Each side stops before its last corner, so every corner
        // appears once. For n = 2 the ring is 0, 1, 2, 5, 8, 7, 6, 3.
        for( index_t i = 0; i < n; i++ )
        {
            ring.push_back( at( i, 0 ) );
        }
        for( index_t j = 0; j < n; j++ )
        {
            ring.push_back( at( n, j ) );
        }
        for( index_t i = n; i > 0; i-- )
        {
            ring.push_back( at( i, n ) );
        }
        for( index_t j = n; j > 0; j-- )
        {
            ring.push_back( at( 0, j ) );
        }
        return ring;
    }

    /// Every `step`-th vertex of the border ring, from vertex 0.
    std::vector< index_t > every_nth_border_vertex( index_t n, index_t step )
    {
        const auto ring = border_ring( n );
        std::vector< index_t > fixed;
        // With step 1 every border vertex is fixed. For n = 4 that is 16 vertices, each 0.25 from
        // the next.
        for( std::size_t k = 0; k < ring.size(); k += step )
        {
            fixed.push_back( ring[k] );
        }
        return fixed;
    }

    template < index_t dimension >
    FrontalResult< dimension > run( test::FrontalFixture< dimension >& fixture )
    {
        FrontalResult< dimension > result;
        // remesh fills the result passed in rather than returning one.
        fixture.remesher->remesh( result );
        return result;
    }

    /// The output vertex of each fixed macro vertex, in the order given.
    template < index_t dimension >
    std::vector< index_t > fixed_outputs( const FrontalResult< dimension >& result,
        const std::vector< index_t >& fixed )
    {
        std::vector< index_t > outputs;
        for( const auto vertex : fixed )
        {
            index_t found{ NO_ID };
            // Scans for the pair (vertex, fixed). The last match wins, and NO_ID means the fixed
            // vertex got no output.
            for( index_t o = 0; o < result.created_vertices.size(); o++ )
            {
                if( result.created_vertices[o]
                    == std::pair< index_t, bool >{ vertex, true } )
                {
                    found = o;
                }
            }
            outputs.push_back( found );
        }
        return outputs;
    }

    /// The stitched border must be exactly the chain of fixed vertices.
    template < index_t dimension >
    void expect_border_is_fixed_chain( const test::StitchedSurface& stitched,
        const FrontalResult< dimension >& result,
        const std::vector< index_t >& fixed )
    {
        const auto outputs = fixed_outputs( result, fixed );
        std::vector< std::pair< index_t, index_t > > expected;
        for( std::size_t k = 0; k < outputs.size(); k++ )
        {
            // ASSERT_NE leaves this helper only. The caller goes on.
            ASSERT_NE( outputs[k], NO_ID ) << "fixed vertex " << fixed[k];
            // The modulo closes the chain from the last fixed vertex back to the first.
            expected.emplace_back( outputs[k], outputs[( k + 1 ) % outputs.size()] );
        }
        // Sorted, as the comparison below expects border_edges to list its pairs in sorted order.
        std::sort( expected.begin(), expected.end() );
        EXPECT_EQ( test::border_edges( *stitched.mesh ), expected );
    }

    test::SurfaceCheckOptions stitched_checks()
    {
        test::SurfaceCheckOptions options;
        // The stitched surfaces must also pass the manifold edge check.
        options.check_manifold_edges = true;
        return options;
    }

    TEST( FrontalRemesh, unit_square_in_the_plane_is_covered_by_counter_clockwise_triangles_of_the_target_size )
    {
        // All 16 border vertices are fixed, so every border edge already has the target length
        // 0.25.
        const auto fixed = every_nth_border_vertex( 4, 1 );
        test::FrontalFixture< 2 > fixture{ unit_square_grid< 2 >( 4, flat ), fixed,
            0.25 };
        const auto result = run( fixture );
        const auto& mesh = *result.mesh;
        ASSERT_GT( mesh.nb_polygons(), 0u );
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            // A positive z in the area vector means the triangle runs counter-clockwise seen from
            // +z.
            const auto normal = test::area_vector( test::flat_triangle( mesh, p ) );
            EXPECT_GT( normal[2], 0. ) << "triangle " << p;
        }
        const auto stitched = test::stitch( result );
        // Output triangles plus hole pieces must cover the unit square's area of 1.
        EXPECT_NEAR( stitched.output_area + stitched.hole_area, 1., 1e-9 );
        const auto quality = test::mesh_quality( mesh, 0.25 );
        // Every edge must lie within [0.125, 0.5], half to twice the target.
        EXPECT_GE( quality.min_edge, 0.5 * 0.25 );
        EXPECT_LE( quality.max_edge, 2 * 0.25 );
        EXPECT_TRUE(
            test::is_valid_triangulated_surface( *stitched.mesh, stitched_checks() ) );
        expect_border_is_fixed_chain( stitched, result, fixed );
    }

    TEST( FrontalRemesh, unit_square_in_space_keeps_every_output_vertex_on_the_input_plane )
    {
        const auto fixed = every_nth_border_vertex( 4, 1 );
        for( const auto& [name, place] :
            { std::pair< std::string, Placement >{ "flat", flat },
                { "tilted", tilted } } )
        {
            SCOPED_TRACE( name );
            test::FrontalFixture< 3 > fixture{ unit_square_grid< 3 >( 4, place ),
                fixed, 0.25 };
            const auto result = run( fixture );
            const auto& mesh = *result.mesh;
            ASSERT_GT( mesh.nb_polygons(), 0u );
            // The plane of the square: origin place(0, 0), axes place(1, 0)
            // and place(0, 1) from it.
            const auto origin = place( 0, 0 );
            // A rotation keeps lengths and right angles, so u and v are unit and orthogonal in
            // both placements. dot(offset, u) and dot(offset, v) are then the square's own
            // coordinates, expected in [0, 1].
            const auto u = test::difference( place( 1, 0 ), origin );
            const auto v = test::difference( place( 0, 1 ), origin );
            const auto normal = test::cross( u, v );
            const auto dot = []( const std::array< double, 3 >& a,
                                 const std::array< double, 3 >& b ) {
                return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
            };
            for( index_t o = 0; o < mesh.nb_vertices(); o++ )
            {
                const auto offset =
                    test::difference( test::coordinates( mesh.point( o ) ), origin );
                // A zero dot with the normal means the vertex lies on the input plane, within
                // 1e-9.
                EXPECT_NEAR( dot( offset, normal ), 0., 1e-9 ) << "vertex " << o;
                EXPECT_GE( dot( offset, u ), -1e-9 );
                EXPECT_LE( dot( offset, u ), 1 + 1e-9 );
                EXPECT_GE( dot( offset, v ), -1e-9 );
                EXPECT_LE( dot( offset, v ), 1 + 1e-9 );
            }
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                // Triangles must face the same way as the rotated +z.
                EXPECT_GT(
                    dot( test::area_vector( test::flat_triangle( mesh, p ) ), normal ),
                    0. )
                    << "triangle " << p;
            }
            const auto stitched = test::stitch( result );
            EXPECT_NEAR( stitched.output_area + stitched.hole_area, 1., 1e-9 );
            EXPECT_TRUE( test::is_valid_triangulated_surface(
                *stitched.mesh, stitched_checks() ) );
            expect_border_is_fixed_chain( stitched, result, fixed );
        }
    }

    /// The regular octahedron with vertices on the unit axes, triangles
    /// facing outwards.
    test::EditableSurface< 3 > octahedron()
    {
        test::initialize_surface_meshes();
        // The triangles face outward. For example, (0, 1, 4) has area vector (1, 1, 1)/2, pointing
        // away from the centre.
        return test::make_surface< 3 >( { { 1, 0, 0 }, { 0, 1, 0 }, { -1, 0, 0 },
                                            { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } },
            { { 0, 1, 4 }, { 1, 2, 4 }, { 2, 3, 4 }, { 3, 0, 4 }, { 1, 0, 5 },
                { 2, 1, 5 }, { 3, 2, 5 }, { 0, 3, 5 } } );
    }

    TEST( FrontalRemesh, closed_octahedron_starts_from_a_seed_triangle_and_ends_covered )
    {
        // The surface is closed and has no fixed vertex, so initialize_queue must start from a
        // seed triangle.
        test::FrontalFixture< 3 > fixture{ octahedron(), {}, 0.5 };
        auto& state = fixture.state();
        fixture.prepare();
        state.initialize_queue();
        // The three entries are the edges of the seed triangle, polygon 0.
        ASSERT_EQ( state.front.size(), 3u );
        ASSERT_EQ( state.element_vertices_.size(), 3u );
        const auto seed = fixture.surface.mesh->polygon_vertices( 0 );
        // Element e runs along polygon 0's edge e in reverse, from seed[e + 1] to seed[e]. Each
        // seed edge is listed by its own element only.
        EXPECT_EQ( state.element_vertices_[0], std::make_pair( seed[1], seed[0] ) );
        EXPECT_EQ( state.element_vertices_[1], std::make_pair( seed[2], seed[1] ) );
        EXPECT_EQ( state.element_vertices_[2], std::make_pair( seed[0], seed[2] ) );
        for( index_t e = 0; e < 3; e++ )
        {
            // One side of each element already has triangle 0 and the other side has none.
            EXPECT_EQ( state.element_triangles[e], std::make_pair( index_t{ 0 }, NO_ID ) );
            EXPECT_EQ( state.edge_info->value( 0 )[e].size(), 1u );
            EXPECT_EQ( state.edge_info->value( 0 )[e][0], e );
        }
        // Seed elements are of kind 1.
        EXPECT_EQ( state.front.top().kind, 1u );
        // advance_front runs until the front is empty, and finish then gathers the output.
        state.advance_front();
        const auto result = state.finish();
        ASSERT_GT( result.mesh->nb_polygons(), 1u );
        // Every macro polygon still active must be covered.
        for( index_t p = 0; p < fixture.surface.mesh->nb_polygons(); p++ )
        {
            if( state.modifier->is_polygon_active( p ) )
            {
                EXPECT_TRUE( state.is_covered( p ) ) << "polygon " << p;
            }
        }
        const auto stitched = test::stitch( result );
        EXPECT_TRUE(
            test::is_valid_triangulated_surface( *stitched.mesh, stitched_checks() ) );
        // A closed input gives a stitched output with no border.
        EXPECT_TRUE( test::border_edges( *stitched.mesh ).empty() );
    }

    TEST( FrontalRemesh, working_attributes_hold_the_grown_macro_surface_without_moving )
    {
        // The cuts multiply the polygons and vertices of the macro surface
        // many times over (here 3200 polygons remeshed to 1000 to 1600
        // triangles). The room reserved at the start must hold them all,
        // since growing past it copies every record into a block twice the
        // size while the old block is still held.
        for( const double size : { 1.5, 1.8, 2.2 } )
        {
            SCOPED_TRACE( size );
            // A 40 x 40 grid holds 3200 polygons.
            test::FrontalFixture< 3 > fixture{ test::flat_grid< 3 >( 40, 40 ), {}, size };
            auto& state = fixture.state();
            fixture.prepare();
            // The capacities are read after prepare, before any cut, so the checks below show that
            // no growth happened.
            const auto edge_room = state.edge_info->capacity();
            const auto vertex_room = state.vertex_info->capacity();
            state.initialize_queue();
            state.advance_front();
            const auto& macro = *fixture.surface.mesh;
            // The macro surface has grown more than fivefold through the cuts.
            EXPECT_GT( macro.nb_polygons(), 5 * 3200u );
            EXPECT_EQ( state.edge_info->capacity(), edge_room );
            EXPECT_EQ( state.vertex_info->capacity(), vertex_room );
            EXPECT_LE( macro.nb_polygons(), edge_room );
            EXPECT_LE( macro.nb_vertices(), vertex_room );
        }
    }

    TEST( FrontalRemesh, replaced_polygons_keep_no_element_record )
    {
        // A cut copies the element lists of the edges it replaces to the new
        // edges; the replaced polygons are never reached again, so their
        // records are released rather than left in the pool.
        for( const double size : { 1.5, 2.2 } )
        {
            SCOPED_TRACE( size );
            test::FrontalFixture< 3 > fixture{ test::flat_grid< 3 >( 40, 40 ), {}, size };
            auto& state = fixture.state();
            fixture.prepare();
            state.initialize_queue();
            state.advance_front();
            const auto& macro = *fixture.surface.mesh;
            index_t replaced{ 0 };
            index_t replaced_with_record{ 0 };
            index_t live_with_record{ 0 };
            for( index_t p = 0; p < macro.nb_polygons(); p++ )
            {
                // A polygon whose record is not empty lists at least one element.
                const auto listing = !state.edge_info->value( p ).empty();
                if( state.modifier->is_polygon_active( p ) )
                {
                    live_with_record += listing ? 1 : 0;
                    continue;
                }
                replaced++;
                replaced_with_record += listing ? 1 : 0;
            }
            EXPECT_GT( replaced, 0u );
            EXPECT_EQ( replaced_with_record, 0u );
            // The pool holds a record for exactly the live polygons that list an element.
            EXPECT_EQ( state.edge_info->nb_records(), live_with_record );
        }
    }

    TEST( FrontalFront, disc_with_four_fixed_border_vertices_gives_four_border_elements )
    {
        test::initialize_surface_meshes();
        // The fan is closed. Its ring vertices run 1 to 8, and every other one is fixed.
        auto mesh = test::triangle_fan< 3 >( 8, true );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        test::FrontalFixture< 3 > fixture{ { std::move( mesh ), std::move( builder ) },
            { 1, 3, 5, 7 } };
        auto& state = fixture.state();
        fixture.prepare();
        state.initialize_queue();
        ASSERT_EQ( state.front.size(), 4u );
        ASSERT_EQ( state.element_vertices_.size(), 4u );
        // The front is copied so that draining it leaves the state's queue intact.
        auto queue = state.front;
        while( !queue.empty() )
        {
            EXPECT_EQ( queue.top().kind, 0u );
            queue.pop();
        }
        const auto& surface = *fixture.surface.mesh;
        for( index_t e = 0; e < 4; e++ )
        {
            const auto [v0, v1] = state.element_vertices_[e];
            EXPECT_EQ( state.element_triangles[e], std::make_pair( NO_ID, NO_ID ) );
            // Each stretch is two ring edges, both listing the element.
            const auto middle = v0 % 8 + 1;
            EXPECT_EQ( v1, middle % 8 + 1 );
            for( const auto& [from, to] :
                { std::pair{ v0, middle }, std::pair{ middle, v1 } } )
            {
                const auto edge = surface.polygon_edge_from_vertices( from, to ).value();
                ASSERT_TRUE( surface.is_edge_on_border( edge ) );
                EXPECT_TRUE( state.edge_info_holds( edge, e ) );
            }
        }
        // No seed triangle on a surface with border elements.
        EXPECT_EQ( fixture.remesher->output().mesh->nb_polygons(), 0u );
    }

    TEST( FrontalFront, border_stretch_of_at_most_10000_edges )
    {
        // 10000 edges is still accepted. One more must throw.
        for( const index_t nb_edges : { 10000u, 10001u } )
        {
            SCOPED_TRACE( nb_edges );
            test::initialize_surface_meshes();
            // An open fan: the ring from 1 to nb_edges + 1 is one stretch.
            auto mesh = test::triangle_fan< 2 >( nb_edges, false );
            auto builder = TriangulatedSurfaceBuilder< 2 >::create( *mesh );
            test::FrontalFixture< 2 > fixture{ { std::move( mesh ), std::move( builder ) },
                { 0, 1, nb_edges + 1 } };
            fixture.prepare();
            if( nb_edges <= 10000 )
            {
                fixture.state().initialize_queue();
                EXPECT_EQ( fixture.state().front.size(), 3u );
                continue;
            }
            try
            {
                fixture.state().initialize_queue();
                // Reached only if initialize_queue returns without throwing.
                ADD_FAILURE() << "no exception";
            }
            catch( const OpenOrvaneException& exception )
            {
                // The message is compared in full.
                EXPECT_EQ( std::string{ exception.what() },
                    "[Frontal::initialize_queue] macro edge too long" );
            }
        }
    }

    TEST( FrontalCycles, figure_eight_of_open_elements_gives_two_cycles )
    {
        // The 4 x 2 grid has 5 vertices per row. 6 = (1, 1), 1 = (1, 0), 2 = (2, 0), 8 = (3, 1),
        // 13 = (3, 2), 12 = (2, 2).
        test::FrontalFixture< 2 > fixture{ test::flat_grid< 2 >( 4, 2 ) };
        fixture.prepare();
        // Two counter-clockwise squares of single-edge elements meeting at
        // vertex 7 = (2, 1).
        for( const auto& [from, to] : std::vector< std::pair< index_t, index_t > >{
                 { 7, 6 }, { 6, 1 }, { 1, 2 }, { 2, 7 }, { 7, 8 }, { 8, 13 },
                 { 13, 12 }, { 12, 7 } } )
        {
            // Elements get ids 0 to 7 in this order.
            fixture.add_element( { from, to } );
        }
        const auto cycles = fixture.state().macro_edges_cycles();
        ASSERT_EQ( cycles.size(), 2u );
        // Each cycle lists its element ids starting from the lowest, and the cycles follow that
        // order.
        EXPECT_EQ( cycles[0], ( std::vector< index_t >{ 0, 1, 2, 3 } ) );
        EXPECT_EQ( cycles[1], ( std::vector< index_t >{ 4, 5, 6, 7 } ) );
        // Closing the first square leaves one cycle.
        for( index_t e = 0; e < 4; e++ )
        {
            // Giving the second triangle removes these elements from the cycle search.
            fixture.state().element_triangles[e].second = 0;
        }
        const auto left = fixture.state().macro_edges_cycles();
        ASSERT_EQ( left.size(), 1u );
        EXPECT_EQ( left[0], ( std::vector< index_t >{ 4, 5, 6, 7 } ) );
    }

    /// A plane remesher that counts its candidate searches.
    class CountingRemesher final : public FrontalRemesher< 2 >
    {
    public:
        using FrontalRemesher< 2 >::FrontalRemesher;

        std::optional< std::vector< SurfacePathCrossing > > find_macro_path(
            const FrontalQueueElement< 2 >&, index_t a, index_t b ) override
        {
            // Paths are found along the macro edge from a to b.
            PropagateAlongSurfaceMacroEdge2D walker{ state().macro, a, b, state() };
            return walker.find_path();
        }

        std::vector< SurfaceCut< 2 > > determine_cuts(
            index_t a, index_t b, absl::Span< const SurfacePathCrossing > path ) override
        {
            return orvane::determine_cuts< 2 >( state().macro, a, b, path );
        }

        std::vector< index_t > crossings_off_segment(
            index_t, index_t, absl::Span< const SurfaceCut< 2 > >, double ) override
        {
            // No crossing is ever reported off the segment.
            return {};
        }

        std::optional< FrontalCandidate< 2 > > candidate_point(
            const FrontalQueueElement< 2 >& element, const Point< 2 >& query ) override
        {
            searches++;
            // Each candidate search is counted before it is delegated to frontal_candidate_point.
            return frontal_candidate_point< 2 >( state(), element, query );
        }

        bool is_well_oriented(
            const FrontalQueueElement< 2 >&, const Point< 2 >&, index_t ) override
        {
            // Every candidate passes the orientation test.
            return true;
        }

        index_t searches{ 0 };
    };

    TEST( FrontalLoop, queued_element_closed_meanwhile_is_dropped )
    {
        auto surface = unit_square_grid< 2 >( 4, flat );
        const auto fixed = every_nth_border_vertex( 4, 1 );
        const ConstantMetric< 2 > metric{ 0.25 };
        CountingRemesher remesher{ *surface.mesh, *surface.builder, metric, fixed };
        auto& state = remesher.state();
        state.prepare_macro_surface();
        state.create_macro_attributes();
        state.initialize_queue();
        // The 4 x 4 grid with its whole border fixed gives one element per border edge: 16.
        ASSERT_EQ( state.element_vertices_.size(), 16u );
        const auto queue = [&]( index_t element ) {
            const auto [v0, v1] = state.element_vertices( element );
            state.front.emplace( *surface.mesh, metric, v0, v1, 0, element );
        };
        // The front is emptied so that only the elements queued by hand are processed.
        while( !state.front.empty() )
        {
            state.front.pop();
        }
        // Element 0 is marked closed before it is popped. advance_front must drop it without a
        // candidate search.
        state.element_triangles[0].second = 0;
        queue( 0 );
        state.advance_front();
        EXPECT_EQ( remesher.searches, 0u );
        queue( 1 );
        state.advance_front();
        // Element 1 is still open, so it is searched and ends with a second triangle.
        EXPECT_GE( remesher.searches, 1u );
        EXPECT_NE( state.element_triangles[1].second, NO_ID );
    }

    /// Expects the two results to be the same, vertex for vertex, triangle
    /// for triangle and hole piece for hole piece.
    template < index_t dimension >
    void expect_same_result(
        const FrontalResult< dimension >& first, const FrontalResult< dimension >& second )
    {
        const auto& a = *first.mesh;
        const auto& b = *second.mesh;
        // Vertex and polygon counts are asserted first, because the loops below index both meshes.
        ASSERT_EQ( a.nb_vertices(), b.nb_vertices() );
        ASSERT_EQ( a.nb_polygons(), b.nb_polygons() );
        for( index_t v = 0; v < a.nb_vertices(); v++ )
        {
            EXPECT_EQ( test::coordinates( a.point( v ) ),
                test::coordinates( b.point( v ) ) );
        }
        for( index_t p = 0; p < a.nb_polygons(); p++ )
        {
            EXPECT_EQ( a.polygon_vertices( p ), b.polygon_vertices( p ) );
        }
        EXPECT_EQ( first.created_vertices, second.created_vertices );
        ASSERT_EQ( first.holes.size(), second.holes.size() );
        for( std::size_t h = 0; h < first.holes.size(); h++ )
        {
            const auto& piece_a = first.holes[h];
            const auto& piece_b = second.holes[h];
            EXPECT_EQ( piece_a.macro_vertices, piece_b.macro_vertices );
            EXPECT_EQ( piece_a.element_chains, piece_b.element_chains );
            EXPECT_EQ( piece_a.collar_triangles, piece_b.collar_triangles );
            ASSERT_EQ( piece_a.mesh->nb_polygons(), piece_b.mesh->nb_polygons() );
            for( index_t p = 0; p < piece_a.mesh->nb_polygons(); p++ )
            {
                EXPECT_EQ( piece_a.mesh->polygon_vertices( p ),
                    piece_b.mesh->polygon_vertices( p ) );
            }
        }
    }

    TEST( FrontalRemesh, two_runs_give_identical_output )
    {
        const auto fixed = every_nth_border_vertex( 10, 1 );
        // Each call builds a new surface and fixture, so the two runs share no state.
        const auto remesh_once = [&] {
            test::FrontalFixture< 3 > fixture{ unit_square_grid< 3 >( 10, wavy ),
                fixed, 0.12 };
            return run( fixture );
        };
        expect_same_result( remesh_once(), remesh_once() );
    }

    /// Remeshes the surface as given, and again with the replaced macro
    /// polygons deleted from the first element on, each time the macro
    /// surface has doubled: the results must not differ.
    template < index_t dimension >
    void expect_compaction_changes_nothing(
        const std::function< test::EditableSurface< dimension >() >& surface,
        const std::vector< index_t >& fixed,
        double size )
    {
        test::FrontalFixture< dimension > usual{ surface(), fixed, size };
        const auto expected = run( usual );
        ASSERT_GT( usual.surface.mesh->nb_polygons(), 0u );
        // The usual run stays below min_compaction_size, so it never compacts. The second run sets
        // it to 1 and compacts from the first element on.
        ASSERT_LT( usual.surface.mesh->nb_polygons(), usual.state().min_compaction_size )
            << "the usual run compacts too";

        test::FrontalFixture< dimension > compacted{ surface(), fixed, size };
        compacted.state().min_compaction_size = 1;
        const auto result = run( compacted );
        // Compactions ran: fewer polygons are left than without them.
        EXPECT_LT( compacted.surface.mesh->nb_polygons(),
            usual.surface.mesh->nb_polygons() );
        expect_same_result( expected, result );
    }

    TEST( FrontalRemesh, deleting_replaced_macro_polygons_between_elements_changes_no_output )
    {
        // Sizes where the front closes everywhere and where it leaves hole
        // pieces, whose polygons are gathered after the last compaction.
        const auto fixed10 = every_nth_border_vertex( 10, 1 );
        expect_compaction_changes_nothing< 3 >(
            [] { return unit_square_grid< 3 >( 10, wavy ); }, fixed10, 0.12 );
        constexpr index_t n = 30;
        for( const index_t step : { 2u, 5u } )
        {
            SCOPED_TRACE( step );
            // For n = 30, step 2 gives size 1/15 and step 5 gives size 1/6.
            expect_compaction_changes_nothing< 3 >(
                [] { return unit_square_grid< 3 >( n, wavy ); },
                every_nth_border_vertex( n, step ), double( step ) / n );
        }
        expect_compaction_changes_nothing< 2 >(
            [] { return unit_square_grid< 2 >( 12, flat ); },
            every_nth_border_vertex( 12, 2 ), 1. / 6 );
        // No fixed vertex: the front grows from a seed triangle.
        expect_compaction_changes_nothing< 3 >(
            [] { return test::flat_grid< 3 >( 12, 12 ); }, {}, 1.7 );
    }

    TEST( FrontalRemesh, wavy_surface_gives_a_manifold_surface_of_the_target_size )
    {
        // 30 x 30 squares, 1800 input triangles, to stay short under the
        // sanitizers; the benchmark remeshes a finer one.
        constexpr index_t n = 30;
        for( const index_t step : { 2u, 3u, 5u } )
        {
            // The target equals each gap between fixed border vertices. Step 3 gives 3/30 = 0.1.
            const auto target = double( step ) / n;
            SCOPED_TRACE( "target " + std::to_string( target ) );
            const auto fixed = every_nth_border_vertex( n, step );
            test::FrontalFixture< 3 > fixture{ unit_square_grid< 3 >( n, wavy ), fixed,
                target };
            const auto result = run( fixture );
            const auto& mesh = *result.mesh;
            ASSERT_GT( mesh.nb_polygons(), 0u );
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                const auto t = test::flat_triangle( mesh, p );
                // The wavy z depends on x and y only, so the centroid's x and y locate the normal
                // under the triangle.
                const auto x = ( t[0][0] + t[1][0] + t[2][0] ) / 3;
                const auto y = ( t[0][1] + t[1][1] + t[2][1] ) / 3;
                const auto normal = wavy_normal( x, y );
                const auto face = test::area_vector( t );
                EXPECT_GT( face[0] * normal[0] + face[1] * normal[1]
                               + face[2] * normal[2],
                    0. )
                    << "triangle " << p << " is inverted";
            }
            const auto stitched = test::stitch( result );
            EXPECT_TRUE( test::is_valid_triangulated_surface(
                *stitched.mesh, stitched_checks() ) );
            expect_border_is_fixed_chain( stitched, result, fixed );
            const auto total = stitched.output_area + stitched.hole_area;
            // Hole pieces may cover less than 5% of the area.
            EXPECT_LT( stitched.hole_area, 0.05 * total );
            const auto quality = test::mesh_quality( mesh, target );
            Logger::log_info( "Frontal remesh of a wavy surface at ", target, ": ",
                mesh.nb_polygons(), " triangles, ", result.holes.size(),
                " hole pieces (", 100 * stitched.hole_area / total,
                "% of the area), ", 100 * quality.share_in_range,
                "% of edges within [L/sqrt2, L sqrt2], min angle ",
                quality.min_angle, " deg, mean 2r/R ", quality.mean_radius_ratio,
                ", edges from ", quality.min_edge, " to ", quality.max_edge );
            EXPECT_GT( quality.min_angle, 5. );
            // The stricter size and shape checks apply only at the finest target.
            if( step == 2 )
            {
                // Several edges per wave: the front follows the size. At the
                // coarser sizes the sides bend with the waves and the apex
                // moves onto them.
                EXPECT_GT( quality.share_in_range, 0.8 );
                EXPECT_GT( quality.mean_radius_ratio, 0.85 );
            }
        }
    }

    TEST( FrontalRemesh, coarse_wavy_surface_lays_no_side_far_shorter_than_the_metric )
    {
        // 20 x 20 squares at sizes up to 0.3: the sides bend with the waves,
        // apexes move onto them and front vertices end up a hair apart. A
        // vertex a few 1e-5 from an end of the element was once snapped to,
        // and the front then laid a run of triangles halving down to that
        // length. Every fixed border edge has the target length here, so
        // nothing forces a short side.
        constexpr index_t n = 20;
        for( const index_t step : { 2u, 4u, 6u } )
        {
            // Targets 0.1, 0.2 and 0.3.
            const auto target = double( step ) / n;
            SCOPED_TRACE( "target " + std::to_string( target ) );
            const auto fixed = every_nth_border_vertex( n, step );
            test::FrontalFixture< 3 > fixture{ unit_square_grid< 3 >( n, wavy ), fixed,
                target };
            const auto result = run( fixture );
            const auto stitched = test::stitch( result );
            EXPECT_TRUE( test::is_valid_triangulated_surface(
                *stitched.mesh, stitched_checks() ) );
            expect_border_is_fixed_chain( stitched, result, fixed );
            const auto quality = test::mesh_quality( *result.mesh, target );
            // No edge may be shorter than 15% of the target.
            EXPECT_GT( quality.min_edge, 0.15 * target );
            EXPECT_GT( quality.min_angle, 3. );
        }
    }
} // namespace

namespace
{
    TEST( FrontalHoles, open_border_front_becomes_one_piece_seeded_from_the_border_polygons )
    {
        // A 2 x 2 grid with every border vertex fixed: eight one-edge border
        // elements around the free centre 4, none of them closed.
        test::FrontalFixture< 2 > fixture{ test::flat_grid< 2 >( 2, 2 ),
            { 0, 1, 2, 5, 8, 7, 6, 3 } };
        auto& state = fixture.state();
        fixture.prepare();
        state.initialize_queue();
        ASSERT_EQ( state.element_vertices_.size(), 8u );
        const auto cycles = state.macro_edges_cycles();
        ASSERT_EQ( cycles.size(), 1u );
        ASSERT_EQ( cycles[0].size(), 8u );
        // finish runs without advance_front. No triangle is made, so the whole surface goes into
        // hole pieces.
        auto result = state.finish();
        EXPECT_EQ( result.mesh->nb_polygons(), 0u );
        ASSERT_EQ( result.holes.size(), 1u );
        const auto& piece = result.holes[0];
        // All 8 triangles of the 2 x 2 grid.
        EXPECT_EQ( piece.mesh->nb_polygons(), 8u );
        EXPECT_TRUE( piece.collar_triangles.empty() );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *piece.mesh ) );
        // The piece holds all 9 grid vertices. Only the free centre, 4, has no output vertex, and
        // each vertex keeps its macro coordinates.
        ASSERT_EQ( piece.macro_vertices.size(), 9u );
        for( index_t v = 0; v < 9; v++ )
        {
            const auto macro_vertex = piece.macro_vertices[v];
            EXPECT_EQ( piece.output_vertices[v] == NO_ID, macro_vertex == 4 )
                << "piece vertex " << v;
            EXPECT_EQ( test::coordinates( piece.mesh->point( v ) ),
                test::coordinates( fixture.surface.mesh->point( macro_vertex ) ) );
        }
        // One chain per element of the cycle, from its v1 back to its v0.
        ASSERT_EQ( piece.element_chains.size(), 8u );
        for( std::size_t c = 0; c < 8; c++ )
        {
            const auto& chain = piece.element_chains[c];
            // Each element spans one grid edge, so each chain holds 2 vertices.
            ASSERT_EQ( chain.size(), 2u );
            const auto [v0, v1] = state.element_vertices_[cycles[0][c]];
            EXPECT_EQ( piece.macro_vertices[chain.front()], v1 );
            EXPECT_EQ( piece.macro_vertices[chain.back()], v0 );
        }
        // The polygons are taken: the same cycle yields no second piece.
        EXPECT_FALSE( state.make_hole_piece( cycles[0] ) );
    }

    TEST( FrontalHoles, apex_retries_beyond_the_bound_build_nothing )
    {
        const auto fixed = every_nth_border_vertex( 4, 1 );
        test::FrontalFixture< 2 > fixture{ unit_square_grid< 2 >( 4, flat ), fixed,
            0.25 };
        auto& state = fixture.state();
        fixture.prepare();
        state.initialize_queue();
        // A border element, since the whole border is fixed.
        auto element = state.front.top();
        const auto candidate =
            fixture.remesher->candidate_point( element, ( element.p0 + element.p1 ) / 2. );
        ASSERT_TRUE( candidate );
        // The apex is the macro vertex at the candidate point.
        element.apex = state.macro_vertex_at_point( *candidate );
        FrontEdgeMidpoint< 2 > midpoint{ ( element.p0 + element.p1 ) / 2. };
        const auto nb_elements = state.element_vertices_.size();
        // At the depth bound the attempt builds nothing. The attempts bound is tested next with
        // the depth reset.
        state.apex_retry_depth = FrontalRemesher< 2 >::Impl::MAX_APEX_RETRY_DEPTH;
        EXPECT_FALSE( state.process_macro_triangle( element, 0.01, midpoint ) );
        state.apex_retry_depth = 0;
        state.apex_attempts = FrontalRemesher< 2 >::Impl::MAX_APEX_ATTEMPTS;
        EXPECT_FALSE( state.process_macro_triangle( element, 0.01, midpoint ) );
        // Neither refused attempt added an element or an output triangle.
        EXPECT_EQ( state.element_vertices_.size(), nb_elements );
        EXPECT_EQ( fixture.remesher->output().mesh->nb_polygons(), 0u );
        // Within the bounds the same attempt builds the triangle.
        state.apex_attempts = 0;
        // Both counters are now 0, and the same call builds one triangle.
        EXPECT_TRUE( state.process_macro_triangle( element, 0.01, midpoint ) );
        EXPECT_EQ( fixture.remesher->output().mesh->nb_polygons(), 1u );
    }

    /// Part of a planar strip between two lines 1e-6 to 3e-6 apart, cut
    /// into needles fanning out of vertex 7, after a side 0 -> 9 ran along
    /// it through vertex 8: 8 lies within 1e-7 of the segment 0 -> 9, in
    /// the flat triangle (0, 9, 8), and 0 within 1e-7 of the edges 7 -> 8
    /// and 7 -> 9.
    test::EditableSurface< 3 > needle_strip()
    {
        const std::vector< std::array< double, 3 > > points{
            { 0.376225702467217, 0.325648878109306, 0.483745440144753 },
            { 0.382007703457513, 0.333690135593871, 0.484710049581238 },
            { 0.376225226818511, 0.325649546825088, 0.483742719557907 },
            { 0.370803053165414, 0.318109172787876, 0.482837231934167 },
            { 0.368790087877887, 0.315309832124337, 0.482501072439564 },
            { 0.359701985403505, 0.302671415074335, 0.480983385098597 },
            { 0.376537732373345, 0.326084134302901, 0.483794907099353 },
            { 0.370801086256848, 0.318104649774559, 0.482840453100543 },
            { 0.37916597361345, 0.329738457955783, 0.484235113934383 },
            { 0.38200752357516, 0.333690388538517, 0.484709020606533 },
            { 0.383498957089055, 0.335764713899429, 0.484957578313042 },
            { 0.383407653776757, 0.335637747603368, 0.484942320731229 },
            { 0.383988087924976, 0.336445010063021, 0.485039095348583 },
            { 0.348249239286682, 0.286744594024483, 0.479070808975054 },
            { 0.348248255832398, 0.286742332517825, 0.479072419558242 },
            { 0.368790787804021, 0.315308848198749, 0.482505075631566 } };
        const std::vector< std::array< index_t, 3 > > triangles{ { 8, 7, 0 },
            { 7, 8, 9 }, { 0, 9, 8 }, { 9, 0, 1 }, { 10, 9, 1 }, { 9, 10, 11 },
            { 11, 12, 9 }, { 9, 6, 7 }, { 6, 2, 7 }, { 2, 3, 7 }, { 3, 4, 7 },
            { 4, 5, 7 }, { 5, 13, 7 }, { 14, 7, 13 }, { 15, 7, 14 } };
        return test::make_surface< 3 >( points, triangles );
    }

    TEST( FrontalRemesh, side_across_a_strip_of_needles_is_kept_when_its_cut_points_cannot_merge )
    {
        // No fixed vertex. Elements are added by hand.
        test::FrontalFixture< 3 > fixture{ needle_strip(), {}, 0.01 };
        auto& state = fixture.state();
        fixture.prepare();
        const auto& macro = *fixture.surface.mesh;
        ASSERT_EQ( macro.nb_vertices(), 16u );
        // This side runs 0 → 8 → 9 along the strip.
        fixture.add_element( { 0, 8, 9 } );
        // This front runs 9 → 6 → 2. Its queue entry is the element processed below.
        const auto front = fixture.add_element( { 9, 6, 2 } );
        // The output of vertex 0 is taken before the cut, to compare after a possible merge.
        const auto output_of_0 = state.vertex_info->value( 0 );
        // The triangle over the front edge 9 -> 2 with apex 0: its side 0 -> 2
        // crosses the needles 7 -> 8, 7 -> 9 and 7 -> 6. The cut points on
        // the first two lie within 1e-6 of 0 and of each other, but the
        // three cannot become one vertex: vertex 8 would be left inside the
        // flat triangle that the merge closes.
        auto element = fixture.queue_element( front );
        element.apex = 0;
        FrontEdgeMidpoint< 3 > midpoint{ ( element.p0 + element.p1 ) / 2. };
        // The id the new side takes if one is made.
        const auto next_id = static_cast< index_t >( state.element_vertices_.size() );
        // Lays the side from apex 0 to end 2, with the tolerance 1e-3 as passed.
        const auto side = state.process_macro_edge( 0, 2, next_id, 1e-3, midpoint, element );
        ASSERT_TRUE( side );
        EXPECT_TRUE( side->new_element );
        EXPECT_FALSE( side->path_edges.empty() );
        // Vertex 0 may have merged with a cut point: its output vertex stays.
        EXPECT_EQ( state.vertex_info->value( side->v0 ), output_of_0 );
        // v1 follows vertex 2 through any merge.
        EXPECT_EQ( side->v1, state.updated_vertex( 2 ) );
        // The side is listed along a whole path from its start to its end.
        EXPECT_FALSE( state.macro_edge_path( side->v0, side->v1, next_id ).empty() );
        // After the cuts the macro surface must still be a valid surface.
        EXPECT_TRUE( test::is_valid_surface( macro ) );
    }
} // namespace
