#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/geometry/predicates.hpp>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <simplex/metric/constant_metric.hpp>
#include <simplex/simplex_brep_library.hpp>
#include <simplex/surface/surface_remesher_3d.hpp>

#include <tests/support/surface_checks.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::internal;

    /// An n x n grid over [0, 1]^2 lifted onto a gentle dome; vertex (i, j)
    /// is i + (n + 1) j.
    std::unique_ptr< TriangulatedSurface< 3 > > dome( index_t n )
    {
        SimplexBRepLibrary::initialize();
        std::vector< Point< 3 > > points;
        for( index_t j = 0; j <= n; j++ )
        {
            for( index_t i = 0; i <= n; i++ )
            {
                const auto x = double( i ) / n;
                const auto y = double( j ) / n;
                points.push_back( Point< 3 >{
                    { x, y, 0.2 * std::sin( M_PI * x ) * std::sin( M_PI * y ) } } );
            }
        }
        return test::create_triangulated_surface< 3 >( points, test::grid_triangles( n, n ) );
    }

    std::vector< index_t > border_vertices( index_t n )
    {
        std::vector< index_t > border;
        for( index_t v = 0; v < ( n + 1 ) * ( n + 1 ); v++ )
        {
            const auto i = v % ( n + 1 );
            const auto j = v / ( n + 1 );
            if( i == 0 || j == 0 || i == n || j == n )
            {
                border.push_back( v );
            }
        }
        return border;
    }
} // namespace

namespace
{
    Point< 3 > at_100( double x, double y )
    {
        return Point< 3 >{ { x, y, 100. } };
    }

    /// Whether the interiors of two counter-clockwise triangles meet: they
    /// do not when a side of one has the other wholly on its outer side.
    bool interiors_meet( const std::array< Point< 2 >, 3 >& first,
        const std::array< Point< 2 >, 3 >& second )
    {
        for( const auto* pair : { &first, &second } )
        {
            const auto& other = pair == &first ? second : first;
            for( index_t e = 0; e < 3; e++ )
            {
                const auto& a = ( *pair )[e];
                const auto& b = ( *pair )[( e + 1 ) % 3];
                if( detail::orient2d( a, b, other[0] ) <= 0
                    && detail::orient2d( a, b, other[1] ) <= 0
                    && detail::orient2d( a, b, other[2] ) <= 0 )
                {
                    return false;
                }
            }
        }
        return true;
    }

    /// Every fault of a flattened piece as a domain of the plane front: a
    /// triangle that is not counter-clockwise, two triangles lying over each
    /// other, and the checks of a valid surface (one fan per vertex among
    /// them).
    std::vector< std::string > flattened_piece_problems( const TriangulatedSurface< 2 >& mesh )
    {
        auto problems = test::triangulated_surface_problems( mesh );
        std::vector< std::array< Point< 2 >, 3 > > triangles;
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            triangles.push_back( { mesh.point( mesh.polygon_vertex( { p, 0 } ) ),
                mesh.point( mesh.polygon_vertex( { p, 1 } ) ),
                mesh.point( mesh.polygon_vertex( { p, 2 } ) ) } );
            if( !( detail::orient2d( triangles[p][0], triangles[p][1], triangles[p][2] ) > 0 ) )
            {
                problems.push_back( "triangle " + std::to_string( p ) + " is not counter-clockwise" );
            }
        }
        for( index_t p = 0; p < triangles.size(); p++ )
        {
            for( auto q = p + 1; q < triangles.size(); q++ )
            {
                if( interiors_meet( triangles[p], triangles[q] ) )
                {
                    problems.push_back( "triangles " + std::to_string( p ) + " and "
                                        + std::to_string( q ) + " overlap" );
                }
            }
        }
        return problems;
    }
} // namespace

TEST( HolePieceRemesher, flattened_piece_loses_its_collar_and_is_closed_towards_every_chord )
{
    // Flat pieces in the plane z = 100, whose flattening is a similarity.
    // Every chain runs from its element's end back to its start, the piece
    // lying on the element's left.
    struct Case
    {
        const char* name;
        std::vector< Point< 3 > > points;
        std::vector< std::array< index_t, 3 > > triangles;
        std::vector< index_t > fixed;
        std::vector< index_t > collar;
        std::vector< std::vector< index_t > > chains;
    };
    const std::vector< Case > cases{
        // The path from A (0) to B (4) zigzags across its chord: a fan from
        // the chord's middle folds over the piece.
        { "path crossing its chord",
            { at_100( 0, 0 ), at_100( 1, 0.5 ), at_100( 2, -0.5 ), at_100( 3, 0.5 ),
                at_100( 4, 0 ), at_100( 4, 2 ), at_100( 2, 2 ), at_100( 0, 2 ) },
            { { 0, 1, 7 }, { 1, 6, 7 }, { 1, 2, 6 }, { 2, 3, 6 }, { 3, 5, 6 }, { 3, 4, 5 } },
            { 0, 4, 5, 7 }, {}, { { 4, 3, 2, 1, 0 }, { 5, 4 }, { 7, 6, 5 }, { 0, 7 } } },
        // The path dents into the piece: the region between path and chord
        // is filled; the straight top adds nothing.
        { "path denting into the piece",
            { at_100( 0, 0 ), at_100( 1, 1 ), at_100( 2, 0.25 ), at_100( 3, 1 ),
                at_100( 4, 0 ), at_100( 4, 2 ), at_100( 2, 2 ), at_100( 0, 2 ) },
            { { 0, 1, 7 }, { 1, 6, 7 }, { 1, 2, 6 }, { 2, 3, 6 }, { 3, 5, 6 }, { 3, 4, 5 } },
            { 0, 4, 5, 7 }, {}, { { 4, 3, 2, 1, 0 }, { 5, 4 }, { 7, 6, 5 }, { 0, 7 } } },
        // Two elements run along one tail (1-4-5) in opposite directions;
        // the triangles below it (the collar) go, leaving no triangle on
        // either side of the tail: the two closings meet along it.
        { "two elements along one tail",
            { at_100( 0, 0 ), at_100( 2, 0 ), at_100( 2, 2 ), at_100( 0, 2 ),
                at_100( 3, -0.5 ), at_100( 4, -1 ), at_100( 3, -2 ) },
            { { 0, 1, 2 }, { 0, 2, 3 }, { 1, 6, 4 }, { 4, 6, 5 }, { 0, 6, 1 } },
            { 0, 2, 3, 5 }, { 2, 3, 4 },
            { { 2, 1, 4, 5 }, { 3, 2 }, { 0, 3 }, { 5, 4, 1, 0 } } },
    };
    for( const auto& c : cases )
    {
        SCOPED_TRACE( c.name );
        SimplexBRepLibrary::initialize();
        const auto piece = test::create_triangulated_surface< 3 >( c.points, c.triangles );
        const ConstantMetric< 3 > metric{ 0.5 };
        HolePieceRemesher remesher{ metric, c.fixed, *piece, c.collar, c.chains };
        auto flattened = remesher.parameterize_piece();
        remesher.prepare_flattened_piece( *flattened );
        const auto problems = flattened_piece_problems( *flattened );
        EXPECT_TRUE( problems.empty() ) << problems.front();
        for( index_t v = 0; v < flattened->nb_vertices(); v++ )
        {
            EXPECT_DOUBLE_EQ( remesher.lifted_point( v ).value( 2 ), 100. ) << v;
        }
        // The collar is gone and every triangle of the piece stays.
        EXPECT_GE( flattened->nb_polygons(), c.triangles.size() - c.collar.size() );
    }
}

TEST( HolePieceRemesher, curved_piece_is_remeshed_in_the_plane_and_lifted )
{
    constexpr index_t n = 8;
    const auto piece = dome( n );
    const ConstantMetric< 3 > metric{ 0.25 };
    const auto fixed = border_vertices( n );
    HolePieceRemesher remesher{ metric, fixed, *piece, {}, {} };
    const auto result = remesher.remesh();
    const auto& mesh = *result.mesh;
    ASSERT_GT( mesh.nb_polygons(), 0u );
    ASSERT_EQ( result.created_vertices.size(), mesh.nb_vertices() );
    test::SurfaceCheckOptions options;
    options.check_complete_adjacency = result.holes.empty();
    EXPECT_TRUE( test::is_valid_triangulated_surface( mesh, options ) );
    for( index_t v = 0; v < mesh.nb_vertices(); v++ )
    {
        const auto [macro, is_fixed] = result.created_vertices[v];
        if( is_fixed )
        {
            EXPECT_EQ( mesh.point( v ), piece->point( macro ) ) << v;
        }
        // Lifted points stay on the dome's side of the base plane and
        // within its height.
        EXPECT_GE( mesh.point( v ).value( 2 ), -1e-12 ) << v;
        EXPECT_LE( mesh.point( v ).value( 2 ), 0.2 + 1e-12 ) << v;
    }
    // No triangle turned against the dome (all normals point up).
    for( index_t p = 0; p < mesh.nb_polygons(); p++ )
    {
        const auto normal = mesh.triangle( p ).normal();
        ASSERT_TRUE( normal ) << p;
        EXPECT_GT( normal->value( 2 ), 0. ) << p;
    }
}

TEST( HolePieceRemesher, pinched_piece_is_lifted_onto_its_own_plane )
{
    // A 4 x 4 grid in the plane z = 100 without two triangles on opposite
    // sides of its centre: the triangles around the centre form two fans.
    // Copies made to separate the fans must lift to the plane, whether the
    // centre has an output vertex or not.
    constexpr index_t n = 4;
    constexpr index_t centre = 2 + ( n + 1 ) * 2;
    std::vector< Point< 3 > > points;
    for( index_t j = 0; j <= n; j++ )
    {
        for( index_t i = 0; i <= n; i++ )
        {
            points.push_back( at_100( i, j ) );
        }
    }
    std::vector< std::array< index_t, 3 > > around;
    std::vector< std::array< index_t, 3 > > triangles;
    for( const auto& triangle : test::grid_triangles( n, n ) )
    {
        ( std::find( triangle.begin(), triangle.end(), centre ) != triangle.end() ? around
                                                                                   : triangles )
            .push_back( triangle );
    }
    // Keep all but the first triangle around the centre and one that shares
    // only the centre with it.
    const auto shares_a_side = []( const std::array< index_t, 3 >& a,
                                   const std::array< index_t, 3 >& b ) {
        index_t common{ 0 };
        for( const auto v : a )
        {
            common += std::find( b.begin(), b.end(), v ) != b.end() ? 1 : 0;
        }
        return common >= 2;
    };
    // The vertices of the dropped triangles bound the gaps; all but the
    // centre get output vertices, so that the gaps' sides are front
    // elements of their own.
    std::vector< index_t > gap_vertices( around.front().begin(), around.front().end() );
    bool dropped{ false };
    for( std::size_t k = 1; k < around.size(); k++ )
    {
        if( !dropped && !shares_a_side( around.front(), around[k] ) )
        {
            dropped = true;
            gap_vertices.insert( gap_vertices.end(), around[k].begin(), around[k].end() );
            continue;
        }
        triangles.push_back( around[k] );
    }
    ASSERT_TRUE( dropped );
    for( const bool centre_fixed : { true, false } )
    {
        SCOPED_TRACE( centre_fixed ? "fixed centre" : "free centre" );
        SimplexBRepLibrary::initialize();
        const auto piece = test::create_triangulated_surface< 3 >( points, triangles );
        auto fixed = border_vertices( n );
        for( const auto v : gap_vertices )
        {
            if( v != centre || centre_fixed )
            {
                fixed.push_back( v );
            }
        }
        std::sort( fixed.begin(), fixed.end() );
        fixed.erase( std::unique( fixed.begin(), fixed.end() ), fixed.end() );
        const ConstantMetric< 3 > metric{ 0.3 };
        HolePieceRemesher remesher{ metric, fixed, *piece, {}, {} };
        const auto result = remesher.remesh();
        ASSERT_GT( result.mesh->nb_polygons(), 0u );
        const auto on_plane = [&]( const TriangulatedSurface< 3 >& mesh ) {
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto& point = mesh.point( v );
                EXPECT_NEAR( point.value( 2 ), 100., 1e-9 ) << v;
                EXPECT_TRUE( point.value( 0 ) >= -1e-9 && point.value( 0 ) <= n + 1e-9
                             && point.value( 1 ) >= -1e-9 && point.value( 1 ) <= n + 1e-9 )
                    << v;
            }
        };
        on_plane( *result.mesh );
        for( const auto& hole : result.holes )
        {
            on_plane( *hole.mesh );
        }
    }
}

TEST( HolePieceRemesher, piece_folded_by_a_path_bulging_out_of_its_chord_meshes_its_chord_polygon )
{
    // The piece A (0) P (1) B (2) C (3) D (4) in the plane z = 100, its
    // border path A-P-B bulging below the chord A-B: the region between
    // path and chord is a triangle of the piece itself, so closing the path
    // towards its chord folds the piece over that triangle. The output's
    // hole is the chord polygon A B C D (area 12): the plane front meshes
    // that, every triangle counter-clockwise, none over another.
    SimplexBRepLibrary::initialize();
    const auto piece = test::create_triangulated_surface< 3 >(
        { at_100( 0, 0 ), at_100( 2, -1 ), at_100( 4, 0 ), at_100( 4, 3 ), at_100( 0, 3 ) },
        { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 } } );
    const std::vector< index_t > fixed{ 0, 2, 3, 4 };
    const ConstantMetric< 3 > metric{ 1. };
    HolePieceRemesher remesher{ metric, fixed, *piece, {},
        { { 2, 1, 0 }, { 3, 2 }, { 4, 3 }, { 0, 4 } } };
    const auto plane = remesher.remesh_piece_in_plane();
    const auto& mesh = *plane.mesh;
    ASSERT_GT( mesh.nb_polygons(), 0u );
    const auto problems = flattened_piece_problems( mesh );
    EXPECT_TRUE( problems.empty() ) << problems.front();
    // The plane is a similarity of the piece: areas compare through the
    // square of its scale, read off the chord A-B (4 long in the piece).
    const auto output_of = [&plane]( index_t macro ) {
        for( index_t v = 0; v < plane.created_vertices.size(); v++ )
        {
            if( plane.created_vertices[v].first == macro )
            {
                return v;
            }
        }
        return NO_ID;
    };
    ASSERT_NE( output_of( 0 ), NO_ID );
    ASSERT_NE( output_of( 2 ), NO_ID );
    const auto& a = mesh.point( output_of( 0 ) );
    const auto& b = mesh.point( output_of( 2 ) );
    const auto scale2 = ( ( b.value( 0 ) - a.value( 0 ) ) * ( b.value( 0 ) - a.value( 0 ) )
                            + ( b.value( 1 ) - a.value( 1 ) ) * ( b.value( 1 ) - a.value( 1 ) ) )
                        / 16.;
    double area{ 0 };
    for( index_t p = 0; p < mesh.nb_polygons(); p++ )
    {
        const auto vertices = mesh.polygon_vertices( p );
        area += detail::orient2d( mesh.point( vertices[0] ), mesh.point( vertices[1] ),
                    mesh.point( vertices[2] ) )
                / 2.;
    }
    EXPECT_NEAR( area / scale2, 12., 1e-6 );
    EXPECT_TRUE( plane.holes.empty() );
}
