#include <algorithm>
#include <optional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/polygon_degeneracy.hpp>

#include <common/modifier/triangulated_surface_modifier.hpp>

#include <openorvane/mesh/light_regular_grid.hpp>

#include <simplex/metric/grid_metric.hpp>

#include <explicit/background_provenance.hpp>
#include <explicit/background_solid_splitter.hpp>
#include <explicit/explicit_brep_library.hpp>
#include <explicit/extracted_meshes.hpp>
#include <explicit/surface_polygon_simplifier.hpp>
#include <explicit/surface_simplifier.hpp>
#include <explicit/zone_integration.hpp>

#include <tests/explicit/provenance_scenes.hpp>
#include <tests/support/conformal_meshes.hpp>
#include <tests/support/solid_fixtures.hpp>
#include <tests/support/surface_checks.hpp>

namespace orvane
{
    namespace
    {
        using internal::BackgroundProvenance;
        using internal::ExtractedMeshes;
        using internal::ExtractedSurface;
        using internal::MeshesExtracterfromBackgroundSolid;
        using internal::SurfacePolygonSimplifier;
        using internal::SurfaceSimplifier;

        class SurfaceSimplifierTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                ExplicitBRepLibrary::initialize();
            }
        };

        template < typename Scene >
        ExtractedMeshes extract( Scene& scene )
        {
            MeshesExtracterfromBackgroundSolid extracter{ *scene.background.solid,
                scene.point_sets, scene.curves, scene.surfaces };
            extracter.extract_points();
            extracter.extract_curves();
            extracter.extract_surfaces();
            return extracter.take_extracted_meshes();
        }

        using PointPair = std::pair< std::array< double, 3 >, std::array< double, 3 > >;

        std::array< double, 3 > coordinates( const Point< 3 >& point )
        {
            return { point.value( 0 ), point.value( 1 ), point.value( 2 ) };
        }

        /// The invariants every simplified patch keeps: a valid surface
        /// without degenerate triangle, covering its input polygon exactly,
        /// facing like it, with every vertex at its background vertex and
        /// every input vertex of the polygon kept.
        void check_simplified_patch( const ExtractedSurface& patch,
            const TriangulatedSurface< 3 >& input,
            index_t polygon,
            const TetrahedralSolid< 3 >& solid )
        {
            const auto& mesh = *patch.mesh;
            EXPECT_TRUE( test::is_valid_triangulated_surface( mesh ) );
            const auto reference = input.polygon_normal( polygon ).value();
            double area{ 0. };
            for( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                const auto triangle = mesh.triangle( p );
                EXPECT_GT( triangle.minimum_height(), 1e-6 ) << "triangle " << p;
                area += triangle_area( triangle );
                const auto normal = triangle.normal();
                ASSERT_TRUE( normal );
                EXPECT_GT( normal->dot( reference ), 0. ) << "triangle " << p;
            }
            const auto input_area = triangle_area( input.triangle( polygon ) );
            EXPECT_NEAR( area, input_area, 1e-9 * input_area );
            std::set< std::array< double, 3 > > points;
            for( index_t v = 0; v < mesh.nb_vertices(); ++v )
            {
                const auto origin = patch.vertex_origin->value( v );
                EXPECT_EQ( mesh.point( v ), solid.point( origin ) );
                EXPECT_EQ( patch.vertex_map.at( origin ), v );
                points.insert( coordinates( mesh.point( v ) ) );
            }
            EXPECT_EQ( patch.vertex_map.size(), mesh.nb_vertices() );
            for( const auto vertex : input.polygon_vertices( polygon ) )
            {
                EXPECT_TRUE( points.contains( coordinates( input.point( vertex ) ) ) )
                    << "input vertex " << vertex << " lost";
            }
        }

        /// The edges of the patch whose two ends satisfy `on_line`, as
        /// sorted coordinate pairs.
        template < typename OnLine >
        std::set< PointPair > edges_on( const ExtractedSurface& patch, OnLine on_line )
        {
            std::set< PointPair > result;
            const auto& mesh = *patch.mesh;
            for( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    const auto ends = mesh.polygon_edge_vertices( { p, e } );
                    const auto& p0 = mesh.point( ends[0] );
                    const auto& p1 = mesh.point( ends[1] );
                    if( on_line( p0 ) && on_line( p1 ) )
                    {
                        result.insert( std::minmax(
                            coordinates( p0 ), coordinates( p1 ) ) );
                    }
                }
            }
            return result;
        }

        /// For each patch of the listed surfaces, in surface and polygon
        /// order, the background vertices its vertices stand for.
        std::vector< std::set< index_t > > held_background_vertices(
            const ExtractedMeshes& meshes,
            const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& surfaces )
        {
            std::vector< std::set< index_t > > held;
            for( const auto& surface : surfaces )
            {
                const auto& patches = meshes.surfaces.at( surface->id() );
                std::vector< index_t > polygons;
                for( const auto& [polygon, patch] : patches )
                {
                    polygons.push_back( polygon );
                }
                std::sort( polygons.begin(), polygons.end() );
                for( const auto polygon : polygons )
                {
                    const auto& patch = patches.at( polygon );
                    auto& origins = held.emplace_back();
                    for( index_t v = 0; v < patch.mesh->nb_vertices(); ++v )
                    {
                        origins.insert( patch.vertex_origin->value( v ) );
                    }
                }
            }
            return held;
        }

        TEST_F( SurfaceSimplifierTest, crossing_quads_simplify_to_the_crossing )
        {
            test::CrossingQuads scene{ 0.5 };
            auto meshes = extract( scene );
            const auto extracted = held_background_vertices( meshes, scene.surfaces );
            const BackgroundProvenance provenance{ *scene.background.solid };
            SurfacePolygonSimplifier::apply( provenance, meshes );

            // A background vertex that several patches held (on the crossing
            // or on the diagonal between the two triangles of a quad) is
            // kept by all of them or by none.
            const auto simplified = held_background_vertices( meshes, scene.surfaces );
            std::map< index_t, std::set< std::size_t > > holders;
            for( std::size_t p = 0; p < extracted.size(); ++p )
            {
                for( const auto origin : extracted[p] )
                {
                    holders[origin].insert( p );
                }
            }
            for( const auto& [origin, patches] : holders )
            {
                if( patches.size() < 2 )
                {
                    continue;
                }
                std::size_t keeping{ 0 };
                for( const auto p : patches )
                {
                    keeping += simplified[p].contains( origin ) ? 1 : 0;
                }
                EXPECT_TRUE( keeping == 0 || keeping == patches.size() )
                    << "background vertex " << origin << " kept by " << keeping << " of "
                    << patches.size() << " patches";
            }

            std::array< std::set< PointPair >, 2 > crossing;
            const auto on_crossing = []( const Point< 3 >& point ) {
                return point.value( 0 ) == 2. && point.value( 2 ) == 0.;
            };
            for( const auto s : { 0u, 1u } )
            {
                const auto& surface = *scene.surfaces[s];
                for( const auto& [polygon, patch] : meshes.surfaces.at( surface.id() ) )
                {
                    SCOPED_TRACE( ::testing::Message()
                                  << "surface " << s << " polygon " << polygon );
                    check_simplified_patch(
                        patch, surface, polygon, *scene.background.solid );
                    // The crossing cuts each input triangle into a triangle
                    // and a quadrangle: three triangles at least.
                    EXPECT_GE( patch.mesh->nb_polygons(), 3u );
                    EXPECT_LE( patch.mesh->nb_polygons(), 5u );
                    const auto on_line = edges_on( patch, on_crossing );
                    crossing[s].insert( on_line.begin(), on_line.end() );
                }
            }
            // Both surfaces meet along the same edges, which cover the
            // crossing segment from (2, 0, 0) to (2, 4, 0).
            EXPECT_EQ( crossing[0], crossing[1] );
            double length{ 0. };
            for( const auto& [p0, p1] : crossing[0] )
            {
                length += std::abs( p1[1] - p0[1] );
            }
            EXPECT_DOUBLE_EQ( length, 4. );
        }

        /// The quad z = 0 over [0, 4]^2 of CrossingQuads and a vertical square
        /// x = 2, y in [0, 1.5], z in [-0.75, 0.75] whose crossing with it
        /// ends at (2, 1.5, 0) inside the first triangle of the quad.
        struct EndingCrossing
        {
            EndingCrossing()
                : background( test::grid_solid( Point< 3 >{ { 0., 0., -1. } },
                    { 16, 16, 8 }, 0.25 ) )
            {
                surfaces.push_back( test::surface_of(
                    { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 4., 0., 0. } },
                        Point< 3 >{ { 4., 4., 0. } }, Point< 3 >{ { 0., 4., 0. } } },
                    { { 0, 1, 2 }, { 0, 2, 3 } } ) );
                surfaces.push_back( test::surface_of(
                    { Point< 3 >{ { 2., 0., -0.75 } }, Point< 3 >{ { 2., 1.5, -0.75 } },
                        Point< 3 >{ { 2., 1.5, 0.75 } }, Point< 3 >{ { 2., 0., 0.75 } } },
                    { { 0, 1, 2 }, { 0, 2, 3 } } ) );
                background.mark_planar_facets(
                    surfaces[0]->id(), 2, 0., []( const Point< 3 >& c ) {
                        return c.value( 0 ) > c.value( 1 ) ? index_t{ 0 }
                                                           : index_t{ 1 };
                    } );
                background.mark_planar_facets(
                    surfaces[1]->id(), 0, 2., []( const Point< 3 >& c ) {
                        const auto y = c.value( 1 );
                        const auto z = c.value( 2 );
                        if( y > 1.5 || z < -0.75 || z > 0.75 )
                        {
                            return NO_ID;
                        }
                        return y > z + 0.75 ? index_t{ 0 } : index_t{ 1 };
                    } );
                background.mark_input( *surfaces[0] );
                background.mark_input( *surfaces[1] );
            }

            std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            test::ProvenanceSolid background;
        };

        TEST_F( SurfaceSimplifierTest, crossing_ending_inside_a_polygon_keeps_its_end )
        {
            EndingCrossing scene;
            auto meshes = extract( scene );
            const BackgroundProvenance provenance{ *scene.background.solid };
            SurfacePolygonSimplifier::apply( provenance, meshes );
            const auto on_crossing = []( const Point< 3 >& point ) {
                return point.value( 0 ) == 2. && point.value( 2 ) == 0.;
            };
            std::array< std::set< PointPair >, 2 > crossing;
            for( const auto s : { 0u, 1u } )
            {
                const auto& surface = *scene.surfaces[s];
                for( const auto& [polygon, patch] : meshes.surfaces.at( surface.id() ) )
                {
                    SCOPED_TRACE( ::testing::Message()
                                  << "surface " << s << " polygon " << polygon );
                    check_simplified_patch(
                        patch, surface, polygon, *scene.background.solid );
                    const auto on_line = edges_on( patch, on_crossing );
                    crossing[s].insert( on_line.begin(), on_line.end() );
                }
            }
            EXPECT_EQ( crossing[0], crossing[1] );
            double length{ 0. };
            for( const auto& [p0, p1] : crossing[0] )
            {
                length += std::abs( p1[1] - p0[1] );
            }
            EXPECT_DOUBLE_EQ( length, 1.5 );
            // The slit from the border to an inner end: four triangles
            // at least, and no more than a few besides.
            const auto& cut = meshes.surfaces.at( scene.surfaces[0]->id() ).at( 0 );
            EXPECT_GE( cut.mesh->nb_polygons(), 4u );
            EXPECT_LE( cut.mesh->nb_polygons(), 6u );
            EXPECT_EQ(
                meshes.surfaces.at( scene.surfaces[0]->id() ).at( 1 ).mesh->nb_polygons(),
                1u );
        }

        TEST_F( SurfaceSimplifierTest, planar_patches_simplify_to_their_polygon )
        {
            test::CrossingQuads scene{ 0.25, false };
            auto meshes = extract( scene );
            const BackgroundProvenance provenance{ *scene.background.solid };
            SurfacePolygonSimplifier::apply( provenance, meshes );
            const auto& surface = *scene.surfaces[0];
            const auto& patches = meshes.surfaces.at( surface.id() );
            ASSERT_EQ( patches.size(), 2u );
            for( const auto& [polygon, patch] : patches )
            {
                SCOPED_TRACE( polygon );
                check_simplified_patch(
                    patch, surface, polygon, *scene.background.solid );
                EXPECT_EQ( patch.mesh->nb_polygons(), 1u );
            }
        }

        /// The quad z = 0 over [0, 4]^2 (two triangles) laid on a background
        /// solid of the cube [0, 4] x [0, 4] x [-2, 2] split towards a size of
        /// 0.1 around (1, 1, 0): an irregular triangulation with small and
        /// large, fat and thin triangles.
        struct GradedQuad
        {
            /// With the vertical square x = 2, y in [0, 4], z in [-2, 2]
            /// crossing the quad when `crossing` is set.
            explicit GradedQuad( bool crossing = false )
                : background( split_cube() )
            {
                surfaces.push_back( test::surface_of(
                    { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 4., 0., 0. } },
                        Point< 3 >{ { 4., 4., 0. } }, Point< 3 >{ { 0., 4., 0. } } },
                    { { 0, 1, 2 }, { 0, 2, 3 } } ) );
                background.mark_planar_facets(
                    surfaces[0]->id(), 2, 0., []( const Point< 3 >& c ) {
                        return c.value( 0 ) > c.value( 1 ) ? index_t{ 0 }
                                                           : index_t{ 1 };
                    } );
                background.mark_input( *surfaces[0] );
                if( !crossing )
                {
                    return;
                }
                surfaces.push_back( test::surface_of(
                    { Point< 3 >{ { 2., 0., -2. } }, Point< 3 >{ { 2., 4., -2. } },
                        Point< 3 >{ { 2., 4., 2. } }, Point< 3 >{ { 2., 0., 2. } } },
                    { { 0, 1, 2 }, { 0, 2, 3 } } ) );
                background.mark_planar_facets(
                    surfaces[1]->id(), 0, 2., []( const Point< 3 >& c ) {
                        return c.value( 1 ) > c.value( 2 ) + 2. ? index_t{ 0 }
                                                                : index_t{ 1 };
                    } );
                background.mark_input( *surfaces[1] );
            }

            static std::unique_ptr< TetrahedralSolid< 3 > > split_cube()
            {
                const LightRegularGrid< 3 > grid{ Point< 3 >{ { 0., 0., -2. } },
                    { 8, 8, 8 }, { 0.5, 0.5, 0.5 } };
                GridMetric< 3 > metric{ grid, NO_SIZE_REQUESTED };
                for( index_t c = 0; c < grid.nb_cells(); ++c )
                {
                    metric.lower_point_value(
                        grid.cell_barycenter( grid.cell_indices( c ) ), 1. );
                }
                metric.lower_point_value( Point< 3 >{ { 1., 1., 0. } }, 0.1 );
                metric.optimize( 2. );
                BoundingBox< 3 > box;
                box.add_point( Point< 3 >{ { 0., 0., -2. } } );
                box.add_point( Point< 3 >{ { 4., 4., 2. } } );
                return internal::create_split_background_solid( box, metric );
            }

            std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            test::ProvenanceSolid background;
        };

        TEST_F( SurfaceSimplifierTest, irregular_patches_simplify_to_their_polygon )
        {
            GradedQuad scene;
            auto meshes = extract( scene );
            const BackgroundProvenance provenance{ *scene.background.solid };
            const auto& surface = *scene.surfaces[0];
            auto& patches = meshes.surfaces.at( surface.id() );
            ASSERT_EQ( patches.size(), 2u );
            // The split made the patches finer than the 32 facets per
            // triangle of the unsplit grid.
            EXPECT_GT( patches.at( 0 ).mesh->nb_polygons(), 32u );
            SurfacePolygonSimplifier::apply( provenance, meshes );
            for( const auto& [polygon, patch] : patches )
            {
                SCOPED_TRACE( polygon );
                check_simplified_patch(
                    patch, surface, polygon, *scene.background.solid );
                EXPECT_EQ( patch.mesh->nb_polygons(), 1u );
            }
        }

        TEST_F( SurfaceSimplifierTest, irregular_crossing_patches_meet_along_the_crossing )
        {
            GradedQuad scene{ true };
            auto meshes = extract( scene );
            const BackgroundProvenance provenance{ *scene.background.solid };
            SurfacePolygonSimplifier::apply( provenance, meshes );
            const auto on_crossing = []( const Point< 3 >& point ) {
                return point.value( 0 ) == 2. && point.value( 2 ) == 0.;
            };
            std::array< std::set< PointPair >, 2 > crossing;
            for( const auto s : { 0u, 1u } )
            {
                const auto& surface = *scene.surfaces[s];
                for( const auto& [polygon, patch] : meshes.surfaces.at( surface.id() ) )
                {
                    SCOPED_TRACE( ::testing::Message()
                                  << "surface " << s << " polygon " << polygon );
                    check_simplified_patch(
                        patch, surface, polygon, *scene.background.solid );
                    EXPECT_LE( patch.mesh->nb_polygons(), 5u );
                    const auto on_line = edges_on( patch, on_crossing );
                    crossing[s].insert( on_line.begin(), on_line.end() );
                }
            }
            EXPECT_EQ( crossing[0], crossing[1] );
        }

        /// An L-shaped surface folded along x = 2, z = 0: the square
        /// [0, 2]^2 of the plane z = 0 and the square y, z in [0, 2] of the
        /// plane x = 2, two triangles each, laid on a grid solid.
        struct FoldedSquares
        {
            explicit FoldedSquares( double length )
                : background( test::grid_solid( Point< 3 >{ { -0.5, -0.5, -0.5 } },
                    { static_cast< index_t >( 3. / length ),
                        static_cast< index_t >( 3. / length ),
                        static_cast< index_t >( 3. / length ) },
                    length ) )
            {
                surfaces.push_back( test::surface_of(
                    { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 2., 0., 0. } },
                        Point< 3 >{ { 2., 2., 0. } }, Point< 3 >{ { 0., 2., 0. } },
                        Point< 3 >{ { 2., 0., 2. } }, Point< 3 >{ { 2., 2., 2. } } },
                    { { 0, 1, 2 }, { 0, 2, 3 }, { 1, 4, 5 }, { 1, 5, 2 } } ) );
                const auto id = surfaces[0]->id();
                background.mark_planar_facets(
                    id, 2, 0., []( const Point< 3 >& c ) {
                        const auto x = c.value( 0 );
                        const auto y = c.value( 1 );
                        if( x < 0. || x > 2. || y < 0. || y > 2. )
                        {
                            return NO_ID;
                        }
                        return x > y ? index_t{ 0 } : index_t{ 1 };
                    } );
                background.mark_planar_facets(
                    id, 0, 2., []( const Point< 3 >& c ) {
                        const auto y = c.value( 1 );
                        const auto z = c.value( 2 );
                        if( z < 0. || z > 2. || y < 0. || y > 2. )
                        {
                            return NO_ID;
                        }
                        return z > y ? index_t{ 2 } : index_t{ 3 };
                    } );
                background.mark_input( *surfaces[0] );
            }

            std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            test::ProvenanceSolid background;
        };

        TEST_F( SurfaceSimplifierTest, folded_patches_simplify_to_their_polygon )
        {
            FoldedSquares scene{ 0.25 };
            auto meshes = extract( scene );
            const BackgroundProvenance provenance{ *scene.background.solid };
            SurfacePolygonSimplifier::apply( provenance, meshes );
            const auto& surface = *scene.surfaces[0];
            const auto& patches = meshes.surfaces.at( surface.id() );
            ASSERT_EQ( patches.size(), 4u );
            const auto on_fold = []( const Point< 3 >& point ) {
                return point.value( 0 ) == 2. && point.value( 2 ) == 0.;
            };
            for( const auto& [polygon, patch] : patches )
            {
                SCOPED_TRACE( polygon );
                check_simplified_patch(
                    patch, surface, polygon, *scene.background.solid );
                EXPECT_EQ( patch.mesh->nb_polygons(), 1u );
            }
            // The fold is kept as one edge on both sides.
            EXPECT_EQ( edges_on( patches.at( 0 ), on_fold ),
                edges_on( patches.at( 3 ), on_fold ) );
            EXPECT_EQ( edges_on( patches.at( 0 ), on_fold ).size(), 1u );
        }

        TEST_F( SurfaceSimplifierTest, collapse_rules_keep_border_and_input_vertices )
        {
            test::CrossingQuads scene{ 0.5 };
            auto meshes = extract( scene );
            const BackgroundProvenance provenance{ *scene.background.solid };
            auto& patch = meshes.surfaces.at( scene.surfaces[0]->id() ).at( 0 );
            const auto& mesh = *patch.mesh;
            TriangulatedSurfaceModifier< 3 > modifier{ mesh, *patch.builder };
            const SurfaceSimplifier simplifier{ provenance, patch, modifier };
            index_t inner_between_border{ 0 };
            index_t half_border{ 0 };
            index_t from_input{ 0 };
            for( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    const PolygonEdge edge{ p, e };
                    const auto ends = mesh.polygon_edge_vertices( edge );
                    const auto fixed = simplifier.fixed_ends( edge );
                    const std::array< bool, 2 > border{ mesh.is_vertex_on_border(
                                                            ends[0] ),
                        mesh.is_vertex_on_border( ends[1] ) };
                    if( border[0] && border[1] && !mesh.is_edge_on_border( edge ) )
                    {
                        ++inner_between_border;
                        EXPECT_TRUE( fixed[0] && fixed[1] ) << edge.string();
                    }
                    for( const local_index_t i : { 0, 1 } )
                    {
                        // Flag i keeps end 1 - i in place.
                        const auto moved = ends[1 - i];
                        if( border[1 - i] && !border[i] )
                        {
                            ++half_border;
                            EXPECT_TRUE( fixed[i] ) << edge.string();
                        }
                        if( !provenance
                                 .init_vertex_ids( patch.vertex_origin->value( moved ) )
                                 .empty() )
                        {
                            ++from_input;
                            EXPECT_TRUE( fixed[i] ) << edge.string();
                        }
                    }
                }
            }
            EXPECT_GT( inner_between_border, 0u );
            EXPECT_GT( half_border, 0u );
            EXPECT_GT( from_input, 0u );
        }

        /// Two triangles (a, b, c) and (a, c, d) of the plane z = 0 around
        /// the diagonal a-c, a = (0, 0), b = (1, -1), c = (2, 0), d = (1, top):
        /// areas 1 and `top`; the other diagonal gives two triangles of
        /// (1 + top) / 2. Each lies on a facet of a tetrahedron with apex
        /// (1, 0, 1).
        struct TwoTriangles
        {
            explicit TwoTriangles(
                double top, const Point< 3 >& apex = Point< 3 >{ { 1., 0., 1. } } )
                : background( test::create_tetrahedral_solid(
                    { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 1., -1., 0. } },
                        Point< 3 >{ { 2., 0., 0. } }, Point< 3 >{ { 1., top, 0. } }, apex },
                    { { 0, 1, 2, 4 }, { 0, 2, 3, 4 } } ) )
            {
                for( const auto z : { 0., 1. } )
                {
                    surfaces.push_back( test::surface_of(
                        { Point< 3 >{ { -5., -5., z } }, Point< 3 >{ { 5., -5., z } },
                            Point< 3 >{ { 0., 5., z } } },
                        { { 0, 1, 2 } } ) );
                }
            }

            index_t facet( const std::array< index_t, 3 >& vertices ) const
            {
                return background.solid->facets()
                    .facet_from_vertices( { vertices[0], vertices[1], vertices[2] } )
                    .value();
            }

            /// Runs the final swap pass on the patch of the first surface and
            /// tells whether the diagonal a-c was swapped.
            bool swapped()
            {
                auto meshes = extract( *this );
                const BackgroundProvenance provenance{ *background.solid };
                auto& patch = meshes.surfaces.at( surfaces[0]->id() ).at( 0 );
                EXPECT_EQ( patch.mesh->nb_polygons(), 2u );
                {
                    TriangulatedSurfaceModifier< 3 > modifier{ *patch.mesh,
                        *patch.builder };
                    SurfaceSimplifier simplifier{ provenance, patch, modifier };
                    simplifier.swap_edges();
                    modifier.clean();
                }
                EXPECT_EQ( patch.mesh->nb_polygons(), 2u );
                // b and d (background vertices 1 and 3) are joined after a
                // swap.
                const auto b = patch.vertex_map.at( 1 );
                const auto d = patch.vertex_map.at( 3 );
                return patch.mesh->polygon_edge_from_vertices( b, d ).has_value()
                       || patch.mesh->polygon_edge_from_vertices( d, b ).has_value();
            }

            std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            test::ProvenanceSolid background;
        };

        TEST_F( SurfaceSimplifierTest, final_swaps_need_one_percent_more_area )
        {
            struct Case
            {
                double top;
                bool other_polygon;
                bool swapped;
            };
            // New triangles of 1.005 and 1.02 times the smaller old one;
            // triangles of different input polygons are never swapped.
            for( const auto& [top, other_polygon, expected] :
                { Case{ 1.01, false, false }, Case{ 1.04, false, true },
                    Case{ 1.04, true, false } } )
            {
                SCOPED_TRACE( ::testing::Message()
                              << "top " << top << " other " << other_polygon );
                TwoTriangles scene{ top };
                const auto id = scene.surfaces[0]->id();
                scene.background.add_facet_record( scene.facet( { 0, 1, 2 } ), { id, 0 } );
                scene.background.add_facet_record( scene.facet( { 0, 2, 3 } ), { id, 0 } );
                if( other_polygon )
                {
                    scene.background.add_facet_record(
                        scene.facet( { 0, 2, 3 } ), { scene.surfaces[1]->id(), 0 } );
                }
                EXPECT_EQ( scene.swapped(), expected );
            }
        }

        TEST_F( SurfaceSimplifierTest, final_swaps_keep_clear_of_surfaces_meeting_at_an_end )
        {
            // A second surface runs from a (an end of the diagonal a-c) to
            // the apex of the two tetrahedra, along the facet (a, b, apex).
            // Swapped, the diagonal becomes b-d, and the triangle (b, c, d)
            // no longer holds a: with the apex 1e-7 above (1.5, 0), that
            // surface's edge passes within 1e-6 of it, and the swap is
            // refused; with the apex at (1, 0, 1) it passes far above.
            struct Case
            {
                const char* name;
                Point< 3 > apex;
                bool swapped;
            };
            for( const auto& test_case : { Case{ "grazing", Point< 3 >{ { 1.5, 0., 1e-7 } }, false },
                     Case{ "steep", Point< 3 >{ { 1., 0., 1. } }, true } } )
            {
                SCOPED_TRACE( test_case.name );
                TwoTriangles scene{ 1.04, test_case.apex };
                const auto id = scene.surfaces[0]->id();
                scene.background.add_facet_record( scene.facet( { 0, 1, 2 } ), { id, 0 } );
                scene.background.add_facet_record( scene.facet( { 0, 2, 3 } ), { id, 0 } );
                scene.background.add_facet_record(
                    scene.facet( { 0, 1, 4 } ), { scene.surfaces[1]->id(), 0 } );
                EXPECT_EQ( scene.swapped(), test_case.swapped );
            }
        }

        TEST_F( SurfaceSimplifierTest, feature_edges )
        {
            test::CrossingQuads scene{ 0.5 };
            auto meshes = extract( scene );
            const BackgroundProvenance provenance{ *scene.background.solid };
            auto& patch = meshes.surfaces.at( scene.surfaces[0]->id() ).at( 0 );
            const auto& mesh = *patch.mesh;
            TriangulatedSurfaceModifier< 3 > modifier{ mesh, *patch.builder };
            const SurfaceSimplifier simplifier{ provenance, patch, modifier };
            for( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    const PolygonEdge edge{ p, e };
                    const auto ends = mesh.polygon_edge_vertices( edge );
                    const auto on_crossing = mesh.point( ends[0] ).value( 0 ) == 2.
                                             && mesh.point( ends[1] ).value( 0 ) == 2.;
                    EXPECT_EQ( simplifier.is_feature_edge( edge ),
                        on_crossing || mesh.is_edge_on_border( edge ) )
                        << edge.string();
                }
            }
        }

        TEST_F( SurfaceSimplifierTest, patch_settling_in_its_last_cycle_is_simplified )
        {
            index_t needed{ 0 };
            {
                test::CrossingQuads scene{ 0.5 };
                auto meshes = extract( scene );
                const BackgroundProvenance provenance{ *scene.background.solid };
                needed = SurfacePolygonSimplifier::simplify_patch( provenance,
                    meshes.surfaces.at( scene.surfaces[0]->id() ).at( 0 ) );
            }
            ASSERT_GE( needed, 1u );
            // The same patch with exactly the cycles it needs succeeds ...
            {
                test::CrossingQuads scene{ 0.5 };
                auto meshes = extract( scene );
                const BackgroundProvenance provenance{ *scene.background.solid };
                auto& patch = meshes.surfaces.at( scene.surfaces[0]->id() ).at( 0 );
                EXPECT_EQ( SurfacePolygonSimplifier::simplify_patch(
                               provenance, patch, needed ),
                    needed );
                check_simplified_patch(
                    patch, *scene.surfaces[0], 0, *scene.background.solid );
            }
            if( needed == 1 )
            {
                return;
            }
            // ... and fails, cleaned, with one cycle less.
            test::CrossingQuads scene{ 0.5 };
            auto meshes = extract( scene );
            const BackgroundProvenance provenance{ *scene.background.solid };
            auto& patch = meshes.surfaces.at( scene.surfaces[0]->id() ).at( 0 );
            try
            {
                SurfacePolygonSimplifier::simplify_patch( provenance, patch, needed - 1 );
                ADD_FAILURE() << "no exception";
            }
            catch( const OpenOrvaneException& error )
            {
                EXPECT_STREQ( error.what(),
                    "[SurfacePolygonSimplifier::apply] Max safety count reached" );
            }
            EXPECT_TRUE( test::is_valid_triangulated_surface( *patch.mesh ) );
        }

        /// A planar patch as an insertion would leave it: the triangles (in
        /// the plane z = 0, counter-clockwise) are facets of a cone of
        /// tetrahedra over an apex above them, all recorded as polygon 0 of
        /// the first surface, whose normal is +z.
        struct ConePatch
        {
            ConePatch( const std::vector< std::array< double, 2 > >& corners,
                std::vector< std::array< index_t, 3 > > patch_triangles,
                const std::vector< index_t >& fixed_corners = {},
                const std::vector< std::array< index_t, 2 > >& curve_edges = {} )
                : triangles( std::move( patch_triangles ) ),
                  background( cone( corners, triangles ) )
            {
                surfaces.push_back( test::surface_of(
                    { Point< 3 >{ { -50., -50., 0. } }, Point< 3 >{ { 50., -50., 0. } },
                        Point< 3 >{ { 0., 50., 0. } } },
                    { { 0, 1, 2 } } ) );
                curves.push_back( test::curve(
                    { Point< 3 >{ { -50., -50., 0. } }, Point< 3 >{ { 50., -50., 0. } } } ) );
                for( const auto& triangle : triangles )
                {
                    background.add_facet_record(
                        facet( triangle ), { surfaces[0]->id(), 0 } );
                }
                // Input vertices never move.
                for( const auto corner : fixed_corners )
                {
                    background.add_vertex_record( corner, { surfaces[0]->id(), corner } );
                }
                for( const auto& [v0, v1] : curve_edges )
                {
                    put_on_curve( v0, v1 );
                }
            }

            static std::unique_ptr< TetrahedralSolid< 3 > > cone(
                const std::vector< std::array< double, 2 > >& corners,
                const std::vector< std::array< index_t, 3 > >& triangles )
            {
                std::vector< Point< 3 > > points;
                for( const auto& corner : corners )
                {
                    points.push_back( Point< 3 >{ { corner[0], corner[1], 0. } } );
                }
                points.push_back( Point< 3 >{ { 0., 0., 5. } } );
                std::vector< std::array< index_t, 4 > > tetrahedra;
                for( const auto& t : triangles )
                {
                    tetrahedra.push_back( { t[0], t[1], t[2], index_t( corners.size() ) } );
                }
                return test::create_tetrahedral_solid( points, tetrahedra );
            }

            index_t facet( const std::array< index_t, 3 >& vertices ) const
            {
                return background.solid->facets()
                    .facet_from_vertices( { vertices[0], vertices[1], vertices[2] } )
                    .value();
            }

            index_t edge( index_t v0, index_t v1 ) const
            {
                return background.solid->edges().edge_from_vertices( { v0, v1 } ).value();
            }

            /// The edge between the two corners lies on an input curve.
            void put_on_curve( index_t v0, index_t v1 )
            {
                background.add_edge_record( edge( v0, v1 ), { curves[0]->id(), 0 } );
            }

            ExtractedSurface& patch()
            {
                if( !meshes )
                {
                    MeshesExtracterfromBackgroundSolid extracter{ *background.solid,
                        point_sets, curves, surfaces };
                    extracter.extract_surfaces();
                    meshes.emplace( extracter.take_extracted_meshes() );
                    provenance.emplace( *background.solid );
                }
                auto& result = meshes->surfaces.at( surfaces[0]->id() ).at( 0 );
                EXPECT_EQ( result.mesh->nb_polygons(), triangles.size() );
                return result;
            }

            /// The patch vertex of the corner.
            index_t vertex( index_t corner )
            {
                return patch().vertex_map.at( corner );
            }

            std::vector< std::array< index_t, 3 > > triangles;
            std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            test::ProvenanceSolid background;
            std::optional< ExtractedMeshes > meshes;
            std::optional< BackgroundProvenance > provenance;
        };

        /// The invariants of an edited planar patch: valid once cleaned, no
        /// triangle turned over, the area kept.
        void check_planar_patch( const TriangulatedSurface< 3 >& mesh, double area )
        {
            EXPECT_TRUE( test::is_valid_triangulated_surface( mesh ) );
            double total{ 0. };
            for( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                const auto normal = mesh.triangle( p ).normal();
                ASSERT_TRUE( normal ) << "triangle " << p;
                EXPECT_GT( normal->value( 2 ), 0. ) << "triangle " << p;
                total += triangle_area( mesh.triangle( p ) );
            }
            EXPECT_NEAR( total, area, 1e-9 );
        }

        double patch_area( const TriangulatedSurface< 3 >& mesh )
        {
            double area{ 0. };
            for( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                area += triangle_area( mesh.triangle( p ) );
            }
            return area;
        }

        /// A fan of eight triangles around the vertex 0 at the origin whose
        /// ring (vertices 1 to 8, input vertices) no ring vertex sees whole:
        /// the centre may collapse onto no ring vertex without turning a
        /// triangle over, until swaps cut some spikes of the ring off.
        ConePatch pinwheel()
        {
            return ConePatch{ { { 0., 0. }, { 0.5, 0.9 }, { 0.2, 0.6 }, { -1.8, 2.4 },
                                  { -3., 0.4 }, { -0.6, -0.1 }, { 0.4, -2. },
                                  { 0.3, -1. }, { 0.8, -1.8 } },
                { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 }, { 0, 4, 5 }, { 0, 5, 6 },
                    { 0, 6, 7 }, { 0, 7, 8 }, { 0, 8, 1 } },
                { 1, 2, 3, 4, 5, 6, 7, 8 } };
        }

        TEST_F( SurfaceSimplifierTest, blocked_collapse_is_unlocked_by_swaps )
        {
            auto scene = pinwheel();
            auto& patch = scene.patch();
            const auto& mesh = *patch.mesh;
            const auto area = patch_area( mesh );
            const auto centre = scene.vertex( 0 );
            {
                TriangulatedSurfaceModifier< 3 > modifier{ mesh, *patch.builder };
                SurfaceSimplifier simplifier{ *scene.provenance, patch, modifier };
                simplifier.collect_collapsible_edges();
                // Only the spokes may collapse (onto their ring end), and
                // none can yet: the pass unlocks some by swaps.
                EXPECT_EQ( simplifier.queue().size(), 8u );
                EXPECT_TRUE( simplifier.collapse_edges() );
                EXPECT_EQ( mesh.nb_vertices(), 9u ) << "nothing was collapsed";
                EXPECT_GT( mesh.nb_polygons(), 8u ) << "no swap was made";
                EXPECT_FALSE( mesh.polygons_around_vertex( centre ).empty() );
                modifier.clean();
            }
            check_planar_patch( mesh, area );
            // The whole driver then removes the centre.
            auto other = pinwheel();
            auto& simplified = other.patch();
            SurfacePolygonSimplifier::simplify_patch( *other.provenance, simplified );
            check_planar_patch( *simplified.mesh, area );
            EXPECT_FALSE( simplified.vertex_map.contains( 0 ) );
            EXPECT_EQ( simplified.mesh->nb_vertices(), 8u );
        }

        /// A fan of six triangles around the vertex 0 at the origin, whose
        /// ring (vertices 1 to 6, input vertices) vertex 1 does not see
        /// whole; the spoke 0-1 lies on an input curve.
        ConePatch curved_notch()
        {
            return ConePatch{ { { 0., 0. }, { 0., 2. }, { -0.1, 2. }, { -0.1, 0.6 },
                                  { -0.3, -0.5 }, { 0.2, -1. }, { 0.6, -0.2 } },
                { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 }, { 0, 4, 5 }, { 0, 5, 6 },
                    { 0, 6, 1 } },
                { 1, 2, 3, 4, 5, 6 }, { { 0, 1 } } };
        }

        TEST_F( SurfaceSimplifierTest, collapse_that_no_swap_unlocks_is_given_up )
        {
            // The centre lies on an input curve through the ring vertex 1,
            // so it may only collapse onto vertex 1, which does not see the
            // whole ring; the swaps that would help are refused (reflex ring
            // corners, or the curve edge itself).
            auto scene = curved_notch();
            auto& patch = scene.patch();
            const auto& mesh = *patch.mesh;
            const auto area = patch_area( mesh );
            {
                TriangulatedSurfaceModifier< 3 > modifier{ mesh, *patch.builder };
                SurfaceSimplifier simplifier{ *scene.provenance, patch, modifier };
                simplifier.collect_collapsible_edges();
                ASSERT_EQ( simplifier.queue().size(), 1u );
                const auto blocked = simplifier.queue();
                // Giving up is no change: no further cycle is asked for.
                EXPECT_FALSE( simplifier.unlock_blocked_collapses( blocked ) );
                EXPECT_EQ( mesh.nb_polygons(), 6u );
                EXPECT_FALSE( simplifier.collapse_edges() );
                EXPECT_EQ( mesh.nb_polygons(), 6u );
                EXPECT_EQ( mesh.nb_vertices(), 7u );
            }
            // The driver leaves the patch as it is instead of running to its
            // cycle limit.
            auto again = curved_notch();
            auto& kept = again.patch();
            EXPECT_EQ( SurfacePolygonSimplifier::simplify_patch( *again.provenance, kept ),
                1u );
            check_planar_patch( *kept.mesh, area );
            EXPECT_TRUE( kept.vertex_map.contains( 0 ) );
        }

        /// The vertex 0 at the origin may only collapse onto vertex 1 (the
        /// spoke 0-1 lies on an input curve, every other vertex is an input
        /// vertex), and vertex 3, joined to both across the ear vertex 2,
        /// always breaks the link of that collapse. The only unlock swap on
        /// offer trades the apex 4 of the spoke for vertex 5, and the next
        /// one trades it back.
        ConePatch swinging_apex()
        {
            return ConePatch{ { { 0., 0. }, { 1., 0. }, { 0.2, 0.3 }, { -0.5, 1. },
                                  { 0.3, -1. }, { 1.2, -1. } },
                { { 0, 1, 2 }, { 2, 1, 3 }, { 0, 2, 3 }, { 0, 3, 4 }, { 0, 4, 1 },
                    { 4, 5, 1 } },
                { 1, 2, 3, 4, 5 }, { { 0, 1 } } };
        }

        TEST_F( SurfaceSimplifierTest, swaps_that_undo_each_other_end_the_cycles )
        {
            // Every unlock pass swaps, so each cycle reports a change, but
            // two cycles bring the patch back where it was.
            {
                auto scene = swinging_apex();
                auto& patch = scene.patch();
                const auto& mesh = *patch.mesh;
                TriangulatedSurfaceModifier< 3 > modifier{ mesh, *patch.builder };
                SurfaceSimplifier simplifier{ *scene.provenance, patch, modifier };
                std::array< index_t, 6 > vertex;
                for( const index_t corner : { 0, 1, 2, 3, 4, 5 } )
                {
                    vertex[corner] = scene.vertex( corner );
                }
                const auto joined = [&]( index_t v0, index_t v1 ) {
                    return mesh.polygon_edge_from_vertices( vertex[v0], vertex[v1] )
                        .has_value();
                };
                for( const bool swapped : { true, false, true } )
                {
                    simplifier.collect_collapsible_edges();
                    ASSERT_EQ( simplifier.queue().size(), 1u );
                    EXPECT_TRUE( simplifier.collapse_edges() );
                    EXPECT_EQ( joined( 0, 5 ) || joined( 5, 0 ), swapped );
                    EXPECT_EQ( joined( 1, 4 ) || joined( 4, 1 ), !swapped );
                }
                modifier.clean();
            }
            // The driver stops once a cycle ends where an earlier one did,
            // and leaves a sound patch.
            auto scene = swinging_apex();
            auto& patch = scene.patch();
            const auto area = patch_area( *patch.mesh );
            const auto cycles =
                SurfacePolygonSimplifier::simplify_patch( *scene.provenance, patch );
            EXPECT_LE( cycles, 3u );
            check_planar_patch( *patch.mesh, area );
            EXPECT_TRUE( patch.vertex_map.contains( 0 ) );
            EXPECT_EQ( patch.vertex_map.size(), patch.mesh->nb_vertices() );
        }

        /// A hexagon (vertices 0 to 5, input vertices) around the triangle
        /// m = 6, g = 7, a = 8 split at its centre c = 9: m, g and a are
        /// neighbours of one another, so collapsing m-g would fold the
        /// triangles around c onto each other.
        ConePatch split_triangle_in_hexagon()
        {
            return ConePatch{ { { 3., 0. }, { 1.5, 2.6 }, { -1.5, 2.6 }, { -3., 0. },
                                  { -1.5, -2.6 }, { 1.5, -2.6 }, { -1., -0.6 },
                                  { 1., -0.6 }, { 0., 1.2 }, { 0., 0. } },
                { { 6, 7, 9 }, { 7, 8, 9 }, { 8, 6, 9 }, { 7, 0, 1 }, { 7, 1, 8 },
                    { 8, 1, 2 }, { 8, 2, 3 }, { 8, 3, 6 }, { 6, 3, 4 }, { 6, 4, 5 },
                    { 6, 5, 7 }, { 7, 5, 0 } },
                { 0, 1, 2, 3, 4, 5 } };
        }

        /// Four triangles in a strip: (0, 1, 3), (1, 4, 3), (1, 2, 4),
        /// (2, 5, 4) over the bottom 0-1-2 and the top 3-4-5; the inner edge
        /// 1-4 joins two border vertices, neither of its apexes an ear.
        ConePatch strip()
        {
            return ConePatch{ { { 0., 0. }, { 1., 0. }, { 2., 0. }, { 0., 1. }, { 1., 1. },
                                  { 2., 1. } },
                { { 0, 1, 3 }, { 1, 4, 3 }, { 1, 2, 4 }, { 2, 5, 4 } } };
        }

        TEST_F( SurfaceSimplifierTest, broken_link_is_unlocked_by_a_swap )
        {
            auto scene = split_triangle_in_hexagon();
            auto& patch = scene.patch();
            const auto& mesh = *patch.mesh;
            const auto area = patch_area( mesh );
            const std::array< index_t, 2 > edge{ scene.vertex( 6 ), scene.vertex( 7 ) };
            {
                TriangulatedSurfaceModifier< 3 > modifier{ mesh, *patch.builder };
                SurfaceSimplifier simplifier{ *scene.provenance, patch, modifier };
                const auto polygon_edge = mesh.polygon_edge_from_vertices( edge[0], edge[1] );
                ASSERT_TRUE( polygon_edge );
                const auto report = detail::check_collapse_edge(
                    mesh, edge, simplifier.collapse_preview( *polygon_edge, 1 ) );
                ASSERT_FALSE( report.topology_valid );
                ASSERT_TRUE( report.manifold_valid );
                EXPECT_EQ( report.blocking_vertices.size(), 3u );
                SurfaceSimplifier::Tried tried;
                const auto [created, swapped] =
                    simplifier.unlock_topological_invalidity( report, edge, tried );
                ASSERT_TRUE( swapped );
                for( const auto polygon : created )
                {
                    EXPECT_TRUE( modifier.is_polygon_active( polygon ) );
                    EXPECT_EQ( patch.component_facets->value( polygon ),
                        ( std::vector< MeshPolygon >{ { scene.surfaces[0]->id(), 0 } } ) );
                }
                // The new triangles are remembered: the same swap is not
                // made back within the pass.
                EXPECT_EQ( tried.size(), 2u );
                modifier.clean();
            }
            check_planar_patch( mesh, area );

            // Collapsing an inner edge between two border vertices would
            // pinch the border: that is not handled.
            auto pinched = strip();
            auto& strip_patch = pinched.patch();
            const auto& strip_mesh = *strip_patch.mesh;
            TriangulatedSurfaceModifier< 3 > modifier{ strip_mesh, *strip_patch.builder };
            SurfaceSimplifier simplifier{ *pinched.provenance, strip_patch, modifier };
            const std::array< index_t, 2 > inner{ pinched.vertex( 1 ), pinched.vertex( 4 ) };
            const auto polygon_edge = strip_mesh.polygon_edge_from_vertices( inner[0], inner[1] );
            ASSERT_TRUE( polygon_edge );
            const auto report = detail::check_collapse_edge(
                strip_mesh, inner, simplifier.collapse_preview( *polygon_edge, 0 ) );
            ASSERT_FALSE( report.manifold_valid );
            SurfaceSimplifier::Tried tried;
            try
            {
                static_cast< void >(
                    simplifier.unlock_topological_invalidity( report, inner, tried ) );
                ADD_FAILURE() << "no exception";
            }
            catch( const OpenOrvaneException& error )
            {
                EXPECT_STREQ( error.what(),
                    "[SurfaceSimplifier::unlock_topological_invalidity] Non manifold "
                    "vertex result not managed" );
            }
        }

        TEST_F( SurfaceSimplifierTest, unlock_swaps_keep_feature_edges_and_shapes )
        {
            // The edge g-(1.5, 2.6) of the hexagon scene swaps; a border
            // edge never does, nor an edge on an input curve, nor an edge
            // whose swap would turn a triangle over, nor the spoke c-m,
            // whose new diagonal a-g is an edge already.
            struct Case
            {
                const char* name;
                std::array< index_t, 2 > corners;
                bool on_curve;
                bool swapped;
            };
            for( const auto& [name, corners, on_curve, expected] :
                { Case{ "inner", { 7, 1 }, false, true },
                    Case{ "border", { 0, 1 }, false, false },
                    Case{ "curve", { 7, 1 }, true, false },
                    Case{ "reflex quad", { 8, 1 }, false, false },
                    Case{ "existing diagonal", { 9, 6 }, false, false } } )
            {
                SCOPED_TRACE( name );
                auto scene = split_triangle_in_hexagon();
                if( on_curve )
                {
                    scene.put_on_curve( corners[0], corners[1] );
                }
                auto& patch = scene.patch();
                const auto& mesh = *patch.mesh;
                const auto area = patch_area( mesh );
                {
                    TriangulatedSurfaceModifier< 3 > modifier{ mesh, *patch.builder };
                    SurfaceSimplifier simplifier{ *scene.provenance, patch, modifier };
                    auto edge = mesh.polygon_edge_from_vertices(
                        scene.vertex( corners[0] ), scene.vertex( corners[1] ) );
                    if( !edge )
                    {
                        edge = mesh.polygon_edge_from_vertices(
                            scene.vertex( corners[1] ), scene.vertex( corners[0] ) );
                    }
                    ASSERT_TRUE( edge );
                    SurfaceSimplifier::Tried tried;
                    const auto nb_polygons = mesh.nb_polygons();
                    EXPECT_EQ( simplifier.try_unlock_swap( *edge, tried ).second, expected );
                    EXPECT_EQ( mesh.nb_polygons(), nb_polygons + ( expected ? 2 : 0 ) );
                    modifier.clean();
                }
                check_planar_patch( mesh, area );
            }
        }

        /// Runs the degenerate-triangle repair on the scene's patch and
        /// checks that it leaves a valid surface of the same area.
        const TriangulatedSurface< 3 >& remove_degenerates_keeping_area( ConePatch& scene )
        {
            auto& patch = scene.patch();
            const auto& mesh = *patch.mesh;
            const auto area = patch_area( mesh );
            {
                TriangulatedSurfaceModifier< 3 > modifier{ mesh, *patch.builder };
                SurfaceSimplifier simplifier{ *scene.provenance, patch, modifier };
                simplifier.remove_degenerate_polygons();
                modifier.clean();
            }
            EXPECT_TRUE( test::is_valid_triangulated_surface( mesh ) );
            EXPECT_NEAR( patch_area( mesh ), area, 1e-12 );
            return mesh;
        }

        TEST_F( SurfaceSimplifierTest, degenerate_triangles_are_swapped_away )
        {
            // The sliver (0, 1, 2) of height 1e-7 over the edge 0-1, and a
            // plain triangle (1, 0, 3) below it: swapping 0-1 removes the
            // sliver, unless that edge lies on an input curve.
            for( const bool on_curve : { false, true } )
            {
                SCOPED_TRACE( on_curve );
                ConePatch scene{ { { 0., 0. }, { 2., 0. }, { 1., 1e-7 }, { 1., -1. } },
                    { { 0, 1, 2 }, { 1, 0, 3 } } };
                if( on_curve )
                {
                    scene.put_on_curve( 0, 1 );
                }
                const auto& mesh = remove_degenerates_keeping_area( scene );
                index_t degenerate{ 0 };
                for( index_t p = 0; p < mesh.nb_polygons(); ++p )
                {
                    if( detail::is_polygon_degenerated( mesh, p ) )
                    {
                        ++degenerate;
                    }
                }
                EXPECT_EQ( degenerate, on_curve ? 1u : 0u );
                const auto joined = mesh.polygon_edge_from_vertices(
                                        scene.vertex( 2 ), scene.vertex( 3 ) )
                                    || mesh.polygon_edge_from_vertices(
                                        scene.vertex( 3 ), scene.vertex( 2 ) );
                EXPECT_EQ( joined, !on_curve );
            }
        }

        TEST_F( SurfaceSimplifierTest, sliver_swap_keeps_clear_of_a_surface_at_its_corner )
        {
            // A fault patch beside its crossing line y = 5 with a horizon:
            // the line vertices L0 = 0, L1 = 1 and W = 4, the sliver
            // (L0, E, L1) where L1 lies 2.2e-7 off the edge L0-E, and the far
            // vertex F = 3 below the line. Swapping L0-E mends the sliver
            // with the triangles (L1, F, L0) and (L1, E, F), sound by their
            // heights; but the side L1-F passes 1.2e-6 from L0 and within
            // 1e-6 of the horizon there, where no vertex of the two lies:
            // the next conflict search finds that contact, and so does
            // every pass after it. With the horizon (the facets standing on
            // W-L0 and L0-L1) the swap is refused and the sliver is left to
            // the collapses and the integration.
            for( const bool horizon : { false, true } )
            {
                SCOPED_TRACE( horizon );
                ConePatch scene{ { { 0., 5. }, { 0.2, 5. }, { 4., 5. - 4.4e-6 },
                                     { -10., 5. - 6.1e-5 }, { -1., 5. } },
                    { { 0, 2, 1 }, { 2, 0, 3 }, { 3, 0, 4 } } };
                if( horizon )
                {
                    scene.surfaces.push_back( test::surface_of(
                        { Point< 3 >{ { -1., 5., 0. } }, Point< 3 >{ { 0.2, 5., 0. } },
                            Point< 3 >{ { 0., 0., 5. } } },
                        { { 0, 1, 2 } } ) );
                    const auto apex = scene.background.solid->nb_vertices() - 1;
                    for( const auto& [v0, v1] : { std::pair{ 4u, 0u }, std::pair{ 0u, 1u } } )
                    {
                        scene.background.add_facet_record(
                            scene.background.solid->facets()
                                .facet_from_vertices( { v0, v1, apex } )
                                .value(),
                            { scene.surfaces[1]->id(), 0 } );
                    }
                }
                const auto& mesh = remove_degenerates_keeping_area( scene );
                const auto l1 = scene.vertex( 1 );
                const auto f = scene.vertex( 3 );
                const auto joined = mesh.polygon_edge_from_vertices( l1, f )
                                    || mesh.polygon_edge_from_vertices( f, l1 );
                EXPECT_EQ( joined, !horizon );
            }
        }

        /// Simplifies the patch of the scene and expects a sound planar patch
        /// of the same area without sliver, the corner `kept` still in it.
        void expect_simplified_without_sliver( ConePatch& scene, index_t kept )
        {
            auto& patch = scene.patch();
            const auto& mesh = *patch.mesh;
            const auto area = patch_area( mesh );
            SurfacePolygonSimplifier::simplify_patch( *scene.provenance, patch );
            check_planar_patch( mesh, area );
            for( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                EXPECT_GT( mesh.triangle( p ).minimum_height(), 1e-6 ) << "triangle " << p;
            }
            EXPECT_TRUE( patch.vertex_map.contains( kept ) );
        }

        TEST_F( SurfaceSimplifierTest, collapse_leaving_a_sliver_no_swap_mends_is_refused )
        {
            // A thin strip along the x axis, as an insertion leaves it beside
            // a line where another surface crosses: the input vertices 0, 1
            // and 2 lie on the line, 2 only 2e-4 beyond 1, and the far corner
            // 3 lies 3e-3 below it, so that 2 passes within 6e-7 of the edge
            // 1-3. Every triangulation of the four corners alone holds a
            // sliver (the flat 0-1-2, or 2-3-1 of height 6e-7) that no swap
            // mends and that the integration would delete, opening a gap in
            // the surface. The inner vertex 4 must stay.
            ConePatch scene{ { { 1., 0. }, { 0., 0. }, { -2e-4, 0. }, { -1., -3e-3 },
                                 { 0., -5e-4 } },
                { { 0, 1, 4 }, { 1, 2, 4 }, { 2, 3, 4 }, { 3, 0, 4 } }, { 0, 1, 2, 3 } };
            expect_simplified_without_sliver( scene, 4 );
        }

        TEST_F( SurfaceSimplifierTest, collapse_leaving_a_sliver_a_refused_swap_would_mend_is_refused )
        {
            // The border vertex m = 4 at (1.5, 1) may collapse onto its
            // border neighbours g = 2 at (3, 1e-7) or x = 0 at the origin;
            // either turns a triangle over the input vertices x, y = 1 at
            // (2, 0) and g into the sliver (x, y, g) of height about 1e-7.
            // Swapping x-y towards d = 3 below would mend it on the heights
            // alone, but that swap and the one across y-g would make
            // triangles the patch holds already: the sliver would stay and
            // the integration would delete it. The vertex m must stay.
            ConePatch scene{ { { 0., 0. }, { 2., 0. }, { 3., 1e-7 }, { 1.5, -1. },
                                 { 1.5, 1. } },
                { { 0, 1, 4 }, { 1, 2, 4 }, { 0, 3, 1 }, { 1, 3, 2 } }, { 0, 1, 2, 3 } };
            expect_simplified_without_sliver( scene, 4 );
        }

        TEST_F( SurfaceSimplifierTest, pieces_touching_at_a_vertex_are_simplified_and_joined )
        {
            // Two squares of one input polygon touching at their corner
            // (0, 0), each cut into four triangles around its centre: the
            // corner joins two fans.
            ConePatch scene{ { { 0., 0. }, { 1., 0. }, { 1., 1. }, { 0., 1. }, { 0.5, 0.5 },
                                 { -1., 0. }, { -1., -1. }, { 0., -1. }, { -0.5, -0.5 } },
                { { 0, 1, 4 }, { 1, 2, 4 }, { 2, 3, 4 }, { 3, 0, 4 }, { 0, 5, 8 },
                    { 5, 6, 8 }, { 6, 7, 8 }, { 7, 0, 8 } },
                { 0, 1, 2, 3, 5, 6, 7 } };
            auto& patch = scene.patch();
            const auto& mesh = *patch.mesh;
            const auto area = patch_area( mesh );
            // Four polygons use the corner, its fan holds the two of one
            // square.
            ASSERT_EQ( mesh.polygons_around_vertex( scene.vertex( 0 ) ).size(), 2u );
            SurfacePolygonSimplifier::simplify_patch( *scene.provenance, patch );
            // Both centres are gone, the touching corner is one vertex again.
            EXPECT_EQ( mesh.nb_polygons(), 4u );
            EXPECT_EQ( mesh.nb_vertices(), 7u );
            EXPECT_EQ( patch.vertex_map.size(), mesh.nb_vertices() );
            for( const auto& [background, vertex] : patch.vertex_map )
            {
                EXPECT_EQ( patch.vertex_origin->value( vertex ), background );
                EXPECT_EQ( mesh.point( vertex ), scene.background.solid->point( background ) );
            }
            EXPECT_FALSE( patch.vertex_map.contains( 4 ) );
            EXPECT_FALSE( patch.vertex_map.contains( 8 ) );
            const auto corner = patch.vertex_map.at( 0 );
            index_t corners_at_touch{ 0 };
            double total{ 0. };
            for( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                const auto normal = mesh.triangle( p ).normal();
                ASSERT_TRUE( normal );
                EXPECT_GT( normal->value( 2 ), 0. );
                total += triangle_area( mesh.triangle( p ) );
                for( const auto vertex : mesh.polygon_vertices( p ) )
                {
                    corners_at_touch += vertex == corner ? 1 : 0;
                }
                // Every edge keeps its provenance: the pieces' outlines are
                // border edges, listed on the input polygon only.
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    const auto edge = mesh.edges()
                                          .edge_from_vertices( mesh.polygon_edge_vertices( { p, e } ) )
                                          .value();
                    EXPECT_FALSE( patch.edge_incident_components->value( edge ).empty() );
                }
            }
            EXPECT_NEAR( total, area, 1e-12 );
            EXPECT_GE( corners_at_touch, 2u );

            // Put in a surface, the pieces meet at one vertex.
            auto current = TriangulatedSurface< 3 >::create();
            internal::ZoneSurfaceVertices vertices;
            EXPECT_EQ( internal::append_extracted_surface( *current, patch, vertices ), 0u );
            EXPECT_EQ( current->nb_polygons(), 4u );
            EXPECT_EQ( current->nb_vertices(), 7u );
        }

        TEST_F( SurfaceSimplifierTest, pieces_touching_at_a_vertex_keep_their_shared_outline )
        {
            // A square with a triangular hole whose tip touches the bottom
            // side at P = (0, -2): P joins the fan left of the hole and the
            // fan right of it, which meet again above the hole. The hole's
            // corners H1 = (-1, 0) and H2 = (1, 0) are free; every other
            // vertex is an input vertex. Edited with a vertex per fan at P,
            // the patch would let H2 collapse onto H1 (covering the hole:
            // P next to both, not as an apex) and then H1 onto P (a
            // triangle holding P twice once the fans are joined).
            ConePatch scene{ { { 0., -2. }, { -2., -2. }, { 2., -2. }, { 2., 2. },
                                 { -2., 2. }, { -1., 0. }, { 1., 0. } },
                { { 1, 0, 5 }, { 1, 5, 4 }, { 4, 5, 6 }, { 4, 6, 3 }, { 0, 2, 6 },
                    { 6, 2, 3 } },
                { 0, 1, 2, 3, 4 } };
            auto& patch = scene.patch();
            const auto& mesh = *patch.mesh;
            const auto area = patch_area( mesh );
            ASSERT_DOUBLE_EQ( area, 14. );
            SurfacePolygonSimplifier::simplify_patch( *scene.provenance, patch );
            EXPECT_NEAR( patch_area( mesh ), area, 1e-12 );
            std::set< std::array< index_t, 3 > > triangles;
            for( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                auto vertices = mesh.polygon_vertices( p );
                std::array< index_t, 3 > triple{ vertices[0], vertices[1], vertices[2] };
                std::sort( triple.begin(), triple.end() );
                EXPECT_TRUE( triple[0] != triple[1] && triple[1] != triple[2] )
                    << "triangle " << p;
                EXPECT_TRUE( triangles.insert( triple ).second ) << "triangle " << p;
                const auto normal = mesh.triangle( p ).normal();
                ASSERT_TRUE( normal );
                EXPECT_GT( normal->value( 2 ), 0. );
            }
            EXPECT_TRUE( patch.vertex_map.contains( 5 ) );
            EXPECT_TRUE( patch.vertex_map.contains( 6 ) );
            // Put in a surface, the pieces meet at one vertex again.
            auto current = TriangulatedSurface< 3 >::create();
            internal::ZoneSurfaceVertices vertices;
            internal::append_extracted_surface( *current, patch, vertices );
            EXPECT_EQ( current->nb_vertices(), 7u );
            EXPECT_NEAR( patch_area( *current ), area, 1e-12 );
        }

        TEST_F( SurfaceSimplifierTest, pinned_vertex_stays )
        {
            // The centre of the pinwheel goes when nothing pins it (see
            // blocked_collapse_is_unlocked_by_swaps); pinned, it stays, and
            // the patch is still simplified soundly around it.
            auto scene = pinwheel();
            auto& patch = scene.patch();
            const auto area = patch_area( *patch.mesh );
            const SurfacePolygonSimplifier::PinnedVertices pinned{ 0 };
            SurfacePolygonSimplifier::simplify_patch( *scene.provenance, patch,
                SurfacePolygonSimplifier::MAX_CYCLES, &pinned );
            check_planar_patch( *patch.mesh, area );
            EXPECT_TRUE( patch.vertex_map.contains( 0 ) );
            EXPECT_EQ( patch.mesh->nb_vertices(), 9u );
        }

        /// A patch in the plane z = 0 around the corner M = 0 at the origin,
        /// with X = 1 at (1, 0), the ends P = 2 at (-1, offset) and Q = 3 at
        /// (3, offset) of a side passing at `offset` from the segment M-X,
        /// and T = 4 above, B = 5 below. The facet (M, X, apex) of the cone
        /// stands upright over M-X and lies on a second input surface.
        ConePatch corner_on_upright_facet( double offset )
        {
            ConePatch scene{ { { 0., 0. }, { 1., 0. }, { -1., offset }, { 3., offset },
                                 { 1., 2. }, { 1., -2. } },
                { { 2, 5, 0 }, { 0, 5, 1 }, { 1, 5, 3 }, { 2, 0, 4 }, { 0, 1, 4 },
                    { 1, 3, 4 } },
                { 1, 2, 3, 4, 5 } };
            scene.surfaces.push_back( test::surface_of(
                { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 1., 0., 0. } },
                    Point< 3 >{ { 0., 0., 5. } } },
                { { 0, 1, 2 } } ) );
            const auto apex = scene.background.solid->nb_vertices() - 1;
            scene.background.add_facet_record(
                scene.background.solid->facets().facet_from_vertices( { 0, 1, apex } ).value(),
                { scene.surfaces[1]->id(), 0 } );
            return scene;
        }

        TEST_F( SurfaceSimplifierTest, side_against_another_surface_at_a_corner )
        {
            // A triangle (M, P, Q) would lie against the upright surface
            // through M along its side P-Q when that side passes within 1e-6
            // of the upright facet, which holds neither P nor Q.
            for( const auto& [offset, touches] : { std::pair{ 5e-7, true },
                     std::pair{ -5e-7, true }, std::pair{ 2e-6, false } } )
            {
                SCOPED_TRACE( ::testing::Message() << "offset " << offset );
                auto scene = corner_on_upright_facet( offset );
                auto& patch = scene.patch();
                TriangulatedSurfaceModifier< 3 > modifier{ *patch.mesh, *patch.builder };
                const SurfaceSimplifier simplifier{ *scene.provenance, patch, modifier };
                const auto vertex = [&scene]( index_t corner ) {
                    return scene.vertex( corner );
                };
                EXPECT_EQ( simplifier.touches_other_surface_at_corner(
                               0, { vertex( 0 ), vertex( 2 ), vertex( 3 ) } ),
                    touches );
                // A collapse that removes X removes it from the upright
                // surface's patch too (patches keep or remove a vertex they
                // share together): its facets on X are left out. Counted, they
                // refused in seed 0 of the close-sheets family a collapse along
                // the line two sheets 4e-7 apart share; the vertex, pinned in
                // the other sheet, left there a needle 1.15e-6 high that no
                // insertion resolved, pass after pass.
                EXPECT_FALSE( simplifier.touches_other_surface_at_corner(
                    0, { vertex( 0 ), vertex( 2 ), vertex( 3 ) }, 1 ) );
                // The other surface does not pass through T.
                EXPECT_FALSE( simplifier.touches_other_surface_at_corner(
                    0, { vertex( 4 ), vertex( 2 ), vertex( 3 ) } ) );
                // The side X-Q from M ends on the upright facet: it meets
                // the facet at that end only.
                EXPECT_FALSE( simplifier.touches_other_surface_at_corner(
                    0, { vertex( 0 ), vertex( 1 ), vertex( 3 ) } ) );
            }
        }

        /// Two input surfaces crossing along the x axis, as a zone's
        /// background solid leaves them around their common vertex P at
        /// the origin. The flat one holds the triangle (P, Q, Z),
        /// Q = (1, 0, 0) and Z = (-`reach`, (1 + `reach`) `gap`, 0), whose
        /// side Q-Z passes `gap` from P; the tilted
        /// one, z = `slope` y, holds (R, P, X) and (P, Q, X) on either side
        /// of P-X. Their contact W, on P-X `w` from P, stands inside
        /// (P, Q, Z): the flat patch is the
        /// fan (P, Q, W), (Q, Z, W), (Z, P, W), and (P, Q, W) lies on both
        /// surfaces. Each surface's facets are the base of a cone, below
        /// and above, so that the solid is one. Unless `x_is_input`, X
        /// stands for no input vertex: it is a vertex an earlier pass made.
        struct GrazingContact
        {
            GrazingContact( double gap, double reach, double slope, double w, bool x_is_input )
            {
                const std::vector< Point< 3 > > points{ Point< 3 >{ { 0., 0., 0. } },
                    Point< 3 >{ { 1., 0., 0. } },
                    Point< 3 >{ { -reach, ( 1 + reach ) * gap, 0. } },
                    Point< 3 >{ { 0., w, slope * w } }, Point< 3 >{ { -1., 0., 0. } },
                    Point< 3 >{ { 0., 1., slope } }, Point< 3 >{ { 0., 0.5, -5. } },
                    Point< 3 >{ { 0., 0.5, 5. } } };
                background.emplace( test::create_tetrahedral_solid( points,
                    { { P, Q, W, BELOW }, { Q, Z, W, BELOW }, { Z, P, W, BELOW },
                        { P, Q, W, ABOVE }, { R, P, W, ABOVE }, { R, W, X, ABOVE },
                        { W, Q, X, ABOVE } } ) );
                surfaces.push_back(
                    test::surface_of( { points[P], points[Q], points[Z] }, { { 0, 1, 2 } } ) );
                surfaces.push_back(
                    test::surface_of( { points[R], points[P], points[X], points[Q] },
                        { { 0, 1, 2 }, { 1, 3, 2 } } ) );
                const auto& flat = surfaces[0]->id();
                const auto& tilted = surfaces[1]->id();
                for( const auto& triangle : { std::array< index_t, 3 >{ P, Q, W },
                         std::array< index_t, 3 >{ Q, Z, W },
                         std::array< index_t, 3 >{ Z, P, W } } )
                {
                    background->add_facet_record( facet( triangle ), { flat, 0 } );
                }
                for( const auto& triangle :
                    { std::array< index_t, 3 >{ R, P, W }, std::array< index_t, 3 >{ R, W, X } } )
                {
                    background->add_facet_record( facet( triangle ), { tilted, 0 } );
                }
                for( const auto& triangle :
                    { std::array< index_t, 3 >{ P, Q, W }, std::array< index_t, 3 >{ W, Q, X } } )
                {
                    background->add_facet_record( facet( triangle ), { tilted, 1 } );
                }
                for( const auto& [vertex, index] : { std::pair{ P, 0u }, std::pair{ Q, 1u },
                         std::pair{ Z, 2u } } )
                {
                    background->add_vertex_record( vertex, { flat, index } );
                }
                for( const auto& [vertex, index] : { std::pair{ R, 0u }, std::pair{ P, 1u },
                         std::pair{ X, 2u }, std::pair{ Q, 3u } } )
                {
                    if( vertex == X && !x_is_input )
                    {
                        continue;
                    }
                    background->add_vertex_record( vertex, { tilted, index } );
                }
                // The input edges, P-X split at W.
                index_t next_edge{ 0 };
                for( const auto& [v0, v1] : { std::pair{ P, Q }, std::pair{ Q, Z },
                         std::pair{ Z, P } } )
                {
                    background->add_edge_record( edge( v0, v1 ), { flat, next_edge++ } );
                }
                next_edge = 0;
                for( const auto& [v0, v1] : { std::pair{ R, P }, std::pair{ P, W },
                         std::pair{ W, X }, std::pair{ X, R }, std::pair{ P, Q },
                         std::pair{ Q, X } } )
                {
                    const auto index = v0 == W ? next_edge - 1 : next_edge++;
                    background->add_edge_record( edge( v0, v1 ), { tilted, index } );
                }
            }

            index_t facet( const std::array< index_t, 3 >& vertices ) const
            {
                return background->solid->facets()
                    .facet_from_vertices( { vertices[0], vertices[1], vertices[2] } )
                    .value();
            }

            index_t edge( index_t v0, index_t v1 ) const
            {
                return background->solid->edges().edge_from_vertices( { v0, v1 } ).value();
            }

            static constexpr index_t P{ 0 };
            static constexpr index_t Q{ 1 };
            static constexpr index_t Z{ 2 };
            static constexpr index_t W{ 3 };
            static constexpr index_t R{ 4 };
            static constexpr index_t X{ 5 };
            static constexpr index_t BELOW{ 6 };
            static constexpr index_t ABOVE{ 7 };

            std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            std::optional< test::ProvenanceSolid > background;
        };

        TEST_F( SurfaceSimplifierTest, grazing_contact_off_the_shared_line_stays )
        {
            // Every patch may collapse W onto P, and each alone would hand
            // back its input triangles. Together, where Q-Z passes 1.34e-4
            // from P, it would pass 3.8e-7 under the tilted surface's
            // triangles with no vertex of the two there: the contact the
            // zone was to resolve. A near-parallel scene (two planes at 0.164
            // degrees) came back so pass after pass. W stays in every patch:
            // Z, 50 away, lies 2e-5 off the tilted plane, and X 2.9e-3 off
            // the flat one, so the surfaces cross there.
            // Where Z is 1 away, the flat triangle lies within 7.7e-7 of the
            // tilted plane throughout: the surfaces run together along a
            // band, as close sheets do, and W goes; pinning such vertices
            // crowded the bands of close sheets crossing at a few hundredths
            // of a degree.
            // Where Q-Z passes 1e-3 from P, 2.9e-6 under the tilted surface,
            // W goes. So it does where the tilted triangle is one the zone
            // was not given, X being no input vertex: the next pass resolves
            // that contact anew, and pinning there crowded crossings of
            // near-parallel planes with vertices a few 1e-6 apart that the
            // insertion then gave up on. And so it does at 2.9 degrees, W
            // 1e-5 from P and Q-Z passing 1.5e-5 from P, 7.5e-7 under the
            // tilted surface: the contact lies among vertices a few 1e-6
            // apart, not along a grazing crossing.
            struct Case
            {
                double gap;
                double reach;
                double slope;
                double w;
                bool x_is_input;
                bool kept;
            };
            for( const auto& [gap, reach, slope, w, x_is_input, kept] :
                { Case{ 1.34e-4, 50., 0.00286, 1.2e-4, true, true },
                    Case{ 1.34e-4, 1., 0.00286, 1.2e-4, true, false },
                    Case{ 1e-3, 50., 0.00286, 1.2e-4, true, false },
                    Case{ 1.34e-4, 50., 0.00286, 1.2e-4, false, false },
                    Case{ 1.5e-5, 50., 0.05, 1e-5, true, false } } )
            {
                SCOPED_TRACE( ::testing::Message() << "gap " << gap << ", reach " << reach
                                                   << ", slope " << slope << ", X input "
                                                   << x_is_input );
                GrazingContact scene{ gap, reach, slope, w, x_is_input };
                MeshesExtracterfromBackgroundSolid extracter{ *scene.background->solid,
                    scene.point_sets, scene.curves, scene.surfaces };
                extracter.extract_surfaces();
                auto meshes = extracter.take_extracted_meshes();
                const BackgroundProvenance provenance{ *scene.background->solid };
                SurfacePolygonSimplifier::apply( provenance, meshes );
                const auto held = held_background_vertices( meshes, scene.surfaces );
                ASSERT_EQ( held.size(), 3 );
                for( const auto& origins : held )
                {
                    EXPECT_EQ( origins.contains( GrazingContact::W ), kept );
                }
                EXPECT_EQ( meshes.surfaces.at( scene.surfaces[0]->id() )
                               .at( 0 )
                               .mesh->nb_polygons(),
                    kept ? 3 : 1 );
            }
        }

    } // namespace
} // namespace orvane
