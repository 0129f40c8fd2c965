/*
 * Tests the extracter that turns the facets, edges and vertices recorded on a background
 * tetrahedral solid into one triangulated patch per input polygon, and meshes for point sets, each
 * carrying provenance attributes back to the background. Every run calls extract_points,
 * extract_curves and extract_surfaces in that order before the meshes are read or taken. Scenes
 * come from shared fixtures or from SeparateFacets, whose records are added by hand per test. The
 * checks cover facet counts and areas, per-facet and per-edge records, orientation against the
 * input polygon's normal, rebuilding a patch from its own facets, the error raised for an
 * unrecorded facet, and the flip helper.
 */
#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/mesh/facets.hpp>

#include <explicit/explicit_brep_library.hpp>
#include <explicit/extracted_meshes.hpp>

#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <tests/explicit/provenance_scenes.hpp>
#include <tests/support/solid_fixtures.hpp>
#include <tests/support/surface_checks.hpp>

namespace orvane
{
    namespace
    {
        using internal::ExtractedSurface;
        using internal::MeshesExtracterfromBackgroundSolid;

        /// Runs the three extractions in their order.
        void extract_all( MeshesExtracterfromBackgroundSolid& extracter )
        {
            extracter.extract_points();
            extracter.extract_curves();
            extracter.extract_surfaces();
        }

        class MeshesExtracterTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                // Runs before every test of the fixture, so no test depends on another having
                // initialized the library.
                ExplicitBRepLibrary::initialize();
            }
        };

        /// Every patch triangle faces like its input polygon.
        void expect_oriented_like( const ExtractedSurface& patch,
            const TriangulatedSurface< 3 >& input,
            index_t polygon )
        {
            // value() requires the input polygon to have a normal, so a degenerate input triangle
            // throws here instead of failing an assertion.
            const auto reference = input.polygon_normal( polygon ).value();
            for( index_t p = 0; p < patch.mesh->nb_polygons(); ++p )
            {
                const auto normal = patch.mesh->polygon_normal( p );
                // A degenerate patch triangle has no normal; the ASSERT leaves the helper before
                // it would be dereferenced.
                ASSERT_TRUE( normal );
                // The dot product must be strictly positive, so a triangle standing perpendicular
                // to the polygon fails as well as a reversed one.
                EXPECT_GT( normal->dot( reference ), 0. )
                    << "triangle " << p << " of the patch of polygon " << polygon;
            }
        }

        TEST_F( MeshesExtracterTest, crossing_quads_give_one_oriented_patch_per_polygon )
        {
            test::CrossingQuads scene{ 0.5 };
            MeshesExtracterfromBackgroundSolid extracter{ *scene.background.solid,
                scene.point_sets, scene.curves, scene.surfaces };
            extract_all( extracter );
            // The meshes are moved out of the extracter; the next line checks it keeps no surfaces
            // afterwards.
            auto meshes = extracter.take_extracted_meshes();
            EXPECT_TRUE( extracter.extracted_meshes().surfaces.empty() );

            ASSERT_EQ( meshes.surfaces.size(), 2u );
            for( const auto& surface : scene.surfaces )
            {
                // Patches are keyed by surface id, then by input polygon index.
                const auto& patches = meshes.surfaces.at( surface->id() );
                ASSERT_EQ( patches.size(), 2u );
                for( const auto& [polygon, patch] : patches )
                {
                    SCOPED_TRACE( polygon );
                    // Each input triangle is 8 in area and covered by 64
                    // grid facets of 1/8.
                    EXPECT_EQ( patch.mesh->nb_polygons(), 64u );
                    double area{ 0. };
                    for( index_t p = 0; p < patch.mesh->nb_polygons(); ++p )
                    {
                        area += triangle_area( patch.mesh->triangle( p ) );
                        // Exactly one record per facet: no grid facet of this polygon is also
                        // recorded on another polygon or surface.
                        const auto& records = patch.component_facets->value( p );
                        ASSERT_EQ( records.size(), 1u );
                        EXPECT_EQ( records[0],
                            ( MeshPolygon{ surface->id(), polygon } ) );
                        // Every patch triangle points back to a background facet.
                        EXPECT_NE( patch.polygon_origin->value( p ), NO_ID );
                    }
                    EXPECT_NEAR( area, 8., 1e-9 );
                    expect_oriented_like( patch, *surface, polygon );
                    EXPECT_TRUE( test::is_valid_triangulated_surface( *patch.mesh ) );
                    // vertex_origin and vertex_map are inverse maps between patch vertices and
                    // background vertices, and each patch point equals its background point.
                    for( index_t v = 0; v < patch.mesh->nb_vertices(); ++v )
                    {
                        const auto origin = patch.vertex_origin->value( v );
                        EXPECT_EQ( patch.mesh->point( v ),
                            scene.background.solid->point( origin ) );
                        EXPECT_EQ( patch.vertex_map.at( origin ), v );
                    }
                }
            }
            // Edges on the crossing line x = 2, z = 0 see four facets of two
            // surfaces around them.
            const auto& patch = meshes.surfaces.at( scene.surfaces[0]->id() ).at( 0 );
            // The edges are taken from the mesh's edge numbering, the same one the edge attributes
            // are indexed by.
            const auto& edges = patch.mesh->edges();
            index_t crossing_edges{ 0 };
            index_t input_edges{ 0 };
            for( index_t e = 0; e < edges.nb_edges(); ++e )
            {
                const auto& ends = edges.edge_vertices( e );
                const auto& p0 = patch.mesh->point( ends[0] );
                const auto& p1 = patch.mesh->point( ends[1] );
                // Edges are selected by the x of both ends alone: in this patch any edge with both
                // ends at x = 2 lies on the crossing.
                if( p0.value( 0 ) == 2. && p1.value( 0 ) == 2. )
                {
                    ++crossing_edges;
                    EXPECT_EQ( patch.edge_incident_components->value( e ).size(), 4u );
                }
                // A non-empty edge_components marks an edge recorded on an input edge; the
                // crossing edges carry none, since the expected total is the 24 side edges alone.
                if( !patch.edge_components->value( e ).empty() )
                {
                    ++input_edges;
                }
            }
            EXPECT_EQ( crossing_edges, 4u );
            // The three sides of the input triangle, 8 edges each.
            EXPECT_EQ( input_edges, 24u );
        }

        /// Two tetrahedra with no common vertex, each with one facet on the
        /// plane z = 0: the first has its apex above the plane, the second
        /// below, so that their facets on the plane run in opposite
        /// directions. Eight input triangles of normal +z elsewhere.
        struct SeparateFacets
        {
            // Vertices 0 to 3 form the tetrahedron with apex (0, 0, 1) and vertices 4 to 7 the one
            // with apex (3, 0, -1); facets {0, 1, 2} and {4, 5, 6} are the ones on z = 0.
            SeparateFacets()
                : background( test::create_tetrahedral_solid(
                    { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 1., 0., 0. } },
                        Point< 3 >{ { 0., 1., 0. } }, Point< 3 >{ { 0., 0., 1. } },
                        Point< 3 >{ { 3., 0., 0. } }, Point< 3 >{ { 3., 1., 0. } },
                        Point< 3 >{ { 4., 0., 0. } },
                        Point< 3 >{ { 3., 0., -1. } } },
                    { { 0, 1, 2, 3 }, { 4, 5, 6, 7 } } ) )
            {
                std::vector< Point< 3 > > points;
                std::vector< std::array< index_t, 3 > > triangles;
                for( index_t i = 0; i < 9; ++i )
                {
                    // Point 2i lies at (i, 10, 0) and point 2i + 1 at (i, 11, 0).
                    points.push_back( Point< 3 >{ { double( i ), 10., 0. } } );
                    points.push_back( Point< 3 >{ { double( i ), 11., 0. } } );
                }
                for( index_t i = 0; i < 8; ++i )
                {
                    // Triangle i joins (i, 10), (i + 1, 10) and (i, 11), counter-clockwise seen
                    // from above, hence the normal +z; nine point pairs give eight triangles.
                    triangles.push_back( { 2 * i, 2 * i + 2, 2 * i + 1 } );
                }
                surfaces.push_back( test::surface_of( points, triangles ) );
                auto points_mesh = PointSet< 3 >::create();
                PointSetBuilder< 3 >::create( *points_mesh )
                    ->create_point( Point< 3 >{ { 0., 0., 0. } } );
                point_sets.push_back( std::move( points_mesh ) );
                // Records background vertex 0 (the origin) as vertex 0 of the point set, so the
                // point set must exist before this line.
                background.add_vertex_record( 0, { point_sets[0]->id(), 0 } );
            }

            // Finds the background facet from its three vertices; value() throws if they bound no
            // facet.
            index_t facet( const std::array< index_t, 3 >& vertices ) const
            {
                return background.solid->facets()
                    .facet_from_vertices( { vertices[0], vertices[1], vertices[2] } )
                    .value();
            }

            internal::ExtractedMeshes extract()
            {
                MeshesExtracterfromBackgroundSolid extracter{ *background.solid,
                    point_sets, curves, surfaces };
                extract_all( extracter );
                return extracter.take_extracted_meshes();
            }

            std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            // Members are initialized in declaration order, so the solid is built after the three
            // empty input vectors, and the constructor body then fills both.
            test::ProvenanceSolid background;
        };

        /// The two patches are the same in every part the simplification
        /// and the integration read: points, triangles, adjacencies, edges
        /// and every provenance record.
        void expect_same_patch( const ExtractedSurface& made, const ExtractedSurface& expected )
        {
            const auto& mesh = *made.mesh;
            const auto& reference = *expected.mesh;
            // Sizes are asserted first so that the loops below never index the reference past its
            // end.
            ASSERT_EQ( mesh.nb_vertices(), reference.nb_vertices() );
            ASSERT_EQ( mesh.nb_polygons(), reference.nb_polygons() );
            ASSERT_EQ( mesh.edges().nb_edges(), reference.edges().nb_edges() );
            EXPECT_EQ( made.vertex_map, expected.vertex_map );
            for( index_t v = 0; v < mesh.nb_vertices(); ++v )
            {
                EXPECT_EQ( mesh.point( v ), reference.point( v ) );
                EXPECT_EQ( made.vertex_origin->value( v ), expected.vertex_origin->value( v ) );
                EXPECT_EQ( made.component_vertices->value( v ),
                    expected.component_vertices->value( v ) );
            }
            for( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                EXPECT_EQ(
                    made.polygon_origin->value( p ), expected.polygon_origin->value( p ) );
                EXPECT_EQ( made.component_facets->value( p ),
                    expected.component_facets->value( p ) );
                // Comparing corner by corner requires the same triangle order and the same
                // starting corner in each triangle, not just the same triangles.
                for( const local_index_t corner : { 0, 1, 2 } )
                {
                    EXPECT_EQ( mesh.polygon_vertex( { p, corner } ),
                        reference.polygon_vertex( { p, corner } ) );
                    EXPECT_EQ( mesh.polygon_adjacent( { p, corner } ),
                        reference.polygon_adjacent( { p, corner } ) );
                }
            }
            for( index_t e = 0; e < mesh.edges().nb_edges(); ++e )
            {
                // Edges are matched by index, so the two edge numberings must agree as well.
                EXPECT_EQ( mesh.edges().edge_vertices( e ), reference.edges().edge_vertices( e ) );
                EXPECT_EQ(
                    made.edge_components->value( e ), expected.edge_components->value( e ) );
                EXPECT_EQ( made.edge_incident_components->value( e ),
                    expected.edge_incident_components->value( e ) );
            }
        }

        /// The facets a patch was made of, in polygon order.
        std::vector< index_t > patch_facets( const ExtractedSurface& patch )
        {
            std::vector< index_t > facets;
            for( index_t p = 0; p < patch.mesh->nb_polygons(); ++p )
            {
                // The background facet of each triangle, in triangle order, as extract_patch will
                // receive them.
                facets.push_back( patch.polygon_origin->value( p ) );
            }
            return facets;
        }

        TEST_F( MeshesExtracterTest, one_patch_extracted_again_is_the_patch_extracted_first )
        {
            // Crossing patches: edges with records of both surfaces.
            test::CrossingQuads scene{ 0.5 };
            MeshesExtracterfromBackgroundSolid extracter{ *scene.background.solid,
                scene.point_sets, scene.curves, scene.surfaces };
            extract_all( extracter );
            // The meshes are read in place rather than taken, so the extracter still holds the
            // patches being compared while extract_patch runs.
            for( const auto& [surface, patches] : extracter.extracted_meshes().surfaces )
            {
                for( const auto& [polygon, patch] : patches )
                {
                    SCOPED_TRACE( polygon );
                    // extract_patch rebuilds one patch from a list of background facets; fed the
                    // facets of a patch it already made, it must produce an identical patch.
                    expect_same_patch(
                        extracter.extract_patch( surface, patch_facets( patch ) ), patch );
                }
            }

            // Pieces that had to be turned over to face like their polygon.
            SeparateFacets separate;
            const auto& surface = *separate.surfaces[0];
            // Polygon 0 gets both z = 0 facets: two pieces sharing no vertex, which the rebuild
            // must orient just as the first extraction did.
            separate.background.add_facet_record(
                separate.facet( { 0, 1, 2 } ), { surface.id(), 0 } );
            separate.background.add_facet_record(
                separate.facet( { 4, 5, 6 } ), { surface.id(), 0 } );
            MeshesExtracterfromBackgroundSolid separate_extracter{ *separate.background.solid,
                separate.point_sets, separate.curves, separate.surfaces };
            extract_all( separate_extracter );
            const auto& patch =
                separate_extracter.extracted_meshes().surfaces.at( surface.id() ).at( 0 );
            expect_same_patch(
                separate_extracter.extract_patch( surface.id(), patch_facets( patch ) ), patch );
            // The rebuilt patch is also checked on its own against the normal of input triangle 0.
            expect_oriented_like(
                separate_extracter.extract_patch( surface.id(), patch_facets( patch ) ),
                surface, 0 );
        }

        TEST_F( MeshesExtracterTest, facet_on_two_polygons_gives_two_patches )
        {
            SeparateFacets scene;
            const auto& surface = *scene.surfaces[0];
            const auto facet = scene.facet( { 0, 1, 2 } );
            // The same facet is recorded on two polygons, 4 and 7, of one surface.
            scene.background.add_facet_record( facet, { surface.id(), 4 } );
            scene.background.add_facet_record( facet, { surface.id(), 7 } );
            auto meshes = scene.extract();

            const auto& patches = meshes.surfaces.at( surface.id() );
            ASSERT_EQ( patches.size(), 2u );
            for( const index_t polygon : { 4u, 7u } )
            {
                const auto& patch = patches.at( polygon );
                // Each patch holds just that one facet.
                ASSERT_EQ( patch.mesh->nb_polygons(), 1u );
                EXPECT_EQ( patch.polygon_origin->value( 0 ), facet );
                const std::vector< MeshPolygon > both{ { surface.id(), 4 },
                    { surface.id(), 7 } };
                // Both patches carry the two records of the shared facet, polygon 4 before 7.
                EXPECT_EQ( patch.component_facets->value( 0 ), both );
                expect_oriented_like( patch, surface, polygon );
            }
            // The point set gets the background vertex that is its point.
            const auto& points = meshes.point_sets.at( scene.point_sets[0]->id() );
            ASSERT_EQ( points.mesh->nb_vertices(), 1u );
            // The single point maps to background vertex 0, the one the SeparateFacets constructor
            // recorded.
            EXPECT_EQ( points.vertex_origin->value( 0 ), 0u );
        }

        TEST_F( MeshesExtracterTest, separate_pieces_of_one_polygon_are_each_oriented )
        {
            SeparateFacets scene;
            const auto& surface = *scene.surfaces[0];
            // The two facets lie on polygon 0 but run in opposite directions
            // and share no edge: each piece must be turned on its own.
            scene.background.add_facet_record(
                scene.facet( { 0, 1, 2 } ), { surface.id(), 0 } );
            scene.background.add_facet_record(
                scene.facet( { 4, 5, 6 } ), { surface.id(), 0 } );
            auto meshes = scene.extract();
            const auto& patch = meshes.surfaces.at( surface.id() ).at( 0 );
            // The two pieces stay together in one patch of two triangles.
            ASSERT_EQ( patch.mesh->nb_polygons(), 2u );
            expect_oriented_like( patch, surface, 0 );
        }

        TEST_F( MeshesExtracterTest, facet_without_polygon_of_its_surface_is_refused )
        {
            SeparateFacets scene;
            const auto& surface = *scene.surfaces[0];
            // No facet record is added, so the facet queried below belongs to no polygon of the
            // surface.
            MeshesExtracterfromBackgroundSolid extracter{ *scene.background.solid,
                scene.point_sets, scene.curves, scene.surfaces };
            // The inner try checks the message and rethrows, so EXPECT_THROW still sees the
            // exception and its type.
            EXPECT_THROW(
                {
                    try
                    {
                        // The returned normal is discarded; only the throw is under test.
                        static_cast< void >( extracter.original_triangle_normal(
                            surface.id(), scene.facet( { 0, 1, 2 } ) ) );
                    }
                    catch( const OpenOrvaneException& error )
                    {
                        EXPECT_STREQ( error.what(),
                            "[MeshesExtracterfromBackgroundSolid::original_"
                            "triangle_normal] Wrong mapping between output and "
                            "input polygons (origins)" );
                        throw;
                    }
                },
                OpenOrvaneException );
        }

        TEST_F( MeshesExtracterTest, flip_keeps_first_vertex_and_neighbours )
        {
            // Two counter-clockwise triangles of the unit square with normal +z, sharing the
            // diagonal 0-2.
            auto surface = test::surface_of(
                { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 1., 0., 0. } },
                    Point< 3 >{ { 1., 1., 0. } }, Point< 3 >{ { 0., 1., 0. } } },
                { { 0, 1, 2 }, { 0, 2, 3 } } );
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
            internal::flip_surface( *surface, *builder );
            // Each triangle keeps its first vertex and swaps the other two: (0, 1, 2) becomes (0,
            // 2, 1).
            EXPECT_EQ( surface->polygon_vertices( 0 ),
                ( PolygonVertices{ 0, 2, 1 } ) );
            EXPECT_EQ( surface->polygon_vertices( 1 ),
                ( PolygonVertices{ 0, 3, 2 } ) );
            // After the flip the first triangle's normal points towards -z.
            EXPECT_LT( surface->polygon_normal( 0 )->value( 2 ), 0. );
            // Validity after the flip shows the adjacencies were kept consistent with the new
            // vertex order.
            EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
        }
    } // namespace
} // namespace orvane
