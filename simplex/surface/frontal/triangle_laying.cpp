/*
 * Lays one triangle of the frontal remesher on a front element. It picks an apex, either a nearby
 * front vertex or a new vertex at the candidate point, then follows both new sides across the
 * macro mesh. It floods the macro polygons that the sides enclose together with the element, and
 * creates the output triangle when that region holds no other front vertex. process_candidate
 * drives nearby_front_vertices and process_macro_triangle; the latter recurses with another apex
 * whenever a side proposes one or inner vertices block the region, and apex_retry_depth and
 * apex_attempts bound that recursion. init_stack builds the region from the boundary records that
 * add_path_boundary and add_steps_boundary collect. The scratch sets, stack and boundary are
 * shared by the search and the flood and are reset at the start of each use.
 */
#include <algorithm>
#include <limits>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/distance.hpp>

#include <simplex/surface/frontal/frontal_distance_bounds.hpp>
#include <simplex/surface/frontal/frontal_remesher_impl.hpp>

namespace
{
    /// The new vertex snaps to a front vertex closer to a new side than this
    /// share of the side's length (1 / 2.82).
    constexpr double SIDE_SNAP_FACTOR = 0.3546099290780142;

    /// Share of the target size within which straying cuts do not count.
    constexpr double TOLERANCE_FACTOR = 0.05;

    // Sums squared coordinate differences and compares them with the squared epsilon, so no square
    // root is taken; used to reject vertices lying at the element's end points even when their
    // indices differ.
    template < orvane::index_t dimension >
    bool same_point(
        const orvane::Point< dimension >& p, const orvane::Point< dimension >& q )
    {
        double squared{ 0 };
        for( orvane::local_index_t c = 0; c < dimension; c++ )
        {
            const auto delta = p.value( c ) - q.value( c );
            squared += delta * delta;
        }
        return squared <= orvane::GLOBAL_EPSILON2;
    }

    /// Counts one nested triangle attempt for as long as it lives.
    class AttemptScope
    {
    public:
        // The counter goes up here and down in the destructor, so the depth falls back on every
        // return path of process_macro_triangle, early ones included; copying is deleted so that
        // one scope cannot decrement twice.
        explicit AttemptScope( orvane::index_t& depth ) : depth_( depth )
        {
            depth_++;
        }
        AttemptScope( const AttemptScope& ) = delete;
        AttemptScope& operator=( const AttemptScope& ) = delete;
        ~AttemptScope()
        {
            depth_--;
        }

    private:
        // Held by reference: the scope edits the caller's counter in place.
        orvane::index_t& depth_;
    };
} // namespace

namespace orvane::internal
{
    template < index_t dimension >
    bool FrontalRemesher< dimension >::Impl::process_candidate(
        FrontalQueueElement< dimension >& element,
        const FrontalCandidate< dimension >& candidate )
    {
        // Both counters are reset once per candidate, so the limits in process_macro_triangle
        // bound all the recursive attempts made for this candidate together.
        apex_retry_depth = 0;
        apex_attempts = 0;
        // Lets element.remap_vertices refresh the element's stored indices through updated_vertex;
        // it is applied right after each call that sets a new apex vertex.
        const auto remap = [this]( index_t vertex ) {
            return updated_vertex( vertex );
        };
        const auto nearby = nearby_front_vertices( element, candidate );
        // Starts at the element's midpoint with the largest double as its distance; the same
        // object goes by reference to every attempt below, so what one attempt stores in it
        // carries over to the next.
        FrontEdgeMidpoint< dimension > midpoint{ ( element.p0 + element.p1 ) / 2.,
            std::numeric_limits< double >::max() };
        // With no front vertex near, the apex is a vertex at the candidate point and the tolerance
        // is 5% of the element size, e.g. 0.05 for size 1.
        if( nearby.empty() )
        {
            element.apex = macro_vertex_at_point( candidate );
            element.remap_vertices( remap );
            return process_macro_triangle(
                element, TOLERANCE_FACTOR * element.size, midpoint );
        }
        // Vertices come nearest first; the first one giving a well oriented triangle that
        // process_macro_triangle accepts wins.
        for( const auto& [vertex, distance] : nearby )
        {
            // When the vertex and an end of the element both lie on the macro border, the
            // tolerance scales with the candidate's distance instead: distance 0.4 gives 0.02
            // rather than 0.05 for size 1.
            const auto on_border =
                macro.is_vertex_on_border( vertex )
                && ( macro.is_vertex_on_border( element.v0 )
                     || macro.is_vertex_on_border( element.v1 ) );
            const auto base = on_border ? candidate.distance : element.size;
            // Set before the orientation test; a rejected vertex is overwritten by the next one or
            // by the fallback below.
            element.apex = vertex;
            if( owner->is_well_oriented( element, candidate.point, vertex )
                && process_macro_triangle( element, TOLERANCE_FACTOR * base, midpoint ) )
            {
                return true;
            }
        }
        // Reached only when every nearby vertex failed; the new vertex at the candidate point is
        // not tried if the candidate's polygon is inactive or the candidate lies on a vertex, and
        // false is returned.
        if( modifier->is_polygon_active( candidate.polygon ) && !candidate.on_vertex )
        {
            element.apex = macro_vertex_at_point( candidate );
            element.remap_vertices( remap );
            return process_macro_triangle(
                element, TOLERANCE_FACTOR * element.size, midpoint );
        }
        return false;
    }

    // Collects front vertices that could replace the candidate point as apex, each with a distance
    // used for ordering. It walks macro polygons outward from the candidate's polygon, crossing
    // only edges close enough to matter and stopping at edges that carry another front element.
    template < index_t dimension >
    typename FrontalRemesher< dimension >::Impl::NearbyVertices
        FrontalRemesher< dimension >::Impl::nearby_front_vertices(
            const FrontalQueueElement< dimension >& element,
            const FrontalCandidate< dimension >& candidate )
    {
        const auto& point = candidate.point;
        const Segment< dimension > side0{ point, element.p0 };
        const Segment< dimension > side1{ point, element.p1 };
        // A vertex counts as near a new side within about 35% of that side's length: a side 2.82
        // long gives a limit of 1.0.
        const auto limit0 = SIDE_SNAP_FACTOR * side0.length();
        const auto limit1 = SIDE_SNAP_FACTOR * side1.length();
        // Around the candidate point itself the radius is half the element's height: height 1
        // gives 0.5.
        const auto half_height = 0.5 * element.height;
        // Every ball of the search is tested against these three.
        const FrontalBallPoint< dimension > point_probe{ point };
        const FrontalBallSegment< dimension > side0_probe{ side0 };
        const FrontalBallSegment< dimension > side1_probe{ side1 };
        NearbyVertices nearby;
        // A vertex qualifies only with front info (value other than NO_ID) and when it does not
        // sit at either end of the element by position, which also rejects distinct vertices
        // coinciding with p0 or p1.
        const auto qualifies = [&]( index_t vertex ) {
            if( vertex_info->value( vertex ) == NO_ID )
            {
                return false;
            }
            const auto& position = macro.point( vertex );
            return !same_point( position, element.p0 )
                   && !same_point( position, element.p1 );
        };
        // Ends of a front element are added with their distance to the point and no threshold:
        // they count because their element passes near the point, even if they lie far from it.
        const auto add_end = [&]( index_t vertex ) {
            if( qualifies( vertex ) )
            {
                nearby.emplace_back(
                    vertex, point_point_distance( point, macro.point( vertex ) ) );
            }
        };

        // The elements met on the edges of the search, with their ends and
        // whether their segment passes within half the height: an element
        // runs along several edges of the search, and its ends and segment
        // stay the same while nothing is edited.
        struct MetElement
        {
            index_t element;
            std::pair< index_t, index_t > ends;
            bool near;
        };
        // Few elements are met per search, so a linear lookup in an inlined vector serves as the
        // cache.
        absl::InlinedVector< MetElement, 8 > met_elements;

        // Shared with init_stack; start() empties the sets for this search and assign resets the
        // stack to the seed polygon.
        auto& examined = scratch_vertices;
        auto& visited = scratch_polygons;
        examined.start();
        visited.start();
        auto& stack = scratch_stack;
        stack.assign( 1, candidate.polygon );
        visited.insert( candidate.polygon );
        while( !stack.empty() )
        {
            const auto polygon = stack.back();
            stack.pop_back();
            // The polygons across are read below, after the vertices: their
            // records start loading now.
            const auto across_edges = adjacent_polygons( polygon );
            const auto vertices = macro.polygon_vertices( polygon );
            prefetch_vertex_info( vertices );
            // Each vertex is tested once per search but can be recorded up to three times, once
            // for each test it passes, with that test's distance.
            for( const auto vertex : vertices )
            {
                if( !examined.insert( vertex ) || !qualifies( vertex ) )
                {
                    continue;
                }
                const auto& position = macro.point( vertex );
                const auto to_point = point_point_distance( point, position );
                if( to_point < half_height )
                {
                    nearby.emplace_back( vertex, to_point );
                }
                const auto to_side0 =
                    std::get< 0 >( point_segment_distance( position, side0 ) );
                if( to_side0 < limit0 )
                {
                    nearby.emplace_back( vertex, to_side0 );
                }
                const auto to_side1 =
                    std::get< 0 >( point_segment_distance( position, side1 ) );
                if( to_side1 < limit1 )
                {
                    nearby.emplace_back( vertex, to_side1 );
                }
            }
            // An edge with no front element, or with this element, may be crossed; an edge
            // carrying another front element never is, so the search stays inside the region the
            // front bounds.
            for( local_index_t e = 0; e < 3; e++ )
            {
                const PolygonEdge edge{ polygon, e };
                const auto across = across_edges[e];
                const auto on_edge = element_on_polygon_edge( edge, across );
                if( on_edge == NO_ID || on_edge == element.id )
                {
                    // Skipped: the border, edges whose info already holds this element, polygons
                    // already visited and polygons is_covered reports.
                    if( across == NO_ID || edge_info_holds( edge, element.id )
                        || !visited.insert( across ) || is_covered( across ) )
                    {
                        continue;
                    }
                    // macro.segment( edge ), from the corners read above.
                    const Segment< dimension > segment{ macro.point( vertices[e] ),
                        macro.point( vertices[e == 2 ? 0 : e + 1] ) };
                    const FrontalSegmentBall< dimension > ball{ segment };
                    // The bounds answer first for the edges far from the
                    // new sides; they never change an answer (see
                    // FrontalSegmentBall).
                    if( ( !ball.beyond( point_probe, half_height )
                            && std::get< 0 >( point_segment_distance( point, segment ) )
                                   < half_height )
                        || ( !ball.beyond( side0_probe, limit0 )
                             && std::get< 0 >( segment_segment_distance( side0, segment ) )
                                    < limit0 )
                        || ( !ball.beyond( side1_probe, limit1 )
                             && std::get< 0 >( segment_segment_distance( side1, segment ) )
                                    < limit1 ) )
                    {
                        stack.push_back( across );
                    }
                    continue;
                }
                // An element met again reuses its cached ends and nearness; its ends are added
                // again with the same distances.
                const auto met = std::find_if( met_elements.begin(),
                    met_elements.end(), [on_edge]( const MetElement& entry ) {
                        return entry.element == on_edge;
                    } );
                if( met == met_elements.end() )
                {
                    const auto ends = element_vertices( on_edge );
                    const Segment< dimension > other{ macro.point( ends.first ),
                        macro.point( ends.second ) };
                    // The test is <= here where the edge test above uses <, so a segment exactly
                    // half the height away still counts as near.
                    const auto near =
                        !FrontalSegmentBall< dimension >{ other }.beyond(
                            point_probe, half_height )
                        && std::get< 0 >( point_segment_distance( point, other ) )
                               <= half_height;
                    met_elements.push_back( { on_edge, ends, near } );
                    if( near )
                    {
                        add_end( ends.first );
                        add_end( ends.second );
                    }
                }
                else if( met->near )
                {
                    add_end( met->ends.first );
                    add_end( met->ends.second );
                }
            }
        }
        // When the candidate lies on a vertex of a front element, that element's ends are offered
        // too, whatever their distance.
        if( candidate.on_vertex && candidate.element != NO_ID )
        {
            const auto ends = element_vertices( candidate.element );
            add_end( ends.first );
            add_end( ends.second );
        }
        // Nearest first, ties by vertex index, so the order of tries does not depend on the walk's
        // order; std::unique then drops an entry whose vertex equals that of the entry right
        // before it.
        std::sort( nearby.begin(), nearby.end(),
            []( const auto& lhs, const auto& rhs ) {
                if( lhs.second != rhs.second )
                {
                    return lhs.second < rhs.second;
                }
                return lhs.first < rhs.first;
            } );
        nearby.erase( std::unique( nearby.begin(), nearby.end(),
                          []( const auto& lhs, const auto& rhs ) {
                              return lhs.first == rhs.first;
                          } ),
            nearby.end() );
        return nearby;
    }

    // Settles the sides v0 to apex and apex to v1 on the macro mesh, checks the region they
    // enclose with the element, and emits the output triangle. A side may fail, propose another
    // apex (the call then recurses with it), or register a new front element, which is removed
    // again when a later step fails. Returns true only when the triangle is created.
    template < index_t dimension >
    bool FrontalRemesher< dimension >::Impl::process_macro_triangle(
        FrontalQueueElement< dimension >& element,
        double tolerance,
        FrontEdgeMidpoint< dimension >& midpoint )
    {
        // Every retry below may find new proposals or inner vertices again;
        // beyond these bounds the element is given up and left open, for the
        // hole pieces.
        if( apex_retry_depth >= MAX_APEX_RETRY_DEPTH
            || apex_attempts >= MAX_APEX_ATTEMPTS )
        {
            return false;
        }
        // The attempt count never goes down, while the scope restores the depth on return: one
        // bounds the total number of tries, the other the nesting.
        apex_attempts++;
        const AttemptScope scope{ apex_retry_depth };
        const auto remap = [this]( index_t vertex ) {
            return updated_vertex( vertex );
        };
        // Retries after a proposed apex always use 5% of the element size, whatever tolerance this
        // call received.
        const auto retry_tolerance = TOLERANCE_FACTOR * element.size;

        // The id a side would give a new element: the first side takes next_id, and the second
        // takes next_id + 1 if the first used it, else next_id.
        const auto next_id = static_cast< index_t >( element_vertices_.size() );
        auto first = process_macro_edge(
            element.v0, element.apex, next_id, tolerance, midpoint, element );
        // Refreshed right after each side, before the element's indices are read again.
        element.remap_vertices( remap );
        if( !first )
        {
            return false;
        }
        if( first->apex_vertex )
        {
            element.apex = *first->apex_vertex;
            return process_macro_triangle( element, retry_tolerance, midpoint );
        }
        auto second = process_macro_edge( element.apex, element.v1,
            first->new_element ? next_id + 1 : next_id, tolerance, midpoint,
            element );
        element.remap_vertices( remap );
        // The first side's ends are refreshed too, since init_stack and update_macro_edge_info
        // read them after the second side was settled.
        first->v0 = updated_vertex( first->v0 );
        first->v1 = updated_vertex( first->v1 );
        if( !second )
        {
            if( first->new_element )
            {
                remove_macro_edge_element( *first );
            }
            return false;
        }
        // The first side is withdrawn before the retry, because a new apex changes both sides.
        if( second->apex_vertex )
        {
            if( first->new_element )
            {
                remove_macro_edge_element( *first );
            }
            element.apex = *second->apex_vertex;
            return process_macro_triangle( element, retry_tolerance, midpoint );
        }
        // Withdraws whichever sides registered new front elements; used on each failure after both
        // sides are settled.
        const auto unregister = [&] {
            if( first->new_element )
            {
                remove_macro_edge_element( *first );
            }
            if( second->new_element )
            {
                remove_macro_edge_element( *second );
            }
        };
        // If no polygon of the enclosed region borders this element's edge, the region is not this
        // element's triangle and the attempt fails.
        const auto covered = init_stack( *first, *second, element );
        if( !touches_element( covered, element.id ) )
        {
            unregister();
            return false;
        }
        // Front vertices inside the region would be cut off by the triangle, so each is tried as
        // apex instead, in index order, and the first success returns.
        const auto inner = inner_front_vertices( covered, element );
        if( !inner.empty() )
        {
            unregister();
            for( const auto vertex : inner )
            {
                if( point_point_distance(
                        macro.point( element.apex ), macro.point( vertex ) )
                    >= 2 * element.size )
                {
                    // A triangle reaching that far is no local step of the
                    // front: it is not tried, and the element stays open
                    // for later (or for the hole pieces) instead of failing
                    // the remesh of the whole surface.
                    continue;
                }
                element.apex = vertex;
                // Uses the tolerance given to this call, not retry_tolerance.
                if( process_macro_triangle( element, tolerance, midpoint ) )
                {
                    return true;
                }
            }
            return false;
        }

        // The triangle takes v0, v1, apex in output ids, while adjacency is set with the ends
        // swapped, v1 then v0.
        const auto apex_output = output_vertex( element.apex, false );
        const auto triangle = output().builder->create_triangle(
            { vertex_info->value( element.v0 ), vertex_info->value( element.v1 ),
                apex_output } );
        element_triangles.at( element.id ).second = triangle;
        set_element_adjacency( element.v1, element.v0, triangle, element.id );
        // Once covered, these polygons are skipped by later searches and floods, which both test
        // is_covered.
        for( const auto polygon : covered )
        {
            edge_info->set_coverage( polygon, FrontalCoverage::covered );
        }
        // Each side's info gets the triangle and its ends in the triangle's turning order: v0 to
        // apex, then apex to v1.
        update_macro_edge_info( *first, triangle, element.v0, element.apex );
        update_macro_edge_info( *second, triangle, element.apex, element.v1 );
        return true;
    }

    template < index_t dimension >
    void FrontalRemesher< dimension >::Impl::add_path_boundary(
        index_t a, index_t b, index_t element )
    {
        add_steps_boundary( macro_edge_path( a, b, element ) );
    }

    // Appends one record per step, keyed by the edge's end vertices in increasing order so that
    // walks in either direction share a key, and ordered by its index in scratch_boundary.
    template < index_t dimension >
    void FrontalRemesher< dimension >::Impl::add_steps_boundary(
        absl::Span< const MacroEdgeStep > steps )
    {
        for( const auto& step : steps )
        {
            const auto ends = macro.polygon_edge_vertices( step.edge );
            FrontalBoundaryRecord record;
            record.edge = step.edge;
            record.vertices = std::minmax( ends[0], ends[1] );
            if( step.forward )
            {
                // The edge's own polygon lies left of the walk, outside the
                // triangle; its twin lies inside.
                if( const auto twin = macro.polygon_adjacent_edge( step.edge ) )
                {
                    record.edge = *twin;
                }
                else
                {
                    // A forward step on the macro border has no inner polygon: the record keeps
                    // the outer edge and is flagged so that init_stack seeds nothing from it.
                    record.no_inner_polygon = true;
                }
            }
            const auto order = static_cast< index_t >( scratch_boundary.size() );
            scratch_boundary.emplace_back( record, order );
        }
    }

    // Finds the macro polygons enclosed by the paths v0 to apex, apex to v1 and v1 to v0. It sorts
    // the boundary records, seeds the polygon on the inner side of each edge that counts, and
    // floods across edges with no front element into polygons not yet covered. Returns the seeds
    // first, then the flooded polygons in the order met.
    template < index_t dimension >
    typename FrontalRemesher< dimension >::Impl::CoveredPolygons
        FrontalRemesher< dimension >::Impl::init_stack(
        const MacroEdgeInfo& first,
        const MacroEdgeInfo& second,
        const FrontalQueueElement< dimension >& element )
    {
        auto& boundary = scratch_boundary;
        boundary.clear();
        // A side that closes an open element read its path when it was
        // settled; the second side is settled last, and the first is
        // followed by no edit when the second closes an element too.
        const auto add_side = [this]( const MacroEdgeInfo& side, bool unedited ) {
            if( unedited && !side.new_element
                && side.path_ends == std::make_pair( side.v0, side.v1 ) )
            {
                add_steps_boundary( side.path_steps );
                return;
            }
            add_path_boundary( side.v0, side.v1, side.element );
        };
        // The first side counts as unedited only when the second created no new element; the
        // second always does.
        add_side( first, !second.new_element );
        add_side( second, true );
        // The element's own edge is walked backwards, v1 to v0, closing the loop v0, apex, v1.
        add_path_boundary( element.v1, element.v0, element.id );

        // Seeds in the order of their vertex pairs, so that the covered list
        // does not depend on the walks' order. A pair met an even number of
        // times is inside the region; of one met an odd number of times the
        // last record met counts.
        std::sort( boundary.begin(), boundary.end(),
            []( const auto& lhs, const auto& rhs ) {
                if( lhs.first.vertices != rhs.first.vertices )
                {
                    return lhs.first.vertices < rhs.first.vertices;
                }
                return lhs.second < rhs.second;
            } );

        auto& visited = scratch_polygons;
        visited.start();
        auto& stack = scratch_stack;
        stack.clear();
        CoveredPolygons covered;
        // Example: a pair met three times with orders 2, 5 and 9 counts once, and the record of
        // order 9 seeds; a pair met twice is skipped.
        for( std::size_t run = 0; run < boundary.size(); )
        {
            auto next = run + 1;
            while( next < boundary.size()
                   && boundary[next].first.vertices == boundary[run].first.vertices )
            {
                next++;
            }
            const auto count = next - run;
            run = next;
            if( count % 2 == 0 )
            {
                continue;
            }
            // The run's last record, which the sort placed last by insertion order.
            const auto& record = boundary[next - 1].first;
            const auto polygon = record.edge.polygon_id;
            if( !modifier->is_polygon_active( polygon ) )
            {
                throw OpenOrvaneException{
                    "[Frontal::init_stack] Polygon should be active"
                };
            }
            // Marking the outer polygon visited keeps the flood from spilling out through it.
            if( record.no_inner_polygon )
            {
                visited.insert( polygon );
                continue;
            }
            // The polygon outside the edge is marked visited first, so neither this seed nor the
            // flood crosses the boundary into it.
            if( const auto across = macro.polygon_adjacent( record.edge ) )
            {
                visited.insert( *across );
            }
            // A polygon already visited, as the outside of another record or as an earlier seed,
            // is not seeded again.
            if( visited.insert( polygon ) )
            {
                covered.push_back( polygon );
                stack.push_back( polygon );
            }
        }
        while( !stack.empty() )
        {
            const auto polygon = stack.back();
            stack.pop_back();
            const auto across_edges = adjacent_polygons( polygon );
            for( local_index_t e = 0; e < 3; e++ )
            {
                const PolygonEdge edge{ polygon, e };
                const auto across = across_edges[e];
                // The flood stops at the border, at covered polygons and at every edge holding a
                // front element.
                if( across == NO_ID || is_covered( across )
                    || element_on_polygon_edge( edge, across ) != NO_ID )
                {
                    continue;
                }
                if( visited.insert( across ) )
                {
                    stack.push_back( across );
                    covered.push_back( across );
                }
            }
        }
        return covered;
    }

    // Gathers the front vertices (info other than NO_ID) found at corners of the region, apart
    // from the triangle's own three, without repeats and in increasing index order.
    template < index_t dimension >
    std::vector< index_t > FrontalRemesher< dimension >::Impl::inner_front_vertices(
        absl::Span< const index_t > covered,
        const FrontalQueueElement< dimension >& element ) const
    {
        std::vector< index_t > inner;
        for( const auto polygon : covered )
        {
            for( const auto vertex : macro.polygon_vertices( polygon ) )
            {
                if( vertex != element.v0 && vertex != element.v1
                    && vertex != element.apex && vertex_info->value( vertex ) != NO_ID )
                {
                    inner.push_back( vertex );
                }
            }
        }
        std::sort( inner.begin(), inner.end() );
        inner.erase( std::unique( inner.begin(), inner.end() ), inner.end() );
        return inner;
    }

    // True when some edge of the region, read from its twin when it has one and from itself on the
    // border, holds the element: the region must lie along this element's edge to be its triangle.
    template < index_t dimension >
    bool FrontalRemesher< dimension >::Impl::touches_element(
        absl::Span< const index_t > covered, index_t element ) const
    {
        for( const auto polygon : covered )
        {
            for( local_index_t e = 0; e < 3; e++ )
            {
                const PolygonEdge edge{ polygon, e };
                const auto twin = macro.polygon_adjacent_edge( edge );
                if( edge_info_holds( twin ? *twin : edge, element ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace orvane::internal
