#include <simplex/model_splitter.hpp>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/nn_search.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/model_component_mesh_edges.hpp>
#include <openorvane/model/surface.hpp>

#include <simplex/metric/metric.hpp>
#include <simplex/point_grid.hpp>
#include <simplex/remeshing_data.hpp>

namespace
{
    using namespace orvane;

    /// One candidate edge: the longest edge of a triangle.
    struct SplitterQueueElement
    {
        uuid surface;
        PolygonEdge edge;
        double length{ 0 };
        Point< 3 > midpoint;
    };

    /// Heap order: the longest candidate on top.
    bool shorter( const SplitterQueueElement& lhs, const SplitterQueueElement& rhs )
    {
        return lhs.length < rhs.length;
    }

    /// The candidate of the triangle's longest edge, when it is longer than
    /// twice the metric at its midpoint. Edges are measured in the order
    /// 0-1, 1-2, 2-0 and a later one wins only when strictly longer.
    std::optional< SplitterQueueElement > longest_edge_candidate(
        const TriangulatedSurface< 3 >& mesh,
        const uuid& surface,
        index_t polygon,
        const Metric< 3 >& metric )
    {
        std::array< Point< 3 >, 3 > points;
        for( local_index_t v = 0; v < 3; v++ )
        {
            points[v] = mesh.point( mesh.polygon_vertex( { polygon, v } ) );
        }
        local_index_t longest{ 0 };
        double longest_length{ -1 };
        for( local_index_t e = 0; e < 3; e++ )
        {
            const auto length = point_point_distance( points[e], points[( e + 1u ) % 3u] );
            if( length > longest_length )
            {
                longest = e;
                longest_length = length;
            }
        }
        const auto midpoint = ( points[longest] + points[( longest + 1u ) % 3u] ) / 2.;
        const auto value = metric.point_metric( midpoint );
        if( !( value > 0 ) )
        {
            throw OpenOrvaneException{ "[Splitter::add_to_queue] Invalid metric value: ",
                value };
        }
        if( longest_length > 2. * value )
        {
            return SplitterQueueElement{ surface, { polygon, longest },
                longest_length, midpoint };
        }
        return std::nullopt;
    }

    /// The points of a model's vertices and of the vertices added since,
    /// to tell whether a new point would come within the tolerance of one.
    /// The model's points are indexed once, when first asked.
    class VertexProximity
    {
    public:
        VertexProximity( const BRep& model, BRepGeometricModifier& modifier )
            : model_( model ), modifier_( modifier )
        {
        }

        /// Whether `point` lies within GLOBAL_EPSILON of a vertex.
        bool has_vertex_near( const Point< 3 >& point )
        {
            if( !model_points_ )
            {
                model_points_.emplace( model_vertex_points() );
            }
            const auto closest = model_points_->closest_neighbor( point );
            if( closest != NO_ID
                && point_point_distance( model_points_->point( closest ), point )
                       <= GLOBAL_EPSILON )
            {
                return true;
            }
            return added_.has_point_near( point );
        }

        void add( const Point< 3 >& point )
        {
            added_.add( point );
        }

    private:
        /// One point per unique vertex, taken from the first mesh holding
        /// it.
        std::vector< Point< 3 > > model_vertex_points() const
        {
            std::vector< Point< 3 > > points;
            points.reserve( model_.nb_unique_vertices() );
            for( index_t unique = 0; unique < model_.nb_unique_vertices(); unique++ )
            {
                const auto& vertices = model_.component_mesh_vertices( unique );
                if( !vertices.empty() )
                {
                    points.push_back(
                        modifier_.impl().component_vertex_point( vertices.front() ) );
                }
            }
            return points;
        }

        const BRep& model_;
        BRepGeometricModifier& modifier_;
        std::optional< NNSearch< 3 > > model_points_;
        internal::PointGrid added_;
    };

    /// Splits the long surface edges of the input model, longest first.
    class Splitter
    {
    public:
        Splitter( BRep& model, BRepGeometricModifier& modifier, const Metric< 3 >& metric )
            : model_( model ),
              modifier_( modifier ),
              metric_( metric ),
              vertices_( model, modifier ),
              logger_( "Model split", 0 )
        {
        }

        void split()
        {
            queue_initial_candidates();
            while( !queue_.empty() )
            {
                std::pop_heap( queue_.begin(), queue_.end(), shorter );
                const auto candidate = queue_.back();
                queue_.pop_back();
                logger_.increment();
                const auto& surface = model_.surface( candidate.surface );
                if( !modifier_.surface_modifier( surface ).is_polygon_active(
                        candidate.edge.polygon_id )
                    || makes_flat_triangle( surface, candidate )
                    || vertices_.has_vertex_near( candidate.midpoint ) )
                {
                    continue;
                }
                const auto info =
                    modifier_.split_edge( surface, candidate.edge, candidate.midpoint );
                vertices_.add( candidate.midpoint );
                queue_split_polygons( info );
            }
            modifier_.impl().delete_inactive_line_edges();
            modifier_.impl().delete_inactive_surface_polygons();
        }

    private:
        /// Whether splitting the candidate's edge would give some surface
        /// holding that edge a triangle whose smallest height is at most
        /// 1e-6. Bisection halves the gap between the splits of two edges
        /// that run side by side: on a needle it would bring new vertices
        /// within the 1e-6 tolerance of each other, which later stages take
        /// for one vertex, folding the surface there. Such an edge stays
        /// long.
        bool makes_flat_triangle(
            const Surface< 3 >& surface, const SplitterQueueElement& candidate ) const
        {
            const auto edges = component_mesh_edges( model_, surface, candidate.edge );
            for( const auto& [surface_id, polygon_edges] : edges.surfaces )
            {
                const auto& mesh = triangulated_mesh( surface_id );
                const auto& modifier = modifier_.surface_modifier( model_.surface( surface_id ) );
                for( const auto& edge : polygon_edges )
                {
                    if( !modifier.is_polygon_active( edge.polygon_id ) )
                    {
                        continue;
                    }
                    const auto ends = mesh.polygon_edge_vertices( edge );
                    const auto& start = mesh.point( ends[0] );
                    const auto& end = mesh.point( ends[1] );
                    const auto& apex = mesh.point( mesh.polygon_vertex(
                        mesh.previous_polygon_vertex( PolygonVertex{ edge } ) ) );
                    if( Triangle< 3 >{ start, candidate.midpoint, apex }.minimum_height()
                            <= GLOBAL_EPSILON
                        || Triangle< 3 >{ candidate.midpoint, end, apex }.minimum_height()
                               <= GLOBAL_EPSILON )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        /// One task per surface lists its candidates; they enter the heap in
        /// surface order, so the heap does not depend on task timing.
        void queue_initial_candidates()
        {
            std::vector< uuid > surfaces;
            for( const auto& surface : model_.surfaces() )
            {
                surface_positions_.emplace(
                    surface.id(), static_cast< index_t >( surfaces.size() ) );
                surfaces.push_back( surface.id() );
            }
            std::vector< async::Task< std::vector< SplitterQueueElement > > > tasks;
            tasks.reserve( surfaces.size() );
            for( const auto& surface_id : surfaces )
            {
                tasks.push_back( async::spawn( [this, &surface_id] {
                    const auto& mesh = triangulated_mesh( surface_id );
                    std::vector< SplitterQueueElement > candidates;
                    for( index_t polygon = 0; polygon < mesh.nb_polygons(); polygon++ )
                    {
                        if( auto candidate = longest_edge_candidate(
                                mesh, surface_id, polygon, metric_ ) )
                        {
                            candidates.push_back( std::move( *candidate ) );
                        }
                    }
                    return candidates;
                } ) );
            }
            async::wait_all( tasks );
            for( auto& task : tasks )
            {
                for( auto& candidate : task.get() )
                {
                    push( std::move( candidate ) );
                }
            }
        }

        /// Queues the longest edge of every triangle the split created, the
        /// surfaces taken in model order. Candidates of equal length leave
        /// the heap in an order set by the pushes, so the pushes must not
        /// follow the uuids, which are drawn anew in every run.
        void queue_split_polygons( const BRepSplitEdgeInfo& info )
        {
            std::vector< std::pair< index_t, uuid > > surfaces;
            surfaces.reserve( info.surfaces.size() );
            for( const auto& entry : info.surfaces )
            {
                surfaces.emplace_back( surface_positions_.at( entry.first ), entry.first );
            }
            std::sort( surfaces.begin(), surfaces.end(),
                []( const auto& lhs, const auto& rhs ) { return lhs.first < rhs.first; } );
            for( const auto& [position, surface_id] : surfaces )
            {
                const auto& mesh = triangulated_mesh( surface_id );
                for( const auto& split : info.surfaces.at( surface_id ) )
                {
                    for( const auto& half : split.halves )
                    {
                        for( const auto& origin : half.polygons )
                        {
                            if( origin.new_element == origin.old_element )
                            {
                                continue;
                            }
                            if( auto candidate = longest_edge_candidate(
                                    mesh, surface_id, origin.new_element, metric_ ) )
                            {
                                push( std::move( *candidate ) );
                            }
                        }
                    }
                }
            }
        }

        void push( SplitterQueueElement&& candidate )
        {
            queue_.push_back( std::move( candidate ) );
            std::push_heap( queue_.begin(), queue_.end(), shorter );
            logger_.increment_nb_steps();
        }

        const TriangulatedSurface< 3 >& triangulated_mesh( const uuid& surface_id ) const
        {
            return dynamic_cast< const TriangulatedSurface< 3 >& >(
                model_.surface( surface_id ).mesh() );
        }

    private:
        BRep& model_;
        BRepGeometricModifier& modifier_;
        const Metric< 3 >& metric_;
        std::vector< SplitterQueueElement > queue_;
        /// Splits are refused where the midpoint comes within the
        /// tolerance of a vertex: later stages would take the two for one
        /// point, folding the surfaces there. Bisecting two edges that
        /// run side by side within a few tolerances (the two sides of a
        /// slit in a surface's border, or edges of two close surfaces)
        /// would bring such points.
        VertexProximity vertices_;
        /// The place of each surface in model order.
        absl::flat_hash_map< uuid, index_t > surface_positions_;
        ProgressLogger logger_;
    };
} // namespace

namespace orvane
{
    namespace internal
    {
        void prepare_remeshing( RemeshingData< BRep >& data )
        {
            async::parallel_invoke(
                [&data] {
                    data.mappings = data.output_builder.copy_components( data.input );
                    data.output_builder.copy_relationships( data.mappings, data.input );
                },
                [&data] {
                    Splitter splitter{ data.input, data.input_modifier, *data.metric };
                    splitter.split();
                } );
        }
    } // namespace internal
} // namespace orvane
