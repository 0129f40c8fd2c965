/*
 * Builds small scenes through the explicit modeler with the component zone resolver and checks the
 * model that comes out. Each test initializes the library, bounds the modeler by a box from -10 to
 * 10 on every axis, adds triangulated surfaces, sets the resolver and then calls build, which
 * returns the model and its mappings. The first test checks that two crossing quads end up
 * conformal, sharing vertices along their crossing, with every input polygon still mapped. The
 * second checks that two fan centres 5e-7 apart end up as one point, whether they are given as two
 * surfaces or as one.
 */
#include <gtest/gtest.h>

#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <explicit/brep_explicit_modeler.hpp>
#include <explicit/conflict_finder.hpp>
#include <explicit/explicit_brep_library.hpp>
#include <explicit/zone_resolution.hpp>

#include <tests/explicit/explicit_scenes.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/conformal_meshes.hpp>

namespace orvane
{
    namespace
    {
        TEST( ZoneEndToEndTest, TwoCrossingQuadsBecomeConformal )
        {
            ExplicitBRepLibrary::initialize();
            BoundingBox< 3 > box;
            box.add_point( Point< 3 >{ { -10, -10, -10 } } );
            box.add_point( Point< 3 >{ { 10, 10, 10 } } );
            BRepExplicitModeler modeler{ box };
            // A horizontal quad crossed through its middle by a slanted one
            // that overhangs it on both sides.
            const auto horizontal = test::rectangle( 0, 0, 1, 1, 0, 1 );
            test::TriangleSoup soup;
            // One grid from (0.45, -0.2, -0.5) along (0, 1.4, 0) and (0.1, 0, 1): it spans y from
            // -0.2 to 1.2 and reaches z = 0 halfway up its slant, at x = 0.5.
            soup.add_grid( Point< 3 >{ { 0.45, -0.2, -0.5 } }, Vector< 3 >{ { 0, 1.4, 0 } },
                Vector< 3 >{ { 0.1, 0, 1 } }, 1 );
            const auto slanted = soup.mesh();
            modeler.add_triangulated_surface( *horizontal );
            modeler.add_triangulated_surface( *slanted );
            // The resolver must be set before build, which uses it for every zone.
            modeler.set_zone_resolver( &internal::resolve_component );

            const auto [model, mappings] = modeler.build();

            EXPECT_TRUE( test::is_valid_brep( model ) );
            internal::ModelerMeshes meshes;
            // ModelerMeshes holds mutable pointers while surfaces() gives const ones, hence the
            // cast; the test only hands them to find_conflicts and reads them.
            for( const auto* surface : modeler.surfaces() )
            {
                meshes.surfaces.push_back( const_cast< TriangulatedSurface< 3 >* >( surface ) );
            }
            EXPECT_FALSE( internal::find_conflicts( meshes ) );
            // The crossing line is made of vertices both surfaces have: at
            // least its two ends on the horizontal quad's sides.
            const auto& first = *meshes.surfaces[0];
            const auto& second = *meshes.surfaces[1];
            index_t nb_shared{ 0 };
            // Each vertex of the first surface is compared with every vertex of the second by
            // exact point equality, so vertices that are merely close do not count.
            for( index_t v = 0; v < first.nb_vertices(); v++ )
            {
                for( index_t w = 0; w < second.nb_vertices(); w++ )
                {
                    if( first.point( v ) == second.point( w ) )
                    {
                        nb_shared++;
                        // Any shared point must lie on the horizontal quad's plane; a shared point
                        // off z = 0 would mean the crossing was stitched in the wrong place.
                        EXPECT_NEAR( first.point( v ).value( 2 ), 0., 1e-12 );
                    }
                }
            }
            EXPECT_GE( nb_shared, 2 );
            // Every input polygon still maps to polygons of the model.
            for( const auto* input : { horizontal.get(), slanted.get() } )
            {
                for( index_t polygon = 0; polygon < input->nb_polygons(); polygon++ )
                {
                    // Mappings are keyed by the input mesh's id and polygon index, so they are
                    // looked up on the original inputs, not on the modeler's surfaces.
                    EXPECT_TRUE( mappings.mesh_elements_mapping.surfaces.has_mapping_input(
                        { input->id(), polygon } ) );
                }
            }
        }

        TEST( ZoneEndToEndTest, PointsCloserThanTheToleranceBecomeOneVertex )
        {
            ExplicitBRepLibrary::initialize();
            BoundingBox< 3 > box;
            box.add_point( Point< 3 >{ { -10, -10, -10 } } );
            box.add_point( Point< 3 >{ { 10, 10, 10 } } );
            const auto p = []( double x, double y, double z ) {
                return Point< 3 >{ { x, y, z } };
            };
            // Two fans turned away from each other whose centres lie 5e-7
            // apart: nothing else comes close, so only the two points tell
            // that they touch. They are two surfaces, or two parts of one.
            const std::vector< test::TriangleCorners > first{
                { p( 0, 0, 0 ), p( 1, 0, 0 ), p( 0.5, 1, 0 ) },
                { p( 0, 0, 0 ), p( 0.5, 1, 0 ), p( 0, 1, 0.5 ) } };
            // The second fan's centre (-5e-7, 0, 0) is 5e-7 from the first's; every other corner
            // of either fan is at least 1 away from both centres.
            const std::vector< test::TriangleCorners > second{
                { p( -5e-7, 0, 0 ), p( -1, 0, 1 ), p( -1, -1, 1 ) },
                { p( -5e-7, 0, 0 ), p( -1, -1, 1 ), p( -0.5, -1, 0 ) } };
            for( const auto one_surface : { false, true } )
            {
                SCOPED_TRACE( one_surface );
                // A fresh modeler per case, so the two-surface and one-surface runs share no
                // state.
                BRepExplicitModeler modeler{ box };
                // The inputs are kept alive here until build has run.
                std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > inputs;
                if( one_surface )
                {
                    auto all = first;
                    all.insert( all.end(), second.begin(), second.end() );
                    inputs.push_back( test::triangles_surface( all ) );
                }
                else
                {
                    inputs.push_back( test::triangles_surface( first ) );
                    inputs.push_back( test::triangles_surface( second ) );
                }
                for( const auto& input : inputs )
                {
                    modeler.add_triangulated_surface( *input );
                }
                modeler.set_zone_resolver( &internal::resolve_component );

                const auto [model, mappings] = modeler.build();

                EXPECT_TRUE( test::is_valid_brep( model ) );
                // The polygons near the origin all use one point there.
                std::vector< Point< 3 > > near_origin;
                for( const auto* surface : modeler.surfaces() )
                {
                    for( index_t polygon = 0; polygon < surface->nb_polygons(); polygon++ )
                    {
                        for( const local_index_t corner : { 0, 1, 2 } )
                        {
                            const auto& point =
                                surface->point( surface->polygon_vertex( { polygon, corner } ) );
                            // 1e-5 takes in both centres but none of the other corners, which are
                            // at least 1 away.
                            if( point_point_distance( point, p( 0, 0, 0 ) ) <= 1e-5 )
                            {
                                near_origin.push_back( point );
                            }
                        }
                    }
                }
                // Four corners: each of the four input triangles touches the origin once, so no
                // triangle created by the build is expected there.
                ASSERT_EQ( near_origin.size(), 4 );
                for( const auto& point : near_origin )
                {
                    // Exact equality: the two centres must have become the very same point, not
                    // two close ones.
                    EXPECT_EQ( point, near_origin.front() );
                }
            }
        }
    } // namespace
} // namespace orvane
