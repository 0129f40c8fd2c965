/*
 * Previews, without changing anything, whether the BRep-wide edits of the geometric modifier (edge
 * split, triangle split, edge collapse, edge swap, vertex move) would keep the line, surface and
 * block meshes valid. Each public check receives a record of the model element as it appears in
 * every component, reads the meshes through their concrete classes, and combines per-component
 * tests. Blocks are judged by whether the tetrahedra built after the edit stay positive, and
 * surfaces by whether new triangles flip or go flat in their polygon's plane. The collapse check
 * also runs topological tests that reject a merge pinching a line, surface or block. The helpers
 * treat a NO_ID unique vertex as one with no component vertex, so record ends left unset never
 * reach the model queries.
 */
#include <common/modifier/brep_geometric_modifier_previews.hpp>

#include <algorithm>
#include <array>

#include <absl/container/flat_hash_set.h>

#include <openorvane/geometry/predicates.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>

#include <common/modifier/component_order.hpp>
#include <common/modifier/model_geometric_modifier.hpp>
#include <common/modifier/tetrahedral_collapse_validity.hpp>

namespace orvane
{
    namespace
    {
        // The reference dynamic_cast throws std::bad_cast when the block mesh is not a
        // TetrahedralSolid<3>, the class the modifier's constructor requires of every block.
        const TetrahedralSolid< 3 >& block_solid( const BRep& model, const uuid& id )
        {
            return dynamic_cast< const TetrahedralSolid< 3 >& >( model.block( id ).mesh() );
        }

        // Same for surfaces: the mesh must be a TriangulatedSurface<3>, otherwise std::bad_cast is
        // thrown.
        const TriangulatedSurface< 3 >& surface_mesh( const BRep& model, const uuid& id )
        {
            return dynamic_cast< const TriangulatedSurface< 3 >& >(
                model.surface( id ).mesh() );
        }

        ComponentMeshVertices component_vertices( const BRep& model, index_t unique_vertex )
        {
            // An unset end yields an empty list instead of a model query, so set comparisons and
            // loops over it simply see no component.
            if( unique_vertex == NO_ID )
            {
                return {};
            }
            return model.component_mesh_vertices( unique_vertex );
        }

        std::vector< index_t > vertices_in_component(
            const BRep& model, index_t unique_vertex, const uuid& component )
        {
            // Same guard for the lookup restricted to one component; callers index the returned
            // vector only after checking its size through the count below.
            if( unique_vertex == NO_ID )
            {
                return {};
            }
            return model.mesh_component_vertices( unique_vertex, component );
        }

        std::size_t nb_vertices_in_component(
            const BRep& model, index_t unique_vertex, const uuid& component )
        {
            // More than one means the unique vertex appears at several vertices of the same mesh;
            // the block tests use this count to find duplicated ends. Zero for NO_ID.
            return vertices_in_component( model, unique_vertex, component ).size();
        }

        /// Whether the tetrahedra around the block vertex stay positive when
        /// it moves to the point.
        bool is_block_vertex_move_valid( const BRep& model,
            const ComponentMeshVertex& block_vertex,
            const Point< 3 >& point )
        {
            // Only the tetrahedra around the vertex are rebuilt with the vertex at the point, then
            // each must keep a positive volume.
            const auto& solid = block_solid( model, block_vertex.component_id.id() );
            return detail::are_tetrahedra_positive(
                tetrahedra_after_move_vertex( solid, block_vertex.vertex, point ) );
        }

        /// The vertex opposite the edge in its triangle: the start of the
        /// previous edge.
        index_t opposite_vertex( const SurfaceMesh< 3 >& mesh, const PolygonEdge& edge )
        {
            // Edge e of a triangle runs from corner e to corner e+1, so the previous edge, e-1,
            // starts at the third corner. Example: for edge 1 (v1 to v2) the previous edge is 0,
            // which starts at v0. This holds only for triangles.
            return mesh.polygon_vertex( PolygonVertex{ mesh.previous_polygon_edge( edge ) } );
        }

        absl::flat_hash_map< uuid, std::vector< std::pair< PolyhedronFacetEdge,
                                       SplitPreviewReport > > >
            invalid_block_edges_for_split( const BRep& model,
                const BRepComponentMeshEdges& edges,
                const Point< 3 >& point )
        {
            absl::flat_hash_map< uuid,
                std::vector< std::pair< PolyhedronFacetEdge, SplitPreviewReport > > >
                result;
            // Blocks are visited in model order; every listed block edge whose split preview gives
            // a non-positive tetrahedron gets an entry whose report is filled by
            // report_invalid_tetrahedra.
            for( const auto& id : detail::components_in_model_order( model, edges.blocks ) )
            {
                const auto& solid = block_solid( model, id );
                for( const auto& edge : edges.blocks.at( id ) )
                {
                    // The preview is built from every tetrahedron around the edge and the edge's
                    // two end vertices, with the point as the new vertex.
                    const auto previews = tetrahedra_after_split_edge( solid,
                        solid.polyhedra_around_edge( edge ),
                        solid.polyhedron_facet_edge_vertices( edge ), point );
                    SplitPreviewReport report;
                    detail::report_invalid_tetrahedra( previews, report );
                    // Only failing edges are recorded, so an empty map means every listed block
                    // edge passes.
                    if( !report.valid )
                    {
                        result[id].emplace_back( edge, std::move( report ) );
                    }
                }
            }
            return result;
        }

        /// Whether the corner of a triangle, moved from `before` to `after`,
        /// turns the triangle over or flat: seen in the plane of the polygon
        /// (normal `normal`), the corner must stay strictly on the side of
        /// the fixed side (`fixed0`, `fixed1`) where it was. A triangle
        /// whose corner was already on that side's line is not judged.
        bool turns_over( const Point< 3 >& fixed0,
            const Point< 3 >& fixed1,
            const Point< 3 >& before,
            const Point< 3 >& after,
            const Vector< 3 >& normal )
        {
            // The cross product of the fixed side and the polygon normal lies in the polygon's
            // plane, perpendicular to the side, so it is the normal of a plane holding the side
            // and standing across the polygon. A zero-length result (degenerate side, or side
            // parallel to the normal) leaves the triangle unjudged.
            const auto across = Vector< 3 >{ fixed0, fixed1 }.cross( normal );
            if( across.length() <= DIVISION_EPSILON )
            {
                return false;
            }
            // Example: side from (0,0,0) to (1,0,0) with normal (0,0,1) gives across (0,-1,0). A
            // corner before at (0,1,0) is on the negative side; moved to (0,-0.5,0) it is on the
            // positive side, and moved to (0.5,0,0) it is on the plane, so both moves return true.
            const Plane plane{ across, fixed0 };
            const auto side_before = point_side_to_plane( before, plane );
            // A corner already on the side's line has no side to keep, so the triangle is not
            // judged.
            if( side_before == SIDE::zero )
            {
                return false;
            }
            // SIDE::zero after the move also differs from the side before, so a corner landing on
            // the line counts as turning flat.
            return point_side_to_plane( after, plane ) != side_before;
        }

        /// The surface edges whose split at the point would turn one of the
        /// new triangles over or flat with respect to the polygon it
        /// replaces: (s0, P, a) replaces (s0, s1, a) with s1 moved to P, and
        /// (P, s1, a) replaces it with s0 moved to P. A split point off the
        /// edge, on the other side of an end's opposite side, folds the
        /// surface there.
        absl::flat_hash_map< uuid, std::vector< std::pair< PolygonEdge, SplitPreviewReport > > >
            invalid_surface_edges_for_split( const BRep& model,
                const BRepComponentMeshEdges& edges,
                const Point< 3 >& point )
        {
            absl::flat_hash_map< uuid,
                std::vector< std::pair< PolygonEdge, SplitPreviewReport > > >
                result;
            for( const auto& id : detail::components_in_model_order( model, edges.surfaces ) )
            {
                const auto& mesh = surface_mesh( model, id );
                for( const auto& edge : edges.surfaces.at( id ) )
                {
                    SplitPreviewReport report;
                    // Judges one triangle holding the edge; `side` is that triangle's own copy of
                    // the edge, so start and end follow that triangle's orientation.
                    const auto judge_side = [&mesh, &point, &report](
                                                const PolygonEdge& side ) {
                        // When the mesh gives no normal for the triangle, it is not judged and
                        // cannot make the edge fail.
                        const auto normal = mesh.polygon_normal( side.polygon_id );
                        if( !normal )
                        {
                            return;
                        }
                        const auto vertices = mesh.polygon_edge_vertices( side );
                        const auto& start = mesh.point( vertices[0] );
                        const auto& end = mesh.point( vertices[1] );
                        const auto& apex = mesh.point( opposite_vertex( mesh, side ) );
                        // The first call keeps side start-apex fixed and moves the end to the
                        // point, which is the new triangle (start, P, apex); the second keeps
                        // apex-end fixed and moves the start, which is (P, end, apex).
                        if( turns_over( start, apex, end, point, *normal )
                            || turns_over( apex, end, start, point, *normal ) )
                        {
                            // Each failing triangle adds its polygon, so a report can list up to
                            // two replaced polygons for an inner edge.
                            report.valid = false;
                            report.replaced_elements.push_back( side.polygon_id );
                        }
                    };
                    // The triangle across the edge is judged too when the edge is inner; a border
                    // edge has only the one triangle.
                    judge_side( edge );
                    if( const auto adjacent = mesh.polygon_adjacent_edge( edge ) )
                    {
                        judge_side( adjacent.value() );
                    }
                    if( !report.valid )
                    {
                        result[id].emplace_back( edge, std::move( report ) );
                    }
                }
            }
            return result;
        }

        /// Both ends must lie in the same components.
        bool have_same_components(
            const BRep& model, index_t unique_vertex0, index_t unique_vertex1 )
        {
            // Sets of component IDs are compared, not counts, so several vertices of one unique
            // vertex in the same mesh count once. Example: ends in {line L, surface S} and
            // {surface S} differ and return false; two NO_ID ends give two empty sets and return
            // true.
            absl::flat_hash_set< ComponentID > components0;
            absl::flat_hash_set< ComponentID > components1;
            for( const auto& vertex : component_vertices( model, unique_vertex0 ) )
            {
                components0.insert( vertex.component_id );
            }
            for( const auto& vertex : component_vertices( model, unique_vertex1 ) )
            {
                components1.insert( vertex.component_id );
            }
            return components0 == components1;
        }

        /// Every component holding a vertex of the removed end's unique
        /// vertex also holds one of the kept end's.
        bool lies_on_a_line( const BRep& model, index_t unique_vertex )
        {
            // True when at least one component vertex of the unique vertex belongs to a line;
            // false for NO_ID.
            const auto& vertices = component_vertices( model, unique_vertex );
            return std::any_of( vertices.begin(), vertices.end(),
                []( const ComponentMeshVertex& vertex ) {
                    return vertex.component_id.type() == Line< 3 >::component_type_static();
                } );
        }

        // True when every component holding a vertex of removed_unique also holds a vertex of
        // kept_unique. When removed_unique has no component vertex (including NO_ID) the all_of is
        // true, whatever kept_unique holds.
        bool lies_within_components(
            const BRep& model, index_t removed_unique, index_t kept_unique )
        {
            absl::flat_hash_set< ComponentID > kept;
            for( const auto& vertex : component_vertices( model, kept_unique ) )
            {
                kept.insert( vertex.component_id );
            }
            const auto& removed = component_vertices( model, removed_unique );
            return std::all_of( removed.begin(), removed.end(),
                [&kept]( const ComponentMeshVertex& vertex ) {
                    return kept.contains( vertex.component_id );
                } );
        }

        /// The end that an inner surface vertex (one surface's alone, off
        /// its border) may be collapsed onto: the other end lies on a line,
        /// at the point, and holds that surface too. The line vertex stays
        /// where it is, so the lines and the other surfaces through it keep
        /// their shape; only the surface's own triangles around the removed
        /// vertex change.
        std::optional< local_index_t > kept_line_end( const BRep& model,
            const std::array< index_t, 2 >& unique_vertices,
            const Point< 3 >& point )
        {
            const auto [unique0, unique1] = unique_vertices;
            // Unset or identical ends give no kept end.
            if( unique0 == NO_ID || unique1 == NO_ID || unique0 == unique1 )
            {
                return std::nullopt;
            }
            const auto& line_type = Line< 3 >::component_type_static();
            const auto& surface_type = Surface< 3 >::component_type_static();
            // Each end is tried as the kept one, 0 first. At most one can pass: a passing removed
            // end has a single surface vertex, so that end, tried as kept, has no line vertex and
            // is skipped.
            for( const local_index_t kept : { 0, 1 } )
            {
                const auto& removed = component_vertices( model, unique_vertices[1 - kept] );
                // The removed end must have exactly one component vertex, in a surface, not on
                // that surface's border.
                if( removed.size() != 1 || removed.front().component_id.type() != surface_type
                    || model.surface( removed.front().component_id.id() )
                           .mesh()
                           .is_vertex_on_border( removed.front().vertex ) )
                {
                    continue;
                }
                const auto lines =
                    model.component_mesh_vertices( unique_vertices[kept], line_type );
                // The kept end must lie on a line, hold no corner, and hold a vertex in the
                // removed end's surface (the only component lies_within_components then checks).
                if( lines.empty()
                    || model.has_component_mesh_vertices(
                        unique_vertices[kept], Corner< 3 >::component_type_static() )
                    || !lies_within_components(
                        model, unique_vertices[1 - kept], unique_vertices[kept] ) )
                {
                    continue;
                }
                const auto& line = lines.front();
                // Exact equality with the first line vertex's position, unlike the tolerance used
                // for corners; the collapse target is then that vertex's own position.
                if( model.line( line.component_id.id() ).mesh().point( line.vertex ) == point )
                {
                    return kept;
                }
            }
            return std::nullopt;
        }

        /// The block vertices of either end that hold no listed edge move to
        /// the point too: their tetrahedra must stay positive.
        bool are_detached_block_vertices_valid( const BRep& model,
            const BRepComponentMeshEdges& edges,
            const Point< 3 >& point )
        {
            // With no block in the record, this test checks no block vertex at all.
            if( edges.blocks.empty() )
            {
                return true;
            }
            // Block vertices at the ends of listed edges are judged by the per-edge collapse
            // previews, so they are gathered here to be skipped below.
            absl::flat_hash_set< ComponentMeshVertex > listed;
            for( const auto& [id, block_edges] : edges.blocks )
            {
                const ComponentID component{ Block< 3 >::component_type_static(), id };
                const auto& solid = block_solid( model, id );
                for( const auto& edge : block_edges )
                {
                    for( const auto vertex : solid.polyhedron_facet_edge_vertices( edge ) )
                    {
                        listed.insert( { component, vertex } );
                    }
                }
            }
            // Every other block vertex of either end (a further vertex of the unique vertex in a
            // listed block, or one in a block not listed) moves to the point without being
            // collapsed, so it is checked as a plain move.
            for( const auto unique_vertex : edges.unique_vertices )
            {
                for( const auto& vertex : component_vertices( model, unique_vertex ) )
                {
                    if( vertex.component_id.type() != Block< 3 >::component_type_static()
                        || listed.contains( vertex ) )
                    {
                        continue;
                    }
                    if( !is_block_vertex_move_valid( model, vertex, point ) )
                    {
                        return false;
                    }
                }
            }
            return true;
        }

        /// Components of the type, outside the record, holding both ends at
        /// two vertices in use: the collapse would pinch them.
        template < typename Mesh, typename Listed, typename MeshOf >
        bool vertex_pairs_break_components( const BRep& model,
            const BRepComponentMeshEdges& edges,
            const ComponentType& type,
            const Listed& listed,
            MeshOf mesh_of )
        {
            // With an unset end there are no vertex pairs to merge.
            const auto [unique0, unique1] = edges.unique_vertices;
            if( unique0 == NO_ID || unique1 == NO_ID )
            {
                return false;
            }
            // For each component of the type, the pairs of its vertices standing for the two ends;
            // pair[0] and pair[1] are the vertices the collapse would merge in that mesh.
            const auto pairs = model.component_mesh_vertex_pairs( unique0, unique1, type );
            for( const auto& [id, vertex_pairs] : pairs )
            {
                // Components in the record are collapsed along their own listed edges and are
                // judged by the other tests.
                if( listed.contains( id ) )
                {
                    continue;
                }
                const Mesh& mesh = mesh_of( id );
                for( const auto& pair : vertex_pairs )
                {
                    // An isolated vertex belongs to no element, so merging it changes no element;
                    // only a pair with both vertices in use makes the component fail.
                    if( !mesh.is_vertex_isolated( pair[0] )
                        && !mesh.is_vertex_isolated( pair[1] ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        bool lines_broken_by_collapse( const BRep& model, const BRepComponentMeshEdges& edges )
        {
            // Lines use their EdgedCurve meshes, and the record's line map lists the lines to
            // skip.
            return vertex_pairs_break_components< EdgedCurve< 3 > >( model, edges,
                Line< 3 >::component_type_static(), edges.lines,
                [&model]( const uuid& id ) -> const EdgedCurve< 3 >& {
                    return model.line( id ).mesh();
                } );
        }

        /// The unique vertices of the other vertices of every triangle
        /// around the vertices of the unique vertex in the surface.
        absl::flat_hash_set< index_t > ring_unique_vertices(
            const BRep& model, const Surface< 3 >& surface, index_t unique_vertex )
        {
            absl::flat_hash_set< index_t > ring;
            const auto& mesh = surface.mesh();
            // For each vertex of the unique vertex in this surface, every triangle corner around
            // it adds the unique vertices of the triangle's other corners; mesh vertices without a
            // unique vertex are left out and the set merges repeats.
            for( const auto vertex : vertices_in_component( model, unique_vertex, surface.id() ) )
            {
                for( const auto& corner : mesh.polygons_around_vertex( vertex ) )
                {
                    const auto nb = mesh.nb_polygon_vertices( corner.polygon_id );
                    for( local_index_t v = 0; v < nb; v++ )
                    {
                        if( v == corner.vertex_id )
                        {
                            continue;
                        }
                        const auto other = model.unique_vertex( { surface.component_id(),
                            mesh.polygon_vertex( { corner.polygon_id, v } ) } );
                        if( other != NO_ID )
                        {
                            ring.insert( other );
                        }
                    }
                }
            }
            return ring;
        }

        /// When `end` lies on a line, no other surface may hold, as an inner
        /// edge, an edge from `end` to a ring member that also lies on a
        /// line.
        bool is_line_edge_test_valid( const BRep& model,
            const Surface< 3 >& tested,
            const absl::flat_hash_set< index_t >& ring,
            index_t end )
        {
            const auto& line_type = Line< 3 >::component_type_static();
            // An end that holds no line vertex passes at once.
            if( end == NO_ID || !model.has_component_mesh_vertices( end, line_type ) )
            {
                return true;
            }
            for( const auto member : ring )
            {
                // Ring members on no line, or equal to the end itself, are not tested.
                if( member == end || !model.has_component_mesh_vertices( member, line_type ) )
                {
                    continue;
                }
                // The polygon edges joining the member and the end in every surface; the tested
                // surface itself is skipped.
                const auto surfaces = surface_component_mesh_edges( model, { member, end } );
                for( const auto& [id, polygon_edges] : surfaces )
                {
                    if( id == tested.id() )
                    {
                        continue;
                    }
                    const auto& mesh = model.surface( id ).mesh();
                    for( const auto& edge : polygon_edges )
                    {
                        // A single inner edge in another surface makes the test fail; border edges
                        // there are allowed.
                        if( !mesh.is_edge_on_border( edge ) )
                        {
                            return false;
                        }
                    }
                }
            }
            return true;
        }

        bool surfaces_broken_by_collapse(
            const BRep& model, const BRepComponentMeshEdges& edges )
        {
            // The pair test runs first over the surfaces outside the record.
            if( vertex_pairs_break_components< SurfaceMesh< 3 > >( model, edges,
                    Surface< 3 >::component_type_static(), edges.surfaces,
                    [&model]( const uuid& id ) -> const SurfaceMesh< 3 >& {
                        return model.surface( id ).mesh();
                    } ) )
            {
                return true;
            }
            const auto [unique0, unique1] = edges.unique_vertices;
            for( const auto& id : detail::components_in_model_order( model, edges.surfaces ) )
            {
                const auto& surface = model.surface( id );
                const auto& polygon_edges = edges.surfaces.at( id );
                // Counts the listed edges of this surface that lie on its border.
                const auto border = std::count_if( polygon_edges.begin(),
                    polygon_edges.end(), [&surface]( const PolygonEdge& edge ) {
                        return surface.mesh().is_edge_on_border( edge );
                    } );
                // Exactly one border edge allows one common ring member (its single triangle's
                // apex); any other count allows two, the apexes of an inner edge. Example: inner
                // edge (s,t) in triangles (s,t,a) and (t,s,b) gives common members {a,b}, count 2,
                // passing; a third common member c gives 3 and fails.
                const std::size_t limit = border == 1 ? 1 : 2;
                const auto ring0 = ring_unique_vertices( model, surface, unique0 );
                const auto ring1 = ring_unique_vertices( model, surface, unique1 );
                const auto nb_common = std::count_if( ring0.begin(), ring0.end(),
                    [&ring1]( index_t member ) { return ring1.contains( member ); } );
                if( static_cast< std::size_t >( nb_common ) > limit )
                {
                    return true;
                }
                // Each end is tested against the ring of the other end.
                if( !is_line_edge_test_valid( model, surface, ring0, unique1 )
                    || !is_line_edge_test_valid( model, surface, ring1, unique0 ) )
                {
                    return true;
                }
            }
            return false;
        }

        /// Two listed edges sharing one end s and reaching the other end
        /// through distinct block vertices d and c: every common neighbour
        /// of d and c must see its edge to s in at least two tetrahedra.
        bool breaks_duplicated_edges(
            const TetrahedralSolid< 3 >& solid, const BlockFacetEdges& block_edges )
        {
            // Every unordered pair of listed edges of the block is compared once.
            for( std::size_t i = 0; i < block_edges.size(); i++ )
            {
                const auto first = solid.polyhedron_facet_edge_vertices( block_edges[i] );
                for( std::size_t j = i + 1; j < block_edges.size(); j++ )
                {
                    const auto second =
                        solid.polyhedron_facet_edge_vertices( block_edges[j] );
                    index_t shared{ NO_ID };
                    index_t d{ NO_ID };
                    index_t c{ NO_ID };
                    std::size_t nb_shared{ 0 };
                    // Counts equal ends across the two edges. Example: first (s,d) and second
                    // (s,c) match at a=0, b=0, giving shared s, d = first[1] and c = second[1].
                    for( std::size_t a = 0; a < 2; a++ )
                    {
                        for( std::size_t b = 0; b < 2; b++ )
                        {
                            if( first[a] == second[b] )
                            {
                                nb_shared++;
                                shared = first[a];
                                d = first[1 - a];
                                c = second[1 - b];
                            }
                        }
                    }
                    // Edges sharing both ends or none are not the case tested here.
                    if( nb_shared != 1 )
                    {
                        continue;
                    }
                    // Each common neighbour p of d and c, other than the shared vertex, must have
                    // its edge to the shared vertex inside at least two tetrahedra; one or none
                    // makes the block fail.
                    for( const auto p : detail::common_adjacent_vertices( solid, d, c ) )
                    {
                        if( p == shared )
                        {
                            continue;
                        }
                        if( solid.polyhedra_around_edge( { p, shared } ).size() < 2 )
                        {
                            return true;
                        }
                    }
                }
            }
            return false;
        }

        /// With x held twice or more in the block: a common neighbour of its
        /// first two block vertices that stands for a unique vertex held once
        /// in the block would be pinched.
        bool breaks_duplicated_vertex( const BRep& model,
            const uuid& block,
            const TetrahedralSolid< 3 >& solid,
            index_t unique_vertex )
        {
            // Only called when the count of the unique vertex in the block exceeds one, so
            // vertices[0] and vertices[1] exist.
            const auto vertices = vertices_in_component( model, unique_vertex, block );
            const ComponentID component{ Block< 3 >::component_type_static(), block };
            for( const auto d :
                detail::common_adjacent_vertices( solid, vertices[0], vertices[1] ) )
            {
                const auto other = model.unique_vertex( { component, d } );
                // Neighbours with no unique vertex, or standing for the duplicated unique vertex
                // itself, are skipped.
                if( other != unique_vertex && other != NO_ID
                    && nb_vertices_in_component( model, other, block ) == 1 )
                {
                    return true;
                }
            }
            return false;
        }

        bool blocks_broken_by_collapse( const BRep& model, const BRepComponentMeshEdges& edges )
        {
            // The pair test runs first over the blocks outside the record.
            if( vertex_pairs_break_components< SolidMesh< 3 > >( model, edges,
                    Block< 3 >::component_type_static(), edges.blocks,
                    [&model]( const uuid& id ) -> const SolidMesh< 3 >& {
                        return model.block( id ).mesh();
                    } ) )
            {
                return true;
            }
            for( const auto& id : detail::components_in_model_order( model, edges.blocks ) )
            {
                const auto& block_edges = edges.blocks.at( id );
                // The duplicate tests only apply to a block listing the model edge more than once.
                if( block_edges.size() <= 1 )
                {
                    continue;
                }
                const auto& solid = block_solid( model, id );
                if( breaks_duplicated_edges( solid, block_edges ) )
                {
                    return true;
                }
                // The ends of the first listed edge give the two unique vertices, counted in this
                // block.
                const auto ends = solid.polyhedron_facet_edge_vertices( block_edges.front() );
                const ComponentID component{ Block< 3 >::component_type_static(), id };
                const auto m = model.unique_vertex( { component, ends[0] } );
                const auto t = model.unique_vertex( { component, ends[1] } );
                const auto nm = nb_vertices_in_component( model, m, id );
                const auto nt = nb_vertices_in_component( model, t, id );
                // Exactly one end duplicated is tested on that end. Example: nm = 2, nt = 1 tests
                // m. When both or neither are duplicated, no vertex test runs.
                if( nm > 1 && nt == 1 && breaks_duplicated_vertex( model, id, solid, m ) )
                {
                    return true;
                }
                if( nm == 1 && nt > 1 && breaks_duplicated_vertex( model, id, solid, t ) )
                {
                    return true;
                }
            }
            return false;
        }
    } // namespace

    InvalidSplitEdgeElements invalid_split_edge_elements(
        const BRep& model, const BRepComponentMeshEdges& edges, const Point< 3 >& point )
    {
        InvalidSplitEdgeElements result;
        // Only surfaces and blocks are filled; lines of the record are not judged by the split
        // preview.
        result.surfaces = invalid_surface_edges_for_split( model, edges, point );
        result.blocks = invalid_block_edges_for_split( model, edges, point );
        return result;
    }

    bool is_split_edge_valid(
        const BRep& model, const BRepComponentMeshEdges& edges, const Point< 3 >& point )
    {
        // The && short-circuits: the block previews are only built when every surface edge passes.
        return invalid_surface_edges_for_split( model, edges, point ).empty()
               && invalid_block_edges_for_split( model, edges, point ).empty();
    }

    bool is_split_triangle_valid( const BRep& model,
        const BRepComponentMeshPolygons& polygons,
        const Point< 3 >& point )
    {
        // Only the block facets of the record are tested here, each by the positivity of the
        // tetrahedra that would replace the facet's tetrahedra.
        for( const auto& [id, facets] : polygons.blocks )
        {
            const auto& solid = block_solid( model, id );
            for( const auto& facet : facets )
            {
                if( !detail::are_tetrahedra_positive(
                        tetrahedra_after_split_facet( solid, facet, point ) ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    ElementsAfterCollapseEdge elements_after_collapse_edge(
        const BRep& model, const BRepComponentMeshEdges& edges, const Point< 3 >& point )
    {
        ElementsAfterCollapseEdge result;
        // For each listed surface edge, the triangles around either end vertex are rebuilt with
        // those vertices at the point; the result holds them per surface, in listed-edge order.
        for( const auto& [id, polygon_edges] : edges.surfaces )
        {
            const auto& mesh = surface_mesh( model, id );
            auto& kept = result.surfaces[id];
            for( const auto& edge : polygon_edges )
            {
                const auto corners =
                    polygons_around_edge_vertices( mesh, mesh.polygon_edge_vertices( edge ) );
                for( const auto& triangle :
                    triangles_with_moved_vertices( mesh, corners, point ) )
                {
                    kept.push_back( triangle );
                }
            }
        }
        // Same for blocks, with the tetrahedra around either end vertex of each listed edge.
        for( const auto& [id, block_edges] : edges.blocks )
        {
            const auto& solid = block_solid( model, id );
            auto& kept = result.blocks[id];
            for( const auto& edge : block_edges )
            {
                const auto around = polyhedra_around_edge_vertices(
                    solid, solid.polyhedron_facet_edge_vertices( edge ) );
                for( const auto& tetrahedron :
                    tetrahedra_with_moved_vertices( solid, around, point ) )
                {
                    kept.push_back( tetrahedron );
                }
            }
        }
        return result;
    }

    bool is_collapse_edge_valid(
        const BRep& model, const BRepComponentMeshEdges& edges, const Point< 3 >& point )
    {
        const auto& ends = edges.unique_vertices;
        // The collapse puts the vertices here: the corner's own position when
        // it keeps a corner.
        auto target = point;
        // Ends in the same components take the plain path with the point as target; otherwise one
        // of the two exceptions below must apply.
        if( !have_same_components( model, ends[0], ends[1] ) )
        {
            // Only a collapse of a line edge onto its corner may join ends
            // lying in different components, and only when every component
            // of the removed end holds the corner's end too: the corner's
            // other components keep their vertex where it is. An inner
            // surface vertex is never pulled onto a corner: the surface
            // around a corner can be too folded for its smoothing to follow.
            // An inner surface vertex may also be collapsed onto a line
            // vertex that stays where it is: that removes the slivers a
            // vertex left close to a line makes there.
            const auto kept = detail::collapse_kept_corner( model, ends, point );
            // kept->end is the index of the corner's end, so 1 - kept->end is the end being
            // removed, which must lie on a line and share every component with the corner's end.
            if( kept )
            {
                if( !lies_on_a_line( model, ends[1 - kept->end] )
                    || !lies_within_components( model, ends[1 - kept->end], ends[kept->end] ) )
                {
                    return false;
                }
                // The corner matched the point only within tolerance, so every later test uses the
                // corner's exact position, where the vertices will really go.
                target = kept->position;
            }
            else if( !kept_line_end( model, ends, point ) )
            {
                return false;
            }
        }
        // Block vertices not on a listed edge still move to the target, so they are checked before
        // the per-edge previews.
        if( !are_detached_block_vertices_valid( model, edges, target ) )
        {
            return false;
        }
        // Every listed surface edge, by its end vertices, and every listed block edge must pass
        // its own collapse preview at the target.
        for( const auto& [id, polygon_edges] : edges.surfaces )
        {
            const auto& mesh = surface_mesh( model, id );
            for( const auto& edge : polygon_edges )
            {
                if( !is_collapse_edge_valid( mesh, mesh.polygon_edge_vertices( edge ), target ) )
                {
                    return false;
                }
            }
        }
        for( const auto& [id, block_edges] : edges.blocks )
        {
            const auto& solid = block_solid( model, id );
            for( const auto& edge : block_edges )
            {
                if( !is_collapse_edge_valid( solid, edge, target ) )
                {
                    return false;
                }
            }
        }
        // The topological pinch tests run last, each short-circuiting the next.
        return !lines_broken_by_collapse( model, edges )
               && !surfaces_broken_by_collapse( model, edges )
               && !blocks_broken_by_collapse( model, edges );
    }

    namespace detail
    {
        std::optional< KeptCorner > collapse_kept_corner( const BRep& model,
            const std::array< index_t, 2 >& unique_vertices,
            const Point< 3 >& point )
        {
            const auto [unique0, unique1] = unique_vertices;
            // Unset or identical ends can keep no corner.
            if( unique0 == NO_ID || unique1 == NO_ID || unique0 == unique1 )
            {
                return std::nullopt;
            }
            const auto& corner_type = Corner< 3 >::component_type_static();
            const auto corners0 = model.component_mesh_vertices( unique0, corner_type );
            const auto corners1 = model.component_mesh_vertices( unique1, corner_type );
            // Both ends without a corner, or both with one, give no kept corner.
            if( corners0.empty() == corners1.empty() )
            {
                // No corner to keep, or two corners that must not merge.
                return std::nullopt;
            }
            // The end holding a corner is kept. Example: corners0 empty and corners1 not gives end
            // 1 and the first corner vertex of unique1.
            const local_index_t end = corners0.empty() ? 1 : 0;
            const auto& corner = end == 0 ? corners0.front() : corners1.front();
            const auto& position =
                model.corner( corner.component_id.id() ).mesh().point( corner.vertex );
            // The point must equal the corner's position within inexact_equal's tolerance; the
            // returned position is the corner's own.
            if( !position.inexact_equal( point ) )
            {
                return std::nullopt;
            }
            return KeptCorner{ end, position };
        }
    } // namespace detail

    bool is_swap_edge_valid(
        const BRep& model, const Surface< 3 >& surface, const PolygonEdge& edge )
    {
        // The apex is the vertex opposite the edge in the given triangle, turned into its unique
        // vertex for the model-wide test. A NO_ID apex leaves no apex vertex in any surface of the
        // record, so a listed surface edge then fails.
        const auto apex = opposite_vertex( surface.mesh(), edge );
        const auto apex_unique = model.unique_vertex( { surface.component_id(), apex } );
        // component_mesh_edges gives the same model edge in every line, surface and block holding
        // it.
        return is_swap_model_edge_valid(
            model, component_mesh_edges( model, surface, edge ), apex_unique );
    }

    bool is_swap_model_edge_valid( const BRep& model,
        const BRepComponentMeshEdges& edges,
        index_t apex_unique_vertex )
    {
        for( const auto& [id, polygon_edges] : edges.surfaces )
        {
            const auto& mesh = surface_mesh( model, id );
            const auto apexes = vertices_in_component( model, apex_unique_vertex, id );
            for( const auto& edge : polygon_edges )
            {
                // A border edge has only one triangle, so it cannot be swapped; the topological
                // test must also pass for each listed edge.
                if( mesh.is_edge_on_border( edge )
                    || !is_swap_edge_topologically_valid( mesh, edge ) )
                {
                    return false;
                }
                // Every vertex of the apex in this surface must be opposite
                // the edge on one side.
                std::array< index_t, 2 > opposite{ opposite_vertex( mesh, edge ), NO_ID };
                // opposite[1] stays NO_ID only for a border edge, which has already failed above.
                if( const auto adjacent = mesh.polygon_adjacent_edge( edge ) )
                {
                    opposite[1] = opposite_vertex( mesh, *adjacent );
                }
                // A surface holding the edge but no vertex of the apex fails; the test sits in the
                // edge loop, so it is applied once per listed edge.
                if( apexes.empty() )
                {
                    return false;
                }
                // Every vertex of the apex in this surface must be one of the two vertices
                // opposite the edge.
                for( const auto apex : apexes )
                {
                    if( apex != opposite[0] && apex != opposite[1] )
                    {
                        return false;
                    }
                }
            }
        }
        for( const auto& id : detail::components_in_model_order( model, edges.blocks ) )
        {
            const auto& solid = block_solid( model, id );
            const ComponentID component{ Block< 3 >::component_type_static(), id };
            const auto apexes = vertices_in_component( model, apex_unique_vertex, id );
            for( const auto& edge : edges.blocks.at( id ) )
            {
                const auto ends = solid.polyhedron_facet_edge_vertices( edge );
                const auto i = nb_vertices_in_component(
                    model, model.unique_vertex( { component, ends[0] } ), id );
                const auto j = nb_vertices_in_component(
                    model, model.unique_vertex( { component, ends[1] } ), id );
                // The extra test applies when either end appears at two or more vertices of the
                // block while the apex appears at exactly one.
                const auto duplicated = ( i >= 2 || j >= 2 ) && apexes.size() == 1;
                // An apex unique vertex with no component vertex at all (including NO_ID) fails on
                // the first block edge.
                if( component_vertices( model, apex_unique_vertex ).empty() )
                {
                    return false;
                }
                // One apex vertex passes when the block's own swap preview accepts it and, in the
                // duplicated case, no other vertex around the edge stands for a unique vertex held
                // only once in the block.
                const auto passes = [&]( index_t apex ) {
                    if( !is_swap_edge_valid( solid, edge, apex ) )
                    {
                        return false;
                    }
                    if( !duplicated )
                    {
                        return true;
                    }
                    for( const auto w : vertices_around_edge(
                             solid, ends, solid.polyhedra_around_edge( edge ) ) )
                    {
                        if( w == apex )
                        {
                            continue;
                        }
                        const auto other = model.unique_vertex( { component, w } );
                        if( other != NO_ID
                            && nb_vertices_in_component( model, other, id ) == 1 )
                        {
                            return false;
                        }
                    }
                    return true;
                };
                // At least one vertex of the apex in the block must pass for each edge; with no
                // apex vertex in the block, none_of is true and the swap fails.
                if( std::none_of( apexes.begin(), apexes.end(), passes ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    absl::flat_hash_map< uuid, std::vector< Tetrahedron > > block_tetrahedra_after_swap_edge(
        const BRep& model,
        const absl::flat_hash_map< uuid, BlockFacetEdges >& blocks,
        index_t apex_unique_vertex )
    {
        absl::flat_hash_map< uuid, std::vector< Tetrahedron > > result;
        for( const auto& [id, block_edges] : blocks )
        {
            const auto& solid = block_solid( model, id );
            // The entry is created before the loops, so a block holding no vertex of the apex gets
            // an empty vector rather than no entry.
            auto& tetrahedra = result[id];
            // Tetrahedra are appended for every pair of apex vertex and listed edge, apex vertices
            // in the outer loop.
            for( const auto apex : vertices_in_component( model, apex_unique_vertex, id ) )
            {
                for( const auto& edge : block_edges )
                {
                    for( const auto& tetrahedron :
                        tetrahedra_after_swap_edge( solid, edge, apex ).tetrahedra )
                    {
                        tetrahedra.push_back( tetrahedron );
                    }
                }
            }
        }
        return result;
    }

    bool is_move_vertex_valid(
        const BRep& model, index_t unique_vertex, const Point< 3 >& point )
    {
        // Only block vertices are checked, each by the positivity of its tetrahedra at the point;
        // line and surface vertices are skipped, and an unset or unused unique vertex passes.
        for( const auto& vertex : component_vertices( model, unique_vertex ) )
        {
            if( vertex.component_id.type() != Block< 3 >::component_type_static() )
            {
                continue;
            }
            if( !is_block_vertex_move_valid( model, vertex, point ) )
            {
                return false;
            }
        }
        return true;
    }
} // namespace orvane
