/*
 * Edits a tetrahedral solid: it splits a tetrahedron, a facet or an edge at a new point, and hands
 * collapse, swap, flat-pair removal, vertex moves and cleaning to Impl. Each public method first
 * runs the checks in the anonymous namespace, which throw before anything changes, and then
 * forwards to Impl. Impl creates new tetrahedra through the builder, links adjacency both ways
 * across every old boundary, and marks old tetrahedra and facets inactive rather than deleting
 * them. Polyhedron activity flags always exist; facet flags exist only while facets are enabled
 * and may be built late. Each split returns (new element, origin or NO_ID) pairs, which drive the
 * attribute copies, while the new vertex's attributes come from barycentric weights of its point.
 */
#include <common/modifier/tetrahedral_solid_modifier.hpp>

#include <algorithm>
#include <ranges>

#include <absl/container/flat_hash_map.h>

#include <openorvane/basic/attribute_interpolation.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/barycentric_coordinates.hpp>

#include <common/modifier/tetrahedral_solid_modifier_impl.hpp>

namespace
{
    using orvane::ElementOrigin;

    /// Ascending by new element, then old element, without duplicates.
    template < typename Origins >
    void sort_unique( Origins& origins )
    {
        // Pairs are ordered by new element first, so all entries for one new element sit together,
        // and then by old element.
        const auto key = []( const ElementOrigin& origin ) {
            return std::pair{ origin.new_element, origin.old_element };
        };
        std::sort( origins.begin(), origins.end(),
            [&]( const ElementOrigin& a, const ElementOrigin& b ) {
                return key( a ) < key( b );
            } );
        // std::unique removes only neighbouring equal entries, so it has to run after the sort.
        // For example, (7,2), (5,1), (7,2) sorts to (5,1), (7,2), (7,2) and is left as (5,1),
        // (7,2).
        origins.erase( std::unique( origins.begin(), origins.end() ),
            origins.end() );
    }
} // namespace

namespace orvane
{
    // Polyhedron flags are always made. Facet flags are made only if facets are enabled now;
    // otherwise prepare_facet_flags builds them on first use. opposite_edges_ pairs each of the
    // six local edges, keyed as an ascending pair, with its opposite edge in a fixed order, e.g.
    // {0,1} with {3,2}, and do_split_edge relies on that order.
    TetrahedralSolidModifier::Impl::Impl( const TetrahedralSolid< 3 >& solid,
        TetrahedralSolidBuilder< 3 >& builder )
        : solid_( solid ),
          builder_( builder ),
          polyhedron_flags_( std::make_unique< internal::ActiveFlags >(
              solid.polyhedron_attribute_manager() ) ),
          opposite_edges_{ { { 0, 1 }, { 3, 2 } }, { { 0, 2 }, { 1, 3 } },
              { { 0, 3 }, { 2, 1 } }, { { 1, 2 }, { 3, 0 } },
              { { 1, 3 }, { 0, 2 } }, { { 2, 3 }, { 1, 0 } } }
    {
        if( solid_.are_facets_enabled() )
        {
            facet_flags_ = std::make_unique< internal::ActiveFlags >(
                solid_.facets().facet_attribute_manager() );
        }
    }

    // Releases the activity flags explicitly: polyhedron flags first, then facet flags, which may
    // never have been built.
    TetrahedralSolidModifier::Impl::~Impl()
    {
        polyhedron_flags_.reset();
        facet_flags_.reset();
    }

    bool TetrahedralSolidModifier::Impl::is_polyhedron_active(
        index_t tetrahedron ) const
    {
        return polyhedron_flags_->is_active( tetrahedron );
    }

    // Reports whether facet flags can be used. On the first call after facets were enabled late,
    // it builds them. The deactivate and activate helpers treat false as nothing to do, while
    // is_facet_active throws on it.
    bool TetrahedralSolidModifier::Impl::prepare_facet_flags()
    {
        if( facet_flags_ )
        {
            return true;
        }
        if( !solid_.are_facets_enabled() )
        {
            return false;
        }
        // Facets enabled after the modifier was made: only the facets of
        // live tetrahedra are live.
        facet_flags_ = std::make_unique< internal::ActiveFlags >(
            solid_.facets().facet_attribute_manager() );
        // Every facet starts inactive and only facets reached from an active tetrahedron are
        // switched back on. Facets used only by tetrahedra this modifier already removed therefore
        // stay inactive.
        for( const auto facet :
            std::views::iota( index_t{ 0 }, solid_.facets().nb_facets() ) )
        {
            facet_flags_->set_active( facet, false );
        }
        for( const auto tetrahedron :
            std::views::iota( index_t{ 0 }, solid_.nb_polyhedra() ) )
        {
            if( !is_polyhedron_active( tetrahedron ) )
            {
                continue;
            }
            for( const local_index_t f : { 0, 1, 2, 3 } )
            {
                // Looking up each of the four facets of a live tetrahedron needs the facet table
                // to hold its three vertices; otherwise the .value() inside the lookup throws.
                facet_flags_->set_active( polyhedron_facet_index( { tetrahedron, f } ), true );
            }
        }
        return true;
    }

    // Throws when facets are disabled. Otherwise the flags may be built during this very call.
    bool TetrahedralSolidModifier::Impl::is_facet_active( index_t facet )
    {
        if( !prepare_facet_flags() )
        {
            throw OpenOrvaneException{ "[TetrahedralSolidModifier::is_facet_"
                                       "active] Facets should be enabled to "
                                       "use facet indexing" };
        }
        return facet_flags_->is_active( facet );
    }

    // Only flags the tetrahedron, so its vertices and points stay readable afterwards. The
    // builder's polyhedra-around-vertex records of its four corners are reset, which the live-only
    // walks around vertices rely on.
    void TetrahedralSolidModifier::Impl::deactivate_polyhedron(
        index_t tetrahedron )
    {
        polyhedron_flags_->set_active( tetrahedron, false );
        for( const auto vertex : solid_.polyhedron_vertices( tetrahedron ) )
        {
            builder_.reset_polyhedra_around_vertex( vertex );
        }
    }

    void TetrahedralSolidModifier::Impl::deactivate_facet( index_t facet )
    {
        // Does nothing when facets are disabled.
        if( prepare_facet_flags() )
        {
            facet_flags_->set_active( facet, false );
        }
    }

    void TetrahedralSolidModifier::Impl::activate_facet( index_t facet )
    {
        // Does nothing when facets are disabled.
        if( prepare_facet_flags() )
        {
            facet_flags_->set_active( facet, true );
        }
    }

    // Sets each interpolable vertex attribute of vertex to the weighted sum over vertices, with
    // weights[i] going with vertices[i].
    void TetrahedralSolidModifier::Impl::interpolate_vertex( index_t vertex,
        absl::Span< const index_t > vertices,
        absl::Span< const double > weights )
    {
        solid_.vertex_attribute_manager().interpolate_attribute_value(
            AttributeLinearInterpolation{ vertices, weights }, vertex );
    }

    void TetrahedralSolidModifier::Impl::interpolate_on_segment(
        index_t vertex, const EdgeVertices& edge_vertices )
    {
        // Returning early skips the barycentric computation when no attribute would use it. A
        // point at the edge's midpoint gets the weights 0.5 and 0.5.
        if( !solid_.vertex_attribute_manager().has_interpolable_attributes() )
        {
            return;
        }
        const auto weights = safe_segment_barycentric_coordinates(
            solid_.point( vertex ),
            Segment< 3 >{ solid_.point( edge_vertices[0] ),
                solid_.point( edge_vertices[1] ) } );
        interpolate_vertex( vertex, edge_vertices, weights );
    }

    index_t TetrahedralSolidModifier::Impl::polyhedron_facet_index(
        const PolyhedronFacet& facet ) const
    {
        // Each of these lookups ends in .value(), so the vertices must name an existing table
        // entry or the call throws.
        return facet_index( solid_.polyhedron_facet_vertices( facet ) );
    }

    index_t TetrahedralSolidModifier::Impl::facet_index(
        const PolyhedronFacetVertices& vertices ) const
    {
        return solid_.facets().facet_from_vertices( vertices ).value();
    }

    index_t TetrahedralSolidModifier::Impl::edge_index(
        const EdgeVertices& vertices ) const
    {
        return solid_.edges().edge_from_vertices( vertices ).value();
    }

    TetrahedralSolidModifier::Impl::AdjacentFacets
        TetrahedralSolidModifier::Impl::adjacent_facets(
            index_t tetrahedron ) const
    {
        // Entry f holds the facet of the neighbour across local facet f, or stays empty on the
        // border. It is read before any rewiring, so the splits still see the old neighbours.
        AdjacentFacets result;
        for( const local_index_t f : { 0, 1, 2, 3 } )
        {
            result[f] = solid_.polyhedron_adjacent_facet( { tetrahedron, f } );
        }
        return result;
    }

    SolidSplitTetrahedronInfo TetrahedralSolidModifier::Impl::split_tetrahedron(
        index_t tetrahedron,
        const AdjacentFacets& adjacent_facets,
        index_t vertex )
    {
        // Replaces the tetrahedron with four tetrahedra that share the given vertex, one built on
        // each old facet. The vertex must already exist; the public caller creates it after its
        // checks.
        SolidSplitTetrahedronInfo info;
        info.new_vertex = vertex;
        const auto facets_vertices =
            solid_.polyhedron_facets_vertices( tetrahedron );
        std::array< index_t, 4 > created;
        for( const local_index_t f : { 0, 1, 2, 3 } )
        {
            const auto& facet = facets_vertices[f];
            // Facet 3 of the new tetrahedron lies on the old facet f.
            created[f] = builder_.create_tetrahedron(
                { facet[0], facet[1], facet[2], vertex } );
            // Every new tetrahedron gets the old one as origin.
            info.tetrahedra.push_back( { created[f], tetrahedron } );
        }
        const auto vertices = solid_.polyhedron_vertices( tetrahedron );
        if( solid_.are_facets_enabled() )
        {
            // The six new facets join each old edge to the vertex. They are looked up only after
            // the four tetrahedra exist, so the table can hold them.
            for( const auto& [a, b] :
                std::array< std::array< local_index_t, 2 >, 6 >{ { { 0, 1 },
                    { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 } } } )
            {
                info.facets.push_back(
                    { facet_index( { vertices[a], vertices[b], vertex } ),
                        NO_ID } );
            }
        }
        if( solid_.are_edges_enabled() )
        {
            // The four new edges join each old corner to the vertex.
            for( const auto corner : vertices )
            {
                info.edges.push_back( { edge_index( { corner, vertex } ), NO_ID } );
            }
        }
        for( const local_index_t f : { 0, 1, 2, 3 } )
        {
            // Across an old inner facet, the outer neighbour's facet now faces created[f], and
            // facet 3 of created[f] faces that neighbour. Old border facets remain without a
            // neighbour.
            if( const auto& adjacent = adjacent_facets[f] )
            {
                builder_.set_polyhedron_adjacent( adjacent.value(), created[f] );
                builder_.set_polyhedron_adjacent(
                    { created[f], 3 }, adjacent->polyhedron_id );
            }
        }
        // Row: new tetrahedron; columns: its local facets 0, 1, 2.
        static constexpr std::array< std::array< local_index_t, 3 >, 4 > star{ {
            { 1, 3, 2 },
            { 0, 2, 3 },
            { 3, 1, 0 },
            { 0, 1, 2 },
        } };
        // star[n][f] is the old local vertex at position f of old facet n. Facet f of created[n]
        // leaves out that vertex, so it is shared with created[star[n][f]]. For example,
        // created[0] holds old vertices 1, 3 and 2; its facet 1 leaves out 3 and keeps 1, 2 and
        // the new vertex, which created[3] also holds.
        for( const local_index_t n : { 0, 1, 2, 3 } )
        {
            for( const local_index_t f : { 0, 1, 2 } )
            {
                builder_.set_polyhedron_adjacent(
                    { created[n], f }, created[star[n][f]] );
            }
        }
        // Deactivation waits until all links are set. The old tetrahedron's points are still
        // readable, so the barycentric weights of the new point are computed afterwards.
        deactivate_polyhedron( tetrahedron );
        const auto weights = safe_tetrahedron_barycentric_coordinates(
            solid_.point( vertex ), solid_.tetrahedron( tetrahedron ) );
        interpolate_vertex( vertex, vertices, weights );
        // Each new tetrahedron receives the polyhedron attributes of its origin.
        copy_polyhedron_attributes( info.tetrahedra );
        return info;
    }

    SolidSplitFacetInfo TetrahedralSolidModifier::Impl::split_facet(
        const PolyhedronFacet& facet, const Point< 3 >& point )
    {
        const auto vertex = builder_.create_point( point );
        const auto facet_vertices = solid_.polyhedron_facet_vertices( facet );
        // With facets disabled the index is NO_ID, which do_split_facet treats as nothing to
        // deactivate or report.
        const auto index =
            solid_.are_facets_enabled() ? facet_index( facet_vertices ) : NO_ID;
        return do_split_facet( facet, facet_vertices, index, vertex );
    }

    SolidSplitFacetInfo TetrahedralSolidModifier::Impl::split_facet(
        index_t facet, const Point< 3 >& point )
    {
        const auto vertex = builder_.create_point( point );
        const auto facet_vertices = solid_.facets().facet_vertices( facet );
        // Finds one tetrahedron holding the table facet; do_split_facet reaches the other side
        // through adjacency.
        const auto first_side =
            solid_.polyhedron_facet_from_vertices( facet_vertices );
        if( !first_side )
        {
            throw OpenOrvaneException{ "[SplitFacet] Facet should correspond "
                                       "to one or two tetrahedra, but "
                                       "corresponds to no tetrahedra" };
        }
        return do_split_facet( first_side.value(), facet_vertices, facet, vertex );
    }

    SolidSplitFacetInfo TetrahedralSolidModifier::Impl::do_split_facet(
        const PolyhedronFacet& first_side,
        const PolyhedronFacetVertices& facet_vertices,
        index_t facet,
        index_t vertex )
    {
        // Replaces each tetrahedron on either side of the facet with three tetrahedra sharing the
        // new vertex, one per facet edge. The table sizes are read before any change so that every
        // entry counted from them onward can be reported afterwards. NO_ID marks a disabled table.
        const auto facets_enabled = solid_.are_facets_enabled();
        const auto edges_enabled = solid_.are_edges_enabled();
        const auto old_nb_facets =
            facets_enabled ? solid_.facets().nb_facets() : NO_ID;
        const auto old_nb_edges = edges_enabled ? solid_.edges().nb_edges() : NO_ID;

        struct Side
        {
            PolyhedronFacet facet;
            PolyhedronVertices vertices;
            // Local indices of the facet's vertices in the side's own facet
            // order, starting at the split facet's first vertex.
            std::array< local_index_t, 3 > cycle;
            AdjacentFacets adjacents;
            std::array< index_t, 3 > created;
        };
        // Example: if the facet's local vertices in this tetrahedron are 2, 0, 3 and
        // facet_vertices[0] is local 0, then shift is 1 and cycle is 0, 3, 2.
        const auto make_side = [&]( const PolyhedronFacet& side_facet ) {
            Side side;
            side.facet = side_facet;
            side.vertices = solid_.polyhedron_vertices( side_facet.polyhedron_id );
            std::array< local_index_t, 3 > locals;
            for( const local_index_t k : { 0, 1, 2 } )
            {
                locals[k] =
                    solid_.polyhedron_facet_vertex_id( { side_facet, k } ).vertex_id;
            }
            local_index_t shift{ 0 };
            for( const local_index_t k : { 0, 1, 2 } )
            {
                if( side.vertices[locals[k]] == facet_vertices[0] )
                {
                    shift = k;
                }
            }
            for( const local_index_t k : { 0, 1, 2 } )
            {
                side.cycle[k] = locals[( shift + k ) % 3];
            }
            side.adjacents = adjacent_facets( side_facet.polyhedron_id );
            return side;
        };
        std::array< std::optional< Side >, 2 > sides;
        sides[0] = make_side( first_side );
        // A border facet has only one side.
        if( const auto second = solid_.polyhedron_adjacent_facet( first_side ) )
        {
            sides[1] = make_side( second.value() );
        }
        for( auto& side : sides )
        {
            if( !side )
            {
                continue;
            }
            // Facet f of a tetrahedron is opposite its local vertex f, so the apex is the one
            // vertex off the split facet.
            const auto apex = side->vertices[side->facet.facet_id];
            for( const local_index_t i : { 0, 1, 2 } )
            {
                // M_i holds the new vertex, corners c_i and c_(i+1), and the apex. Its facets 1
                // and 2 are opposite c_i and c_(i+1), and facet 3, opposite the apex, lies in the
                // split facet.
                side->created[i] = builder_.create_tetrahedron(
                    { vertex, side->vertices[side->cycle[i]],
                        side->vertices[side->cycle[( i + 1 ) % 3]], apex } );
            }
        }
        const auto link_side = [&]( const Side& side,
                                   const std::optional< Side >& other ) {
            const auto& m = side.created;
            for( const local_index_t i : { 0, 1, 2 } )
            {
                // Facet 0 of M_i lies on the old facet opposite c_(i+2).
                const auto& adjacent = side.adjacents[side.cycle[( i + 2 ) % 3]];
                if( !adjacent )
                {
                    continue;
                }
                // The neighbour is the other side's old tetrahedron only when both old tetrahedra
                // hold this facet as well. Because the other side's cycle runs backwards, its
                // tetrahedron created[2 - i] holds the same two corners.
                if( other && adjacent->polyhedron_id == other->facet.polyhedron_id )
                {
                    builder_.set_polyhedron_adjacent(
                        { m[i], 0 }, other->created[2 - i] );
                    builder_.set_polyhedron_adjacent(
                        { other->created[2 - i], 0 }, m[i] );
                }
                else
                {
                    // An outer neighbour is linked in both directions here. A neighbour shared
                    // with the other side is linked separately by each side's call.
                    builder_.set_polyhedron_adjacent(
                        { m[i], 0 }, adjacent->polyhedron_id );
                    builder_.set_polyhedron_adjacent( adjacent.value(), m[i] );
                }
            }
            // Within one side, facet 1 of M_i faces M_(i+1) and facet 2 faces M_(i+2); each shared
            // facet holds the new vertex, the apex and one corner.
            builder_.set_polyhedron_adjacent( { m[0], 1 }, m[1] );
            builder_.set_polyhedron_adjacent( { m[0], 2 }, m[2] );
            builder_.set_polyhedron_adjacent( { m[1], 1 }, m[2] );
            builder_.set_polyhedron_adjacent( { m[1], 2 }, m[0] );
            builder_.set_polyhedron_adjacent( { m[2], 1 }, m[0] );
            builder_.set_polyhedron_adjacent( { m[2], 2 }, m[1] );
            if( other )
            {
                // The other side turns the opposite way around the facet.
                builder_.set_polyhedron_adjacent( { m[0], 3 }, other->created[2] );
                builder_.set_polyhedron_adjacent( { m[1], 3 }, other->created[1] );
                builder_.set_polyhedron_adjacent( { m[2], 3 }, other->created[0] );
            }
        };
        // link_side reads only the adjacents captured in make_side. Deactivating the first old
        // tetrahedron before linking the second side therefore does not change what the second
        // side sees.
        link_side( sides[0].value(), sides[1] );
        deactivate_polyhedron( sides[0]->facet.polyhedron_id );
        if( sides[1] )
        {
            link_side( sides[1].value(), sides[0] );
            deactivate_polyhedron( sides[1]->facet.polyhedron_id );
        }
        // The table facet becomes inactive because its three parts replace it.
        if( facet != NO_ID && facets_enabled )
        {
            deactivate_facet( facet );
        }

        SolidSplitFacetInfo info;
        info.new_vertex = vertex;
        for( const auto& side : sides )
        {
            if( !side )
            {
                continue;
            }
            for( const auto created : side->created )
            {
                info.tetrahedra.push_back( { created, side->facet.polyhedron_id } );
            }
        }
        if( old_nb_facets != NO_ID )
        {
            if( facet != NO_ID )
            {
                // Each part joins the new vertex to one edge of the split facet and takes the
                // split facet as origin.
                const auto split = solid_.facets().facet_vertices( facet );
                for( const local_index_t k : { 0, 1, 2 } )
                {
                    info.facets.push_back(
                        { facet_index( { vertex, split[k], split[( k + 1 ) % 3] } ),
                            facet } );
                }
            }
            // Every facet counted from the starting size that is not already listed is reported
            // without an origin.
            for( const auto created :
                std::views::iota( old_nb_facets, solid_.facets().nb_facets() ) )
            {
                const auto listed = std::any_of( info.facets.begin(),
                    info.facets.end(), [&]( const ElementOrigin& origin ) {
                        return origin.new_element == created;
                    } );
                if( !listed )
                {
                    info.facets.push_back( { created, NO_ID } );
                }
            }
        }
        if( old_nb_edges != NO_ID )
        {
            // Every edge counted from the starting size is reported without an origin.
            for( const auto created :
                std::views::iota( old_nb_edges, solid_.edges().nb_edges() ) )
            {
                info.edges.push_back( { created, NO_ID } );
            }
        }
        info.facet_vertices = facet_vertices;

        if( solid_.vertex_attribute_manager().has_interpolable_attributes() )
        {
            // The weights are the new point's barycentric coordinates in the split triangle,
            // paired with facet_vertices in the same order.
            const auto weights = safe_triangle_barycentric_coordinates(
                solid_.point( vertex ),
                Triangle< 3 >{ solid_.point( facet_vertices[0] ),
                    solid_.point( facet_vertices[1] ),
                    solid_.point( facet_vertices[2] ) } );
            interpolate_vertex( vertex, facet_vertices, weights );
        }
        // Attributes are copied only after all origin lists are complete.
        copy_polyhedron_attributes( info.tetrahedra );
        copy_facet_attributes( info.facets );
        return info;
    }

    SolidSplitEdgeInfo TetrahedralSolidModifier::Impl::split_edge(
        const PolyhedronFacetEdge& edge, const Point< 3 >& point )
    {
        const auto vertex = builder_.create_point( point );
        const auto edge_vertices = solid_.polyhedron_facet_edge_vertices( edge );
        // Vertex attributes are interpolated right after the point is created, before any topology
        // change.
        interpolate_on_segment( vertex, edge_vertices );
        const auto index =
            solid_.are_edges_enabled() ? edge_index( edge_vertices ) : NO_ID;
        // The walk around the edge starts from the tetrahedron that names the edge.
        const auto polyhedra = solid_.polyhedra_around_edge(
            edge_vertices, edge.polyhedron_facet.polyhedron_id );
        return do_split_edge( edge_vertices, index, polyhedra, vertex );
    }

    SolidSplitEdgeInfo TetrahedralSolidModifier::Impl::split_edge(
        index_t edge, const Point< 3 >& point )
    {
        const auto vertex = builder_.create_point( point );
        const EdgeVertices edge_vertices = solid_.edges().edge_vertices( edge );
        interpolate_on_segment( vertex, edge_vertices );
        // For a table edge, the walk starts wherever polyhedra_around_edge chooses.
        const auto polyhedra = solid_.polyhedra_around_edge( edge_vertices );
        return do_split_edge( edge_vertices, edge, polyhedra, vertex );
    }

    SolidSplitEdgeInfo TetrahedralSolidModifier::Impl::do_split_edge(
        const EdgeVertices& edge_vertices,
        index_t edge,
        const PolyhedraAroundEdge& polyhedra,
        index_t vertex )
    {
        // Replaces every tetrahedron around the edge with two halves meeting at the new vertex.
        // The first half keeps edge_vertices[0] and the second keeps edge_vertices[1]. All records
        // are filled before any half is created, so they hold the old vertices and neighbours.
        if( polyhedra.empty() )
        {
            throw OpenOrvaneException{
                "[SplitEdge] Given edge corresponds to no tetrahedron"
            };
        }
        // l0 and l1 are the local indices of the first and second edge end. o0 and o1 are the
        // other two corners, ordered so that each half keeps the old tetrahedron's orientation.
        struct Record
        {
            index_t tetrahedron;
            PolyhedronVertices vertices;
            local_index_t l0;
            local_index_t l1;
            local_index_t o0;
            local_index_t o1;
            AdjacentFacets adjacents;
            index_t first_half{ NO_ID };
            index_t second_half{ NO_ID };
        };
        absl::InlinedVector< Record, 10 > records;
        // Maps each old tetrahedron around the edge to its record. This separates neighbours that
        // are split too from outer ones.
        absl::flat_hash_map< index_t, std::size_t > positions;
        for( const auto tetrahedron : polyhedra )
        {
            Record record;
            record.tetrahedron = tetrahedron;
            record.vertices = solid_.polyhedron_vertices( tetrahedron );
            const auto locals =
                solid_.edge_vertices_in_polyhedron( tetrahedron, edge_vertices )
                    .value();
            record.l0 = locals[0];
            record.l1 = locals[1];
            // Example with l0 = 0 and l1 = 1: the opposite edge is {3,2}, so o0 = 3 and o1 = 2.
            // The halves are {P,v3,v2,v0} and {P,v2,v3,v1}, each an even permutation of the old
            // tetrahedron with one end replaced by P. For l0 = 1 and l1 = 0 the pair is swapped to
            // keep this.
            const auto opposite = opposite_edge(
                { std::min( record.l0, record.l1 ), std::max( record.l0, record.l1 ) } );
            record.o0 = record.l0 < record.l1 ? opposite[0] : opposite[1];
            record.o1 = record.l0 < record.l1 ? opposite[1] : opposite[0];
            record.adjacents = adjacent_facets( tetrahedron );
            positions.emplace( tetrahedron, records.size() );
            records.push_back( std::move( record ) );
        }
        for( auto& record : records )
        {
            const auto& v = record.vertices;
            // In each half, local 0 is the new vertex, locals 1 and 2 are the opposite corners and
            // local 3 is the kept end. Facet 0 is then the old facet without the other end, and
            // facet 3 is the new facet between the halves.
            record.first_half = builder_.create_tetrahedron(
                { vertex, v[record.o0], v[record.o1], v[record.l0] } );
            record.second_half = builder_.create_tetrahedron(
                { vertex, v[record.o1], v[record.o0], v[record.l1] } );
            deactivate_polyhedron( record.tetrahedron );
        }
        // Returns null for a border facet and for a neighbour that is not around the edge.
        const auto record_of =
            [&]( const std::optional< PolyhedronFacet >& adjacent ) -> const Record* {
            if( !adjacent )
            {
                return nullptr;
            }
            const auto found = positions.find( adjacent->polyhedron_id );
            return found == positions.end() ? nullptr : &records[found->second];
        };
        for( const auto& record : records )
        {
            const auto a = record.first_half;
            const auto b = record.second_half;
            // The facets that hold one end only go to facet 0 of the halves.
            for( const auto& [old_local, half, first] :
                { std::tuple{ record.l1, a, true },
                    std::tuple{ record.l0, b, false } } )
            {
                // The facet opposite l1 lies wholly in the first half and the facet opposite l0 in
                // the second. A neighbour around the edge is matched to its half with the same
                // end; an outer neighbour is linked in both directions.
                const auto& adjacent = record.adjacents[old_local];
                if( !adjacent )
                {
                    continue;
                }
                if( const auto* other = record_of( adjacent ) )
                {
                    builder_.set_polyhedron_adjacent(
                        { half, 0 }, first ? other->first_half : other->second_half );
                }
                else
                {
                    builder_.set_polyhedron_adjacent(
                        { half, 0 }, adjacent->polyhedron_id );
                    builder_.set_polyhedron_adjacent( adjacent.value(), half );
                }
            }
            // The facets through the edge go to the halves of the neighbour
            // across them.
            const auto* across_o0 = record_of( record.adjacents[record.o0] );
            // Facet 1 of the first half and facet 2 of the second half are opposite o0, so both
            // lie in the old facet opposite o0. A missing neighbour there gives NO_ID, which
            // leaves the facet on the border.
            builder_.set_polyhedron_adjacent(
                { a, 1 }, across_o0 ? across_o0->first_half : NO_ID );
            builder_.set_polyhedron_adjacent(
                { b, 2 }, across_o0 ? across_o0->second_half : NO_ID );
            const auto* across_o1 = record_of( record.adjacents[record.o1] );
            // The same applies to the old facet opposite o1, which the first half's facet 2 and
            // the second half's facet 1 share.
            builder_.set_polyhedron_adjacent(
                { a, 2 }, across_o1 ? across_o1->first_half : NO_ID );
            builder_.set_polyhedron_adjacent(
                { b, 1 }, across_o1 ? across_o1->second_half : NO_ID );
            // The two halves share the new facet spanned by the new vertex and the two opposite
            // corners.
            builder_.set_polyhedron_adjacent( { a, 3 }, b );
            builder_.set_polyhedron_adjacent( { b, 3 }, a );
        }

        SolidSplitEdgeInfo info;
        info.new_vertex = vertex;
        info.edge_vertices = edge_vertices;
        for( const auto& record : records )
        {
            info.first_tetrahedra.push_back(
                { record.first_half, record.tetrahedron } );
            info.second_tetrahedra.push_back(
                { record.second_half, record.tetrahedron } );
        }
        if( solid_.are_edges_enabled() )
        {
            for( const auto& record : records )
            {
                // Neighbouring tetrahedra share corners, so the list repeats edges. An inner edge
                // with four tetrahedra lists eight entries, and sort_unique keeps four.
                info.created_edges.push_back(
                    { edge_index( { record.vertices[record.o0], vertex } ), NO_ID } );
                info.created_edges.push_back(
                    { edge_index( { record.vertices[record.o1], vertex } ), NO_ID } );
            }
            sort_unique( info.created_edges );
            // The two parts of the old edge, from each end to the new vertex, take the old edge as
            // origin.
            info.first_edges.push_back(
                { edge_index( { edge_vertices[0], vertex } ), edge } );
            info.second_edges.push_back(
                { edge_index( { edge_vertices[1], vertex } ), edge } );
        }
        if( solid_.are_facets_enabled() )
        {
            for( const auto& record : records )
            {
                const auto& v = record.vertices;
                // x is the old facet through the edge opposite o1, and y the one opposite o0. Each
                // half takes one part of each, and facet 3 of the first half is new.
                const auto x = facet_index( { v[record.o0], v[record.l0], v[record.l1] } );
                const auto y = facet_index( { v[record.o1], v[record.l0], v[record.l1] } );
                info.created_facets.push_back(
                    { polyhedron_facet_index( { record.first_half, 3 } ), NO_ID } );
                info.first_facets.push_back(
                    { polyhedron_facet_index( { record.first_half, 1 } ), y } );
                info.first_facets.push_back(
                    { polyhedron_facet_index( { record.first_half, 2 } ), x } );
                info.second_facets.push_back(
                    { polyhedron_facet_index( { record.second_half, 1 } ), x } );
                info.second_facets.push_back(
                    { polyhedron_facet_index( { record.second_half, 2 } ), y } );
            }
            // Around an inner edge, each old facet through the edge is reached from both
            // tetrahedra sharing it, so each pair appears twice until this point.
            sort_unique( info.first_facets );
            sort_unique( info.second_facets );
            for( const auto& facets : { &info.first_facets, &info.second_facets } )
            {
                for( const auto& origin : *facets )
                {
                    // Every old facet through the edge is now an origin and becomes inactive.
                    deactivate_facet( origin.old_element );
                }
            }
        }
        // Each half copies its origin's polyhedron attributes; facets and edge parts copy from
        // theirs.
        copy_polyhedron_attributes( info.first_tetrahedra );
        copy_polyhedron_attributes( info.second_tetrahedra );
        copy_facet_attributes( info.first_facets );
        copy_facet_attributes( info.second_facets );
        copy_edge_attributes( info.first_edges );
        copy_edge_attributes( info.second_edges );
        return info;
    }

    namespace
    {
        // The checks of the edits' input, made before any change.

        void check_live_tetrahedron( const TetrahedralSolidModifier& modifier,
            const TetrahedralSolid< 3 >& solid,
            index_t tetrahedron,
            const char* function )
        {
            // The range is checked before activity, so the flag lookup never receives an index
            // past the table.
            ORVANE_EXCEPTION( tetrahedron < solid.nb_polyhedra(),
                "[TetrahedralSolidModifier::", function, "] Tetrahedron ",
                tetrahedron, " does not exist (the solid has ",
                solid.nb_polyhedra(), " tetrahedra)" );
            ORVANE_EXCEPTION( modifier.is_polyhedron_active( tetrahedron ),
                "[TetrahedralSolidModifier::", function, "] Tetrahedron ",
                tetrahedron, " is inactive" );
        }

        void check_live_facet( const TetrahedralSolidModifier& modifier,
            const TetrahedralSolid< 3 >& solid,
            const PolyhedronFacet& facet,
            const char* function )
        {
            check_live_tetrahedron( modifier, solid, facet.polyhedron_id, function );
            // A tetrahedron has facets 0 to 3 only.
            ORVANE_EXCEPTION( facet.facet_id < 4, "[TetrahedralSolidModifier::",
                function, "] Tetrahedron ", facet.polyhedron_id, " has no facet ",
                facet.facet_id );
        }

        void check_live_facet_edge( const TetrahedralSolidModifier& modifier,
            const TetrahedralSolid< 3 >& solid,
            const PolyhedronFacetEdge& edge,
            const char* function )
        {
            check_live_facet( modifier, solid, edge.polyhedron_facet, function );
            // A triangle facet has edges 0 to 2 only.
            ORVANE_EXCEPTION( edge.edge_id < 3, "[TetrahedralSolidModifier::",
                function, "] A facet has no edge ", edge.edge_id );
        }

        /// The edge (of the edge table) exists and a live tetrahedron holds
        /// it; around-vertex walks reach live tetrahedra only.
        void check_table_edge( const TetrahedralSolid< 3 >& solid,
            index_t edge,
            const char* function,
            const char* no_tetrahedron_message )
        {
            ORVANE_EXCEPTION( solid.are_edges_enabled(),
                "[TetrahedralSolidModifier::", function,
                "] Edges should be enabled to edit an edge given by its index" );
            const auto nb_edges = solid.edges().nb_edges();
            ORVANE_EXCEPTION( edge < nb_edges, "[TetrahedralSolidModifier::",
                function, "] Edge ", edge, " does not exist (the table has ",
                nb_edges, " edges)" );
            const auto vertices = solid.edges().edge_vertices( edge );
            // The && checks both ends' ranges before looking for a tetrahedron facet holding the
            // pair.
            ORVANE_EXCEPTION( vertices[0] < solid.nb_vertices()
                                  && vertices[1] < solid.nb_vertices()
                                  && solid.polyhedron_facet_edge_from_vertices(
                                      vertices ),
                no_tetrahedron_message );
        }

        void check_table_facet( const TetrahedralSolidModifier& modifier,
            const TetrahedralSolid< 3 >& solid,
            index_t facet,
            const char* function )
        {
            ORVANE_EXCEPTION( solid.are_facets_enabled(),
                "[TetrahedralSolidModifier::", function,
                "] Facets should be enabled to edit a facet given by its index" );
            const auto nb_facets = solid.facets().nb_facets();
            ORVANE_EXCEPTION( facet < nb_facets, "[TetrahedralSolidModifier::",
                function, "] Facet ", facet, " does not exist (the table has ",
                nb_facets, " facets)" );
            // A facet is active exactly when a live tetrahedron uses it.
            ORVANE_EXCEPTION( modifier.is_facet_active( facet ),
                "[SplitFacet] Facet should correspond to one or two tetrahedra, "
                "but corresponds to no tetrahedra" );
        }

        void check_finite_point( const Point< 3 >& point, const char* function )
        {
            // A non-finite point is rejected before any point is created.
            ORVANE_EXCEPTION( point.is_finite(), "[TetrahedralSolidModifier::",
                function, "] Cannot use the non-finite point ", point.string() );
        }

        /// Both facets of the tetrahedron through the edge face one live
        /// tetrahedron on the same four vertices.
        void check_flat_pair( const TetrahedralSolidModifier& modifier,
            const TetrahedralSolid< 3 >& solid,
            const PolyhedronFacetEdge& edge )
        {
            // Facet v of t0 is opposite its local vertex v. The facets through the edge are
            // therefore the ones opposite the two corners off the edge.
            const auto t0 = edge.polyhedron_facet.polyhedron_id;
            const auto locals = solid.edge_vertices_in_polyhedron(
                t0, solid.polyhedron_facet_edge_vertices( edge ) );
            std::optional< index_t > other;
            bool flat{ locals.has_value() };
            for( const local_index_t v : { 0, 1, 2, 3 } )
            {
                // !flat is tested first, so locals is never read once a test has failed or when
                // the edge's ends were not found in t0.
                if( !flat || v == locals->at( 0 ) || v == locals->at( 1 ) )
                {
                    continue;
                }
                const auto adjacent = solid.polyhedron_adjacent( { t0, v } );
                // Each neighbour must exist, be in range and active, and be the same tetrahedron
                // found across the other facet.
                flat = adjacent && adjacent.value() < solid.nb_polyhedra()
                       && modifier.is_polyhedron_active( adjacent.value() )
                       && ( !other || other == adjacent );
                other = adjacent;
            }
            if( flat )
            {
                // The vertex sets are compared in any order: {4,9,2,7} and {7,2,9,4} both sort to
                // {2,4,7,9}.
                auto first = solid.polyhedron_vertices( t0 );
                auto second = solid.polyhedron_vertices( other.value() );
                std::sort( first.begin(), first.end() );
                std::sort( second.begin(), second.end() );
                flat = first == second;
            }
            ORVANE_EXCEPTION( flat,
                "[TetrahedralSolidModifier::remove_tetrahedra_pair] The "
                "tetrahedra through the edge of tetrahedron ",
                t0, " are not a flat pair" );
        }
    } // namespace

    // All state lives in Impl, which is built from the solid and the builder.
    TetrahedralSolidModifier::TetrahedralSolidModifier(
        const TetrahedralSolid< 3 >& solid, TetrahedralSolidBuilder< 3 >& builder )
        : impl_( std::make_unique< Impl >( solid, builder ) )
    {
    }

    TetrahedralSolidModifier::~TetrahedralSolidModifier() = default;

    SolidSplitTetrahedronInfo TetrahedralSolidModifier::split_tetrahedron(
        index_t tetrahedron, Point< 3 > point )
    {
        // All checks run before the point is created, so rejected input leaves the solid
        // unchanged. The neighbours are read before the split rewires them.
        check_live_tetrahedron( *this, impl_->solid(), tetrahedron, "split_tetrahedron" );
        check_finite_point( point, "split_tetrahedron" );
        const auto vertex = impl_->builder().create_point( point );
        return impl_->split_tetrahedron(
            tetrahedron, impl_->adjacent_facets( tetrahedron ), vertex );
    }

    SolidSplitFacetInfo TetrahedralSolidModifier::split_facet(
        const PolyhedronFacet& facet, Point< 3 > point )
    {
        check_live_facet( *this, impl_->solid(), facet, "split_facet" );
        check_finite_point( point, "split_facet" );
        return impl_->split_facet( facet, point );
    }

    SolidSplitFacetInfo TetrahedralSolidModifier::split_facet(
        index_t facet, Point< 3 > point )
    {
        // A table facet must be enabled, in range and active before Impl looks it up.
        check_table_facet( *this, impl_->solid(), facet, "split_facet" );
        check_finite_point( point, "split_facet" );
        return impl_->split_facet( facet, point );
    }

    SolidSplitEdgeInfo TetrahedralSolidModifier::split_edge(
        const PolyhedronFacetEdge& edge, Point< 3 > point )
    {
        check_live_facet_edge( *this, impl_->solid(), edge, "split_edge" );
        check_finite_point( point, "split_edge" );
        return impl_->split_edge( edge, point );
    }

    SolidSplitEdgeInfo TetrahedralSolidModifier::split_edge(
        index_t edge, Point< 3 > point )
    {
        // An edge given by its table index needs edges enabled, a valid index and a tetrahedron
        // holding it.
        check_table_edge( impl_->solid(), edge, "split_edge",
            "[SplitEdge] Given edge corresponds to no tetrahedron" );
        check_finite_point( point, "split_edge" );
        return impl_->split_edge( edge, point );
    }

    SolidCollapseEdgeInfo TetrahedralSolidModifier::collapse_edge(
        index_t edge, Point< 3 > point )
    {
        check_table_edge( impl_->solid(), edge, "collapse_edge",
            "[TetrahedralSolidModifier::collapse_edge] Given edge corresponds to "
            "no tetrahedron" );
        check_finite_point( point, "collapse_edge" );
        // Only the input is checked here; the collapse itself happens in Impl, which also receives
        // the modifier.
        return impl_->collapse_edge( *this, edge, point );
    }

    SolidCollapseEdgeInfo TetrahedralSolidModifier::collapse_edge(
        const PolyhedronFacetEdge& edge, Point< 3 > point )
    {
        check_live_facet_edge( *this, impl_->solid(), edge, "collapse_edge" );
        check_finite_point( point, "collapse_edge" );
        return impl_->collapse_edge( *this, edge, point );
    }

    SolidSwapFacetInfo TetrahedralSolidModifier::swap_facet(
        const PolyhedronFacet& facet )
    {
        check_live_facet( *this, impl_->solid(), facet, "swap_facet" );
        return impl_->swap_facet( facet );
    }

    SolidSwapEdgeInfo TetrahedralSolidModifier::swap_edge(
        const PolyhedronFacetEdge& edge, index_t apex )
    {
        check_live_facet_edge( *this, impl_->solid(), edge, "swap_edge" );
        return impl_->swap_edge( edge, apex );
    }

    std::array< index_t, 2 > TetrahedralSolidModifier::remove_tetrahedra_pair(
        const PolyhedronFacetEdge& edge )
    {
        check_live_facet_edge( *this, impl_->solid(), edge, "remove_tetrahedra_pair" );
        // The pair must be flat, meaning two live tetrahedra on the same four vertices facing each
        // other across both facets through the edge, before Impl removes it.
        check_flat_pair( *this, impl_->solid(), edge );
        return impl_->remove_tetrahedra_pair( edge );
    }

    std::array< index_t, 2 > TetrahedralSolidModifier::remove_tetrahedra_pair(
        const PolyhedronVertex& vertex )
    {
        check_live_tetrahedron(
            *this, impl_->solid(), vertex.polyhedron_id, "remove_tetrahedra_pair" );
        // A local vertex index must be 0 to 3.
        ORVANE_EXCEPTION( vertex.vertex_id < 4,
            "[TetrahedralSolidModifier::remove_tetrahedra_pair] A tetrahedron "
            "has no vertex ",
            vertex.vertex_id );
        return impl_->remove_tetrahedra_pair( vertex );
    }

    void TetrahedralSolidModifier::move_vertex(
        index_t vertex, const Point< 3 >& point )
    {
        // Only the vertex index and the finiteness of the point are checked before the move.
        ORVANE_EXCEPTION( vertex < impl_->solid().nb_vertices(),
            "[TetrahedralSolidModifier::move_vertex] Vertex ", vertex,
            " does not exist (the solid has ", impl_->solid().nb_vertices(),
            " vertices)" );
        check_finite_point( point, "move_vertex" );
        impl_->move_vertex( vertex, point );
    }

    SolidCleanInfo TetrahedralSolidModifier::clean()
    {
        return impl_->clean( *this );
    }

    bool TetrahedralSolidModifier::is_polyhedron_active( index_t tetrahedron ) const
    {
        return impl_->is_polyhedron_active( tetrahedron );
    }

    bool TetrahedralSolidModifier::is_facet_active( index_t facet ) const
    {
        // Throws when facets are disabled, and may build the facet flags on the first call.
        return impl_->is_facet_active( facet );
    }

    std::vector< index_t > TetrahedralSolidModifier::delete_inactive_polyhedra()
    {
        return impl_->delete_inactive_polyhedra();
    }
} // namespace orvane
