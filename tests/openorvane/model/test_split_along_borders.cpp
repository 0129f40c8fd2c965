/*
 * Tests that splitting a model's meshes along borders copies each vertex whose surrounding
 * polygons or polyhedra fall into more than one connected group. Each test unsets adjacency to
 * make a border. It then runs SplitAlongSurfaceMeshBorders or SplitAlongBlockMeshBorders and
 * checks the returned (original, copy) pairs, the new mesh vertex indices, the copied points and
 * attributes, and the unique-vertex links. A second run finds nothing left to split. A final test
 * checks that converting meshes that are already triangulated or tetrahedral keeps the same mesh
 * objects.
 */
#include <vector>

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/mesh_conversion.hpp>
#include <openorvane/model/model_library.hpp>
#include <openorvane/model/split_along_borders.hpp>

#include <tests/support/brep_fixtures.hpp>
#include <tests/support/surface_checks.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace orvane
{
    namespace
    {
        /// A 4 x 2 grid of unit squares as one surface, vertex (i, j) =
        /// i + 5 j linked to unique vertex i + 5 j, with a vertex attribute
        /// "weight" (neither assignable nor interpolable) worth 10 times
        /// the vertex index. The edges of row j = 1 from column `from` to
        /// column `to` are cut: adjacency unset on both sides.
        struct CutGrid
        {
            BRep model;
            uuid surface;
        };

        // Builds a fresh model on each call so that every case starts uncut. The cut runs along
        // row 1, whose vertices are 5 to 9. For example, from = 1 and to = 3 unsets edges 6-7 and
        // 7-8.
        CutGrid cut_grid( index_t from, index_t to )
        {
            // The library is initialized before any model is built; repeating the call per case is
            // harmless to the tests.
            OpenOrvaneModelLibrary::initialize();
            CutGrid result;
            BRepBuilder builder{ result.model };
            builder.create_unique_vertices( 15 );
            const auto grid = test::grid_surface< 3 >( 4, 2 );
            std::vector< Point3D > points;
            std::vector< index_t > uniques;
            for( index_t v = 0; v < grid->nb_vertices(); v++ )
            {
                points.push_back( grid->point( v ) );
                // The identity mapping makes unique vertex v match mesh vertex v, so the tests can
                // compare unique indices with mesh indices directly.
                uniques.push_back( v );
            }
            result.surface = test::add_linked_surface(
                result.model, points, test::grid_triangles( 4, 2 ), uniques );
            auto mesh_builder = builder.surface_mesh_builder( result.surface );
            const auto& mesh = result.model.surface( result.surface ).mesh();
            // The value -1 is only the default, and the loop below overwrites it for every vertex.
            // The test later expects copies to carry the original's value even though these
            // properties are both false.
            auto weight = mesh.vertex_attribute_manager()
                              .find_or_create_attribute< VariableAttribute, double >(
                                  "weight", -1., AttributeProperties{ false, false } );
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                weight->set_value( v, 10. * v );
            }
            for( index_t i = from; i < to; i++ )
            {
                // Each shared edge is found from both adjacent triangles, and each is unset, so
                // neither side still points across the cut.
                for( const auto& edge : mesh.polygons_from_edge_vertices( { 5 + i, 6 + i } ) )
                {
                    mesh_builder->unset_polygon_adjacent( edge );
                }
            }
            return result;
        }
    } // namespace

    // A cut inside the surface copies the vertices strictly inside it; a
    // cut from border to border copies every vertex on it.
    TEST( SplitAlongSurfaceMeshBorders, CopiesTheVerticesOfEachExtraFan )
    {
        struct Case
        {
            index_t from;
            index_t to;
            std::vector< index_t > split;
        };
        // With 15 grid vertices, vertex (i, 1) is 5 + i. Cut 1-3 ends inside the surface at 6 and
        // 8, so only 7 has its fan broken. Cut 0-4 reaches both borders, so all of 5 to 9 split.
        // Cut 0-2 breaks border vertex 5 and crossed vertex 6 but not end vertex 7. Cut 2-2 cuts
        // nothing.
        const std::vector< Case > cases{
            { 1, 3, { 7 } }, { 0, 4, { 5, 6, 7, 8, 9 } }, { 0, 2, { 5, 6 } }, { 2, 2, {} }
        };
        for( const auto& split_case : cases )
        {
            SCOPED_TRACE( ::testing::Message() << "cut " << split_case.from << "-"
                                               << split_case.to );
            auto grid = cut_grid( split_case.from, split_case.to );
            const auto pairs =
                detail::SplitAlongSurfaceMeshBorders< BRep >{ grid.model }.split_all_surfaces();
            const auto& surface = grid.model.surface( grid.surface );
            const auto& mesh = dynamic_cast< const TriangulatedSurface3D& >( surface.mesh() );
            // An assert rather than an expect, so that the loop below never indexes split beyond
            // its size.
            ASSERT_EQ( pairs.size(), split_case.split.size() );
            // Copies are appended after the 15 existing vertices, one per pair.
            ASSERT_EQ( mesh.nb_vertices(), 15 + pairs.size() );
            const auto weight =
                mesh.vertex_attribute_manager().find_attribute< double >( "weight" );
            for( index_t k = 0; k < pairs.size(); k++ )
            {
                const auto& [original, copy] = pairs[k];
                EXPECT_EQ( original.component_id, surface.component_id() );
                EXPECT_EQ( copy.component_id, surface.component_id() );
                // Pairs come in increasing order of original vertex, and copy k gets mesh index 15
                // + k.
                EXPECT_EQ( original.vertex, split_case.split[k] );
                EXPECT_EQ( copy.vertex, 15 + k );
                EXPECT_EQ( mesh.point( copy.vertex ), mesh.point( original.vertex ) );
                EXPECT_EQ( weight->value( copy.vertex ), 10. * original.vertex );
                // A copy is linked to the same unique vertex as its original, which by
                // construction has the original's index.
                EXPECT_EQ( grid.model.unique_vertex( copy ), original.vertex );
                // One side of the cut on each.
                EXPECT_FALSE( mesh.is_vertex_isolated( original.vertex ) );
                EXPECT_FALSE( mesh.is_vertex_isolated( copy.vertex ) );
            }
            // Every vertex's polygons now form one fan.
            test::SurfaceCheckOptions options;
            // The cut edges are left without adjacency on purpose, so a complete-adjacency check
            // would fail on a correctly split mesh.
            options.check_complete_adjacency = false;
            EXPECT_TRUE( test::is_valid_triangulated_surface( mesh, options ) );
            // A second run finds nothing left to split.
            EXPECT_TRUE( detail::SplitAlongSurfaceMeshBorders< BRep >{ grid.model }
                             .split_all_surfaces()
                             .empty() );
        }
    }

    // Surfaces split side by side link their copies to the unique vertices
    // in model order: a unique vertex lists the originals, then the copies
    // surface after surface, and the pairs come surface after surface, on
    // a pool of several threads as on one.
    TEST( SplitAlongSurfaceMeshBorders, SurfacesSplitSideBySideKeepModelOrder )
    {
        OpenOrvaneModelLibrary::initialize();
        constexpr index_t NB_SURFACES = 12;
        // A grid of W x 2 cells: the W + 1 vertices of row 1 are copied.
        constexpr index_t W = 200;
        const auto grid = test::grid_surface< 3 >( W, 2 );
        std::vector< Point3D > points;
        std::vector< index_t > uniques;
        for( index_t v = 0; v < grid->nb_vertices(); v++ )
        {
            points.push_back( grid->point( v ) );
            uniques.push_back( v );
        }
        const auto nb_vertices = grid->nb_vertices();
        // The same model is built and split once on a single thread and once on four, and both
        // runs must give the identical order.
        for( const int nb_threads : { 1, 4 } )
        {
            SCOPED_TRACE( ::testing::Message() << nb_threads << " threads" );
            BRep model;
            std::vector< uuid > surfaces;
            {
                BRepBuilder builder{ model };
                builder.create_unique_vertices( nb_vertices );
            }
            // Every surface holds the same unique vertices and is cut along
            // row 1 from border to border.
            for( index_t s = 0; s < NB_SURFACES; s++ )
            {
                surfaces.push_back( test::add_linked_surface(
                    model, points, test::grid_triangles( W, 2 ), uniques ) );
                BRepBuilder builder{ model };
                auto mesh_builder = builder.surface_mesh_builder( surfaces.back() );
                const auto& mesh = model.surface( surfaces.back() ).mesh();
                for( index_t i = 0; i < W; i++ )
                {
                    // Edge i of row 1 joins vertices W + 1 + i and W + 2 + i, so i from 0 to W - 1
                    // cuts the row from border to border.
                    for( const auto& edge :
                        mesh.polygons_from_edge_vertices( { W + 1 + i, W + 2 + i } ) )
                    {
                        mesh_builder->unset_polygon_adjacent( edge );
                    }
                }
            }
            // The arena caps the threads available to the split, so the first run is sequential.
            tbb::task_arena arena{ nb_threads };
            const auto pairs = arena.execute( [&model] {
                return detail::SplitAlongSurfaceMeshBorders< BRep >{ model }.split_all_surfaces();
            } );
            // 201 copies in each of 12 surfaces make 2412 pairs.
            ASSERT_EQ( pairs.size(), ( W + 1 ) * NB_SURFACES );
            for( index_t s = 0; s < NB_SURFACES; s++ )
            {
                const auto id = model.surface( surfaces[s] ).component_id();
                for( index_t k = 0; k <= W; k++ )
                {
                    // Pairs are grouped by surface in creation order, with W + 1 consecutive
                    // entries each.
                    const auto& [original, copy] = pairs[( W + 1 ) * s + k];
                    ASSERT_EQ( original, ( ComponentMeshVertex{ id, W + 1 + k } ) );
                    // Each surface has its own mesh, so every surface numbers its copies from the
                    // same index, nb_vertices.
                    ASSERT_EQ( copy, ( ComponentMeshVertex{ id, nb_vertices + k } ) );
                }
            }
            for( index_t k = 0; k <= W; k++ )
            {
                // Every surface shares unique vertex W + 1 + k, which ends with 12 originals
                // followed by 12 copies, so 24 entries in all.
                const auto listed = model.component_mesh_vertices( W + 1 + k ).to_vector();
                ASSERT_EQ( listed.size(), 2 * NB_SURFACES );
                for( index_t s = 0; s < NB_SURFACES; s++ )
                {
                    const auto id = model.surface( surfaces[s] ).component_id();
                    ASSERT_EQ( listed[s], ( ComponentMeshVertex{ id, W + 1 + k } ) );
                    ASSERT_EQ(
                        listed[NB_SURFACES + s], ( ComponentMeshVertex{ id, nb_vertices + k } ) );
                }
            }
        }
    }

    // Two tetrahedra on one facet: linked, nothing to split; unlinked,
    // each of the three shared vertices is copied for the second one.
    TEST( SplitAlongBlockMeshBorders, CopiesVerticesOfSeparatedTetrahedra )
    {
        // Both runs use the same two tetrahedra, which share facet 0-1-2 with opposite
        // orientation. Only the first run records that the facet is shared.
        for( const bool linked : { true, false } )
        {
            OpenOrvaneModelLibrary::initialize();
            BRep model;
            BRepBuilder builder{ model };
            builder.create_unique_vertices( 5 );
            const auto block = builder.add_block();
            auto& solid = dynamic_cast< TetrahedralSolid3D& >(
                builder.modifiable_block( block ).get_modifiable_mesh() );
            auto solid_builder = TetrahedralSolidBuilder< 3 >::create( solid );
            for( const auto& p : std::vector< Point3D >{ Point3D{ { 0, 0, 0 } },
                     Point3D{ { 1, 0, 0 } }, Point3D{ { 0, 1, 0 } }, Point3D{ { 0, 0, 1 } },
                     Point3D{ { 0, 0, -1 } } } )
            {
                const auto v = solid_builder->create_point( p );
                // Each block vertex is linked to the unique vertex with the same index, so later
                // checks can compare the two directly.
                builder.set_unique_vertex( { model.block( block ).component_id(), v }, v );
            }
            solid_builder->create_tetrahedron( { 0, 1, 2, 3 } );
            solid_builder->create_tetrahedron( { 0, 2, 1, 4 } );
            if( linked )
            {
                // Without this call, the shared facet has no adjacency, so each tetrahedron forms
                // its own group around vertices 0, 1 and 2.
                solid_builder->compute_polyhedron_adjacencies();
            }
            const auto pairs = detail::SplitAlongBlockMeshBorders{ model, builder }
                                   .split_all_blocks();
            if( linked )
            {
                EXPECT_TRUE( pairs.empty() );
                // Once the linked case has passed, the unlinked checks below are skipped.
                continue;
            }
            // Only the shared vertices 0, 1 and 2 are split. Vertices 3 and 4 each belong to a
            // single tetrahedron.
            ASSERT_EQ( pairs.size(), 3 );
            for( index_t k = 0; k < 3; k++ )
            {
                const auto& [original, copy] = pairs[k];
                EXPECT_EQ( original.vertex, k );
                EXPECT_EQ( copy.vertex, 5 + k );
                // The copies 5, 6 and 7 stay linked to unique vertices 0, 1 and 2.
                EXPECT_EQ( model.unique_vertex( copy ), k );
                EXPECT_EQ( solid.point( copy.vertex ), solid.point( k ) );
            }
            // The vertices are stored with the last tetrahedron created, which
            // keeps them; the first one takes the copies.
            const std::vector< std::array< index_t, 4 > > expected{ { 5, 6, 7, 3 },
                { 0, 2, 1, 4 } };
            for( index_t t = 0; t < 2; t++ )
            {
                for( local_index_t v = 0; v < 4; v++ )
                {
                    EXPECT_EQ( solid.polyhedron_vertex( { t, v } ), expected[t][v] );
                }
            }
        }
    }

    // Both models already hold triangulated and tetrahedral meshes, so the conversions must not
    // throw. The surface mesh address must be unchanged afterward, which shows that the mesh was
    // kept rather than rebuilt.
    TEST( MeshConversion, TriangulatedAndTetrahedralMeshesAreKept )
    {
        auto tetrahedron = test::tetrahedron_model();
        BRepBuilder builder{ tetrahedron.model };
        // The address is taken before conversion so that it can be compared with the mesh held
        // afterward.
        const auto* surface_mesh =
            &tetrahedron.model.surface( tetrahedron.surfaces[0] ).mesh();
        EXPECT_NO_THROW(
            convert_surface_meshes_into_triangulated_surfaces( tetrahedron.model, builder ) );
        EXPECT_NO_THROW(
            convert_block_meshes_into_tetrahedral_solids( tetrahedron.model, builder ) );
        EXPECT_EQ( &tetrahedron.model.surface( tetrahedron.surfaces[0] ).mesh(), surface_mesh );
    }
} // namespace orvane
