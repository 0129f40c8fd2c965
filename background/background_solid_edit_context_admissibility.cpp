#include <background/background_solid_edit_context.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/predicates.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

#include <common/modifier/tetrahedral_collapse_validity.hpp>
#include <common/modifier/tetrahedron_preview.hpp>

#include <background/background_solid.hpp>
#include <background/background_solid_modifier.hpp>

namespace
{
    using namespace orvane;

    /// Whether a facet through the edge of one of the polyhedra around it
    /// lies on the border: is_edge_on_border over a fan already walked.
    bool is_edge_fan_on_border( const SolidMesh< 3 >& solid,
        const PolyhedraAroundEdge& around,
        const EdgeVertices& edge_vertices )
    {
        for( const auto polyhedron : around )
        {
            for( const auto& facet :
                solid.edge_incident_facets( polyhedron, edge_vertices ) )
            {
                if( solid.is_polyhedron_facet_on_border( facet ) )
                {
                    return true;
                }
            }
        }
        return false;
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        bool BackgroundSolidEditContext::moves_border(
            index_t removed, index_t kept ) const
        {
            return moves_border(
                removed, kept, solid.polyhedra_around_vertex( removed ) );
        }

        bool BackgroundSolidEditContext::moves_border( index_t /*removed*/,
            index_t kept,
            const PolyhedraAroundVertex& around_removed ) const
        {
            // The border stays where it is exactly when every border facet
            // that follows the removed vertex to the kept one stays in its
            // plane: the kept vertex lies in the plane of each of them. A
            // border facet of a tetrahedron around the collapsed edge folds
            // onto the facet through the kept vertex, so it counts too.
            const auto& kept_point = solid.point( kept );
            for( const auto& around : around_removed )
            {
                const auto tetrahedron = around.polyhedron_id;
                for( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    // Facet f is opposite local vertex f: those through the
                    // removed vertex are the three others.
                    if( f == around.vertex_id
                        || !solid.is_polyhedron_facet_on_border(
                            { tetrahedron, f } ) )
                    {
                        continue;
                    }
                    const auto vertices =
                        solid.polyhedron_facet_vertices( { tetrahedron, f } );
                    // A facet through both ends shrinks to a segment.
                    if( std::find( vertices.begin(), vertices.end(), kept )
                        != vertices.end() )
                    {
                        continue;
                    }
                    const Tetrahedron swept{ solid.point( vertices[0] ),
                        solid.point( vertices[1] ), solid.point( vertices[2] ),
                        kept_point };
                    if( tetrahedron_volume_sign( swept ) != SIDE::zero )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        bool BackgroundSolidEditContext::is_collapse_admissible(
            index_t removed, index_t kept )
        {
            std::optional< PolyhedraAroundVertex > around;
            return is_collapse_admissible( removed, kept,
                [this, removed, &around]() -> const PolyhedraAroundVertex& {
                    around.emplace( solid.polyhedra_around_vertex( removed ) );
                    return around.value();
                } );
        }

        bool BackgroundSolidEditContext::is_collapse_admissible( index_t removed,
            index_t kept,
            absl::FunctionRef< const PolyhedraAroundVertex&() > around_removed )
        {
            if( is_vertex_tracked( removed ) )
            {
                return false;
            }
            // Every record of the removed vertex must survive on the kept
            // one, and the records of the curves and surfaces it lies on
            // must run along the collapsed edge.
            if( !all_macro_records_included( solid.init_vertex_ids( removed ),
                    solid.init_vertex_ids( kept ) )
                || !all_macro_records_included(
                    solid.vertex_init_edge_ids( removed ),
                    solid.vertex_init_edge_ids( kept ) )
                || !all_macro_records_included(
                    solid.vertex_init_facet_ids( removed ),
                    solid.vertex_init_facet_ids( kept ) ) )
            {
                return false;
            }
            const auto collapsed =
                solid.edges().edge_from_vertices( { removed, kept } );
            if( !collapsed )
            {
                return false;
            }
            const auto& removed_edges = solid.vertex_init_edge_ids( removed );
            if( !removed_edges.empty()
                && !all_macro_records_included(
                    removed_edges, solid.init_edge_ids( collapsed.value() ) ) )
            {
                return false;
            }
            const auto& removed_facets = solid.vertex_init_facet_ids( removed );
            if( !removed_facets.empty() )
            {
                const auto around =
                    solid.init_facet_ids_around_edge( { removed, kept }, solid );
                std::vector< MeshPolygon > records;
                for( const auto& [facet_id, polygons] : around )
                {
                    records.insert(
                        records.end(), polygons.begin(), polygons.end() );
                }
                if( !all_macro_records_included( removed_facets, records ) )
                {
                    return false;
                }
            }
            // The rest reads the tetrahedra around the removed vertex, walked
            // once for the border and the tracked tests alike.
            const auto& around = around_removed();
            if( orvane::detail::is_star_on_border( solid, around )
                && ( !solid.is_vertex_on_border( kept )
                     || moves_border( removed, kept, around ) ) )
            {
                return false;
            }
            if( tracked.edges.empty() && tracked.facets.empty() )
            {
                return true;
            }
            // Nothing is edited below: the index is brought up to date once,
            // and each edge from the kept vertex and each triangle with it
            // is asked once, although the walk meets every vertex and edge
            // of the link several times.
            tracked_index_.sync( tracked, modifier );
            absl::flat_hash_set< index_t > asked_vertices;
            absl::flat_hash_set< std::uint64_t > asked_edges;
            for( const auto& polyhedron_vertex : around )
            {
                const auto opposite = solid.polyhedron_facet_vertices(
                    { polyhedron_vertex.polyhedron_id, polyhedron_vertex.vertex_id } );
                for( const local_index_t k : { 0, 1, 2 } )
                {
                    const auto x = opposite[k];
                    const auto y = opposite[( k + 1 ) % 3];
                    if( x == kept )
                    {
                        continue;
                    }
                    if( !tracked.edges.empty() && asked_vertices.insert( x ).second
                        && tracked_index_.has_edge( kept, x ) )
                    {
                        return false;
                    }
                    if( y == kept || tracked.facets.empty() )
                    {
                        continue;
                    }
                    const auto pair = ( std::uint64_t{ std::min( x, y ) } << 32 )
                                      | std::max( x, y );
                    if( asked_edges.insert( pair ).second
                        && tracked_index_.has_facet( kept, x, y ) )
                    {
                        return false;
                    }
                }
            }
            return true;
        }

        bool BackgroundSolidEditContext::is_swap_edge_admissible(
            const PolyhedronFacetEdge& polyhedron_edge, index_t apex )
        {
            const auto tetrahedron =
                polyhedron_edge.polyhedron_facet.polyhedron_id;
            const auto edge_vertices =
                solid.polyhedron_facet_edge_vertices( polyhedron_edge );
            const auto [u, v] = edge_vertices;
            // One walk around the edge serves both the border test and the
            // ring below.
            const auto around = solid.polyhedra_around_edge( polyhedron_edge );
            if( is_edge_fan_on_border( solid, around, edge_vertices )
                && !solid.is_vertex_on_border( apex ) )
            {
                return false;
            }
            const auto ring =
                ordered_vertices_around_edge( solid, edge_vertices, around );
            std::vector< index_t > vertices(
                ring.vertices.begin(), ring.vertices.end() );
            if( vertices.size() < 3 )
            {
                return false;
            }
            auto sorted = vertices;
            std::sort( sorted.begin(), sorted.end() );
            if( std::adjacent_find( sorted.begin(), sorted.end() ) != sorted.end() )
            {
                return false;
            }
            const auto apex_position =
                std::find( vertices.begin(), vertices.end(), apex );
            if( apex_position == vertices.end() )
            {
                return false;
            }
            if( !tracked.edges.empty() || !tracked.facets.empty() )
            {
                std::rotate( vertices.begin(), apex_position, vertices.end() );
                for( const auto x : vertices )
                {
                    if( x == apex )
                    {
                        continue;
                    }
                    if( is_tracked_edge( apex, x ) || is_tracked_facet( apex, x, u )
                        || is_tracked_facet( apex, x, v ) )
                    {
                        return false;
                    }
                }
                for( std::size_t i = 1; i + 1 < vertices.size(); i++ )
                {
                    if( is_tracked_facet( apex, vertices[i], vertices[i + 1] ) )
                    {
                        return false;
                    }
                    // Around a border edge the ring is open: the fan then
                    // joins its two ends by a new edge. Were that edge a
                    // tracked one, removed by an earlier swap because a
                    // vertex lies within 1e-6 of it, two border swaps
                    // would give each other's edge back for ever.
                    if( is_tracked_edge( vertices[i], vertices[i + 1] )
                        && solid.polyhedra_around_edge( { vertices[i], vertices[i + 1] } )
                               .empty() )
                    {
                        return false;
                    }
                }
            }
            if( is_near_segment( apex, u, v ) )
            {
                return true;
            }
            const auto ring_near = std::any_of( vertices.begin(), vertices.end(),
                [this, u = u, v = v](
                    index_t x ) { return is_near_segment( x, u, v ); } );
            if( !ring_near && !solid.init_edge_ids( edge( u, v ) ).empty() )
            {
                return false;
            }
            return !solid.has_init_facet_around_edge(
                tetrahedron, edge_vertices, solid );
        }

        bool BackgroundSolidEditContext::is_swap_facet_admissible(
            const PolyhedronFacet& polyhedron_facet )
        {
            const auto adjacent =
                solid.polyhedron_adjacent_facet( polyhedron_facet );
            if( !adjacent )
            {
                return false;
            }
            // Facet f of a tetrahedron is opposite its local vertex f.
            const auto a = solid.polyhedron_vertex( { polyhedron_facet.polyhedron_id,
                polyhedron_facet.facet_id } );
            const auto b = solid.polyhedron_vertex(
                { adjacent->polyhedron_id, adjacent->facet_id } );
            const auto f = solid.polyhedron_facet_vertices( polyhedron_facet );
            if( is_tracked_edge( a, b ) )
            {
                return false;
            }
            for( const auto x : f )
            {
                if( is_tracked_facet( a, b, x ) )
                {
                    return false;
                }
            }
            if( is_near_triangle( a, f[0], f[1], f[2] ) )
            {
                return true;
            }
            return solid.init_facet_ids( facet( f[0], f[1], f[2] ) ).empty();
        }

        bool BackgroundSolidEditContext::is_edge_free(
            const PolyhedronFacetEdge& polyhedron_edge )
        {
            const auto tetrahedron =
                polyhedron_edge.polyhedron_facet.polyhedron_id;
            const auto edge_vertices =
                solid.polyhedron_facet_edge_vertices( polyhedron_edge );
            return !solid.is_edge_on_border( edge_vertices, tetrahedron )
                   && solid.init_edge_ids( edge( edge_vertices[0], edge_vertices[1] ) )
                          .empty()
                   && !solid.has_init_facet_around_edge(
                       tetrahedron, edge_vertices, solid );
        }
    } // namespace internal
} // namespace orvane
