/*
 * Repairs and improves a triangulated surface during simplification by edge swaps, using
 * provenance links to a background tetrahedral solid to decide which edges may change. Feature
 * tests (`is_feature_edge`, `lies_inside_one_overlap`) and proximity tests
 * (`swap_nears_meeting_surface`, `creates_joined_edge`, `swap_touches_other_surface`) screen
 * candidate swaps before `modifier_.swap_edge` performs them. Each performed swap is followed by
 * `copy_polygon_origins`, so the per-polygon origin and component attributes stay filled for the
 * new triangles. The repair loops (`remove_degenerate_polygons`, `recover_flat_edge`,
 * `swap_edges`, `unlock_blocked_collapses`) keep work queues or rescans, and several record
 * swapped triangles in a `Tried` set so a swap is not undone by a later one.
 */
#include <algorithm>
#include <optional>
#include <tuple>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/geometry/predicates.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/polygon_degeneracy.hpp>

#include <explicit/background_provenance.hpp>
#include <explicit/surface_simplifier.hpp>

namespace
{
    /// How far from flat an overlap may be for its triangulation to be
    /// changed by swaps: a swap moves the surface by at most that much.
    /// The background solid's points where nearly parallel sheets were
    /// joined lie some 1e-8 off one plane; a tenth of the tolerance keeps
    /// every surface well within it of where it was.
    constexpr double OVERLAP_FLATNESS = orvane::GLOBAL_EPSILON / 10;

    /// Whether `point` lies on the plane of the triangle (a, b, c): exactly,
    /// or within OVERLAP_FLATNESS of it when the triangle has a plane.
    bool is_nearly_on_plane( const orvane::Point< 3 >& a,
        const orvane::Point< 3 >& b,
        const orvane::Point< 3 >& c,
        const orvane::Point< 3 >& point,
        const std::optional< orvane::Plane >& plane )
    {
        // Exact coplanarity is accepted first, so a degenerate triangle with no plane still
        // accepts points that lie exactly on it.
        if( orvane::detail::orient3d_sign( a, b, c, point ) == orvane::SIDE::zero )
        {
            return true;
        }
        // Otherwise the tolerance test needs a plane; when the triangle has none, an inexact point
        // is rejected. The first tuple element is the distance to the plane.
        return plane
               && std::get< 0 >( orvane::point_plane_distance( point, plane.value() ) )
                      <= OVERLAP_FLATNESS;
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        namespace
        {
            // Used by `swap_edges`: each new triangle must exceed 1.01 times the smaller old area.
            // For old areas 2.0 and 5.0, both new triangles must exceed 2.02, so a swap must raise
            // the smaller area by more than 1%.
            constexpr double FINAL_SWAP_AREA_GAIN = 1.01;

            // Linear search; the lists it scans are short, per-entry vectors.
            bool contains( const std::vector< index_t >& list, index_t value )
            {
                return std::find( list.begin(), list.end(), value ) != list.end();
            }

            /// The point without its coordinate along `axis`. For points of
            /// one plane, dropping the coordinate along which the plane's
            /// normal is largest keeps their orientations (up to one sign for
            /// all), so exact plane predicates answer for the plane.
            Point< 2 > drop_axis( const Point< 3 >& point, local_index_t axis )
            {
                // Keeps the other two coordinates in order: axis 0 keeps (y, z), axis 1 keeps (x,
                // z), axis 2 keeps (x, y).
                const local_index_t u = axis == 0 ? 1 : 0;
                const local_index_t v = axis == 2 ? 1 : 2;
                return Point< 2 >{ { point.value( u ), point.value( v ) } };
            }

            /// -1, 0 or 1: the exact sign of the orientation.
            int orientation(
                const Point< 2 >& a, const Point< 2 >& b, const Point< 2 >& c )
            {
                const auto value = detail::orient2d( a, b, c );
                return value > 0 ? 1 : ( value < 0 ? -1 : 0 );
            }

            /// Whether the two segments cross at one point strictly inside
            /// both.
            bool cross_properly( const Point< 2 >& a,
                const Point< 2 >& b,
                const Point< 2 >& c,
                const Point< 2 >& d )
            {
                // Each product is negative only when the two points lie strictly on opposite sides
                // of the other segment's line. Any collinear end gives a zero sign, so touching or
                // overlapping segments do not count.
                return orientation( a, b, c ) * orientation( a, b, d ) < 0
                       && orientation( c, d, a ) * orientation( c, d, b ) < 0;
            }
        } // namespace

        // Compares the initial facet records behind the two polygons' origins. Equal sizes plus
        // inclusion of the first in the second stand for the same record set; anything else counts
        // as different components.
        bool SurfaceSimplifier::have_different_components(
            index_t polygon, index_t other ) const
        {
            const auto& first = provenance_.init_facet_ids(
                surface_.polygon_origin->value( polygon ) );
            const auto& second =
                provenance_.init_facet_ids( surface_.polygon_origin->value( other ) );
            return first.size() != second.size()
                   || !detail::are_records_included( first, second );
        }

        bool SurfaceSimplifier::swap_nears_meeting_surface( const PolygonEdge& edge ) const
        {
            // Requires an interior edge; `swap_edges` reaches this only after `is_feature_edge`
            // has ruled out border edges.
            const auto adjacent_edge = mesh_.polygon_adjacent_edge( edge ).value();
            const auto ends = mesh_.polygon_edge_vertices( edge );
            // The vertices opposite the edge in its two triangles; after the swap they become the
            // new edge's ends.
            const std::array< index_t, 2 > apexes{ apex( edge ), apex( adjacent_edge ) };
            // The surfaces of the patch: those of the two triangles' facets.
            std::vector< uuid > own;
            for( const auto polygon : { edge.polygon_id, adjacent_edge.polygon_id } )
            {
                for( const auto& record :
                    provenance_.init_facet_ids( surface_.polygon_origin->value( polygon ) ) )
                {
                    if( std::find( own.begin(), own.end(), record.mesh_id ) == own.end() )
                    {
                        own.push_back( record.mesh_id );
                    }
                }
            }
            // True when any record comes from a surface outside the patch's own surfaces.
            const auto other = [&own]( const auto& records ) {
                return std::any_of( records.begin(), records.end(),
                    [&own]( const MeshPolygon& record ) {
                        return std::find( own.begin(), own.end(), record.mesh_id ) == own.end();
                    } );
            };
            const auto& solid = provenance_.solid();
            for( const local_index_t end : { 0, 1 } )
            {
                const auto meeting = background_vertex( ends[end] );
                // An end where only the patch's own surfaces meet cannot bring the new triangle
                // near another surface.
                if( !other( provenance_.vertex_init_facet_ids( meeting ) ) )
                {
                    continue;
                }
                // The new triangle that no longer holds this end.
                const std::array< index_t, 3 > corners{ background_vertex( apexes[0] ),
                    background_vertex( apexes[1] ), background_vertex( ends[1 - end] ) };
                // The triangle is built from background solid points, so distances are measured
                // where the other surfaces' facets actually lie.
                const Triangle< 3 > passing{ solid.point( corners[0] ), solid.point( corners[1] ),
                    solid.point( corners[2] ) };
                for( const auto neighbour : solid.vertices_around_vertex( meeting ) )
                {
                    // Segments from the meeting vertex to a corner of the new triangle touch it at
                    // that corner, so their distance is zero and says nothing.
                    if( std::find( corners.begin(), corners.end(), neighbour ) != corners.end() )
                    {
                        continue;
                    }
                    // Only background edges that bound a facet of another surface are tested.
                    const auto facets = provenance_.facets_around_edge( { meeting, neighbour } );
                    if( std::none_of( facets.begin(), facets.end(), [this, &other]( index_t facet ) {
                            return other( provenance_.init_facet_ids( facet ) );
                        } ) )
                    {
                        continue;
                    }
                    const Segment< 3 > leaving{ solid.point( meeting ), solid.point( neighbour ) };
                    // A background edge of another surface within GLOBAL_EPSILON of the new
                    // triangle blocks the swap, since the new triangle would nearly meet that
                    // surface.
                    if( std::get< 0 >( segment_triangle_distance( leaving, passing ) )
                        <= GLOBAL_EPSILON )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        bool SurfaceSimplifier::is_feature_edge( const PolygonEdge& edge ) const
        {
            // A border edge has no second triangle to swap with, so it is always treated as a
            // feature.
            const auto adjacent = mesh_.polygon_adjacent( edge );
            if( !adjacent )
            {
                return true;
            }
            if( have_different_components( edge.polygon_id, adjacent.value() ) )
            {
                return true;
            }
            // Index of the edge in the surface's per-edge attributes, which are keyed by the two
            // end vertices.
            const auto index = patch_edge( mesh_.polygon_edge_vertices( edge ) );
            if( !surface_.edge_components->value( index ).empty() )
            {
                return true;
            }
            const auto& incident = surface_.edge_incident_components->value( index );
            // At most two incident facets with equal components on both sides make an ordinary
            // interior edge.
            if( incident.size() < 3 )
            {
                return false;
            }
            // Several input polygons meet along the edge.
            const MeshPolygon* first{ nullptr };
            // Compares every record of every incident facet with the first record seen. Any
            // mismatch marks a junction of distinct inputs; identical records, or none at all,
            // leave the edge free.
            for( const auto facet : incident )
            {
                for( const auto& record : provenance_.init_facet_ids( facet ) )
                {
                    if( first == nullptr )
                    {
                        first = &record;
                    }
                    else if( !( record == *first ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        // Both new triangles take the origin and component facets of the first old triangle.
        // Callers swap only edges where the two old triangles' origins carry the same records, so
        // either old triangle would give the same values.
        void SurfaceSimplifier::copy_polygon_origins( const SurfaceSwapEdgeInfo& swap )
        {
            const auto origin = surface_.polygon_origin->value( swap.old_polygons[0] );
            const auto components =
                surface_.component_facets->value( swap.old_polygons[0] );
            for( const auto polygon : swap.new_polygons )
            {
                surface_.polygon_origin->set_value( polygon, origin );
                surface_.component_facets->set_value( polygon, components );
            }
        }

        void SurfaceSimplifier::remove_degenerate_polygons()
        {
            // Seeded with every active polygon that is degenerate; swaps append the new degenerate
            // triangles they create.
            std::deque< index_t > queue;
            for( index_t p = 0; p < mesh_.nb_polygons(); ++p )
            {
                if( modifier_.is_polygon_active( p )
                    && detail::is_polygon_degenerated( mesh_, p ) )
                {
                    queue.push_back( p );
                }
            }
            if( queue.empty() )
            {
                return;
            }
            Tried tried;
            std::size_t failures{ 0 };
            while( !queue.empty() )
            {
                const auto polygon = queue.front();
                queue.pop_front();
                // A queued polygon is dropped when an earlier swap has already replaced it.
                if( !modifier_.is_polygon_active( polygon ) )
                {
                    continue;
                }
                if( repair_degenerate_polygon( polygon, queue, tried ) )
                {
                    // Any success resets the count, because the changed neighbourhood may let
                    // earlier failures succeed.
                    failures = 0;
                    continue;
                }
                // A failed polygon is retried after the others, when nearby swaps may have opened
                // a way.
                queue.push_back( polygon );
                // Every polygon left failed once in a row: give up on them.
                if( ++failures >= queue.size() )
                {
                    // `swap_edges` runs only on this give-up path, not when the queue empties
                    // through successful repairs.
                    swap_edges();
                    return;
                }
            }
        }

        // Swaps the first of the polygon's three edges that passes every test, and returns false
        // when none does.
        bool SurfaceSimplifier::repair_degenerate_polygon(
            index_t polygon, std::deque< index_t >& queue, Tried& tried )
        {
            for( const local_index_t k : { 0, 1, 2 } )
            {
                const PolygonEdge edge{ polygon, k };
                if( is_feature_edge( edge ) )
                {
                    continue;
                }
                const auto b = apex( edge );
                // Safe because a non-feature edge always has an adjacent polygon.
                const auto d = apex( mesh_.polygon_adjacent_edge( edge ).value() );
                const auto ends = mesh_.polygon_edge_vertices( edge );
                // Refuses to recreate either new triangle if it was an old triangle of an earlier
                // swap, so swaps cannot cycle back and forth.
                if( detail::contains_remapped_triangle(
                        tried, { b, d, ends[0] }, modifier_ )
                    || detail::contains_remapped_triangle(
                        tried, { b, d, ends[1] }, modifier_ ) )
                {
                    continue;
                }
                const auto preview = triangles_after_swap_edge( mesh_, edge );
                const auto refused = std::any_of( preview.triangles.begin(),
                    preview.triangles.end(), [this, &edge]( const Triangle< 3 >& t ) {
                        // New triangles must have a height above GLOBAL_EPSILON and must not flip
                        // relative to the surface around the edge.
                        return t.minimum_height() <= GLOBAL_EPSILON
                               || detail::is_triangle_inverted_around_edge(
                                   mesh_, t, edge );
                    } );
                if( refused || !detail::check_swap_edge( mesh_, edge ).valid
                    || creates_joined_edge( b, d ) || swap_touches_other_surface( edge ) )
                {
                    continue;
                }
                // Records the two triangles about to disappear, which the check above consults on
                // later attempts.
                detail::add_unique_triangle( tried, { b, ends[0], ends[1] } );
                detail::add_unique_triangle( tried, { d, ends[0], ends[1] } );
                const auto swap = modifier_.swap_edge( edge );
                copy_polygon_origins( swap );
                for( const auto created : swap.new_polygons )
                {
                    // A swap can still produce degenerate triangles elsewhere in the pair; these
                    // are queued for their own repair.
                    if( detail::is_polygon_degenerated( mesh_, created ) )
                    {
                        queue.push_back( created );
                    }
                }
                return true;
            }
            return false;
        }

        // True for an interior edge that separates facets of a single overlap: both triangles have
        // the same components, no component edge runs along it, and every incident facet carries
        // exactly the polygon's own records.
        bool SurfaceSimplifier::lies_inside_one_overlap( const PolygonEdge& edge ) const
        {
            const auto adjacent = mesh_.polygon_adjacent( edge );
            if( !adjacent || have_different_components( edge.polygon_id, adjacent.value() ) )
            {
                return false;
            }
            const auto index = patch_edge( mesh_.polygon_edge_vertices( edge ) );
            if( !surface_.edge_components->value( index ).empty() )
            {
                return false;
            }
            const auto& own =
                provenance_.init_facet_ids( surface_.polygon_origin->value( edge.polygon_id ) );
            const auto& incident = surface_.edge_incident_components->value( index );
            return std::all_of( incident.begin(), incident.end(),
                [this, &own]( index_t facet ) {
                    const auto& records = provenance_.init_facet_ids( facet );
                    return records.size() == own.size()
                           && detail::are_records_included( records, own );
                } );
        }

        // Tries to make `from`–`to` a mesh edge by swapping, one at a time, edges that cross the
        // projected segment. It gives up as soon as the patch is not flat, a vertex blocks the
        // segment, or no crossing edge can be swapped.
        bool SurfaceSimplifier::recover_flat_edge( index_t from, index_t to )
        {
            // Scans the polygons around `from` for one that also holds `to`.
            const auto has_edge = [this, from, to] {
                for( const auto& corner : mesh_.polygons_around_vertex( from ) )
                {
                    const auto vertices = mesh_.polygon_vertices( corner.polygon_id );
                    if( std::find( vertices.begin(), vertices.end(), to )
                        != vertices.end() )
                    {
                        return true;
                    }
                }
                return false;
            };
            const auto around = mesh_.polygons_around_vertex( from );
            // A vertex with no polygons cannot gain an edge.
            if( around.empty() || mesh_.polygons_around_vertex( to ).empty() )
            {
                return false;
            }
            // One triangle's normal picks the projection for the whole patch; the flatness test
            // below keeps this valid. A degenerate first triangle stops the recovery.
            const auto normal = mesh_.triangle( around.front().polygon_id ).normal();
            if( !normal )
            {
                return false;
            }
            // Picks the component of largest magnitude: for normal (0.1, -0.9, 0.4) the axis is 1,
            // and points project onto (x, z).
            local_index_t axis{ 0 };
            for( const local_index_t d : { 1, 2 } )
            {
                if( std::abs( normal->value( d ) ) > std::abs( normal->value( axis ) ) )
                {
                    axis = d;
                }
            }
            const auto flat = [this, axis]( index_t vertex ) {
                return drop_axis( mesh_.point( vertex ), axis );
            };
            const auto start = flat( from );
            const auto end = flat( to );
            const Segment< 2 > segment{ start, end };
            // Each swap removes a crossing edge or replaces it by one that
            // crosses nearer an end; the bound only stops a patch that is not
            // flat where the tests could not tell.
            const auto max_swaps = 4 * mesh_.nb_polygons() + 16;
            for( index_t swaps = 0;; swaps++ )
            {
                if( has_edge() )
                {
                    return true;
                }
                if( swaps >= max_swaps )
                {
                    return false;
                }
                std::optional< PolygonEdge > convex;
                bool crossed{ false };
                // The whole mesh is rescanned after each swap, because the swap changes which
                // edges cross the segment.
                for( index_t p = 0; p < mesh_.nb_polygons(); ++p )
                {
                    if( !modifier_.is_polygon_active( p ) )
                    {
                        continue;
                    }
                    for( const local_index_t k : { 0, 1, 2 } )
                    {
                        const PolygonEdge edge{ p, k };
                        const auto ends = mesh_.polygon_edge_vertices( edge );
                        for( const auto end_vertex : ends )
                        {
                            // Any other vertex strictly inside the projected segment makes a
                            // straight edge from `from` to `to` impossible.
                            if( end_vertex != from && end_vertex != to
                                && point_segment_position( flat( end_vertex ), segment )
                                       == POSITION::inside )
                            {
                                return false;
                            }
                        }
                        const auto adjacent = mesh_.polygon_adjacent( edge );
                        // Each interior edge is met from both of its polygons; it is handled only
                        // from the lower-indexed one. Border edges are always handled.
                        if( adjacent && adjacent.value() < p )
                        {
                            continue;
                        }
                        if( !cross_properly( start, end, flat( ends[0] ), flat( ends[1] ) ) )
                        {
                            continue;
                        }
                        crossed = true;
                        // A crossing edge that marks a real junction of inputs must not be swapped
                        // away, so recovery fails.
                        if( is_feature_edge( edge ) && !lies_inside_one_overlap( edge ) )
                        {
                            return false;
                        }
                        const auto c = apex( edge );
                        // Safe because a crossing border edge has already returned false above.
                        const auto d = apex( mesh_.polygon_adjacent_edge( edge ).value() );
                        const auto& e0 = mesh_.point( ends[0] );
                        const auto& e1 = mesh_.point( ends[1] );
                        // Every crossing edge's quad, plus both segment ends, must lie within
                        // OVERLAP_FLATNESS of one plane; otherwise a swap could move the surface
                        // by more than that.
                        const auto plane =
                            Triangle< 3 >{ e0, e1, mesh_.point( c ) }.plane();
                        for( const auto other : { c, d, from, to } )
                        {
                            if( !is_nearly_on_plane( e0, e1, mesh_.point( c ),
                                    mesh_.point( other ), plane ) )
                            {
                                return false;
                            }
                        }
                        // The quad (ends[0], c, ends[1], d) is convex exactly when its diagonals
                        // cross properly. Only then is the swap valid in the projection. The first
                        // such edge found is kept.
                        if( !convex
                            && cross_properly( flat( c ), flat( d ), flat( ends[0] ),
                                flat( ends[1] ) )
                            && detail::check_swap_edge( mesh_, edge ).valid )
                        {
                            convex = edge;
                        }
                    }
                }
                // Fails when nothing crosses the segment yet the edge is still missing, or when
                // every crossing edge sits in a non-convex quad.
                if( !crossed || !convex )
                {
                    return false;
                }
                copy_polygon_origins( modifier_.swap_edge( convex.value() ) );
            }
        }

        void SurfaceSimplifier::swap_edges()
        {
            // Every active polygon is queued once, and each swap appends its two new triangles for
            // another look.
            std::deque< index_t > queue;
            for( index_t p = 0; p < mesh_.nb_polygons(); ++p )
            {
                if( modifier_.is_polygon_active( p ) )
                {
                    queue.push_back( p );
                }
            }
            while( !queue.empty() )
            {
                const auto polygon = queue.front();
                queue.pop_front();
                if( !modifier_.is_polygon_active( polygon ) )
                {
                    continue;
                }
                for( const local_index_t k : { 0, 1, 2 } )
                {
                    const PolygonEdge edge{ polygon, k };
                    if( is_feature_edge( edge ) )
                    {
                        continue;
                    }
                    // Safe because `is_feature_edge` has ruled out border edges.
                    const auto adjacent = mesh_.polygon_adjacent( edge ).value();
                    const auto smaller =
                        std::min( triangle_area( mesh_.triangle( polygon ) ),
                            triangle_area( mesh_.triangle( adjacent ) ) );
                    // A sliver made from two sound triangles would be
                    // deleted by the integration, opening a gap.
                    const auto sound =
                        mesh_.triangle( polygon ).minimum_height() > GLOBAL_EPSILON
                        && mesh_.triangle( adjacent ).minimum_height() > GLOBAL_EPSILON;
                    const auto preview = triangles_after_swap_edge( mesh_, edge );
                    const auto refused = std::any_of( preview.triangles.begin(),
                        preview.triangles.end(),
                        [this, &edge, smaller, sound]( const Triangle< 3 >& t ) {
                            // Refuses a swap that flips a triangle, fails to raise the smaller
                            // area by the FINAL_SWAP_AREA_GAIN margin, or, when both old triangles
                            // were sound, creates a sliver.
                            return detail::is_triangle_inverted_around_edge(
                                       mesh_, t, edge )
                                   || triangle_area( t )
                                          <= FINAL_SWAP_AREA_GAIN * smaller
                                   || ( sound && t.minimum_height() <= GLOBAL_EPSILON );
                        } );
                    if( refused || !detail::check_swap_edge( mesh_, edge ).valid
                        || swap_nears_meeting_surface( edge )
                        || creates_joined_edge( apex( edge ),
                            apex( mesh_.polygon_adjacent_edge( edge ).value() ) )
                        || swap_touches_other_surface( edge ) )
                    {
                        continue;
                    }
                    const auto swap = modifier_.swap_edge( edge );
                    copy_polygon_origins( swap );
                    queue.push_back( swap.new_polygons[0] );
                    queue.push_back( swap.new_polygons[1] );
                    // The swap has replaced `polygon`, so its remaining edges no longer exist.
                    break;
                }
            }
        }

        // Processes queued blocked collapse edges and tries swaps near each edge that would let
        // its collapse pass. Returns whether any swap was made.
        bool SurfaceSimplifier::unlock_blocked_collapses( Queue queue )
        {
            Tried tried;
            std::size_t failures{ 0 };
            // Whether a swap was made: an entry given up, or one let go
            // without a swap, changes nothing, and a cycle that changed
            // nothing would only repeat itself.
            bool unlocked{ false };
            while( !queue.empty() )
            {
                // Every requeue adds to `failures`, and successes never reset it, so the loop ends
                // once requeues reach the queue length.
                if( failures >= queue.size() )
                {
                    return unlocked;
                }
                const auto entry = queue.front();
                queue.pop_front();
                const auto& edge = entry.first;
                // Entries whose polygon an earlier swap has replaced are dropped.
                if( !modifier_.is_polygon_active( edge.polygon_id ) )
                {
                    continue;
                }
                const auto fixed = fixed_ends( edge );
                // An edge with both ends fixed cannot collapse, so its entry is dropped.
                if( fixed[0] && fixed[1] )
                {
                    continue;
                }
                // `kept_end` is 1 when end 0 is fixed and 0 otherwise. `moved` is the vertex at
                // the other index, and candidate swaps must not have it as their apex.
                const local_index_t kept_end = fixed[0] ? 1 : 0;
                const auto ends = mesh_.polygon_edge_vertices( edge );
                const auto moved = ends[1 - kept_end];
                const auto preview = collapse_preview( edge, kept_end );
                const auto report = detail::check_collapse_edge( mesh_, ends, preview );
                bool result{ true };
                bool swapped_any{ false };
                // With valid topology, the collapse is blocked by geometry; each non-sliver
                // preview triangle that flips has its polygon's edges tried as swaps.
                if( report.topology_valid )
                {
                    std::vector< index_t > handled;
                    for( const auto& triangle : preview )
                    {
                        if( triangle.triangle.minimum_height() <= GLOBAL_EPSILON
                            || !detail::is_triangle_inverted_in_polygon(
                                mesh_, triangle.triangle, triangle.polygon ) )
                        {
                            continue;
                        }
                        const auto h = triangle.polygon;
                        // `handled` holds polygons already worked on for this entry, including
                        // triangles that its swaps created, so none is tried twice.
                        if( !modifier_.is_polygon_active( h ) || contains( handled, h ) )
                        {
                            continue;
                        }
                        handled.push_back( h );
                        bool swapped{ false };
                        for( const local_index_t k : { 0, 1, 2 } )
                        {
                            const PolygonEdge candidate{ h, k };
                            if( apex( candidate ) == moved )
                            {
                                continue;
                            }
                            const auto [created, success] =
                                try_unlock_swap( candidate, tried );
                            if( success )
                            {
                                handled.push_back( created[0] );
                                handled.push_back( created[1] );
                                swapped = true;
                                swapped_any = true;
                                break;
                            }
                        }
                        // Overwritten for each inverted polygon, so it reflects the last one
                        // handled. When no preview triangle is inverted, it stays true and the
                        // entry is dropped.
                        result = swapped;
                    }
                }
                else
                {
                    // Invalid topology is handled by swapping edges around the blocking vertices.
                    result = unlock_topological_invalidity( report, ends, tried ).second;
                    swapped_any = result;
                }
                if( swapped_any )
                {
                    unlocked = true;
                }
                // A failed entry goes to the back, to be retried after other swaps have changed
                // the mesh.
                if( !result )
                {
                    ++failures;
                    queue.push_back( entry );
                }
            }
            return unlocked;
        }

        std::pair< std::array< index_t, 2 >, bool >
            SurfaceSimplifier::unlock_topological_invalidity(
                const SurfaceOperationReport& report,
                const std::array< index_t, 2 >& edge_vertices,
                Tried& tried )
        {
            // Only link-condition blockages are handled; a non-manifold result is reported by
            // exception.
            if( !report.manifold_valid )
            {
                throw OpenOrvaneException{ OpenOrvaneException::no_stack,
                    "[SurfaceSimplifier::unlock_topological_invalidity] Non "
                    "manifold vertex result not managed" };
            }
            // Vertices linked to both collapse ends. Swapping an edge from an end to such a vertex
            // can remove that link.
            const auto& links = report.blocking_vertices;
            for( const auto link : links )
            {
                for( const auto end : edge_vertices )
                {
                    const auto edges = mesh_.polygons_from_edge_vertices( { end, link } );
                    // Only edges shared by exactly two polygons are candidates.
                    if( edges.size() != 2 )
                    {
                        continue;
                    }
                    for( const auto& edge : edges )
                    {
                        const auto g = apex( edge );
                        // A triangle whose apex is the other collapse end contains the collapsing
                        // edge itself, so the other side is used.
                        if( g == edge_vertices[0] || g == edge_vertices[1] )
                        {
                            continue;
                        }
                        // Skipped when the apex is itself a blocking vertex.
                        if( !contains( links, g ) )
                        {
                            const auto result = try_unlock_swap( edge, tried );
                            if( result.second )
                            {
                                return result;
                            }
                        }
                        // At most one polygon per (link, end) pair is considered, whether or not
                        // its swap was attempted.
                        break;
                    }
                }
            }
            // Reports failure with invalid ids when no blocking vertex could be unlinked.
            return { { NO_ID, NO_ID }, false };
        }

        // Runs every test before swapping; on success returns the two new polygons and records
        // their triangles in `tried`.
        std::pair< std::array< index_t, 2 >, bool > SurfaceSimplifier::try_unlock_swap(
            const PolygonEdge& edge, Tried& tried )
        {
            const std::pair< std::array< index_t, 2 >, bool > failure{
                { NO_ID, NO_ID }, false
            };
            const auto adjacent = mesh_.polygon_adjacent( edge );
            // Border edges, or edges whose neighbour has no area, are not swapped.
            if( !adjacent
                || triangle_area( mesh_.triangle( adjacent.value() ) )
                       <= GLOBAL_EPSILON )
            {
                return failure;
            }
            if( is_feature_edge( edge ) )
            {
                return failure;
            }
            if( !is_swap_edge_topologically_valid( mesh_, edge )
                || creates_joined_edge(
                    apex( edge ), apex( mesh_.polygon_adjacent_edge( edge ).value() ) ) )
            {
                return failure;
            }
            const auto preview = triangles_after_swap_edge( mesh_, edge );
            for( const auto& triangle : preview.triangles )
            {
                if( triangle.minimum_height() <= GLOBAL_EPSILON
                    || detail::is_triangle_inverted_around_edge(
                        mesh_, triangle, edge ) )
                {
                    return failure;
                }
            }
            const auto b = apex( edge );
            const auto d = apex( mesh_.polygon_adjacent_edge( edge ).value() );
            const auto ends = mesh_.polygon_edge_vertices( edge );
            // Refuses to recreate a triangle already created by an earlier swap in this session,
            // so unlocking swaps cannot undo one another.
            if( detail::contains_remapped_triangle( tried, { ends[0], b, d }, modifier_ )
                || detail::contains_remapped_triangle(
                    tried, { ends[1], b, d }, modifier_ )
                || swap_touches_other_surface( edge ) )
            {
                return failure;
            }
            const auto swap = modifier_.swap_edge( edge );
            copy_polygon_origins( swap );
            for( const auto created : swap.new_polygons )
            {
                const auto vertices = mesh_.polygon_vertices( created );
                // New triangles are recorded here, unlike `repair_degenerate_polygon`, which
                // records the triangles a swap removes.
                detail::add_unique_triangle(
                    tried, { vertices[0], vertices[1], vertices[2] } );
            }
            return { swap.new_polygons, true };
        }
    } // namespace internal
} // namespace orvane
