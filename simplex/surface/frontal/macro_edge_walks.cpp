/*
 * Walks the chain of macro polygon edges on which one front element is listed, from one of its
 * ends to the other. At each vertex, element_edges_around_vertex gathers the element's listed
 * edges as steps, and onward_step keeps the one that does not turn back. first_path_step,
 * next_path_step and path_arrives_at build on these, and visit_macro_edge_path drives a full walk
 * for macro_edge_path and other callers. The open-element queries decide which open element an
 * edge belongs to and use the same walk to break ties. A vertex partway along the path is expected
 * to list exactly two steps; any other count either throws or ends the walk.
 */
#include <algorithm>

#include <openorvane/basic/exception.hpp>

#include <simplex/surface/frontal/frontal_remesher_impl.hpp>

namespace
{
    // Reports the step count found at a vertex when it differs from two.
    [[noreturn]] void throw_not_two( std::size_t count )
    {
        throw orvane::OpenOrvaneException{
            "[FrontalRemesher::find_next_edge_on_macro_edge] Should have only "
            "two PolygonEdges on macro edge, found ",
            count
        };
    }

    /// Of the two steps of a path at the vertex where `step` arrives, the
    /// one that goes on rather than back along `step`.
    template < orvane::index_t dimension, typename Steps >
    const orvane::internal::MacroEdgeStep& onward_step(
        const orvane::SurfaceMesh< dimension >& macro,
        const Steps& steps,
        const orvane::internal::MacroEdgeStep& step )
    {
        // If the front step leads back to where step started, it retraces step, so the back step
        // is the onward one.
        return orvane::internal::step_destination( macro, steps.front() )
                       == orvane::internal::step_origin( macro, step )
                   ? steps.back()
                   : steps.front();
    }
} // namespace

namespace orvane::internal
{
    // Open elements listed on one side of the edge, in listing order.
    template < index_t dimension >
    std::vector< index_t > FrontalRemesher< dimension >::Impl::open_elements_on_edge(
        const PolygonEdge& edge ) const
    {
        std::vector< index_t > open;
        for( const auto id : edge_info->value( edge.polygon_id )[edge.edge_id] )
        {
            if( is_open_element( id ) )
            {
                open.push_back( id );
            }
        }
        return open;
    }

    template < index_t dimension >
    std::vector< index_t >
        FrontalRemesher< dimension >::Impl::open_elements_on_macro_edge(
            const PolygonEdge& edge ) const
    {
        // Both sides of the macro edge are merged, then sorted and deduplicated, so an element
        // listed on both sides appears once, in id order.
        auto open = open_elements_on_edge( edge );
        if( const auto twin = macro.polygon_adjacent_edge( edge ) )
        {
            const auto other = open_elements_on_edge( *twin );
            open.insert( open.end(), other.begin(), other.end() );
        }
        std::sort( open.begin(), open.end() );
        open.erase( std::unique( open.begin(), open.end() ), open.end() );
        return open;
    }

    template < index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::element_on_polygon_edge(
        const PolygonEdge& edge )
    {
        // Passes the polygon across the edge, or NO_ID on a border, to the two-argument overload.
        return element_on_polygon_edge(
            edge, macro.polygon_adjacent( edge ).value_or( NO_ID ) );
    }

    template < index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::element_on_listing_edge(
        const PolygonEdge& edge, index_t adjacent )
    {
        // Counts the open elements on this side and remembers the first of them.
        index_t nb_open{ 0 };
        index_t first_open{ NO_ID };
        for( const auto id : edge_info->value( edge.polygon_id )[edge.edge_id] )
        {
            if( is_open_element( id ) )
            {
                if( nb_open++ == 0 )
                {
                    first_open = id;
                }
            }
        }
        // A single open element settles the edge without any walk.
        if( nb_open == 1 )
        {
            return first_open;
        }
        // Several open elements are settled by walking each of their paths.
        if( nb_open > 1 )
        {
            return element_among_open_ids( edge );
        }
        // The polygon across often lists nothing: its record answers
        // before the twin edge is looked for. The attribute has one record
        // per polygon.
        if( adjacent >= edge_info->size()
            || edge_info->value( adjacent ).empty() )
        {
            return NO_ID;
        }
        // Only when this side lists nothing open is the twin read; the smallest open id there is
        // returned, or NO_ID if none is open.
        index_t smallest{ NO_ID };
        if( const auto twin = macro.polygon_adjacent_edge( edge ) )
        {
            for( const auto id :
                edge_info->value( twin->polygon_id )[twin->edge_id] )
            {
                if( is_open_element( id ) )
                {
                    smallest = std::min( smallest, id );
                }
            }
        }
        return smallest;
    }

    // Of the open elements on the edge, returns the smallest id whose path, walked from this edge,
    // reaches the element's second end.
    template < index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::element_among_open_ids(
        const PolygonEdge& edge )
    {
        const auto& listed = edge_info->value( edge.polygon_id )[edge.edge_id];
        absl::InlinedVector< index_t, 4 > open;
        for( const auto id : listed )
        {
            if( is_open_element( id ) )
            {
                open.push_back( id );
            }
        }
        index_t best{ NO_ID };
        for( const auto id : open )
        {
            // Ids past element_triangles have no recorded ends to walk to, so they are accepted at
            // once.
            if( id >= element_triangles.size() )
            {
                best = std::min( best, id );
                continue;
            }
            const auto ends = element_vertices( id );
            // The walk starts along the edge itself, leaving its first vertex.
            MacroEdgeStep step{ edge, PolygonVertex{ edge.polygon_id, edge.edge_id },
                true };
            // The walk visits each macro edge of the path at most once.
            for( index_t guard = 0; guard <= element_triangles.size() + macro.nb_polygons() * 3;
                 guard++ )
            {
                const auto destination = step_destination( macro, step );
                // The walk stops at the first front vertex or element end; only stopping exactly
                // at ends.second counts as a match.
                if( vertex_info->value( destination ) != NO_ID
                    || destination == ends.first || destination == ends.second )
                {
                    break;
                }
                const auto steps = element_edges_around_vertex( id, destination );
                if( steps.size() != 2 )
                {
                    throw_not_two( steps.size() );
                }
                step = onward_step( macro, steps, step );
            }
            if( step_destination( macro, step ) == ends.second )
            {
                best = std::min( best, id );
            }
        }
        return best;
    }

    // Collects, around a vertex, the element's listed edges as steps, one per listed edge of each
    // corner.
    template < index_t dimension >
    typename FrontalRemesher< dimension >::Impl::Steps
        FrontalRemesher< dimension >::Impl::element_edges_around_vertex(
            index_t element, index_t vertex ) const
    {
        Steps steps;
        const auto fan = macro.polygons_around_vertex( vertex );
        // The fan's edge records are prefetched before each one is read in the loop.
        prefetch_fan_records( fan );
        for( const auto& corner : fan )
        {
            // Both edges of the corner are read from one record; the edge
            // arriving at the corner is the previous local edge.
            const auto& lists = edge_info->value( corner.polygon_id );
            if( lists.contains( corner.vertex_id, element ) )
            {
                steps.push_back(
                    { PolygonEdge{ corner.polygon_id, corner.vertex_id }, corner,
                        true } );
            }
            // For corner 0 the previous edge is local edge 2, which ends at the corner; that step
            // starts at its own first vertex and is flagged false.
            const auto previous =
                static_cast< local_index_t >( ( corner.vertex_id + 2 ) % 3 );
            if( lists.contains( previous, element ) )
            {
                steps.push_back( { PolygonEdge{ corner.polygon_id, previous },
                    PolygonVertex{ corner.polygon_id, previous }, false } );
            }
        }
        return steps;
    }

    template < index_t dimension >
    std::optional< MacroEdgeStep >
        FrontalRemesher< dimension >::Impl::find_next_edge_on_macro_edge(
            const MacroEdgeStep& step, index_t element )
    {
        // Ends are known only for elements with recorded vertices; without them the walk stops
        // only on a bad step count.
        std::optional< std::pair< index_t, index_t > > ends;
        if( element < element_vertices_.size() )
        {
            ends = element_vertices( element );
        }
        return next_path_step( step, element, ends );
    }

    template < index_t dimension >
    std::optional< MacroEdgeStep >
        FrontalRemesher< dimension >::Impl::next_path_step( const MacroEdgeStep& step,
            index_t element,
            const std::optional< std::pair< index_t, index_t > >& ends ) const
    {
        const auto destination = step_destination( macro, step );
        // Arriving at either end of the element ends the walk, with no further step.
        if( ends && ( destination == ends->first || destination == ends->second ) )
        {
            return std::nullopt;
        }
        const auto steps = element_edges_around_vertex( element, destination );
        if( steps.size() != 2 )
        {
            throw_not_two( steps.size() );
        }
        return onward_step( macro, steps, step );
    }

    template < index_t dimension >
    typename FrontalRemesher< dimension >::Impl::MacroEdgePath
        FrontalRemesher< dimension >::Impl::macro_edge_path(
        index_t a, index_t b, index_t element )
    {
        MacroEdgePath path;
        // The visitor never asks to stop, so every step from a to b is collected.
        visit_macro_edge_path( a, b, element, [&]( const MacroEdgeStep& step ) {
            path.push_back( step );
            return false;
        } );
        return path;
    }

    template < index_t dimension >
    MacroEdgeStep FrontalRemesher< dimension >::Impl::first_path_step( index_t a,
        index_t b,
        index_t element,
        const std::optional< std::pair< index_t, index_t > >& ends ) const
    {
        // A single step at a is the start, with no walk needed.
        const auto first = element_edges_around_vertex( element, a );
        if( first.size() == 1 )
        {
            return first.front();
        }
        // Two steps at an end: merging macro vertices a hair apart can fold
        // a stretch of the path back onto itself, leaving the element listed
        // on a spur that leaves the end and dead-ends near it. The path is
        // the one step whose walk arrives at b.
        std::optional< MacroEdgeStep > found;
        // With exactly two steps, each is walked; if both reach b, the choice is ambiguous and
        // found is cleared so that the exception below is thrown.
        if( first.size() == 2 )
        {
            for( const auto& candidate : first )
            {
                if( !path_arrives_at( candidate, b, element, ends ) )
                {
                    continue;
                }
                if( found )
                {
                    found.reset();
                    break;
                }
                found = candidate;
            }
        }
        if( !found )
        {
            // Zero steps, more than two, or no single step that arrives at b all end here.
            throw OpenOrvaneException{ "[find_first_edge] Should find one edge, found ",
                first.size() };
        }
        return *found;
    }

    template < index_t dimension >
    bool FrontalRemesher< dimension >::Impl::path_arrives_at( MacroEdgeStep step,
        index_t b,
        index_t element,
        const std::optional< std::pair< index_t, index_t > >& ends ) const
    {
        // Each macro edge of a path is visited at most once.
        const auto limit = element_triangles.size() + 3 * macro.nb_polygons();
        for( std::size_t guard = 0; guard <= limit; guard++ )
        {
            const auto destination = step_destination( macro, step );
            // Reaching b is checked before the ends, so arriving at b counts as success even when
            // b is one of the element's ends.
            if( destination == b )
            {
                return true;
            }
            if( ends && ( destination == ends->first || destination == ends->second ) )
            {
                return false;
            }
            const auto steps = element_edges_around_vertex( element, destination );
            // A bad step count means this candidate is not the path, so false is returned instead
            // of throwing as next_path_step does.
            if( steps.size() != 2 )
            {
                return false;
            }
            step = onward_step( macro, steps, step );
        }
        return false;
    }

    // Calls visit on each step from a to b and returns true as soon as visit does; the walk reads
    // the mesh and edits nothing.
    template < index_t dimension >
    bool FrontalRemesher< dimension >::Impl::visit_macro_edge_path( index_t a,
        index_t b,
        index_t element,
        absl::FunctionRef< bool( const MacroEdgeStep& ) > visit )
    {
        // Nothing is edited during the walk: the element's ends are read
        // through the vertex map once.
        std::optional< std::pair< index_t, index_t > > ends;
        if( element < element_vertices_.size() )
        {
            ends = element_vertices( element );
        }
        auto step = first_path_step( a, b, element, ends );
        if( visit( step ) )
        {
            return true;
        }
        // The walk expects to reach b before any other end: value() throws
        // std::bad_optional_access if next_path_step stops first.
        while( step_destination( macro, step ) != b )
        {
            step = next_path_step( step, element, ends ).value();
            if( visit( step ) )
            {
                return true;
            }
        }
        return false;
    }

    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace orvane::internal
