#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/geometry/predicates.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/brep_builder.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>

#include <conversion/conversion_model_library.hpp>
#include <conversion/model_builder_from_meshes.hpp>

#include <simplex/brep_remesher.hpp>

#include <simplex/metric/constant_metric.hpp>
#include <simplex/surface/brep_surface_relaxation.hpp>
#include <simplex/surface/surface_relaxer.hpp>
#include <simplex/surface_crossings.hpp>

#include <tests/simplex/remeshing_fixtures.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/brep_fixtures.hpp>
#include <tests/support/conformal_meshes.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::test;

    const double NaN = std::numeric_limits< double >::quiet_NaN();

    constexpr std::array< const char*, 3 > VERTEX_ATTRIBUTES{ "stamp", "fixed",
        "BRepSurfaceRelaxer 2d" };
    constexpr std::array< const char*, 2 > POLYGON_ATTRIBUTES{ "stamp", "quality" };

    void relax( BRep& model, const internal::SurfaceRelaxerOptions& options, bool clean = true )
    {
        SimplexBRepLibrary::initialize();
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        internal::relax_surfaces( model, modifier, options );
        if( clean )
        {
            modifier.clean();
        }
    }

    internal::SurfaceRelaxerOptions full( const Metric< 3 >* metric )
    {
        return { true, true, metric };
    }

    internal::SurfaceRelaxerOptions flips_only()
    {
        return { false, true, nullptr };
    }

    const TriangulatedSurface< 3 >& mesh_of( const BRep& model, const uuid& surface )
    {
        return dynamic_cast< const TriangulatedSurface< 3 >& >( model.surface( surface ).mesh() );
    }

    void expect_no_working_attribute( const BRep& model )
    {
        for( const auto& surface : model.surfaces() )
        {
            const auto& mesh = surface.mesh();
            for( const auto* name : VERTEX_ATTRIBUTES )
            {
                EXPECT_FALSE( mesh.vertex_attribute_manager().attribute_exists( name ) ) << name;
            }
            for( const auto* name : POLYGON_ATTRIBUTES )
            {
                EXPECT_FALSE( mesh.polygon_attribute_manager().attribute_exists( name ) ) << name;
            }
        }
    }

    double quality_of( const TriangulatedSurface< 3 >& mesh, index_t polygon )
    {
        const auto v = mesh.polygon_vertices( polygon );
        return internal::triangle_quality( mesh.point( v[0] ), mesh.point( v[1] ), mesh.point( v[2] ) );
    }

    struct QualityFigures
    {
        double minimum{ 1. };
        double mean{ 0. };
        /// Share of edges with length in [L / sqrt 2, L sqrt 2].
        double edges_near_metric{ 0. };
    };

    QualityFigures figures( const TriangulatedSurface< 3 >& mesh, double metric )
    {
        QualityFigures result;
        index_t near{ 0 };
        index_t edges{ 0 };
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            const auto quality = quality_of( mesh, p );
            result.minimum = std::min( result.minimum, quality );
            result.mean += quality;
            for( const local_index_t e : { 0, 1, 2 } )
            {
                const auto length = mesh.edge_length( { p, e } );
                edges++;
                if( length >= metric / std::sqrt( 2. ) && length <= metric * std::sqrt( 2. ) )
                {
                    near++;
                }
            }
        }
        result.mean /= static_cast< double >( mesh.nb_polygons() );
        result.edges_near_metric = static_cast< double >( near ) / static_cast< double >( edges );
        return result;
    }

    void log_figures( const std::string& title, const QualityFigures& before, const QualityFigures& after )
    {
        Logger::log_info( title, ": mean radius ratio ", before.mean, " -> ", after.mean,
            ", minimum ", before.minimum, " -> ", after.minimum, ", edges within metric bounds ",
            before.edges_near_metric, " -> ", after.edges_near_metric );
    }

    /// A regular grid sheet bounded by lines: (n + 1)^2 points, point
    /// j * (n + 1) + i at height(x, y) over (i / n, j / n) with the inner
    /// points shifted by up to `jitter` cell lengths in x and y (fixed
    /// seed), every point on its own unique vertex (same index), corners
    /// at the four grid corners, and lines along the four sides (split at
    /// the column `crease` when it is set, along which an inner line runs).
    struct GridSheet
    {
        BRep model;
        uuid surface;
        index_t n{ 0 };
        std::vector< uuid > lines;
    };

    GridSheet grid_sheet( index_t n,
        double jitter,
        const std::function< double( double, double ) >& height,
        index_t crease = NO_ID )
    {
        SimplexBRepLibrary::initialize();
        GridSheet sheet;
        sheet.n = n;
        const auto step = 1. / static_cast< double >( n );
        std::mt19937 random{ 42 };
        const auto shift = [&random, jitter, step] {
            return ( static_cast< double >( random() ) / 4294967295. - 0.5 ) * 2. * jitter * step;
        };
        std::vector< Point< 3 > > points;
        std::vector< index_t > uniques;
        const auto index = [n]( index_t i, index_t j ) { return j * ( n + 1 ) + i; };
        for( index_t j = 0; j <= n; j++ )
        {
            for( index_t i = 0; i <= n; i++ )
            {
                auto x = static_cast< double >( i ) * step;
                auto y = static_cast< double >( j ) * step;
                if( i > 0 && i < n && j > 0 && j < n && i != crease )
                {
                    x += shift();
                    y += shift();
                }
                points.push_back( p3( x, y, height( x, y ) ) );
                uniques.push_back( index( i, j ) );
            }
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for( index_t j = 0; j < n; j++ )
        {
            for( index_t i = 0; i < n; i++ )
            {
                const auto v = index( i, j );
                triangles.push_back( { v, v + 1, v + n + 2 } );
                triangles.push_back( { v, v + n + 2, v + n + 1 } );
            }
        }
        {
            BRepBuilder builder{ sheet.model };
            builder.create_unique_vertices( ( n + 1 ) * ( n + 1 ) );
        }
        sheet.surface = add_linked_surface( sheet.model, points, triangles, uniques );
        std::vector< index_t > corner_vertices{ index( 0, 0 ), index( n, 0 ), index( n, n ),
            index( 0, n ) };
        if( crease != NO_ID )
        {
            corner_vertices.push_back( index( crease, 0 ) );
            corner_vertices.push_back( index( crease, n ) );
        }
        std::vector< std::pair< uuid, index_t > > corners;
        for( const auto v : corner_vertices )
        {
            corners.emplace_back( add_linked_corner( sheet.model, points[v], v ), v );
        }
        // Chains of grid vertices, each made a line.
        std::vector< std::vector< index_t > > chains;
        const auto add_chain = [&chains]( std::vector< index_t > chain ) {
            chains.push_back( std::move( chain ) );
        };
        std::vector< index_t > chain;
        const auto flush = [&] {
            add_chain( chain );
            chain.assign( 1, chain.back() );
        };
        // Bottom, then top, split at the crease.
        for( const index_t j : { index_t{ 0 }, n } )
        {
            chain.assign( 1, index( 0, j ) );
            for( index_t i = 1; i <= n; i++ )
            {
                chain.push_back( index( i, j ) );
                if( i == crease )
                {
                    flush();
                }
            }
            add_chain( chain );
        }
        for( const index_t i : { index_t{ 0 }, n } )
        {
            chain.clear();
            for( index_t j = 0; j <= n; j++ )
            {
                chain.push_back( index( i, j ) );
            }
            add_chain( chain );
        }
        const auto nb_border_chains = chains.size();
        if( crease != NO_ID )
        {
            chain.clear();
            for( index_t j = 0; j <= n; j++ )
            {
                chain.push_back( index( crease, j ) );
            }
            add_chain( chain );
        }
        BRepBuilder builder{ sheet.model };
        for( std::size_t c = 0; c < chains.size(); c++ )
        {
            std::vector< Point< 3 > > line_points;
            for( const auto v : chains[c] )
            {
                line_points.push_back( points[v] );
            }
            const auto line_id = add_linked_line( sheet.model, line_points, chains[c] );
            sheet.lines.push_back( line_id );
            const auto& line = sheet.model.line( line_id );
            for( const auto& [corner, v] : corners )
            {
                if( v == chains[c].front() || v == chains[c].back() )
                {
                    builder.add_corner_line_boundary_relationship( sheet.model.corner( corner ), line );
                }
            }
            if( c < nb_border_chains )
            {
                builder.add_line_surface_boundary_relationship( line, sheet.model.surface( sheet.surface ) );
            }
            else
            {
                builder.add_line_surface_internal_relationship( line, sheet.model.surface( sheet.surface ) );
            }
        }
        return sheet;
    }

    double flat( double, double )
    {
        return 0.;
    }

    /// Sorted points of every line and corner mesh vertex.
    std::vector< Point< 3 > > sorted_line_points( const BRep& model )
    {
        std::vector< Point< 3 > > points;
        for( const auto& corner : model.corners() )
        {
            points.push_back( corner.mesh().point( 0 ) );
        }
        for( const auto& line : model.lines() )
        {
            for( index_t v = 0; v < line.mesh().nb_vertices(); v++ )
            {
                points.push_back( line.mesh().point( v ) );
            }
        }
        std::sort( points.begin(), points.end(), []( const Point< 3 >& a, const Point< 3 >& b ) {
            return std::tuple{ a.value( 0 ), a.value( 1 ), a.value( 2 ) }
                   < std::tuple{ b.value( 0 ), b.value( 1 ), b.value( 2 ) };
        } );
        return points;
    }

    /// Every triangle of the z = const sheet turns counter-clockwise seen
    /// from +z (exact sign).
    void expect_all_triangles_positive_in_xy( const TriangulatedSurface< 3 >& mesh )
    {
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            const auto v = mesh.polygon_vertices( p );
            EXPECT_EQ( triangle_area_sign(
                           Triangle< 3 >{ mesh.point( v[0] ), mesh.point( v[1] ), mesh.point( v[2] ) }, 2 ),
                SIDE::positive )
                << "polygon " << p;
        }
    }
} // namespace

namespace
{
    TEST( SurfaceRelaxation, triangle_quality_is_twice_inradius_over_circumradius )
    {
        struct Case
        {
            const char* name;
            Point< 3 > a, b, c;
            double expected;
        };
        const std::vector< Case > cases{
            { "equilateral", p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0.5, std::sqrt( 3. ) / 2, 0 ), 1. },
            { "right isosceles", p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ), 2. * ( std::sqrt( 2. ) - 1. ) },
            { "flat", p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 2, 0, 0 ), 0. },
            { "two corners at one point", p3( 0, 0, 0 ), p3( 0, 0, 0 ), p3( 0, 1, 0 ), NaN },
        };
        for( const auto& test : cases )
        {
            const auto quality = internal::triangle_quality( test.a, test.b, test.c );
            if( std::isnan( test.expected ) )
            {
                EXPECT_TRUE( std::isnan( quality ) ) << test.name;
            }
            else
            {
                EXPECT_NEAR( quality, test.expected, 1e-9 ) << test.name;
            }
        }
        EXPECT_NEAR( internal::triangle_quality( p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ) ), 0.828427, 1e-6 );
    }

    /// Two triangles P = (A, B, C) and Q = (B, A, D) on their own unique
    /// vertices, without lines.
    struct Quad
    {
        BRep model;
        uuid surface;
    };

    Quad quad( const Point< 3 >& a, const Point< 3 >& b, const Point< 3 >& c, const Point< 3 >& d )
    {
        SimplexBRepLibrary::initialize();
        Quad result;
        {
            BRepBuilder builder{ result.model };
            builder.create_unique_vertices( 4 );
        }
        result.surface = add_linked_surface( result.model, { a, b, c, d }, { { 0, 1, 2 }, { 1, 0, 3 } }, { 0, 1, 2, 3 } );
        return result;
    }

    /// Whether relaxing the quad flipped its diagonal A-B.
    bool diagonal_flipped( const Point< 3 >& a, const Point< 3 >& b, const Point< 3 >& c, const Point< 3 >& d )
    {
        auto fixture = quad( a, b, c, d );
        relax( fixture.model, flips_only() );
        const auto& mesh = mesh_of( fixture.model, fixture.surface );
        EXPECT_EQ( mesh.nb_polygons(), 2 );
        return !mesh.polygon_edge_from_vertices( 0, 1 ) && !mesh.polygon_edge_from_vertices( 1, 0 );
    }

    /// The gain of flipping the kite A = (-1, 0), B = (1, 0), C = (0, h),
    /// D = (0, -h), computed as the relaxer does.
    double kite_gain( double h )
    {
        const auto a = p3( -1, 0, 0 );
        const auto b = p3( 1, 0, 0 );
        const auto c = p3( 0, h, 0 );
        const auto d = p3( 0, -h, 0 );
        const auto old = std::min( internal::triangle_quality( a, b, c ), internal::triangle_quality( b, a, d ) );
        return std::min( internal::triangle_quality( c, a, d ), internal::triangle_quality( d, b, c ) ) / old;
    }

    TEST( SurfaceRelaxation, flip_needs_a_gain_of_one_percent_and_a_convex_quadrilateral )
    {
        // Bisect the kite's height down to neighbouring doubles around the
        // gain 1.01: the side at or above it flips, the side below does not.
        double low{ 0.5 };
        double high{ 0.999 };
        ASSERT_GE( kite_gain( low ), 1.01 );
        ASSERT_LT( kite_gain( high ), 1.01 );
        while( std::nextafter( low, high ) < high )
        {
            const auto middle = low + ( high - low ) / 2;
            if( middle <= low || middle >= high )
            {
                break;
            }
            ( kite_gain( middle ) >= 1.01 ? low : high ) = middle;
        }
        Logger::log_info( "Kite gain at the threshold: ", kite_gain( low ), " flips, ", kite_gain( high ), " does not" );
        EXPECT_TRUE( diagonal_flipped( p3( -1, 0, 0 ), p3( 1, 0, 0 ), p3( 0, low, 0 ), p3( 0, -low, 0 ) ) );
        EXPECT_FALSE( diagonal_flipped( p3( -1, 0, 0 ), p3( 1, 0, 0 ), p3( 0, high, 0 ), p3( 0, -high, 0 ) ) );

        // Not convex at A (angle sum above pi): Q is a sliver that the flip
        // would replace by far better but overlapping triangles.
        const auto a = p3( -1, 0, 0 );
        const auto b = p3( 1, 0, 0 );
        const auto c = p3( 0, 1, 0 );
        const auto d = p3( -1.5, -0.1, 0 );
        ASSERT_GT( std::min( internal::triangle_quality( c, a, d ), internal::triangle_quality( d, b, c ) )
                       / internal::triangle_quality( b, a, d ),
            1.01 );
        EXPECT_FALSE( diagonal_flipped( a, b, c, d ) );
    }

    TEST( SurfaceRelaxation, flips_only_move_no_vertex_and_never_lower_the_minimum_quality )
    {
        auto sheet = grid_sheet( 12, 0.35, flat );
        const auto& mesh = mesh_of( sheet.model, sheet.surface );
        std::vector< Point< 3 > > before;
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            before.push_back( mesh.point( v ) );
        }
        const auto figures_before = figures( mesh, 1. / 12 );
        relax( sheet.model, flips_only() );
        const auto figures_after = figures( mesh, 1. / 12 );
        log_figures( "Flips only", figures_before, figures_after );
        ASSERT_EQ( mesh.nb_vertices(), before.size() );
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            EXPECT_EQ( mesh.point( v ), before[v] ) << v;
        }
        EXPECT_GE( figures_after.minimum, figures_before.minimum );
        EXPECT_GT( figures_after.mean, figures_before.mean );
        expect_all_triangles_positive_in_xy( mesh );
        EXPECT_TRUE( is_valid_brep( sheet.model ) );
        expect_no_working_attribute( sheet.model );
    }

    /// A hexagonal fan around the vertex 0 at the origin, ring vertex 1 at
    /// (r, 0, 0) and the others at distance 1; the ring is a border
    /// without lines.
    Quad hexagon_fan( double r )
    {
        SimplexBRepLibrary::initialize();
        Quad result;
        std::vector< Point< 3 > > points{ p3( 0, 0, 0 ), p3( r, 0, 0 ) };
        for( index_t k = 1; k < 6; k++ )
        {
            const auto angle = static_cast< double >( k ) * M_PI / 3;
            points.push_back( p3( std::cos( angle ), std::sin( angle ), 0 ) );
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for( index_t k = 0; k < 6; k++ )
        {
            triangles.push_back( { 0, 1 + k, 1 + ( k + 1 ) % 6 } );
        }
        {
            BRepBuilder builder{ result.model };
            builder.create_unique_vertices( 7 );
        }
        result.surface = add_linked_surface( result.model, points, triangles, { 0, 1, 2, 3, 4, 5, 6 } );
        return result;
    }

    /// The hexagonal fan of unit radius around a centre raised to
    /// (0.5, 0, 0.5), and a second surface: a thin upright triangle in the
    /// plane y = 0 under the centre, inside the fan's cone.
    struct ConeAndPost
    {
        BRep model;
        uuid cone;
        uuid post;
    };

    ConeAndPost cone_and_post()
    {
        SimplexBRepLibrary::initialize();
        ConeAndPost result;
        std::vector< Point< 3 > > points{ p3( 0.5, 0, 0.5 ) };
        std::vector< std::array< index_t, 3 > > triangles;
        for( index_t k = 0; k < 6; k++ )
        {
            const auto angle = static_cast< double >( k ) * M_PI / 3;
            points.push_back( p3( std::cos( angle ), std::sin( angle ), 0 ) );
            triangles.push_back( { 0, 1 + k, 1 + ( k + 1 ) % 6 } );
        }
        {
            BRepBuilder builder{ result.model };
            builder.create_unique_vertices( 10 );
        }
        result.cone =
            add_linked_surface( result.model, points, triangles, { 0, 1, 2, 3, 4, 5, 6 } );
        result.post = add_linked_surface( result.model,
            { p3( 0.48, 0, 0.05 ), p3( 0.52, 0, 0.05 ), p3( 0.5, 0, 0.35 ) }, { { 0, 1, 2 } },
            { 7, 8, 9 } );
        return result;
    }

    TEST( SurfaceRelaxation, keeping_surfaces_apart_refuses_a_move_through_another_surface )
    {
        // Smoothing lowers the centre toward the middle of its ring, which
        // lays the fan through the post; kept apart, the surfaces never meet.
        for( const bool apart : { false, true } )
        {
            auto scene = cone_and_post();
            ASSERT_TRUE( internal::find_surface_crossings( scene.model ).empty() );
            const auto centre = mesh_of( scene.model, scene.cone ).point( 0 );
            relax( scene.model, { true, false, nullptr, nullptr, apart } );
            const auto crossings = internal::find_surface_crossings( scene.model );
            if( apart )
            {
                EXPECT_TRUE( crossings.empty() ) << crossings.size();
            }
            else
            {
                // The scene would show the fault: the move is made.
                EXPECT_NE( mesh_of( scene.model, scene.cone ).point( 0 ), centre );
                EXPECT_FALSE( crossings.empty() );
            }
            EXPECT_TRUE( is_valid_brep( scene.model, open_surfaces() ) ) << apart;
        }
    }

    TEST( SurfaceRelaxation, edges_shorter_than_half_the_metric_are_collapsed_equal_ones_are_not )
    {
        // The short edge from the centre is 0.5 long.
        struct Case
        {
            double metric;
            index_t vertices_after;
        };
        for( const auto& test : { Case{ 1., 7 }, Case{ 1.0000001, 6 } } )
        {
            auto fan = hexagon_fan( 0.5 );
            const ConstantMetric< 3 > metric{ test.metric };
            relax( fan.model, { true, false, &metric } );
            const auto& mesh = mesh_of( fan.model, fan.surface );
            EXPECT_EQ( mesh.nb_vertices(), test.vertices_after ) << test.metric;
            EXPECT_TRUE( is_valid_brep( fan.model, open_surfaces() ) );
        }
        // Without metric the short edge stays.
        auto fan = hexagon_fan( 0.5 );
        relax( fan.model, { true, true, nullptr } );
        EXPECT_EQ( mesh_of( fan.model, fan.surface ).nb_vertices(), 7 );
    }

    TEST( SurfaceRelaxation, low_valence_vertices_are_removed )
    {
        // A square cut into four triangles around a centre of valence 4,
        // and a triangle cut into three around one of valence 3.
        for( const index_t valence : { 3u, 4u } )
        {
            SimplexBRepLibrary::initialize();
            Quad fixture;
            std::vector< Point< 3 > > points{ p3( 0.1, 0.05, 0 ) };
            for( index_t k = 0; k < valence; k++ )
            {
                const auto angle = 2 * M_PI * static_cast< double >( k ) / valence;
                points.push_back( p3( std::cos( angle ), std::sin( angle ), 0 ) );
            }
            std::vector< std::array< index_t, 3 > > triangles;
            std::vector< index_t > uniques{ 0 };
            for( index_t k = 0; k < valence; k++ )
            {
                triangles.push_back( { 0, 1 + k, 1 + ( k + 1 ) % valence } );
                uniques.push_back( 1 + k );
            }
            {
                BRepBuilder builder{ fixture.model };
                builder.create_unique_vertices( valence + 1 );
            }
            fixture.surface = add_linked_surface( fixture.model, points, triangles, uniques );
            relax( fixture.model, full( nullptr ) );
            const auto& mesh = mesh_of( fixture.model, fixture.surface );
            EXPECT_EQ( mesh.nb_vertices(), valence ) << valence;
            EXPECT_EQ( mesh.nb_polygons(), valence - 2 ) << valence;
            expect_all_triangles_positive_in_xy( mesh );
        }
    }

    TEST( SurfaceRelaxation, vertex_on_an_axis_parallel_plane_relaxes )
    {
        // A fan in the plane x = 0 whose centre (0, 1, 1) is off the middle
        // of its ring: the tangent axes do not come from its coordinates.
        SimplexBRepLibrary::initialize();
        Quad fixture;
        std::vector< Point< 3 > > points{ p3( 0, 1, 1 ) };
        for( index_t k = 0; k < 6; k++ )
        {
            const auto angle = static_cast< double >( k ) * M_PI / 3;
            points.push_back( p3( 0, 1.3 + std::cos( angle ), 1.1 + std::sin( angle ) ) );
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for( index_t k = 0; k < 6; k++ )
        {
            triangles.push_back( { 0, 1 + k, 1 + ( k + 1 ) % 6 } );
        }
        {
            BRepBuilder builder{ fixture.model };
            builder.create_unique_vertices( 7 );
        }
        fixture.surface = add_linked_surface( fixture.model, points, triangles, { 0, 1, 2, 3, 4, 5, 6 } );
        const auto& mesh = mesh_of( fixture.model, fixture.surface );
        const auto before = internal::triangle_quality( mesh.point( 0 ), mesh.point( 1 ), mesh.point( 2 ) );
        EXPECT_NO_THROW( relax( fixture.model, { true, false, nullptr } ) );
        EXPECT_NE( mesh.point( 0 ), p3( 0, 1, 1 ) );
        EXPECT_EQ( mesh.point( 0 ).value( 0 ), 0. );
        double minimum{ 1. };
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            minimum = std::min( minimum, quality_of( mesh, p ) );
        }
        EXPECT_GT( minimum, before );
        expect_no_working_attribute( fixture.model );
    }

    TEST( SurfaceRelaxation, vertex_with_neighbours_projecting_to_one_point_is_left_in_place )
    {
        // Around the origin, (1, 0, -h) and (1, 0, h) lie at the same
        // distance and project to one point of the tangent plane z = 0
        // (the fan is symmetric under the half turn about z).
        const double h = 0.3;
        SimplexBRepLibrary::initialize();
        Quad fixture;
        std::vector< Point< 3 > > points{ p3( 0, 0, 0 ), p3( 1, 0, -h ), p3( 1, 0, h ), p3( 0, 1, 0 ),
            p3( -1, 0, -h ), p3( -1, 0, h ), p3( 0, -1, 0 ) };
        std::vector< std::array< index_t, 3 > > triangles;
        for( index_t k = 0; k < 6; k++ )
        {
            triangles.push_back( { 0, 1 + k, 1 + ( k + 1 ) % 6 } );
        }
        {
            BRepBuilder builder{ fixture.model };
            builder.create_unique_vertices( 7 );
        }
        fixture.surface = add_linked_surface( fixture.model, points, triangles, { 0, 1, 2, 3, 4, 5, 6 } );
        const auto& mesh = mesh_of( fixture.model, fixture.surface );
        ASSERT_EQ( mesh.polygon_vertex_normal( 0 ).value(), ( Vector< 3 >{ { 0, 0, 1 } } ) );
        EXPECT_NO_THROW( relax( fixture.model, { true, false, nullptr } ) );
        EXPECT_EQ( mesh.point( 0 ), p3( 0, 0, 0 ) );
        expect_no_working_attribute( fixture.model );
    }

    TEST( SurfaceRelaxation, working_attributes_are_removed_also_after_an_exception )
    {
        auto sheet = grid_sheet( 6, 0.3, flat );
        const FunctionMetric failing{ []( const Point< 3 >& ) -> double {
            throw OpenOrvaneException{ "metric failure" };
        } };
        EXPECT_THROW( relax( sheet.model, full( &failing ), false ), OpenOrvaneException );
        expect_no_working_attribute( sheet.model );
        // A model without surfaces is left alone.
        BRep empty;
        EXPECT_NO_THROW( relax( empty, full( nullptr ) ) );
    }

    void expect_better_planar_sheet( GridSheet& sheet, const Metric< 3 >& metric, double length )
    {
        const auto& mesh = mesh_of( sheet.model, sheet.surface );
        const auto fixed_points = sorted_line_points( sheet.model );
        const auto before = figures( mesh, length );
        relax( sheet.model, full( &metric ) );
        const auto after = figures( mesh, length );
        log_figures( "Perturbed planar sheet", before, after );
        EXPECT_GT( after.mean, before.mean );
        EXPECT_GT( after.edges_near_metric, before.edges_near_metric );
        EXPECT_EQ( sorted_line_points( sheet.model ), fixed_points );
        expect_all_triangles_positive_in_xy( mesh );
        EXPECT_TRUE( is_valid_brep( sheet.model ) );
        expect_no_working_attribute( sheet.model );
    }

    TEST( SurfaceRelaxation, perturbed_planar_sheet_gets_better_and_keeps_its_lines )
    {
        auto sheet = grid_sheet( 16, 0.4, flat );
        const ConstantMetric< 3 > metric{ 1. / 16 };
        expect_better_planar_sheet( sheet, metric, 1. / 16 );
    }

    TEST( SurfaceRelaxation, fine_sheet_under_a_coarser_metric_loses_short_edges )
    {
        // Cells of 1/20 against a metric of 1/8: many edges are shorter
        // than half of it and go.
        auto sheet = grid_sheet( 20, 0.3, flat );
        const auto vertices_before = mesh_of( sheet.model, sheet.surface ).nb_vertices();
        const ConstantMetric< 3 > metric{ 1. / 8 };
        expect_better_planar_sheet( sheet, metric, 1. / 8 );
        EXPECT_LT( mesh_of( sheet.model, sheet.surface ).nb_vertices(), vertices_before );
    }

    double wavy( double x, double y )
    {
        return 0.05 * std::sin( 2 * M_PI * y ) + 0.3 * std::abs( x - 0.5 );
    }

    TEST( SurfaceRelaxation, wavy_sheet_with_a_crease_line_stays_on_its_surface )
    {
        const index_t n = 16;
        auto sheet = grid_sheet( n, 0.35, wavy, n / 2 );
        const auto& mesh = mesh_of( sheet.model, sheet.surface );
        // Relaxed vertices move over the triangles, so they stay within the
        // chord height of the longest input edge, kappa l^2 / 8, kappa being
        // the largest curvature of the waves.
        double longest{ 0. };
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            for( const local_index_t e : { 0, 1, 2 } )
            {
                longest = std::max( longest, mesh.edge_length( { p, e } ) );
            }
        }
        const auto curvature = 0.05 * 4 * M_PI * M_PI;
        const auto chord = curvature * longest * longest / 8;
        Logger::log_info( "Input chord height ", chord );
        const auto fixed_points = sorted_line_points( sheet.model );
        const ConstantMetric< 3 > metric{ 1. / n };
        const auto before = figures( mesh, 1. / n );
        relax( sheet.model, full( &metric ) );
        const auto after = figures( mesh, 1. / n );
        log_figures( "Wavy sheet with a crease", before, after );
        EXPECT_GT( after.mean, before.mean );
        EXPECT_GE( after.edges_near_metric, before.edges_near_metric );
        EXPECT_EQ( sorted_line_points( sheet.model ), fixed_points );
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto& point = mesh.point( v );
            EXPECT_LE( std::abs( point.value( 2 ) - wavy( point.value( 0 ), point.value( 1 ) ) ), chord ) << v;
        }
        // Seen from above the sheet is a graph: every triangle stays
        // counter-clockwise in projection.
        expect_all_triangles_positive_in_xy( mesh );
        EXPECT_TRUE( is_valid_brep( sheet.model ) );
    }

    TEST( SurfaceRelaxation, results_do_not_depend_on_the_thread_count )
    {
        // On several threads both passes look at queued entries ahead of
        // their turn: a look served after an edit near it would differ from
        // the serial pass. A large jittered sheet flipped alone has flips
        // all along the queue, far apart and close together; relaxed fully
        // under a metric coarser than its cells, it has moves and collapses
        // beside one another, and beside an inner line.
        const ConstantMetric< 3 > metric{ 1. / 10 };
        const ConstantMetric< 3 > coarse{ 1. / 20 };
        const struct
        {
            const char* name;
            std::function< GridSheet() > sheet;
            internal::SurfaceRelaxerOptions options;
        } cases[] = {
            { "wavy sheet with a crease", [] { return grid_sheet( 12, 0.4, wavy, 6 ); },
                full( &metric ) },
            { "jittered flat sheet, flips only", [] { return grid_sheet( 48, 0.45, flat ); },
                flips_only() },
            { "jittered wavy sheet with a crease, coarser metric",
                [] { return grid_sheet( 48, 0.45, wavy, 24 ); }, full( &coarse ) },
        };
        for( const auto& scene : cases )
        {
            std::vector< std::vector< Point< 3 > > > results;
            for( const int threads : { 1, 8 } )
            {
                const tbb::global_control control{ tbb::global_control::max_allowed_parallelism,
                    static_cast< std::size_t >( threads ) };
                auto sheet = scene.sheet();
                relax( sheet.model, scene.options );
                const auto& mesh = mesh_of( sheet.model, sheet.surface );
                std::vector< Point< 3 > > points;
                for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    for( const auto v : mesh.polygon_vertices( p ) )
                    {
                        points.push_back( mesh.point( v ) );
                    }
                }
                results.push_back( std::move( points ) );
            }
            // Compared whole: a printed difference would list every point.
            EXPECT_TRUE( results[0] == results[1] ) << scene.name;
        }
    }
} // namespace

namespace
{
    BRep model_of( std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces )
    {
        ConversionModelLibrary::initialize();
        std::vector< const SurfaceMesh< 3 >* > pointers;
        for( const auto& mesh : surfaces )
        {
            pointers.push_back( mesh.get() );
        }
        return std::get< 0 >( detail::build_brep_from_meshes( {}, {}, pointers ) );
    }

    /// A horizon cut by a vertical fault: both given as two halves meeting
    /// on the crossing line.
    BRep horizon_cut_by_a_fault()
    {
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
        surfaces.push_back( rectangle( -1, -1, 0, 1, 0, 6 ) );
        surfaces.push_back( rectangle( 0, -1, 1, 1, 0, 6 ) );
        for( const double z0 : { -1., 0. } )
        {
            TriangleSoup fault;
            fault.add_grid( p3( 0, -1, z0 ), Vector< 3 >{ { 0, 2, 0 } },
                Vector< 3 >{ { 0, 0, 1 } }, 6 );
            surfaces.push_back( fault.mesh() );
        }
        return model_of( std::move( surfaces ) );
    }

    /// Three horizons in a box, their borders on the box faces.
    BRep layer_cake()
    {
        auto surfaces = cube_faces( 0, 1, 5 );
        for( const double z : { 0.25, 0.5, 0.75 } )
        {
            surfaces.push_back( rectangle( 0, 0, 1, 1, z, 5 ) );
        }
        return model_of( std::move( surfaces ) );
    }

    /// Everything a relaxation leaves in the model and its modifier, in
    /// model order, numbers and coordinate bits included: every vertex of
    /// every corner, line and surface with its unique vertex, every
    /// triangle with its adjacencies and active flag, every unique vertex's
    /// component vertices in link order, and the vertex map.
    std::vector< std::uint64_t > relaxation_record( const BRep& model, BRepGeometricModifier& modifier )
    {
        std::vector< std::uint64_t > record;
        absl::flat_hash_map< uuid, std::uint64_t > order;
        const auto add_point = [&record]( const Point< 3 >& point ) {
            for( const local_index_t c : { 0, 1, 2 } )
            {
                std::uint64_t bits{ 0 };
                const auto value = point.value( c );
                std::memcpy( &bits, &value, sizeof( double ) );
                record.push_back( bits );
            }
        };
        const auto add_vertices = [&]( const auto& component ) {
            order.emplace( component.id(), order.size() );
            const auto& mesh = component.mesh();
            record.push_back( mesh.nb_vertices() );
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                add_point( mesh.point( v ) );
                record.push_back( model.unique_vertex( { component.component_id(), v } ) );
            }
        };
        for( const auto& corner : model.corners() )
        {
            add_vertices( corner );
        }
        for( const auto& line : model.lines() )
        {
            add_vertices( line );
        }
        for( const auto& surface : model.surfaces() )
        {
            add_vertices( surface );
            const auto& mesh = surface.mesh();
            const auto& flags = modifier.surface_modifier( surface );
            record.push_back( mesh.nb_polygons() );
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                record.push_back( flags.is_polygon_active( p ) );
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    record.push_back( mesh.polygon_vertex( { p, e } ) );
                    record.push_back( mesh.polygon_adjacent( { p, e } ).value_or( NO_ID ) );
                }
            }
        }
        record.push_back( model.nb_unique_vertices() );
        for( index_t u = 0; u < model.nb_unique_vertices(); u++ )
        {
            record.push_back( model.component_mesh_vertices( u ).size() );
            for( const auto& component_vertex : model.component_mesh_vertices( u ) )
            {
                record.push_back( order.at( component_vertex.component_id.id() ) );
                record.push_back( component_vertex.vertex );
            }
            record.push_back( modifier.updated_vertex( u ) );
        }
        return record;
    }

    /// Relaxes every surface of the model, checking that they relax side
    /// by side exactly on several threads, and records the result.
    std::vector< std::uint64_t > relax_and_record( BRep& model,
        BRepGeometricModifier& modifier,
        const internal::SurfaceRelaxerOptions& options,
        int threads )
    {
        std::vector< uuid > surfaces;
        for( const auto& surface : model.surfaces() )
        {
            surfaces.push_back( surface.id() );
        }
        EXPECT_EQ( internal::relaxes_side_by_side( model, options, surfaces ), threads > 1 );
        internal::relax_surfaces( model, modifier, options );
        return relaxation_record( model, modifier );
    }

    /// A planar n x n grid over [x0, x1] x [y0, y1] at height z whose cells
    /// are cut along alternating diagonals: inner vertices of four and of
    /// eight triangles alternate, up to the border.
    std::unique_ptr< TriangulatedSurface< 3 > > union_jack(
        double x0, double y0, double x1, double y1, double z, index_t n )
    {
        TriangleSoup soup;
        const auto at = [&]( index_t i, index_t j ) {
            return soup.point( p3( x0 + ( x1 - x0 ) * i / n, y0 + ( y1 - y0 ) * j / n, z ) );
        };
        for( index_t j = 0; j < n; j++ )
        {
            for( index_t i = 0; i < n; i++ )
            {
                const auto a = at( i, j );
                const auto b = at( i + 1, j );
                const auto c = at( i + 1, j + 1 );
                const auto d = at( i, j + 1 );
                if( ( i + j ) % 2 == 0 )
                {
                    soup.triangles.push_back( { a, b, c } );
                    soup.triangles.push_back( { a, c, d } );
                }
                else
                {
                    soup.triangles.push_back( { a, b, d } );
                    soup.triangles.push_back( { b, c, d } );
                }
            }
        }
        return soup.mesh();
    }

    /// Two groups of three planar sheets, each group a strip of sheets
    /// meeting on lines, the groups apart. Under a metric of more than
    /// twice the cells, vertices next to the lines may collapse onto them:
    /// the sheets stop relaxing alone there, finish one after the other
    /// within a group, and the groups side by side.
    BRep sheets_in_two_strips()
    {
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
        for( const double y : { 0., 3. } )
        {
            for( const double x : { 0., 1., 2. } )
            {
                surfaces.push_back( union_jack( x, y, x + 1, y + 1, 0, 12 ) );
            }
        }
        return model_of( std::move( surfaces ) );
    }

    TEST( SurfaceRelaxation, sheets_finishing_side_by_side_match_the_serial_relaxation )
    {
        // The order in which sheets stop and finish changes from run to
        // run: several runs on 8 threads, each against the serial one.
        std::vector< std::vector< std::uint64_t > > records;
        for( const int threads : { 1, 8, 8, 8, 8, 8 } )
        {
            SimplexBRepLibrary::initialize();
            tbb::task_arena arena{ threads };
            arena.execute( [&] {
                auto model = sheets_in_two_strips();
                BRepBuilder builder{ model };
                BRepGeometricModifier modifier{ model, builder };
                const ConstantMetric< 3 > metric{ 0.2 };
                records.push_back( relax_and_record( model, modifier, full( &metric ), threads ) );
                modifier.clean();
                EXPECT_TRUE( is_valid_brep( model ) );
            } );
        }
        ASSERT_EQ( records.size(), 6u );
        for( std::size_t run = 1; run < records.size(); run++ )
        {
            EXPECT_TRUE( records[0] == records[run] ) << run;
        }
    }

    TEST( SurfaceRelaxation, surfaces_relaxed_side_by_side_match_the_serial_relaxation )
    {
        struct Case
        {
            const char* name;
            BRep ( *make )();
            double metric;
        };
        for( const auto& [name, make, size] : { Case{ "horizon cut by a fault", &horizon_cut_by_a_fault, 0.07 },
                 Case{ "layer cake", &layer_cake, 0.06 } } )
        {
            SCOPED_TRACE( name );
            // The model as the remeshing pipeline hands it to the surface
            // relaxation (remeshed surfaces, relaxed lines), recorded
            // right after it, before the clean-up renumbers anything.
            std::vector< std::vector< std::uint64_t > > records;
            for( const int threads : { 1, 8 } )
            {
                SimplexBRepLibrary::initialize();
                tbb::task_arena arena{ threads };
                arena.execute( [&, size = size, make = make] {
                    auto stages = internal::default_surface_stages();
                    stages.relax_surfaces = [&records, threads]( BRep& model,
                                                BRepGeometricModifier& modifier,
                                                const internal::SurfaceRelaxerOptions& options ) {
                        records.push_back( relax_and_record( model, modifier, options, threads ) );
                    };
                    const ConstantMetric< 3 > metric{ size };
                    const auto result =
                        internal::remesh_brep( make(), metric, BRepRemeshOptions{}, stages );
                    EXPECT_TRUE( is_valid_brep( result.first ) );
                } );
            }
            ASSERT_EQ( records.size(), 2u );
            EXPECT_GT( records[0].size(), 1000u );
            EXPECT_TRUE( records[0] == records[1] );
        }
    }
} // namespace

namespace
{
    /// A cap of the unit sphere centred below the unit square.
    const Point< 3 > SPHERE_CENTRE{ { 0.5, 0.5, -0.8 } };

    double sphere_cap( double x, double y )
    {
        const auto dx = x - 0.5;
        const auto dy = y - 0.5;
        return SPHERE_CENTRE.value( 2 ) + std::sqrt( 1. - dx * dx - dy * dy );
    }

    /// The closest point of the unit sphere, or that point pushed `shift`
    /// farther out; it ignores the distance limit, which the relaxer must
    /// then apply itself.
    class SphereProjection final : public internal::SurfaceProjection
    {
    public:
        explicit SphereProjection( double shift ) : shift_( shift ) {}

        std::optional< Point< 3 > > closest_point(
            const uuid&, const Point< 3 >& point, double ) const override
        {
            const auto direction = Vector< 3 >{ SPHERE_CENTRE, point }.normalize();
            return SPHERE_CENTRE + direction * ( 1. + shift_ );
        }

    private:
        double shift_;
    };

    TEST( SurfaceRelaxation, moved_vertices_are_put_back_on_the_input_when_it_is_near )
    {
        const index_t n = 16;
        const ConstantMetric< 3 > metric{ 1. / n };
        // Far above: a point a whole ring away belongs to another part of
        // the input and is not followed; the vertices then move over the
        // triangles, which are chords of the sphere, and stay inside it.
        for( const auto shift : { 0., 1. / n } )
        {
            SCOPED_TRACE( shift );
            auto sheet = grid_sheet( n, 0.35, sphere_cap );
            const auto& mesh = mesh_of( sheet.model, sheet.surface );
            const auto before = figures( mesh, 1. / n );
            const SphereProjection projection{ shift };
            auto options = full( &metric );
            options.projection = &projection;
            relax( sheet.model, options );
            const auto after = figures( mesh, 1. / n );
            EXPECT_GT( after.mean, before.mean );
            index_t nb_inside{ 0 };
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto radius = Vector< 3 >{ SPHERE_CENTRE, mesh.point( v ) }.length();
                EXPECT_LE( radius, 1. + 1e-12 ) << v;
                if( shift == 0. )
                {
                    EXPECT_GE( radius, 1. - 1e-12 ) << v;
                }
                nb_inside += radius < 1. - 1e-6 ? 1 : 0;
            }
            if( shift > 0. )
            {
                EXPECT_GT( nb_inside, 0u );
            }
            EXPECT_TRUE( is_valid_brep( sheet.model ) );
        }
    }

    /// A dome over the unit square: a Gaussian bump of height 0.3 whose
    /// crest, at (0.5, 0.5), has a radius of curvature of 0.15.
    double dome( double x, double y )
    {
        const auto r2 = ( x - 0.5 ) * ( x - 0.5 ) + ( y - 0.5 ) * ( y - 0.5 );
        return 0.3 * std::exp( -r2 / 0.09 );
    }

    /// The smallest distance from the point to the triangles.
    double distance_to_triangles( const Point< 3 >& point, const std::vector< Triangle< 3 > >& triangles )
    {
        double best{ std::numeric_limits< double >::max() };
        for( const auto& triangle : triangles )
        {
            best = std::min( best, std::get< 0 >( point_triangle_distance( point, triangle ) ) );
        }
        return best;
    }

    std::vector< Triangle< 3 > > triangles_of( const TriangulatedSurface< 3 >& mesh )
    {
        std::vector< Triangle< 3 > > triangles;
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            triangles.push_back( mesh.triangle( p ) );
        }
        return triangles;
    }

    TEST( SurfaceRelaxation, remeshed_dome_keeps_its_crest_within_the_chordal_error )
    {
        // The input is four times finer than the metric: its own chords
        // are 16 times shorter than the output's.
        const double length = 0.05;
        auto sheet = grid_sheet( 80, 0., dome );
        const auto input = triangles_of( mesh_of( sheet.model, sheet.surface ) );
        const ConstantMetric< 3 > metric{ length };
        auto [output, mapping] = remesh_brep( std::move( sheet.model ), metric, BRepRemeshOptions{} );
        ASSERT_EQ( output.nb_surfaces(), 1u );
        const auto& mesh =
            dynamic_cast< const TriangulatedSurface< 3 >& >( output.surfaces().begin()->mesh() );
        // Every vertex, moved by the relaxation or not, lies on the input.
        double farthest{ 0. };
        double longest{ 0. };
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            farthest = std::max( farthest, distance_to_triangles( mesh.point( v ), input ) );
        }
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            for( const local_index_t e : { 0, 1, 2 } )
            {
                longest = std::max( longest, mesh.edge_length( { p, e } ) );
            }
        }
        EXPECT_LE( farthest, 1e-9 );
        // The crest is cut off by no more than the chord height of the
        // output triangle over it: the disc through its corners, of radius
        // c, stands c^2 / (2 R) below a sphere of radius R through them,
        // R = 0.15 on the crest (the input's own chords, 16 times smaller,
        // add up to a tenth more).
        const Point< 3 > crest{ { 0.5, 0.5, dome( 0.5, 0.5 ) } };
        const auto output_triangles = triangles_of( mesh );
        std::size_t under{ 0 };
        for( std::size_t t = 0; t < output_triangles.size(); t++ )
        {
            if( std::get< 0 >( point_triangle_distance( crest, output_triangles[t] ) )
                < std::get< 0 >( point_triangle_distance( crest, output_triangles[under] ) ) )
            {
                under = t;
            }
        }
        const auto& corners = output_triangles[under].vertices();
        const auto a = Vector< 3 >{ corners[1], corners[2] }.length();
        const auto b = Vector< 3 >{ corners[2], corners[0] }.length();
        const auto c = Vector< 3 >{ corners[0], corners[1] }.length();
        const auto circumradius = a * b * c / ( 4. * triangle_area( output_triangles[under] ) );
        const auto chordal_error = 1.1 * circumradius * circumradius / ( 2. * 0.15 );
        const auto cut_off = std::get< 0 >( point_triangle_distance( crest, output_triangles[under] ) );
        Logger::log_info( "Crest ", cut_off, " above the output, chordal error ", chordal_error,
            ", longest edge ", longest, ", vertices off the input by ", farthest );
        EXPECT_LE( cut_off, chordal_error );
        EXPECT_TRUE( is_valid_brep( output ) );
    }
} // namespace

namespace
{
    /// The smallest angle of the mesh's triangles, in degrees.
    double smallest_angle( const TriangulatedSurface< 3 >& mesh )
    {
        double smallest{ 180. };
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            const auto triangle = mesh.triangle( p );
            const auto& points = triangle.vertices();
            for( const local_index_t v : { 0, 1, 2 } )
            {
                const Vector< 3 > first{ points[v], points[( v + 1 ) % 3] };
                const Vector< 3 > second{ points[v], points[( v + 2 ) % 3] };
                smallest = std::min( smallest,
                    std::atan2( first.cross( second ).length(), first.dot( second ) ) * 180. / M_PI );
            }
        }
        return smallest;
    }

    TEST( SurfaceRelaxation, sliver_away_from_the_lines_is_widened )
    {
        // A regular grid of right triangles; the middle vertex is pushed
        // almost onto the opposite side of one of its triangles, whose two
        // other angles fall below 3 degrees. No edge gets shorter than half
        // the metric: smoothing alone has to undo it.
        const index_t n = 8;
        auto sheet = grid_sheet( n, 0., flat );
        const auto middle = ( n / 2 ) * ( n + 1 ) + n / 2;
        {
            BRepBuilder builder{ sheet.model };
            auto& mesh = dynamic_cast< TriangulatedSurface< 3 >& >(
                builder.modifiable_surface( sheet.surface ).get_modifiable_mesh() );
            TriangulatedSurfaceBuilder< 3 >::create( mesh )->set_point(
                middle, p3( 0.5625 - 0.003, 0.4375 + 0.003, 0. ) );
        }
        const auto& mesh = mesh_of( sheet.model, sheet.surface );
        ASSERT_LT( smallest_angle( mesh ), 3. );
        const ConstantMetric< 3 > metric{ 1. / n };
        relax( sheet.model, full( &metric ) );
        EXPECT_GT( smallest_angle( mesh ), 30. );
        expect_all_triangles_positive_in_xy( mesh );
        EXPECT_TRUE( is_valid_brep( sheet.model ) );
    }

    TEST( SurfaceRelaxation, inner_vertex_in_a_ribbon_is_collapsed_onto_the_line )
    {
        // A ribbon one tenth of the metric wide between two lines, the lower
        // one shared with a wall below it. One triangle of the ribbon holds
        // an inner vertex close to a line vertex and almost in line with the
        // line, so that the triangle it makes with the line's next edge is a
        // sliver. No position inside a triangle that thin is good: the
        // vertex has to go, collapsed onto the line vertex it is near.
        const index_t n = 6;
        const double width = 0.1;
        TriangleSoup ribbon;
        TriangleSoup wall;
        for( index_t i = 0; i < n; i++ )
        {
            const auto x = static_cast< double >( i );
            const auto b0 = ribbon.point( p3( x, 0, 0 ) );
            const auto b1 = ribbon.point( p3( x + 1, 0, 0 ) );
            const auto t0 = ribbon.point( p3( x, width, 0 ) );
            const auto t1 = ribbon.point( p3( x + 1, width, 0 ) );
            if( i == n / 2 )
            {
                const auto inner = ribbon.point( p3( x + 0.05, 0.002, 0 ) );
                ribbon.triangles.push_back( { b0, b1, inner } );
                ribbon.triangles.push_back( { b1, t1, inner } );
                ribbon.triangles.push_back( { t1, b0, inner } );
            }
            else
            {
                ribbon.triangles.push_back( { b0, b1, t1 } );
            }
            ribbon.triangles.push_back( { b0, t1, t0 } );
            const auto w0 = wall.point( p3( x, 0, 0 ) );
            const auto w1 = wall.point( p3( x + 1, 0, 0 ) );
            const auto d0 = wall.point( p3( x, 0, -1 ) );
            const auto d1 = wall.point( p3( x + 1, 0, -1 ) );
            wall.triangles.push_back( { w0, d0, d1 } );
            wall.triangles.push_back( { w0, d1, w1 } );
        }
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
        surfaces.push_back( ribbon.mesh() );
        surfaces.push_back( wall.mesh() );
        auto model = model_of( std::move( surfaces ) );
        const auto is_ribbon = [&model]( const Surface< 3 >& surface ) {
            const auto& mesh = surface.mesh();
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                if( mesh.point( v ).value( 1 ) > 0 )
                {
                    return true;
                }
            }
            return false;
        };
        const Surface< 3 >* ribbon_surface{ nullptr };
        for( const auto& surface : model.surfaces() )
        {
            if( is_ribbon( surface ) )
            {
                ribbon_surface = &surface;
            }
        }
        ASSERT_NE( ribbon_surface, nullptr );
        const auto& mesh = mesh_of( model, ribbon_surface->id() );
        ASSERT_LT( smallest_angle( mesh ), 0.2 );
        const ConstantMetric< 3 > metric{ 1. };
        relax( model, full( &metric ) );
        // Every vertex left lies on a line, and the slivers went with the
        // inner vertex: what is left is the angle the lines force.
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto unique = model.unique_vertex( { ribbon_surface->component_id(), v } );
            EXPECT_FALSE( mesh.polygons_around_vertex( v ).size() > 0
                          && !model.has_component_mesh_vertices(
                              unique, Line< 3 >::component_type_static() )
                          && !model.has_component_mesh_vertices(
                              unique, Corner< 3 >::component_type_static() ) )
                << mesh.point( v ).string();
        }
        EXPECT_GT( smallest_angle( mesh ), std::atan( width ) * 180. / M_PI - 1e-6 );
        expect_all_triangles_positive_in_xy( mesh );
        EXPECT_TRUE( is_valid_brep( model ) );
    }
} // namespace
