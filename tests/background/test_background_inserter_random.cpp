#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <openorvane/basic/mapping.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <background/background_solid.hpp>
#include <background/background_solid_inserter.hpp>
#include <background/internal_distance_problem.hpp>

#include <tests/background/background_fixtures.hpp>
#include <tests/background/inserter_checks.hpp>
#include <tests/support/solid_checks.hpp>
#include <tests/support/solid_fixtures.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace
{
    using namespace orvane;

    constexpr double SIZE = 3;

    /// Random triangles and segments in and around the box [0, SIZE]^3,
    /// close enough to one another to cross: their corners are drawn in a
    /// slightly larger box, so that some stick out of the solid.
    struct RandomScene
    {
        explicit RandomScene( unsigned seed, index_t nb_triangles, index_t nb_segments )
        {
            std::mt19937 random{ seed };
            std::uniform_real_distribution< double > coordinate{ -0.4, SIZE + 0.4 };
            const auto point = [&] {
                return Point< 3 >{ { coordinate( random ), coordinate( random ),
                    coordinate( random ) } };
            };
            std::vector< Point< 3 > > points;
            std::vector< std::array< index_t, 3 > > triangles;
            while( triangles.size() < nb_triangles )
            {
                const Triangle< 3 > triangle{ point(), point(), point() };
                // Slivers make the exact cover test meaningless at 1e-9.
                if( triangle.minimum_height() < 0.3 )
                {
                    continue;
                }
                const auto first = static_cast< index_t >( points.size() );
                points.insert(
                    points.end(), triangle.vertices().begin(), triangle.vertices().end() );
                triangles.push_back( { first, first + 1, first + 2 } );
            }
            surface = test::create_triangulated_surface< 3 >( points, triangles );
            curve = EdgedCurve< 3 >::create();
            auto builder = EdgedCurveBuilder< 3 >::create( *curve );
            for( index_t s = 0; s < nb_segments; s++ )
            {
                const auto a = builder->create_point( point() );
                const auto b = builder->create_point( point() );
                builder->create_edge( a, b );
            }
        }

        std::unique_ptr< TriangulatedSurface< 3 > > surface;
        std::unique_ptr< EdgedCurve< 3 > > curve;
    };

    std::vector< index_t > all_ids( index_t count )
    {
        std::vector< index_t > ids( count );
        std::iota( ids.begin(), ids.end(), 0 );
        return ids;
    }

    /// Seeds of the scenes run in CI: enough to meet the rare border
    /// configurations of the repairs, fewer under the sanitizers, which are
    /// many times slower.
#ifdef ORVANE_SANITIZED
    constexpr unsigned NB_SEEDS = 12;
#else
    constexpr unsigned NB_SEEDS = 120;
#endif

    /// The polygons and edges of one scene that the runs did not insert.
    struct InsertionFailures
    {
        std::vector< index_t > polygons;
        std::vector< index_t > edges;
    };

    InsertionFailures insert_scene(
        internal::BackgroundSolid& solid, const RandomScene& scene )
    {
        InsertionFailures failures;
        internal::BackgroundSolidInserter inserter{ solid };
        try
        {
            inserter.insert_surface( *scene.surface, all_ids( scene.surface->nb_polygons() ) );
        }
        catch( const internal::BackgroundInsertionException& error )
        {
            failures.polygons = error.elements();
        }
        try
        {
            inserter.insert_curve( *scene.curve, all_ids( scene.curve->nb_edges() ) );
        }
        catch( const internal::BackgroundInsertionException& error )
        {
            failures.edges = error.elements();
        }
        return failures;
    }

    double solid_volume( const internal::BackgroundSolid& solid )
    {
        double volume{ 0 };
        for( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            volume += tetrahedron_signed_volume( solid.tetrahedron( t ) );
        }
        return volume;
    }

    bool has_edge_record( const internal::BackgroundSolid& solid, const MeshEdge& record )
    {
        for( index_t edge = 0; edge < solid.edges().nb_edges(); edge++ )
        {
            const auto& records = solid.init_edge_ids( edge );
            if( std::find( records.begin(), records.end(), record ) != records.end() )
            {
                return true;
            }
        }
        return false;
    }

    /// What an insertion leaves, inserted or not: a valid solid whose border
    /// has not moved (the volume of the box), every inserted polygon and
    /// edge covered exactly within the box, no record of an element that
    /// was reported as not inserted, and no defect at the scale of 1e-6.
    void check_scene( const internal::BackgroundSolid& solid,
        const RandomScene& scene,
        const InsertionFailures& failures )
    {
        ASSERT_TRUE( test::is_valid_tetrahedral_solid( solid ) );
        EXPECT_NEAR( solid_volume( solid ), SIZE * SIZE * SIZE, 1e-9 )
            << "the border moved";
        const Point< 3 > min{ { 0, 0, 0 } };
        const Point< 3 > max{ { SIZE, SIZE, SIZE } };
        for( index_t p = 0; p < scene.surface->nb_polygons(); p++ )
        {
            const MeshPolygon record{ scene.surface->id(), p };
            if( std::count( failures.polygons.begin(), failures.polygons.end(), p ) )
            {
                EXPECT_TRUE( test::facets_with_record( solid, record ).empty() )
                    << "polygon " << p << " is left half inserted";
                continue;
            }
            const auto triangle = test::surface_triangle( *scene.surface, p );
            EXPECT_TRUE( test::covers_triangle(
                solid, record, triangle, test::area_in_box( triangle, min, max ) ) )
                << "polygon " << p;
        }
        for( index_t e = 0; e < scene.curve->nb_edges(); e++ )
        {
            const MeshEdge record{ scene.curve->id(), e };
            if( std::count( failures.edges.begin(), failures.edges.end(), e ) )
            {
                EXPECT_FALSE( has_edge_record( solid, record ) )
                    << "edge " << e << " is left half inserted";
                continue;
            }
            const auto& ends = scene.curve->edge_vertices( e );
            const Segment< 3 > segment{ scene.curve->point( ends[0] ),
                scene.curve->point( ends[1] ) };
            EXPECT_TRUE( test::covers_segment(
                solid, record, segment, test::length_in_box( segment, min, max ) ) )
                << "edge " << e;
        }
        for( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            const auto tetrahedron = solid.tetrahedron( t );
            internal::InternalDistanceProblems problems;
            EXPECT_FALSE( internal::find_short_edges( tetrahedron, 1e-6, problems )
                          || internal::find_vertices_near_edges( tetrahedron, 1e-6, problems )
                          || internal::find_vertices_near_facets( tetrahedron, 1e-6, problems ) )
                << "tetrahedron " << t;
        }
    }

    TEST( BackgroundInserterRandom, CrossingTrianglesAndSegmentsBecomeFacetsAndEdges )
    {
        test::initialize_solid_meshes();
        test::initialize_surface_meshes();
        for( unsigned seed = 0; seed < NB_SEEDS; seed++ )
        {
            SCOPED_TRACE( "seed " + std::to_string( seed ) );
            const RandomScene scene{ seed, 6, 4 };
            auto solid = test::background_grid( 3, 3, 3 );
            const auto failures = insert_scene( *solid, scene );
            EXPECT_TRUE( failures.polygons.empty() ) << failures.polygons.size();
            EXPECT_TRUE( failures.edges.empty() ) << failures.edges.size();
            check_scene( *solid, scene, failures );
        }
    }

    // Scenes in which some polygon cannot be inserted: the run reports it
    // and leaves nothing of it in the solid, while the rest stays inserted.
    TEST( BackgroundInserterRandom, FailedPolygonsLeaveNothingBehind )
    {
        test::initialize_solid_meshes();
        test::initialize_surface_meshes();
        for( const unsigned seed : { 224u, 367u } )
        {
            SCOPED_TRACE( "seed " + std::to_string( seed ) );
            const RandomScene scene{ seed, 6, 4 };
            auto solid = test::background_grid( 3, 3, 3 );
            const auto failures = insert_scene( *solid, scene );
            check_scene( *solid, scene, failures );
        }
    }

    /// A sheet of nu x nv cells (each cut in two triangles) over the
    /// rectangle from `corner` spanning `width` x `depth` in x and y, at the
    /// height `height( x )`.
    template < typename Height >
    std::unique_ptr< TriangulatedSurface< 3 > > sheet( const Point< 3 >& corner,
        double width,
        double depth,
        index_t nu,
        index_t nv,
        const Height& height )
    {
        std::vector< Point< 3 > > points;
        for( index_t j = 0; j <= nv; j++ )
        {
            for( index_t i = 0; i <= nu; i++ )
            {
                const auto x = corner.value( 0 ) + width * i / nu;
                points.push_back(
                    Point< 3 >{ { x, corner.value( 1 ) + depth * j / nv, height( x ) } } );
            }
        }
        return test::create_triangulated_surface< 3 >(
            points, test::grid_triangles( nu, nv ) );
    }

    // Two sheets crossing at a grazing angle, within 1e-6 of each other
    // over a band around their crossing: a polygon there may fail its first
    // attempt in the middle of a repair and go in on its second one. Every
    // tetrahedron of that first attempt must be repaired as well: a defect
    // left there is a pair of facets of the two sheets closer than 1e-6,
    // which the extraction hands on as crossing triangles.
    TEST( BackgroundInserterRandom, GrazingSheetsLeaveNoTetrahedronDefect )
    {
        test::initialize_solid_meshes();
        test::initialize_surface_meshes();
        const struct
        {
            double gap;
            double slope;
        } cases[] = { { 9.2e-7, -5.7e-5 }, { 1.5e-7, 7.7e-4 }, { 2e-6, 5.6e-4 },
            { 1.1e-6, 5.3e-5 } };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( ::testing::Message()
                          << "gap " << test_case.gap << " slope " << test_case.slope );
            const auto lower = sheet( Point< 3 >{ { 0.3, 0.3, 0 } }, 1.4, 1.4, 9, 9,
                []( double ) { return 1.5; } );
            const auto upper = sheet( Point< 3 >{ { 0.75, 0.55, 0 } }, 1.4, 1.4, 8, 10,
                [&test_case]( double x ) {
                    return 1.5 + test_case.gap + test_case.slope * ( x - 1.45 );
                } );
            auto solid = test::background_grid( 3, 3, 3 );
            {
                internal::BackgroundSolidInserter inserter{ *solid };
                for( const auto* surface : { lower.get(), upper.get() } )
                {
                    try
                    {
                        inserter.insert_surface(
                            *surface, all_ids( surface->nb_polygons() ) );
                    }
                    catch( const internal::BackgroundInsertionException& )
                    {
                        // Polygons that fail leave nothing behind; the test
                        // is about those that went in.
                    }
                }
            }
            ASSERT_TRUE( test::is_valid_tetrahedral_solid( *solid ) );
            index_t defective{ 0 };
            for( index_t t = 0; t < solid->nb_polyhedra(); t++ )
            {
                const auto tetrahedron = solid->tetrahedron( t );
                internal::InternalDistanceProblems problems;
                if( internal::find_short_edges( tetrahedron, GLOBAL_EPSILON, problems )
                    || internal::find_vertices_near_edges(
                        tetrahedron, GLOBAL_EPSILON, problems )
                    || internal::find_vertices_near_facets(
                        tetrahedron, GLOBAL_EPSILON, problems )
                    || internal::find_edges_near_edges(
                        tetrahedron, GLOBAL_EPSILON, problems ) )
                {
                    defective++;
                }
            }
            EXPECT_EQ( defective, 0 );
        }
    }
} // namespace
