/*
 * Answers the neighbourhood queries of a solid mesh: the polyhedra and vertices around a vertex,
 * the polyhedra around an edge, border tests, and finding a facet or facet edge from its vertices.
 * Every vertex query starts from the polyhedron stored for the vertex and spreads breadth-first
 * across facet adjacencies. Every edge query turns around the edge by crossing, in each
 * polyhedron, the other one of its two facets that hold the edge. When the flat tetrahedra vertex
 * and adjacency arrays are present, the walks read them directly at four entries per tetrahedron;
 * otherwise they go through the generic facet accessors. Walks stop on adjacencies that do not
 * lead back to the vertex or edge, so broken adjacency data shortens a result instead of looping.
 */
#include <openorvane/mesh/solid_mesh.hpp>

#include <algorithm>
#include <array>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <openorvane/basic/exception.hpp>

// The topological walks of a solid mesh: around a vertex, around an edge,
// and the lookups of facets and facet edges from vertices that rely on them.

namespace
{
    using namespace orvane;

    /// A set of polyhedron indices that stays a small open-addressing table
    /// while small: the fans around vertices and edges usually hold a few
    /// dozen cells, and every cell of a fan is looked up about three times.
    class VisitedPolyhedra
    {
    public:
        // NO_ID marks a free slot, so NO_ID itself cannot be stored; the callers only insert ids
        // already checked to be below the polyhedron count.
        VisitedPolyhedra()
        {
            small_.fill( NO_ID );
        }

        /// Inserts the polyhedron; false when it was already there.
        bool insert( index_t polyhedron_id )
        {
            // Once the hash set has been filled it holds every inserted id, and the small table is
            // no longer read.
            if( !large_.empty() )
            {
                return large_.insert( polyhedron_id ).second;
            }
            // The starting slot comes from the high bits of the product; with SHIFT at 25, a
            // 32-bit product gives a slot in 0..127.
            auto slot = ( polyhedron_id * 0x9E3779B1U ) >> SHIFT;
            // Linear probing. The small table holds at most 65 ids before the switch, so a free
            // slot is always reached.
            while( small_[slot] != NO_ID )
            {
                if( small_[slot] == polyhedron_id )
                {
                    return false;
                }
                // Wrapping with a mask works only because SLOTS is a power of two.
                slot = ( slot + 1 ) & ( SLOTS - 1 );
            }
            small_[slot] = polyhedron_id;
            // The 65th insertion copies all 65 stored ids, the new one included, into the hash
            // set. Later inserts go only there.
            if( ++nb_small_ > SMALL_SIZE )
            {
                for( const auto stored : small_ )
                {
                    if( stored != NO_ID )
                    {
                        large_.insert( stored );
                    }
                }
            }
            return true;
        }

    private:
        // The number of ids the small table takes before moving to the hash set.
        static constexpr std::size_t SMALL_SIZE = 64;
        // Twice the small size keeps the table at most half full.
        static constexpr index_t SLOTS = 128;
        // Keeps 7 bits of the hashed id, one per bit of the 128 slots.
        static constexpr unsigned SHIFT = 32 - 7;
        std::array< index_t, SLOTS > small_;
        // Counts the ids written to the small table, so it knows when to switch.
        std::size_t nb_small_{ 0 };
        // Empty until the switch. It decides which of the two stores insert uses.
        absl::flat_hash_set< index_t > large_;
    };

    /// True when the facet holds the polyhedron's local vertex.
    template < index_t dimension >
    bool facet_holds_vertex( const SolidMesh< dimension >& mesh,
        const PolyhedronFacet& facet,
        local_index_t vertex_id )
    {
        // Here vertex_id is a local index in the facet's polyhedron, compared with the local ids
        // the facet lists. Example: facet 0 of a tetrahedron listing locals 1, 2, 3 holds local 2
        // but not local 0.
        const auto nb_facet_vertices = mesh.nb_polyhedron_facet_vertices( facet );
        for( local_index_t v = 0; v < nb_facet_vertices; v++ )
        {
            if( mesh.polyhedron_facet_vertex_id( { facet, v } ).vertex_id == vertex_id )
            {
                return true;
            }
        }
        return false;
    }

    /// The first polyhedron around the edge's first vertex that also holds
    /// its second vertex, if any.
    ///
    /// The polyhedra around the first vertex are walked as
    /// polyhedra_around_vertex walks them, in the same order, and the walk
    /// stops at the first one holding the second vertex instead of
    /// gathering the whole fan first.
    template < index_t dimension >
    std::optional< index_t > polyhedron_holding_edge(
        const SolidMesh< dimension >& mesh, const EdgeVertices& edge_vertices )
    {
        // The predicate checks only the second end, because every entry of the walk already holds
        // the first. If the first end is isolated, the walk is empty and nullopt is returned.
        const auto found = mesh.find_polyhedron_around_vertex( edge_vertices[0],
            [&mesh, &edge_vertices]( const PolyhedronVertex& polyhedron_vertex ) {
                return mesh
                    .vertex_in_polyhedron(
                        polyhedron_vertex.polyhedron_id, edge_vertices[1] )
                    .has_value();
            } );
        if( found )
        {
            return found->polyhedron_id;
        }
        return std::nullopt;
    }
} // namespace

namespace orvane
{
    // Appends the fan of the vertex to result in breadth-first order and returns true as soon as
    // stop accepts an entry, which is then result.back(). It returns false after the whole fan is
    // gathered, or at once with nothing added for an isolated vertex. Callers pass an empty
    // result.
    template < index_t dimension >
    template < typename Stop >
    bool SolidMesh< dimension >::walk_polyhedra_around_vertex( index_t vertex_id,
        PolyhedraAroundVertex& result,
        const Stop& stop ) const
    {
        // The stored association is the seed. An id at or above the polyhedron count, as for an
        // isolated vertex, ends the walk with nothing added.
        const auto first = get_polyhedron_around_vertex( vertex_id );
        const auto nb = nb_polyhedra();
        if( first.polyhedron_id >= nb )
        {
            return false;
        }
        VisitedPolyhedra visited;
        // The seed is marked visited before any neighbour is read, so adjacencies leading back to
        // it are not queued again.
        visited.insert( first.polyhedron_id );
        result.push_back( first );
        // The seed is offered to stop like every later entry, so find_polyhedron_around_vertex can
        // return it.
        if( stop( first ) )
        {
            return true;
        }
        // The result doubles as the breadth-first queue.
        for( std::size_t next = 0; next < result.size(); next++ )
        {
            // Copied rather than referenced, because the appends below can reallocate result and
            // leave a reference dangling.
            const auto current = result[next];
            // The fast path needs both arrays: adjacencies to move and vertices to find the local
            // index in the neighbour.
            if( tetrahedra_adjacents_ != nullptr && tetrahedra_vertices_ != nullptr )
            {
                // Facet f of a tetrahedron holds every local vertex but f.
                const auto* adjacents = tetrahedra_adjacents_->data()
                                        + 4 * std::size_t{ current.polyhedron_id };
                for( local_index_t f = 0; f < 4; f++ )
                {
                    const auto adjacent = adjacents[f];
                    // The facet numbered like the current local vertex is the one that misses it,
                    // so it is skipped. Neighbours are marked visited even when they turn out not
                    // to hold the vertex, so they are not checked again.
                    if( f == current.vertex_id || adjacent >= nb
                        || !visited.insert( adjacent ) )
                    {
                        continue;
                    }
                    const auto* vertices = tetrahedra_vertices_->data()
                                           + 4 * std::size_t{ adjacent };
                    // The first local slot that holds the vertex becomes the neighbour's
                    // PolyhedronVertex.
                    for( local_index_t v = 0; v < 4; v++ )
                    {
                        if( vertices[v] == vertex_id )
                        {
                            result.emplace_back( adjacent, v );
                            if( stop( result.back() ) )
                            {
                                return true;
                            }
                            // Only one entry per neighbour is added, even if the vertex appeared
                            // twice in it.
                            break;
                        }
                    }
                }
                // Skips the generic code for tetrahedra.
                continue;
            }
            // Generic path: only facets listing the current local vertex can lead to another
            // polyhedron around the vertex.
            const auto nb_facets = read_nb_facets( current.polyhedron_id );
            for( local_index_t f = 0; f < nb_facets; f++ )
            {
                const PolyhedronFacet facet{ current.polyhedron_id, f };
                const auto nb_facet_vertices =
                    read_nb_facet_vertices( facet );
                bool holds{ false };
                // The scan ends at the first match.
                for( local_index_t v = 0; v < nb_facet_vertices && !holds; v++ )
                {
                    holds = read_facet_vertex_id( { facet, v } )
                            == current.vertex_id;
                }
                if( !holds )
                {
                    continue;
                }
                const auto adjacent = read_adjacent( facet );
                // Ids at or above the count count as no neighbour. A neighbour seen before is not
                // queued twice.
                if( adjacent >= nb || !visited.insert( adjacent ) )
                {
                    continue;
                }
                // An adjacency that does not lead to the vertex is not
                // followed: it cannot belong to this vertex's cells.
                if( const auto local = vertex_in_polyhedron( adjacent, vertex_id ) )
                {
                    // The local index comes from vertex_in_polyhedron, so it is the neighbour's
                    // first slot holding the vertex.
                    result.emplace_back( adjacent, local.value() );
                    if( stop( result.back() ) )
                    {
                        return true;
                    }
                }
            }
        }
        // The whole fan was gathered without stop accepting anything.
        return false;
    }

    template < index_t dimension >
    PolyhedraAroundVertex SolidMesh< dimension >::polyhedra_around_vertex(
        index_t vertex_id ) const
    {
        PolyhedraAroundVertex result;
        // A stop that never accepts makes the walk gather the whole fan.
        walk_polyhedra_around_vertex(
            vertex_id, result, []( const PolyhedronVertex& ) { return false; } );
        return result;
    }

    template < index_t dimension >
    std::optional< PolyhedronVertex >
        SolidMesh< dimension >::find_polyhedron_around_vertex( index_t vertex_id,
            absl::FunctionRef< bool( const PolyhedronVertex& ) > predicate ) const
    {
        PolyhedraAroundVertex walked;
        // The walk returns true only after appending the accepted entry, so back() is the match.
        if( walk_polyhedra_around_vertex( vertex_id, walked, predicate ) )
        {
            return walked.back();
        }
        return std::nullopt;
    }

    template < index_t dimension >
    VerticesAroundVertex SolidMesh< dimension >::vertices_around_vertex(
        index_t vertex_id ) const
    {
        // Gathers the vertices linked to the vertex by a facet edge in any polyhedron around it,
        // in order of first discovery, each once.
        VerticesAroundVertex result;
        for( const auto& polyhedron_vertex : polyhedra_around_vertex( vertex_id ) )
        {
            const auto polyhedron = polyhedron_vertex.polyhedron_id;
            // The local vertices joined to the vertex by an edge of one of the
            // polyhedron's facets (every polyhedron edge is a facet edge).
            absl::InlinedVector< bool, 8 > joined(
                nb_polyhedron_vertices( polyhedron ), false );
            for( local_index_t f = 0; f < nb_polyhedron_facets( polyhedron ); f++ )
            {
                const PolyhedronFacet facet{ polyhedron, f };
                const auto nb_facet_vertices =
                    read_nb_facet_vertices( facet );
                for( local_index_t v = 0; v < nb_facet_vertices; v++ )
                {
                    if( read_facet_vertex_id( { facet, v } )
                        != polyhedron_vertex.vertex_id )
                    {
                        continue;
                    }
                    // In a facet cycle, the neighbours are the next and previous slots. Example: a
                    // triangle with the vertex at v = 0 gives next = 1 and previous = (0 + 3 - 1)
                    // % 3 = 2.
                    const auto next = static_cast< local_index_t >(
                        ( v + 1 ) % nb_facet_vertices );
                    const auto previous = static_cast< local_index_t >(
                        ( v + nb_facet_vertices - 1 ) % nb_facet_vertices );
                    joined[read_facet_vertex_id( { facet, next } )] = true;
                    joined[read_facet_vertex_id( { facet, previous } )] =
                        true;
                }
            }
            // Iterates local indices of the polyhedron, so a vertex shared by several facets of it
            // is added once.
            for( local_index_t v = 0; v < joined.size(); v++ )
            {
                if( !joined[v] )
                {
                    continue;
                }
                const auto other = read_vertex( { polyhedron, v } );
                // A linear search keeps the order of first discovery. Its cost grows with the
                // square of the number of neighbours.
                if( std::find( result.begin(), result.end(), other ) == result.end() )
                {
                    result.push_back( other );
                }
            }
        }
        return result;
    }

    template < index_t dimension >
    std::optional< local_index_t > SolidMesh< dimension >::vertex_in_polyhedron(
        index_t polyhedron_id, index_t vertex_id ) const
    {
        // Tetrahedra are read straight from the flat array, four ids per tetrahedron. The product
        // is computed in std::size_t rather than index_t.
        if( tetrahedra_vertices_ != nullptr )
        {
            const auto* first =
                tetrahedra_vertices_->data() + 4 * std::size_t{ polyhedron_id };
            for( local_index_t v = 0; v < 4; v++ )
            {
                if( first[v] == vertex_id )
                {
                    return v;
                }
            }
            return std::nullopt;
        }
        // Generic path: returns the lowest local index holding the vertex, or nullopt.
        const auto nb_vertices = nb_polyhedron_vertices( polyhedron_id );
        for( local_index_t v = 0; v < nb_vertices; v++ )
        {
            if( read_vertex( { polyhedron_id, v } ) == vertex_id )
            {
                return v;
            }
        }
        return std::nullopt;
    }

    template < index_t dimension >
    std::optional< std::array< local_index_t, 2 > >
        SolidMesh< dimension >::edge_vertices_in_polyhedron(
            index_t polyhedron_id, const EdgeVertices& edge_vertices ) const
    {
        // The second end is looked up only if the first is found. If both ends are the same
        // vertex, the two local indices are equal.
        const auto first = vertex_in_polyhedron( polyhedron_id, edge_vertices[0] );
        if( !first )
        {
            return std::nullopt;
        }
        const auto second =
            vertex_in_polyhedron( polyhedron_id, edge_vertices[1] );
        if( !second )
        {
            return std::nullopt;
        }
        return std::array< local_index_t, 2 >{ first.value(), second.value() };
    }

    // Turns around the edge using the flat tetrahedra arrays. It returns false with result
    // unchanged when the first tetrahedron does not hold each end exactly once. It returns false
    // with result cleared when a tetrahedron met holds an end twice, and true otherwise.
    template < index_t dimension >
    bool SolidMesh< dimension >::walk_tetrahedra_around_edge(
        const EdgeVertices& edge_vertices,
        index_t first_polyhedron,
        PolyhedraAroundEdge& result ) const
    {
        // The general walk below, on the declared tetrahedra storage. In a
        // tetrahedron holding the edge, let k < l be the local vertices that
        // are not its ends: its edge facets are those opposite k and l
        // (facet f is opposite local vertex f), the smaller first, and the
        // facet opposite k has l as its third vertex, and conversely.
        const auto* vertices = tetrahedra_vertices_->data();
        const auto* adjacents = tetrahedra_adjacents_->data();
        // The count comes from the stored array, not from nb_polyhedra().
        const auto nb = static_cast< index_t >( tetrahedra_vertices_->size() / 4 );
        // edge: each end held once. not_edge: an end missing. repeated_end: an end held twice,
        // which this walk cannot turn around.
        enum struct Holds
        {
            edge,
            not_edge,
            repeated_end
        };
        // Whether the tetrahedron holds each end once, and then its two
        // other local vertices in increasing order.
        const auto others = [vertices, &edge_vertices]( index_t tetrahedron,
                                std::array< local_index_t, 2 >& locals ) {
            const auto* corners = vertices + 4 * std::size_t{ tetrahedron };
            local_index_t nb_first{ 0 };
            local_index_t nb_second{ 0 };
            local_index_t nb_others{ 0 };
            for( local_index_t v = 0; v < 4; v++ )
            {
                if( corners[v] == edge_vertices[0] )
                {
                    nb_first++;
                }
                else if( corners[v] == edge_vertices[1] )
                {
                    nb_second++;
                }
                else
                {
                    // The modulo keeps a third non-end vertex in bounds. locals is only read for
                    // Holds::edge, where exactly two are written, in increasing order because v
                    // increases.
                    locals[nb_others++ % 2] = v;
                }
            }
            // A repeated end takes precedence, so those tetrahedra send the query to the generic
            // walk.
            if( nb_first > 1 || nb_second > 1 )
            {
                return Holds::repeated_end;
            }
            return nb_first == 1 && nb_second == 1 ? Holds::edge : Holds::not_edge;
        };
        // closed: the walk came back to the first tetrahedron. stopped: it reached a border or an
        // inconsistent adjacency. unsupported: a tetrahedron held an end twice.
        enum struct Walked
        {
            closed,
            stopped,
            unsupported
        };
        // third is taken by value and updated at each step to the vertex the next tetrahedron must
        // share through the facet just crossed.
        const auto walk = [&]( local_index_t crossed_facet, index_t third ) {
            auto tetrahedron = first_polyhedron;
            auto facet = crossed_facet;
            while( true )
            {
                // The neighbour across facet `facet` of the current tetrahedron.
                const auto next = adjacents[4 * std::size_t{ tetrahedron } + facet];
                if( next >= nb )
                {
                    return Walked::stopped;
                }
                // Reaching the first tetrahedron means the edge is surrounded on all sides.
                if( next == result.front() )
                {
                    return Walked::closed;
                }
                // result holds the first tetrahedron and those met so far in either direction, so
                // the search also rejects re-entering the other side's cells.
                if( std::find( result.begin(), result.end(), next ) != result.end() )
                {
                    // Inconsistent adjacency: stop rather than loop.
                    return Walked::stopped;
                }
                std::array< local_index_t, 2 > locals;
                const auto holds = others( next, locals );
                // Leads to clearing result so the caller falls back to the generic walk.
                if( holds == Holds::repeated_end )
                {
                    return Walked::unsupported;
                }
                if( holds == Holds::not_edge )
                {
                    return Walked::stopped;
                }
                // Enter `next` through its edge facet that holds the
                // crossed facet's third vertex, and leave through the other.
                const auto* corners = vertices + 4 * std::size_t{ next };
                // By the rule above, facet locals[0] has the corner at locals[1] as its third
                // vertex, and the reverse.
                const auto first_third = corners[locals[1]];
                const auto second_third = corners[locals[0]];
                if( first_third != third && second_third != third )
                {
                    return Walked::stopped;
                }
                result.push_back( next );
                tetrahedron = next;
                // Example: ends at locals 0 and 2, so locals = {1, 3}. If third equals corner 3,
                // the walk entered through facet 1, leaves through facet 3, and the new third is
                // corner 1.
                if( first_third == third )
                {
                    facet = locals[1];
                    third = second_third;
                }
                else
                {
                    facet = locals[0];
                    third = first_third;
                }
            }
        };
        std::array< local_index_t, 2 > first_locals;
        // result is still empty here, so a false return leaves nothing to clear.
        if( others( first_polyhedron, first_locals ) != Holds::edge )
        {
            return false;
        }
        const auto* first_corners = vertices + 4 * std::size_t{ first_polyhedron };
        result.push_back( first_polyhedron );
        // The first direction crosses the facet opposite k, whose third vertex is the corner at l.
        auto walked = walk( first_locals[0], first_corners[first_locals[1]] );
        // The other direction is walked only when the first reached a border. A closed ring
        // already holds the whole fan.
        if( walked == Walked::stopped )
        {
            walked = walk( first_locals[1], first_corners[first_locals[0]] );
        }
        if( walked == Walked::unsupported )
        {
            // Cleared so the generic walk in polyhedra_around_edge starts from an empty list.
            result.clear();
            return false;
        }
        return true;
    }

    template < index_t dimension >
    PolyhedraAroundEdge SolidMesh< dimension >::polyhedra_around_edge(
        const EdgeVertices& edge_vertices, index_t first_polyhedron ) const
    {
        // Empty when the start polyhedron is out of range or does not hold both ends.
        PolyhedraAroundEdge result;
        if( first_polyhedron >= nb_polyhedra()
            || !edge_vertices_in_polyhedron( first_polyhedron, edge_vertices ) )
        {
            return result;
        }
        // The fast path fails only on a repeated edge end, and then the generic walk below redoes
        // the query.
        if( tetrahedra_vertices_ != nullptr && tetrahedra_adjacents_ != nullptr
            && walk_tetrahedra_around_edge( edge_vertices, first_polyhedron, result ) )
        {
            return result;
        }
        // The two facets of a polyhedron that hold the edge, the one opposite
        // the non-edge vertex of smaller local index first. Crossing one of
        // them and then always the other one of the next polyhedron turns
        // around the edge in one direction.
        const auto edge_facets = [this, &edge_vertices]( index_t polyhedron ) {
            return edge_incident_facets( polyhedron, edge_vertices );
        };
        // The first facet vertex that is not an end of the edge.
        const auto other_vertex = [this, &edge_vertices](
                                      const PolyhedronFacet& facet ) {
            const auto nb_facet_vertices =
                read_nb_facet_vertices( facet );
            for( local_index_t v = 0; v < nb_facet_vertices; v++ )
            {
                const auto vertex = read_vertex( { facet.polyhedron_id,
                    read_facet_vertex_id( { facet, v } ) } );
                if( vertex != edge_vertices[0] && vertex != edge_vertices[1] )
                {
                    return vertex;
                }
            }
            return NO_ID;
        };
        // Walks from the start through `crossed_facet` and appends the
        // polyhedra met; returns true when the walk closed back on the start.
        const auto nb = nb_polyhedra();
        // Same stepping as the tetrahedra walk, but facets are found with edge_incident_facets and
        // third vertices are read through the facet accessors.
        const auto walk = [this, nb, &edge_facets, &edge_vertices, &other_vertex,
                              &result](
                              index_t start, local_index_t crossed_facet ) {
            PolyhedronFacet facet{ start, crossed_facet };
            // The crossed facet's third vertex; for every later facet it is
            // known from the step that chose the facet.
            auto third = other_vertex( facet );
            while( true )
            {
                // Ids at or above the count count as no neighbour, ending this direction.
                const auto next = read_adjacent( facet );
                if( next >= nb )
                {
                    return false;
                }
                if( next == result.front() )
                {
                    return true;
                }
                // A neighbour that does not hold both ends also ends the walk, so a wrong
                // adjacency cannot drift away from the edge.
                if( std::find( result.begin(), result.end(), next ) != result.end()
                    || !edge_vertices_in_polyhedron( next, edge_vertices ) )
                {
                    // Inconsistent adjacency: stop rather than loop.
                    return false;
                }
                // Enter `next` through its edge facet that holds the crossed
                // facet's third vertex, and leave through the other one.
                const auto next_facets = edge_facets( next );
                // edge_incident_facets throws if `next` does not have two facets holding both
                // ends.
                const auto first_third = other_vertex( next_facets[0] );
                const auto second_third = other_vertex( next_facets[1] );
                if( first_third != third && second_third != third )
                {
                    return false;
                }
                result.push_back( next );
                if( first_third == third )
                {
                    facet = next_facets[1];
                    third = second_third;
                }
                else
                {
                    facet = next_facets[0];
                    third = first_third;
                }
            }
        };
        result.push_back( first_polyhedron );
        const auto first_facets = edge_facets( first_polyhedron );
        // A true return means the ring closed and the result is complete.
        if( walk( first_polyhedron, first_facets[0].facet_id ) )
        {
            return result;
        }
        // Cells found this way are appended after those of the first direction. Around a border
        // edge the list is therefore not in turning order across the start polyhedron.
        walk( first_polyhedron, first_facets[1].facet_id );
        return result;
    }

    template < index_t dimension >
    PolyhedraAroundEdge SolidMesh< dimension >::polyhedra_around_edge(
        const EdgeVertices& edge_vertices ) const
    {
        // The start is the first polyhedron holding the edge in the breadth-first walk around its
        // first end. Empty if none holds it.
        if( const auto first = polyhedron_holding_edge( *this, edge_vertices ) )
        {
            return polyhedra_around_edge( edge_vertices, first.value() );
        }
        return {};
    }

    template < index_t dimension >
    PolyhedraAroundEdge SolidMesh< dimension >::polyhedra_around_edge(
        const PolyhedronFacetEdge& polyhedron_facet_edge ) const
    {
        // Starts the walk from the polyhedron that owns the facet edge.
        return polyhedra_around_edge(
            polyhedron_facet_edge_vertices( polyhedron_facet_edge ),
            polyhedron_facet_edge.polyhedron_facet.polyhedron_id );
    }

    template < index_t dimension >
    bool SolidMesh< dimension >::is_edge_on_border(
        const EdgeVertices& edge_vertices, index_t first_polyhedron ) const
    {
        // Gathers the whole fan first, then tests both edge facets of each cell. Any facet
        // reported on border makes the edge a border edge.
        for( const auto polyhedron :
            polyhedra_around_edge( edge_vertices, first_polyhedron ) )
        {
            for( const auto& facet :
                edge_incident_facets( polyhedron, edge_vertices ) )
            {
                if( is_polyhedron_facet_on_border( facet ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    template < index_t dimension >
    bool SolidMesh< dimension >::is_edge_on_border(
        const EdgeVertices& edge_vertices ) const
    {
        // An edge held by no polyhedron reachable from its first end is reported as not on the
        // border.
        if( const auto first = polyhedron_holding_edge( *this, edge_vertices ) )
        {
            return is_edge_on_border( edge_vertices, first.value() );
        }
        return false;
    }

    template < index_t dimension >
    bool SolidMesh< dimension >::is_vertex_on_border( index_t vertex_id ) const
    {
        // Stops at the first polyhedron around the vertex with a border facet holding the vertex.
        // An isolated vertex gives false.
        return find_polyhedron_around_vertex( vertex_id,
            [this]( const PolyhedronVertex& polyhedron_vertex ) {
                const auto polyhedron = polyhedron_vertex.polyhedron_id;
                if( tetrahedra_adjacents_ != nullptr )
                {
                    // Facet f of a tetrahedron holds every local vertex but f.
                    const auto* adjacents =
                        tetrahedra_adjacents_->data() + 4 * std::size_t{ polyhedron };
                    for( local_index_t f = 0; f < 4; f++ )
                    {
                        // For tetrahedra, the facet numbered like the vertex's local index misses
                        // the vertex, so it is skipped. Only an adjacency equal to NO_ID counts as
                        // border here.
                        if( f != polyhedron_vertex.vertex_id && adjacents[f] == NO_ID )
                        {
                            return true;
                        }
                    }
                    return false;
                }
                // Generic path: the facet must be on the border and hold the vertex's local index.
                for( local_index_t f = 0; f < nb_polyhedron_facets( polyhedron );
                     f++ )
                {
                    const PolyhedronFacet facet{ polyhedron, f };
                    if( is_polyhedron_facet_on_border( facet )
                        && facet_holds_vertex(
                            *this, facet, polyhedron_vertex.vertex_id ) )
                    {
                        return true;
                    }
                }
                return false;
            } )
            .has_value();
    }

    template < index_t dimension >
    std::optional< PolyhedronFacet >
        SolidMesh< dimension >::polyhedron_facet_from_vertices(
            const PolyhedronFacetVertices& vertices ) const
    {
        // An empty list has no first vertex to start the search from.
        if( vertices.empty() )
        {
            return std::nullopt;
        }
        // Sorting both lists compares vertex sets, so the facet's orientation and starting vertex
        // do not matter.
        auto sorted = vertices;
        std::sort( sorted.begin(), sorted.end() );
        std::optional< PolyhedronFacet > result;
        // Only polyhedra reachable around the first listed vertex are searched. The first matching
        // facet in walk order is kept.
        find_polyhedron_around_vertex( vertices[0],
            [this, &sorted, &result]( const PolyhedronVertex& polyhedron_vertex ) {
                const auto polyhedron = polyhedron_vertex.polyhedron_id;
                for( local_index_t f = 0; f < nb_polyhedron_facets( polyhedron );
                     f++ )
                {
                    const PolyhedronFacet facet{ polyhedron, f };
                    // Facets with a different vertex count are rejected before copying and
                    // sorting.
                    if( read_nb_facet_vertices( facet ) != sorted.size() )
                    {
                        continue;
                    }
                    auto facet_vertices = polyhedron_facet_vertices( facet );
                    std::sort( facet_vertices.begin(), facet_vertices.end() );
                    if( facet_vertices == sorted )
                    {
                        result = facet;
                        return true;
                    }
                }
                return false;
            } );
        return result;
    }

    template < index_t dimension >
    std::optional< PolyhedronFacetEdge >
        SolidMesh< dimension >::polyhedron_facet_edge_from_vertices(
            const EdgeVertices& edge_vertices ) const
    {
        std::optional< PolyhedronFacetEdge > result;
        // Searches the polyhedra around the first end and returns the first facet edge found in
        // walk order.
        find_polyhedron_around_vertex( edge_vertices[0],
            [this, &edge_vertices, &result](
                const PolyhedronVertex& polyhedron_vertex ) {
                const auto polyhedron = polyhedron_vertex.polyhedron_id;
                for( local_index_t f = 0; f < nb_polyhedron_facets( polyhedron );
                     f++ )
                {
                    const PolyhedronFacet facet{ polyhedron, f };
                    const auto nb_facet_vertices =
                        read_nb_facet_vertices( facet );
                    for( local_index_t e = 0; e < nb_facet_vertices; e++ )
                    {
                        const PolyhedronFacetEdge facet_edge{ facet, e };
                        // The pair is compared as given, so a facet edge listing the ends in the
                        // other order does not match.
                        if( polyhedron_facet_edge_vertices( facet_edge )
                            == edge_vertices )
                        {
                            result = facet_edge;
                            return true;
                        }
                    }
                }
                return false;
            } );
        return result;
    }

    template < index_t dimension >
    std::array< PolyhedronFacet, 2 >
        SolidMesh< dimension >::opposite_edge_incident_facets(
            index_t polyhedron_id, const EdgeVertices& edge_vertices ) const
    {
        // For each end e, returns the first facet that misses end e but holds the other end.
        // Example: in a tetrahedron with the edge at locals 0 and 1, end 0 gives facet 0 and end 1
        // gives facet 1. Throws if the polyhedron lacks an end or no such facet exists.
        const auto locals =
            edge_vertices_in_polyhedron( polyhedron_id, edge_vertices );
        ORVANE_EXCEPTION( locals.has_value(),
            "[SolidMesh::opposite_edge_incident_facets] The polyhedron ",
            polyhedron_id, " does not hold the edge (", edge_vertices[0], ", ",
            edge_vertices[1], ")" );
        // Facet f of a tetrahedron is the one opposite local vertex f, so the
        // facets that miss one end of the edge hold the opposite edge.
        std::array< PolyhedronFacet, 2 > result;
        // result[0] pairs with edge_vertices[0] and result[1] with edge_vertices[1].
        for( const auto e : { 0, 1 } )
        {
            bool found{ false };
            for( local_index_t f = 0; f < nb_polyhedron_facets( polyhedron_id );
                 f++ )
            {
                const PolyhedronFacet facet{ polyhedron_id, f };
                const auto nb_facet_vertices =
                    read_nb_facet_vertices( facet );
                bool holds_end{ false };
                bool holds_other_end{ false };
                for( local_index_t v = 0; v < nb_facet_vertices; v++ )
                {
                    const auto local =
                        read_facet_vertex_id( { facet, v } );
                    holds_end = holds_end || local == locals.value()[e];
                    holds_other_end =
                        holds_other_end || local == locals.value()[1 - e];
                }
                // A facet holding both ends, or neither, is not taken.
                if( !holds_end && holds_other_end )
                {
                    result[e] = facet;
                    found = true;
                    break;
                }
            }
            ORVANE_EXCEPTION( found,
                "[SolidMesh::opposite_edge_incident_facets] No facet misses "
                "the edge end ",
                edge_vertices[e] );
        }
        return result;
    }

    template < index_t dimension >
    std::array< PolyhedronFacet, 2 > SolidMesh< dimension >::edge_incident_facets(
        index_t polyhedron_id, const EdgeVertices& edge_vertices ) const
    {
        const auto locals =
            edge_vertices_in_polyhedron( polyhedron_id, edge_vertices );
        ORVANE_EXCEPTION( locals.has_value(),
            "[SolidMesh::edge_incident_facets] The polyhedron ", polyhedron_id,
            " does not hold the edge (", edge_vertices[0], ", ",
            edge_vertices[1], ")" );
        std::array< PolyhedronFacet, 2 > result;
        local_index_t count{ 0 };
        // The shortcut needs distinct local ends. Equal ones, from an edge whose ends are the same
        // vertex, take the generic scan instead.
        if( tetrahedra_vertices_ != nullptr
            && locals.value()[0] != locals.value()[1] )
        {
            // The facets of a tetrahedron that hold both ends are those
            // opposite its two other vertices.
            for( local_index_t f = 0; f < 4; f++ )
            {
                // Example: ends at locals 1 and 3 give facets 0 and 2, in increasing order.
                if( f != locals.value()[0] && f != locals.value()[1] )
                {
                    result[count++] = PolyhedronFacet{ polyhedron_id, f };
                }
            }
            return result;
        }
        // Takes the first two facets, in index order, that list two edge ends, and stops scanning
        // once both are found.
        for( local_index_t f = 0;
             f < nb_polyhedron_facets( polyhedron_id ) && count < 2; f++ )
        {
            const PolyhedronFacet facet{ polyhedron_id, f };
            const auto nb_facet_vertices = read_nb_facet_vertices( facet );
            local_index_t nb_ends{ 0 };
            for( local_index_t v = 0; v < nb_facet_vertices; v++ )
            {
                const auto local = read_facet_vertex_id( { facet, v } );
                if( local == locals.value()[0] || local == locals.value()[1] )
                {
                    nb_ends++;
                }
            }
            // Counts slots, not distinct ends, so a facet listing one end twice is also taken.
            if( nb_ends == 2 )
            {
                result[count++] = facet;
            }
        }
        // Thrown when fewer than two facets hold the edge.
        ORVANE_EXCEPTION( count == 2,
            "[SolidMesh::edge_incident_facets] The edge (", edge_vertices[0],
            ", ", edge_vertices[1], ") is not on two facets of polyhedron ",
            polyhedron_id );
        return result;
    }

    // Only the three-dimensional solid is instantiated. The private walks are instantiated through
    // the members listed here that call them.
    template PolyhedraAroundVertex SolidMesh< 3 >::polyhedra_around_vertex(
        index_t ) const;
    template std::optional< PolyhedronVertex >
        SolidMesh< 3 >::find_polyhedron_around_vertex( index_t,
            absl::FunctionRef< bool( const PolyhedronVertex& ) > ) const;
    template VerticesAroundVertex SolidMesh< 3 >::vertices_around_vertex(
        index_t ) const;
    template std::optional< local_index_t > SolidMesh< 3 >::vertex_in_polyhedron(
        index_t, index_t ) const;
    template std::optional< std::array< local_index_t, 2 > >
        SolidMesh< 3 >::edge_vertices_in_polyhedron(
            index_t, const EdgeVertices& ) const;
    template PolyhedraAroundEdge SolidMesh< 3 >::polyhedra_around_edge(
        const EdgeVertices&, index_t ) const;
    template PolyhedraAroundEdge SolidMesh< 3 >::polyhedra_around_edge(
        const EdgeVertices& ) const;
    template PolyhedraAroundEdge SolidMesh< 3 >::polyhedra_around_edge(
        const PolyhedronFacetEdge& ) const;
    template bool SolidMesh< 3 >::is_edge_on_border(
        const EdgeVertices&, index_t ) const;
    template bool SolidMesh< 3 >::is_edge_on_border( const EdgeVertices& ) const;
    template bool SolidMesh< 3 >::is_vertex_on_border( index_t ) const;
    template std::optional< PolyhedronFacet >
        SolidMesh< 3 >::polyhedron_facet_from_vertices(
            const PolyhedronFacetVertices& ) const;
    template std::optional< PolyhedronFacetEdge >
        SolidMesh< 3 >::polyhedron_facet_edge_from_vertices(
            const EdgeVertices& ) const;
    template std::array< PolyhedronFacet, 2 >
        SolidMesh< 3 >::opposite_edge_incident_facets(
            index_t, const EdgeVertices& ) const;
    template std::array< PolyhedronFacet, 2 >
        SolidMesh< 3 >::edge_incident_facets( index_t, const EdgeVertices& ) const;
} // namespace orvane
