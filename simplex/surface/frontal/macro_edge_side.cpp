/*
 * Lays one side a→b of a front element on the macro surface, or proposes an apex point when the
 * side cannot follow a straight path. process_macro_edge checks first for an element already
 * listed between a and b, then asks the owner for a crossing path, which macro_edge_cuts turns
 * into cuts. When no cut is reported off the segment, the surface is cut along the path, and
 * new_macro_edge_info and collect_cut_edges record the side's path and border edges and pass
 * vertex and edge links on to what the cut made. Otherwise one straying cut becomes the apex, and
 * the caller's midpoint record narrows each later proposal.
 */
#include <limits>

#include <openorvane/geometry/distance.hpp>

#include <common/modifier/triangle_preview.hpp>

#include <simplex/surface/frontal/frontal_remesher_impl.hpp>

namespace orvane::internal
{
    template < index_t dimension >
    std::optional< MacroEdgeInfo >
        FrontalRemesher< dimension >::Impl::process_macro_edge( index_t a,
            index_t b,
            index_t reserved_id,
            double tolerance,
            FrontEdgeMidpoint< dimension >& midpoint,
            const FrontalQueueElement< dimension >& element )
    {
        // The two optional results are handled in order: an element listed in reverse is looked at
        // before one listed the same way.
        const auto [reverse, same_way] = find_elements_between( a, b );
        if( reverse )
        {
            // A reverse element that already has its second triangle recorded is not shared again,
            // so nothing is returned; otherwise its existing path is reused.
            if( element_triangles.at( *reverse ).second != NO_ID )
            {
                return std::nullopt;
            }
            return existing_macro_edge_info( a, b, *reverse );
        }
        if( same_way )
        {
            return std::nullopt;
        }
        // No crossing path from a to b inside the element means no side and no proposal.
        const auto path = owner->find_macro_path( element, a, b );
        if( !path )
        {
            return std::nullopt;
        }
        // The plan is null when a cut lands on a front vertex other than a or b.
        auto plan = macro_edge_cuts( a, b, *path, tolerance );
        if( !plan )
        {
            return std::nullopt;
        }
        // An empty off_segment means no cut strays from the straight way, so the surface is cut
        // along the whole path.
        if( plan->off_segment.empty() )
        {
            SurfaceCutAlongPathResult cut;
            std::vector< PolygonEdge > short_edges;
            try
            {
                // The cutter edits macro through the shared modifier, so edits made before an
                // exception stay in place.
                SurfaceCutAlongPath< dimension > cutter{ macro, *modifier, a, b,
                    plan->cuts };
                cut = cutter.cut_along_path();
            }
            catch( SurfaceCutPathException< dimension >& exception )
            {
                if( !exception.leftover_cuts.empty() )
                {
                    if( !exception.degenerate_edges.empty() )
                    {
                        // Refused splits together with leftover short edges cannot be handled
                        // here, so the exception goes on to the caller.
                        throw;
                    }
                    // Only refused splits: the cuts made stay, with the
                    // output vertices and element lists carried over, but
                    // the side does not follow the straight way and is
                    // given up.
                    new_macro_edge_info( a, b, reserved_id, exception.result );
                    return std::nullopt;
                }
                // Every split was made and the path is whole, but edges of
                // at most 1e-6 that no collapse could remove stay on it or
                // beside it. A side crossing a strip of needle triangles
                // (a thin surface between two close lines) cuts their long
                // edges at points a hair apart, and merging those points can
                // be impossible: it would close a flat triangle around a
                // vertex that an earlier side left inside the strip. The
                // side is kept as cut, since its triangle joins output
                // vertices, not these macro vertices; unless a short edge
                // joins two output vertices, which the output would then
                // hold a hair apart.
                cut = std::move( exception.result );
                short_edges = std::move( exception.degenerate_edges );
            }
            // Vertex links are passed on to the cut vertices before the short edges are checked,
            // so the check below sees the links as they now stand.
            auto info = new_macro_edge_info( a, b, reserved_id, cut );
            for( const auto& edge : short_edges )
            {
                const auto ends = macro.polygon_edge_vertices( edge );
                const auto first = vertex_info->value( ends[0] );
                const auto second = vertex_info->value( ends[1] );
                // A short edge is accepted if an end has no output vertex or both ends share one;
                // only two distinct output vertices a hair apart reject the side.
                if( first != NO_ID && second != NO_ID && first != second )
                {
                    throw SurfaceCutPathException< dimension >{};
                }
            }
            // Listing the reserved element on its path and border edges lets the walks in other
            // methods find this side later.
            add_element_to_edges( info.path_edges, reserved_id );
            add_element_to_edges( info.border_edges, reserved_id );
            return info;
        }

        // The side strays from the straight way: propose the straying cut
        // nearest to the side's middle as the apex, each proposal nearer to
        // the element's middle than the previous one.
        const auto middle = ( macro.point( a ) + macro.point( b ) ) / 2.;
        // The first cut that passes every filter becomes best, because best_distance starts at the
        // largest double.
        std::optional< index_t > best;
        double best_distance{ std::numeric_limits< double >::max() };
        for( const auto k : plan->off_segment )
        {
            const auto& cut = plan->cuts[k];
            // A cut on an existing vertex is refused when the vertex is on the border or touches a
            // covered polygon; a cut inside an edge is refused when that edge is on the border.
            if( cut.vertex != NO_ID )
            {
                if( macro.is_vertex_on_border( cut.vertex ) )
                {
                    continue;
                }
                bool touches_covered{ false };
                for( const auto& corner : macro.polygons_around_vertex( cut.vertex ) )
                {
                    if( is_covered( corner.polygon_id ) )
                    {
                        touches_covered = true;
                        break;
                    }
                }
                if( touches_covered )
                {
                    continue;
                }
            }
            else if( macro.is_edge_on_border( cut.edge ) )
            {
                continue;
            }
            const auto& point =
                cut.vertex != NO_ID ? macro.point( cut.vertex ) : cut.point;
            // midpoint.nearest is a shrinking bound: with nearest 0.5, a cut 0.3 from
            // midpoint.point passes and sets nearest to 0.3, so the next call only accepts points
            // closer than 0.3.
            if( point_point_distance( point, midpoint.point ) >= midpoint.nearest )
            {
                continue;
            }
            // Points within tolerance of the element's ends or of a nearby front vertex would make
            // sliver triangles, so they are skipped.
            if( point_point_distance( point, element.p0 ) < tolerance
                || point_point_distance( point, element.p1 ) < tolerance
                || near_front_vertex( cut, point, tolerance ) )
            {
                continue;
            }
            // Of the cuts left, the one closest to the middle of a and b wins; on a tie the
            // earlier index in off_segment stays.
            const auto distance = point_point_distance( point, middle );
            if( distance < best_distance )
            {
                best_distance = distance;
                best = k;
            }
        }
        // When nothing qualifies, midpoint is left as it was and no proposal is made.
        if( !best )
        {
            return std::nullopt;
        }
        const auto& cut = plan->cuts[*best];
        const auto& best_point =
            cut.vertex != NO_ID ? macro.point( cut.vertex ) : cut.point;
        // The bound is updated only here, after a proposal has been found.
        midpoint.nearest = point_point_distance( best_point, midpoint.point );
        MacroEdgeInfo proposal;
        // A cut on an existing vertex is proposed as it is, without editing the mesh.
        if( cut.vertex != NO_ID )
        {
            proposal.apex_vertex = cut.vertex;
            return proposal;
        }
        // The split may snap onto an end of the edge; then that end becomes the apex and no vertex
        // is created.
        const auto split = modifier->split_edge( cut.edge, cut.point );
        if( split.kind == SurfaceEpsilonSplitEdgeKind::first_vertex )
        {
            proposal.apex_vertex = macro.polygon_edge_vertex( cut.edge, 0 );
            return proposal;
        }
        if( split.kind == SurfaceEpsilonSplitEdgeKind::second_vertex )
        {
            proposal.apex_vertex = macro.polygon_edge_vertex( cut.edge, 1 );
            return proposal;
        }
        // Each edge the split made gets the element lists of the edge it came from, so the walks
        // still find every element on both halves.
        for( const auto& half : split.info.halves )
        {
            for( const auto& origin : half.split_edges )
            {
                copy_edge_elements( origin.new_edge, origin.old_edge );
            }
            for( const auto& origin : half.outer_edges )
            {
                copy_edge_elements( origin.new_edge, origin.old_edge );
            }
        }
        proposal.apex_vertex = split.info.new_vertex;
        return proposal;
    }

    // Reports whether a front vertex, one with an output vertex linked, lies within tolerance of
    // the proposed point, looking only at the vertices around the cut.
    template < index_t dimension >
    bool FrontalRemesher< dimension >::Impl::near_front_vertex(
        const SurfaceCut< dimension >& cut,
        const Point< dimension >& point,
        double tolerance ) const
    {
        // A front vertex within the tolerance of the proposed apex would leave
        // two front vertices a hair apart, and the front would later lay ever
        // smaller triangles to join them. The nearest front vertex of a cut
        // is an end of its edge, or a neighbour of the vertex it falls on.
        const auto too_close = [&]( index_t vertex ) {
            return vertex_info->value( vertex ) != NO_ID
                   && point_point_distance( macro.point( vertex ), point ) < tolerance;
        };
        if( cut.vertex == NO_ID )
        {
            // A cut with neither a vertex nor an edge polygon has no neighbours to check.
            if( cut.edge.polygon_id == NO_ID )
            {
                return false;
            }
            const auto ends = macro.polygon_edge_vertices( cut.edge );
            return too_close( ends[0] ) || too_close( ends[1] );
        }
        // For a vertex cut, every other vertex of every polygon around it is tested, so a shared
        // vertex may be tested more than once.
        for( const auto& corner : macro.polygons_around_vertex( cut.vertex ) )
        {
            for( const auto vertex : macro.polygon_vertices( corner.polygon_id ) )
            {
                if( vertex != cut.vertex && too_close( vertex ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    // Builds the cut plan, rejecting it when a cut touches a front vertex other than a or b.
    template < index_t dimension >
    std::optional< MacroEdgeCutPlan< dimension > >
        FrontalRemesher< dimension >::Impl::macro_edge_cuts( index_t a,
            index_t b,
            absl::Span< const SurfacePathCrossing > path,
            double tolerance )
    {
        MacroEdgeCutPlan< dimension > plan;
        plan.cuts = owner->determine_cuts( a, b, path );
        for( const auto& cut : plan.cuts )
        {
            // A cut inside an edge whose point coincides with a vertex of that polygon counts as
            // touching that vertex.
            auto touched = cut.vertex;
            if( touched == NO_ID && cut.edge.polygon_id != NO_ID )
            {
                if( const auto local = detail::polygon_vertex_at_point(
                        macro, cut.edge.polygon_id, cut.point ) )
                {
                    touched = macro.polygon_vertex( { cut.edge.polygon_id, *local } );
                }
            }
            if( touched != NO_ID && touched != a && touched != b
                && vertex_info->value( touched ) != NO_ID )
            {
                return std::nullopt;
            }
        }
        // The cuts off the segment are computed only once every cut has passed the check above.
        plan.off_segment = owner->crossings_off_segment( a, b, plan.cuts, tolerance );
        return plan;
    }

    // Describes a side that already exists by walking the element's path from a to b.
    template < index_t dimension >
    MacroEdgeInfo FrontalRemesher< dimension >::Impl::existing_macro_edge_info(
        index_t a, index_t b, index_t element )
    {
        MacroEdgeInfo info;
        info.element = element;
        info.v0 = a;
        info.v1 = b;
        const auto path = macro_edge_path( a, b, element );
        info.path_steps.assign( path.begin(), path.end() );
        info.path_ends = { a, b };
        info.path_edges.reserve( info.path_steps.size() );
        for( const auto& step : info.path_steps )
        {
            const auto twin = macro.polygon_adjacent_edge( step.edge );
            // Each path edge is stored as its twin across the path when there is one; on the
            // border the step's own edge is kept.
            info.path_edges.push_back( twin ? *twin : step.edge );
        }
        return info;
    }

    // Builds the record for a freshly cut side under the reserved id.
    template < index_t dimension >
    MacroEdgeInfo FrontalRemesher< dimension >::Impl::new_macro_edge_info( index_t a,
        index_t b,
        index_t reserved_id,
        const SurfaceCutAlongPathResult& cut )
    {
        // A cut vertex takes the output link of each source vertex in turn; if several sources
        // differ, the last one read wins, and an unlinked source clears it.
        for( const auto& cut_vertex : cut.cut_vertices )
        {
            if( cut_vertex.vertex == NO_ID )
            {
                continue;
            }
            for( const auto source : cut_vertex.source_vertices )
            {
                if( source != NO_ID && source != cut_vertex.vertex )
                {
                    vertex_info->set_value(
                        cut_vertex.vertex, vertex_info->value( source ) );
                }
            }
        }
        MacroEdgeInfo info;
        info.new_element = true;
        info.element = reserved_id;
        // a and b may have been replaced while cutting, so their current vertices are stored.
        info.v0 = updated_vertex( a );
        info.v1 = updated_vertex( b );
        auto edges = collect_cut_edges( cut );
        info.border_edges = std::move( edges.first );
        info.path_edges = std::move( edges.second );
        return info;
    }

    // Splits the cut's edges into path edges (every right-side edge) and border edges (left-side
    // edges that lie on the border).
    template < index_t dimension >
    std::pair< std::vector< PolygonEdge >, std::vector< PolygonEdge > >
        FrontalRemesher< dimension >::Impl::collect_cut_edges(
            const SurfaceCutAlongPathResult& cut )
    {
        std::vector< PolygonEdge > path_edges;
        path_edges.reserve( cut.right_path_edges.size() );
        for( const auto& record : cut.right_path_edges )
        {
            path_edges.push_back( record.edge );
        }
        std::vector< PolygonEdge > border_edges;
        for( const auto& record : cut.left_path_edges )
        {
            if( macro.is_edge_on_border( record.edge ) )
            {
                border_edges.push_back( record.edge );
            }
        }
        // Left, right and newly created edges all take over element lists from the edges they
        // replaced.
        inherit_edge_info( cut.left_path_edges );
        inherit_edge_info( cut.right_path_edges );
        inherit_edge_info( cut.created_edges );
        return { std::move( border_edges ), std::move( path_edges ) };
    }

    // Instantiated for 2-D and 3-D meshes.
    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace orvane::internal
