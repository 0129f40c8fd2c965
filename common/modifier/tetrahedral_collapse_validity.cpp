#include <common/modifier/tetrahedral_collapse_validity.hpp>

#include <algorithm>
#include <cstdint>
#include <ranges>
#include <utility>

#include <absl/container/inlined_vector.h>

#include <common/modifier/tetrahedron_preview.hpp>

namespace
{
    enum struct BorderClass
    {
        both,
        first_only,
        second_only,
        neither
    };

    BorderClass border_class( const std::array< bool, 2 >& flags )
    {
        if( flags[0] )
        {
            return flags[1] ? BorderClass::both : BorderClass::first_only;
        }
        return flags[1] ? BorderClass::second_only : BorderClass::neither;
    }

    using namespace orvane;

    /// The tetrahedra around each end of an edge, walked once and shared by
    /// every part of the validity test.
    struct EdgeEndStars
    {
        EdgeEndStars( const TetrahedralSolid< 3 >& solid, const EdgeVertices& ends )
            : vertices( ends ),
              around{ solid.polyhedra_around_vertex( ends[0] ),
                  solid.polyhedra_around_vertex( ends[1] ) }
        {
        }

        EdgeEndStars( const EdgeVertices& ends,
            std::array< PolyhedraAroundVertex, 2 > stars )
            : vertices( ends ), around( std::move( stars ) )
        {
        }

        EdgeVertices vertices;
        std::array< PolyhedraAroundVertex, 2 > around;
    };

    using VertexList = absl::InlinedVector< index_t, 32 >;

    std::optional< EdgeBorderFacets > edge_border_facets(
        const TetrahedralSolid< 3 >& solid,
        const PolyhedronFacetEdge& edge,
        const EdgeEndStars& stars )
    {
        if( !detail::is_star_on_border( solid, stars.around[0] )
            && !detail::is_star_on_border( solid, stars.around[1] ) )
        {
            return std::nullopt;
        }
        const auto& edge_vertices = stars.vertices;
        const auto polyhedra = solid.polyhedra_around_edge( edge );
        EdgeBorderFacets result{ polyhedra.size() };
        for( const auto i : std::views::iota( std::size_t{ 0 }, polyhedra.size() ) )
        {
            for( const auto end : { 0, 1 } )
            {
                const auto local =
                    solid.vertex_in_polyhedron( polyhedra[i], edge_vertices[end] );
                result.flags[i][end] = solid.is_polyhedron_facet_on_border(
                    { polyhedra[i], local.value() } );
            }
        }
        result.edge_on_border = solid.is_edge_on_border(
            edge_vertices, edge.polyhedron_facet.polyhedron_id );
        return result;
    }

    using VertexPair = std::array< index_t, 2 >;
    using VertexPairs = absl::InlinedVector< VertexPair, 16 >;

    VertexPair sorted_pair( index_t a, index_t b )
    {
        return a < b ? VertexPair{ a, b } : VertexPair{ b, a };
    }

    bool contains( const VertexList& list, index_t vertex )
    {
        return std::find( list.begin(), list.end(), vertex ) != list.end();
    }

    /// The link of the edge: the vertices of the tetrahedra holding both
    /// ends, other than the ends, and for each such tetrahedron the pair of
    /// its two other vertices.
    struct EdgeLink
    {
        VertexList ring;
        VertexPairs segments;
    };

    /// The pairs of ring vertices that lie on the facet opposite `end` of a
    /// tetrahedron of `end` not holding the other end, and are not a
    /// segment of the link. Each such pair is a link edge of `end` that the
    /// edge's link lacks.
    void add_unlinked_ring_pairs( const PolyhedronVertices& vertices,
        local_index_t end,
        const EdgeLink& link,
        VertexPairs& pairs )
    {
        std::array< index_t, 3 > on_ring{};
        std::size_t nb_on_ring{ 0 };
        for( const local_index_t v : { 0, 1, 2, 3 } )
        {
            if( v != end && contains( link.ring, vertices[v] ) )
            {
                on_ring[nb_on_ring++] = vertices[v];
            }
        }
        for( std::size_t i = 0; i < nb_on_ring; i++ )
        {
            for( auto j = i + 1; j < nb_on_ring; j++ )
            {
                const auto pair = sorted_pair( on_ring[i], on_ring[j] );
                if( std::find( link.segments.begin(), link.segments.end(), pair )
                        == link.segments.end()
                    && std::find( pairs.begin(), pairs.end(), pair ) == pairs.end() )
                {
                    pairs.push_back( pair );
                }
            }
        }
    }

    /// The link condition inside the solid, for vertices and edges: every
    /// vertex joined to both ends must lie on a tetrahedron of the edge, and
    /// every pair of vertices forming a triangle with each end must lie on a
    /// tetrahedron of the edge. A collapse that breaks it merges two
    /// triangles into one facet shared by too many tetrahedra, or leaves
    /// tetrahedra of one vertex meeting only along an edge or at a vertex.
    /// (Two tetrahedra sharing the facet opposite both ends would merge into
    /// one tetrahedron and its mirror image: the geometric test refuses
    /// that.) Fills the edge's link on the way.
    bool breaks_link_condition( const TetrahedralSolid< 3 >& solid,
        const EdgeEndStars& stars,
        EdgeLink& link )
    {
        const auto [d0, d1] = stars.vertices;
        VertexList neighbors0;
        for( const auto& polyhedron_vertex : stars.around[0] )
        {
            const auto vertices =
                solid.polyhedron_vertices( polyhedron_vertex.polyhedron_id );
            const auto holds_d1 =
                std::find( vertices.begin(), vertices.end(), d1 ) != vertices.end();
            std::array< index_t, 2 > others{ NO_ID, NO_ID };
            std::size_t nb_others{ 0 };
            for( const local_index_t v : { 0, 1, 2, 3 } )
            {
                if( v == polyhedron_vertex.vertex_id )
                {
                    continue;
                }
                const auto vertex = vertices[v];
                if( !contains( neighbors0, vertex ) )
                {
                    neighbors0.push_back( vertex );
                }
                if( holds_d1 && vertex != d1 && nb_others < 2 )
                {
                    others[nb_others++] = vertex;
                }
            }
            if( holds_d1 && nb_others == 2 )
            {
                for( const auto vertex : others )
                {
                    if( !contains( link.ring, vertex ) )
                    {
                        link.ring.push_back( vertex );
                    }
                }
                link.segments.push_back( sorted_pair( others[0], others[1] ) );
            }
        }
        // The tetrahedra of d1 holding d0 only reach ring vertices.
        VertexList seen1;
        VertexPairs unlinked;
        for( const auto& polyhedron_vertex : stars.around[1] )
        {
            const auto vertices =
                solid.polyhedron_vertices( polyhedron_vertex.polyhedron_id );
            if( std::find( vertices.begin(), vertices.end(), d0 ) != vertices.end() )
            {
                continue;
            }
            for( const local_index_t v : { 0, 1, 2, 3 } )
            {
                const auto vertex = vertices[v];
                if( v == polyhedron_vertex.vertex_id || contains( seen1, vertex ) )
                {
                    continue;
                }
                seen1.push_back( vertex );
                if( contains( neighbors0, vertex ) && !contains( link.ring, vertex ) )
                {
                    return true;
                }
            }
            add_unlinked_ring_pairs(
                vertices, polyhedron_vertex.vertex_id, link, unlinked );
        }
        if( unlinked.empty() )
        {
            return false;
        }
        // Rare: a pair of ring vertices that d1 sees outside the edge's
        // tetrahedra. It breaks the condition when d0 sees it too.
        VertexPairs unlinked0;
        for( const auto& polyhedron_vertex : stars.around[0] )
        {
            const auto vertices =
                solid.polyhedron_vertices( polyhedron_vertex.polyhedron_id );
            if( std::find( vertices.begin(), vertices.end(), d1 ) == vertices.end() )
            {
                add_unlinked_ring_pairs(
                    vertices, polyhedron_vertex.vertex_id, link, unlinked0 );
            }
        }
        return std::any_of(
            unlinked.begin(), unlinked.end(), [&unlinked0]( const VertexPair& pair ) {
                return std::find( unlinked0.begin(), unlinked0.end(), pair )
                       != unlinked0.end();
            } );
    }

    /// For an edge on the border: true when a ring vertex w is joined to
    /// both ends by border edges while (d0, d1, w) is not a border facet.
    /// The border around each end then passes through w on both sides of
    /// the edge, and the tetrahedra around the edge from w to the merged
    /// vertex would form two fans meeting only along that edge: the parts
    /// of the fans around (d0, w) and (d1, w) on either side of the edge's
    /// two tetrahedra holding w, glued side by side. It is fine when, on one
    /// side, neither part exists: the tetrahedron of the edge holding w on
    /// that side has its facets opposite both ends on the border (an ear
    /// that the collapse squashes away).
    bool pinches_border_along_ring_vertex( const TetrahedralSolid< 3 >& solid,
        const EdgeEndStars& stars,
        const EdgeLink& link )
    {
        constexpr std::uint8_t BORDER_EDGE_WITH_D0{ 1 };
        constexpr std::uint8_t BORDER_EDGE_WITH_D1{ 2 };
        constexpr std::uint8_t BORDER_FACET_WITH_EDGE{ 4 };
        constexpr std::uint8_t BESIDE_AN_EAR{ 8 };
        absl::FixedArray< std::uint8_t, 64 > marks( link.ring.size(), 0 );
        const auto mark = [&]( index_t vertex, std::uint8_t bit ) {
            const auto found = std::find( link.ring.begin(), link.ring.end(), vertex );
            if( found != link.ring.end() )
            {
                marks[static_cast< std::size_t >( found - link.ring.begin() )] |= bit;
            }
        };
        for( const auto end : { 0, 1 } )
        {
            if( end == 1
                && std::none_of( marks.begin(), marks.end(), []( std::uint8_t marked ) {
                       return marked == BORDER_EDGE_WITH_D0;
                   } ) )
            {
                // No ring vertex left to test: the common case, where the
                // ring's inner vertices do not lie on the border.
                return false;
            }
            const auto other_end = stars.vertices[1 - end];
            const auto edge_mark = end == 0 ? BORDER_EDGE_WITH_D0 : BORDER_EDGE_WITH_D1;
            for( const auto& polyhedron_vertex : stars.around[end] )
            {
                const auto tetrahedron = polyhedron_vertex.polyhedron_id;
                const auto local_end = polyhedron_vertex.vertex_id;
                std::array< bool, 4 > on_border{ false, false, false, false };
                bool any_on_border{ false };
                for( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    on_border[f] = f != local_end
                                   && solid.is_polyhedron_facet_on_border(
                                       { tetrahedron, f } );
                    any_on_border = any_on_border || on_border[f];
                }
                if( !any_on_border )
                {
                    continue;
                }
                const auto vertices = solid.polyhedron_vertices( tetrahedron );
                const auto local_other = static_cast< local_index_t >(
                    std::find( vertices.begin(), vertices.end(), other_end )
                    - vertices.begin() );
                const auto holds_other_end = local_other < 4;
                for( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    if( !on_border[f] )
                    {
                        continue;
                    }
                    // The facet opposite local vertex f holds the end.
                    const auto facet_holds_other_end =
                        holds_other_end && f != local_other;
                    for( const local_index_t v : { 0, 1, 2, 3 } )
                    {
                        if( v != f && v != local_end && v != local_other )
                        {
                            mark( vertices[v], facet_holds_other_end
                                                   ? BORDER_FACET_WITH_EDGE
                                                   : edge_mark );
                        }
                    }
                }
                // A tetrahedron of the edge seen from d0 whose facets
                // opposite d0 and d1 both lie on the border.
                if( end == 0 && holds_other_end && on_border[local_other]
                    && solid.is_polyhedron_facet_on_border(
                        { tetrahedron, local_end } ) )
                {
                    for( const local_index_t v : { 0, 1, 2, 3 } )
                    {
                        if( v != local_end && v != local_other )
                        {
                            mark( vertices[v], BESIDE_AN_EAR );
                        }
                    }
                }
            }
        }
        return std::any_of( marks.begin(), marks.end(), []( std::uint8_t marked ) {
            return marked == ( BORDER_EDGE_WITH_D0 | BORDER_EDGE_WITH_D1 );
        } );
    }

    bool collapse_edge_breaks_topology( const TetrahedralSolid< 3 >& solid,
        const PolyhedronFacetEdge& edge,
        const EdgeEndStars& stars )
    {
        const auto border = edge_border_facets( solid, edge, stars );
        if( border )
        {
            // An inner edge joining two border vertices would merge two
            // separate pieces of the border into one vertex, pinching the
            // solid there.
            if( !border->edge_on_border
                && detail::is_star_on_border( solid, stars.around[0] )
                && detail::is_star_on_border( solid, stars.around[1] ) )
            {
                return true;
            }
            const absl::Span< const std::array< bool, 2 > > flags{
                border->flags.data(), border->flags.size()
            };
            if( detail::breaks_border_facet_pattern( flags )
                || detail::breaks_border_facet_runs( flags, border->edge_on_border ) )
            {
                return true;
            }
        }
        EdgeLink link;
        if( breaks_link_condition( solid, stars, link ) )
        {
            return true;
        }
        return border && border->edge_on_border
               && pinches_border_along_ring_vertex( solid, stars, link );
    }
} // namespace

namespace orvane
{
    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
        const PolyhedronFacetEdge& edge,
        const Point< 3 >& point )
    {
        const EdgeEndStars stars{ solid,
            solid.polyhedron_facet_edge_vertices( edge ) };
        const auto survivors = tetrahedra_with_moved_vertices( solid,
            detail::polyhedra_around_edge_vertices( stars.around ), point );
        if( !detail::are_tetrahedra_positive( survivors ) )
        {
            return false;
        }
        return !collapse_edge_breaks_topology( solid, edge, stars );
    }

    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
        index_t edge,
        local_index_t kept_end )
    {
        const auto edge_vertices = solid.edges().edge_vertices( edge );
        if( !detail::are_tetrahedra_positive( tetrahedra_after_collapse_onto_vertex(
                solid, edge_vertices, kept_end ) ) )
        {
            return false;
        }
        const auto facet_edge =
            solid.polyhedron_facet_edge_from_vertices( edge_vertices ).value();
        return !detail::collapse_edge_breaks_topology( solid, facet_edge );
    }

    namespace detail
    {
        bool is_star_on_border(
            const SolidMesh< 3 >& solid, const PolyhedraAroundVertex& around )
        {
            for( const auto& polyhedron_vertex : around )
            {
                for( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    if( f != polyhedron_vertex.vertex_id
                        && solid.is_polyhedron_facet_on_border(
                            { polyhedron_vertex.polyhedron_id, f } ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        bool breaks_border_facet_pattern(
            absl::Span< const std::array< bool, 2 > > flags )
        {
            if( flags.empty() )
            {
                return false;
            }
            auto tracked = flags[0];
            for( const auto& pair : flags )
            {
                if( pair[0] == pair[1] )
                {
                    continue;
                }
                if( pair[0] != tracked[0] && pair[1] != tracked[1] )
                {
                    return true;
                }
                tracked = pair;
            }
            return false;
        }

        bool collapse_edge_breaks_topology(
            const TetrahedralSolid< 3 >& solid, const PolyhedronFacetEdge& edge )
        {
            return ::collapse_edge_breaks_topology( solid, edge,
                { solid, solid.polyhedron_facet_edge_vertices( edge ) } );
        }

        bool collapse_edge_breaks_topology( const TetrahedralSolid< 3 >& solid,
            const PolyhedronFacetEdge& edge,
            std::array< PolyhedraAroundVertex, 2 > around )
        {
            return ::collapse_edge_breaks_topology( solid, edge,
                { solid.polyhedron_facet_edge_vertices( edge ),
                    std::move( around ) } );
        }

        std::optional< EdgeBorderFacets > edge_border_facets(
            const TetrahedralSolid< 3 >& solid, const PolyhedronFacetEdge& edge )
        {
            return ::edge_border_facets( solid, edge,
                { solid, solid.polyhedron_facet_edge_vertices( edge ) } );
        }

        bool breaks_border_facet_runs(
            absl::Span< const std::array< bool, 2 > > flags, bool edge_on_border )
        {
            if( flags.empty() )
            {
                return false;
            }
            index_t nb_runs{ 0 };
            for( const auto i : std::views::iota( std::size_t{ 0 }, flags.size() ) )
            {
                const auto current = border_class( flags[i] );
                if( current == BorderClass::both )
                {
                    continue;
                }
                bool starts_run = i == 0;
                if( !starts_run )
                {
                    const auto previous = border_class( flags[i - 1] );
                    starts_run =
                        previous == BorderClass::both
                        || ( previous == BorderClass::second_only
                             && current == BorderClass::first_only )
                        || ( previous == BorderClass::first_only
                             && current == BorderClass::second_only );
                }
                if( starts_run && ++nb_runs == 2 )
                {
                    return true;
                }
            }
            return !edge_on_border
                   && border_class( flags.front() ) == BorderClass::both
                   && border_class( flags.back() ) != BorderClass::both;
        }

        bool breaks_link_condition(
            const TetrahedralSolid< 3 >& solid, const PolyhedronFacetEdge& edge )
        {
            EdgeLink link;
            return ::breaks_link_condition( solid,
                { solid, solid.polyhedron_facet_edge_vertices( edge ) }, link );
        }
    } // namespace detail
} // namespace orvane
