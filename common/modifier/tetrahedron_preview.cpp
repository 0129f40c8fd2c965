/*
 * Works out, without changing the solid, the tetrahedra that a local edit would create (splitting
 * a tetrahedron, facet or edge, moving or collapsing a vertex, swapping a facet or an edge), and
 * checks whether that result is acceptable. Split and move previews copy an existing tetrahedron
 * and replace one corner's point. Edge swaps first order the vertices around the edge with
 * RingWalk, then check that the ring matches the surrounding tetrahedra. They then fan new
 * tetrahedra out from a chosen apex. Validity means every new tetrahedron has strictly positive
 * volume, and edge swaps must also keep the border and create no edge that already exists.
 */
#include <common/modifier/tetrahedron_preview.hpp>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <ranges>
#include <utility>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/predicates.hpp>

namespace
{
    using orvane::EdgeVertices;
    using orvane::index_t;
    using orvane::local_index_t;

    /// The vertices of the polyhedron other than the edge's ends, in the
    /// polyhedron's local order.
    absl::InlinedVector< index_t, 4 > other_vertices(
        const orvane::TetrahedralSolid< 3 >& solid,
        index_t polyhedron,
        const EdgeVertices& edge_vertices )
    {
        // Returns two vertices when the polyhedron holds both edge ends, and all four when it
        // holds neither; callers that need exactly two check the size themselves.
        absl::InlinedVector< index_t, 4 > result;
        for( const auto vertex : solid.polyhedron_vertices( polyhedron ) )
        {
            if( vertex != edge_vertices[0] && vertex != edge_vertices[1] )
            {
                result.push_back( vertex );
            }
        }
        return result;
    }

    /// For an edge swap whose ring is open (an edge on the border), true
    /// when the swap keeps the solid's volume and border. Whatever the apex,
    /// the new tetrahedra trade the two border facets through the edge,
    /// (d0, d1, first) and (d0, d1, last) for the ring's two ends, for
    /// (d0, first, last) and (d1, first, last): they cover the old
    /// tetrahedra plus the tetrahedron (d0, d1, last, first), or minus it
    /// when it turns the other way. So the swap keeps the solid only when
    /// that tetrahedron is flat. A closed ring always keeps it.
    bool keeps_border( const orvane::TetrahedralSolid< 3 >& solid,
        const EdgeVertices& edge_vertices,
        const orvane::SwapEdgePreview& swap )
    {
        const auto& ring = swap.ring;
        const auto& polyhedra = swap.preview.polyhedra;
        // A complete closed ring has one segment, and so one old polyhedron, per vertex; an open
        // ring has one fewer. Equal sizes therefore mean the ring is closed.
        if( polyhedra.size() == ring.size() )
        {
            return true;
        }
        // The ring is complete, so its ends are the two ring vertices that
        // a single old tetrahedron holds.
        absl::FixedArray< std::uint8_t, 64 > uses( ring.size(), 0 );
        // Counts how many old tetrahedra hold each ring vertex. In an open ring [p,q,r] held by
        // tetrahedra {p,q} and {q,r}, the counts are 1,2,1, so p and r are the ends.
        for( const auto polyhedron : polyhedra )
        {
            for( const auto vertex :
                other_vertices( solid, polyhedron, edge_vertices ) )
            {
                const auto found = std::find( ring.begin(), ring.end(), vertex );
                if( found != ring.end() )
                {
                    uses[static_cast< std::size_t >( found - ring.begin() )]++;
                }
            }
        }
        std::array< index_t, 2 > ends{ orvane::NO_ID, orvane::NO_ID };
        std::size_t nb_ends{ 0 };
        for( std::size_t i = 0; i < ring.size(); i++ )
        {
            if( uses[i] == 1 )
            {
                // A third vertex used only once means the segments do not form a single open path.
                if( nb_ends == 2 )
                {
                    return false;
                }
                ends[nb_ends++] = ring[i];
            }
        }
        // A path needs exactly two ends; fewer means the counts do not describe an open ring.
        if( nb_ends != 2 )
        {
            return false;
        }
        return orvane::tetrahedron_volume_sign(
                   orvane::Tetrahedron{ solid.point( edge_vertices[0] ),
                       solid.point( edge_vertices[1] ), solid.point( ends[0] ),
                       solid.point( ends[1] ) } )
               == orvane::SIDE::zero;
    }

    // Builds a copy of the polyhedron's tetrahedron with one local corner moved to the point; the
    // solid itself is not modified.
    orvane::Tetrahedron moved_tetrahedron(
        const orvane::TetrahedralSolid< 3 >& solid,
        const orvane::PolyhedronVertex& polyhedron_vertex,
        const orvane::Point< 3 >& point )
    {
        auto tetrahedron = solid.tetrahedron( polyhedron_vertex.polyhedron_id );
        tetrahedron.set_point( polyhedron_vertex.vertex_id, point );
        return tetrahedron;
    }

    // Only a strictly positive volume passes, so flat tetrahedra count as invalid just like
    // inverted ones.
    bool is_positive( const orvane::Tetrahedron& tetrahedron )
    {
        return orvane::tetrahedron_volume_sign( tetrahedron )
               == orvane::SIDE::positive;
    }

    /// The ring under construction: a double-ended queue of vertices.
    class RingWalk
    {
    public:
        // Names which side of the deque a polyhedron is attached to.
        enum struct End
        {
            front,
            back
        };

        // Keeps a reference to the solid, so the walk must not outlive it.
        RingWalk( const orvane::TetrahedralSolid< 3 >& solid,
            const EdgeVertices& edge_vertices )
            : solid_( solid ), edge_vertices_( edge_vertices )
        {
        }

        // Starts the ring with one polyhedron's two non-edge vertices; every later vertex is
        // pushed onto one of these ends.
        void seed( index_t front, index_t back )
        {
            ring_.push_back( front );
            ring_.push_back( back );
        }

        /// The end of the ring that one of the polyhedron's vertices equals
        /// (the back is compared first, vertex by vertex).
        std::optional< End > touches( index_t polyhedron ) const
        {
            // Returns on the first matching vertex in the polyhedron's local order; for each
            // vertex the back is tested before the front.
            for( const auto vertex :
                other_vertices( solid_, polyhedron, edge_vertices_ ) )
            {
                if( vertex == ring_.back() )
                {
                    return End::back;
                }
                if( vertex == ring_.front() )
                {
                    return End::front;
                }
            }
            return std::nullopt;
        }

        /// Pushes onto the end the polyhedron's other vertex when one of its
        /// vertices is the vertex at that end.
        bool extend( End end, index_t polyhedron )
        {
            // Attaches a polyhedron only when it shares the vertex currently at that end.
            // Otherwise the ring is left unchanged and false is returned.
            const auto end_vertex =
                end == End::front ? ring_.front() : ring_.back();
            const auto others =
                other_vertices( solid_, polyhedron, edge_vertices_ );
            if( std::find( others.begin(), others.end(), end_vertex )
                == others.end() )
            {
                return false;
            }
            // With the usual two non-edge vertices, this picks the one that is not the end vertex;
            // if there are more, the last such vertex wins.
            std::optional< index_t > pushed;
            for( const auto vertex : others )
            {
                if( vertex != end_vertex )
                {
                    pushed = vertex;
                }
            }
            // A polyhedron whose only non-edge vertex is the end vertex adds nothing and is
            // reported as a failure.
            if( !pushed )
            {
                return false;
            }
            if( end == End::front )
            {
                ring_.push_front( pushed.value() );
            }
            else
            {
                ring_.push_back( pushed.value() );
            }
            return true;
        }

        static End opposite( End end )
        {
            return end == End::front ? End::back : End::front;
        }

        // When the walk comes back to its starting vertex, that vertex appears at both ends. The
        // duplicate is dropped and the ring is marked closed; for example, [a,b,c,a] becomes
        // [a,b,c], closed.
        orvane::VerticesAroundEdge result()
        {
            bool closed{ false };
            if( ring_.size() > 1 && ring_.front() == ring_.back() )
            {
                closed = true;
                ring_.pop_back();
            }
            orvane::VerticesAroundEdge vertices{ ring_.size() };
            vertices.closed = closed;
            std::copy( ring_.begin(), ring_.end(), vertices.vertices.begin() );
            return vertices;
        }

    private:
        const orvane::TetrahedralSolid< 3 >& solid_;
        EdgeVertices edge_vertices_;
        std::deque< index_t > ring_;
    };
} // namespace

namespace orvane
{
    // Replaces each of the four corners in turn with the point. Entry v is the tetrahedron whose
    // local vertex v moved.
    std::array< Tetrahedron, 4 > tetrahedra_after_split_tetrahedron(
        const TetrahedralSolid< 3 >& solid,
        index_t polyhedron,
        const Point< 3 >& point )
    {
        std::array< Tetrahedron, 4 > result;
        for( const local_index_t v : { 0, 1, 2, 3 } )
        {
            result[v] = moved_tetrahedron( solid, { polyhedron, v }, point );
        }
        return result;
    }

    // Three tetrahedra for a border facet, six when a neighbour shares the facet; each preview
    // records the polyhedron it replaces.
    TetrahedronPreviews tetrahedra_after_split_facet(
        const TetrahedralSolid< 3 >& solid,
        const PolyhedronFacet& facet,
        const Point< 3 >& point )
    {
        const auto adjacent = solid.polyhedron_adjacent_facet( facet );
        TetrahedronPreviews result( adjacent ? 6 : 3 );
        const auto fill = [&]( const PolyhedronFacet& side, std::size_t first ) {
            // The local indices (facet_id + k) % 4 are the three corners other than facet_id. For
            // facet_id 2 they are 3, 0 and 1, so the corner opposite the facet is never moved.
            for( const local_index_t k : { 1, 2, 3 } )
            {
                const auto vertex =
                    static_cast< local_index_t >( ( side.facet_id + k ) % 4 );
                result[first + k - 1] = { moved_tetrahedron(
                                              solid, { side.polyhedron_id, vertex },
                                              point ),
                    side.polyhedron_id };
            }
        };
        fill( facet, 0 );
        if( adjacent )
        {
            fill( adjacent.value(), 3 );
        }
        return result;
    }

    // Each polyhedron around the edge yields two tetrahedra, at positions 2i and 2i+1, one with
    // each edge end moved to the point.
    TetrahedronPreviews tetrahedra_after_split_edge(
        const TetrahedralSolid< 3 >& solid,
        const PolyhedraAroundEdge& polyhedra,
        const EdgeVertices& edge_vertices,
        const Point< 3 >& point )
    {
        TetrahedronPreviews result( 2 * polyhedra.size() );
        std::size_t position{ 0 };
        for( const auto polyhedron : polyhedra )
        {
            for( const auto end : edge_vertices )
            {
                // Requires every listed polyhedron to hold both edge ends; value() throws
                // otherwise.
                const auto local =
                    solid.vertex_in_polyhedron( polyhedron, end ).value();
                result[position++] = { moved_tetrahedron(
                                           solid, { polyhedron, local }, point ),
                    polyhedron };
            }
        }
        return result;
    }

    // Only the polyhedra around the vertex change shape, so the preview holds one moved
    // tetrahedron per polyhedron around it.
    TetrahedronPreviews tetrahedra_after_move_vertex(
        const TetrahedralSolid< 3 >& solid,
        index_t vertex,
        const Point< 3 >& point )
    {
        const auto around = solid.polyhedra_around_vertex( vertex );
        TetrahedronPreviews result( around.size() );
        for( const auto i : std::views::iota( std::size_t{ 0 }, around.size() ) )
        {
            result[i] = { moved_tetrahedron( solid, around[i], point ),
                around[i].polyhedron_id };
        }
        return result;
    }

    // Keeps the polyhedra that hold exactly one edge end; those holding both are dropped by the
    // detail helper.
    PolyhedraAroundEdgeVertices polyhedra_around_edge_vertices(
        const TetrahedralSolid< 3 >& solid, const EdgeVertices& edge_vertices )
    {
        return detail::polyhedra_around_edge_vertices(
            { solid.polyhedra_around_vertex( edge_vertices[0] ),
                solid.polyhedra_around_vertex( edge_vertices[1] ) } );
    }

    // Moves, in each listed polyhedron, the local vertex named in the entry to the point; entries
    // keep their order.
    TetrahedronPreviews tetrahedra_with_moved_vertices(
        const TetrahedralSolid< 3 >& solid,
        const PolyhedraAroundEdgeVertices& polyhedron_vertices,
        const Point< 3 >& point )
    {
        TetrahedronPreviews result( polyhedron_vertices.size() );
        for( const auto i :
            std::views::iota( std::size_t{ 0 }, polyhedron_vertices.size() ) )
        {
            result[i] = { moved_tetrahedron( solid, polyhedron_vertices[i], point ),
                polyhedron_vertices[i].polyhedron_id };
        }
        return result;
    }

    // kept_end is 0 or 1, and the other end is removed. Polyhedra that hold both ends are dropped.
    // Those holding only the removed end get that corner moved onto the kept vertex's point.
    // Polyhedra around the kept vertex keep their geometry, so they are not previewed.
    TetrahedronPreviews tetrahedra_after_collapse_onto_vertex(
        const TetrahedralSolid< 3 >& solid,
        const EdgeVertices& edge_vertices,
        local_index_t kept_end )
    {
        const auto kept = edge_vertices[kept_end];
        const auto removed = edge_vertices[1 - kept_end];
        const auto around_kept = solid.polyhedra_around_vertex( kept );
        PolyhedraAroundEdgeVertices moved;
        for( const auto& polyhedron_vertex :
            solid.polyhedra_around_vertex( removed ) )
        {
            // A polyhedron around the removed vertex that also holds the kept vertex contains the
            // edge itself.
            const auto holds_kept = std::any_of( around_kept.begin(),
                around_kept.end(), [&]( const PolyhedronVertex& other ) {
                    return other.polyhedron_id
                           == polyhedron_vertex.polyhedron_id;
                } );
            if( !holds_kept )
            {
                moved.push_back( polyhedron_vertex );
            }
        }
        return tetrahedra_with_moved_vertices( solid, moved, solid.point( kept ) );
    }

    TetrahedraSwapPreview tetrahedra_after_swap_facet(
        const TetrahedralSolid< 3 >& solid, const PolyhedronFacet& facet )
    {
        const auto adjacent = solid.polyhedron_adjacent_facet( facet );
        // A border facet has no second tetrahedron to swap with.
        if( !adjacent )
        {
            throw OpenOrvaneException{
                "[SwapFacet] Facet should have an adjacent tetrahedron"
            };
        }
        // b is the corner of the first tetrahedron indexed by facet_id, and a is the matching
        // corner of the neighbour; the new tetrahedra join these two points.
        const auto& b = solid.point(
            solid.polyhedron_vertex( { facet.polyhedron_id, facet.facet_id } ) );
        const auto& a = solid.point( solid.polyhedron_vertex(
            { adjacent->polyhedron_id, adjacent->facet_id } ) );
        const auto facet_vertices = solid.polyhedron_facet_vertices( facet );
        // Two old tetrahedra become three; each new one pairs a and b with one side of the shared
        // triangle, taken cyclically as (0,1), (1,2), (2,0).
        TetrahedraSwapPreview result{ 3, 2 };
        for( const auto k : { 0, 1, 2 } )
        {
            result.tetrahedra[k] = Tetrahedron{ a, b,
                solid.point( facet_vertices[k] ),
                solid.point( facet_vertices[( k + 1 ) % 3] ) };
        }
        result.polyhedra[0] = facet.polyhedron_id;
        result.polyhedra[1] = adjacent->polyhedron_id;
        return result;
    }

    TetrahedraSwapPreview tetrahedra_after_swap_edge(
        const TetrahedralSolid< 3 >& solid,
        const PolyhedronFacetEdge& edge,
        index_t apex )
    {
        // Drops the ring and keeps only the tetrahedra and replaced polyhedra.
        return detail::swap_edge_preview( solid, edge, apex ).preview;
    }

    bool is_split_edge_valid( const TetrahedralSolid< 3 >& solid,
        const PolyhedronFacetEdge& edge,
        const Point< 3 >& point )
    {
        const auto edge_vertices = solid.polyhedron_facet_edge_vertices( edge );
        const auto polyhedra = solid.polyhedra_around_edge( edge );
        // The split is accepted only when all 2n new tetrahedra, two per polyhedron around the
        // edge, have strictly positive volume.
        return detail::are_tetrahedra_positive( tetrahedra_after_split_edge(
            solid, polyhedra, edge_vertices, point ) );
    }

    namespace detail
    {
        bool swap_edge_keeps_border( const TetrahedralSolid< 3 >& solid,
            const EdgeVertices& edge_vertices,
            const SwapEdgePreview& swap )
        {
            return keeps_border( solid, edge_vertices, swap );
        }
    } // namespace detail

    bool is_swap_edge_valid( const TetrahedralSolid< 3 >& solid,
        const PolyhedronFacetEdge& edge,
        index_t apex )
    {
        const auto swap = detail::swap_edge_preview( solid, edge, apex );
        // The emptiness test must come first: a refused preview has no tetrahedra, and the
        // positivity check would accept an empty list.
        if( swap.preview.tetrahedra.empty()
            || !detail::are_tetrahedra_positive( swap.preview )
            || !keeps_border(
                solid, solid.polyhedron_facet_edge_vertices( edge ), swap ) )
        {
            return false;
        }
        const auto& ring = swap.ring;
        const auto n = ring.size();
        if( n < 4 )
        {
            // A ring of three vertices creates no edge.
            return true;
        }
        // After rotation ring[0] is the apex. The fan adds the edges apex-ring[i] for i from 2 to
        // n-2, so with n = 5 it checks ring[2] and ring[3]. An edge that already joins those
        // vertices elsewhere would be duplicated.
        if( solid.are_edges_enabled() )
        {
            const auto& edges = solid.edges();
            for( std::size_t i = 2; i + 1 < n; i++ )
            {
                if( edges.edge_from_vertices( { ring[0], ring[i] } ) )
                {
                    return false;
                }
            }
            return true;
        }
        // Without an edge table, any tetrahedron around the apex that holds ring[i] shows that the
        // edge apex-ring[i] already exists.
        for( const auto& polyhedron_vertex :
            solid.polyhedra_around_vertex( ring[0] ) )
        {
            const auto vertices =
                solid.polyhedron_vertices( polyhedron_vertex.polyhedron_id );
            for( std::size_t i = 2; i + 1 < n; i++ )
            {
                if( std::find( vertices.begin(), vertices.end(), ring[i] )
                    != vertices.end() )
                {
                    return false;
                }
            }
        }
        return true;
    }

    VerticesAroundEdge ordered_vertices_around_edge(
        const TetrahedralSolid< 3 >& solid,
        const EdgeVertices& edge_vertices,
        const PolyhedraAroundEdge& polyhedra )
    {
        const auto n = polyhedra.size();
        // No polyhedron gives an empty ring.
        if( n == 0 )
        {
            return VerticesAroundEdge{ 0 };
        }
        // A single polyhedron gives its two non-edge vertices in local order, with no orientation
        // check.
        if( n == 1 )
        {
            const auto others =
                other_vertices( solid, polyhedra[0], edge_vertices );
            VerticesAroundEdge result{ others.size() };
            std::copy( others.begin(), others.end(), result.vertices.begin() );
            return result;
        }

        // The orientation of the ring follows the first non-degenerate
        // polyhedron, so that a degenerate start does not flip it.
        auto start = n - 1;
        // If every polyhedron is flat, the reference stays zero and the start stays at the last
        // polyhedron.
        auto reference = SIDE::zero;
        for( const auto i : std::views::iota( std::size_t{ 0 }, n ) )
        {
            const auto sign =
                tetrahedron_volume_sign( solid.tetrahedron( polyhedra[i] ) );
            if( sign != SIDE::zero )
            {
                start = i;
                reference = sign;
                break;
            }
        }
        const auto seed =
            other_vertices( solid, polyhedra[start], edge_vertices );
        auto front = seed.at( 0 );
        auto back = seed.at( 1 );
        const auto seed_sign = tetrahedron_volume_sign(
            Tetrahedron{ solid.point( edge_vertices[0] ),
                solid.point( edge_vertices[1] ), solid.point( front ),
                solid.point( back ) } );
        // Keeps the seed order when the seed tetrahedron (d0, d1, front, back) has the reference
        // sign. When the reference is zero, the order is kept only when the seed sign is negative.
        // For example, a positive reference with a negative seed swaps front and back.
        const auto keep =
            ( reference == SIDE::positive && seed_sign == SIDE::positive )
            || ( reference != SIDE::positive && seed_sign == SIDE::negative );
        if( !keep )
        {
            std::swap( front, back );
        }
        RingWalk walk{ solid, edge_vertices };
        walk.seed( front, back );

        // Walks the polyhedra cyclically from the start, so visited(0) is the seed polyhedron.
        const auto visited = [&]( std::size_t k ) {
            return polyhedra[( start + k ) % n];
        };
        // When the next polyhedron touches an end, the ring grows on that end for as long as the
        // polyhedra keep connecting. The remaining polyhedra are then tried on the opposite end.
        if( const auto end = walk.touches( visited( 1 ) ) )
        {
            std::size_t k{ 1 };
            while( k < n && walk.extend( end.value(), visited( k ) ) )
            {
                k++;
            }
            for( ; k < n; k++ )
            {
                // A polyhedron that does not share the current end vertex is skipped without
                // changing the ring.
                walk.extend( RingWalk::opposite( end.value() ), visited( k ) );
            }
        }
        else
        {
            // Otherwise the last polyhedron must touch an end; value() throws if it does not.
            // Every polyhedron is then tried once on that end.
            const auto last_end = walk.touches( visited( n - 1 ) ).value();
            for( std::size_t k = 1; k < n; k++ )
            {
                walk.extend( last_end, visited( k ) );
            }
        }
        return walk.result();
    }

    absl::InlinedVector< index_t, 10 > vertices_around_edge(
        const TetrahedralSolid< 3 >& solid,
        const EdgeVertices& edge_vertices,
        const PolyhedraAroundEdge& polyhedra )
    {
        // Returns the non-edge vertices of all the polyhedra without duplicates, in first-seen
        // order; unlike the ordered ring, no adjacency or orientation is worked out.
        absl::InlinedVector< index_t, 10 > result;
        for( const auto polyhedron : polyhedra )
        {
            for( const auto vertex :
                other_vertices( solid, polyhedron, edge_vertices ) )
            {
                if( std::find( result.begin(), result.end(), vertex )
                    == result.end() )
                {
                    result.push_back( vertex );
                }
            }
        }
        return result;
    }

    namespace detail
    {
        SwapEdgePreview swap_edge_preview( const TetrahedralSolid< 3 >& solid,
            const PolyhedronFacetEdge& edge,
            index_t apex )
        {
            const auto edge_vertices =
                solid.polyhedron_facet_edge_vertices( edge );
            const auto polyhedra = solid.polyhedra_around_edge( edge );
            const auto ring =
                ordered_vertices_around_edge( solid, edge_vertices, polyhedra );
            const auto& vertices = ring.vertices;
            const auto n = vertices.size();
            const auto apex_it =
                std::find( vertices.begin(), vertices.end(), apex );
            // An incomplete ring would leave the skipped polyhedra's space
            // unfilled once the whole star is replaced: refuse it.
            if( n < 3 || apex_it == vertices.end()
                || !is_ring_complete( solid, edge_vertices, polyhedra, ring ) )
            {
                // A refused swap keeps the unrotated ring but has no tetrahedra and no replaced
                // polyhedra.
                return SwapEdgePreview{ vertices, 0, 0 };
            }
            const auto apex_position =
                static_cast< std::size_t >( apex_it - vertices.begin() );
            // Rotates the ring so the apex comes first; for example, [p,q,a,r] with the apex at
            // index 2 becomes [a,r,p,q].
            absl::InlinedVector< index_t, 64 > rotated( n );
            for( const auto i : std::views::iota( std::size_t{ 0 }, n ) )
            {
                rotated[i] = vertices[( apex_position + i ) % n];
            }
            // The fan from the apex cuts the n-gon into n-2 triangles, and each triangle gives two
            // tetrahedra, one with d1 and one with d0. That makes 2n-4 new tetrahedra: two for n =
            // 3 and four for n = 4.
            SwapEdgePreview result{ rotated, 2 * n - 4, polyhedra.size() };
            const auto& d0 = solid.point( edge_vertices[0] );
            const auto& d1 = solid.point( edge_vertices[1] );
            const auto& a = solid.point( apex );
            for( std::size_t i = 2; i < n; i++ )
            {
                const auto& previous = solid.point( rotated[i - 1] );
                const auto& current = solid.point( rotated[i] );
                // Triangle (a, rotated[i-1], rotated[i]) fills slots 2(i-2) and 2(i-2)+1.
                result.preview.tetrahedra[2 * ( i - 2 )] =
                    Tetrahedron{ a, previous, current, d1 };
                result.preview.tetrahedra[2 * ( i - 2 ) + 1] =
                    Tetrahedron{ d0, a, previous, current };
            }
            // Every polyhedron around the edge is replaced.
            std::copy( polyhedra.begin(), polyhedra.end(),
                result.preview.polyhedra.begin() );
            return result;
        }

        bool is_ring_complete( const TetrahedralSolid< 3 >& solid,
            const EdgeVertices& edge_vertices,
            const PolyhedraAroundEdge& polyhedra,
            const VerticesAroundEdge& ring )
        {
            const auto& vertices = ring.vertices;
            const auto m = vertices.size();
            // A closed ring of m vertices has m segments and an open one has m-1; the zero test
            // stops m-1 from wrapping when the ring is empty.
            const auto nb_segments = ring.closed ? m : ( m == 0 ? 0 : m - 1 );
            if( nb_segments != polyhedra.size() )
            {
                return false;
            }
            // Sorting each pair lets the ring's segments be compared with the polyhedra's vertex
            // pairs regardless of direction.
            const auto sorted = []( index_t a, index_t b ) {
                return a < b ? std::array< index_t, 2 >{ a, b }
                             : std::array< index_t, 2 >{ b, a };
            };
            absl::InlinedVector< std::array< index_t, 2 >, 10 > segments;
            for( const auto i : std::views::iota( std::size_t{ 0 }, nb_segments ) )
            {
                // The modulo only wraps for a closed ring, where the last segment joins the final
                // vertex back to vertices[0].
                segments.push_back(
                    sorted( vertices[i], vertices[( i + 1 ) % m] ) );
            }
            absl::InlinedVector< std::array< index_t, 2 >, 10 > filled;
            for( const auto polyhedron : polyhedra )
            {
                const auto others =
                    other_vertices( solid, polyhedron, edge_vertices );
                // A polyhedron that does not hold both edge ends leaves more than two vertices, so
                // it cannot be a segment of the ring.
                if( others.size() != 2 )
                {
                    return false;
                }
                filled.push_back( sorted( others[0], others[1] ) );
            }
            // The segments and the polyhedra's pairs must match as multisets, so a missing, extra
            // or duplicated polyhedron makes the ring incomplete.
            std::sort( segments.begin(), segments.end() );
            std::sort( filled.begin(), filled.end() );
            return segments == filled;
        }

        PolyhedraAroundEdgeVertices polyhedra_around_edge_vertices(
            const std::array< PolyhedraAroundVertex, 2 >& around )
        {
            PolyhedraAroundEdgeVertices result;
            // Both ends are scanned, so the result lists the polyhedra around end 0 first, then
            // those around end 1.
            for( const auto end : { 0, 1 } )
            {
                const auto& other = around[1 - end];
                for( const auto& polyhedron_vertex : around[end] )
                {
                    const auto shared = std::any_of( other.begin(), other.end(),
                        [&]( const PolyhedronVertex& candidate ) {
                            return candidate.polyhedron_id
                                   == polyhedron_vertex.polyhedron_id;
                        } );
                    if( !shared )
                    {
                        result.push_back( polyhedron_vertex );
                    }
                }
            }
            return result;
        }

        // Returns the vertices adjacent to both a and b, in the order of b's neighbours, by a
        // linear search of a's neighbours for each one.
        std::vector< index_t > common_adjacent_vertices(
            const TetrahedralSolid< 3 >& solid, index_t a, index_t b )
        {
            const auto around_a = solid.vertices_around_vertex( a );
            std::vector< index_t > result;
            for( const auto vertex : solid.vertices_around_vertex( b ) )
            {
                if( std::find( around_a.begin(), around_a.end(), vertex )
                    != around_a.end() )
                {
                    result.push_back( vertex );
                }
            }
            return result;
        }

        // Any flat or negative tetrahedron fails the check; an empty list passes.
        bool are_tetrahedra_positive(
            absl::Span< const TetrahedronPreview > previews )
        {
            return std::all_of( previews.begin(), previews.end(),
                []( const TetrahedronPreview& preview ) {
                    return is_positive( preview.tetrahedron );
                } );
        }

        // Same strict test on the tetrahedra of a swap; an empty swap also passes.
        bool are_tetrahedra_positive( const TetrahedraSwapPreview& preview )
        {
            return std::all_of( preview.tetrahedra.begin(),
                preview.tetrahedra.end(), is_positive );
        }

        // Only records failures. Each non-positive tetrahedron is appended together with the
        // polyhedron it would replace. valid is set to false but never back to true, so the
        // caller's initial value stands when all are positive.
        void report_invalid_tetrahedra(
            absl::Span< const TetrahedronPreview > previews,
            SplitPreviewReport& report )
        {
            for( const auto& preview : previews )
            {
                if( !is_positive( preview.tetrahedron ) )
                {
                    report.valid = false;
                    report.invalid_elements.push_back( preview.tetrahedron );
                    report.replaced_elements.push_back( preview.polyhedron );
                }
            }
        }

        // Returns the first of the four local vertices whose point is inexactly equal to the given
        // point, or nullopt when none is.
        std::optional< local_index_t > polyhedron_vertex_at_point(
            const TetrahedralSolid< 3 >& solid,
            index_t polyhedron,
            const Point< 3 >& point )
        {
            for( const local_index_t v : { 0, 1, 2, 3 } )
            {
                if( solid.point( solid.polyhedron_vertex( { polyhedron, v } ) )
                        .inexact_equal( point ) )
                {
                    return v;
                }
            }
            return std::nullopt;
        }

        // Same search over the three local vertices of one facet; the result is a facet-local
        // index, not a polyhedron-local one.
        std::optional< local_index_t > polyhedron_facet_vertex_at_point(
            const TetrahedralSolid< 3 >& solid,
            const PolyhedronFacet& facet,
            const Point< 3 >& point )
        {
            for( const local_index_t v : { 0, 1, 2 } )
            {
                if( solid.point( solid.polyhedron_facet_vertex( { facet, v } ) )
                        .inexact_equal( point ) )
                {
                    return v;
                }
            }
            return std::nullopt;
        }
    } // namespace detail
} // namespace orvane
