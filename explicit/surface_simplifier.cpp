/*
 * Collapses edges of one extracted patch (a triangulated surface whose vertices each stand for a
 * background vertex) while keeping what the background provenance says the patch must hold. The
 * constructor records the background vertices held by several patch vertices, the copies, so the
 * joining checks can treat those as one point. collect_collapsible_edges queues each edge with at
 * least one end that may be kept, and collapse_edges works that queue round-robin until a full
 * pass collapses nothing. Each accepted collapse goes through collapse_onto, which updates the
 * copies, the vertex and edge attributes, and requeues the edges around the new vertex with fresh
 * stamps so older entries for them are skipped. fixed_ends gathers the rules that depend on
 * provenance, pins, borders and copies, while collapse_edges adds geometric checks on the
 * previewed triangles, including contact with other surfaces' background facets near a corner.
 */
#include <explicit/surface_simplifier.hpp>

#include <algorithm>
#include <iterator>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/polygon_degeneracy.hpp>

#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

#include <explicit/background_provenance.hpp>

namespace orvane
{
    namespace internal
    {
        namespace
        {
            /// The polygon's vertices once `moved` is replaced by `kept`.
            std::array< index_t, 3 > moved_corners( const TriangulatedSurface< 3 >& mesh,
                index_t polygon,
                index_t moved,
                index_t kept )
            {
                // Example: corners {4, 7, 9} with moved 7 and kept 2 give {4, 2, 9}; a polygon
                // without `moved` comes back unchanged.
                const auto vertices = mesh.polygon_vertices( polygon );
                std::array< index_t, 3 > result{};
                for( const local_index_t v : { 0, 1, 2 } )
                {
                    result[v] = vertices[v] == moved ? kept : vertices[v];
                }
                return result;
            }

            /// Whether the polygon has both vertices among its corners.
            bool holds_both( const TriangulatedSurface< 3 >& mesh,
                index_t polygon,
                const std::array< index_t, 2 >& vertices )
            {
                // Used on previewed triangles: one holding both ends of the collapsed edge is a
                // triangle on that edge, which disappears with the collapse.
                const auto corners = mesh.polygon_vertices( polygon );
                const auto holds = [&corners]( index_t vertex ) {
                    return std::find( corners.begin(), corners.end(), vertex )
                           != corners.end();
                };
                return holds( vertices[0] ) && holds( vertices[1] );
            }
        } // namespace

        SurfaceSimplifier::SurfaceSimplifier( const BackgroundProvenance& provenance,
            ExtractedSurface& surface,
            TriangulatedSurfaceModifier< 3 >& modifier )
            : provenance_( provenance ),
              surface_( surface ),
              mesh_( *surface.mesh ),
              modifier_( modifier )
        {
            // Groups the patch vertices in use (those with at least one polygon) by background
            // vertex; vertices left without polygons are ignored so they cannot count as copies.
            absl::flat_hash_map< index_t, std::vector< index_t > > vertices;
            for( index_t vertex = 0; vertex < mesh_.nb_vertices(); vertex++ )
            {
                if( !mesh_.polygons_around_vertex( vertex ).empty() )
                {
                    vertices[background_vertex( vertex )].push_back( vertex );
                }
            }
            // Only background vertices held by two or more patch vertices, where pieces of the
            // patch touch at a single point, go into copies_; has_copies answers false for every
            // other vertex.
            for( auto& [origin, list] : vertices )
            {
                if( list.size() > 1 )
                {
                    copies_.emplace( origin, std::move( list ) );
                }
            }
        }

        index_t SurfaceSimplifier::background_vertex( index_t vertex ) const
        {
            // The joining checks compare vertices by this value, so two copies of one background
            // vertex count as the same point.
            return surface_.vertex_origin->value( vertex );
        }

        index_t SurfaceSimplifier::patch_edge(
            const std::array< index_t, 2 >& vertices ) const
        {
            // Precondition: the two vertices share an edge of the patch, since the lookup's result
            // is read with value().
            return mesh_.edges()
                .edge_from_vertices( { vertices[0], vertices[1] } )
                .value();
        }

        index_t SurfaceSimplifier::apex( const PolygonEdge& edge ) const
        {
            // With local edge e joining corners e and (e + 1) % 3, the corner opposite it is (e +
            // 2) % 3: edge 1 gives corner 0.
            return mesh_.polygon_vertex( { edge.polygon_id,
                static_cast< local_index_t >( ( edge.edge_id + 2 ) % 3 ) } );
        }

        std::array< bool, 2 > SurfaceSimplifier::fixed_ends(
            const PolygonEdge& edge ) const
        {
            // fixed[i] tells whether keeping end i, and so moving the other end onto it, is
            // refused; collapse_edges only tries ends whose entry is false.
            const auto ends = mesh_.polygon_edge_vertices( edge );
            const std::array< bool, 2 > on_border{ mesh_.is_vertex_on_border(
                                                       ends[0] ),
                mesh_.is_vertex_on_border( ends[1] ) };
            const auto border_edge = mesh_.is_edge_on_border( edge );
            std::array< bool, 2 > fixed{ false, false };
            for( const local_index_t i : { 0, 1 } )
            {
                // h is the end that would move; every rule below is checked for the background
                // vertex that would disappear.
                const local_index_t h = 1 - i;
                const auto moved = background_vertex( ends[h] );
                const auto kept = background_vertex( ends[i] );
                fixed[i] = [&] {
                    // An end that stands for an input vertex, or that is pinned, never moves.
                    if( !provenance_.init_vertex_ids( moved ).empty()
                        || ( pinned_ != nullptr && pinned_->contains( moved ) ) )
                    {
                        return true;
                    }
                    // A border vertex moved onto an interior one would pull the border into the
                    // patch.
                    if( on_border[h] && !on_border[i] )
                    {
                        return true;
                    }
                    // Two border ends joined by an interior edge: collapsing it would bring two
                    // stretches of border together at one vertex.
                    if( on_border[h] && on_border[i] && !border_edge )
                    {
                        return true;
                    }
                    if( !provenance_.is_provenance_included( moved, kept ) )
                    {
                        return true;
                    }
                    // The checks from here on depend on copies elsewhere in the patch and on the
                    // attributes of the edge itself.
                    if( breaks_joined_patch( ends[h], ends[i] ) )
                    {
                        return true;
                    }
                    const auto e = patch_edge( { ends[h], ends[i] } );
                    // The input edges and input facets that both ends lie on must be carried by
                    // this patch edge; either check failing keeps end i fixed.
                    return !keeps_common_curve_edges( e, moved, kept )
                           || !keeps_common_polygons( e, moved, kept );
                }();
            }
            return fixed;
        }

        bool SurfaceSimplifier::has_copies( index_t vertex ) const
        {
            return copies_.contains( background_vertex( vertex ) );
        }

        std::vector< index_t > SurfaceSimplifier::joined_neighbours(
            index_t vertex, index_t moved, index_t kept ) const
        {
            // Background vertices next to any copy of `vertex`, sorted and without duplicates so
            // two such lists can be intersected; the background vertices of both collapse ends are
            // left out, as they form the edge itself.
            std::vector< index_t > result;
            for( const auto copy : joined_vertices( vertex ) )
            {
                for( const auto neighbour : mesh_.vertices_around_vertex( copy ) )
                {
                    const auto joined = background_vertex( neighbour );
                    if( joined != background_vertex( moved )
                        && joined != background_vertex( kept ) )
                    {
                        result.push_back( joined );
                    }
                }
            }
            std::sort( result.begin(), result.end() );
            result.erase( std::unique( result.begin(), result.end() ), result.end() );
            return result;
        }

        absl::Span< const index_t > SurfaceSimplifier::joined_vertices(
            const index_t& vertex ) const
        {
            // With no copies the span holds the vertex alone; it points at the argument, which is
            // why the argument is taken by reference, and it must not outlive it.
            const auto found = copies_.find( background_vertex( vertex ) );
            return found != copies_.end() ? absl::MakeConstSpan( found->second )
                                          : absl::MakeConstSpan( &vertex, 1 );
        }

        bool SurfaceSimplifier::has_joined_triangle(
            index_t v0, index_t v1, index_t v2 ) const
        {
            // Sorted so the pair matches whichever order the other two corners come in around a
            // copy of v0.
            std::array< index_t, 2 > others{ background_vertex( v1 ),
                background_vertex( v2 ) };
            std::sort( others.begin(), others.end() );
            // Every triangle around every copy of v0 is compared by background vertices, so a
            // triangle in another piece of the patch counts too.
            for( const auto copy : joined_vertices( v0 ) )
            {
                for( const auto& corner : mesh_.polygons_around_vertex( copy ) )
                {
                    std::array< index_t, 2 > around{
                        background_vertex( mesh_.polygon_vertex(
                            mesh_.next_polygon_vertex( corner ) ) ),
                        background_vertex( mesh_.polygon_vertex(
                            mesh_.previous_polygon_vertex( corner ) ) )
                    };
                    std::sort( around.begin(), around.end() );
                    if( around == others )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        bool SurfaceSimplifier::creates_joined_edge( index_t v0, index_t v1 ) const
        {
            // Returns false when neither end has copies, even if the two share a patch edge;
            // otherwise any copy of v0 next to a vertex of v1's background counts, a direct edge
            // included.
            if( !has_copies( v0 ) && !has_copies( v1 ) )
            {
                return false;
            }
            const auto other = background_vertex( v1 );
            for( const auto copy : joined_vertices( v0 ) )
            {
                for( const auto neighbour : mesh_.vertices_around_vertex( copy ) )
                {
                    if( background_vertex( neighbour ) == other )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        bool SurfaceSimplifier::breaks_joined_patch( index_t moved, index_t kept ) const
        {
            // With no copies in the patch there is nothing joined to break.
            if( copies_.empty() )
            {
                return false;
            }
            const auto around_moved = mesh_.vertices_around_vertex( moved );
            const auto around_kept = mesh_.vertices_around_vertex( kept );
            const auto involved = [this]( index_t vertex ) {
                return has_copies( vertex );
            };
            // Only a collapse at a copied vertex, or next to one, can create a defect through the
            // copies; all others skip the checks below.
            if( !has_copies( moved ) && !has_copies( kept )
                && std::none_of( around_moved.begin(), around_moved.end(), involved )
                && std::none_of( around_kept.begin(), around_kept.end(), involved ) )
            {
                return false;
            }
            // A triangle would hold two vertices of one background vertex.
            const auto kept_origin = background_vertex( kept );
            // Example: kept stands for background vertex 12 and another neighbour of moved also
            // stands for 12; after the collapse one triangle would have two corners of 12.
            for( const auto neighbour : around_moved )
            {
                if( neighbour != kept && background_vertex( neighbour ) == kept_origin )
                {
                    return true;
                }
            }
            // Around the moved end: a triangle that would be another one's
            // twin (the degree-3 case of the link condition, which the copies
            // hide from the check above) refuses the collapse; the triangles
            // on the edge give its apexes.
            std::vector< index_t > apexes;
            for( const auto& corner : mesh_.polygons_around_vertex( moved ) )
            {
                const auto next = mesh_.polygon_vertex( mesh_.next_polygon_vertex( corner ) );
                const auto previous =
                    mesh_.polygon_vertex( mesh_.previous_polygon_vertex( corner ) );
                if( next == kept )
                {
                    apexes.push_back( background_vertex( previous ) );
                }
                else if( previous == kept )
                {
                    apexes.push_back( background_vertex( next ) );
                }
                else if( has_joined_triangle( kept, next, previous ) )
                {
                    return true;
                }
            }
            // The link condition once the copies are joined: the background
            // vertices next to both ends are the apexes of the edge.
            const auto from_moved = joined_neighbours( moved, moved, kept );
            // Both lists come out sorted, as set_intersection needs.
            const auto from_kept = joined_neighbours( kept, moved, kept );
            std::vector< index_t > common;
            std::set_intersection( from_moved.begin(), from_moved.end(), from_kept.begin(),
                from_kept.end(), std::back_inserter( common ) );
            // Any background vertex next to both ends that is not an apex of the edge breaks the
            // link condition, so the collapse is refused.
            return std::any_of( common.begin(), common.end(), [&apexes]( index_t origin ) {
                return std::find( apexes.begin(), apexes.end(), origin ) == apexes.end();
            } );
        }

        bool SurfaceSimplifier::keeps_common_curve_edges(
            index_t edge, index_t moved, index_t kept ) const
        {
            // Every input-edge record that both ends share must be among the components this patch
            // edge carries, or the collapse is refused.
            const auto& listed = surface_.edge_components->value( edge );
            return detail::are_records_included(
                detail::common_records( provenance_.vertex_init_edge_ids( moved ),
                    provenance_.vertex_init_edge_ids( kept ) ),
                listed );
        }

        bool SurfaceSimplifier::keeps_common_polygons(
            index_t edge, index_t moved, index_t kept ) const
        {
            // Each input facet record shared by both ends must be listed by some background facet
            // incident to the edge; one missing record refuses the collapse, and with no shared
            // records the result is true.
            const auto& incident = surface_.edge_incident_components->value( edge );
            for( const auto& record :
                detail::common_records( provenance_.vertex_init_facet_ids( moved ),
                    provenance_.vertex_init_facet_ids( kept ) ) )
            {
                const auto listed = std::any_of( incident.begin(), incident.end(),
                    [this, &record]( index_t facet ) {
                        const auto& list = provenance_.init_facet_ids( facet );
                        return std::find( list.begin(), list.end(), record )
                               != list.end();
                    } );
                if( !listed )
                {
                    return false;
                }
            }
            return true;
        }

        TrianglePreviews< 3 > SurfaceSimplifier::collapse_preview(
            const PolygonEdge& edge, local_index_t kept_end ) const
        {
            // The kept end's point replaces both ends in the polygons around the edge; each
            // preview pairs a polygon with its triangle after that move.
            const auto ends = mesh_.polygon_edge_vertices( edge );
            return triangles_with_moved_vertices< 3 >( mesh_,
                polygons_around_edge_vertices< 3 >( mesh_, ends ),
                mesh_.point( ends[kept_end] ) );
        }

        bool SurfaceSimplifier::leaves_lasting_sliver(
            const PolygonEdge& edge, local_index_t kept_end ) const
        {
            const auto ends = mesh_.polygon_edge_vertices( edge );
            const auto moved = ends[1 - kept_end];
            const auto kept = ends[kept_end];
            // Where each patch vertex ends up once moved is merged into kept.
            const auto after = [moved, kept]( index_t vertex ) {
                return vertex == moved ? kept : vertex;
            };
            const auto holds = [this]( index_t polygon, index_t vertex ) {
                const auto vertices = mesh_.polygon_vertices( polygon );
                return std::find( vertices.begin(), vertices.end(), vertex )
                       != vertices.end();
            };
            // A triangle holding both ends lies on the collapsed edge and is gone after the
            // collapse.
            const auto vanishes = [&holds, moved, kept]( index_t polygon ) {
                return holds( polygon, moved ) && holds( polygon, kept );
            };
            // The polygon across the side once the collapse is made: a
            // triangle on the collapsed edge vanishes, and its other side
            // takes its place.
            const auto across_after = [&]( const PolygonEdge& side ) {
                auto across = mesh_.polygon_adjacent( side );
                if( !across || !vanishes( across.value() ) )
                {
                    return across;
                }
                // The side holds moved or kept plus one other vertex; in the vanished triangle,
                // the edge through that other vertex, other than this side, borders the polygon
                // that will face the side next. Example: vanished (moved, kept, x) and side
                // (moved, x) lead across (kept, x).
                const auto side_ends = mesh_.polygon_edge_vertices( side );
                const auto other = side_ends[0] == moved || side_ends[0] == kept
                                       ? side_ends[1]
                                       : side_ends[0];
                const auto gone = across.value();
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    const PolygonEdge candidate{ gone, e };
                    const auto candidate_ends = mesh_.polygon_edge_vertices( candidate );
                    const auto has_other =
                        candidate_ends[0] == other || candidate_ends[1] == other;
                    const auto same_side = ( candidate_ends[0] == side_ends[0]
                                               || candidate_ends[0] == side_ends[1] )
                                           && ( candidate_ends[1] == side_ends[0]
                                                || candidate_ends[1] == side_ends[1] );
                    if( has_other && !same_side )
                    {
                        return mesh_.polygon_adjacent( candidate );
                    }
                }
                // No such edge: treated as nothing across, so that side cannot be mended by a
                // swap.
                return std::optional< index_t >{};
            };
            const auto& position = mesh_.point( kept );
            const auto point = [&]( index_t vertex ) -> const Point< 3 >& {
                return vertex == moved ? position : mesh_.point( vertex );
            };
            // Each triangle around moved that survives must stay fat after the move, or be
            // mendable by one edge swap.
            for( const auto& corner : mesh_.polygons_around_vertex( moved ) )
            {
                const auto polygon = corner.polygon_id;
                // Triangles already thin before the collapse are not charged to it.
                if( vanishes( polygon )
                    || mesh_.triangle( polygon ).minimum_height() <= GLOBAL_EPSILON )
                {
                    continue;
                }
                const auto vertices = mesh_.polygon_vertices( polygon );
                const Triangle< 3 > moved_triangle{ point( vertices[0] ),
                    point( vertices[1] ), point( vertices[2] ) };
                if( moved_triangle.minimum_height() > GLOBAL_EPSILON )
                {
                    continue;
                }
                bool mendable{ false };
                for( const local_index_t k : { 0, 1, 2 } )
                {
                    const PolygonEdge side{ polygon, k };
                    const auto across = across_after( side );
                    // Border sides and sides that is_feature_edge marks are not swapped.
                    if( !across || is_feature_edge( side ) )
                    {
                        continue;
                    }
                    const auto a = after( vertices[k] );
                    const auto b = after( vertices[( k + 1 ) % 3] );
                    const auto c = after( vertices[( k + 2 ) % 3] );
                    // d is the corner of the polygon across that is off the side, taken after the
                    // collapse.
                    index_t d{ NO_ID };
                    for( const auto vertex : mesh_.polygon_vertices( across.value() ) )
                    {
                        const auto moved_vertex = after( vertex );
                        if( moved_vertex != a && moved_vertex != b )
                        {
                            d = moved_vertex;
                        }
                    }
                    // d equal to c means the swap would produce a duplicate edge.
                    if( d == NO_ID || d == c )
                    {
                        continue;
                    }
                    // Swapping diagonal ab for cd turns the sliver (a, b, c) and the polygon
                    // across, (b, a, d), into (a, d, c) and (d, b, c).
                    const Triangle< 3 > first{ point( a ), point( d ), point( c ) };
                    const Triangle< 3 > second{ point( d ), point( b ), point( c ) };
                    // A swap whose new triangles are thin mends nothing.
                    if( first.minimum_height() <= GLOBAL_EPSILON
                        || second.minimum_height() <= GLOBAL_EPSILON )
                    {
                        continue;
                    }
                    // The repair swaps only where both new triangles face as
                    // the pair they replace: across a reflex corner of the
                    // pair one of them turns over, the swap is refused and
                    // the sliver stays.
                    const auto reference =
                        moved_triangle.normal().value_or( Vector< 3 >{} )
                        + Triangle< 3 >{ point( b ), point( a ), point( d ) }
                              .normal()
                              .value_or( Vector< 3 >{} );
                    if( !detail::is_triangle_inverted( first, reference )
                        && !detail::is_triangle_inverted( second, reference ) )
                    {
                        mendable = true;
                        break;
                    }
                }
                // No side can be swapped into two fat, non-inverted triangles: the sliver would
                // outlive the repair.
                if( !mendable )
                {
                    return true;
                }
            }
            return false;
        }

        const SurfaceSimplifier::CornerFacets& SurfaceSimplifier::corner_facets(
            index_t corner ) const
        {
            // Cached per background vertex; reach is the largest distance from the corner to a
            // vertex of any facet around it, so every point of those facets lies within reach of
            // the corner.
            auto cached = corner_facets_.find( corner );
            if( cached != corner_facets_.end() )
            {
                return cached->second;
            }
            CornerFacets around;
            around.facets = provenance_.facets_around_vertex( corner );
            const auto& solid = provenance_.solid();
            for( const auto facet : around.facets )
            {
                for( const auto vertex : solid.facets().facet_vertices( facet ) )
                {
                    around.reach = std::max( around.reach,
                        point_point_distance( solid.point( corner ), solid.point( vertex ) ) );
                }
            }
            return corner_facets_.emplace( corner, std::move( around ) ).first->second;
        }

        bool SurfaceSimplifier::touches_other_surface_at_corner( index_t polygon,
            const std::array< index_t, 3 >& vertices,
            index_t removed ) const
        {
            // Records of the input facets this polygon comes from; another record counts as own
            // when it has the same mesh_id as any of them.
            const auto& own = surface_.component_facets->value( polygon );
            const auto is_own = [&own]( const MeshPolygon& record ) {
                return std::any_of( own.begin(), own.end(),
                    [&record]( const MeshPolygon& listed ) {
                        return listed.mesh_id == record.mesh_id;
                    } );
            };
            const auto& solid = provenance_.solid();
            for( const local_index_t k : { 0, 1, 2 } )
            {
                const auto corner = background_vertex( vertices[k] );
                const auto& on = provenance_.vertex_init_facet_ids( corner );
                // A corner whose background vertex lies only on own input facets cannot meet
                // another surface there.
                if( std::all_of( on.begin(), on.end(), is_own ) )
                {
                    continue;
                }
                const auto& around = corner_facets( corner );
                const std::array< index_t, 2 > side_ends{ vertices[( k + 1 ) % 3],
                    vertices[( k + 2 ) % 3] };
                // Example: with reach 0.5 and the side 0.6 from the corner, no facet point is
                // within 0.1 of it, so none of the facets is tested.
                const Segment< 3 > side{ mesh_.point( side_ends[0] ),
                    mesh_.point( side_ends[1] ) };
                // Every point of the facets lies within their reach of the
                // corner.
                if( std::get< 0 >( point_segment_distance( solid.point( corner ), side ) )
                    > around.reach + GLOBAL_EPSILON )
                {
                    continue;
                }
                // Facets holding a side end or the removed vertex share a point with the side by
                // construction, so they are left out: only contact elsewhere counts.
                const std::array< index_t, 3 > left_out{ background_vertex( side_ends[0] ),
                    background_vertex( side_ends[1] ), removed };
                for( const auto facet : around.facets )
                {
                    const auto& records = provenance_.init_facet_ids( facet );
                    if( std::any_of( records.begin(), records.end(), is_own ) )
                    {
                        continue;
                    }
                    const auto& facet_vertices = solid.facets().facet_vertices( facet );
                    if( std::any_of( facet_vertices.begin(), facet_vertices.end(),
                            [&left_out]( index_t vertex ) {
                                return std::find( left_out.begin(), left_out.end(), vertex )
                                       != left_out.end();
                            } ) )
                    {
                        continue;
                    }
                    const Triangle< 3 > other{ solid.point( facet_vertices[0] ),
                        solid.point( facet_vertices[1] ), solid.point( facet_vertices[2] ) };
                    // The side opposite the corner comes within GLOBAL_EPSILON of another
                    // surface's facet: the triangle would touch that surface beyond their shared
                    // points.
                    if( std::get< 0 >( segment_triangle_distance( side, other ) )
                        <= GLOBAL_EPSILON )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        bool SurfaceSimplifier::swap_touches_other_surface( const PolygonEdge& edge ) const
        {
            // b and d are the apexes on both sides of the edge, which must be interior; the swap
            // gives triangles (ends[0], b, d) and (ends[1], b, d), both checked against the
            // surface of this polygon.
            const auto b = apex( edge );
            const auto d = apex( mesh_.polygon_adjacent_edge( edge ).value() );
            const auto ends = mesh_.polygon_edge_vertices( edge );
            return touches_other_surface_at_corner( edge.polygon_id, { ends[0], b, d } )
                   || touches_other_surface_at_corner( edge.polygon_id, { ends[1], b, d } );
        }

        void SurfaceSimplifier::collapse_onto(
            const PolygonEdge& edge, index_t kept )
        {
            // Ends, edge index, origin and components are read before the collapse, which changes
            // the mesh.
            const auto ends = mesh_.polygon_edge_vertices( edge );
            const auto index = patch_edge( ends );
            const auto kept_origin = background_vertex( kept );
            // Copied out, as `auto` makes a copy; it is handed to the new vertex after the
            // collapse.
            auto kept_components = surface_.component_vertices->value( kept );
            // A copy: the collapse appends a vertex, which may move the
            // stored points.
            const auto position = mesh_.point( kept );
            const auto info = modifier_.collapse_edge( index, position );
            const auto new_vertex = info.new_vertex;
            // In copies_, the kept end is replaced by the new vertex and the moved end dropped, so
            // each list keeps naming live patch vertices.
            for( const auto end : ends )
            {
                const auto found = copies_.find( background_vertex( end ) );
                if( found == copies_.end() )
                {
                    continue;
                }
                auto& list = found->second;
                const auto position_in_list = std::find( list.begin(), list.end(), end );
                if( position_in_list == list.end() )
                {
                    continue;
                }
                if( end == kept )
                {
                    *position_in_list = new_vertex;
                }
                else
                {
                    list.erase( position_in_list );
                }
            }
            // Every edge of every triangle around the new vertex gets a higher stamp and a fresh
            // queue entry; entries queued earlier with an older stamp are dropped when popped.
            for( const auto& corner : mesh_.polygons_around_vertex( new_vertex ) )
            {
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    const PolygonEdge around{ corner.polygon_id, e };
                    const auto stamp = ++stamps_[around];
                    queue_.emplace_back( around, stamp );
                }
            }
            // The new vertex stands for the kept background vertex, and vertex_map sends that
            // background vertex to it.
            surface_.vertex_origin->set_value( new_vertex, kept_origin );
            surface_.component_vertices->set_value(
                new_vertex, std::move( kept_components ) );
            surface_.vertex_map.at( kept_origin ) = new_vertex;
            update_edge_components( info.edges );
        }

        void SurfaceSimplifier::update_edge_components(
            absl::Span< const EdgeMerge > merges )
        {
            struct Merged
            {
                index_t edge;
                std::vector< MeshEdge > components;
                CompactList< index_t > incident;
            };
            std::vector< Merged > merged;
            merged.reserve( merges.size() );
            for( const auto& merge : merges )
            {
                auto& entry = merged.emplace_back();
                entry.edge = merge.new_edge;
                // Components and incident facets of all the old edges merged into one are appended
                // together for the new edge.
                for( const auto old : merge.old_edges )
                {
                    const auto& components = surface_.edge_components->value( old );
                    entry.components.insert(
                        entry.components.end(), components.begin(), components.end() );
                    for( const auto facet : surface_.edge_incident_components->value( old ) )
                    {
                        entry.incident.push_back( facet );
                    }
                }
            }
            // Two passes: every old edge is read before any new edge is written, so a new edge
            // that is also an old edge of another merge still gives its previous values.
            for( auto& entry : merged )
            {
                surface_.edge_components->set_value(
                    entry.edge, std::move( entry.components ) );
                surface_.edge_incident_components->set_value(
                    entry.edge, std::move( entry.incident ) );
            }
        }

        void SurfaceSimplifier::collect_collapsible_edges()
        {
            // Starts a fresh queue with every stamp back at 0.
            stamps_.clear();
            queue_.clear();
            for( index_t p = 0; p < mesh_.nb_polygons(); ++p )
            {
                if( !modifier_.is_polygon_active( p ) )
                {
                    continue;
                }
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    const PolygonEdge edge{ p, e };
                    const auto adjacent = mesh_.polygon_adjacent( edge );
                    // An interior edge is queued once, from the polygon with the smaller index;
                    // border edges have no adjacent polygon and are always taken.
                    if( adjacent && adjacent.value() < p )
                    {
                        continue;
                    }
                    const auto fixed = fixed_ends( edge );
                    // Edges on which neither end may be kept are not queued.
                    if( fixed[0] && fixed[1] )
                    {
                        continue;
                    }
                    queue_.emplace_back( edge, 0u );
                    stamps_[edge] = 0;
                }
            }
        }

        void SurfaceSimplifier::put_back(
            const Entry& entry, std::size_t& put_back_count )
        {
            // put_back_count counts the entries put back since the last collapse.
            queue_.push_back( entry );
            ++put_back_count;
        }

        bool SurfaceSimplifier::collapse_edges()
        {
            if( queue_.empty() )
            {
                return false;
            }
            std::size_t put_back_count{ 0 };
            bool degenerate_seen{ false };
            // Runs until as many entries have been put back in a row as the queue holds, meaning a
            // full pass with no collapse, or until the queue empties.
            while( put_back_count < queue_.size() )
            {
                // Copied, since popping destroys the front entry.
                const auto entry = queue_.front();
                queue_.pop_front();
                const auto& [edge, stamp] = entry;
                // A stamp older than the edge's current one marks an entry superseded by a
                // collapse nearby; it is dropped.
                if( stamp != stamps_.at( edge ) )
                {
                    continue;
                }
                // A polygon removed by an earlier collapse drops the entry.
                if( !modifier_.is_polygon_active( edge.polygon_id ) )
                {
                    continue;
                }
                const auto fixed = fixed_ends( edge );
                const auto ends = mesh_.polygon_edge_vertices( edge );
                bool handled{ false };
                // Only the first end that may be kept and passes is_collapse_edge_valid is tried;
                // if its checks fail the entry goes back without trying the other end.
                for( const local_index_t j : { 0, 1 } )
                {
                    if( fixed[j] )
                    {
                        continue;
                    }
                    if( !is_collapse_edge_valid< 3 >(
                            mesh_, ends, mesh_.point( ends[j] ) ) )
                    {
                        continue;
                    }
                    bool failed{ false };
                    for( const auto& preview : collapse_preview( edge, j ) )
                    {
                        // Thin preview: under SliverRule::refuse_all it refuses the collapse
                        // unless it holds both ends, since a triangle on the collapsed edge
                        // vanishes; under the other rules thin previews pass here.
                        if( preview.triangle.minimum_height() <= GLOBAL_EPSILON )
                        {
                            if( sliver_rule_ == SliverRule::refuse_all
                                && !holds_both( mesh_, preview.polygon, ends ) )
                            {
                                failed = true;
                                break;
                            }
                            continue;
                        }
                        // A degenerate polygon around the edge blocks the collapse and is noted
                        // for the result.
                        if( detail::is_polygon_degenerated( mesh_, preview.polygon ) )
                        {
                            degenerate_seen = true;
                            failed = true;
                            break;
                        }
                        if( detail::is_triangle_inverted_in_polygon(
                                mesh_, preview.triangle, preview.polygon ) )
                        {
                            failed = true;
                            break;
                        }
                        // The polygon's corners after the move are checked for contact with other
                        // surfaces' facets, leaving out the background vertex that disappears.
                        if( touches_other_surface_at_corner( preview.polygon,
                                moved_corners( mesh_, preview.polygon, ends[1 - j], ends[j] ),
                                background_vertex( ends[1 - j] ) ) )
                        {
                            failed = true;
                            break;
                        }
                    }
                    // SliverRule::refuse_lasting also refuses a collapse that leaves a thin
                    // triangle no edge swap could mend.
                    if( !failed && sliver_rule_ == SliverRule::refuse_lasting
                        && leaves_lasting_sliver( edge, j ) )
                    {
                        failed = true;
                    }
                    handled = true;
                    if( failed )
                    {
                        put_back( entry, put_back_count );
                    }
                    else
                    {
                        collapse_onto( edge, ends[j] );
                        // A collapse resets the count, so a whole new pass without collapses is
                        // needed before the loop stops.
                        put_back_count = 0;
                    }
                    break;
                }
                if( !handled )
                {
                    put_back( entry, put_back_count );
                }
            }
            // The loop only ends with a zero count once the queue is empty: nothing is left to
            // collapse.
            if( put_back_count == 0 )
            {
                return false;
            }
            // A degenerate polygon that refused a collapse returns true at once, without
            // unlock_blocked_collapses.
            if( degenerate_seen )
            {
                return true;
            }
            // Otherwise the entries still blocked go to unlock_blocked_collapses, whose result is
            // returned.
            return unlock_blocked_collapses( queue_ );
        }
    } // namespace internal
} // namespace orvane
