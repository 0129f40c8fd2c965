/*
 * Remeshes every line of the input model to the metric and ties the new line vertices back to the
 * input. For each line, line_extremities picks the two end edges, and LocalLineRemesher walks the
 * input edges from the first end to the second. It places a point wherever the metric sphere
 * around the last point cuts the walk, and keeps input vertices that stray from a chord or close a
 * loop. Each placed point is recorded on the input edge it lies on, in a queue ordered from that
 * edge's vertex 0, under the output vertex index it will get. remesh_lines runs remesh_line for
 * all lines as parallel tasks. Then, in one thread, it moves apart output points that nearly
 * coincide across lines, and link_remeshed_line splits input edges at the remaining points and
 * gives each output vertex its unique vertex.
 */
#include <simplex/line/line_remesher.hpp>

#include <algorithm>
#include <string>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/intersection.hpp>
#include <openorvane/mesh/edged_curve.hpp>

#include <simplex/metric/metric.hpp>
#include <simplex/point_grid.hpp>
#include <simplex/remeshing_data.hpp>

namespace
{
    using namespace orvane;

    /// Share of the metric by which an input vertex may stray from a chord
    /// before it is kept as an output vertex.
    constexpr double DEVIATION_RATIO = 0.05;
    /// A candidate point nearer the end than this share of the metric there
    /// is dropped, and the last edge reaches the end directly.
    constexpr double END_RATIO = 0.5;
    /// The end test is only made when the arc length left to the end is at
    /// most this many metrics: a line passing near its own end (a hook, a
    /// spiral) keeps its whole shape.
    constexpr double END_ARC_RATIO = 1.0;
    /// A path between two points longer than this many times their chord
    /// is looked at for a loop.
    constexpr double LOOP_PATH_RATIO = 4.0;
    /// On such a path, a vertex whose path length from the last point
    /// exceeds this many times its straight distance is kept.
    constexpr double LOOP_VERTEX_RATIO = 3.0;

    // Counts the edges around the vertex; line_extremities takes a count of 1 as a free line end.
    index_t nb_used_edges( const EdgedCurve< 3 >& mesh, index_t vertex )
    {
        return static_cast< index_t >( mesh.edges_around_vertex( vertex ).size() );
    }

    /// The line's mesh vertices at the corner (sharing its unique vertex).
    std::vector< index_t > corner_line_vertices(
        const BRep& model, const Corner< 3 >& corner, const Line< 3 >& line )
    {
        // The corner's mesh vertex 0 gives the unique vertex that the line's vertices at the
        // corner share with it; a corner without one yields an empty list, which line_extremities
        // rejects with its "Only one vertex" error.
        const auto unique_vertex = model.unique_vertex( { corner.component_id(), 0 } );
        if( unique_vertex == NO_ID )
        {
            return {};
        }
        return model.mesh_component_vertices( unique_vertex, line.id() );
    }

    /// Output unique vertex for an input line vertex lying at an output
    /// vertex: the output corner's when the input vertex is on a corner,
    /// otherwise a new one.
    index_t output_unique_vertex_at(
        RemeshingData< BRep >& data, const Line< 3 >& line, index_t input_vertex )
    {
        const auto unique_vertex =
            data.input.unique_vertex( { line.component_id(), input_vertex } );
        if( unique_vertex != NO_ID )
        {
            // The first corner among the input unique vertex's components, in link order, decides:
            // the output vertex shares the unique vertex of that corner's output counterpart (its
            // vertex 0), so the remeshed line meets the remeshed corner.
            for( const auto& component_vertex :
                data.input.component_mesh_vertices( unique_vertex ) )
            {
                if( component_vertex.component_id.type()
                    == Corner< 3 >::component_type_static() )
                {
                    const auto output_corner =
                        internal::output_component_id( data, component_vertex.component_id );
                    return data.output->unique_vertex(
                        { { Corner< 3 >::component_type_static(), output_corner }, 0 } );
                }
            }
        }
        // An input vertex with no unique vertex, or with only non-corner components, gets a fresh
        // output unique vertex, numbered in call order.
        return data.output_builder.create_unique_vertex();
    }

    /// Inserts the point at its place in an edge's queue: before the first
    /// entry that is not nearer the edge's vertex 0.
    void insert_ordered( internal::EdgePoints& edge_points,
        const EdgedCurve< 3 >& mesh,
        index_t edge,
        const Point< 3 >& point,
        index_t vertex )
    {
        // Entries are ordered by straight distance from edge vertex 0, and an entry at the same
        // distance as the new point stays after it. Example: queue distances {0.2, 0.5} and a new
        // point at 0.5 give {0.2, new, 0.5}.
        const auto& origin = mesh.point( mesh.edge_vertex( { edge, 0 } ) );
        const auto distance = point_point_distance( origin, point );
        auto& queue = edge_points[edge];
        const auto position = std::lower_bound( queue.begin(), queue.end(), distance,
            [&origin]( const internal::EdgePoint& entry, double value ) {
                return point_point_distance( origin, entry.point ) < value;
            } );
        queue.insert( position, { point, vertex } );
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        // Each extremity is the edge at a line end, as an EdgeVertex on the end vertex. A line
        // closed through one vertex gets that vertex's two edges, so the walk leaves by one and
        // comes back by the other.
        std::pair< EdgeVertex, EdgeVertex > line_extremities(
            const BRep& model, const Line< 3 >& line )
        {
            const auto& mesh = line.mesh();
            // With corners, each corner must hold one line vertex or two free ends. A single
            // vertex with two edges means the line closes through that corner, and that answer is
            // returned at once.
            if( model.nb_boundaries( line.id() ) != 0 )
            {
                std::vector< EdgeVertex > found;
                for( const auto& corner : model.boundaries( line ) )
                {
                    const auto vertices = corner_line_vertices( model, corner, line );
                    if( vertices.size() == 1 )
                    {
                        const auto& around = mesh.edges_around_vertex( vertices[0] );
                        if( around.size() == 1 )
                        {
                            // A one-edge vertex at a corner is one line end; ends are collected
                            // over all corners, and exactly two must be found.
                            found.push_back( around[0] );
                            continue;
                        }
                        if( around.size() == 2 )
                        {
                            return { around.front(), around.back() };
                        }
                        throw OpenOrvaneException{
                            "[line_extremities] Only one or two edges should be on the corner"
                        };
                    }
                    // Two line vertices at one corner: the line starts and ends there with
                    // distinct mesh vertices, so both must be free ends.
                    if( vertices.size() == 2 )
                    {
                        if( nb_used_edges( mesh, vertices[0] ) == 1
                            && nb_used_edges( mesh, vertices[1] ) == 1 )
                        {
                            return { mesh.edges_around_vertex( vertices[0] )[0],
                                mesh.edges_around_vertex( vertices[1] )[0] };
                        }
                        throw OpenOrvaneException{
                            "[line_extremities] Only one edge should be on the corner"
                        };
                    }
                    throw OpenOrvaneException{
                        "[line_extremities] Only one vertex should be on the corner"
                    };
                }
                if( found.size() != 2 )
                {
                    // A single corner at a line end with another free end:
                    // there is no second extremity to remesh towards.
                    throw OpenOrvaneException{ "[line_extremities] Line ", line.id().string(),
                        " has one boundary corner holding one of its ends and a "
                        "free other end: a line must end at two corners or close "
                        "through its corner" };
                }
                return { found[0], found[1] };
            }
            // Without corners, the first two free ends in vertex order are the extremities. With
            // none, the line is taken as closed, and both extremities sit on vertex 0.
            std::vector< EdgeVertex > ends;
            for( index_t v = 0; v < mesh.nb_vertices() && ends.size() < 2; v++ )
            {
                if( nb_used_edges( mesh, v ) == 1 )
                {
                    ends.push_back( mesh.edges_around_vertex( v )[0] );
                }
            }
            if( ends.size() == 2 )
            {
                return { ends[0], ends[1] };
            }
            if( ends.size() == 1 )
            {
                throw OpenOrvaneException{ "[line_extremities] Only one extremity found" };
            }
            // An empty mesh, or a vertex 0 without edges, leaves no place for the closed walk to
            // start.
            if( mesh.nb_vertices() == 0 || mesh.edges_around_vertex( 0 ).empty() )
            {
                throw OpenOrvaneException{ "[line_extremities] Line ", line.id().string(),
                    " has no edge at its vertex 0 and no free end" };
            }
            const auto& around = mesh.edges_around_vertex( 0 );
            return { around.front(), around.back() };
        }

        // base_ is the output index of the first inner point: 1 when both ends share output vertex
        // 0 (a closed line), 2 when the ends are output vertices 0 and 1. total_length_ is the
        // input arc length that the end test and the uniform step read.
        LocalLineRemesher::LocalLineRemesher( const Metric< 3 >& metric,
            const Line< 3 >& input_line,
            const Line< 3 >& output_line,
            const LineExtremity& first,
            const LineExtremity& second,
            index_t min_nb_vertices )
            : metric_( metric ),
              mesh_( input_line.mesh() ),
              first_( first ),
              second_( second ),
              min_nb_vertices_( min_nb_vertices ),
              base_( first.output_vertex == second.output_vertex ? 1 : 2 ),
              input_line_( input_line.id() ),
              output_line_( output_line.id() )
        {
            for( index_t edge = 0; edge < mesh_.nb_edges(); edge++ )
            {
                total_length_ += mesh_.edge_length( edge );
            }
        }

        // points_ ends up holding the first end and the inner points, never the second end. If the
        // metric pass gives too few vertices (fewer than 3 on an open line, or fewer than 3
        // distinct on a closed line, where the shared end counts twice in points_.size() + 1), the
        // walk is redone with equal arc steps. Example: a closed line of length 6 with a minimum
        // of 4 gets a step of 6 / 3 = 2.
        LocalLineRemesher::Output LocalLineRemesher::remesh()
        {
            compute_line_points( [this]( const EdgeVertex& s, const EdgeVertex& t ) {
                return metric_step( s, t );
            } );
            if( points_.size() + 1 < min_nb_vertices_ )
            {
                const auto step = total_length_ / ( min_nb_vertices_ - 1 );
                // With a zero step, uniform_step's along would never grow past 0, and the walk
                // would not advance.
                if( step == 0 )
                {
                    throw OpenOrvaneException{
                        "[LocalLineRemesher] Found a Line of null length"
                    };
                }
                compute_line_points( [this, step]( const EdgeVertex& s, const EdgeVertex& t ) {
                    return uniform_step( s, t, step );
                } );
            }
            Output output;
            output.points = std::move( points_ );
            output.result.input_line = input_line_;
            output.result.output_line = output_line_;
            output.result.edge_points = std::move( edge_points_ );
            return output;
        }

        // The new vertices come from create_vertices in one block, so they match the indices
        // add_point recorded only when the builder holds just the end vertices before this call.
        // Example: 3 points give new vertices v and v + 1 and the edges (start, v), (v, v + 1), (v
        // + 1, end). With a single point, one edge joins the ends.
        void LocalLineRemesher::create_edges(
            EdgedCurveBuilder< 3 >& builder, const std::vector< Point< 3 > >& points ) const
        {
            const auto start = first_.output_vertex;
            const auto end = second_.output_vertex;
            const auto nb_points = static_cast< index_t >( points.size() );
            if( nb_points < 2 )
            {
                builder.create_edge( start, end );
                return;
            }
            const auto first_new = builder.create_vertices( nb_points - 1 );
            for( index_t p = 1; p < nb_points; p++ )
            {
                builder.set_point( first_new + p - 1, points[p] );
            }
            builder.create_edge( start, first_new );
            for( index_t p = 0; p + 2 < nb_points; p++ )
            {
                builder.create_edge( first_new + p, first_new + p + 1 );
            }
            builder.create_edge( first_new + nb_points - 2, end );
        }

        // Each call restarts from the first end, so the uniform pass replaces the metric pass's
        // results. step handles the edge from s to t and returns false once the line is done.
        // Otherwise walked_length_ takes in the whole edge, and next_around crosses t's vertex
        // onto the next edge.
        template < typename Step >
        void LocalLineRemesher::compute_line_points( Step&& step )
        {
            points_.clear();
            path_.clear();
            edge_points_.clear();
            walked_length_ = 0;
            accumulated_ = 0;
            points_.push_back( vertex_point( first_.input_end ) );
            path_.push_back( first_.input_end );
            auto s = first_.input_end;
            auto t = s.opposite();
            while( step( s, t ) )
            {
                walked_length_ += mesh_.edge_length( s.edge_id );
                s = next_around( t );
                t = s.opposite();
            }
        }

        // Places points where the sphere of radius metric(centre) around the last point cuts this
        // edge, for as long as the edge's far vertex lies outside that sphere; the last point may
        // lie on an earlier edge. The !(> 0) tests also reject NaN metric values.
        bool LocalLineRemesher::metric_step( const EdgeVertex& s, const EdgeVertex& t )
        {
            const auto& start = vertex_point( s );
            const auto& end = vertex_point( t );
            const auto& line_end = vertex_point( second_.input_end );
            auto centre = points_.back();
            auto radius = metric_.point_metric( centre );
            if( !( radius > 0 ) )
            {
                throw OpenOrvaneException{ "[LocalLineRemesher] Invalid metric value: ",
                    radius };
            }
            while( point_point_distance( centre, end ) > radius )
            {
                // The deviation tolerance uses the radius at the chord's start. next_radius, taken
                // at the candidate, becomes the next sphere's radius.
                const auto candidate = sphere_step( start, end, centre, radius );
                const auto tolerance = DEVIATION_RATIO * radius;
                const auto next_radius = metric_.point_metric( candidate );
                if( !( next_radius > 0 ) )
                {
                    throw OpenOrvaneException{ "[LocalLineRemesher] Invalid metric value: ",
                        next_radius };
                }
                // arc_left is the arc from the candidate to the line end: the total length, minus
                // the finished edges, minus this edge's straight part up to the candidate.
                const auto arc_left = total_length_ - walked_length_
                                      - point_point_distance( start, candidate );
                // A candidate near the end both in space and along the arc is dropped, and the
                // last edge runs to the end. Example: with a metric of 1, a candidate 0.3 from the
                // end with 0.3 of arc left is dropped, giving a last edge about 1.3 long; one 0.3
                // away across a hook, with 5 of arc left, is kept.
                if( point_point_distance( candidate, line_end ) < END_RATIO * next_radius
                    && arc_left <= END_ARC_RATIO * next_radius )
                {
                    // Input vertices straying from the chord to the dropped candidate are still
                    // kept; the second end itself is attached by create_edges.
                    insert_deviating_vertices( candidate, t, tolerance );
                    return false;
                }
                insert_deviating_vertices( candidate, t, tolerance );
                add_point( candidate, s );
                centre = candidate;
                radius = next_radius;
            }
            // The end lies inside the current sphere: input vertices straying from the chord to
            // the end are kept, and the walk stops.
            if( is_second_extremity( t ) )
            {
                insert_deviating_vertices( line_end, t, DEVIATION_RATIO * radius );
                return false;
            }
            return true;
        }

        // accumulated_ is the arc walked since the last point when this edge starts, so along is
        // the distance into the edge of the next point. Example: step 2, edge length 3,
        // accumulated_ 0.5: a point at 1.5, then along 3.5 passes the edge end, and accumulated_
        // becomes 3 − 1.5 = 1.5; on the next edge along starts at 0.5.
        bool LocalLineRemesher::uniform_step(
            const EdgeVertex& s, const EdgeVertex& t, double step )
        {
            const auto& start = vertex_point( s );
            const auto& end = vertex_point( t );
            const auto& line_end = vertex_point( second_.input_end );
            const auto length = mesh_.edge_length( s.edge_id );
            auto along = step - accumulated_;
            bool placed{ false };
            while( along <= length )
            {
                const auto point = start + ( end - start ) * ( along / length );
                // A point at the line end is not added, because the end is an output vertex
                // already.
                if( point_point_distance( point, line_end ) < GLOBAL_EPSILON )
                {
                    return false;
                }
                // Here the deviation tolerance takes the metric at the edge's start vertex.
                insert_deviating_vertices(
                    point, t, DEVIATION_RATIO * metric_.point_metric( start ) );
                add_point( point, s );
                along += step;
                placed = true;
            }
            accumulated_ = placed ? length - ( along - step ) : accumulated_ + length;
            return !is_second_extremity( t );
        }

        // Of two crossings, the one nearer q is taken. Example: a centre lying inside the segment,
        // with a sphere smaller than both parts, is cut once behind and once ahead, and the point
        // ahead is nearer q.
        Point< 3 > LocalLineRemesher::sphere_step( const Point< 3 >& p,
            const Point< 3 >& q,
            const Point< 3 >& centre,
            double radius ) const
        {
            const auto intersection =
                segment_sphere_intersection( Segment< 3 >{ p, q }, Sphere< 3 >{ centre, radius } );
            if( !intersection.has_intersection() )
            {
                throw OpenOrvaneException{ "Segment should be intersected by the sphere" };
            }
            const auto& points = intersection.result.value();
            if( points.size() == 1 )
            {
                return points[0];
            }
            return point_point_distance( points[0], q ) < point_point_distance( points[1], q )
                       ? points[0]
                       : points[1];
        }

        // The k-th point of points_ (k ≥ 1) gets the vertex base_ + k − 1, which create_edges
        // later gives it. Example: an open line with ends 0 and 1 has base_ 2, so points_[1]
        // becomes vertex 2. The path_ entry names the input edge the point lies on, where the
        // deviation and loop searches start.
        void LocalLineRemesher::add_point( const Point< 3 >& point, const EdgeVertex& entry )
        {
            const auto vertex = base_ + static_cast< index_t >( points_.size() ) - 1;
            points_.push_back( point );
            path_.push_back( entry );
            auto& queue = edge_points_[entry.edge_id];
            // A walk that enters the edge at its vertex 1 runs towards vertex 0, so each later
            // point is nearer vertex 0 and goes in front. Either way the queue stays ordered from
            // vertex 0, which link_remeshed_line and separate_close_line_points rely on.
            if( entry.vertex_id == 1 )
            {
                queue.push_front( { point, vertex } );
            }
            else
            {
                queue.push_back( { point, vertex } );
            }
        }

        void LocalLineRemesher::insert_deviating_vertices(
            const Point< 3 >& target, const EdgeVertex& t, double tolerance )
        {
            // Each added point restarts the search from that point.
            while( insert_first_deviating_vertex( target, t, tolerance )
                   || insert_loop_vertex( target, t ) )
            {
            }
        }

        // Walks the input vertices between the last point and t's edge, which is excluded, and
        // adds the first that lies farther than tolerance from the chord, recorded on the edge
        // leaving it. Example: with a metric of 1 the tolerance is 0.05, so a vertex 0.08 off the
        // chord is kept. When the last point already lies on t's edge, there is nothing to check.
        bool LocalLineRemesher::insert_first_deviating_vertex(
            const Point< 3 >& target, const EdgeVertex& t, double tolerance )
        {
            const Segment< 3 > chord{ points_.back(), target };
            auto entry = path_.back();
            while( entry.edge_id != t.edge_id )
            {
                const auto far = entry.opposite();
                const auto next = next_around( far );
                const auto& vertex = vertex_point( far );
                if( std::get< 0 >( point_segment_distance( vertex, chord ) ) > tolerance )
                {
                    add_point( vertex, next );
                    return true;
                }
                entry = next;
            }
            return false;
        }

        // Looks for a loop only when the arc from the last point to the target is at least four
        // times their straight distance. It then adds the first vertex whose arc from the last
        // point exceeds three times its straight distance. Example: points 1 apart with 5 of arc
        // between them qualify; a vertex reached after 2 of arc but only 0.5 away in space (ratio
        // 4) is kept.
        bool LocalLineRemesher::insert_loop_vertex( const Point< 3 >& target, const EdgeVertex& t )
        {
            // Arc lengths are measured from the last point, which lies on
            // the edge of the last path entry, and up to the target on t's
            // edge: whole input edges would make long input edges look like
            // loops on a straight line.
            const auto last = points_.back();
            auto entry = path_.back();
            if( entry.edge_id == t.edge_id )
            {
                return false;
            }
            // The arc runs from the last point to the far end of its edge, then over whole edges,
            // then from the start of t's edge to the target.
            double path_length{ point_point_distance( last, vertex_point( entry.opposite() ) ) };
            for( entry = next_around( entry.opposite() ); entry.edge_id != t.edge_id;
                 entry = next_around( entry.opposite() ) )
            {
                path_length += mesh_.edge_length( entry.edge_id );
            }
            path_length += point_point_distance( vertex_point( t.opposite() ), target );
            if( path_length / point_point_distance( last, target ) < LOOP_PATH_RATIO )
            {
                return false;
            }
            double walked{ 0 };
            for( entry = path_.back(); entry.edge_id != t.edge_id; )
            {
                const auto far = entry.opposite();
                const auto& vertex = vertex_point( far );
                walked += entry == path_.back() ? point_point_distance( last, vertex )
                                                : mesh_.edge_length( entry.edge_id );
                // A vertex at the last point itself is skipped, since its straight distance would
                // be zero.
                if( !vertex.inexact_equal( last )
                    && walked / point_point_distance( vertex, last ) > LOOP_VERTEX_RATIO )
                {
                    add_point( vertex, entry );
                    return true;
                }
                entry = next_around( far );
            }
            return false;
        }

        // Crossing the vertex of arriving gives the other edge there, as an EdgeVertex on that
        // vertex. A branching vertex, or a free end reached before the second extremity, throws.
        EdgeVertex LocalLineRemesher::next_around( const EdgeVertex& arriving ) const
        {
            const auto vertex = mesh_.edge_vertex( arriving );
            const auto& around = mesh_.edges_around_vertex( vertex );
            if( around.size() != 2 )
            {
                throw OpenOrvaneException{
                    "[LocalLineRemesher::compute_line_points] Vertex should have two "
                    "edges around"
                };
            }
            return around[0] == arriving ? around[1] : around[0];
        }

        const Point< 3 >& LocalLineRemesher::vertex_point( const EdgeVertex& edge_vertex ) const
        {
            return mesh_.point( mesh_.edge_vertex( edge_vertex ) );
        }

        // The edge and the local vertex must both match, so only an arrival at the end vertex by
        // the second end edge counts; this also tells a closed line's end from its start.
        bool LocalLineRemesher::is_second_extremity( const EdgeVertex& edge_vertex ) const
        {
            return edge_vertex == second_.input_end;
        }

        LineRemeshResult remesh_line( RemeshingData< BRep >& data, const Line< 3 >& input_line )
        {
            const auto output_id = output_component_id( data, input_line.component_id() );
            const auto& output_line = data.output->line( output_id );
            auto builder = data.output_builder.line_mesh_builder( output_id );
            const index_t min_nb_vertices = data.input.is_closed( input_line ) ? 4 : 3;
            const auto [first_end, second_end] = line_extremities( data.input, input_line );
            const auto& mesh = input_line.mesh();
            const auto first_vertex = mesh.edge_vertex( first_end );
            const auto second_vertex = mesh.edge_vertex( second_end );
            // The end points are created first, so they hold output vertices 0 and, when distinct,
            // 1, which base_ relies on.
            const auto first_output = builder->create_point( mesh.point( first_vertex ) );
            const auto second_output = second_vertex == first_vertex
                                           ? first_output
                                           : builder->create_point( mesh.point( second_vertex ) );
            LocalLineRemesher remesher{ *data.metric, input_line, output_line,
                { first_end, first_output }, { second_end, second_output }, min_nb_vertices };
            auto output = remesher.remesh();
            remesher.create_edges( *builder, output.points );
            auto& edge_points = output.result.edge_points;
            // The ends join their edges' queues too, so linking gives them unique vertices, such
            // as a corner's, like the inner points. Ordered insertion puts an end at vertex 0 in
            // front and one at vertex 1 at the back, and a closed line's shared end is queued
            // once.
            insert_ordered( edge_points, mesh, first_end.edge_id, mesh.point( first_vertex ),
                first_output );
            if( second_vertex != first_vertex )
            {
                insert_ordered( edge_points, mesh, second_end.edge_id,
                    mesh.point( second_vertex ), second_output );
            }
            return std::move( output.result );
        }

        // Each input line vertex that an output vertex stands on gets that vertex's output unique
        // vertex in REMESHED_LINE_ATTRIBUTE; the other input vertices keep NO_ID.
        void link_remeshed_line( RemeshingData< BRep >& data, LineRemeshResult& result )
        {
            const auto& line = data.input.line( result.input_line );
            const auto& mesh = line.mesh();
            const ComponentID output_line{ Line< 3 >::component_type_static(),
                result.output_line };
            auto attribute = mesh.vertex_attribute_manager()
                                 .find_or_create_attribute< VariableAttribute, index_t >(
                                     REMESHED_LINE_ATTRIBUTE, NO_ID );
            // Edges in index order: the numbering of new unique vertices
            // must not depend on hash order.
            std::vector< index_t > edges;
            edges.reserve( result.edge_points.size() );
            for( const auto& entry : result.edge_points )
            {
                edges.push_back( entry.first );
            }
            std::sort( edges.begin(), edges.end() );
            // A remeshed point that falls on an input vertex (within the
            // length tolerance) becomes that vertex: the output line vertex
            // takes the input vertex's exact position, which the surfaces
            // bounded by the line copy for their own vertex of it.
            auto output_builder = data.output_builder.line_mesh_builder( result.output_line );
            for( const auto input_edge : edges )
            {
                auto edge = input_edge;
                for( const auto& [point, vertex] : result.edge_points.at( input_edge ) )
                {
                    if( const auto end = detail::edge_vertex_at_point( mesh, edge, point ) )
                    {
                        const auto input_vertex = mesh.edge_vertex( { edge, *end } );
                        output_builder->set_point( vertex, mesh.point( input_vertex ) );
                        const auto unique_vertex =
                            output_unique_vertex_at( data, line, input_vertex );
                        data.output_builder.set_unique_vertex(
                            { output_line, vertex }, unique_vertex );
                        attribute->set_value( input_vertex, unique_vertex );
                        continue;
                    }
                    // A point inside the edge splits the input line there, so it too becomes an
                    // input vertex the attribute can mark, and its output vertex gets a new unique
                    // vertex.
                    const auto split = data.input_modifier.split_edge( line, edge, point );
                    const auto unique_vertex = data.output_builder.create_unique_vertex();
                    data.output_builder.set_unique_vertex( { output_line, vertex }, unique_vertex );
                    const auto input_vertex = split.lines.at( line.id() ).front();
                    attribute->set_value( input_vertex, unique_vertex );
                    // The rest of the queue lies beyond the point, on the
                    // edge the split created last.
                    edge = mesh.nb_edges() - 1;
                }
            }
        }

        /// Moves the remeshed line points that fall within GLOBAL_EPSILON of
        /// a point of another line along their input edge, until they are
        /// farther. Lines remeshed on their own place their points at the
        /// same distances from a shared corner whenever the metric agrees:
        /// two lines leaving the corner at a small angle then get points
        /// closer than the tolerance, which later stages take for one
        /// vertex although no line or surface joins them. The points at
        /// input vertices stay; the others are moved in line order, each
        /// away from those placed before it.
        void separate_close_line_points(
            RemeshingData< BRep >& data, std::vector< LineRemeshResult >& results )
        {
            // placed starts with every point that lies on an input vertex, over all lines, so
            // these fixed points are avoided before any point moves.
            PointGrid placed;
            const auto sorted_edges = []( const LineRemeshResult& result ) {
                std::vector< index_t > edges;
                for( const auto& entry : result.edge_points )
                {
                    edges.push_back( entry.first );
                }
                std::sort( edges.begin(), edges.end() );
                return edges;
            };
            for( const auto& result : results )
            {
                const auto& mesh = data.input.line( result.input_line ).mesh();
                for( const auto& [edge, queue] : result.edge_points )
                {
                    for( const auto& entry : queue )
                    {
                        if( detail::edge_vertex_at_point( mesh, edge, entry.point ) )
                        {
                            placed.add( entry.point );
                        }
                    }
                }
            }
            // A step of three tolerances along the edge puts a point more
            // than one tolerance away from a point it was within one of.
            constexpr double STEP{ 3 * GLOBAL_EPSILON };
            constexpr index_t MAX_STEPS{ 4 };
            for( auto& result : results )
            {
                const auto& mesh = data.input.line( result.input_line ).mesh();
                std::unique_ptr< EdgedCurveBuilder< 3 > > builder;
                for( const auto edge : sorted_edges( result ) )
                {
                    auto& queue = result.edge_points.at( edge );
                    const auto& origin = mesh.point( mesh.edge_vertex( { edge, 0 } ) );
                    const auto& end = mesh.point( mesh.edge_vertex( { edge, 1 } ) );
                    const auto length = point_point_distance( origin, end );
                    for( std::size_t i = 0; i < queue.size(); i++ )
                    {
                        auto& entry = queue[i];
                        if( detail::edge_vertex_at_point( mesh, edge, entry.point ) )
                        {
                            continue;
                        }
                        // Points with no placed point near, or on a zero-length edge, stay where
                        // they are.
                        if( !placed.has_point_near( entry.point ) || !( length > 0 ) )
                        {
                            placed.add( entry.point );
                            continue;
                        }
                        // The point must stay strictly between its neighbours
                        // on the edge and off the edge's ends.
                        const auto lowest =
                            i == 0 ? 2 * GLOBAL_EPSILON
                                   : point_point_distance( origin, queue[i - 1].point )
                                         + 2 * GLOBAL_EPSILON;
                        const auto highest =
                            i + 1 == queue.size()
                                ? length - 2 * GLOBAL_EPSILON
                                : point_point_distance( origin, queue[i + 1].point )
                                      - 2 * GLOBAL_EPSILON;
                        const auto along = point_point_distance( origin, entry.point );
                        const auto direction = ( end - origin ) / length;
                        // Tries offsets of 1 to 4 steps, forward before backward at each size,
                        // inside [lowest, highest], and takes the first spot with no placed point
                        // near. Example: at along 0.5 the tries are 0.5 + 3ε, 0.5 − 3ε, 0.5 + 6ε
                        // and so on up to ±12ε; if all fail, the point stays.
                        for( index_t step = 1; step <= MAX_STEPS; step++ )
                        {
                            std::optional< Point< 3 > > moved;
                            for( const double sign : { 1., -1. } )
                            {
                                const auto distance = along + sign * step * STEP;
                                if( distance < lowest || distance > highest )
                                {
                                    continue;
                                }
                                const auto candidate = origin + direction * distance;
                                if( !placed.has_point_near( candidate ) )
                                {
                                    moved = candidate;
                                    break;
                                }
                            }
                            if( moved )
                            {
                                // The output line's builder is opened only when one of its points
                                // moves.
                                if( !builder )
                                {
                                    builder =
                                        data.output_builder.line_mesh_builder( result.output_line );
                                }
                                builder->set_point( entry.vertex, *moved );
                                // The queue entry follows the move, so the next point's lower
                                // bound and the later edge split use the new position.
                                entry.point = *moved;
                                break;
                            }
                        }
                        // Moved or not, the point joins the grid, so later points keep away from
                        // it.
                        placed.add( entry.point );
                    }
                }
            }
        }

        void remesh_lines( RemeshingData< BRep >& data )
        {
            // Ids are collected first and results kept in this order, so the serial part handles
            // lines in the model's line order, whatever order the tasks finish in.
            std::vector< uuid > lines;
            for( const auto& line : data.input.lines() )
            {
                lines.push_back( line.id() );
            }
            ProgressLogger logger{ "Remeshing Lines", static_cast< index_t >( lines.size() ) };
            std::vector< async::Task< LineRemeshResult > > tasks;
            tasks.reserve( lines.size() );
            for( const auto& line_id : lines )
            {
                // Each task holds data and logger by reference; both outlive the tasks, because
                // join.get() waits before the function returns.
                tasks.push_back( async::spawn( [&data, &logger, line_id] {
                    auto result = remesh_line( data, data.input.line( line_id ) );
                    logger.increment();
                    return result;
                } ) );
            }
            // Everything that touches shared state runs here, one line
            // after the other, once every task has ended.
            auto join = async::when_all( std::move( tasks ) )
                            .then( [&data]( std::vector< async::Task< LineRemeshResult > >&& done ) {
                                std::vector< LineRemeshResult > results;
                                results.reserve( done.size() );
                                for( auto& task : done )
                                {
                                    results.push_back( task.get() );
                                }
                                separate_close_line_points( data, results );
                                for( auto& result : results )
                                {
                                    link_remeshed_line( data, result );
                                }
                                // Called once, after the splits of every line are done.
                                data.input_modifier.delete_inactive_component_elements();
                            } );
            // Blocks until the continuation has ended, so every line is linked when the function
            // returns.
            join.get();
        }
    } // namespace internal
} // namespace orvane
