#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/surface.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>

#include <simplex/repair/do_repair_intersection.hpp>
#include <simplex/repair/repair_brep_surfaces.hpp>

#include <tests/simplex/repair/repair_scenes.hpp>
#include <tests/support/brep_checks.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::test;

    Point< 3 > p3( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    /// The edge of the surface's active triangles joining the two points.
    std::optional< PolygonEdge > edge_between( internal::RepairBRepSurfaces& repair,
        const Surface< 3 >& surface,
        const Point< 3 >& a,
        const Point< 3 >& b )
    {
        const auto& mesh = surface.mesh();
        for( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            if( !repair.is_triangle_active( surface, t ) )
            {
                continue;
            }
            for( const local_index_t e : { 0, 1, 2 } )
            {
                const auto vertices = mesh.polygon_edge_vertices( { t, e } );
                const auto& p = mesh.point( vertices[0] );
                const auto& q = mesh.point( vertices[1] );
                if( ( p == a && q == b ) || ( p == b && q == a ) )
                {
                    return PolygonEdge{ t, e };
                }
            }
        }
        return std::nullopt;
    }

    TEST( DoRepairIntersection, a_crossing_removed_by_one_split_ends_after_one_iteration )
    {
        RepairScene scene{ RepairScene::tent_input(), RepairScene::tent_output(), {} };
        internal::RepairBRepSurfaces repair{ *scene.data };
        const auto& square = scene.output_surface( 0 );
        const auto& wall = scene.output_surface( 1 );
        const auto diagonal = edge_between( repair, square, p3( -1, -1, -0.5 ), p3( 1, 1, -0.5 ) );
        ASSERT_TRUE( diagonal );
        const auto nb_uniques = scene.output_model.nb_unique_vertices();
        internal::DoRepairIntersection operation{ repair, square, *diagonal, wall,
            internal::triangle_edges( 0 ) };
        const auto touched = operation.apply();
        EXPECT_EQ( touched, absl::flat_hash_set< uuid >{ square.id() } );
        // One split: one new unique vertex, on the tent.
        ASSERT_EQ( scene.output_model.nb_unique_vertices(), nb_uniques + 1 );
        const auto& split_vertex = scene.output_model.component_mesh_vertices( nb_uniques ).front();
        const auto& point = square.mesh().point( split_vertex.vertex );
        EXPECT_NEAR( point.value( 2 ), 0.5 - std::abs( point.value( 0 ) ), 1e-12 );
        EXPECT_TRUE( operation.first().edges.empty() );
        scene.data->output_modifier.delete_inactive_component_elements();
        EXPECT_EQ( nb_surface_crossings( scene.output_model ), 0u );
    }

    TEST( DoRepairIntersection, a_surface_facing_against_its_input_is_reported )
    {
        // The square faces down while the whole tent faces up: every split
        // of an inverted triangle makes inverted triangles again, so the
        // repair of inverted triangles, which runs before any crossing
        // split, gives up after its last allowed pop.
        auto output = RepairScene::tent_output();
        for( auto& triangle : output.surfaces[0] )
        {
            std::swap( triangle[1], triangle[2] );
        }
        RepairScene scene{ RepairScene::tent_input(), output, {} };
        internal::RepairBRepSurfaces repair{ *scene.data };
        const auto& square = scene.output_surface( 0 );
        const auto& wall = scene.output_surface( 1 );
        const auto diagonal = edge_between( repair, square, p3( -1, -1, -0.5 ), p3( 1, 1, -0.5 ) );
        ASSERT_TRUE( diagonal );
        ASSERT_TRUE( repair.inverted_triangle( square, *diagonal ) );
        internal::DoRepairIntersection operation{ repair, square, *diagonal, wall,
            internal::triangle_edges( 0 ) };
        try
        {
            (void) operation.apply();
            ADD_FAILURE() << "no failure";
        }
        catch( const OpenOrvaneException& error )
        {
            EXPECT_EQ( std::string{ error.what() },
                "[DoRepairIntersection::process_inverted_edges] Too many repair operations "
                "occurs" );
        }
        // The crossing list was not worked on.
        EXPECT_EQ( operation.first().edges.size(), 1u );
    }

    /// Surface m is the unit square A(0,0,0) B(1,0,0) C(1,1,0) D(0,1,0) cut
    /// by the diagonal A-C. The other surface holds A-C too: as a border
    /// edge of the triangle A C E (`fold` false), or, when `fold` is set, as
    /// an inner edge between A B C and A C D, the square's own triangles. The
    /// square's input triangle has its barycentre at B when `fold` is set,
    /// so that the first candidate point on m's side falls on an apex, and
    /// lies 0.2 below the square otherwise, so that a split toward it bends
    /// the square away from A C E.
    RepairScene shared_diagonal_scene( bool fold )
    {
        const auto e = p3( 0.5, 0.5, 1 );
        const std::vector< std::array< index_t, 3 > > other =
            fold ? std::vector< std::array< index_t, 3 > >{ { 0, 1, 2 }, { 0, 2, 3 } }
                 : std::vector< std::array< index_t, 3 > >{ { 0, 2, 4 } };
        SceneMeshes output{ { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 1, 1, 0 ), p3( 0, 1, 0 ) },
            { { { 0, 1, 2 }, { 0, 2, 3 } }, other }, {} };
        if( !fold )
        {
            output.points.push_back( e );
        }
        const double z = fold ? 0 : -0.2;
        SceneMeshes input{ { p3( 0.5, -0.5, z ), p3( 1.5, -0.5, z ), p3( 1, 1, z ), p3( 0, 0, 0 ),
                               p3( 1, 0, 0 ), p3( 1, 1, 0 ), e },
            { { { 0, 1, 2 } }, { { 3, 5, 6 } } }, {} };
        if( fold )
        {
            input.surfaces[1].push_back( { 3, 4, 5 } );
        }
        return RepairScene{ input, output, {} };
    }

    TEST( DoRepairIntersection, shared_edge_side_on_a_border_is_left_to_the_other_side )
    {
        auto scene = shared_diagonal_scene( false );
        internal::RepairBRepSurfaces repair{ *scene.data };
        const auto& square = scene.output_surface( 0 );
        const auto& triangle = scene.output_surface( 1 );
        const auto in_square = edge_between( repair, square, p3( 0, 0, 0 ), p3( 1, 1, 0 ) );
        const auto in_triangle = edge_between( repair, triangle, p3( 0, 0, 0 ), p3( 1, 1, 0 ) );
        ASSERT_TRUE( in_square && in_triangle );
        ASSERT_TRUE( triangle.mesh().is_edge_on_border( *in_triangle ) );
        // The border side comes first; the square's side cannot swap (the
        // triangle holds the edge on its border) and splits instead.
        internal::DoRepairIntersection operation{ repair, triangle, *in_triangle, square,
            { *in_square } };
        const auto touched = operation.repair_shared_edges();
        EXPECT_TRUE( touched.contains( square.id() ) );
        EXPECT_FALSE( edge_between( repair, square, p3( 0, 0, 0 ), p3( 1, 1, 0 ) ) );
        EXPECT_EQ( triangle.mesh().nb_polygons(), 1u );
    }

    TEST( DoRepairIntersection, shared_edge_side_stops_after_a_swap )
    {
        auto scene = shared_diagonal_scene( true );
        internal::RepairBRepSurfaces repair{ *scene.data };
        const auto& square = scene.output_surface( 0 );
        const auto& fold = scene.output_surface( 1 );
        // The square's half of A-C in its triangle A B C, whose apex is B.
        const auto& mesh = square.mesh();
        std::optional< PolygonEdge > in_square;
        for( const local_index_t e : { 0, 1, 2 } )
        {
            if( mesh.polygon_adjacent( { 0, e } ) )
            {
                in_square = PolygonEdge{ 0, e };
            }
        }
        ASSERT_TRUE( in_square );
        const auto in_fold = edge_between( repair, fold, p3( 0, 0, 0 ), p3( 1, 1, 0 ) );
        ASSERT_TRUE( in_fold );
        const auto nb_uniques = scene.output_model.nb_unique_vertices();
        internal::DoRepairIntersection operation{ repair, square, *in_square, fold, { *in_fold } };
        // The square's diagonal is swapped once; the swapped edge is not
        // touched again. The fold's side then splits its own copy of the
        // edge: one new unique vertex in all, and no unique vertex left
        // without component vertex by a split of the stale edge.
        const auto touched = operation.repair_shared_edges();
        EXPECT_TRUE( touched.contains( square.id() ) );
        ASSERT_EQ( scene.output_model.nb_unique_vertices(), nb_uniques + 1 );
        // The fold's split point is the barycentre of its input triangle
        // closest to the edge (both hold the edge's midpoint).
        const auto& split_vertex =
            scene.output_model.component_mesh_vertices( nb_uniques ).front();
        const auto& point = fold.mesh().point( split_vertex.vertex );
        EXPECT_TRUE( point.inexact_equal( p3( 2. / 3., 1. / 3., 0 ) )
                     || point.inexact_equal( p3( 0.5, 0.5, 1. / 3. ) ) )
            << point.string();
        scene.data->output_modifier.delete_inactive_component_elements();
        EXPECT_TRUE( is_valid_brep( scene.output_model, open_surfaces() ) );
        EXPECT_FALSE( edge_between( repair, square, p3( 0, 0, 0 ), p3( 1, 1, 0 ) ) );
        EXPECT_TRUE( edge_between( repair, square, p3( 1, 0, 0 ), p3( 0, 1, 0 ) ) );
    }

    /// Surface d is the flat unit square A(0,0,0) B(1,0,0) C(1,1,0) D(0,1,0)
    /// cut by the diagonal A-C. Surface m is a valley above it, the
    /// triangles A C E and C A F rising from A-C to E(0.2,0.8,0.3) and
    /// F(0.8,0.2,0.3): both hold A-C as an inner edge and touch nowhere
    /// else. The input of d is one flat triangle that holds the diagonal's
    /// midpoint but whose barycentre (1.5, -0.5, 0) lies outside the square,
    /// beyond B; the input of m is m lifted by 0.1. With `pierced`, m also
    /// holds a triangle apart from the others that pierces A B C near
    /// (0.8, 0.15, 0).
    RepairScene valley_scene( bool pierced = false )
    {
        const auto a = p3( 0, 0, 0 );
        const auto c = p3( 1, 1, 0 );
        const auto e = p3( 0.2, 0.8, 0.3 );
        const auto f = p3( 0.8, 0.2, 0.3 );
        SceneMeshes output{ { a, p3( 1, 0, 0 ), c, p3( 0, 1, 0 ), e, f },
            { { { 0, 1, 2 }, { 0, 2, 3 } }, { { 0, 2, 4 }, { 2, 0, 5 } } }, {} };
        if( pierced )
        {
            output.points.insert( output.points.end(),
                { p3( 0.8, 0.1, -0.5 ), p3( 0.85, 0.15, 0.5 ), p3( 0.75, 0.2, 0.5 ) } );
            output.surfaces[1].push_back( { 6, 7, 8 } );
        }
        const SceneMeshes input{ { p3( 0.4, 0.6, 0 ), p3( 2.5, -2, 0 ), p3( 1.6, -0.1, 0 ),
                                     p3( 0, 0, 0.1 ), p3( 1, 1, 0.1 ), p3( 0.2, 0.8, 0.4 ),
                                     p3( 0.8, 0.2, 0.4 ) },
            { { { 0, 1, 2 } }, { { 3, 4, 5 }, { 4, 3, 6 } } }, {} };
        return RepairScene{ input, output, {} };
    }

    TEST( DoRepairIntersection, shared_edge_split_that_would_fold_the_surface_is_refused )
    {
        // The square's split at its input barycentre would fold it over
        // itself and is refused; halfway toward the input point under the
        // midpoint the candidate is B, an apex, where the swap is not valid
        // (the valley holds A-C too); the next candidate, inside A B C, is
        // taken. The valley's side then splits its own copy toward its input,
        // which parts the two surfaces.
        auto scene = valley_scene();
        internal::RepairBRepSurfaces repair{ *scene.data };
        const auto& square = scene.output_surface( 0 );
        const auto& valley = scene.output_surface( 1 );
        const auto in_square = edge_between( repair, square, p3( 0, 0, 0 ), p3( 1, 1, 0 ) );
        const auto in_valley = edge_between( repair, valley, p3( 0, 0, 0 ), p3( 1, 1, 0 ) );
        ASSERT_TRUE( in_square && in_valley );
        ASSERT_EQ( nb_surface_crossings( scene.output_model ), 0u );
        const auto nb_uniques = scene.output_model.nb_unique_vertices();
        internal::DoRepairIntersection operation{ repair, square, *in_square, valley,
            { *in_valley } };
        const auto touched = operation.repair_shared_edges();
        EXPECT_EQ( touched, ( absl::flat_hash_set< uuid >{ square.id(), valley.id() } ) );
        ASSERT_EQ( scene.output_model.nb_unique_vertices(), nb_uniques + 2 );
        const auto point_of = [&scene]( index_t unique ) {
            const auto& vertex = scene.output_model.component_mesh_vertices( unique ).front();
            return scene.output_model.surface( vertex.component_id.id() )
                .mesh()
                .point( vertex.vertex );
        };
        EXPECT_TRUE( point_of( nb_uniques ).inexact_equal( p3( 0.75, 0.25, 0 ) ) )
            << point_of( nb_uniques ).string();
        const auto valley_point = point_of( nb_uniques + 1 );
        EXPECT_TRUE( valley_point.inexact_equal( p3( 0.4, 0.6, 0.2 ) )
                     || valley_point.inexact_equal( p3( 0.6, 0.4, 0.2 ) ) )
            << valley_point.string();
        scene.data->output_modifier.delete_inactive_component_elements();
        EXPECT_EQ( nb_surface_crossings( scene.output_model ), 0u );
        EXPECT_TRUE( is_valid_brep( scene.output_model, open_surfaces() ) );
        EXPECT_FALSE( edge_between( repair, square, p3( 0, 0, 0 ), p3( 1, 1, 0 ) ) );
        EXPECT_FALSE( edge_between( repair, valley, p3( 0, 0, 0 ), p3( 1, 1, 0 ) ) );
    }

    /// Two surfaces crossing at about 3 degrees along a line that bulges by
    /// 0.1 towards +y: input d is z = -k (y - f(x)) and input m is
    /// z = k (y - f(x)), k = 0.05, where f is the input line A(0,0,0)
    /// M(0.5,0.1,0) B(1,0,0) (and f = 0 beyond A and B), so that d lies
    /// above m between the chord A-B and the line, and below it beyond.
    /// The output line is the chord A-B. Both output surfaces hold the thin
    /// triangle A B C, C(-0.02,0.02,0), which lies between the chord and the
    /// input line, and the triangle across C-B rising to D(0.5,0.8,-0.035)
    /// on d, to E(0.5,0.8,0.035) on m: the shared edge C-B.
    RepairScene bulging_line_scene()
    {
        constexpr double k{ 0.05 };
        const std::array< double, 5 > xs{ -0.5, 0, 0.5, 1, 1.5 };
        const std::array< double, 5 > line{ 0, 0, 0.1, 0, 0 };
        SceneMeshes input;
        // Points 0-4 on the line, then per surface the rows y = -1 and y = 1.
        for( index_t i = 0; i < 5; i++ )
        {
            input.points.push_back( p3( xs[i], line[i], 0 ) );
        }
        for( const double sign : { -1., 1. } )
        {
            const auto row = static_cast< index_t >( input.points.size() );
            for( const double y : { -1., 1. } )
            {
                for( index_t i = 0; i < 5; i++ )
                {
                    input.points.push_back( p3( xs[i], y, sign * k * ( y - line[i] ) ) );
                }
            }
            std::vector< std::array< index_t, 3 > > triangles;
            for( index_t i = 0; i < 4; i++ )
            {
                const auto below = row + i;
                const auto above = row + 5 + i;
                triangles.push_back( { below, below + 1, i + 1 } );
                triangles.push_back( { below, i + 1, i } );
                triangles.push_back( { i, i + 1, above + 1 } );
                triangles.push_back( { i, above + 1, above } );
            }
            input.surfaces.push_back( std::move( triangles ) );
        }
        input.lines.push_back( { 1, 2, 3 } );
        const SceneMeshes output{ { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( -0.02, 0.02, 0 ),
                                      p3( 0.5, 0.8, -k * 0.7 ), p3( 0.5, 0.8, k * 0.7 ) },
            { { { 0, 1, 2 }, { 2, 1, 3 } }, { { 0, 1, 2 }, { 2, 1, 4 } } }, { { 0, 1 } } };
        return RepairScene{ input, output, { { { 0, 1 } }, {} } };
    }

    TEST( DoRepairIntersection, shared_edge_split_beside_a_line_edge_keeps_clear_of_its_input_line )
    {
        // The input point under C-B's midpoint lies between the chord A-B and
        // the input line, where d and m lie the other way round than across
        // C-B: a vertex there makes the triangles of the two surfaces cross.
        // Each side's point is moved beyond the input line instead.
        auto scene = bulging_line_scene();
        internal::RepairBRepSurfaces repair{ *scene.data };
        const auto& d = scene.output_surface( 0 );
        const auto& m = scene.output_surface( 1 );
        const auto c = p3( -0.02, 0.02, 0 );
        const auto b = p3( 1, 0, 0 );
        const auto in_d = edge_between( repair, d, c, b );
        const auto in_m = edge_between( repair, m, c, b );
        ASSERT_TRUE( in_d && in_m );
        ASSERT_EQ( nb_surface_crossings( scene.output_model ), 0u );
        const auto nb_uniques = scene.output_model.nb_unique_vertices();
        internal::DoRepairIntersection operation{ repair, d, *in_d, m, { *in_m } };
        const auto touched = operation.repair_shared_edges();
        EXPECT_EQ( touched, ( absl::flat_hash_set< uuid >{ d.id(), m.id() } ) );
        ASSERT_EQ( scene.output_model.nb_unique_vertices(), nb_uniques + 2 );
        for( const index_t unique : { nb_uniques, nb_uniques + 1 } )
        {
            const auto& vertex = scene.output_model.component_mesh_vertices( unique ).front();
            const auto& point = scene.output_model.surface( vertex.component_id.id() )
                                    .mesh()
                                    .point( vertex.vertex );
            // Beyond the input line (y = 0.2 x up to x = 0.5), on the input
            // surface: d below m.
            const auto over_line =
                point.value( 1 ) - 0.2 * std::min( point.value( 0 ), 1. - point.value( 0 ) );
            EXPECT_GT( over_line, 0. ) << point.string();
            const double sign = vertex.component_id.id() == d.id() ? -1. : 1.;
            EXPECT_NEAR( point.value( 2 ), sign * 0.05 * over_line, 1e-12 ) << point.string();
        }
        scene.data->output_modifier.delete_inactive_component_elements();
        EXPECT_EQ( nb_surface_crossings( scene.output_model ), 0u );
    }

    TEST( DoRepairIntersection, crossing_tests_count_only_the_contacts_an_edit_makes )
    {
        struct Case
        {
            bool pierced;
            bool in_square;
            Point< 3 > end;
            Point< 3 > point;
            bool crossing;
        };
        // The square's A-C split outside the square folds it. Inside, it
        // leaves the valley's copy of A-C inside a triangle of the square:
        // that copy is the shared edge under repair, left to the valley's
        // side, so it does not count. The valley's A-C split above the square
        // touches nothing. The square's border edge A-B split at its midpoint
        // makes a triangle that the piercing triangle crosses, but A B C,
        // which it replaces, already met that triangle: the split does not
        // make that crossing.
        const auto a = p3( 0, 0, 0 );
        for( const auto& [pierced, in_square, end, point, crossing] :
            { Case{ false, true, p3( 1, 1, 0 ), p3( 1.5, -0.5, 0 ), true },
                Case{ false, true, p3( 1, 1, 0 ), p3( 0.75, 0.25, 0 ), false },
                Case{ false, false, p3( 1, 1, 0 ), p3( 0.4, 0.6, 0.2 ), false },
                Case{ true, true, p3( 1, 0, 0 ), p3( 0.5, 0, 0 ), false },
                Case{ true, true, p3( 1, 1, 0 ), p3( 1.5, -0.5, 0 ), true } } )
        {
            auto scene = valley_scene( pierced );
            internal::RepairBRepSurfaces repair{ *scene.data };
            const auto& surface = scene.output_surface( in_square ? 0 : 1 );
            const auto edge = edge_between( repair, surface, a, end );
            ASSERT_TRUE( edge );
            EXPECT_EQ( repair.split_makes_crossing( surface, *edge, point ), crossing )
                << point.string() << ( pierced ? " pierced" : "" );
        }
    }
} // namespace
