/*
 * Builds and edits a solid mesh of polyhedra by checking arguments and then handing each storage
 * change to the do_* hooks, while keeping the vertex-to-polyhedron associations, the polyhedron
 * attributes and the optional edge and facet tables in step. Setting a polyhedron vertex or
 * registering a new polyhedron adds the touched facets and facet edges to whichever tables are
 * enabled. Adjacencies are found by sorting keys made of each triangular facet's sorted vertex
 * triple plus an orientation parity, so facets sharing a triple sit together. Deleting polyhedra
 * renumbers vertex associations and re-attaches vertices whose polyhedron went away. Copy, restore
 * and the undo-log calls each walk the vertex set, the polyhedra, the polyhedron attributes and
 * then the enabled edge and facet tables, in that order.
 */
#include <openorvane/mesh/solid_mesh_builder.hpp>

#include <algorithm>
#include <cstdint>
#include <tuple>

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <openorvane/basic/algorithm.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/coordinates.hpp>

namespace
{
    using namespace orvane;

    template < index_t dimension >
    void check_vertex( const SolidMesh< dimension >& solid,
        index_t vertex,
        const char* function )
    {
        // Fails with a message naming the calling builder function unless the vertex index is
        // below the current vertex count.
        ORVANE_EXCEPTION( vertex < solid.nb_vertices(), "[SolidMeshBuilder::",
            function, "] Vertex ", vertex, " does not exist (the solid has ",
            solid.nb_vertices(), " vertices)" );
    }

    template < index_t dimension >
    void check_polyhedron_vertex( const SolidMesh< dimension >& solid,
        const PolyhedronVertex& polyhedron_vertex,
        const char* function )
    {
        // The polyhedron index is tested first, so the && stops before nb_polyhedron_vertices is
        // asked about a polyhedron that does not exist.
        ORVANE_EXCEPTION( polyhedron_vertex.polyhedron_id < solid.nb_polyhedra()
                              && polyhedron_vertex.vertex_id
                                     < solid.nb_polyhedron_vertices(
                                         polyhedron_vertex.polyhedron_id ),
            "[SolidMeshBuilder::", function, "] Polyhedron vertex (",
            polyhedron_vertex.polyhedron_id, ", ", polyhedron_vertex.vertex_id,
            ") does not exist (the solid has ", solid.nb_polyhedra(),
            " polyhedra)" );
    }

    template < index_t dimension >
    void check_polyhedron_facet( const SolidMesh< dimension >& solid,
        const PolyhedronFacet& polyhedron_facet,
        const char* function )
    {
        // Same two-step test as for polyhedron vertices, here bounding the local facet index by
        // that polyhedron's facet count.
        ORVANE_EXCEPTION( polyhedron_facet.polyhedron_id < solid.nb_polyhedra()
                              && polyhedron_facet.facet_id
                                     < solid.nb_polyhedron_facets(
                                         polyhedron_facet.polyhedron_id ),
            "[SolidMeshBuilder::", function, "] Polyhedron facet (",
            polyhedron_facet.polyhedron_id, ", ", polyhedron_facet.facet_id,
            ") does not exist (the solid has ", solid.nb_polyhedra(),
            " polyhedra)" );
    }

    /// The vertex pairs of the edges of the listed polyhedron facets, each
    /// pair once, in the orientation and order of its first facet edge.
    template < index_t dimension >
    absl::InlinedVector< EdgeVertices, 12 > facet_edge_pairs(
        const SolidMesh< dimension >& solid,
        absl::Span< const PolyhedronFacet > facets )
    {
        // Kept in step with keys: pairs[i] is the oriented pair whose packed key is keys[i].
        absl::InlinedVector< EdgeVertices, 12 > pairs;
        // The unordered pairs met so far, packed smaller vertex first.
        absl::InlinedVector< std::uint64_t, 12 > keys;
        // A linear search over keys is enough because each call lists one polyhedron's facets, and
        // the inline capacity of 12 keeps these lists off the heap.
        for( const auto& facet : facets )
        {
            const auto nb_vertices = solid.nb_polyhedron_facet_vertices( facet );
            for( local_index_t e = 0; e < nb_vertices; e++ )
            {
                const auto pair = solid.polyhedron_facet_edge_vertices( { facet, e } );
                // Packs the smaller vertex into the high half and the larger into the low half, so
                // both orientations share a key: (7,3) and (3,7) both give (3 << 32) | 7.
                const auto key =
                    ( static_cast< std::uint64_t >( std::min( pair[0], pair[1] ) ) << 32 )
                    | std::max( pair[0], pair[1] );
                // Only a pair's first occurrence is kept, with the orientation its first facet
                // gave it. A shared edge met again from the neighbouring facet is skipped.
                if( std::find( keys.begin(), keys.end(), key ) == keys.end() )
                {
                    keys.push_back( key );
                    pairs.push_back( pair );
                }
            }
        }
        return pairs;
    }

    /// The edges of the listed polyhedron facets created in the order of
    /// facet_edge_pairs: the same entries and indices as one
    /// find_or_create_edge per facet edge, since a later pair of the same
    /// vertices only finds the first.
    template < index_t dimension >
    void create_facet_edges( const SolidMesh< dimension >& solid,
        EdgesBuilder& builder,
        absl::Span< const PolyhedronFacet > facets )
    {
        const auto pairs = facet_edge_pairs( solid, facets );
        // Sized to the pair count because find_or_create_edges writes one edge index per pair. The
        // indices are not used further here.
        absl::InlinedVector< index_t, 12 > edges( pairs.size() );
        builder.find_or_create_edges( pairs, absl::MakeSpan( edges ) );
    }

    /// A polyhedron facet with its sorted vertices and the parity of the
    /// permutation that sorts its listed vertices: two facets with the same
    /// vertices face each other when their parities differ.
    struct FacetKey
    {
        // The facet's first three vertices in increasing order. Used as the sort and grouping key.
        std::array< index_t, 3 > vertices;
        // True when an odd number of swaps sorted the vertices, i.e. the listed order is an odd
        // permutation of the sorted order.
        bool odd;
        // The facet the key came from, so a group of equal triples can be traced back to its
        // polyhedra.
        PolyhedronFacet facet;

        bool same_vertices( const FacetKey& other ) const
        {
            return vertices == other.vertices;
        }
    };

    FacetKey make_key( const PolyhedronFacetVertices& facet_vertices,
        const PolyhedronFacet& facet )
    {
        // Reads only the first three vertices. Parity starts even and flips once per swap in the
        // three-step sort below.
        FacetKey key{ { facet_vertices[0], facet_vertices[1], facet_vertices[2] },
            false, facet };
        // Sorting three values with swaps, counting them for the parity.
        auto& v = key.vertices;
        // Worked example: (5,2,9) needs one swap to reach (2,5,9), so it is odd. Its rotation
        // (2,9,5) also needs one swap, so it is odd too. The reversed (9,2,5) needs two swaps, so
        // it is even and faces the other way.
        if( v[0] > v[1] )
        {
            std::swap( v[0], v[1] );
            key.odd = !key.odd;
        }
        if( v[1] > v[2] )
        {
            std::swap( v[1], v[2] );
            key.odd = !key.odd;
        }
        if( v[0] > v[1] )
        {
            std::swap( v[0], v[1] );
            key.odd = !key.odd;
        }
        return key;
    }

    /// Orders keys by vertices, then by polyhedron and local facet, so that
    /// the uses of each vertex triple are next to each other in polyhedron
    /// order.
    bool key_less( const FacetKey& lhs, const FacetKey& rhs )
    {
        // std::tie compares lexicographically: first the whole sorted triple, then the polyhedron
        // index, then the local facet index.
        return std::tie( lhs.vertices, lhs.facet.polyhedron_id, lhs.facet.facet_id )
               < std::tie( rhs.vertices, rhs.facet.polyhedron_id, rhs.facet.facet_id );
    }

    template < index_t dimension >
    std::vector< bool > used_edges(
        const SolidMesh< dimension >& solid, const Edges& edges )
    {
        // One flag per edge in the table. It is set when a polyhedron's edges include that edge's
        // vertex pair.
        std::vector< bool > used( edges.nb_edges(), false );
        absl::InlinedVector< PolyhedronFacet, 4 > facets;
        for( index_t p = 0; p < solid.nb_polyhedra(); p++ )
        {
            // The tetrahedron test needs both counts, 4 vertices and 4 facets, before the faster
            // path skips building the facet list.
            if( solid.nb_polyhedron_vertices( p ) == 4
                && solid.nb_polyhedron_facets( p ) == 4 )
            {
                // A tetrahedron: every pair of its vertices is one of its
                // edges, and the facet edges are these six pairs.
                const auto vertices = solid.polyhedron_vertices( p );
                // a runs over 0..2 and b over a+1..3, giving the six pairs (0,1) (0,2) (0,3) (1,2)
                // (1,3) (2,3).
                for( const local_index_t a : { 0, 1, 2 } )
                {
                    for( auto b = static_cast< local_index_t >( a + 1 ); b < 4; b++ )
                    {
                        // A pair with no entry in the edge table gives an empty result and marks
                        // nothing.
                        if( const auto edge = edges.edge_from_vertices(
                                { vertices[a], vertices[b] } ) )
                        {
                            used[edge.value()] = true;
                        }
                    }
                }
                continue;
            }
            // The buffer is reused across polyhedra, so it is emptied before each one's facets are
            // listed.
            facets.clear();
            for( local_index_t f = 0; f < solid.nb_polyhedron_facets( p ); f++ )
            {
                facets.push_back( { p, f } );
            }
            // Each edge of the polyhedron once, not once per facet.
            for( const auto& pair : facet_edge_pairs( solid, facets ) )
            {
                if( const auto edge = edges.edge_from_vertices( pair ) )
                {
                    used[edge.value()] = true;
                }
            }
        }
        return used;
    }
} // namespace

namespace orvane
{
    template < index_t dimension >
    SolidMeshBuilder< dimension >::SolidMeshBuilder( SolidMesh< dimension >& mesh )
        : VertexSetBuilder( mesh ), solid_mesh_( mesh )
    {
    }

    template < index_t dimension >
    SolidMeshBuilder< dimension >::~SolidMeshBuilder() = default;

    template < index_t dimension >
    std::unique_ptr< SolidMeshBuilder< dimension > >
        SolidMeshBuilder< dimension >::create( SolidMesh< dimension >& mesh )
    {
        // Construction goes through the shared helper instead of new, returning an owning pointer.
        return detail::create_mesh_builder< SolidMeshBuilder< dimension > >(
            mesh );
    }

    template < index_t dimension >
    index_t SolidMeshBuilder< dimension >::create_point(
        const Point< dimension >& point )
    {
        // Copied first: the point may be one of this mesh's, and creating the
        // vertex can move them all. Checked first, so that a refused point
        // creates no vertex.
        const auto copy = point;
        CoordinateArray< dimension >::check_finite( copy );
        const auto vertex = this->create_vertex();
        do_set_point( vertex, copy );
        return vertex;
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::set_point(
        index_t vertex_id, const Point< dimension >& point )
    {
        do_set_point( vertex_id, point );
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::set_polyhedron_vertex(
        const PolyhedronVertex& polyhedron_vertex, index_t vertex_id )
    {
        // Both checks come before any change, so a refused call leaves the polyhedron, its
        // associations and the tables untouched.
        check_vertex( solid_mesh_, vertex_id, "set_polyhedron_vertex" );
        check_polyhedron_vertex(
            solid_mesh_, polyhedron_vertex, "set_polyhedron_vertex" );
        do_set_polyhedron_vertex( polyhedron_vertex, vertex_id );
        // After the write, the vertex's stored association points at this polyhedron corner.
        do_associate_polyhedron_vertex_to_vertex( polyhedron_vertex, vertex_id );
        const auto polyhedron = polyhedron_vertex.polyhedron_id;
        auto& edges = solid_mesh_.edges_storage();
        auto& facets = solid_mesh_.facets_storage();
        // With neither table enabled there is nothing more to keep in step.
        if( !edges && !facets )
        {
            return;
        }
        // Register the facets and facet edges that now hold the new vertex.
        absl::InlinedVector< PolyhedronFacet, 4 > holding;
        // Only facets of this polyhedron that now contain vertex_id are registered. Facets without
        // it are left as they were.
        for( local_index_t f = 0; f < solid_mesh_.nb_polyhedron_facets( polyhedron );
             f++ )
        {
            const PolyhedronFacet facet{ polyhedron, f };
            const auto vertices = solid_mesh_.polyhedron_facet_vertices( facet );
            if( std::find( vertices.begin(), vertices.end(), vertex_id )
                == vertices.end() )
            {
                continue;
            }
            if( facets )
            {
                // find_or_create keeps the facet table free of a second entry when the triple or
                // polygon is already known.
                facets_builder().find_or_create_facet( vertices );
            }
            // Collected so that the edges of all affected facets can be created in one call, each
            // shared edge once.
            holding.push_back( facet );
        }
        if( edges )
        {
            // Uses a plain EdgesBuilder on the storage rather than edges_builder(), which would
            // also need the edges-enabled check.
            EdgesBuilder builder{ *edges };
            create_facet_edges( solid_mesh_, builder, holding );
        }
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::set_polyhedron_adjacent(
        const PolyhedronFacet& polyhedron_facet, index_t adjacent_id )
    {
        check_polyhedron_facet(
            solid_mesh_, polyhedron_facet, "set_polyhedron_adjacent" );
        // NO_ID is accepted and means no neighbour. Only this facet's side is written; the
        // adjacent polyhedron's facets are not changed.
        ORVANE_EXCEPTION(
            adjacent_id == NO_ID || adjacent_id < solid_mesh_.nb_polyhedra(),
            "[SolidMeshBuilder::set_polyhedron_adjacent] Adjacent polyhedron ",
            adjacent_id, " does not exist (the solid has ",
            solid_mesh_.nb_polyhedra(), " polyhedra)" );
        do_set_polyhedron_adjacent( polyhedron_facet, adjacent_id );
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::unset_polyhedron_adjacent(
        const PolyhedronFacet& polyhedron_facet )
    {
        check_polyhedron_facet(
            solid_mesh_, polyhedron_facet, "unset_polyhedron_adjacent" );
        // Writes NO_ID on this side only. A neighbour that points back keeps its link.
        do_set_polyhedron_adjacent( polyhedron_facet, NO_ID );
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::compute_polyhedron_adjacencies()
    {
        // Sorting the facets by their vertices puts the uses of each vertex
        // triple next to each other: deterministic and without hashing.
        std::vector< FacetKey > keys;
        // Reserves four keys per polyhedron, the tetrahedron count. The size_t cast keeps the
        // product from overflowing index_t.
        keys.reserve( static_cast< std::size_t >( solid_mesh_.nb_polyhedra() ) * 4 );
        for( index_t p = 0; p < solid_mesh_.nb_polyhedra(); p++ )
        {
            for( local_index_t f = 0; f < solid_mesh_.nb_polyhedron_facets( p ); f++ )
            {
                const PolyhedronFacet facet{ p, f };
                // Every facet is reset first, so any facet not paired below ends with no
                // neighbour.
                do_set_polyhedron_adjacent( facet, NO_ID );
                const auto vertices = solid_mesh_.polyhedron_facet_vertices( facet );
                // Only triangular facets are accepted, since a key holds exactly three vertices.
                ORVANE_EXCEPTION( vertices.size() == 3,
                    "[SolidMeshBuilder::compute_polyhedron_adjacencies] Only "
                    "triangular facets are supported" );
                keys.push_back( make_key( vertices, facet ) );
            }
        }
        // After sorting, equal triples are contiguous and ordered by polyhedron, then by local
        // facet.
        std::sort( keys.begin(), keys.end(), key_less );
        std::size_t begin{ 0 };
        while( begin < keys.size() )
        {
            auto end = begin + 1;
            // Extends end over every key with the same triple as keys[begin], so [begin, end) is
            // one group.
            while( end < keys.size() && keys[end].same_vertices( keys[begin] ) )
            {
                end++;
            }
            // Only a pair of facets facing each other is linked: a border, a
            // non-manifold triple or two facets with the same orientation
            // stay unset.
            if( end - begin == 2 && keys[begin].odd != keys[begin + 1].odd
                && keys[begin].facet.polyhedron_id
                       != keys[begin + 1].facet.polyhedron_id )
            {
                do_set_polyhedron_adjacent(
                    keys[begin].facet, keys[begin + 1].facet.polyhedron_id );
                do_set_polyhedron_adjacent(
                    keys[begin + 1].facet, keys[begin].facet.polyhedron_id );
            }
            begin = end;
        }
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::compute_polyhedron_adjacencies(
        absl::Span< const index_t > polyhedra )
    {
        // Captured once and used to ignore stored adjacent indices that no longer name a
        // polyhedron.
        const auto nb_polyhedra = solid_mesh_.nb_polyhedra();
        // Candidates: the listed polyhedra, their current neighbours (even
        // when linked one way or stale: an edit that replaces a polyhedron
        // keeps the old links on it) and the polyhedra around their
        // vertices.
        std::vector< index_t > candidates;
        std::vector< index_t > vertices;
        for( const auto polyhedron : polyhedra )
        {
            candidates.push_back( polyhedron );
            for( local_index_t f = 0;
                 f < solid_mesh_.nb_polyhedron_facets( polyhedron ); f++ )
            {
                const auto adjacent =
                    solid_mesh_.polyhedron_adjacent( { polyhedron, f } );
                // Only a stored neighbour below the polyhedron count becomes a candidate.
                if( adjacent && adjacent.value() < nb_polyhedra )
                {
                    candidates.push_back( adjacent.value() );
                }
            }
            for( const auto vertex : solid_mesh_.polyhedron_vertices( polyhedron ) )
            {
                vertices.push_back( vertex );
            }
        }
        // Sorting and uniquing means each shared vertex's surrounding polyhedra are fetched only
        // once.
        std::sort( vertices.begin(), vertices.end() );
        vertices.erase(
            std::unique( vertices.begin(), vertices.end() ), vertices.end() );
        for( const auto vertex : vertices )
        {
            for( const auto& around : solid_mesh_.polyhedra_around_vertex( vertex ) )
            {
                candidates.push_back( around.polyhedron_id );
            }
        }
        // Removes duplicate candidates so that each facet gets exactly one key.
        std::sort( candidates.begin(), candidates.end() );
        candidates.erase(
            std::unique( candidates.begin(), candidates.end() ), candidates.end() );

        std::vector< FacetKey > keys;
        for( const auto candidate : candidates )
        {
            for( local_index_t f = 0;
                 f < solid_mesh_.nb_polyhedron_facets( candidate ); f++ )
            {
                const PolyhedronFacet facet{ candidate, f };
                keys.push_back( make_key(
                    solid_mesh_.polyhedron_facet_vertices( facet ), facet ) );
            }
        }
        // Sorted with the same order as the global pass, which the lower_bound below relies on.
        std::sort( keys.begin(), keys.end(), key_less );

        for( const auto polyhedron : polyhedra )
        {
            for( local_index_t f = 0;
                 f < solid_mesh_.nb_polyhedron_facets( polyhedron ); f++ )
            {
                const PolyhedronFacet facet{ polyhedron, f };
                const auto key = make_key(
                    solid_mesh_.polyhedron_facet_vertices( facet ), facet );
                // The facets with the same vertices, in increasing polyhedron
                // order: the last facing one is the newest.
                auto first = std::lower_bound( keys.begin(), keys.end(),
                    FacetKey{ key.vertices, false, { 0, 0 } }, key_less );
                std::optional< PolyhedronFacet > best;
                // Scans the whole group. Each facing facet of another polyhedron overwrites best,
                // so the highest-numbered such polyhedron wins.
                for( ; first != keys.end() && first->same_vertices( key ); first++ )
                {
                    if( first->facet.polyhedron_id != polyhedron
                        && first->odd != key.odd )
                    {
                        best = first->facet;
                    }
                }
                if( best )
                {
                    do_set_polyhedron_adjacent( facet, best->polyhedron_id );
                    // Links both sides, overriding whatever the chosen facet stored before.
                    do_set_polyhedron_adjacent( best.value(), polyhedron );
                }
                else
                {
                    // No facing facet among the candidates, so this side becomes a border.
                    // Neighbours that still point here are not changed.
                    do_set_polyhedron_adjacent( facet, NO_ID );
                }
            }
        }
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::associate_polyhedron_vertex_to_vertex(
        const PolyhedronVertex& polyhedron_vertex, index_t vertex_id )
    {
        // Only records which polyhedron corner represents the vertex. The polyhedron's vertex list
        // is not changed.
        check_vertex( solid_mesh_, vertex_id, "associate_polyhedron_vertex_to_vertex" );
        check_polyhedron_vertex(
            solid_mesh_, polyhedron_vertex, "associate_polyhedron_vertex_to_vertex" );
        do_associate_polyhedron_vertex_to_vertex( polyhedron_vertex, vertex_id );
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::disassociate_polyhedron_vertex_to_vertex(
        index_t vertex_id )
    {
        check_vertex(
            solid_mesh_, vertex_id, "disassociate_polyhedron_vertex_to_vertex" );
        // An empty PolyhedronVertex clears the vertex's association.
        do_associate_polyhedron_vertex_to_vertex( {}, vertex_id );
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::reset_polyhedra_around_vertex(
        index_t /*unused*/ )
    {
    }

    template < index_t dimension >
    std::vector< index_t > SolidMeshBuilder< dimension >::delete_polyhedra(
        const std::vector< bool >& to_delete )
    {
        // Exactly one flag per polyhedron is required before any mapping is built.
        ORVANE_EXCEPTION( to_delete.size() == solid_mesh_.nb_polyhedra(),
            "[SolidMeshBuilder::delete_polyhedra] The number of flags (",
            to_delete.size(), ") differs from the number of polyhedra (",
            solid_mesh_.nb_polyhedra(), ")" );
        // Built before the early return, so a call with no flags set still returns the mapping and
        // changes nothing else.
        auto old2new = detail::mapping_after_deletion( to_delete );
        if( std::find( to_delete.begin(), to_delete.end(), true )
            == to_delete.end() )
        {
            return old2new;
        }
        // Renumber the associations; those of deleted polyhedra are redone
        // from the remaining polyhedra below.
        const auto nb_vertices = solid_mesh_.nb_vertices();
        std::vector< bool > to_reassociate( nb_vertices, false );
        bool any_reassociation{ false };
        for( index_t v = 0; v < nb_vertices; v++ )
        {
            // Each vertex stores at most one polyhedron corner. Vertices with none are skipped.
            const auto stored = solid_mesh_.polyhedron_around_vertex( v );
            if( !stored )
            {
                continue;
            }
            // A stored index at or beyond the mapping's size is handled like a deleted polyhedron.
            const auto new_polyhedron = stored->polyhedron_id < old2new.size()
                                            ? old2new[stored->polyhedron_id]
                                            : NO_ID;
            if( new_polyhedron == NO_ID )
            {
                // Cleared now and marked, so the rescan after deletion can pick a surviving corner
                // for it.
                do_associate_polyhedron_vertex_to_vertex( {}, v );
                to_reassociate[v] = true;
                any_reassociation = true;
            }
            else if( new_polyhedron != stored->polyhedron_id )
            {
                // The local corner index is kept; only the polyhedron index is renumbered.
                do_associate_polyhedron_vertex_to_vertex(
                    { new_polyhedron, stored->vertex_id }, v );
            }
        }
        // Associations are renumbered before the polyhedra are removed. The attributes are then
        // trimmed with the same flags so they stay aligned with the polyhedra.
        do_delete_polyhedra( to_delete, old2new );
        solid_mesh_.polyhedron_attribute_manager().delete_elements( to_delete );
        if( any_reassociation )
        {
            // Runs over the surviving polyhedra in order. A marked vertex takes its first corner
            // found, and a vertex with no remaining polyhedron stays unassociated.
            for( index_t p = 0; p < solid_mesh_.nb_polyhedra(); p++ )
            {
                for( local_index_t v = 0;
                     v < solid_mesh_.nb_polyhedron_vertices( p ); v++ )
                {
                    const auto vertex = solid_mesh_.polyhedron_vertex( { p, v } );
                    if( vertex != NO_ID && to_reassociate[vertex] )
                    {
                        do_associate_polyhedron_vertex_to_vertex( { p, v }, vertex );
                        // Unmarking means later corners of the same vertex do not replace the
                        // association just set.
                        to_reassociate[vertex] = false;
                    }
                }
            }
        }
        return old2new;
    }

    template < index_t dimension >
    OldToNew SolidMeshBuilder< dimension >::delete_isolated_vertices()
    {
        const auto nb_vertices = solid_mesh_.nb_vertices();
        // Flags vertices that at least one polyhedron corner refers to.
        std::vector< bool > used( nb_vertices, false );
        for( index_t p = 0; p < solid_mesh_.nb_polyhedra(); p++ )
        {
            for( local_index_t v = 0; v < solid_mesh_.nb_polyhedron_vertices( p );
                 v++ )
            {
                const auto vertex = solid_mesh_.polyhedron_vertex( { p, v } );
                // Corners holding NO_ID or an out-of-range index mark nothing.
                if( vertex == NO_ID || vertex >= nb_vertices )
                {
                    continue;
                }
                if( !used[vertex] && solid_mesh_.is_vertex_isolated( vertex ) )
                {
                    // Still used but not associated: attach it again rather
                    // than delete a vertex that a polyhedron refers to.
                    do_associate_polyhedron_vertex_to_vertex( { p, v }, vertex );
                }
                used[vertex] = true;
            }
        }
        std::vector< bool > to_delete( nb_vertices, false );
        for( index_t v = 0; v < nb_vertices; v++ )
        {
            // A vertex is removed only if no polyhedron refers to it and it is isolated.
            to_delete[v] = !used[v] && solid_mesh_.is_vertex_isolated( v );
        }
        // Deletion and renumbering are done by the vertex-set base, which returns the old-to-new
        // mapping.
        return this->delete_vertices( to_delete );
    }

    template < index_t dimension >
    SolidEdgesBuilder< dimension > SolidMeshBuilder< dimension >::edges_builder()
    {
        // The edge table exists only once edges are enabled, and it is dereferenced below.
        ORVANE_EXCEPTION( solid_mesh_.are_edges_enabled(),
            "[SolidMeshBuilder::edges_builder] Edges should be enabled before "
            "editing them" );
        const auto& solid = solid_mesh_;
        // The callback reads the solid by reference each time it runs, reporting which edges some
        // polyhedron still uses.
        return SolidEdgesBuilder< dimension >{ *solid_mesh_.edges_storage(),
            [&solid]( const Edges& edges ) {
                return used_edges( solid, edges );
            } };
    }

    template < index_t dimension >
    SolidFacetsBuilder< dimension > SolidMeshBuilder< dimension >::facets_builder()
    {
        ORVANE_EXCEPTION( solid_mesh_.are_facets_enabled(),
            "[SolidMeshBuilder::facets_builder] Facets should be enabled "
            "before editing them" );
        // The facets builder also gets the solid, which it keeps alongside the facet table.
        return SolidFacetsBuilder< dimension >{ *solid_mesh_.facets_storage(),
            solid_mesh_ };
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::copy( const SolidMesh< dimension >& solid )
    {
        // Copying a mesh onto itself does nothing. Otherwise the reset tables below would be
        // rebuilt from the same mesh.
        if( &solid == &solid_mesh_ )
        {
            return;
        }
        this->copy_vertex_set( solid );
        do_copy_polyhedra( solid );
        solid_mesh_.polyhedron_attribute_manager().copy(
            solid.polyhedron_attribute_manager() );
        // The old table is dropped and the new one is filled before it is moved in, so the result
        // matches the source: enabled only if the source enables it.
        solid_mesh_.edges_storage().reset();
        if( solid.are_edges_enabled() )
        {
            auto table = std::make_unique< SolidEdges< dimension > >();
            SolidEdgesBuilder< dimension >{ *table }.copy( solid.edges() );
            solid_mesh_.edges_storage() = std::move( table );
        }
        solid_mesh_.facets_storage().reset();
        if( solid.are_facets_enabled() )
        {
            auto table = std::make_unique< SolidFacets< dimension > >();
            // The new facets are tied to this solid, not to the source.
            SolidFacetsBuilder< dimension >{ *table, solid_mesh_ }.copy(
                solid.facets() );
            solid_mesh_.facets_storage() = std::move( table );
        }
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::restore(
        const SolidMesh< dimension >& snapshot )
    {
        // Restoring needs a different mesh with the same tables enabled, because each enabled
        // table is restored in place.
        ORVANE_EXCEPTION( &snapshot != &solid_mesh_
                              && snapshot.are_edges_enabled()
                                     == solid_mesh_.are_edges_enabled()
                              && snapshot.are_facets_enabled()
                                     == solid_mesh_.are_facets_enabled(),
            "[SolidMeshBuilder::restore] The snapshot is not a copy of the "
            "solid" );
        // Same order as copy: vertex set, polyhedra, attributes, then the enabled tables.
        this->restore_vertex_set( snapshot );
        do_copy_polyhedra( snapshot );
        solid_mesh_.polyhedron_attribute_manager().restore(
            snapshot.polyhedron_attribute_manager() );
        if( solid_mesh_.are_edges_enabled() )
        {
            SolidEdgesBuilder< dimension >{ *solid_mesh_.edges_storage() }
                .restore( snapshot.edges() );
        }
        if( solid_mesh_.are_facets_enabled() )
        {
            SolidFacetsBuilder< dimension >{ *solid_mesh_.facets_storage(),
                solid_mesh_ }
                .restore( snapshot.facets() );
        }
    }

    namespace
    {
        /// Calls step( part ) on each part of the solid with an undo log of
        /// its own: the polyhedron attributes and the builders of the
        /// enabled tables.
        template < index_t dimension, typename Step >
        void for_each_undo_log( SolidMesh< dimension >& solid,
            SolidMeshBuilder< dimension >& builder,
            const Step& step )
        {
            // Attributes come first, then edges and facets. The builders are made only for enabled
            // tables, since edges_builder and facets_builder fail otherwise.
            step( solid.polyhedron_attribute_manager() );
            if( solid.are_edges_enabled() )
            {
                auto edges = builder.edges_builder();
                step( edges );
            }
            if( solid.are_facets_enabled() )
            {
                auto facets = builder.facets_builder();
                step( facets );
            }
        }
    } // namespace

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::start_undo_log()
    {
        // The base hook throws, so a solid kind that does not override it fails before any other
        // part starts logging.
        do_start_undo_log();
        this->start_vertex_set_undo_log();
        for_each_undo_log( solid_mesh_, *this, []( auto& part ) {
            part.start_undo_log();
        } );
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::undo_changes()
    {
        // Undo follows the same order as starting: polyhedra, vertex set, attributes, then the
        // enabled tables.
        do_undo_changes();
        this->undo_vertex_set_changes();
        for_each_undo_log( solid_mesh_, *this, []( auto& part ) {
            part.undo_changes();
        } );
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::stop_undo_log()
    {
        // The base hook does nothing, so stopping succeeds even where no log could be started.
        do_stop_undo_log();
        this->stop_vertex_set_undo_log();
        for_each_undo_log( solid_mesh_, *this, []( auto& part ) {
            part.stop_undo_log();
        } );
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::do_start_undo_log()
    {
        throw OpenOrvaneException{ "[SolidMeshBuilder::start_undo_log] The ",
            solid_mesh_.impl_name().get(), " solid keeps no undo log" };
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::do_undo_changes()
    {
        throw OpenOrvaneException{ "[SolidMeshBuilder::undo_changes] The ",
            solid_mesh_.impl_name().get(), " solid keeps no undo log" };
    }

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::do_stop_undo_log() {}

    template < index_t dimension >
    void SolidMeshBuilder< dimension >::register_new_polyhedron(
        index_t polyhedron_id )
    {
        // Grows the attribute storage to the new polyhedron count before anything reads attributes
        // of the new index.
        solid_mesh_.polyhedron_attribute_manager().resize(
            solid_mesh_.nb_polyhedra() );
        for( local_index_t v = 0;
             v < solid_mesh_.nb_polyhedron_vertices( polyhedron_id ); v++ )
        {
            const PolyhedronVertex polyhedron_vertex{ polyhedron_id, v };
            // Each corner becomes its vertex's association, replacing any earlier one for that
            // vertex.
            do_associate_polyhedron_vertex_to_vertex(
                polyhedron_vertex, solid_mesh_.polyhedron_vertex( polyhedron_vertex ) );
        }
        auto& edges = solid_mesh_.edges_storage();
        auto& facets = solid_mesh_.facets_storage();
        // With neither table enabled, registration ends after the attributes and associations.
        if( !edges && !facets )
        {
            return;
        }
        absl::InlinedVector< PolyhedronFacet, 4 > all_facets;
        for( local_index_t f = 0;
             f < solid_mesh_.nb_polyhedron_facets( polyhedron_id ); f++ )
        {
            const PolyhedronFacet facet{ polyhedron_id, f };
            if( facets )
            {
                // Every facet of the new polyhedron is registered, not only those holding a given
                // vertex as in set_polyhedron_vertex.
                facets_builder().find_or_create_facet(
                    solid_mesh_.polyhedron_facet_vertices( facet ) );
            }
            all_facets.push_back( facet );
        }
        if( edges )
        {
            EdgesBuilder builder{ *edges };
            // Edges shared by several facets are created once, in first-seen order.
            create_facet_edges( solid_mesh_, builder, all_facets );
        }
    }

    // Only the three-dimensional builder is compiled from this file.
    template class SolidMeshBuilder< 3 >;
} // namespace orvane
