#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <absl/container/flat_hash_set.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <explicit/explicit_brep_library.hpp>
#include <explicit/zone_integration.hpp>
#include <explicit/zone_resolution.hpp>

#include <tests/explicit/explicit_scenes.hpp>
#include <tests/support/conformal_meshes.hpp>

namespace orvane
{
    namespace
    {
        class ZoneResolutionTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                ExplicitBRepLibrary::initialize();
            }
        };

        Point< 3 > p( double x, double y, double z )
        {
            return Point< 3 >{ { x, y, z } };
        }

        std::string message_of( const std::function< void() >& call )
        {
            try
            {
                call();
            }
            catch( const std::exception& error )
            {
                return error.what();
            }
            return "no exception";
        }

        TEST_F( ZoneResolutionTest, ZoneOfPointSetVerticesOnlyHasNoSizeField )
        {
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( test::rectangle( 0, 0, 1, 1, 0, 1 ) );
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< PointSet< 3 > > > points;
            points.push_back( test::point_set( { p( 0.5, 0.5, 1e-7 ) } ) );
            const internal::ModelerState state{ surfaces, curves, points };
            internal::ProblematicElements zone;
            zone.corners[points[0]->id()] = { 0 };
            EXPECT_EQ( message_of( [&] { internal::resolve_component( state, zone ); } ),
                "[ModelerMetric::build] No point added" );
        }

        TEST_F( ZoneResolutionTest, StatusCountsEveryElementNotInserted )
        {
            // Two triangles of two surfaces crossing each other: whatever the
            // insertion manages, the status is the one of what it left over,
            // which names zone elements only, and every current mesh has its
            // entry in the extracted meshes.
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( test::triangles_surface(
                { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0, 1, 0 ) } } ) );
            surfaces.push_back( test::triangles_surface(
                { { p( 0.2, 0.2, -0.5 ), p( 0.3, 0.2, 0.5 ), p( 0.25, 0.6, 0 ) } } ) );
            surfaces.push_back( test::rectangle( 5, 5, 6, 6, 0, 1 ) );
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            curves.push_back( test::curve( { p( 5, 5, 1 ), p( 6, 6, 1 ) } ) );
            std::vector< std::unique_ptr< PointSet< 3 > > > points;
            for( const auto& surface : surfaces )
            {
                surface->enable_edges();
            }
            const internal::ModelerState state{ surfaces, curves, points };
            internal::ProblematicElements zone;
            zone.surfaces[surfaces[0]->id()] = { 0 };
            zone.surfaces[surfaces[1]->id()] = { 0 };

            const auto resolution = internal::resolve_component( state, zone );

            EXPECT_EQ( resolution.status, internal::zone_status( resolution.left_over, zone ) );
            EXPECT_TRUE( resolution.left_over.corners.empty() );
            EXPECT_TRUE( resolution.left_over.lines.empty() );
            for( const auto& [mesh, polygons] : resolution.left_over.surfaces )
            {
                ASSERT_TRUE( zone.surfaces.contains( mesh ) );
                for( const auto polygon : polygons )
                {
                    EXPECT_EQ( polygon, 0 );
                }
            }
            for( const auto& surface : surfaces )
            {
                EXPECT_TRUE( resolution.extracted.surfaces.contains( surface->id() ) );
            }
            EXPECT_TRUE( resolution.extracted.surfaces.at( surfaces[2]->id() ).empty() );
            EXPECT_TRUE( resolution.extracted.curves.contains( curves[0]->id() ) );
            if( resolution.status == 2 )
            {
                // Both triangles were inserted: each has its patch.
                for( const index_t s : { 0, 1 } )
                {
                    EXPECT_TRUE( resolution.extracted.surfaces.at( surfaces[s]->id() )
                                     .contains( 0 ) );
                }
            }
        }

        /// A unit square at z = 0 that an earlier pass cut along its
        /// diagonal into two pieces of input polygon 5, a triangle of input
        /// polygon 6 beside it, and a steep triangle crossing the square
        /// across the diagonal; the zone lists all four.
        struct SquarePiecesScene
        {
            SquarePiecesScene()
            {
                surfaces.push_back( test::triangles_surface(
                    { { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 1, 1, 0 ) },
                        { p( 0, 0, 0 ), p( 1, 1, 0 ), p( 0, 1, 0 ) },
                        { p( 1, 0, 0 ), p( 2, 0, 0 ), p( 1, 1, 0 ) } } ) );
                surfaces.push_back( test::triangles_surface( { { p( 0.5, -0.5, -0.5 ),
                    p( 0.5, 1.5, -0.5 ), p( 0.5, 0.5, 0.5 ) } } ) );
                for( const auto& surface : surfaces )
                {
                    surface->enable_edges();
                    meeting.emplace( surface->id(),
                        std::vector< bool >( surface->nb_vertices(), false ) );
                }
                const std::vector< internal::ElementOriginList > origins{ { 5 }, { 5 }, { 6 },
                    { 0 } };
                for( const index_t s : { 0, 1 } )
                {
                    auto attribute = surfaces[s]
                                         ->polygon_attribute_manager()
                                         .find_or_create_attribute< VariableAttribute,
                                             internal::ElementOriginList >(
                                             internal::ELEMENT_ORIGIN_ATTRIBUTE, {} );
                    for( index_t polygon = 0; polygon < surfaces[s]->nb_polygons(); polygon++ )
                    {
                        attribute->set_value( polygon, origins[s == 0 ? polygon : 3] );
                    }
                }
                zone.surfaces[surfaces[0]->id()] = { 0, 1, 2 };
                zone.surfaces[surfaces[1]->id()] = { 0 };
            }

            /// Marks the ends of the square's diagonal as vertices another
            /// surface also has.
            void diagonal_meets_other_surface()
            {
                const auto& square = *surfaces[0];
                for( index_t v = 0; v < square.nb_vertices(); v++ )
                {
                    const auto& point = square.point( v );
                    if( point.value( 0 ) == point.value( 1 ) )
                    {
                        meeting.at( square.id() )[v] = true;
                    }
                }
            }

            internal::ModelerState state() const
            {
                return { surfaces, curves, points, &meeting };
            }

            double area( index_t s ) const
            {
                double result{ 0 };
                for( index_t polygon = 0; polygon < surfaces[s]->nb_polygons(); polygon++ )
                {
                    result += triangle_area( surfaces[s]->triangle( polygon ) );
                }
                return result;
            }

            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< PointSet< 3 > > > points;
            absl::flat_hash_map< uuid, std::vector< bool > > meeting;
            internal::ProblematicElements zone;
        };

        TEST_F( ZoneResolutionTest, PiecesOfOneInputPolygonAreExtractedAsOne )
        {
            // The diagonal between the two pieces of polygon 5 carries no
            // input provenance: the pieces are one patch, under polygon 0,
            // unless the diagonal may be where another surface meets the
            // square (both its ends are vertices of another surface).
            struct Case
            {
                const char* name;
                bool diagonal_meets;
                std::vector< std::pair< index_t, index_t > > joined;
                std::vector< index_t > patches;
            };
            for( const auto& test_case : std::vector< Case >{
                     { "artificial diagonal", false, { { 1, 0 } }, { 0, 2 } },
                     { "diagonal between meeting vertices", true, {}, { 0, 1, 2 } } } )
            {
                SCOPED_TRACE( test_case.name );
                SquarePiecesScene scene;
                if( test_case.diagonal_meets )
                {
                    scene.diagonal_meets_other_surface();
                }
                const auto resolution = internal::resolve_component( scene.state(), scene.zone );
                ASSERT_EQ( resolution.status, 2 );
                const auto& square = scene.surfaces[0]->id();
                if( test_case.joined.empty() )
                {
                    EXPECT_FALSE( resolution.joined_polygons.contains( square ) );
                }
                else
                {
                    EXPECT_EQ( resolution.joined_polygons.at( square ), test_case.joined );
                }
                std::vector< index_t > patches;
                for( const auto& [polygon, piece] : resolution.extracted.surfaces.at( square ) )
                {
                    patches.push_back( polygon );
                }
                std::sort( patches.begin(), patches.end() );
                EXPECT_EQ( patches, test_case.patches );
            }
        }

        TEST_F( ZoneResolutionTest, JoinedPiecesAreReplacedTogether )
        {
            // Integrated, the joined patch replaces both pieces: the square
            // keeps its area, once, and every new triangle keeps the input
            // polygon of what it replaces.
            SquarePiecesScene scene;
            auto resolution = internal::resolve_component( scene.state(), scene.zone );
            ASSERT_EQ( resolution.status, 2 );
            ASSERT_TRUE( resolution.joined_polygons.contains( scene.surfaces[0]->id() ) );
            internal::ModelerMeshes meshes;
            for( const auto& surface : scene.surfaces )
            {
                meshes.surfaces.push_back( surface.get() );
            }
            std::vector< async::Task< internal::ComponentResolution > > zones;
            zones.push_back( async::spawn( [&resolution] { return std::move( resolution ); } ) );
            EXPECT_EQ( internal::merge_component_results( meshes, zones ), 2 );
            EXPECT_NEAR( scene.area( 0 ), 1.5, 1e-9 );
            const auto origins = scene.surfaces[0]->polygon_attribute_manager().find_attribute<
                internal::ElementOriginList >( internal::ELEMENT_ORIGIN_ATTRIBUTE );
            double area_of_5{ 0 };
            for( index_t polygon = 0; polygon < scene.surfaces[0]->nb_polygons(); polygon++ )
            {
                const auto& origin = origins->value( polygon );
                ASSERT_EQ( origin.size(), 1 );
                if( origin[0] == 5 )
                {
                    area_of_5 += triangle_area( scene.surfaces[0]->triangle( polygon ) );
                }
                else
                {
                    EXPECT_EQ( origin[0], 6 );
                }
            }
            EXPECT_NEAR( area_of_5, 1., 1e-9 );
        }

        TEST_F( ZoneResolutionTest, SheetsFoldedOverACommonEdgeKeepTheTriangleTheyShare )
        {
            // A flat triangle and a sheet tilted by 3e-4 (two pieces of one
            // input polygon) share an edge and both lie on the same side of
            // it: they overlap at a grazing angle beside the edge, where
            // the far side of each comes within 7e-7 of the other's. The
            // solid resolves the overlap as a triangle both surfaces hold,
            // between the edge and a point where those sides meet; that
            // point shares its provenance with an end of the edge, so both
            // pieces simplify it away, which gives back the zone's own
            // triangles, found in conflict again pass after pass unless the
            // second resolution keeps the point.
            const auto a = p( 0.73204076194535683, 0.0045607288172978492, 0.5 );
            const auto b = p( 0.73271762305295607, 0., 0.5 );
            const auto flat_apex = p( 0.72727272727272729, 0., 0.5 );
            const auto low = p( 0.71213420014125195, -0.038917532118933312, 0.500006317820331 );
            const auto high = p( 0.71213420014125195, 0.0045607287506319039, 0.500006317820331 );
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( test::triangles_surface( { { flat_apex, b, a } } ) );
            surfaces.push_back( test::triangles_surface( { { a, low, b }, { a, high, low } } ) );
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< PointSet< 3 > > > points;
            absl::flat_hash_map< uuid, std::vector< bool > > meeting;
            internal::ProblematicElements zone;
            for( const auto& surface : surfaces )
            {
                surface->enable_edges();
                auto& meets = meeting[surface->id()];
                for( index_t v = 0; v < surface->nb_vertices(); v++ )
                {
                    meets.push_back( surface->point( v ) == a || surface->point( v ) == b );
                }
                auto origins = surface->polygon_attribute_manager()
                                   .find_or_create_attribute< VariableAttribute,
                                       internal::ElementOriginList >(
                                       internal::ELEMENT_ORIGIN_ATTRIBUTE, {} );
                auto& listed = zone.surfaces[surface->id()];
                for( index_t polygon = 0; polygon < surface->nb_polygons(); polygon++ )
                {
                    origins->set_value( polygon, { 0 } );
                    listed.push_back( polygon );
                }
            }
            // The first time, the zone gives back its own triangles and
            // says so; the modeler remembers them for the next passes.
            std::set< internal::ZoneTriangles > given_back;
            const internal::ModelerState state{ surfaces, curves, points, &meeting,
                &given_back };
            const auto first = internal::resolve_component( state, zone );
            ASSERT_EQ( first.status, 2 );
            EXPECT_TRUE( internal::gives_back_zone( first.extracted, state, zone ) );
            ASSERT_EQ( first.given_back, internal::zone_triangles( state, zone ) );
            given_back.insert( first.given_back );

            // Given back again, it keeps the triangle both surfaces hold.
            const auto resolution = internal::resolve_component( state, zone );

            ASSERT_EQ( resolution.status, 2 );
            EXPECT_FALSE( internal::gives_back_zone( resolution.extracted, state, zone ) );
            EXPECT_TRUE( resolution.given_back.empty() );
            using Corners = std::array< Point< 3 >, 3 >;
            const auto triangles = [&resolution]( const uuid& surface ) {
                std::vector< Corners > result;
                for( const auto& [polygon, piece] : resolution.extracted.surfaces.at( surface ) )
                {
                    const auto& mesh = *piece.mesh;
                    for( index_t t = 0; t < mesh.nb_polygons(); t++ )
                    {
                        Corners corners;
                        for( const local_index_t v : { 0, 1, 2 } )
                        {
                            corners[v] = mesh.point( mesh.polygon_vertex( { t, v } ) );
                        }
                        std::sort( corners.begin(), corners.end() );
                        result.push_back( corners );
                    }
                }
                return result;
            };
            const auto flat_triangles = triangles( surfaces[0]->id() );
            const auto tilted_triangles = triangles( surfaces[1]->id() );
            EXPECT_TRUE( std::any_of( flat_triangles.begin(), flat_triangles.end(),
                [&tilted_triangles]( const Corners& corners ) {
                    return std::find( tilted_triangles.begin(), tilted_triangles.end(), corners )
                           != tilted_triangles.end();
                } ) );
        }
    } // namespace
} // namespace orvane

namespace orvane
{
    namespace
    {
        /// Two sheets that an earlier pass made meet along the edge a-b,
        /// which it placed up to 8.7e-7 below the first sheet's plane
        /// z = 0.5: from there the sheets leave on the same side at a
        /// grazing angle (about 7e-4) and stay within 1e-6 of each other
        /// over a strip about 1.4e-3 wide. The first sheet's edge a-c runs
        /// over the second sheet's triangle (a, e, f) and leaves that strip
        /// above it.
        ///
        /// With the first sheet inserted first, the cut of (a, e, f) puts
        /// a cluster of vertices 1e-6 to 2e-6 apart under the vertices of
        /// a-c that lie just over 1e-6 above it. No collapse may remove
        /// those vertices (the insertion step tracks them), nor the ones of
        /// a-c (the others lack their records); the splits and joins of the
        /// epsilon repair's retry steps only relink the cluster, and the
        /// repair gives up. The zone then comes back unchanged pass after
        /// pass. In the other order the zone resolves. Disabled until the
        /// repair can settle such a cluster.
        TEST_F( ZoneResolutionTest, DISABLED_GrazingSheetsLeavingTheirContactStripInsideATriangle )
        {
            const auto a = p( 0.99526481512938025, 0.17808127693930564, 0.4999996292219227 );
            const auto b = p( 0.99565492587092697, 0.17988706405882093, 0.499999130397975 );
            const auto c = p( 1, 0.16, 0.5 );
            const auto d = p( 1, 0.20000000000000001, 0.5 );
            const auto e = p( 0.99722762713595325, 0.16000099086990777, 0.49999828885622594 );
            const auto f = p( 0.99722762713595325, 0.17988706405882093, 0.49999828885622594 );
            using Triangles = std::vector< test::TriangleCorners >;
            const Triangles first{ { a, c, b }, { b, c, d } };
            const Triangles second{ { a, e, f }, { a, f, b } };
            for( const auto& [inserted_first, inserted_second] :
                { std::pair{ first, second }, std::pair{ second, first } } )
            {
                std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
                surfaces.push_back( test::triangles_surface( inserted_first ) );
                surfaces.push_back( test::triangles_surface( inserted_second ) );
                std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
                std::vector< std::unique_ptr< PointSet< 3 > > > points;
                for( const auto& surface : surfaces )
                {
                    surface->enable_edges();
                }
                const internal::ModelerState state{ surfaces, curves, points };
                internal::ProblematicElements zone;
                for( const auto& surface : surfaces )
                {
                    zone.surfaces[surface->id()] = { 0, 1 };
                }
                const auto resolution = internal::resolve_component( state, zone );
                EXPECT_EQ( resolution.status, 2 );
                EXPECT_EQ( resolution.left_over.count(), 0 );
            }
        }
    } // namespace
} // namespace orvane

namespace orvane
{
    namespace
    {
        /// Two parallel triangles of size 0.1, the second turned about the
        /// vertical by an angle and lifted by a gap just over 1e-6: no point
        /// of one lies within 1e-6 of the other, but a background vertex
        /// between them may lie within 1e-6 of both. The patch cut of the
        /// first triangle takes such vertices as corners without moving
        /// them, and its repairs put back vertices of removed flat pairs
        /// (triple and double adjacencies) at their points: its facets lean
        /// off it by up to 1e-6. The second triangle's points then lie
        /// within 1e-6 of those facets, and the repairs of its insertion
        /// (the same removals, collapses, splits at a vertex) give them the
        /// first triangle's records; the records of the two triangles meet
        /// on vertices no point of which lies within 1e-6 of both, no valid
        /// tetrahedra remain and the epsilon repair gives up. Most angles
        /// fail at a gap of 1.02e-6, fewer up to 2e-6. Disabled until the
        /// records given by the repairs are kept within 1e-6 of their input
        /// polygons.
        TEST_F( ZoneResolutionTest, DISABLED_ParallelTrianglesJustOverTheLengthToleranceApart )
        {
            const std::array< std::array< double, 2 >, 3 > corners{ { { -0.05, -0.03 },
                { 0.05, -0.03 }, { 0.0, 0.06 } } };
            for( const auto gap : { 1.02e-6, 1.1e-6, 1.2e-6, 1.5e-6, 2e-6 } )
            {
                for( index_t degrees = 0; degrees < 180; degrees += 30 )
                {
                    SCOPED_TRACE( testing::Message() << "gap " << gap << " angle " << degrees );
                    const auto angle = static_cast< double >( degrees ) * std::numbers::pi / 180.;
                    test::TriangleCorners low;
                    test::TriangleCorners high;
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        const auto [x, y] = corners[v];
                        low[v] = p( x, y, 0.5 );
                        high[v] = p( std::cos( angle ) * x - std::sin( angle ) * y + 0.004,
                            std::sin( angle ) * x + std::cos( angle ) * y + 0.003, 0.5 + gap );
                    }
                    std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
                    surfaces.push_back( test::triangles_surface( { low } ) );
                    surfaces.push_back( test::triangles_surface( { high } ) );
                    std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
                    std::vector< std::unique_ptr< PointSet< 3 > > > points;
                    const internal::ModelerState state{ surfaces, curves, points };
                    internal::ProblematicElements zone;
                    for( const auto& surface : surfaces )
                    {
                        zone.surfaces[surface->id()] = { 0 };
                    }
                    const auto resolution = internal::resolve_component( state, zone );
                    EXPECT_EQ( resolution.status, 2 );
                    EXPECT_EQ( resolution.left_over.count(), 0 );
                }
            }
        }
    } // namespace
} // namespace orvane
