/*
 * Exercises the triangulated surface builder's editing operations and checks the surface
 * afterwards through its read-only queries. Each test builds a small fixture surface and wraps it
 * in a TriangulatedSurfaceBuilder that edits it in place. It then compares the corners,
 * adjacencies, vertex-to-corner associations, the optional edge table and attached attributes
 * against hand-traced numbers, or against a twin surface edited another way. Two helpers store
 * each element's own index in an attribute and read it back, so after a deletion the value in a
 * new slot names the old element that moved there.
 */
#include <array>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <tests/support/surface_checks.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace orvane
{
    namespace
    {
        // Finds or creates the "test_index" attribute, with NO_ID as default, and writes i at
        // element i for the first nb_elements elements. After a renumbering, the value at a new
        // index is the old index of the element now stored there.
        std::shared_ptr< VariableAttribute< index_t > > index_attribute(
            AttributeManager& manager, index_t nb_elements )
        {
            auto attribute = manager.find_or_create_attribute< VariableAttribute, index_t >(
                "test_index", NO_ID );
            for( index_t i = 0; i < nb_elements; i++ )
            {
                attribute->set_value( i, i );
            }
            return attribute;
        }

        // Copies the first nb values in order so that a whole renumbered list can be compared at
        // once. The caller passes the current element count as nb.
        std::vector< index_t > values( const VariableAttribute< index_t >& attribute, index_t nb )
        {
            std::vector< index_t > result;
            for( index_t i = 0; i < nb; i++ )
            {
                result.push_back( attribute.value( i ) );
            }
            return result;
        }
    } // namespace

    TEST( SurfaceEdits, CreationAssociatesAndLeavesNoAdjacency )
    {
        // Three points and no polygons, so the first triangle created gets index 0.
        const auto surface = test::create_triangulated_surface< 3 >(
            { test::planar_point< 3 >( 0, 0 ), test::planar_point< 3 >( 1, 0 ),
                test::planar_point< 3 >( 0, 1 ) },
            {}, false );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        // create_triangle returns the new polygon's index. The second triangle reuses the same
        // three vertices in reverse order.
        EXPECT_EQ( builder->create_triangle( { 0, 1, 2 } ), 0 );
        EXPECT_EQ( builder->create_triangle( { 2, 1, 0 } ), 1 );
        for( index_t v = 0; v < 3; v++ )
        {
            // The newest triangle overwrites the association.
            ASSERT_TRUE( surface->polygon_around_vertex( v ) );
            EXPECT_EQ( surface->polygon_around_vertex( v )->polygon_id, 1 );
            // The stored association is a corner of polygon 1 that actually holds v.
            EXPECT_EQ( surface->polygon_vertex( surface->polygon_around_vertex( v ).value() ), v );
        }
        // Triangles 0 and 1 share all three edges, yet creation computes no adjacency, so every
        // edge of triangle 0 stays unset.
        for( local_index_t e = 0; e < 3; e++ )
        {
            EXPECT_FALSE( surface->polygon_adjacent( { 0, e } ) );
        }
        // New vertices are appended: the point gets index 3, and create_vertices(2) returns its
        // first new index, 4, giving 6 vertices. The vertex made without a point holds a default
        // Point.
        EXPECT_EQ( builder->create_point( test::planar_point< 3 >( 3, 3 ) ), 3 );
        EXPECT_EQ( builder->create_vertices( 2 ), 4 );
        EXPECT_EQ( surface->nb_vertices(), 6 );
        EXPECT_EQ( surface->point( 5 ), ( Point< 3 >{} ) );
    }

    TEST( SurfaceEdits, RejectsUnsafeInput )
    {
        const auto surface = test::square_of_two_triangles< 3 >();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        // The square has vertices 0 to 3 only, so vertex 4 and vertex 7 are out of range. A
        // four-corner polygon is refused on a triangulated surface, and one flag does not match
        // the two polygons. Each refusal leaves the surface as it was.
        EXPECT_THROW( builder->create_triangle( { 0, 1, 4 } ), OpenOrvaneException );
        const std::array< index_t, 4 > quad{ 0, 1, 2, 3 };
        EXPECT_THROW( builder->create_polygon( quad ), OpenOrvaneException );
        EXPECT_THROW( builder->set_polygon_vertex( { 0, 0 }, 7 ), OpenOrvaneException );
        EXPECT_THROW( builder->delete_polygons( { true } ), OpenOrvaneException );
        EXPECT_EQ( surface->nb_polygons(), 2 );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
    }

    TEST( SurfaceEdits, SetPolygonVertexAssociatesTheNewVertex )
    {
        const auto surface = test::square_of_two_triangles< 3 >();
        surface->enable_edges();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        const auto extra = builder->create_point( test::planar_point< 3 >( 2, 0.5 ) );
        // Corner 1 of t0 = (0, 1, 2) now holds the new vertex, so t0 reads (0, extra, 2). With
        // edges enabled, the two edges touching that corner appear in the table.
        builder->set_polygon_vertex( { 0, 1 }, extra );
        EXPECT_EQ( surface->polygon_around_vertex( extra ), PolygonVertex( 0, 1 ) );
        EXPECT_TRUE( surface->edges().edge_from_vertices( { 0, extra } ) );
        EXPECT_TRUE( surface->edges().edge_from_vertices( { extra, 2 } ) );
        // The former vertex keeps its association: callers detach it.
        EXPECT_EQ( surface->polygon_around_vertex( 1 ), PolygonVertex( 0, 1 ) );
        // Vertex 1 was used only by t0, so once its association is dropped it counts as isolated.
        builder->disassociate_polygon_vertex_to_vertex( 1 );
        EXPECT_TRUE( surface->is_vertex_isolated( 1 ) );
        // Resetting the fan keeps the association.
        builder->reset_polygons_around_vertex( extra );
        EXPECT_EQ( surface->polygon_around_vertex( extra ), PolygonVertex( 0, 1 ) );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
    }

    TEST( SurfaceEdits, SetPolygonVerticesMatchesOneCallPerCorner )
    {
        // The same fan moved to a new centre corner by corner and in one
        // batch: same corners, association and edge table, entry by entry.
        const auto by_corner = test::triangle_fan< 3 >( 6, true );
        const auto batched = test::triangle_fan< 3 >( 6, true );
        // Both fans are built the same way, so the corners taken from by_corner before any edit
        // also address the matching corners of batched.
        const auto corners = by_corner->polygons_around_vertex( 0 );
        ASSERT_EQ( corners.size(), 6 );
        std::array< index_t, 2 > centres{};
        for( const auto s : { 0, 1 } )
        {
            // The first pass moves the centre one corner at a time and the second pass moves it in
            // one batch. Each pass enables edges first, so the edge tables are compared too.
            const auto& surface = s == 0 ? *by_corner : *batched;
            surface.enable_edges();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create(
                s == 0 ? *by_corner : *batched );
            // Both surfaces have the same vertex count, so the new centre gets the same index in
            // both, as asserted below.
            centres[s] = builder->create_point( test::planar_point< 3 >( 0.1, 0 ) );
            if( s == 0 )
            {
                for( const auto& corner : corners )
                {
                    builder->set_polygon_vertex( corner, centres[s] );
                }
            }
            else
            {
                builder->set_polygon_vertices( corners, centres[s] );
            }
        }
        ASSERT_EQ( centres[0], centres[1] );
        EXPECT_EQ( batched->polygon_around_vertex( centres[1] ),
            by_corner->polygon_around_vertex( centres[0] ) );
        for( index_t p = 0; p < by_corner->nb_polygons(); p++ )
        {
            EXPECT_EQ( batched->polygon_vertices( p ), by_corner->polygon_vertices( p ) );
        }
        const auto& expected = by_corner->edges();
        const auto& edges = batched->edges();
        ASSERT_EQ( edges.nb_edges(), expected.nb_edges() );
        for( index_t e = 0; e < expected.nb_edges(); e++ )
        {
            EXPECT_EQ( edges.edge_vertices( e ), expected.edge_vertices( e ) ) << "edge " << e;
        }

        // A bad corner anywhere in the list changes nothing.
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *batched );
        // Corner (0, 0) is valid, but local index 3 does not exist on a triangle.
        const std::array< PolygonVertex, 2 > bad{ { { 0, 0 }, { 0, 3 } } };
        const auto before = batched->polygon_vertices( 0 );
        // The batch is checked before any change, so even the valid first corner is not applied.
        EXPECT_THROW( builder->set_polygon_vertices( bad, 1 ), OpenOrvaneException );
        EXPECT_EQ( batched->polygon_vertices( 0 ), before );
        EXPECT_EQ( batched->edges().nb_edges(), expected.nb_edges() );
    }

    TEST( SurfaceEdits, ReplaceVertexMovesTheFan )
    {
        const auto surface = test::triangle_fan< 3 >( 6, true );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        // The new point is appended, so centre is the highest vertex index.
        const auto centre = builder->create_point( test::planar_point< 3 >( 0.1, 0 ) );
        const auto former = surface->polygon_around_vertex( 0 );
        // Every corner holding vertex 0 now holds centre. Centre inherits vertex 0's association,
        // and vertex 0 is left isolated.
        builder->replace_vertex( 0, centre );
        EXPECT_TRUE( surface->is_vertex_isolated( 0 ) );
        EXPECT_EQ( surface->polygon_around_vertex( centre ), former );
        EXPECT_EQ( surface->polygons_around_vertex( centre ).size(), 6 );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
        // Only vertex 0 is isolated, so it maps to NO_ID and every later index moves down by one;
        // centre becomes centre - 1.
        const auto old2new = builder->delete_isolated_vertices();
        EXPECT_EQ( old2new[0], NO_ID );
        EXPECT_EQ( old2new[centre], centre - 1 );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
    }

    TEST( SurfaceEdits, DeletePolygonsRenumbersEverything )
    {
        // Strip of 3 quads: t0 = (0, 1, 5), t1 = (0, 5, 4), t2 = (1, 2, 6),
        // t3 = (1, 6, 5), t4 = (2, 3, 7), t5 = (2, 7, 6).
        const auto surface = test::triangle_strip< 3 >( 3 );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        const auto attribute =
            index_attribute( surface->polygon_attribute_manager(), surface->nb_polygons() );
        // Vertex 4 is stored in t1 and vertex 5 in t3: both polygons go.
        const auto old2new =
            builder->delete_polygons( { false, true, false, true, false, false } );
        // Survivors keep their order and are packed to the front: t0 -> 0, t2 -> 1, t4 -> 2, t5 ->
        // 3. The attribute values follow the same moves.
        EXPECT_EQ( old2new, ( OldToNew{ 0, NO_ID, 1, NO_ID, 2, 3 } ) );
        EXPECT_EQ( surface->nb_polygons(), 4 );
        EXPECT_EQ( values( *attribute, 4 ), ( std::vector< index_t >{ 0, 2, 4, 5 } ) );
        // Vertex 4 is used by no polygon any more; vertex 5 goes to the first
        // remaining polygon that uses it.
        EXPECT_TRUE( surface->is_vertex_isolated( 4 ) );
        // Vertex 5 lost its corner in t3 and is re-stored at corner 2 of t0 = (0, 1, 5).
        EXPECT_EQ( surface->polygon_around_vertex( 5 ), PolygonVertex( 0, 2 ) );
        // t2 -> new 1, t4 -> new 2: their link survives, links to the
        // deleted t3 are unset.
        EXPECT_EQ( surface->polygon_adjacent( { 1, 1 } ), index_t{ 3 } );
        EXPECT_FALSE( surface->polygon_adjacent( { 1, 2 } ) );
        EXPECT_FALSE( surface->polygon_adjacent( { 0, 1 } ) );
        // Vertex 1 now joins two fans (t0 and t2 no longer touch).
        test::SurfaceCheckOptions two_fans;
        // Vertex 1's corners in t0 and t2 no longer share an edge, so the one-fan-per-vertex check
        // would fail and is switched off.
        two_fans.check_vertex_fans = false;
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface, two_fans ) );

        const auto vertex_attribute =
            index_attribute( surface->vertex_attribute_manager(), surface->nb_vertices() );
        const auto vertex_old2new = builder->delete_isolated_vertices();
        // Of the strip's 8 vertices, only vertex 4 is isolated. Old 5, 6 and 7 move to 4, 5 and 6,
        // and the vertex attribute and points move with them: new 4 is old 5 at (1, 1), and t0 =
        // (0, 1, 5) now reads (0, 1, 4).
        EXPECT_EQ( vertex_old2new, ( OldToNew{ 0, 1, 2, 3, NO_ID, 4, 5, 6 } ) );
        EXPECT_EQ( surface->nb_vertices(), 7 );
        EXPECT_EQ( values( *vertex_attribute, 7 ),
            ( std::vector< index_t >{ 0, 1, 2, 3, 5, 6, 7 } ) );
        EXPECT_EQ( surface->point( 4 ), test::planar_point< 3 >( 1, 1 ) );
        EXPECT_EQ( surface->polygon_vertices( 0 ), ( PolygonVertices{ 0, 1, 4 } ) );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface, two_fans ) );
    }

    TEST( SurfaceEdits, DeletePolygonsInOrderMatchesDeletePolygons )
    {
        // A grid of 288 triangles: the flags span several blocks of 64, and
        // the patterns delete across block ends, whole blocks, the first and
        // the last polygon, or lose vertices that must be stored anew.
        constexpr index_t n = 12;
        // A 12 by 12 grid gives 2 * 144 = 288 triangles.
        const index_t nb = 2 * n * n;
        // Turns a predicate on the polygon index into a flag vector of length nb.
        const auto pattern = [nb]( auto&& flag ) {
            std::vector< bool > flags( nb );
            for( index_t p = 0; p < nb; p++ )
            {
                flags[p] = flag( p );
            }
            return flags;
        };
        const std::vector< std::pair< const char*, std::vector< bool > > > cases{
            { "none", pattern( []( index_t ) { return false; } ) },
            { "every third", pattern( []( index_t p ) { return p % 3 == 1; } ) },
            { "around block ends",
                pattern( []( index_t p ) { return p % 64 == 63 || p % 64 == 0; } ) },
            { "second block whole",
                pattern( []( index_t p ) { return p >= 64 && p < 128; } ) },
            { "all but the middle one", pattern( [nb]( index_t p ) { return p != nb / 2; } ) },
            { "scattered",
                pattern( []( index_t p ) { return ( p * 2654435761u ) % 7 < 3; } ) },
        };
        for( const auto& [name, flags] : cases )
        {
            SCOPED_TRACE( name );
            // Two identical grids: delete_polygons on the first is the reference for
            // delete_polygons_in_order on the second.
            const auto expected = test::grid_surface< 3 >( n, n );
            const auto surface = test::grid_surface< 3 >( n, n );
            auto expected_builder = TriangulatedSurfaceBuilder< 3 >::create( *expected );
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
            // The reference grid gets the same index attribute, so the surviving values can be
            // compared slot by slot.
            index_attribute( expected->polygon_attribute_manager(), nb );
            const auto attribute = index_attribute( surface->polygon_attribute_manager(), nb );
            // Extra room is reserved ahead of the deletion. The capacity checked at the end shows
            // that delete_polygons_in_order does not shrink the attribute's storage.
            surface->polygon_attribute_manager().reserve( 4 * nb );
            const auto room = attribute->capacity();

            expected_builder->delete_polygons( flags );
            builder->delete_polygons_in_order( flags );
            ASSERT_EQ( surface->nb_polygons(), expected->nb_polygons() );
            for( index_t p = 0; p < surface->nb_polygons(); p++ )
            {
                EXPECT_EQ( surface->polygon_vertices( p ), expected->polygon_vertices( p ) );
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    EXPECT_EQ( surface->polygon_adjacent( { p, e } ),
                        expected->polygon_adjacent( { p, e } ) )
                        << "polygon " << p << " edge " << e;
                }
            }
            for( index_t v = 0; v < surface->nb_vertices(); v++ )
            {
                EXPECT_EQ( surface->polygon_around_vertex( v ),
                    expected->polygon_around_vertex( v ) )
                    << "vertex " << v;
            }
            const auto& expected_attribute =
                *expected->polygon_attribute_manager().find_attribute< index_t >(
                    "test_index" );
            for( index_t p = 0; p < surface->nb_polygons(); p++ )
            {
                EXPECT_EQ( attribute->value( p ), expected_attribute.value( p ) );
            }
            // The room for the polygons to come stays.
            EXPECT_EQ( attribute->capacity(), room );
        }
        const auto surface = test::grid_surface< 3 >( 1, 1 );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        // The 1 by 1 grid has two triangles, so one flag is a size mismatch and is refused, as in
        // delete_polygons.
        EXPECT_THROW( builder->delete_polygons_in_order( { true } ), OpenOrvaneException );
    }

    TEST( SurfaceEdits, DeleteIsolatedVerticesReattachesUsedVertices )
    {
        const auto surface = test::square_of_two_triangles< 3 >();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        builder->disassociate_polygon_vertex_to_vertex( 2 );
        // A stale association (naming a corner that holds another vertex)
        // counts as none.
        builder->associate_polygon_vertex_to_vertex( { 0, 0 }, 3 );
        const auto old2new = builder->delete_isolated_vertices();
        // No vertex is isolated, so the map is the identity. Vertices 2 and 3 are given back
        // corners that hold them, found from the polygons: corner 2 of t0 and corner 2 of t1.
        EXPECT_EQ( old2new, ( OldToNew{ 0, 1, 2, 3 } ) );
        EXPECT_EQ( surface->polygon_around_vertex( 2 ), PolygonVertex( 0, 2 ) );
        EXPECT_EQ( surface->polygon_around_vertex( 3 ), PolygonVertex( 1, 2 ) );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
    }

    TEST( SurfaceEdits, EdgeTableSurvivesDeletions )
    {
        const auto surface = test::square_of_two_triangles< 3 >();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        // The edge table starts disabled, and asking for it while disabled throws.
        EXPECT_FALSE( surface->are_edges_enabled() );
        EXPECT_THROW( surface->edges(), OpenOrvaneException );
        surface->enable_edges();
        ASSERT_TRUE( surface->are_edges_enabled() );
        const auto& edges = surface->edges();
        // Built in polygon then local edge order.
        ASSERT_EQ( edges.nb_edges(), 5 );
        EXPECT_EQ( edges.edge_vertices( 0 ), ( EdgeVertices{ 0, 1 } ) );
        EXPECT_EQ( edges.edge_vertices( 2 ), ( EdgeVertices{ 2, 0 } ) );
        EXPECT_EQ( edges.edge_from_vertices( { 0, 2 } ), index_t{ 2 } );
        const auto attribute = index_attribute( edges.edge_attribute_manager(), 5 );

        // Deleting t1 removes no entries from the edge table. Its edges keep their indices and can
        // still be found from their vertices.
        builder->delete_polygons( { false, true } );
        EXPECT_EQ( edges.nb_edges(), 5 );
        EXPECT_EQ( edges.edge_from_vertices( { 3, 2 } ), index_t{ 3 } );
        // Re-creating a polygon finds its old entries.
        builder->create_triangle( { 0, 2, 3 } );
        EXPECT_EQ( edges.nb_edges(), 5 );
        // The attribute still reads 0 to 4, so re-creating t1 added and renumbered no entries.
        EXPECT_EQ( values( *attribute, 5 ), ( std::vector< index_t >{ 0, 1, 2, 3, 4 } ) );
        builder->delete_polygons( { false, true } );

        // With t1 gone again, vertex 3 is isolated and removed.
        const auto vertex_old2new = builder->delete_isolated_vertices();
        EXPECT_EQ( vertex_old2new, ( OldToNew{ 0, 1, 2, NO_ID } ) );
        // The entries naming vertex 3 are orphans: unreachable, still there.
        EXPECT_EQ( edges.nb_edges(), 5 );
        // Vertex renumbering writes NO_ID into the edge entries that named vertex 3. Lookup
        // ignores these entries, while edges between surviving vertices are still found.
        EXPECT_EQ( edges.edge_vertices( 3 ), ( EdgeVertices{ 2, NO_ID } ) );
        EXPECT_FALSE( edges.edge_from_vertices( { 2, NO_ID } ) );
        EXPECT_EQ( edges.edge_from_vertices( { 1, 2 } ), index_t{ 1 } );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );

        // Edges 3 and 4 touched the removed vertex and are dropped. Edges 0 to 2 keep their
        // indices and attribute values.
        const auto edge_old2new = builder->edges_builder().delete_isolated_edges();
        EXPECT_EQ( edge_old2new, ( OldToNew{ 0, 1, 2, NO_ID, NO_ID } ) );
        EXPECT_EQ( edges.nb_edges(), 3 );
        EXPECT_EQ( values( *attribute, 3 ), ( std::vector< index_t >{ 0, 1, 2 } ) );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );

        // Dropped, the table goes with its attributes; enabled again, it is
        // numbered afresh in polygon then local edge order.
        builder->create_point( test::planar_point< 3 >( 1, 1 ) );
        builder->create_triangle( { 1, 3, 2 } );
        builder->compute_polygon_adjacencies();
        builder->disable_edges();
        EXPECT_FALSE( surface->are_edges_enabled() );
        // A second disable on an already disabled table is accepted.
        builder->disable_edges();
        surface->enable_edges();
        const auto& fresh = surface->edges();
        ASSERT_EQ( fresh.nb_edges(), 5 );
        EXPECT_FALSE( fresh.edge_attribute_manager().attribute_exists( "test_index" ) );
        // In the rebuilt table, t0 = (0, 1, 2) supplies edges 0 to 2 and t1 = (1, 3, 2) adds (1,
        // 3) and (3, 2). Lookup ignores vertex order, so {2, 3} finds edge 4 and {2, 1} finds edge
        // 1.
        EXPECT_EQ( fresh.edge_vertices( 3 ), ( EdgeVertices{ 1, 3 } ) );
        EXPECT_EQ( fresh.edge_from_vertices( { 2, 3 } ), index_t{ 4 } );
        EXPECT_EQ( fresh.edge_from_vertices( { 2, 1 } ), index_t{ 1 } );
    }

    TEST( SurfaceEdits, CloneCarriesEverythingAndTakesAnotherId )
    {
        // Two quads give four triangles, and the index attribute is added on the vertex, polygon
        // and edge managers.
        const auto surface = test::triangle_strip< 3 >( 2 );
        surface->enable_edges();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        builder->set_name( "strip" );
        const auto polygon_values =
            index_attribute( surface->polygon_attribute_manager(), surface->nb_polygons() );
        index_attribute( surface->vertex_attribute_manager(), surface->nb_vertices() );
        index_attribute( surface->edges().edge_attribute_manager(), surface->edges().nb_edges() );

        const auto clone = surface->clone();
        EXPECT_EQ( clone->impl_name(), surface->impl_name() );
        // The clone starts with the source's id and name. A different id is only set further down.
        EXPECT_EQ( clone->id(), surface->id() );
        EXPECT_EQ( clone->name(), "strip" );
        ASSERT_EQ( clone->nb_vertices(), surface->nb_vertices() );
        ASSERT_EQ( clone->nb_polygons(), surface->nb_polygons() );
        for( index_t v = 0; v < surface->nb_vertices(); v++ )
        {
            EXPECT_EQ( clone->point( v ), surface->point( v ) );
            EXPECT_EQ( clone->polygon_around_vertex( v ), surface->polygon_around_vertex( v ) );
        }
        for( index_t p = 0; p < surface->nb_polygons(); p++ )
        {
            EXPECT_EQ( clone->polygon_vertices( p ), surface->polygon_vertices( p ) );
            for( local_index_t e = 0; e < 3; e++ )
            {
                EXPECT_EQ( clone->polygon_adjacent( { p, e } ),
                    surface->polygon_adjacent( { p, e } ) );
            }
        }
        ASSERT_TRUE( clone->are_edges_enabled() );
        EXPECT_EQ( clone->edges().nb_edges(), surface->edges().nb_edges() );
        for( auto* manager : { &clone->vertex_attribute_manager(),
                 &clone->polygon_attribute_manager(),
                 &clone->edges().edge_attribute_manager() } )
        {
            // Each of the three managers in the clone has its own copy of the attribute, with the
            // value 1 at index 1.
            const auto copied = manager->find_attribute< index_t >( "test_index" );
            EXPECT_EQ( copied->value( 1 ), 1 );
        }
        EXPECT_TRUE( test::is_valid_triangulated_surface( *clone ) );

        // The clone is independent and can take another id.
        auto clone_builder = TriangulatedSurfaceBuilder< 3 >::create( *clone );
        const uuid other;
        // Changing the clone's id and deleting its first polygon leaves the source untouched: it
        // keeps its id, its four polygons and its attribute value at polygon 0.
        clone_builder->set_id( other );
        clone_builder->delete_polygons( { true, false, false, false } );
        clone->polygon_attribute_manager()
            .find_attribute< index_t >( "test_index" );
        EXPECT_EQ( clone->id(), other );
        EXPECT_NE( surface->id(), other );
        EXPECT_EQ( surface->nb_polygons(), 4 );
        EXPECT_EQ( polygon_values->value( 0 ), 0 );
    }

    TEST( SurfaceEdits, MovedFromSurfaceIsValidAndEmpty )
    {
        auto surface = test::square_of_two_triangles< 2 >();
        surface->enable_edges();
        // The move constructor belongs to the concrete type, so the surface is reached through a
        // dynamic_cast.
        auto& concrete = dynamic_cast< OpenOrvaneTriangulatedSurface< 2 >& >( *surface );
        OpenOrvaneTriangulatedSurface< 2 > moved{ std::move( concrete ) };
        EXPECT_EQ( moved.nb_polygons(), 2 );
        EXPECT_TRUE( moved.are_edges_enabled() );
        // The moved-from surface is left empty, with no vertices, no polygons and edges disabled,
        // and it still passes the consistency check.
        EXPECT_EQ( surface->nb_polygons(), 0 );
        EXPECT_EQ( surface->nb_vertices(), 0 );
        EXPECT_FALSE( surface->are_edges_enabled() );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
        // The moved-from surface can be edited again.
        auto builder = TriangulatedSurfaceBuilder< 2 >::create( *surface );
        builder->create_point( test::planar_point< 2 >( 0, 0 ) );
        EXPECT_EQ( surface->nb_vertices(), 1 );
        // Move assignment into a default-constructed surface takes both polygons, and the source
        // is left empty as with the move constructor.
        OpenOrvaneTriangulatedSurface< 2 > assigned;
        assigned = std::move( moved );
        EXPECT_EQ( assigned.nb_polygons(), 2 );
        EXPECT_EQ( moved.nb_polygons(), 0 );
        EXPECT_TRUE( test::is_valid_triangulated_surface( assigned ) );
    }
} // namespace orvane
