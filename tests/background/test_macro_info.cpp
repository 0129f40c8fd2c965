/*
 * Tests the macro records a background solid keeps: input-mesh vertex, edge and polygon ids
 * attached to background vertices, edges and facets. Records are written through
 * BackgroundSolidBuilder and read back from BackgroundSolid. Facet and curve-edge records are also
 * copied onto the vertices of the elements they are added to, and removals strip both copies. The
 * later tests follow the records through origin-based updates, facet splits and edge collapses
 * done by BackgroundSolidModifier on the same builder. Each test starts from a fresh 2x2x2
 * background grid with three mesh uuids.
 */
#include <background/macro_info.hpp>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/uuid.hpp>

#include <background/background_solid.hpp>
#include <background/background_solid_modifier.hpp>
#include <common/modifier/tetrahedron_preview.hpp>

#include <tests/background/background_fixtures.hpp>

namespace
{
    using orvane::index_t;
    using orvane::MeshEdge;
    using orvane::MeshPolygon;
    using orvane::MeshVertex;
    using orvane::NO_ID;
    using orvane::uuid;
    using orvane::internal::BackgroundSolid;
    using orvane::internal::BackgroundSolidBuilder;
    using orvane::internal::BackgroundSolidModifier;

    // Finds a facet by its vertex set; value() assumes such a facet exists in the grid.
    index_t facet_of( const BackgroundSolid& solid,
        std::initializer_list< index_t > vertices )
    {
        return solid.facets()
            .facet_from_vertices( orvane::PolyhedronFacetVertices( vertices ) )
            .value();
    }

    // Finds the edge joining two vertices; value() assumes the vertices are adjacent.
    index_t edge_of( const BackgroundSolid& solid, index_t a, index_t b )
    {
        return solid.edges().edge_from_vertices( { a, b } ).value();
    }

    class MacroInfoTest : public ::testing::Test
    {
    protected:
        // A new grid per test, so records never carry over between tests.
        std::unique_ptr< BackgroundSolid > solid{
            orvane::test::background_grid( 2, 2, 2 )
        };
        // Built on the fixture's solid, so every record added through it shows up on solid.
        BackgroundSolidBuilder builder{ *solid };
        // Default-constructed uuids. The expectations below only hold if surface, other_surface
        // and curve differ from one another.
        uuid surface;
        uuid other_surface;
        uuid curve;
    };

    TEST_F( MacroInfoTest, lists_hold_distinct_records_in_insertion_order )
    {
        builder.add_init_vertex_id( surface, 3, 7 );
        // Adding the same (mesh, index) record again is ignored, while the same index from another
        // mesh or another index from the same mesh is appended.
        builder.add_init_vertex_id( surface, 3, 7 );
        builder.add_init_vertex_id( other_surface, 3, 7 );
        builder.add_init_vertex_id( surface, 4, 7 );
        EXPECT_EQ( solid->init_vertex_ids( 7 ),
            ( std::vector< MeshVertex >{ { surface, 3 }, { other_surface, 3 },
                { surface, 4 } } ) );
        // The component query matches on the mesh uuid alone at the given vertex: vertex 7 has
        // other_surface but not curve, and vertex 6 has nothing.
        EXPECT_TRUE( solid->has_init_vertex_component( 7, other_surface ) );
        EXPECT_FALSE( solid->has_init_vertex_component( 7, curve ) );
        EXPECT_FALSE( solid->has_init_vertex_component( 6, surface ) );

        const auto edge = edge_of( *solid, 0, 1 );
        builder.add_init_edge_id( curve, 2, edge );
        // The duplicate edge record is dropped here too, so the edge holds a single (curve, 2).
        builder.add_init_edge_id( curve, 2, edge );
        EXPECT_EQ( solid->init_edge_ids( edge ), ( std::vector< MeshEdge >{ { curve, 2 } } ) );
        // Only the edge's own list.
        EXPECT_TRUE( solid->vertex_init_edge_ids( 0 ).empty() );

        // Vertex 0 is listed twice, yet it ends with one record because duplicates are ignored per
        // vertex.
        const index_t vertices[] = { 0, 5, 0 };
        builder.add_vertices_init_edge_id( curve, 9, vertices );
        EXPECT_EQ( solid->vertex_init_edge_ids( 0 ), ( std::vector< MeshEdge >{ { curve, 9 } } ) );
        EXPECT_EQ( solid->vertex_init_edge_ids( 5 ), ( std::vector< MeshEdge >{ { curve, 9 } } ) );
    }

    TEST_F( MacroInfoTest, facet_records_go_to_the_facet_and_its_vertices_and_are_removed_from_both )
    {
        const auto first = facet_of( *solid, { 0, 1, 4 } );
        const auto second = facet_of( *solid, { 1, 4, 13 } );
        const index_t facets[] = { first, second };
        // Facets (0,1,4) and (1,4,13) share vertices 1 and 4, which still get one copy of each
        // record.
        builder.add_init_facet_id( surface, 1, facets );
        builder.add_init_facet_id( other_surface, 2, facets );
        // The third call repeats the first record and changes nothing, so each list stays in the
        // order (surface 1, other_surface 2).
        builder.add_init_facet_id( surface, 1, facets );
        const std::vector< MeshPolygon > both{ { surface, 1 }, { other_surface, 2 } };
        EXPECT_EQ( solid->init_facet_ids( first ), both );
        EXPECT_EQ( solid->init_facet_ids( second ), both );
        for( const auto vertex : { 0u, 1u, 4u, 13u } )
        {
            EXPECT_EQ( solid->vertex_init_facet_ids( vertex ), both ) << vertex;
        }

        // The record leaves the first facet and its vertices 0, 1 and 4. Vertex 13 keeps it
        // because it lies only on the second facet.
        builder.remove_init_facet_id( surface, 1, first );
        const std::vector< MeshPolygon > rest{ { other_surface, 2 } };
        EXPECT_EQ( solid->init_facet_ids( first ), rest );
        EXPECT_EQ( solid->init_facet_ids( second ), both );
        EXPECT_EQ( solid->vertex_init_facet_ids( 0 ), rest );
        EXPECT_EQ( solid->vertex_init_facet_ids( 13 ), both );
        // Removing a record that is not there changes nothing.
        builder.remove_init_facet_id( surface, 1, first );
        EXPECT_EQ( solid->init_facet_ids( first ), rest );
        // Vertex 4 lost the record at the first removal even though the second facet, which also
        // contains vertex 4, still holds it: removal strips the vertices of the named facet
        // without looking at other facets.
        EXPECT_EQ( solid->vertex_init_facet_ids( 4 ), rest );
    }

    TEST_F( MacroInfoTest, polygon_records_removal_strips_only_the_listed_polygons_of_the_mesh )
    {
        const auto first = facet_of( *solid, { 0, 1, 4 } );
        const auto second = facet_of( *solid, { 1, 4, 13 } );
        const index_t both_facets[] = { first, second };
        const index_t second_only[] = { second };
        builder.add_init_facet_id( surface, 3, both_facets );
        builder.add_init_facet_id( other_surface, 3, both_facets );
        builder.add_init_facet_id( surface, 4, second_only );
        builder.add_init_facet_id( surface, 5, second_only );

        // Polygon 8 of surface was never added and is ignored. Polygons 3 and 5 of surface go,
        // while polygon 3 of other_surface stays because only records of the given mesh are
        // matched.
        const index_t removed[] = { 3, 5, 8 };
        builder.remove_polygon_records( surface, removed );
        const std::vector< MeshPolygon > other{ { other_surface, 3 } };
        // Order is the insertion order minus the removed records: (surface 3) was first on the
        // second facet, so (other_surface 3) now leads.
        const std::vector< MeshPolygon > kept{ { other_surface, 3 }, { surface, 4 } };
        EXPECT_EQ( solid->init_facet_ids( first ), other );
        EXPECT_EQ( solid->init_facet_ids( second ), kept );
        EXPECT_EQ( solid->vertex_init_facet_ids( 0 ), other );
        for( const auto vertex : { 1u, 4u, 13u } )
        {
            EXPECT_EQ( solid->vertex_init_facet_ids( vertex ), kept ) << vertex;
        }
    }

    TEST_F( MacroInfoTest, curve_records_on_edges_go_to_their_ends_first )
    {
        const index_t edges[] = { edge_of( *solid, 0, 1 ), edge_of( *solid, 1, 2 ) };
        // Each edge gets the record and so does each end vertex. Shared vertex 1 holds one copy,
        // and vertex 3, not an end, holds none.
        builder.add_edges_init_edge_id( curve, 4, edges );
        for( const auto edge : edges )
        {
            EXPECT_EQ( solid->init_edge_ids( edge ), ( std::vector< MeshEdge >{ { curve, 4 } } ) );
        }
        for( const auto vertex : { 0u, 1u, 2u } )
        {
            EXPECT_EQ( solid->vertex_init_edge_ids( vertex ),
                ( std::vector< MeshEdge >{ { curve, 4 } } ) );
        }
        EXPECT_TRUE( solid->vertex_init_edge_ids( 3 ).empty() );
    }

    TEST_F( MacroInfoTest, edge_records_removal_strips_only_the_listed_edges_of_the_curve )
    {
        // Edge 4 of the curve is removed, from edges and from vertices,
        // including a vertex that holds the record without an edge of it;
        // edge 5 of the same curve and edge 4 of another mesh stay.
        const index_t edges[] = { edge_of( *solid, 0, 1 ), edge_of( *solid, 1, 2 ) };
        builder.add_edges_init_edge_id( curve, 4, edges );
        builder.add_edges_init_edge_id( curve, 5, { edges[1] } );
        builder.add_edges_init_edge_id( surface, 4, { edges[0] } );
        builder.add_vertices_init_edge_id( curve, 4, { 26 } );

        // Index 9 of curve is not present anywhere and is ignored.
        const index_t removed[] = { 4, 9 };
        builder.remove_edge_records( curve, removed );

        // The first edge keeps only (surface 4): same index 4 but another mesh.
        EXPECT_EQ( solid->init_edge_ids( edges[0] ), ( std::vector< MeshEdge >{ { surface, 4 } } ) );
        EXPECT_EQ( solid->init_edge_ids( edges[1] ), ( std::vector< MeshEdge >{ { curve, 5 } } ) );
        EXPECT_EQ( solid->vertex_init_edge_ids( 0 ), ( std::vector< MeshEdge >{ { surface, 4 } } ) );
        EXPECT_EQ(
            solid->vertex_init_edge_ids( 2 ), ( std::vector< MeshEdge >{ { curve, 5 } } ) );
        EXPECT_TRUE( solid->vertex_init_edge_ids( 26 ).empty() );
    }

    TEST_F( MacroInfoTest, origins_records_replay_edges_up_to_no_id_and_every_facet )
    {
        const auto e1 = edge_of( *solid, 0, 1 );
        const auto e2 = edge_of( *solid, 1, 2 );
        const auto target_edge = edge_of( *solid, 13, 14 );
        builder.add_init_edge_id( curve, 1, e1 );
        builder.add_init_edge_id( curve, 2, e2 );
        // Origins of the target edge are e1, NO_ID, e2; only e1's record arrives, so the copy
        // stops at the first NO_ID.
        const orvane::ElementEntry edges{ target_edge, { e1, NO_ID, e2 } };
        builder.update_edges( absl::MakeConstSpan( &edges, 1 ) );
        // The target edge was empty before, so its list is exactly what was copied from its
        // origins.
        EXPECT_EQ( solid->init_edge_ids( target_edge ),
            ( std::vector< MeshEdge >{ { curve, 1 } } ) );
        // The copied record also reaches the target edge's end vertex 13.
        EXPECT_EQ( solid->vertex_init_edge_ids( 13 ),
            ( std::vector< MeshEdge >{ { curve, 1 } } ) );

        const auto f1 = facet_of( *solid, { 0, 1, 4 } );
        const auto f2 = facet_of( *solid, { 1, 4, 13 } );
        const auto target_facet = facet_of( *solid, { 13, 14, 26 } );
        const index_t first[] = { f1 };
        const index_t second[] = { f2 };
        builder.add_init_facet_id( surface, 1, first );
        builder.add_init_facet_id( surface, 2, second );
        // Facet origins are copied from every entry: NO_ID is skipped, later origins are still
        // read, and the target facet listed as its own origin adds nothing.
        const orvane::ElementEntry facets{ target_facet, { f1, NO_ID, f2, target_facet } };
        builder.update_facets( absl::MakeConstSpan( &facets, 1 ) );
        const std::vector< MeshPolygon > expected{ { surface, 1 }, { surface, 2 } };
        EXPECT_EQ( solid->init_facet_ids( target_facet ), expected );
        // Vertex 26 of the target facet gets the same records, in origin order.
        EXPECT_EQ( solid->vertex_init_facet_ids( 26 ), expected );
    }

    TEST_F( MacroInfoTest, facets_around_an_edge_and_shared_input_polygons )
    {
        // Edge 13-4 (an axis edge in the middle of the block) and a facet
        // through it.
        const orvane::EdgeVertices edge{ 13, 4 };
        // Any tetrahedron around the edge serves, so the first polyhedron facet edge found is
        // used.
        const auto tetrahedron =
            solid->polyhedron_facet_edge_from_vertices( edge )->polyhedron_facet.polyhedron_id;
        EXPECT_TRUE( solid->init_facet_ids_around_edge( edge, *solid ).empty() );
        EXPECT_FALSE( solid->has_init_facet_around_edge( tetrahedron, edge, *solid ) );

        const auto ring = orvane::vertices_around_edge(
            *solid, edge, solid->polyhedra_around_edge( edge ) );
        // The facet is spanned by the edge and the first vertex of the ring of vertices around it.
        const auto facet = facet_of( *solid, { 13, 4, ring.front() } );
        const index_t facets[] = { facet };
        builder.add_init_facet_id( surface, 5, facets );
        // Results are keyed by facet index, and only facets around the edge that carry records
        // appear.
        const auto around = solid->init_facet_ids_around_edge( edge, *solid );
        ASSERT_EQ( around.size(), 1u );
        EXPECT_EQ( around.at( facet ), ( std::vector< MeshPolygon >{ { surface, 5 } } ) );
        EXPECT_TRUE( solid->has_init_facet_around_edge( tetrahedron, edge, *solid ) );

        // End 13 no longer lies on the polygon: the ends share none, even
        // though the facet still carries it.
        const auto away = facet_of( *solid, { 13, 14, 26 } );
        // The facet away never held the record, yet removal still strips it from away's vertices,
        // including end 13 of the edge.
        builder.remove_init_facet_id( surface, 5, away );
        EXPECT_FALSE( solid->init_facet_ids( facet ).empty() );
        // The facet still carries the polygon, but the answer is false. The around-edge test
        // therefore also depends on both end vertices holding the record.
        EXPECT_FALSE( solid->has_init_facet_around_edge( tetrahedron, edge, *solid ) );
    }

    TEST( MacroRecords, inclusion_of_lists )
    {
        const uuid mesh;
        const std::vector< MeshPolygon > empty;
        const std::vector< MeshPolygon > one{ { mesh, 1 } };
        const std::vector< MeshPolygon > two{ { mesh, 2 }, { mesh, 1 } };
        // Every record of the first list must appear in the second: an empty first list is always
        // included, and order does not matter, as (mesh, 1) is found in two.
        EXPECT_TRUE( orvane::internal::all_macro_records_included( empty, empty ) );
        EXPECT_TRUE( orvane::internal::all_macro_records_included( empty, one ) );
        EXPECT_TRUE( orvane::internal::all_macro_records_included( one, two ) );
        EXPECT_FALSE( orvane::internal::all_macro_records_included( two, one ) );
        // Same index under a different uuid does not match, so records compare by mesh and index
        // together.
        EXPECT_FALSE( orvane::internal::all_macro_records_included(
            one, std::vector< MeshPolygon >{ { uuid{}, 1 } } ) );
    }

    TEST_F( MacroInfoTest, facet_split_by_polyhedron_facet_carries_its_records )
    {
        BackgroundSolidModifier modifier{ *solid, builder };
        const auto facet = facet_of( *solid, { 1, 4, 13 } );
        const index_t facets[] = { facet };
        builder.add_init_facet_id( surface, 8, facets );
        // The split is given the polyhedron facet of (1,4,13), which differs from the split by
        // facet index in the next test.
        const auto side = solid->polyhedron_facet_from_vertices( { 1, 4, 13 } ).value();
        const auto split =
            modifier.split_facet( side, solid->polyhedron_facet_barycenter( side ) );
        const std::vector< MeshPolygon > expected{ { surface, 8 } };
        index_t nb_carried{ 0 };
        // Each entry pairs a new facet with the facet it came from, or NO_ID for a facet with no
        // old facet.
        for( const auto& origin : split.facets )
        {
            // Sub-facets of the split facet inherit its records, and so do their vertices.
            if( origin.old_element == facet )
            {
                nb_carried++;
                EXPECT_EQ( solid->init_facet_ids( origin.new_element ), expected );
                for( const auto vertex :
                    solid->facets().facet_vertices( origin.new_element ) )
                {
                    EXPECT_EQ( solid->vertex_init_facet_ids( vertex ), expected );
                }
            }
            else
            {
                // Any other new facet has no old facet and carries no records.
                EXPECT_EQ( origin.old_element, NO_ID );
                EXPECT_TRUE( solid->init_facet_ids( origin.new_element ).empty() );
            }
        }
        // Splitting a triangle at its barycenter gives three sub-facets of the old facet.
        EXPECT_EQ( nb_carried, 3u );
        // The new vertex lies on those sub-facets and so also receives the records.
        EXPECT_EQ( solid->vertex_init_facet_ids( split.new_vertex ), expected );
    }

    TEST_F( MacroInfoTest, facet_split_by_index_carries_nothing )
    {
        BackgroundSolidModifier modifier{ *solid, builder };
        const auto facet = facet_of( *solid, { 1, 4, 13 } );
        const index_t facets[] = { facet };
        builder.add_init_facet_id( surface, 8, facets );
        // The split by facet index is given the same point, but no records reach the new facets or
        // the new vertex.
        const auto split = modifier.split_facet(
            facet, solid->polyhedron_facet_barycenter(
                       solid->polyhedron_facet_from_vertices( { 1, 4, 13 } ).value() ) );
        for( const auto& origin : split.facets )
        {
            EXPECT_TRUE( solid->init_facet_ids( origin.new_element ).empty() );
        }
        EXPECT_TRUE( solid->vertex_init_facet_ids( split.new_vertex ).empty() );
    }

    TEST_F( MacroInfoTest, collapse_gives_the_new_vertex_the_union_in_merge_order )
    {
        BackgroundSolidModifier modifier{ *solid, builder };
        builder.add_init_vertex_id( surface, 1, 13 );
        builder.add_init_vertex_id( surface, 2, 13 );
        builder.add_init_vertex_id( surface, 3, 4 );
        builder.add_init_vertex_id( surface, 1, 4 );
        const index_t ends[] = { 4 };
        builder.add_vertices_init_edge_id( curve, 6, ends );
        const auto edge = edge_of( *solid, 13, 4 );
        // The order of the collapsed edge's own vertices decides which end's records come first,
        // so it is read before the collapse.
        const auto merged_first = solid->edges().edge_vertices( edge )[0];
        // Collapsed at the edge barycenter, so the result depends only on record merging, not on
        // vertex placement.
        const auto collapse = modifier.collapse_edge(
            edge, solid->edge_barycenter( solid->edges().edge_vertices( edge ) ) );
        const std::vector< MeshVertex > from_13{ { surface, 1 }, { surface, 2 } };
        const std::vector< MeshVertex > from_4{ { surface, 3 }, { surface, 1 } };
        // The first vertex's records are kept in order, then the second's are appended minus
        // duplicates. With 13 first that gives (s1, s2, s3); with 4 first it gives (s3, s1, s2).
        std::vector< MeshVertex > expected = merged_first == 13 ? from_13 : from_4;
        for( const auto& record : merged_first == 13 ? from_4 : from_13 )
        {
            if( std::find( expected.begin(), expected.end(), record ) == expected.end() )
            {
                expected.push_back( record );
            }
        }
        EXPECT_EQ( solid->init_vertex_ids( collapse.new_vertex ), expected );
        // Vertex edge records merge the same way; only vertex 4 had (curve, 6), and the new vertex
        // keeps it.
        EXPECT_EQ( solid->vertex_init_edge_ids( collapse.new_vertex ),
            ( std::vector< MeshEdge >{ { curve, 6 } } ) );
    }
} // namespace
