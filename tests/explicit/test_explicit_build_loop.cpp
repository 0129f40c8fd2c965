#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include <absl/strings/str_cat.h>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/graph_identifier.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <explicit/brep_explicit_modeler.hpp>
#include <explicit/conflict_finder.hpp>
#include <explicit/explicit_brep_library.hpp>
#include <explicit/zone_integration.hpp>
#include <explicit/zone_resolution.hpp>

#include <tests/explicit/explicit_scenes.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/conformal_meshes.hpp>

namespace orvane
{
    namespace
    {
        using internal::ComponentResolution;
        using internal::ModelerState;
        using internal::ProblematicElements;

        constexpr const char* REMAINING_MESSAGE =
            "[BRepExplicitModeler::build] There are remaining elements (polygons and/or "
            "edges) that are still invalid (intersecting other elements).";

        class ExplicitBuildLoopTest : public ::testing::Test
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

        BoundingBox< 3 > box()
        {
            BoundingBox< 3 > result;
            result.add_point( p( -10, -10, -10 ) );
            result.add_point( p( 10, 10, 10 ) );
            return result;
        }

        /// A horizontal square at x0 crossed by a vertical triangle: one
        /// zone.
        void add_crossing( BRepExplicitModeler& modeler, double x0 )
        {
            modeler.add_triangulated_surface( *test::rectangle( x0, 0, x0 + 1, 1, 0, 1 ) );
            modeler.add_triangulated_surface( *test::triangles_surface(
                { { p( x0 + 0.3, 0.2, -1 ), p( x0 + 0.3, 0.2, 1 ), p( x0 + 0.7, 0.3, 0 ) } } ) );
        }

        /// A resolution with an empty entry for every current mesh.
        ComponentResolution nothing_extracted( const ModelerState& state, int status )
        {
            ComponentResolution resolution;
            for( const auto& surface : state.surfaces )
            {
                resolution.extracted.surfaces[surface->id()];
            }
            for( const auto& curve : state.curves )
            {
                resolution.extracted.curves.emplace(
                    curve->id(), internal::create_extracted_curve() );
            }
            resolution.status = status;
            return resolution;
        }

        const TriangulatedSurface< 3 >* modeler_surface(
            const ModelerState& state, const uuid& id )
        {
            for( const auto& surface : state.surfaces )
            {
                if( surface->id() == id )
                {
                    return surface.get();
                }
            }
            return nullptr;
        }

        /// Re-extracts every polygon of the zone as itself: the meshes
        /// change (the polygons are replaced by copies) but the conflicts
        /// stay, whatever status is claimed. With `split`, each copy is
        /// cut into three triangles at its barycenter, so that the zone
        /// comes back with more polygons.
        ComponentResolution copies( const ModelerState& state,
            const ProblematicElements& zone,
            int status,
            bool split = false )
        {
            auto resolution = nothing_extracted( state, status );
            for( const auto& surface : state.surfaces )
            {
                const auto polygons = zone.surfaces.find( surface->id() );
                if( polygons == zone.surfaces.end() )
                {
                    continue;
                }
                for( const auto polygon : polygons->second )
                {
                    auto piece = internal::create_extracted_surface();
                    std::array< index_t, 3 > triangle;
                    for( const local_index_t corner : { 0, 1, 2 } )
                    {
                        const auto vertex = surface->polygon_vertex( { polygon, corner } );
                        triangle[corner] = piece.builder->create_point( surface->point( vertex ) );
                        piece.vertex_origin->set_value( triangle[corner], vertex );
                        piece.component_vertices->set_value(
                            triangle[corner], { MeshVertex{ surface->id(), vertex } } );
                    }
                    if( split )
                    {
                        const auto centre =
                            piece.builder->create_point( surface->polygon_barycenter( polygon ) );
                        // A background vertex of its own, no surface vertex.
                        piece.vertex_origin->set_value( centre, surface->nb_vertices() + polygon );
                        for( const local_index_t edge : { 0, 1, 2 } )
                        {
                            piece.builder->create_triangle(
                                { triangle[edge], triangle[( edge + 1 ) % 3], centre } );
                        }
                    }
                    else
                    {
                        piece.builder->create_triangle( triangle );
                    }
                    for( index_t p = 0; p < piece.mesh->nb_polygons(); p++ )
                    {
                        piece.component_facets->set_value(
                            p, { MeshPolygon{ surface->id(), polygon } } );
                    }
                    resolution.extracted.surfaces[surface->id()].emplace(
                        polygon, std::move( piece ) );
                }
            }
            return resolution;
        }

        /// Marks the zone's polygon of the surface with the lowest
        /// barycenter as failed: the same triangle every pass, whatever its
        /// index.
        template < typename Polygons >
        void fail_lowest_polygon( const ModelerState& state,
            const uuid& surface,
            const Polygons& polygons,
            ComponentResolution& resolution )
        {
            const auto& mesh = *modeler_surface( state, surface );
            const auto failed = *std::min_element(
                polygons.begin(), polygons.end(), [&mesh]( index_t a, index_t b ) {
                    return mesh.polygon_barycenter( a ) < mesh.polygon_barycenter( b );
                } );
            resolution.left_over.surfaces[surface].push_back( failed );
            resolution.extracted.surfaces.at( surface ).erase( failed );
        }

        /// A zone without polygons of the square is resolved (counted in
        /// `nb_other`); one with some fails the square's lowest polygon, in
        /// a zone grown in its first two passes and left as it is after
        /// (counted in `nb_square`).
        ComponentResolution fail_square_in_growing_zone( const ModelerState& state,
            const ProblematicElements& zone,
            const uuid& square,
            std::atomic< index_t >& nb_square,
            std::atomic< index_t >& nb_other )
        {
            const auto polygons = zone.surfaces.find( square );
            if( polygons == zone.surfaces.end() )
            {
                nb_other++;
                return copies( state, zone, 2 );
            }
            const auto pass = ++nb_square;
            auto resolution = copies( state, zone, 1, pass <= 2 );
            fail_lowest_polygon( state, square, polygons->second, resolution );
            return resolution;
        }

        TEST_F( ExplicitBuildLoopTest, ConformalInputRunsNoPass )
        {
            BRepExplicitModeler modeler{ box() };
            const auto surfaces = test::layered_box( 1 );
            for( const auto& surface : surfaces )
            {
                modeler.add_triangulated_surface( *surface );
            }
            std::atomic< int > nb_zones{ 0 };
            modeler.set_zone_resolver(
                [&nb_zones]( const ModelerState& state, const ProblematicElements& ) {
                    nb_zones++;
                    return nothing_extracted( state, 2 );
                } );
            const auto [model, mappings] = modeler.build();
            EXPECT_EQ( nb_zones, 0 );
            for( const auto& surface : surfaces )
            {
                for( index_t polygon = 0; polygon < surface->nb_polygons(); polygon++ )
                {
                    EXPECT_TRUE( mappings.mesh_elements_mapping.surfaces.has_mapping_input(
                        { surface->id(), polygon } ) );
                }
            }
        }

        TEST_F( ExplicitBuildLoopTest, ZoneWithoutProgressThrowsTheRemainingElements )
        {
            BRepExplicitModeler modeler{ box() };
            add_crossing( modeler, 0 );
            std::atomic< int > nb_zones{ 0 };
            modeler.set_zone_resolver(
                [&nb_zones]( const ModelerState& state, const ProblematicElements& ) {
                    nb_zones++;
                    return nothing_extracted( state, 0 );
                } );
            try
            {
                modeler.build();
                FAIL() << "no exception";
            }
            catch( const BRepExplicitModelerRemainingException& error )
            {
                EXPECT_STREQ( error.what(), REMAINING_MESSAGE );
                EXPECT_GT( error.remaining.count(), 0 );
                for( const auto& [component, polygons] : error.remaining.surfaces )
                {
                    ASSERT_TRUE( error.brep.has_surface( component ) );
                    for( const auto polygon : polygons )
                    {
                        EXPECT_LT( polygon,
                            error.brep.surface( component ).mesh().nb_polygons() );
                    }
                }
            }
            EXPECT_EQ( nb_zones, 1 );
        }

        TEST_F( ExplicitBuildLoopTest, RemainingElementsStayTypedWhenNoModelCanBeBuilt )
        {
            // The crossing triangle is there twice in its surface: model
            // building refuses such a surface, and the failure is still the
            // remaining-elements one, with an empty model.
            BRepExplicitModeler modeler{ box() };
            modeler.add_triangulated_surface( *test::rectangle( 0, 0, 1, 1, 0, 1 ) );
            const test::TriangleCorners crossing{ p( 0.3, 0.2, -1 ), p( 0.3, 0.2, 1 ),
                p( 0.7, 0.3, 0 ) };
            modeler.add_triangulated_surface( *test::triangles_surface( { crossing, crossing } ) );
            modeler.set_zone_resolver( []( const ModelerState& state, const ProblematicElements& ) {
                return nothing_extracted( state, 0 );
            } );
            try
            {
                modeler.build();
                FAIL() << "no exception";
            }
            catch( const BRepExplicitModelerRemainingException& error )
            {
                EXPECT_STREQ( error.what(), REMAINING_MESSAGE );
                EXPECT_EQ( error.brep.nb_surfaces(), 0 );
            }
        }

        TEST_F( ExplicitBuildLoopTest, PassesAreBoundedWhateverStatusZonesClaim )
        {
            // Zones that claim to be resolved (2) or to progress (1) while
            // their conflicts stay: the build searches again after every
            // pass and gives up at the bound, never reporting success.
            for( const int status : { 2, 1 } )
            {
                SCOPED_TRACE( status );
                BRepExplicitModeler modeler{ box() };
                add_crossing( modeler, 0 );
                std::atomic< index_t > nb_zones{ 0 };
                modeler.set_zone_resolver(
                    [&nb_zones, status](
                        const ModelerState& state, const ProblematicElements& zone ) {
                        nb_zones++;
                        return copies( state, zone, status );
                    } );
                try
                {
                    modeler.build();
                    FAIL() << "no exception";
                }
                catch( const BRepExplicitModelerRemainingException& error )
                {
                    EXPECT_STREQ( error.what(), REMAINING_MESSAGE );
                    EXPECT_GT( error.remaining.count(), 0 );
                }
                EXPECT_EQ( nb_zones, BRepExplicitModeler::MAX_PASSES );
            }
        }

        TEST_F( ExplicitBuildLoopTest, ZoneFailingAgainLargerIsLeftAsItIs )
        {
            // Every pass the zone claims progress but fails to insert one of
            // the square's triangles, which stays as it was. When the pieces
            // of the others are finer than they were (split), the zone comes
            // back larger with the same failure; the second time it does, it
            // is left as it is and counts as no progress, so the build gives
            // up in the third pass instead of running to the pass bound. A
            // zone that comes back no larger keeps being taken.
            for( const auto& [split, expected] :
                { std::pair{ true, index_t{ 3 } },
                    std::pair{ false, BRepExplicitModeler::MAX_PASSES } } )
            {
                SCOPED_TRACE( split );
                BRepExplicitModeler modeler{ box() };
                add_crossing( modeler, 0 );
                const auto square = modeler.surfaces()[0]->id();
                std::atomic< index_t > nb_zones{ 0 };
                modeler.set_zone_resolver( [&nb_zones, square, split = split](
                                               const ModelerState& state,
                                               const ProblematicElements& zone ) {
                    // Split in the first two passes only: the zone grows
                    // twice, then stays as it is.
                    const auto pass = ++nb_zones;
                    auto resolution = copies( state, zone, 1, split && pass <= 2 );
                    const auto polygons = zone.surfaces.find( square );
                    if( polygons == zone.surfaces.end() )
                    {
                        return resolution;
                    }
                    fail_lowest_polygon( state, square, polygons->second, resolution );
                    return resolution;
                } );
                EXPECT_THROW( modeler.build(), BRepExplicitModelerRemainingException );
                EXPECT_EQ( nb_zones, expected );
            }
        }

        TEST_F( ExplicitBuildLoopTest, ZoneLeftAsItIsIsNotResolvedAgainUnchanged )
        {
            // The first crossing's zone grows twice around a triangle that
            // keeps failing and is left as it is in the third pass. The
            // second crossing's zone claims success every pass while its
            // conflict stays, so the passes go on to the bound: the first
            // zone comes back unchanged each time and is not resolved again.
            BRepExplicitModeler modeler{ box() };
            add_crossing( modeler, 0 );
            add_crossing( modeler, 5 );
            const auto square = modeler.surfaces()[0]->id();
            std::atomic< index_t > nb_growing{ 0 };
            std::atomic< index_t > nb_other{ 0 };
            modeler.set_zone_resolver( [&nb_growing, &nb_other, square](
                                           const ModelerState& state,
                                           const ProblematicElements& zone ) {
                return fail_square_in_growing_zone(
                    state, zone, square, nb_growing, nb_other );
            } );
            EXPECT_THROW( modeler.build(), BRepExplicitModelerRemainingException );
            EXPECT_EQ( nb_other, BRepExplicitModeler::MAX_PASSES );
            EXPECT_EQ( nb_growing, 3u );
        }

        TEST_F( ExplicitBuildLoopTest, FailingZoneLeavesEarlierZonesAppended )
        {
            BRepExplicitModeler modeler{ box() };
            add_crossing( modeler, 0 );
            add_crossing( modeler, 5 );
            const auto stored = modeler.surfaces();
            const auto far_square = stored[2]->id();
            // Which zone comes first is the conflict graph's business: ask it.
            bool far_zone_first{ false };
            {
                internal::ModelerMeshes meshes;
                for( const auto* surface : stored )
                {
                    meshes.surfaces.push_back( const_cast< TriangulatedSurface< 3 >* >( surface ) );
                }
                auto graph = internal::find_conflicts( meshes );
                ASSERT_TRUE( graph );
                detail::GraphIdentifier identifier{ ( *graph )->graph() };
                identifier.identify_vertices();
                ASSERT_EQ( identifier.identified_connected_vertices().size(), 2 );
                const auto first = ( *graph )->component_elements(
                    identifier.identified_connected_vertices()[0] );
                far_zone_first = first.surfaces.contains( far_square );
            }
            std::vector< index_t > nb_polygons;
            for( const auto* surface : stored )
            {
                nb_polygons.push_back( surface->nb_polygons() );
            }
            modeler.set_zone_resolver(
                [far_square]( const ModelerState& state, const ProblematicElements& zone ) {
                    if( zone.surfaces.contains( far_square ) )
                    {
                        throw OpenOrvaneException{ "zone failed" };
                    }
                    return copies( state, zone, 2 );
                } );
            EXPECT_THROW( modeler.build(), OpenOrvaneException );
            // The near zone's copies were appended (and nothing deleted)
            // exactly when it came before the failing one.
            index_t appended{ 0 };
            for( index_t s = 0; s < stored.size(); s++ )
            {
                appended += stored[s]->nb_polygons() - nb_polygons[s];
            }
            if( far_zone_first )
            {
                EXPECT_EQ( appended, 0 );
            }
            else
            {
                EXPECT_GT( appended, 0 );
            }
        }

        TEST_F( ExplicitBuildLoopTest, CoplanarOverlapIsResolvedInOnePass )
        {
            // Two grids of different spacing on one plane, overlapping in
            // part: the patches of both surfaces hold the overlap. Were each
            // simplified on its own, their triangles there would differ and
            // overlap, and the next passes would find them again region by
            // region (5 and 13 zones for these two). Both take the same
            // triangles, so one zone resolves everything. The same holds when
            // the second grid lies a small gap above the first: the solid
            // joins the two, and the points it makes where their edges cross
            // lie some 1e-8 off one plane.
            for( const auto& [x0, y0, n0, n1, gap] :
                { std::tuple{ 0.4137, -0.2213, 12u, 13u, 0. },
                    std::tuple{ 0.27, 0.31, 10u, 9u, 0. },
                    std::tuple{ 0.27, 0.31, 10u, 9u, 4e-7 } } )
            {
                SCOPED_TRACE( absl::StrCat( x0, " gap ", gap ) );
                BRepExplicitModeler modeler{ box() };
                modeler.add_triangulated_surface( *test::rectangle( 0, 0, 1, 1, 0.5, n0 ) );
                modeler.add_triangulated_surface(
                    *test::rectangle( x0, y0, x0 + 1, y0 + 1, 0.5 + gap, n1 ) );
                std::atomic< index_t > nb_zones{ 0 };
                modeler.set_zone_resolver(
                    [&nb_zones]( const ModelerState& state, const ProblematicElements& zone ) {
                        nb_zones++;
                        return internal::resolve_component( state, zone );
                    } );
                modeler.build();
                EXPECT_EQ( nb_zones, 1u );
            }
        }

        TEST_F( ExplicitBuildLoopTest, ZoneTakesInThePolygonsItsInsertionMoves )
        {
            // A flat square at z = 0 and a fan of four triangles around a
            // vertex C standing the given height over it, in a plane sloping
            // at 2 degrees: the fan crosses the square 8.6e-5 from C (at
            // 3e-6) on the side of its western corners, and rises away from
            // it on the eastern side. The eastern triangle stays more than
            // 1e-6 off the square and is in no conflict. A few 1e-6 off,
            // the zone's insertion puts C onto the square; its eastern
            // triangle, outside the zone, would move with C without being
            // made to conform: the zone takes it in, and its pieces replace
            // it. Farther off, C stays, and so does the eastern triangle.
            const auto slope = std::tan( 2. * M_PI / 180. );
            for( const auto& [height, moved] : { std::pair{ 3e-6, true },
                     std::pair{ 2e-5, false } } )
            {
                SCOPED_TRACE( height );
                BRepExplicitModeler modeler{ box() };
                modeler.add_triangulated_surface( *test::rectangle( 0, 0, 1, 1, 0, 1 ) );
                const auto at = [height = height, slope]( double x, double y ) {
                    return p( x, y, height + ( x - 0.45 ) * slope );
                };
                test::TriangleSoup soup;
                const auto c = soup.point( at( 0.45, 0.55 ) );
                const auto south_west = soup.point( at( 0.25, 0.35 ) );
                const auto south_east = soup.point( at( 0.65, 0.35 ) );
                const auto north_east = soup.point( at( 0.65, 0.75 ) );
                const auto north_west = soup.point( at( 0.25, 0.75 ) );
                soup.triangles = { { c, south_west, south_east },
                    { c, south_east, north_east }, { c, north_east, north_west },
                    { c, north_west, south_west } };
                const index_t eastern{ 1 };
                const auto fan = soup.mesh();
                modeler.add_triangulated_surface( *fan );
                std::mutex mutex;
                std::vector< bool > replaces_eastern;
                modeler.set_zone_resolver(
                    [&]( const ModelerState& state, const ProblematicElements& zone ) {
                        auto resolution = internal::resolve_component( state, zone );
                        const std::lock_guard< std::mutex > lock{ mutex };
                        replaces_eastern.push_back(
                            resolution.extracted.surfaces.at( fan->id() ).contains( eastern ) );
                        return resolution;
                    } );
                ASSERT_NO_THROW( modeler.build() );
                ASSERT_FALSE( replaces_eastern.empty() );
                EXPECT_EQ( replaces_eastern.front(), moved );
            }
        }

        TEST_F( ExplicitBuildLoopTest, NoZoneIsIntegratedWhileAnotherStillRuns )
        {
            // Three crossings, three zones. The first zone to be integrated
            // returns at once, the others take a while: each of them checks
            // that the surfaces it reads keep their size meanwhile.
            BRepExplicitModeler modeler{ box() };
            for( const double x0 : { -6., 0., 6. } )
            {
                add_crossing( modeler, x0 );
            }
            const auto stored = modeler.surfaces();
            uuid first_zone_square;
            {
                internal::ModelerMeshes meshes;
                for( const auto* surface : stored )
                {
                    meshes.surfaces.push_back( const_cast< TriangulatedSurface< 3 >* >( surface ) );
                }
                auto graph = internal::find_conflicts( meshes );
                ASSERT_TRUE( graph );
                detail::GraphIdentifier identifier{ ( *graph )->graph() };
                identifier.identify_vertices();
                ASSERT_EQ( identifier.identified_connected_vertices().size(), 3 );
                const auto first = ( *graph )->component_elements(
                    identifier.identified_connected_vertices()[0] );
                for( const auto square : { 0, 2, 4 } )
                {
                    if( first.surfaces.contains( stored[square]->id() ) )
                    {
                        first_zone_square = stored[square]->id();
                    }
                }
            }
            std::atomic< int > nb_edited_while_running{ 0 };
            modeler.set_zone_resolver( [&]( const ModelerState& state,
                                           const ProblematicElements& zone ) {
                if( zone.surfaces.contains( first_zone_square ) )
                {
                    return copies( state, zone, 0 );
                }
                std::vector< index_t > sizes;
                for( const auto& surface : state.surfaces )
                {
                    sizes.push_back( surface->nb_polygons() );
                }
                std::this_thread::sleep_for( std::chrono::milliseconds( 200 ) );
                for( index_t s = 0; s < sizes.size(); s++ )
                {
                    if( state.surfaces[s]->nb_polygons() != sizes[s] )
                    {
                        nb_edited_while_running++;
                    }
                }
                return copies( state, zone, 0 );
            } );
            tbb::task_arena arena{ 4 };
            // No zone makes progress: the build ends after one pass.
            arena.execute( [&modeler] {
                EXPECT_THROW( modeler.build(), BRepExplicitModelerRemainingException );
            } );
            EXPECT_EQ( nb_edited_while_running, 0 );
        }

        /// A horizontal square crossed by a triangle whose apex hovers
        /// `height` above it.
        void add_hovering_crossing( BRepExplicitModeler& modeler, double height )
        {
            modeler.add_triangulated_surface( *test::rectangle( 0, 0, 1, 1, 0, 1 ) );
            modeler.add_triangulated_surface( *test::triangles_surface(
                { { p( 0.2, 0.2, -0.5 ), p( 0.2, 0.8, -0.5 ), p( 0.7, 0.5, height ) } } ) );
        }

        /// Whether a vertex of the surfaces lies a little over 1e-6 above or
        /// below the square of add_hovering_crossing.
        bool has_hovering_vertex( const ModelerState& state )
        {
            for( const auto& surface : state.surfaces )
            {
                for( index_t v = 0; v < surface->nb_vertices(); v++ )
                {
                    const auto& point = surface->point( v );
                    const auto height = std::fabs( point.value( 2 ) );
                    if( height > 1e-6 && height < 1e-5 && point.value( 0 ) > 0
                        && point.value( 0 ) < 1 && point.value( 1 ) > 0 && point.value( 1 ) < 1 )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        TEST_F( ExplicitBuildLoopTest, FailingBuildRetriesWithCloseSheetsBroughtTogether )
        {
            // The zones fail while a vertex hovers a little over 1e-6 off
            // the other surface, as the insertion does with close sheets
            // crossing at a grazing angle. The build that would throw moves
            // the apex onto the square and starts over; the zone of the
            // triangle now touching the square resolves.
            BRepExplicitModeler modeler{ box() };
            add_hovering_crossing( modeler, 1.5e-6 );
            std::atomic< index_t > nb_zones{ 0 };
            modeler.set_zone_resolver(
                [&nb_zones]( const ModelerState& state, const ProblematicElements& zone ) {
                    nb_zones++;
                    if( has_hovering_vertex( state ) )
                    {
                        return nothing_extracted( state, 0 );
                    }
                    return internal::resolve_component( state, zone );
                } );
            const auto [model, mappings] = modeler.build();
            EXPECT_TRUE( test::is_valid_brep( model, test::open_surfaces() ) );
            EXPECT_GT( model.nb_lines(), 0 );
            EXPECT_EQ( nb_zones, 2u );
            // The apex went straight down onto the square.
            const auto& triangle = *modeler.surfaces()[1];
            bool apex_on_square{ false };
            for( index_t v = 0; v < triangle.nb_vertices(); v++ )
            {
                const auto& point = triangle.point( v );
                apex_on_square = apex_on_square
                                 || ( point_point_distance( point, p( 0.7, 0.5, 0 ) ) < 1e-12 );
            }
            EXPECT_TRUE( apex_on_square );
        }

        TEST_F( ExplicitBuildLoopTest, BuildRetriedOnceThrowsWhenItFailsAgain )
        {
            // The zones never insert anything: the build retries once with
            // the apex moved, fails again and throws. An apex further off
            // than the few 1e-6 that are brought together leaves nothing to
            // retry: the build throws at its first failure.
            for( const auto& [height, expected] :
                { std::pair{ 1.5e-6, index_t{ 2 } }, std::pair{ 5e-6, index_t{ 1 } } } )
            {
                SCOPED_TRACE( height );
                BRepExplicitModeler modeler{ box() };
                add_hovering_crossing( modeler, height );
                std::atomic< index_t > nb_zones{ 0 };
                modeler.set_zone_resolver(
                    [&nb_zones]( const ModelerState& state, const ProblematicElements& ) {
                        nb_zones++;
                        return nothing_extracted( state, 0 );
                    } );
                EXPECT_THROW( modeler.build(), BRepExplicitModelerRemainingException );
                EXPECT_EQ( nb_zones, expected );
            }
        }

        TEST_F( ExplicitBuildLoopTest, StuckPassesRetryBeforeThePassBound )
        {
            // While the apex hovers a little over 1e-6 off the square, the
            // hovering crossing's zone fails one triangle in a zone grown
            // twice and is left as it is in the third pass; the other
            // crossing's zone claims success every pass while its conflict
            // stays, so the passes would go on to the bound. The zone left as
            // it is is enough: the build retries after the third pass, with
            // the apex brought onto the square, where every zone resolves.
            BRepExplicitModeler modeler{ box() };
            add_hovering_crossing( modeler, 1.5e-6 );
            add_crossing( modeler, 5 );
            const auto square = modeler.surfaces()[0]->id();
            std::atomic< index_t > nb_hovering{ 0 };
            std::atomic< index_t > nb_other{ 0 };
            modeler.set_zone_resolver( [&]( const ModelerState& state,
                                           const ProblematicElements& zone ) {
                if( !has_hovering_vertex( state ) )
                {
                    return internal::resolve_component( state, zone );
                }
                return fail_square_in_growing_zone(
                    state, zone, square, nb_hovering, nb_other );
            } );
            const auto [model, mappings] = modeler.build();
            EXPECT_TRUE( test::is_valid_brep( model, test::open_surfaces() ) );
            EXPECT_EQ( nb_hovering, 3u );
            EXPECT_EQ( nb_other, 3u );
        }
    } // namespace
} // namespace orvane
