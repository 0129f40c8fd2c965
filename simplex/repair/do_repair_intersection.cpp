/*
 * Repairs one crossing between two surfaces of the repairer's model by splitting edges. Each side
 * pairs a surface with a list of its edges. apply first repairs inverted triangles among them,
 * then splits one edge per iteration, and update_crossing_edges keeps only the entries still
 * crossing. This continues until no first-side edge passes through a second-side triangle, or an
 * inverted-triangle pass reports a change. After each split the BRepSplitEdgeInfo record carries
 * the lists over to the new edges or triangles and names every surface changed. That set is what
 * apply and repair_shared_edges return; repair_shared_edges instead makes one split or swap per
 * side, moving its first edge toward the input surface.
 */
#include <simplex/repair/do_repair_intersection.hpp>

#include <algorithm>
#include <array>
#include <set>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/intersection.hpp>
#include <openorvane/geometry/intersection_detection.hpp>
#include <openorvane/geometry/position.hpp>
#include <openorvane/geometry/predicates.hpp>
#include <openorvane/mesh/surface_aabb.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/model_component_mesh_edges.hpp>
#include <openorvane/model/surface.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>
#include <common/modifier/brep_geometric_modifier_previews.hpp>

#include <simplex/repair/repair_brep_surfaces.hpp>

namespace
{
    using namespace orvane;

    /// Iterations of a crossing repair, and triangles popped by the repair
    /// of inverted triangles.
    constexpr index_t MAX_OPERATIONS{ 99 };

    /// Stop distance of the shared-edge candidate point: ten length
    /// tolerances.
    constexpr double SHARED_EDGE_STOP{ 10. * GLOBAL_EPSILON };

    /// Appends the new edge of every split record of the surface whose old
    /// edge is `old_edge`: the pieces of that edge, or the edge that
    /// replaces it in a new triangle.
    void append_edge_successors( const absl::InlinedVector< SurfaceSplitEdgeInfo, 1 >& records,
        const PolygonEdge& old_edge,
        std::vector< PolygonEdge >& edges )
    {
        for( const auto& record : records )
        {
            for( const auto& half : record.halves )
            {
                for( const auto* origins : { &half.split_edges, &half.outer_edges } )
                {
                    for( const auto& origin : *origins )
                    {
                        if( origin.old_edge == old_edge )
                        {
                            edges.push_back( origin.new_edge );
                        }
                    }
                }
            }
        }
    }
} // namespace

namespace orvane::internal
{
    // The first side starts from the single given edge of surface_d, and the second from the given
    // edges of surface_m; the repairer's make_side builds both.
    DoRepairIntersection::DoRepairIntersection( RepairBRepSurfaces& repairer,
        const Surface< 3 >& surface_d,
        const PolygonEdge& edge,
        const Surface< 3 >& surface_m,
        std::vector< PolygonEdge > edges_m )
        : repairer_( repairer ),
          first_( repairer.make_side( surface_d, { edge } ) ),
          second_( repairer.make_side( surface_m, std::move( edges_m ) ) )
    {
    }

    // Returns every surface changed by this object's operations. An empty first list means nothing
    // crosses, so nothing is changed and the set is empty.
    absl::flat_hash_set< uuid > DoRepairIntersection::apply()
    {
        if( first_.edges.empty() )
        {
            return {};
        }
        // Each iteration either makes exactly one crossing split or throws. A crossing still
        // present after MAX_OPERATIONS iterations ends in the exception below.
        for( index_t iteration = 1; iteration <= MAX_OPERATIONS; iteration++ )
        {
            // The second side is tested first, and the first only when the second reports nothing.
            // Once a pass reports a change, apply returns at once without testing the crossing
            // again.
            if( process_inverted_edges( second_ ) || process_inverted_edges( first_ ) )
            {
                return touched_surfaces_;
            }
            sort_edges_by_length( first_.mesh, first_.edges );
            sort_edges_by_length( second_.mesh, second_.edges );
            index_t j{ 0 };
            index_t k{ 0 };
            bool done{ false };
            // Walks both lists in step: each round tries whichever current edge is longer (the
            // second side's on equal lengths) and stops at the first accepted split. With
            // first-side lengths 3 and 1 and a second-side length 2, the order is first 3, second
            // 2, then first 1; if all are refused, both indices reach the end and the exception is
            // thrown.
            while( !done )
            {
                if( j < first_.edges.size()
                    && ( k == second_.edges.size()
                         || first_.mesh.edge_length( first_.edges[j] )
                                > second_.mesh.edge_length( second_.edges[k] ) ) )
                {
                    done = split_first_side_edge( first_.edges[j++] );
                }
                else if( k < second_.edges.size() )
                {
                    done = split_second_side_edge( second_.edges[k++] );
                }
                if( !done && j == first_.edges.size() && k == second_.edges.size() )
                {
                    throw OpenOrvaneException{
                        "[DoRepairIntersection::apply] Unable to find an operation"
                    };
                }
            }
            // Drops the entries that no longer cross, and those whose triangle is now inactive. An
            // empty first list then ends the repair.
            update_crossing_edges();
            if( first_.edges.empty() )
            {
                return touched_surfaces_;
            }
        }
        throw OpenOrvaneException{
            "[DoRepairIntersection::apply] Too many repair operations occurs"
        };
    }

    std::optional< Point< 3 > > DoRepairIntersection::split_point(
        RepairSide& side, const PolygonEdge& edge )
    {
        // Border edges take their point from line_split_point, which may find none. Interior edges
        // move to the closest input point and are refused when is_split_acceptable rejects that
        // split.
        if( side.mesh.is_edge_on_border( edge ) )
        {
            return repairer_.line_split_point( side, edge );
        }
        const auto point = repairer_.closest_input_point( side, edge ).first;
        if( !repairer_.is_split_acceptable( side.surface, edge, point ) )
        {
            return std::nullopt;
        }
        return point;
    }

    BRepSplitEdgeInfo DoRepairIntersection::split(
        const RepairSide& side, const PolygonEdge& edge, const Point< 3 >& point )
    {
        return repairer_.modifier().split_edge( side.surface, edge, point );
    }

    // The edge is taken by value because the caller passes an element of the side's own list. The
    // split then pushes into that vector, which may reallocate and would leave a reference
    // dangling.
    bool DoRepairIntersection::split_first_side_edge( PolygonEdge edge )
    {
        const auto point = split_point( first_, edge );
        if( !point )
        {
            return false;
        }
        const auto result = split( first_, edge, *point );
        append_edge_successors(
            result.surfaces.at( first_.surface.id() ), edge, first_.edges );
        add_touched_surfaces( result );
        return true;
    }

    bool DoRepairIntersection::split_second_side_edge( PolygonEdge edge )
    {
        const auto point = split_point( second_, edge );
        if( !point )
        {
            return false;
        }
        const auto result = split( second_, edge, *point );
        // update_crossing_edges tests second-side entries by their triangle. Listing all edges of
        // each triangle recorded as coming from the split edge's own triangle brings those new
        // triangles into the test.
        for( const auto& record : result.surfaces.at( second_.surface.id() ) )
        {
            for( const auto& half : record.halves )
            {
                for( const auto& origin : half.polygons )
                {
                    if( origin.old_element == edge.polygon_id )
                    {
                        for( const auto& new_edge : triangle_edges( origin.new_element ) )
                        {
                            second_.edges.push_back( new_edge );
                        }
                    }
                }
            }
        }
        add_touched_surfaces( result );
        // The split edge may be an edge of d too: follow its listed edges.
        if( const auto in_first = result.surfaces.find( first_.surface.id() );
            in_first != result.surfaces.end() )
        {
            // A copy is walked because append_edge_successors pushes into first_.edges, which
            // would invalidate the loop's iterators. Successors appended here are not searched
            // again in this pass.
            const auto listed = first_.edges;
            for( const auto& old_edge : listed )
            {
                append_edge_successors( in_first->second, old_edge, first_.edges );
            }
        }
        return true;
    }

    void DoRepairIntersection::update_crossing_edges()
    {
        // Each active first-side edge is tested against each active second-side triangle. A pair
        // whose segment passes through the triangle (POSITION::inside) clears both flags, and the
        // entries still flagged are erased. A triangle listed through several edges has each of
        // those entries cleared.
        std::vector< bool > first_flags( first_.edges.size(), true );
        std::vector< bool > second_flags( second_.edges.size(), true );
        for( index_t i = 0; i < first_.edges.size(); i++ )
        {
            if( !repairer_.is_triangle_active( first_.surface, first_.edges[i].polygon_id ) )
            {
                continue;
            }
            const auto segment = first_.mesh.segment( first_.edges[i] );
            for( index_t j = 0; j < second_.edges.size(); j++ )
            {
                const auto triangle = second_.edges[j].polygon_id;
                if( !repairer_.is_triangle_active( second_.surface, triangle ) )
                {
                    continue;
                }
                if( segment_triangle_intersection_detection(
                        segment, second_.mesh.triangle( triangle ) )
                        .first
                    == POSITION::inside )
                {
                    first_flags[i] = false;
                    second_flags[j] = false;
                }
            }
        }
        detail::erase_flagged_elements( first_.edges, first_flags );
        detail::erase_flagged_elements( second_.edges, second_flags );
    }

    bool DoRepairIntersection::process_inverted_edges( RepairSide& side )
    {
        // A std::set drops triangles reached through several edges and sorts them by id. The stack
        // therefore pops the largest id first, so the order does not vary with the order of the
        // list.
        std::set< index_t > inverted;
        for( const auto& edge : side.edges )
        {
            if( !repairer_.is_triangle_active( side.surface, edge.polygon_id ) )
            {
                continue;
            }
            if( const auto triangle = repairer_.inverted_triangle( side.surface, edge ) )
            {
                inverted.insert( *triangle );
            }
        }
        if( inverted.empty() )
        {
            return false;
        }
        // A popped triangle is tested again because an earlier split on this side may have
        // deactivated it or undone its inversion. The query from edge 0 must name this same
        // triangle.
        const auto still_inverted = [this, &side]( index_t triangle ) {
            return repairer_.is_triangle_active( side.surface, triangle )
                   && repairer_.inverted_triangle( side.surface, { triangle, 0 } )
                          == triangle;
        };
        std::vector< index_t > stack( inverted.begin(), inverted.end() );
        index_t nb_pops{ 0 };
        while( !stack.empty() )
        {
            if( nb_pops == MAX_OPERATIONS )
            {
                // The last allowed pop is reached: fail only when a triangle
                // left would still need an operation.
                if( std::any_of( stack.begin(), stack.end(), still_inverted ) )
                {
                    throw OpenOrvaneException{ "[DoRepairIntersection::process_inverted_"
                                               "edges] Too many repair operations occurs" };
                }
                break;
            }
            const auto triangle = stack.back();
            stack.pop_back();
            nb_pops++;
            if( !still_inverted( triangle ) )
            {
                continue;
            }
            // heights[c] is the distance from the apex of edge c to that edge.
            std::array< double, 3 > heights;
            for( const local_index_t c : { 0, 1, 2 } )
            {
                const PolygonEdge edge{ triangle, c };
                heights[c] = std::get< 0 >(
                    point_segment_distance( side.mesh.point( edge_apex( side.mesh, edge ) ),
                        side.mesh.segment( edge ) ) );
            }
            const auto [lowest, highest] = std::minmax_element( heights.begin(), heights.end() );
            const auto low = static_cast< local_index_t >( lowest - heights.begin() );
            const auto high = static_cast< local_index_t >( highest - heights.begin() );
            // minmax_element gives the first smallest and the last largest height, so low and high
            // always differ and 3 - low - high is the remaining index. Heights 5, 1, 3 give low 1,
            // high 0 and order 1, 2, 0.
            const std::array< local_index_t, 3 > order{ low,
                static_cast< local_index_t >( 3 - low - high ), high };
            for( const auto c : order )
            {
                const PolygonEdge edge{ triangle, c };
                std::optional< BRepSplitEdgeInfo > result;
                if( side.mesh.is_edge_on_border( edge ) )
                {
                    if( const auto point = repairer_.line_split_point( side, edge ) )
                    {
                        result = split( side, edge, *point );
                    }
                }
                else
                {
                    result = split_inverted_edge( side, edge );
                }
                // An edge with no usable point passes to the next one. When none of the three
                // splits, the triangle is dropped without error.
                if( !result )
                {
                    continue;
                }
                add_touched_surfaces( *result );
                for( const auto& record : result->surfaces.at( side.surface.id() ) )
                {
                    for( const auto& half : record.halves )
                    {
                        for( const auto& origin : half.polygons )
                        {
                            stack.push_back( origin.new_element );
                        }
                    }
                }
                break;
            }
        }
        // True whenever touched_surfaces_ is non-empty, which includes surfaces changed earlier by
        // this object, not only in this pass.
        return !touched_surfaces_.empty();
    }

    // Walks the input surface across adjacent triangles, depth first, starting from the input
    // triangle closest to the apex. It looks for a point on the plane from edge_median_plane, and
    // returns nullopt when no start triangle is found or the walk ends without a point.
    std::optional< BRepSplitEdgeInfo > DoRepairIntersection::split_inverted_edge(
        const RepairSide& side, const PolygonEdge& edge )
    {
        const auto apex = side.mesh.point( edge_apex( side.mesh, edge ) );
        const auto start = detail::closest_element_box( repairer_.input_surface_tree( side.surface ),
            apex, DistanceToTriangle< 3 >{ side.input_mesh } )
                               .second;
        if( start == NO_ID )
        {
            return std::nullopt;
        }
        const auto plane = edge_median_plane( side.mesh, edge, apex );
        std::set< index_t > visited{ start };
        std::vector< index_t > stack{ start };
        while( !stack.empty() )
        {
            const auto triangle = stack.back();
            stack.pop_back();
            std::vector< Point< 3 > > found;
            // Holds at most two points per input triangle: crossings within GLOBAL_EPSILON of the
            // apex, and segment ends lying on the plane away from the apex.
            const auto keep = [&found]( const Point< 3 >& point ) {
                if( found.size() < 2 )
                {
                    found.push_back( point );
                }
            };
            for( const local_index_t c : { 0, 1, 2 } )
            {
                const PolygonEdge input_edge{ triangle, c };
                const auto segment = side.input_mesh.segment( input_edge );
                // Only input edges running along the plane's normal.
                if( point_side_to_plane( plane.origin() + segment.direction(), plane )
                    == SIDE::negative )
                {
                    continue;
                }
                if( segment_plane_intersection_detection( segment, plane ) == POSITION::outside )
                {
                    continue;
                }
                const auto crossing = segment_plane_intersection( segment, plane );
                if( crossing.has_intersection() )
                {
                    const auto& point = *crossing.result;
                    const auto adjacent = side.input_mesh.polygon_adjacent( input_edge );
                    const bool away = point_point_distance( apex, point ) > GLOBAL_EPSILON;
                    // An interior input edge crossed away from the apex gives the split point at
                    // once. A crossing within GLOBAL_EPSILON of the apex would put the new vertex
                    // on the apex, so the walk continues into the adjacent triangle instead.
                    if( adjacent )
                    {
                        if( away )
                        {
                            return split( side, edge, point );
                        }
                        if( visited.insert( *adjacent ).second )
                        {
                            stack.push_back( *adjacent );
                        }
                        keep( point );
                    }
                    else
                    {
                        // On an input border, the split goes halfway toward the apex when that
                        // half exceeds GLOBAL_EPSILON. A crossing 3ε from the apex splits 1.5ε
                        // from it; one 1.5ε away gives 0.75ε and is only kept.
                        const auto halfway = ( point + apex ) / 2.;
                        if( point_point_distance( apex, halfway ) > GLOBAL_EPSILON )
                        {
                            return split( side, edge, halfway );
                        }
                        keep( point );
                    }
                    continue;
                }
                // With no single crossing point, the first end of the segment within
                // GLOBAL_EPSILON of the plane and farther than that from the apex is kept.
                for( const auto& end : segment.vertices() )
                {
                    if( std::get< 0 >( point_plane_distance( end, plane ) ) < GLOBAL_EPSILON
                        && point_point_distance( end, apex ) > GLOBAL_EPSILON )
                    {
                        keep( end );
                        break;
                    }
                }
            }
            // Two kept points in one triangle make the split land halfway between the first of
            // them and the apex.
            if( found.size() == 2 )
            {
                return split( side, edge, ( found[0] + apex ) / 2. );
            }
        }
        return std::nullopt;
    }

    absl::flat_hash_set< uuid > DoRepairIntersection::repair_shared_edges()
    {
        // Each side makes at most one operation, on the first edge of its list, the first side
        // before the second.
        for( auto* side : { &first_, &second_ } )
        {
            if( side->edges.empty() )
            {
                continue;
            }
            const auto edge = side->edges.front();
            if( !repairer_.is_triangle_active( side->surface, edge.polygon_id ) )
            {
                continue;
            }
            // The apex across the edge is needed: a border edge of this side
            // is left to the other side.
            const auto across = side->mesh.polygon_adjacent_edge( edge );
            if( !across )
            {
                continue;
            }
            // target is the input point closest to the edge, and triangle is the input triangle
            // holding it. A target that the blocks alone reject rules this side out.
            const auto [target, triangle] = repairer_.closest_input_point( *side, edge );
            const auto model_edges =
                component_mesh_edges( repairer_.output(), side->surface, edge );
            // A split is judged by the blocks, and on the first round also
            // by the surfaces: a point that turns a triangle over is tried
            // only when no point on the way to the target keeps every
            // triangle facing as before.
            const auto is_valid_split = [&]( const Point< 3 >& point, bool whole ) {
                const auto invalid =
                    invalid_split_edge_elements( repairer_.output(), model_edges, point );
                return invalid.blocks.empty() && ( !whole || invalid.surfaces.empty() );
            };
            if( !is_valid_split( target, false ) )
            {
                continue;
            }
            // These are the apexes of the two triangles sharing the edge. A candidate within
            // GLOBAL_EPSILON of either becomes a swap, since a split there would put a vertex on
            // top of an existing one.
            const auto apex = side->mesh.point( edge_apex( side->mesh, edge ) );
            const auto other_apex = side->mesh.point( edge_apex( side->mesh, *across ) );
            // A split or swap that would fold this surface or make it cross
            // another one is refused: it would trade the shared edge for a
            // worse defect.
            const auto split_at = [&]( const Point< 3 >& point, bool whole ) {
                if( !is_valid_split( point, whole )
                    || repairer_.split_makes_crossing( side->surface, edge, point ) )
                {
                    return false;
                }
                add_touched_surfaces( split( *side, edge, point ) );
                return true;
            };
            const auto swap = [&] {
                if( !is_swap_edge_valid( repairer_.output(), side->surface, edge )
                    || repairer_.swap_makes_crossing( side->surface, edge ) )
                {
                    return false;
                }
                repairer_.modifier().swap_edge( side->surface, edge );
                touched_surfaces_.insert( side->surface.id() );
                return true;
            };
            bool done{ false };
            for( const auto whole : { true, false } )
            {
                // Candidates start at the barycenter of the input triangle and halve their
                // distance to the target after each try, stopping within SHARED_EDGE_STOP; the
                // target itself is never tried. A barycenter 80ε from the target gives tries at
                // 80ε, 40ε and 20ε. The first round also demands valid surfaces; the second checks
                // only the blocks.
                auto candidate = side->input_mesh.polygon_barycenter( triangle );
                do
                {
                    // A point between a line edge beside the shared edge and
                    // its input line would put the new vertex beyond the real
                    // line, where the other surface lies the other way round.
                    const auto point = repairer_.clear_of_input_lines( *side, edge, candidate );
                    if( point_point_distance( point, apex ) <= GLOBAL_EPSILON
                        || point_point_distance( point, other_apex ) <= GLOBAL_EPSILON )
                    {
                        // The stored edge no longer exists after a swap.
                        done = swap();
                    }
                    else
                    {
                        done = split_at( point, whole );
                    }
                    candidate = ( candidate + target ) / 2.;
                } while(
                    !done && point_point_distance( candidate, target ) > SHARED_EDGE_STOP );
                if( done )
                {
                    break;
                }
            }
        }
        return touched_surfaces_;
    }

    // Every surface in the split record counts, including those that only share the split edge
    // with the repaired side.
    void DoRepairIntersection::add_touched_surfaces( const BRepSplitEdgeInfo& split )
    {
        for( const auto& [id, records] : split.surfaces )
        {
            touched_surfaces_.insert( id );
        }
    }
} // namespace orvane::internal
