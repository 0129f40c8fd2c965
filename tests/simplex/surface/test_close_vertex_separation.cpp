#include <algorithm>
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include <absl/types/span.h>
#include <oneapi/tbb/task_arena.h>

#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/model_library.hpp>
#include <openorvane/model/surface.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>

#include <simplex/simplex_brep_library.hpp>
#include <simplex/surface/close_vertex_separation.hpp>
#include <simplex/surface_crossings.hpp>

#include <tests/simplex/remeshing_fixtures.hpp>
#include <tests/support/brep_fixtures.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::test;

    /// Two fans of three triangles sharing the edge A-B, one in z = 0 and
    /// one tilted by 2.4e-6 radian about that edge, each around a vertex at
    /// the centre of its ring: the two centres are 8e-7 apart.
    struct TwoFans
    {
        BRep model;
        index_t flat_centre{ 3 };
        index_t tilted_centre{ 5 };
    };

    TwoFans two_fans_on_one_edge( const Vector< 3 >& shift = Vector< 3 >{} )
    {
        OpenOrvaneModelLibrary::initialize();
        SimplexBRepLibrary::initialize();
        TwoFans fans;
        BRepBuilder{ fans.model }.create_unique_vertices( 6 );
        const auto a = p3( 0, 0, 0 ) + shift;
        const auto b = p3( 1, 0, 0 ) + shift;
        const auto c0 = p3( 0.5, 1, 0 ) + shift;
        const auto c1 = p3( 0.5, 1, 2.4e-6 ) + shift;
        add_linked_surface( fans.model, { a, b, c0, ( a + b + c0 ) / 3. },
            { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } }, { 0, 1, 2, fans.flat_centre } );
        add_linked_surface( fans.model, { b, a, c1, ( a + b + c1 ) / 3. },
            { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } }, { 1, 0, 4, fans.tilted_centre } );
        return fans;
    }

    const Point< 3 >& unique_point( const BRep& model, index_t unique )
    {
        const auto& copy = model.component_mesh_vertices( unique ).front();
        return model.surface( copy.component_id.id() ).mesh().point( copy.vertex );
    }

    // Surfaces meeting at a grazing angle along a short line, remeshed and
    // smoothed one by one, put a vertex at the same ring centre: the vertex
    // cannot leave the pair by going to that centre, so it goes towards a
    // neighbour, staying within its surface and crossing nothing.
    TEST( CloseVertexSeparation, a_vertex_sharing_its_ring_centre_moves_towards_a_neighbour )
    {
        auto fans = two_fans_on_one_edge();
        auto& model = fans.model;
        ASSERT_LE( point_point_distance( unique_point( model, fans.flat_centre ),
                       unique_point( model, fans.tilted_centre ) ),
            GLOBAL_EPSILON );
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        EXPECT_EQ( internal::separate_close_vertices( model, modifier, nullptr ), 1 );
        modifier.clean();

        const auto& moved = unique_point( model, fans.tilted_centre );
        EXPECT_GT( point_point_distance( unique_point( model, fans.flat_centre ), moved ),
            GLOBAL_EPSILON );
        // Still on its tilted plane: z / y is the tilt's slope.
        EXPECT_NEAR( moved.value( 2 ), moved.value( 1 ) * 2.4e-6, 1e-12 );
        EXPECT_TRUE( internal::find_surface_crossings( model ).empty() );
    }

    // The close pairs are looked up in cells of the space: a pair is found
    // wherever it lies, across the border of two cells (the centres are
    // 8e-7 apart along z, from z = -4e-7 to 4e-7 when shifted down by
    // 4e-7), at negative coordinates, and among many points of the same x
    // and y (the fans stacked 1 apart along z, as layers of a cake).
    TEST( CloseVertexSeparation, close_pairs_are_found_wherever_they_lie )
    {
        struct Case
        {
            const char* name;
            Vector< 3 > shift;
            index_t nb_stacked;
        };
        for( const auto& [name, shift, nb_stacked] :
            { Case{ "at the origin", Vector< 3 >{}, 0 },
                Case{ "across a cell border", Vector< 3 >{ { 0, 0, -4e-7 } }, 0 },
                Case{ "at negative coordinates", Vector< 3 >{ { -3.25, -7.5, -4e-7 } }, 0 },
                Case{ "under a stack of fans", Vector< 3 >{}, 40 } } )
        {
            SCOPED_TRACE( name );
            auto fans = two_fans_on_one_edge( shift );
            auto& model = fans.model;
            for( index_t level = 1; level <= nb_stacked; level++ )
            {
                // Fans of their own unique vertices, far from every other.
                const auto first = BRepBuilder{ model }.create_unique_vertices( 4 );
                const Vector< 3 > up{ { 0, 0, static_cast< double >( level ) } };
                add_linked_surface( model,
                    { p3( 0, 0, 0 ) + up, p3( 1, 0, 0 ) + up, p3( 0.5, 1, 0 ) + up,
                        p3( 0.5, 1. / 3, 0 ) + up },
                    { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } },
                    { first, first + 1, first + 2, first + 3 } );
            }
            BRepBuilder builder{ model };
            BRepGeometricModifier modifier{ model, builder };
            EXPECT_EQ( internal::separate_close_vertices( model, modifier, nullptr ), 1 );
            modifier.clean();
            EXPECT_GT( point_point_distance( unique_point( model, fans.flat_centre ),
                           unique_point( model, fans.tilted_centre ) ),
                GLOBAL_EPSILON );
            EXPECT_TRUE( internal::find_surface_crossings( model ).empty() );
        }
    }

    // A surface remeshed on its own joins by a straight edge A-B two
    // vertices it shares with the line A-M-B that bounds another surface:
    // the edge passes through (or within 1e-6 of) the line's vertex M,
    // which the surface does not hold, and the surfaces meet there. The
    // edge is split at M, which the surface then holds.
    TEST( CloseVertexSeparation, an_edge_through_a_line_vertex_takes_that_vertex )
    {
        OpenOrvaneModelLibrary::initialize();
        SimplexBRepLibrary::initialize();
        for( const double lift : { 0., 5e-7 } )
        {
            SCOPED_TRACE( lift );
            BRep model;
            BRepBuilder{ model }.create_unique_vertices( 6 );
            const auto a = p3( 0, 0, 0 );
            const auto b = p3( 1, 0, 0 );
            const auto m = p3( 0.5, 0, lift );
            add_linked_line( model, { a, m, b }, { 0, 2, 1 } );
            // The surface the line bounds hangs below it.
            add_linked_surface( model, { a, m, b, p3( 0.5, 0.3, -1 ) },
                { { 0, 1, 3 }, { 1, 2, 3 } }, { 0, 2, 1, 5 } );
            const auto crossed = add_linked_surface( model,
                { a, b, p3( 0.5, 1, 0 ), p3( 0.5, -1, 0 ) }, { { 0, 1, 2 }, { 1, 0, 3 } },
                { 0, 1, 3, 4 } );
            if( lift == 0 )
            {
                ASSERT_FALSE( internal::find_surface_crossings( model ).empty() );
            }
            BRepBuilder builder{ model };
            BRepGeometricModifier modifier{ model, builder };
            EXPECT_EQ( internal::join_edges_to_line_vertices( model, modifier ), 1 );
            modifier.clean();

            EXPECT_TRUE( internal::find_surface_crossings( model ).empty() );
            const auto holders = model.component_mesh_vertices( 2 );
            EXPECT_TRUE( std::any_of( holders.begin(), holders.end(),
                [&crossed]( const ComponentMeshVertex& holder ) {
                    return holder.component_id.id() == crossed;
                } ) );
            EXPECT_EQ( model.surface( crossed ).mesh().nb_polygons(), 4 );
            EXPECT_EQ( model.nb_unique_vertices(), 6 );
            // Nothing left to join.
            BRepGeometricModifier again{ model, builder };
            EXPECT_EQ( internal::join_edges_to_line_vertices( model, again ), 0 );
        }
    }

    /// A flat grid of n x n squares, two triangles each, row by row, and
    /// one line A-M-B per listed square: A-B is the square's diagonal, an
    /// inner edge of the grid, and M its middle, which the surface does
    /// not hold.
    struct GridWithLines
    {
        BRep model;
        uuid surface;
    };

    GridWithLines grid_with_lines( index_t n, absl::Span< const index_t > squares )
    {
        GridWithLines grid;
        const auto nb_points = ( n + 1 ) * ( n + 1 );
        BRepBuilder{ grid.model }.create_unique_vertices( nb_points );
        std::vector< Point< 3 > > points;
        std::vector< index_t > uniques;
        for( index_t j = 0; j <= n; j++ )
        {
            for( index_t i = 0; i <= n; i++ )
            {
                points.push_back( p3( i, j, 0 ) );
                uniques.push_back( j * ( n + 1 ) + i );
            }
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for( index_t j = 0; j < n; j++ )
        {
            for( index_t i = 0; i < n; i++ )
            {
                const auto corner = j * ( n + 1 ) + i;
                triangles.push_back( { corner, corner + 1, corner + n + 2 } );
                triangles.push_back( { corner, corner + n + 2, corner + n + 1 } );
            }
        }
        grid.surface = add_linked_surface( grid.model, points, triangles, uniques );
        for( const auto square : squares )
        {
            const auto corner = ( square / n ) * ( n + 1 ) + square % n;
            const auto middle = BRepBuilder{ grid.model }.create_unique_vertices( 1 );
            add_linked_line( grid.model,
                { points[corner], ( points[corner] + points[corner + n + 2] ) / 2.,
                    points[corner + n + 2] },
                { corner, middle, corner + n + 2 } );
        }
        return grid;
    }

    // The polygons of a surface are looked at side by side, in windows, for
    // the next edge to join: edges near the first polygon, past the first
    // windows and at the last polygon are all joined, and the surface comes
    // out the same on one thread and on several.
    TEST( CloseVertexSeparation, edges_through_line_vertices_are_joined_anywhere_in_a_surface )
    {
        OpenOrvaneModelLibrary::initialize();
        SimplexBRepLibrary::initialize();
        constexpr index_t n = 50;
        const std::vector< index_t > squares{ 0, 1, 517, 1300, 1301, 2048, n * n - 1 };
        std::vector< std::vector< std::array< double, 3 > > > points( 2 );
        std::vector< std::vector< std::array< index_t, 3 > > > triangles( 2 );
        for( const int threads : { 1, 4 } )
        {
            SCOPED_TRACE( threads );
            auto grid = grid_with_lines( n, squares );
            tbb::task_arena arena{ threads };
            const auto joined = arena.execute( [&grid] {
                BRepBuilder builder{ grid.model };
                BRepGeometricModifier modifier{ grid.model, builder };
                const auto count = internal::join_edges_to_line_vertices( grid.model, modifier );
                modifier.clean();
                return count;
            } );
            EXPECT_EQ( joined, static_cast< index_t >( squares.size() ) );
            const auto& mesh = grid.model.surface( grid.surface ).mesh();
            EXPECT_EQ( mesh.nb_polygons(), 2 * n * n + 2 * squares.size() );
            const auto slot = threads == 1 ? 0 : 1;
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto& point = mesh.point( v );
                points[slot].push_back( { point.value( 0 ), point.value( 1 ), point.value( 2 ) } );
            }
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                triangles[slot].push_back( { mesh.polygon_vertex( { p, 0 } ),
                    mesh.polygon_vertex( { p, 1 } ), mesh.polygon_vertex( { p, 2 } ) } );
            }
        }
        EXPECT_EQ( points[0], points[1] );
        EXPECT_EQ( triangles[0], triangles[1] );
    }

    double surface_area( const SurfaceMesh< 3 >& mesh )
    {
        double area{ 0 };
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            const auto vertices = mesh.polygon_vertices( p );
            area += triangle_area( Triangle< 3 >{ mesh.point( vertices[0] ),
                mesh.point( vertices[1] ), mesh.point( vertices[2] ) } );
        }
        return area;
    }

    // Two surfaces meeting at a grazing angle hold the triangle A-B-C. The
    // second one gives it up by flipping one of its edges, and its first
    // edge, A-B, is the diagonal of a corner that is not convex (D lies
    // beyond A, a little above the plane): flipped, it would fold the
    // surface over itself, one new triangle facing down over the other
    // without crossing it, and the surface would cover part of its area
    // twice. That flip is refused and the next edge, B-C, across a convex
    // corner (E a little below the plane), is flipped instead.
    TEST( CloseVertexSeparation, a_twice_held_triangle_is_given_up_without_a_fold )
    {
        OpenOrvaneModelLibrary::initialize();
        SimplexBRepLibrary::initialize();
        BRep model;
        BRepBuilder{ model }.create_unique_vertices( 5 );
        const auto a = p3( 0, 0, 0 );
        const auto b = p3( 1, 0, 0 );
        const auto c = p3( 0.5, 1, 0 );
        const auto d = p3( -1, -0.1, 0.01 );
        const auto e = p3( 1.2, 1, -0.01 );
        add_linked_surface( model, { a, b, c }, { { 0, 1, 2 } }, { 0, 1, 2 } );
        const auto flipping = add_linked_surface( model, { a, b, c, d, e },
            { { 0, 1, 2 }, { 1, 0, 3 }, { 2, 1, 4 } }, { 0, 1, 2, 3, 4 } );
        ASSERT_FALSE( internal::find_surface_crossings( model ).empty() );
        const auto area = surface_area( model.surface( flipping ).mesh() );

        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        EXPECT_EQ( internal::split_twice_held_triangles( model, modifier ), 1 );
        modifier.clean();

        EXPECT_TRUE( internal::find_surface_crossings( model ).empty() );
        const auto& mesh = model.surface( flipping ).mesh();
        EXPECT_NEAR( surface_area( mesh ), area, 1e-3 * area );
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            SCOPED_TRACE( p );
            // Every triangle still faces up.
            EXPECT_GT( mesh.polygon_normal( p ).value().value( 2 ), 0. );
        }
    }
} // namespace
