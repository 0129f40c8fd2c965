/*
 * Provides the edits that a clean-up of a tetrahedral background solid runs through one context
 * object, which keeps references to the solid, its modifier and its builder plus a tracked set of
 * vertices, edges, points and facets. Each edit reads ids and points from the solid first, changes
 * the mesh through the modifier, then tells the builder which new edges and facets take over the
 * records of the old ones. Inserting an existing vertex on an edge or a facet is a split at the
 * vertex's point followed by a collapse onto the vertex. That collapse is first checked by
 * collapse_glues_without_adjacency and, when refused, the split is undone. Lookups of tracked
 * elements go through a cached index that is synced with the tracked lists and the modifier before
 * each query.
 */
#include <background/background_solid_edit_context.hpp>

#include <algorithm>

#include <absl/container/inlined_vector.h>

#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

#include <background/background_solid.hpp>
#include <background/background_solid_modifier.hpp>

namespace
{
    // Linear search, so a call costs one pass over the list.
    bool contains( const std::vector< orvane::index_t >& values,
        orvane::index_t value )
    {
        return std::find( values.begin(), values.end(), value ) != values.end();
    }

    // Keeps the origins' order and ignores old_element, so the result lists only the tetrahedra
    // the edit created.
    std::vector< orvane::index_t > new_tetrahedra(
        absl::Span< const orvane::ElementOrigin > origins )
    {
        std::vector< orvane::index_t > result;
        result.reserve( origins.size() );
        for( const auto& origin : origins )
        {
            result.push_back( origin.new_element );
        }
        return result;
    }

    using orvane::index_t;
    using orvane::local_index_t;
    using VertexPair = std::array< index_t, 2 >;
    using VertexTriple = std::array< index_t, 3 >;

    // Gives (a, b) and (b, a) the same key, so membership tests on undirected edges ignore
    // orientation; for example, (7, 3) and (3, 7) both become {3, 7}.
    VertexPair sorted_pair( index_t a, index_t b )
    {
        return a < b ? VertexPair{ a, b } : VertexPair{ b, a };
    }

    // Linear search for any container; the lists it is used on are small inlined vectors, so no
    // hashing is needed.
    template < typename List, typename Value >
    bool holds( const List& list, const Value& value )
    {
        return std::find( list.begin(), list.end(), value ) != list.end();
    }

    /// What one end of an edge sees of its tetrahedra that do not hold the
    /// other end: its neighbours, the pairs of vertices forming a facet with
    /// it, and per tetrahedron the triangle opposite it.
    struct EndSide
    {
        // Every vertex met in the tetrahedra around this end except the other end, without
        // duplicates; it is filled before the degenerate check, so it also takes vertices from
        // tetrahedra that hold both ends or repeat a vertex.
        absl::InlinedVector< index_t, 32 > neighbours;
        // Sorted sides of the triangles opposite this end in its tetrahedra that do not hold the
        // other end, each side stored once.
        absl::InlinedVector< VertexPair, 32 > facet_pairs;
        // One entry per such tetrahedron, not deduplicated: the sorted opposite triangle with the
        // facet naming it, which is the tetrahedron paired with the end's local vertex.
        absl::InlinedVector< std::pair< VertexTriple, orvane::PolyhedronFacet >, 16 >
            opposite;
    };
} // namespace

namespace orvane
{
    namespace internal
    {
        // Reads the stars of both ends without changing the solid and returns true when collapsing
        // the edge would bring tetrahedra into contact that adjacency does not record. Three tests
        // run in order: triangles seen by both ends must be twins glued at least twice, vertices
        // common to both ends must lie on the ring, and facet pairs common to both ends must lie
        // on the link or on covered twins. The first failing test returns true; false means none
        // failed.
        bool collapse_glues_without_adjacency(
            const TetrahedralSolid< 3 >& solid, const EdgeVertices& ends )
        {
            // The tetrahedra holding both ends disappear; their two other
            // vertices form the link of the edge (ring and segments).
            absl::InlinedVector< index_t, 16 > ring;
            // One sorted pair per tetrahedron holding both ends; the list is not deduplicated,
            // because it is only searched.
            absl::InlinedVector< VertexPair, 16 > segments;
            std::array< EndSide, 2 > sides;
            // The same loop runs once per end, with other naming the opposite end, so both sides
            // are filled the same way.
            for( const local_index_t end : { 0, 1 } )
            {
                const auto other = ends[1 - end];
                auto& side = sides[end];
                // Each entry gives a tetrahedron and the local index of this end in it.
                for( const auto& around : solid.polyhedra_around_vertex( ends[end] ) )
                {
                    const auto vertices = solid.polyhedron_vertices( around.polyhedron_id );
                    const auto holds_other = holds( vertices, other );
                    // For a tetrahedron {e0, e1, p, q} the rest is {p, q}; for {e0, p, q, r} it is
                    // {p, q, r}.
                    absl::InlinedVector< index_t, 3 > rest;
                    for( const local_index_t v : { 0, 1, 2, 3 } )
                    {
                        // The end is skipped by its local slot, not by value, so a second copy of
                        // the end stays in rest and changes its size, which the check below
                        // catches.
                        if( v == around.vertex_id || vertices[v] == other )
                        {
                            continue;
                        }
                        rest.push_back( vertices[v] );
                        if( !holds( side.neighbours, vertices[v] ) )
                        {
                            side.neighbours.push_back( vertices[v] );
                        }
                    }
                    // A tetrahedron repeating a vertex (left by an earlier
                    // glue) has no link to read.
                    if( rest.size() != ( holds_other ? 2u : 3u ) )
                    {
                        continue;
                    }
                    if( holds_other )
                    {
                        // Tetrahedra holding both ends appear around both ends; reading them only
                        // from end 0 records each link piece once.
                        if( end == 0 )
                        {
                            for( const auto vertex : rest )
                            {
                                if( !holds( ring, vertex ) )
                                {
                                    ring.push_back( vertex );
                                }
                            }
                            segments.push_back( sorted_pair( rest[0], rest[1] ) );
                        }
                        continue;
                    }
                    // Records the three sides of the opposite triangle.
                    for( const auto& [a, b] : { std::pair{ 0, 1 }, std::pair{ 1, 2 },
                             std::pair{ 0, 2 } } )
                    {
                        const auto pair = sorted_pair( rest[a], rest[b] );
                        if( !holds( side.facet_pairs, pair ) )
                        {
                            side.facet_pairs.push_back( pair );
                        }
                    }
                    // Sorting lets a triangle seen from end 0 match the same triangle seen from
                    // end 1 whatever their vertex orders.
                    VertexTriple triangle{ rest[0], rest[1], rest[2] };
                    std::sort( triangle.begin(), triangle.end() );
                    side.opposite.emplace_back(
                        triangle, PolyhedronFacet{ around.polyhedron_id, around.vertex_id } );
                }
            }
            // A tetrahedron of each end on the same triangle: they become
            // twins. Twins glued along two facets or more are a defect the
            // epsilon pass removes (edge double or vertex triple adjacency),
            // which glues their neighbours together; glued along fewer,
            // their other facets would be shared by three or four
            // tetrahedra.
            absl::InlinedVector< VertexPair, 16 > covered;
            // Compares every opposite triangle of end 0 with every one of end 1; triangles that
            // differ are skipped.
            for( const auto& [triangle, facet] : sides[0].opposite )
            {
                for( const auto& [other_triangle, other_facet] : sides[1].opposite )
                {
                    if( triangle != other_triangle )
                    {
                        continue;
                    }
                    // Counts how firmly the twins are joined: one if they are adjacent across the
                    // shared triangle, plus one per side of it that is a link segment. For
                    // example, adjacent twins with one side on a segment count 2 and pass; twins
                    // with neither count 0 and fail.
                    index_t nb_glued{ 0 };
                    // Matches only when the tetrahedron across end 0's opposite facet is end 1's
                    // twin itself.
                    if( solid.polyhedron_adjacent( facet ) == other_facet.polyhedron_id )
                    {
                        nb_glued++;
                    }
                    const std::array< VertexPair, 3 > pairs{
                        sorted_pair( triangle[0], triangle[1] ),
                        sorted_pair( triangle[1], triangle[2] ),
                        sorted_pair( triangle[0], triangle[2] )
                    };
                    for( const auto& pair : pairs )
                    {
                        if( holds( segments, pair ) )
                        {
                            nb_glued++;
                        }
                    }
                    // Fewer than two joins leaves facets shared by three or four tetrahedra after
                    // the collapse, so the collapse is reported as gluing.
                    if( nb_glued < 2 )
                    {
                        return true;
                    }
                    // Sides of accepted twins are excused in the facet-pair test below, since
                    // removing the twins resolves them.
                    covered.insert( covered.end(), pairs.begin(), pairs.end() );
                }
            }
            // A vertex joined to both ends outside the edge's tetrahedra: the
            // two fans around its edges to the ends would meet along one edge
            // without adjacency. (Even when twins removed afterwards would
            // join the fans, the pass meets the pinched edge first.)
            for( const auto vertex : sides[0].neighbours )
            {
                // Ring vertices are shared by both ends through the edge's own tetrahedra and are
                // expected; any other shared neighbour fails.
                if( holds( sides[1].neighbours, vertex ) && !holds( ring, vertex ) )
                {
                    return true;
                }
            }
            // Two vertices forming a facet with each end outside the edge's
            // tetrahedra: the two facets become one, shared by three or four
            // tetrahedra, which only the removal of twins on it resolves.
            for( const auto& pair : sides[0].facet_pairs )
            {
                if( holds( sides[1].facet_pairs, pair ) && !holds( segments, pair )
                    && !holds( covered, pair ) )
                {
                    return true;
                }
            }
            // Reached only when no twin, neighbour or facet-pair test failed.
            return false;
        }

        // Set union that keeps order: each vertex, edge and point of other is appended only if not
        // already present, so entries already here keep their positions and duplicates already
        // here stay. Facets are merged through detail::add_unique_cycles. Each test is a linear
        // search, so the merge is quadratic in the list sizes.
        void BackgroundSolidTrackedElements::merge(
            const BackgroundSolidTrackedElements& other )
        {
            for( const auto vertex : other.vertices )
            {
                if( !contains( vertices, vertex ) )
                {
                    vertices.push_back( vertex );
                }
            }
            for( const auto& edge : other.edges )
            {
                if( std::find( edges.begin(), edges.end(), edge ) == edges.end() )
                {
                    edges.push_back( edge );
                }
            }
            for( const auto& point : other.points )
            {
                if( std::find( points.begin(), points.end(), point )
                    == points.end() )
                {
                    points.push_back( point );
                }
            }
            detail::add_unique_cycles( facets, other.facets );
        }

        // Stores references, so the solid, the modifier and the builder must outlive the context;
        // the tracked elements are moved in and owned.
        BackgroundSolidEditContext::BackgroundSolidEditContext(
            BackgroundSolid& solid_in,
            BackgroundSolidModifier& modifier_in,
            BackgroundSolidBuilder& builder_in,
            BackgroundSolidTrackedElements tracked_in )
            : solid( solid_in ),
              modifier( modifier_in ),
              builder( builder_in ),
              tracked( std::move( tracked_in ) )
        {
        }

        // Heap-allocates a context from the same four arguments, moving the tracked elements in.
        std::unique_ptr< BackgroundSolidEditContext > make_edit_context(
            BackgroundSolid& solid,
            BackgroundSolidModifier& modifier,
            BackgroundSolidBuilder& builder,
            BackgroundSolidTrackedElements tracked )
        {
            return std::make_unique< BackgroundSolidEditContext >(
                solid, modifier, builder, std::move( tracked ) );
        }

        // Finds the facet edge that runs from local vertex from to local vertex to in the
        // tetrahedron. Facet f does not hold local vertex f, so skipping f equal to either end
        // leaves the two facets holding both. The search then looks for the directed step from
        // then to inside each facet and returns the facet with that step's index k.
        PolyhedronFacetEdge tetrahedron_facet_edge(
            index_t tetrahedron, local_index_t from, local_index_t to )
        {
            for( const local_index_t f : { 0, 1, 2, 3 } )
            {
                if( f == from || f == to )
                {
                    continue;
                }
                const auto& facet = TETRAHEDRON_FACET_VERTICES[f];
                for( const local_index_t k : { 0, 1, 2 } )
                {
                    // The successor is taken modulo 3, so the step from the last corner back to
                    // the first is tested too.
                    if( facet[k] == from && facet[( k + 1 ) % 3] == to )
                    {
                        return { { tetrahedron, f }, k };
                    }
                }
            }
            // Of the two facets holding an edge, one runs along it in each
            // direction: only equal local vertices get here.
            throw OpenOrvaneException{
                "[tetrahedron_facet_edge] Local vertices must differ"
            };
        }

        // Not const because syncing rebuilds the cached index from tracked and from the vertex ids
        // the modifier reports.
        bool BackgroundSolidEditContext::is_vertex_tracked( index_t vertex )
        {
            tracked_index_.sync( tracked, modifier );
            return tracked_index_.has_vertex( vertex );
        }

        // Drops every tracked entry that uses the vertex, through the index so that both stay
        // consistent.
        void BackgroundSolidEditContext::forget_vertex( index_t vertex )
        {
            tracked_index_.remove_with_vertex( tracked, vertex, modifier );
        }

        // With no tracked edge, the answer is false without paying for a sync.
        bool BackgroundSolidEditContext::is_tracked_edge( index_t a, index_t b )
        {
            if( tracked.edges.empty() )
            {
                return false;
            }
            tracked_index_.sync( tracked, modifier );
            return tracked_index_.has_edge( a, b );
        }

        // With no tracked facet, the answer is false without paying for a sync.
        bool BackgroundSolidEditContext::is_tracked_facet(
            index_t a, index_t b, index_t c )
        {
            if( tracked.facets.empty() )
            {
                return false;
            }
            tracked_index_.sync( tracked, modifier );
            return tracked_index_.has_facet( a, b, c );
        }

        // Appends to the tracked list only; the index is not touched here, and the queries above
        // sync it before each lookup.
        void BackgroundSolidEditContext::track_edge( index_t a, index_t b )
        {
            detail::add_unique_edge( tracked.edges, { a, b } );
        }

        // The three vertices are stored as a cycle through detail::add_unique_cycle, which keeps
        // the facet list free of repeats.
        void BackgroundSolidEditContext::track_facet(
            index_t a, index_t b, index_t c )
        {
            detail::add_unique_cycle( tracked.facets, VertexCycle{ a, b, c } );
        }

        // Requires the edge to exist now; has_edge is the test to use when it may not.
        index_t BackgroundSolidEditContext::edge( index_t a, index_t b ) const
        {
            return solid.edges().edge_from_vertices( { a, b } ).value();
        }

        // Requires the facet to exist now; has_facet is the test to use when it may not.
        index_t BackgroundSolidEditContext::facet(
            index_t a, index_t b, index_t c ) const
        {
            return solid.facets()
                .facet_from_vertices( PolyhedronFacetVertices{ a, b, c } )
                .value();
        }

        bool BackgroundSolidEditContext::has_edge( index_t a, index_t b ) const
        {
            return solid.edges().edge_from_vertices( { a, b } ).has_value();
        }

        bool BackgroundSolidEditContext::has_facet(
            index_t a, index_t b, index_t c ) const
        {
            return solid.facets()
                .facet_from_vertices( PolyhedronFacetVertices{ a, b, c } )
                .has_value();
        }

        // Tells the builder that the current edge (a, b) takes over the records of old_edge, so it
        // must be called after the edit that created the edge.
        void BackgroundSolidEditContext::inherit_edge(
            index_t a, index_t b, index_t old_edge )
        {
            builder.update_edge( { edge( a, b ), old_edge } );
        }

        // Tells the builder that the current facet (a, b, c) takes over the records of old_facet;
        // like inherit_edge, it looks the facet up now.
        void BackgroundSolidEditContext::inherit_facet(
            index_t a, index_t b, index_t c, index_t old_facet )
        {
            builder.update_facet( { facet( a, b, c ), old_facet } );
        }

        // The bound is inclusive: a vertex at exactly GLOBAL_EPSILON from the segment counts as on
        // it.
        bool BackgroundSolidEditContext::is_near_segment(
            index_t vertex, index_t a, index_t b ) const
        {
            return std::get< 0 >( point_segment_distance( solid.point( vertex ),
                       Segment< 3 >{ solid.point( a ), solid.point( b ) } ) )
                   <= GLOBAL_EPSILON;
        }

        // Same inclusive GLOBAL_EPSILON test against the triangle.
        bool BackgroundSolidEditContext::is_near_triangle(
            index_t vertex, index_t a, index_t b, index_t c ) const
        {
            return std::get< 0 >( point_triangle_distance( solid.point( vertex ),
                       Triangle< 3 >{ solid.point( a ), solid.point( b ),
                           solid.point( c ) } ) )
                   <= GLOBAL_EPSILON;
        }

        // Moves the merged vertex to kept's point. The removed vertex is dropped from the tracked
        // elements before the collapse, while its id still names it.
        BackgroundSolidVertexEdit BackgroundSolidEditContext::collapse_edge(
            const PolyhedronFacetEdge& edge, index_t removed, index_t kept )
        {
            forget_vertex( removed );
            const auto point = solid.point( kept );
            const auto collapse = modifier.collapse_edge( edge, point );
            BackgroundSolidVertexEdit result;
            result.vertex = collapse.new_vertex;
            result.merged_vertices = collapse.merged_vertices;
            result.tetrahedra = collapse.modified_tetrahedra;
            // A tetrahedron that held both ends twice over would now hold
            // the merged vertex twice: collapse what is left of it.
            const auto merged = collapse.new_vertex;
            // An edge from the merged vertex to itself exists only if some tetrahedron still holds
            // it twice.
            if( solid.edges().edge_from_vertices( { merged, merged } ) )
            {
                if( const auto degenerate =
                        solid.polyhedron_facet_edge_from_vertices(
                            { merged, merged } ) )
                {
                    const auto merged_point = solid.point( merged );
                    // The second collapse updates only result.vertex; merged_vertices and
                    // tetrahedra still describe the first collapse, and at most one extra collapse
                    // runs.
                    const auto again = modifier.collapse_edge(
                        degenerate.value(), merged_point );
                    result.vertex = again.new_vertex;
                }
            }
            return result;
        }

        // Swaps the edge toward apex and returns the new tetrahedra. The edge's ends and id are
        // read before the swap, which removes the edge.
        std::vector< index_t > BackgroundSolidEditContext::swap_edge(
            const PolyhedronFacetEdge& edge, index_t apex )
        {
            const auto [u, v] = solid.polyhedron_facet_edge_vertices( edge );
            const auto old_edge = this->edge( u, v );
            const auto swap = modifier.swap_edge( edge, apex );
            std::optional< index_t > near;
            // The first vertex, other than u and v, found within GLOBAL_EPSILON of the old edge is
            // taken; the search stops at it.
            for( const auto tetrahedron : swap.old_tetrahedra )
            {
                for( const auto vertex : solid.polyhedron_vertices( tetrahedron ) )
                {
                    if( vertex != u && vertex != v
                        && is_near_segment( vertex, u, v ) )
                    {
                        near = vertex;
                        break;
                    }
                }
                if( near )
                {
                    break;
                }
            }
            if( near )
            {
                // The edge runs through the vertex: its two pieces carry
                // its records, and so do the fan triangles that replace its
                // facets when the apex is that vertex.
                track_edge( u, v );
                inherit_edge( u, near.value(), old_edge );
                inherit_edge( v, near.value(), old_edge );
                if( near.value() == apex )
                {
                    // Each removed facet holds u, v and one third vertex; facets whose third
                    // vertex is the apex, or that have none, have no fan triangle to hand over.
                    for( const auto& removed : swap.removed_facets )
                    {
                        const auto vertices =
                            solid.polyhedron_facet_vertices( removed );
                        index_t other{ NO_ID };
                        for( const auto vertex : vertices )
                        {
                            if( vertex != u && vertex != v )
                            {
                                other = vertex;
                                break;
                            }
                        }
                        if( other == NO_ID || other == apex )
                        {
                            continue;
                        }
                        const auto old_facet =
                            facet( vertices[0], vertices[1], vertices[2] );
                        // The old facet (u, v, other) is cut by the apex into (u, apex, other) and
                        // (v, apex, other).
                        inherit_facet( u, apex, other, old_facet );
                        inherit_facet( v, apex, other, old_facet );
                    }
                }
            }
            // Copies the modifier's new tetrahedra into a vector.
            return { swap.new_tetrahedra.begin(), swap.new_tetrahedra.end() };
        }

        // Swaps across the facet and returns the new tetrahedra. The facet's vertices and id are
        // read before the swap removes it.
        std::vector< index_t > BackgroundSolidEditContext::swap_facet(
            const PolyhedronFacet& polyhedron_facet )
        {
            const auto vertices =
                solid.polyhedron_facet_vertices( polyhedron_facet );
            const auto old_facet = facet( vertices[0], vertices[1], vertices[2] );
            const auto swap = modifier.swap_facet( polyhedron_facet );
            for( const auto tetrahedron : swap.old_tetrahedra )
            {
                // A vertex of an old tetrahedron that is not on the facet but lies within
                // GLOBAL_EPSILON of it is that tetrahedron's apex on the facet.
                for( const local_index_t j : { 0, 1, 2, 3 } )
                {
                    const auto vertex =
                        solid.polyhedron_vertex( { tetrahedron, j } );
                    if( std::find( vertices.begin(), vertices.end(), vertex )
                            != vertices.end()
                        || !is_near_triangle(
                            vertex, vertices[0], vertices[1], vertices[2] ) )
                    {
                        continue;
                    }
                    // The apex lies on the old facet: the three facets
                    // through it cover the old facet and carry its records.
                    track_facet( vertices[0], vertices[1], vertices[2] );
                    // Facet f is the one without local vertex f, so every f other than j passes
                    // through the apex; the old facet itself is skipped.
                    for( const local_index_t f : { 0, 1, 2, 3 } )
                    {
                        if( f == j )
                        {
                            continue;
                        }
                        const auto through =
                            solid.polyhedron_facet_vertices( { tetrahedron, f } );
                        inherit_facet(
                            through[0], through[1], through[2], old_facet );
                    }
                    // Records are handed over once, for the first apex found on the facet.
                    return { swap.new_tetrahedra.begin(),
                        swap.new_tetrahedra.end() };
                }
            }
            return { swap.new_tetrahedra.begin(), swap.new_tetrahedra.end() };
        }

        // Requires an edge between split_end and split_vertex, and returns the tetrahedra the
        // collapse changed.
        std::vector< index_t > BackgroundSolidEditContext::undo_split(
            index_t split_vertex, index_t split_end )
        {
            // The new vertex's star is the split element's star cut in
            // pieces: collapsing it onto a corner of that element at the
            // corner's point gives the old tetrahedra back.
            const auto edge = solid
                                  .polyhedron_facet_edge_from_vertices(
                                      { split_end, split_vertex } )
                                  .value();
            return modifier.collapse_edge( edge, solid.point( split_end ) )
                .modified_tetrahedra;
        }

        // Merges the vertex that a split just created into an existing vertex by collapsing the
        // edge between them at the existing vertex's point. When they share no edge, or
        // collapse_glues_without_adjacency reports gluing, the edit is refused and the split is
        // undone onto split_end, leaving result.vertex unset.
        BackgroundSolidVertexEdit BackgroundSolidEditContext::merge_split_vertex(
            index_t split_vertex, index_t vertex, index_t split_end )
        {
            const auto point = solid.point( vertex );
            const auto merged = solid.polyhedron_facet_edge_from_vertices(
                { vertex, split_vertex } );
            // In a cluster of vertices the vertex may already share
            // tetrahedra or facets with the corners of the split element
            // beyond the split's star: the merge would then glue tetrahedra
            // without adjacency (twin tetrahedra, a facet of three), which no
            // later walk around an edge or a vertex could cross.
            BackgroundSolidVertexEdit result;
            if( !merged
                || collapse_glues_without_adjacency( solid, { vertex, split_vertex } ) )
            {
                result.refused = true;
                result.tetrahedra = undo_split( split_vertex, split_end );
                return result;
            }
            const auto collapse = modifier.collapse_edge( merged.value(), point );
            result.vertex = collapse.new_vertex;
            result.merged_vertices = collapse.merged_vertices;
            result.tetrahedra = collapse.modified_tetrahedra;
            return result;
        }

        // Splits the edge at the point of an existing vertex, then merges the split vertex into
        // it, undoing the split onto u when that is refused. On success it finds which vertex now
        // sits on the edge and hands the old edge's records, and those of the facet toward that
        // tetrahedron's fourth vertex, to the pieces.
        BackgroundSolidVertexEdit BackgroundSolidEditContext::split_edge_at_vertex(
            const PolyhedronFacetEdge& polyhedron_edge, index_t vertex )
        {
            const auto [u, v] =
                solid.polyhedron_facet_edge_vertices( polyhedron_edge );
            // The edge id is read before the split removes it.
            const auto old_edge = edge( u, v );
            const auto point = solid.point( vertex );
            const auto split = modifier.split_edge( polyhedron_edge, point );
            auto result = merge_split_vertex( split.new_vertex, vertex, u );
            if( result.refused )
            {
                return result;
            }
            for( const auto& origins :
                { split.first_tetrahedra, split.second_tetrahedra } )
            {
                for( const auto& origin : origins )
                {
                    const auto tetrahedron = origin.old_element;
                    const auto old_vertices =
                        solid.polyhedron_vertices( tetrahedron );
                    for( const auto near : old_vertices )
                    {
                        // updated_vertex gives the id after the merge, so the vertex merged into
                        // the split vertex is tested under its new id.
                        if( near == u || near == v
                            || !is_near_segment(
                                modifier.updated_vertex( near ), u, v ) )
                        {
                            continue;
                        }
                        // The fourth vertex of the old tetrahedron, besides u, v and near, is the
                        // apex of the old facet (u, v, other).
                        index_t other{ NO_ID };
                        for( const auto x : old_vertices )
                        {
                            if( x != u && x != v && x != near )
                            {
                                other = x;
                                break;
                            }
                        }
                        const auto piece = modifier.updated_vertex( near );
                        const auto apex = modifier.updated_vertex( other );
                        // In a cluster of vertices, another vertex of the
                        // split tetrahedra may lie as near to the edge as the
                        // vertex merged into it: only a vertex the edge was
                        // split at has the pieces.
                        if( !has_edge( u, piece ) || !has_edge( v, piece )
                            || !has_facet( u, piece, apex ) || !has_facet( v, piece, apex ) )
                        {
                            continue;
                        }
                        // Records are handed over once, for the first vertex that passes both
                        // tests.
                        track_edge( u, v );
                        inherit_edge( u, piece, old_edge );
                        inherit_edge( v, piece, old_edge );
                        const auto old_facet = facet( u, v, other );
                        inherit_facet( u, piece, apex, old_facet );
                        inherit_facet( v, piece, apex, old_facet );
                        return result;
                    }
                }
            }
            return result;
        }

        // Splits the facet at the point of an existing vertex and merges the split vertex into it,
        // undoing the split onto f[0] when refused. On success, the vertex that now sits on the
        // facet and has the three pieces takes over the old facet's records.
        BackgroundSolidVertexEdit BackgroundSolidEditContext::split_facet_at_vertex(
            const PolyhedronFacet& polyhedron_facet, index_t vertex )
        {
            const auto f = solid.polyhedron_facet_vertices( polyhedron_facet );
            // The facet id is read before the split removes it.
            const auto old_facet = facet( f[0], f[1], f[2] );
            const auto point = solid.point( vertex );
            const auto split = modifier.split_facet( polyhedron_facet, point );
            auto result = merge_split_vertex( split.new_vertex, vertex, f[0] );
            if( result.refused )
            {
                return result;
            }
            for( const auto& origin : split.tetrahedra )
            {
                for( const auto near :
                    solid.polyhedron_vertices( origin.old_element ) )
                {
                    // Corners of the facet cannot lie inside it and are skipped.
                    if( std::find( f.begin(), f.end(), near ) != f.end() )
                    {
                        continue;
                    }
                    const auto piece = modifier.updated_vertex( near );
                    if( !is_near_triangle( piece, f[0], f[1], f[2] ) )
                    {
                        continue;
                    }
                    // In a cluster of vertices, an apex on the far side of
                    // the facet may lie as near to it as the vertex merged
                    // into it: only a vertex the facet was split at has the
                    // three pieces.
                    if( !has_facet( f[0], f[1], piece ) || !has_facet( f[1], f[2], piece )
                        || !has_facet( f[2], f[0], piece ) )
                    {
                        continue;
                    }
                    // The old facet is tracked, and each of the three sub-triangles around the
                    // piece inherits its records.
                    track_facet( f[0], f[1], f[2] );
                    inherit_facet( f[0], f[1], piece, old_facet );
                    inherit_facet( f[1], f[2], piece, old_facet );
                    inherit_facet( f[2], f[0], piece, old_facet );
                    return result;
                }
            }
            return result;
        }

        // Splits both edges at the same point and collapses the edge between the two new vertices
        // there, so both edges pass through one vertex. The second edge is looked up after the
        // first split, so it must still exist then. Both edges are tracked only when the join
        // succeeds.
        BackgroundSolidVertexEdit BackgroundSolidEditContext::join_edges(
            const EdgeVertices& first,
            const EdgeVertices& second,
            Point< 3 > point )
        {
            const auto split_first =
                modifier.split_edge( edge( first[0], first[1] ), point );
            const auto split_second =
                modifier.split_edge( edge( second[0], second[1] ), point );
            const auto joined = solid.polyhedron_facet_edge_from_vertices(
                { split_first.new_vertex, split_second.new_vertex } );
            // The merge must not glue tetrahedra without adjacency (see
            // merge_split_vertex): the splits are then undone, the second
            // first, each onto an end of its own edge.
            BackgroundSolidVertexEdit result;
            if( !joined
                || collapse_glues_without_adjacency(
                    solid, { split_first.new_vertex, split_second.new_vertex } ) )
            {
                result.refused = true;
                // The second split is undone first so that the first split's vertex and its edge
                // to first[0] are as the first split left them.
                result.tetrahedra =
                    undo_split( split_second.new_vertex, second[0] );
                const auto undone_first =
                    undo_split( split_first.new_vertex, first[0] );
                result.tetrahedra.insert( result.tetrahedra.end(),
                    undone_first.begin(), undone_first.end() );
                return result;
            }
            const auto collapse = modifier.collapse_edge( joined.value(), point );
            track_edge( first[0], first[1] );
            track_edge( second[0], second[1] );
            result.vertex = collapse.new_vertex;
            result.merged_vertices = collapse.merged_vertices;
            result.tetrahedra = collapse.modified_tetrahedra;
            return result;
        }

        // Removes the pair of tetrahedra glued at the vertex, then puts the vertex back if it
        // carries input records. The vertex, the facet opposite it and its point are read first,
        // since the removal can take them away.
        BackgroundSolidVertexEdit
            BackgroundSolidEditContext::remove_vertex_triple_adjacency(
                index_t tetrahedron, local_index_t local_vertex )
        {
            const auto vertex =
                solid.polyhedron_vertex( { tetrahedron, local_vertex } );
            const auto f =
                solid.polyhedron_facet_vertices( { tetrahedron, local_vertex } );
            const auto point = solid.point( vertex );
            modifier.remove_tetrahedra_pair(
                PolyhedronVertex{ tetrahedron, local_vertex } );
            // A vertex with no input vertex, edge or facet record and not tracked is simply
            // dropped, and an empty edit is returned.
            if( solid.init_vertex_ids( vertex ).empty()
                && solid.vertex_init_edge_ids( vertex ).empty()
                && solid.vertex_init_facet_ids( vertex ).empty()
                && !is_vertex_tracked( vertex ) )
            {
                forget_vertex( vertex );
                return {};
            }
            // The vertex stands for input geometry: put it back in the facet
            // that the removed pair leaves, at its own point.
            track_facet( f[0], f[1], f[2] );
            const auto glued = solid
                                   .polyhedron_facet_from_vertices(
                                       PolyhedronFacetVertices{ f[0], f[1], f[2] } )
                                   .value();
            const auto split = modifier.split_facet( glued, point );
            const auto inserted = split.new_vertex;
            // The inserted vertex is mapped to the removed one in both the modifier's vertex map
            // and the builder, so later updated_vertex calls and the records follow it.
            const index_t merged[1]{ vertex };
            modifier.update_vertex_map( inserted, merged );
            builder.update_vertex( ElementEntry{ inserted, { vertex } } );
            for( const local_index_t k : { 0, 1, 2 } )
            {
                // Each edge from a corner of the facet to the new vertex takes over the edge that
                // joined that corner to the old vertex; those old edges must still exist.
                inherit_edge( f[k], inserted, edge( f[k], vertex ) );
            }
            for( const local_index_t k : { 0, 1, 2 } )
            {
                const auto x = f[k];
                const auto y = f[( k + 1 ) % 3];
                // Side (x, y) with the new vertex takes over facet (x, y, vertex) of the old
                // vertex, for the three sides of the facet in cycle order.
                inherit_facet( x, y, inserted, facet( x, y, vertex ) );
            }
            BackgroundSolidVertexEdit result;
            result.vertex = inserted;
            result.merged_vertices = { vertex };
            result.tetrahedra = new_tetrahedra( split.tetrahedra );
            return result;
        }

        // Removes the pair of tetrahedra doubly adjacent along the edge and tracks the edge. If
        // the edge or a facet around it carries input records, those records are handed to
        // whatever geometry now runs where the edge was.
        BackgroundSolidVertexEdit
            BackgroundSolidEditContext::remove_edge_double_adjacency(
                const PolyhedronFacetEdge& polyhedron_edge )
        {
            const auto tetrahedron =
                polyhedron_edge.polyhedron_facet.polyhedron_id;
            const auto [u, v] =
                solid.polyhedron_facet_edge_vertices( polyhedron_edge );
            const auto old_edge = edge( u, v );
            // Records exist if the edge has input edge ids or an input facet lies around it.
            const auto keep = !solid.init_edge_ids( old_edge ).empty()
                              || solid.has_init_facet_around_edge(
                                  tetrahedron, { u, v }, solid );
            std::array< index_t, 2 > opposite{ NO_ID, NO_ID };
            index_t nb_opposite{ 0 };
            for( const auto vertex : solid.polyhedron_vertices( tetrahedron ) )
            {
                // The guard keeps at most two opposite vertices even if the tetrahedron repeats
                // one.
                if( vertex != u && vertex != v && nb_opposite < 2 )
                {
                    opposite[nb_opposite++] = vertex;
                }
            }
            const auto [c, d] = opposite;
            // The pair's facets through the edge may leave the facet table
            // with the pair: read them first.
            const auto facet_through = [this, u = u, v = v]( index_t y ) {
                return solid.facets().facet_from_vertices(
                    PolyhedronFacetVertices{ u, v, y } );
            };
            const std::array< std::optional< index_t >, 2 > old_facets{
                facet_through( c ), facet_through( d )
            };
            modifier.remove_tetrahedra_pair( polyhedron_edge );
            track_edge( u, v );
            if( !keep )
            {
                return {};
            }
            // Maps an opposite vertex to the old facet (u, v, y); value() requires that facet to
            // have existed before the removal.
            const auto old_facet = [&old_facets, c = c]( index_t y ) {
                return old_facets[y == c ? 0 : 1].value();
            };
            // If an opposite vertex lies on the old edge, the edge now runs u–w–v. For example,
            // with w = c, the new facets (c, d, u) and (c, d, v) take over the old facet (u, v,
            // d).
            for( const auto& [w, other] :
                { std::pair{ c, d }, std::pair{ d, c } } )
            {
                if( is_near_segment( w, u, v ) )
                {
                    // The edge now runs through w, along two edges.
                    inherit_edge( u, w, old_edge );
                    inherit_edge( v, w, old_edge );
                    inherit_facet( c, d, u, old_facet( other ) );
                    inherit_facet( c, d, v, old_facet( other ) );
                    return {};
                }
            }
            // Otherwise, if an end lies on edge (c, d), that edge is split at the end's point into
            // n. For z = u, edges u–n and v–n take over the old edge, and facets (n, c, v) and (n,
            // d, v) take over (u, v, c) and (u, v, d).
            for( const auto& [z, other] :
                { std::pair{ u, v }, std::pair{ v, u } } )
            {
                if( !is_near_segment( z, c, d ) )
                {
                    continue;
                }
                const auto point = solid.point( z );
                const auto split = modifier.split_edge( edge( c, d ), point );
                const auto n = split.new_vertex;
                inherit_edge( u, n, old_edge );
                inherit_edge( v, n, old_edge );
                for( const auto y : { c, d } )
                {
                    inherit_facet( n, y, other, old_facet( y ) );
                }
                BackgroundSolidVertexEdit result;
                result.vertex = n;
                // The new tetrahedra on both sides of the split are returned together.
                result.tetrahedra = new_tetrahedra( split.first_tetrahedra );
                const auto second = new_tetrahedra( split.second_tetrahedra );
                result.tetrahedra.insert(
                    result.tetrahedra.end(), second.begin(), second.end() );
                return result;
            }
            // No vertex lies on the other edge: the edge's records are handed to nothing new, and
            // an empty edit is returned.
            return {};
        }
    } // namespace internal
} // namespace orvane
