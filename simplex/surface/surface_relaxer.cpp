#include <simplex/surface/surface_relaxer.hpp>

#include <simplex/surface/surface_crossing_guard.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/barycentric_coordinates.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/model_component_mesh_edges.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>
#include <common/modifier/brep_geometric_modifier_previews.hpp>
#include <common/modifier/triangle_preview.hpp>
#include <common/modifier/triangulated_surface_modifier.hpp>

#include <openorvane/inspector/contact_predicates.hpp>

#include <simplex/metric/metric.hpp>
#include <simplex/remeshing_data.hpp>

namespace
{
    using namespace orvane;

    constexpr char STAMP[] = "stamp";
    constexpr char QUALITY[] = "quality";
    constexpr char FIXED[] = "fixed";
    constexpr double PI = 3.141592653589793;
    /// A flip must raise the worse quality of its two triangles by this
    /// factor at least.
    constexpr double MIN_FLIP_GAIN = 1.01;
    /// Edges shorter than this share of the metric are collapsed.
    constexpr double SHORT_EDGE_RATIO = 0.5;
    /// A vertex nearer its ideal position than this share of its mean ring
    /// length is not moved.
    constexpr double MIN_MOVE_RATIO = 0.01;
    /// A moved vertex is put back on the input surface when the input's
    /// nearest point lies within this share of its mean ring length.
    constexpr double MAX_PROJECTION_RATIO = 0.5;
    constexpr double DIVISION_GUARD = 1e-30;
    constexpr double UNDEFINED = std::numeric_limits< double >::quiet_NaN();
    /// Bounds of the number of queue entries looked at ahead at once.
    constexpr std::size_t MIN_LOOK_BATCH = 32;
    constexpr std::size_t MAX_LOOK_BATCH = 16384;

    /// Calls function( i ) for every i in [0, count) on the pool. The
    /// calling thread waits for these calls only: it takes no other task of
    /// the pool meanwhile (such as the relaxation of another surface, which
    /// would hold this one up until it ends).
    template < typename F >
    void for_each_on_pool( orvane::index_t count, F&& function )
    {
        tbb::this_task_arena::isolate( [count, &function] {
            orvane::async::parallel_for( 0, count, function );
        } );
    }

    /// The angle at `corner` between the directions to `first` and
    /// `second`; throws the division error on a zero-length direction.
    double corner_angle( const Point< 3 >& corner,
        const Point< 3 >& first,
        const Point< 3 >& second )
    {
        const auto to_first = Vector< 3 >{ corner, first }.normalize();
        const auto to_second = Vector< 3 >{ corner, second }.normalize();
        return std::acos( to_first.dot( to_second ) );
    }

    /// corner_angle, NaN instead of the error.
    double safe_corner_angle( const Point< 3 >& corner,
        const Point< 3 >& first,
        const Point< 3 >& second )
    {
        try
        {
            return corner_angle( corner, first, second );
        }
        catch( const OpenOrvaneException& )
        {
            return UNDEFINED;
        }
    }

    /// The minimum of the current value and the quality, undefined
    /// qualities ignored.
    double min_quality( double current, double quality )
    {
        return std::isnan( quality ) ? current : std::min( current, quality );
    }

    /// The vertex that follows the corner in its polygon.
    index_t next_vertex( const TriangulatedSurface< 3 >& mesh, const PolygonVertex& corner )
    {
        return mesh.polygon_vertex( mesh.next_polygon_vertex( corner ) );
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        double triangle_quality( const Point< 3 >& a, const Point< 3 >& b, const Point< 3 >& c )
        {
            std::array< double, 3 > sines{};
            try
            {
                sines[0] = std::sin( corner_angle( a, b, c ) );
                sines[1] = std::sin( corner_angle( b, c, a ) );
                sines[2] = std::sin( corner_angle( c, a, b ) );
            }
            catch( const OpenOrvaneException& )
            {
                return UNDEFINED;
            }
            return 4. * sines[0] * sines[1] * sines[2] / ( sines[0] + sines[1] + sines[2] );
        }

        void RingPlane::set( index_t vertex, const Point< 2 >& point )
        {
            for( auto& [known, position] : points_ )
            {
                if( known == vertex )
                {
                    position = point;
                    return;
                }
            }
            points_.emplace_back( vertex, point );
        }

        const Point< 2 >& RingPlane::point( index_t vertex ) const
        {
            for( const auto& [known, position] : points_ )
            {
                if( known == vertex )
                {
                    return position;
                }
            }
            throw OpenOrvaneException{ "[RingPlane] Vertex ", vertex, " is not in the plane" };
        }

        SurfaceRelaxer< BRep >::SurfaceRelaxer( BRep& model,
            BRepGeometricModifier& modifier,
            const Surface< 3 >& surface,
            const SurfaceRelaxerOptions& options )
            : model_( model ),
              modifier_( modifier ),
              surface_( surface ),
              component_id_( surface.component_id() ),
              line_type_( Line< 3 >::component_type_static() ),
              corner_type_( Corner< 3 >::component_type_static() ),
              mesh_( &dynamic_cast< const TriangulatedSurface< 3 >& >( surface.mesh() ) ),
              options_( &options )
        {
            auto& vertices = mesh_->vertex_attribute_manager();
            auto& polygons = mesh_->polygon_attribute_manager();
            // Each attribute is deleted by the destructor, also when a later
            // one cannot be created.
            try
            {
                vertex_stamps_ =
                    vertices.find_or_create_attribute< VariableAttribute, index_t >( STAMP, 0 );
                polygon_stamps_ =
                    polygons.find_or_create_attribute< VariableAttribute, index_t >( STAMP, 0 );
                polygon_quality_ = polygons.find_or_create_attribute< VariableAttribute, double >(
                    QUALITY, UNDEFINED );
                vertex_fixed_ =
                    vertices.find_or_create_attribute< VariableAttribute, bool >( FIXED, false );
            }
            catch( ... )
            {
                delete_attributes();
                throw;
            }
        }

        SurfaceRelaxer< BRep >::~SurfaceRelaxer()
        {
            delete_attributes();
        }

        void SurfaceRelaxer< BRep >::delete_attributes()
        {
            auto& vertices = mesh_->vertex_attribute_manager();
            auto& polygons = mesh_->polygon_attribute_manager();
            if( vertex_stamps_ )
            {
                vertex_stamps_.reset();
                vertices.delete_attribute( STAMP );
            }
            if( polygon_stamps_ )
            {
                polygon_stamps_.reset();
                polygons.delete_attribute( STAMP );
            }
            if( polygon_quality_ )
            {
                polygon_quality_.reset();
                polygons.delete_attribute( QUALITY );
            }
            if( vertex_fixed_ )
            {
                vertex_fixed_.reset();
                vertices.delete_attribute( FIXED );
            }
        }

        void SurfaceRelaxer< BRep >::relax()
        {
            if( start() )
            {
                resume();
            }
        }

        void SurfaceRelaxer< BRep >::share_model( SharedRelaxation& sharing )
        {
            sharing_ = &sharing;
        }

        void SurfaceRelaxer< BRep >::keep_surfaces_apart( SurfaceCrossingGuard& guard )
        {
            guard_ = &guard;
        }

        bool SurfaceRelaxer< BRep >::start()
        {
            if( mesh_->nb_polygons() == 0 )
            {
                return false;
            }
            initialize();
            if( sharing_ && sharing_->isolated )
            {
                mark_frozen_vertices();
            }
            return true;
        }

        bool SurfaceRelaxer< BRep >::resume()
        {
            // The passes alternate until the queues that are switched on are
            // empty; the pass under way is kept so that a stopped relaxer
            // goes on exactly where it was.
            while( true )
            {
                if( pass_ == Pass::polygons )
                {
                    if( !( ( options_->flip_edges && !polygon_queue_.empty() )
                            || ( options_->smooth_vertices && !vertex_queue_.empty() ) ) )
                    {
                        return true;
                    }
                    if( options_->flip_edges && !run_polygon_queue() )
                    {
                        return false;
                    }
                    pass_ = Pass::vertices;
                }
                if( options_->smooth_vertices && !run_vertex_queue() )
                {
                    return false;
                }
                pass_ = Pass::polygons;
            }
        }

        index_t SurfaceRelaxer< BRep >::unique_vertex( index_t vertex ) const
        {
            return model_.unique_vertex( { component_id_, vertex } );
        }

        SurfaceRelaxer< BRep >::MadeTriangle SurfaceRelaxer< BRep >::made_triangle(
            index_t polygon, index_t vertex, index_t new_vertex, const Point< 3 >& point ) const
        {
            const auto corners = mesh_->polygon_vertices( polygon );
            MadeTriangle triangle{ { corners[0], corners[1], corners[2] },
                { mesh_->point( corners[0] ), mesh_->point( corners[1] ),
                    mesh_->point( corners[2] ) } };
            for( const local_index_t k : { 0, 1, 2 } )
            {
                if( corners[k] == vertex )
                {
                    triangle.vertices[k] = new_vertex;
                    triangle.points[k] = point;
                }
            }
            return triangle;
        }

        bool SurfaceRelaxer< BRep >::would_fold_surface(
            absl::Span< const MadeTriangle > triangles, absl::Span< const index_t > replaced ) const
        {
            // Copies of one unique vertex (a surface cut along a line) are
            // one vertex for the contact rules; a vertex without unique
            // vertex keeps an id of its own beyond the unique ones.
            const auto key = [this]( index_t vertex ) {
                const auto unique = unique_vertex( vertex );
                return unique == NO_ID ? model_.nb_unique_vertices() + vertex : unique;
            };
            // Away from lines the relaxer's own angle and normal tests keep
            // the surface unfolded; the exact tests are for edits that touch
            // a line, where the surface turns at the line's corners.
            const auto& line_type = line_type_;
            bool near_line{ false };
            for( const auto& triangle : triangles )
            {
                for( const auto vertex : triangle.vertices )
                {
                    const auto unique = unique_vertex( vertex );
                    near_line = near_line
                                || ( unique != NO_ID
                                     && model_.has_component_mesh_vertices( unique, line_type ) );
                }
            }
            if( !near_line )
            {
                return false;
            }
            absl::InlinedVector< index_t, 32 > neighbours;
            for( const auto& triangle : triangles )
            {
                for( const auto vertex : triangle.vertices )
                {
                    const auto unique = unique_vertex( vertex );
                    const auto copies =
                        unique == NO_ID
                            ? std::vector< index_t >{ vertex }
                            : model_.mesh_component_vertices( unique, surface_.id() );
                    for( const auto copy : copies )
                    {
                        for( const auto& corner : mesh_->polygons_around_vertex( copy ) )
                        {
                            neighbours.push_back( corner.polygon_id );
                        }
                    }
                }
            }
            std::sort( neighbours.begin(), neighbours.end() );
            neighbours.erase(
                std::unique( neighbours.begin(), neighbours.end() ), neighbours.end() );
            absl::InlinedVector< detail::MeshTriangle, 8 > made;
            for( const auto& triangle : triangles )
            {
                made.push_back( { { key( triangle.vertices[0] ), key( triangle.vertices[1] ),
                                      key( triangle.vertices[2] ) },
                    { &triangle.points[0], &triangle.points[1], &triangle.points[2] } } );
            }
            for( std::size_t i = 0; i < made.size(); i++ )
            {
                for( auto j = i + 1; j < made.size(); j++ )
                {
                    if( detail::mesh_triangles_intersect( made[i], made[j] ) )
                    {
                        return true;
                    }
                }
            }
            for( const auto polygon : neighbours )
            {
                if( std::find( replaced.begin(), replaced.end(), polygon ) != replaced.end() )
                {
                    continue;
                }
                const auto vertices = mesh_->polygon_vertices( polygon );
                const detail::MeshTriangle other{
                    { key( vertices[0] ), key( vertices[1] ), key( vertices[2] ) },
                    { &mesh_->point( vertices[0] ), &mesh_->point( vertices[1] ),
                        &mesh_->point( vertices[2] ) }
                };
                for( const auto& triangle : made )
                {
                    if( detail::mesh_triangles_intersect( triangle, other ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        bool SurfaceRelaxer< BRep >::is_shared_edge( index_t vertex0, index_t vertex1 ) const
        {
            const auto unique0 = unique_vertex( vertex0 );
            const auto unique1 = unique_vertex( vertex1 );
            if( unique0 == NO_ID || unique1 == NO_ID )
            {
                return false;
            }
            // Lines and corners are not edited by surface relaxations (a
            // collapse onto a corner puts its vertices where they already
            // are): only surfaces and blocks may read or change the edge.
            const auto& own = surface_.id();
            const auto& line_type = line_type_;
            const auto& corner_type = corner_type_;
            const auto& list1 = model_.component_mesh_vertices( unique1 );
            for( const auto& first : model_.component_mesh_vertices( unique0 ) )
            {
                const auto& component = first.component_id.id();
                const auto& type = first.component_id.type();
                if( component == own || type == line_type || type == corner_type )
                {
                    continue;
                }
                for( const auto& second : list1 )
                {
                    if( second.component_id.id() == component )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        void SurfaceRelaxer< BRep >::mark_frozen_vertices()
        {
            // Which inner edges another component holds is read on the pool,
            // one bit per edge of every polygon; the marks are set after.
            const auto nb_polygons = mesh_->nb_polygons();
            std::vector< std::uint8_t > shared_edges( nb_polygons, 0 );
            for_each_on_pool( nb_polygons, [this, &shared_edges]( index_t p ) {
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    const PolygonEdge edge{ p, e };
                    const auto across = mesh_->polygon_adjacent_edge( edge );
                    if( !across || across->polygon_id < p )
                    {
                        continue;
                    }
                    const auto vertices = mesh_->polygon_edge_vertices( edge );
                    if( is_shared_edge( vertices[0], vertices[1] ) )
                    {
                        shared_edges[p] |= static_cast< std::uint8_t >( 1u << e );
                    }
                }
            } );
            frozen_.assign( mesh_->nb_vertices(), false );
            for( index_t p = 0; p < nb_polygons; p++ )
            {
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    if( ( shared_edges[p] & ( 1u << e ) ) == 0 )
                    {
                        continue;
                    }
                    const auto across = mesh_->polygon_adjacent_edge( { p, e } );
                    for( const auto polygon : { p, across->polygon_id } )
                    {
                        for( const auto vertex : mesh_->polygon_vertices( polygon ) )
                        {
                            frozen_[vertex] = true;
                        }
                    }
                    has_frozen_ = true;
                }
            }
        }

        bool SurfaceRelaxer< BRep >::polygon_reaches_beyond( index_t polygon ) const
        {
            // The validity test of a flip of an inner edge reads every
            // component holding both ends. (What the flip itself changes is
            // checked once it is chosen, in process_polygon.)
            for( const local_index_t e : { 0, 1, 2 } )
            {
                const PolygonEdge edge{ polygon, e };
                if( !mesh_->polygon_adjacent( edge ) )
                {
                    continue;
                }
                const auto ends = mesh_->polygon_edge_vertices( edge );
                if( is_shared_edge( ends[0], ends[1] ) )
                {
                    return true;
                }
            }
            return false;
        }

        bool SurfaceRelaxer< BRep >::vertex_reaches_beyond( index_t vertex ) const
        {
            // Moves and collapses change the vertex's unique vertex: it must
            // be this surface's alone.
            if( is_frozen( vertex ) )
            {
                return true;
            }
            const auto unique = unique_vertex( vertex );
            if( unique == NO_ID )
            {
                return true;
            }
            const auto& own = surface_.id();
            for( const auto& component_vertex : model_.component_mesh_vertices( unique ) )
            {
                if( component_vertex.component_id.id() != own )
                {
                    return true;
                }
            }
            // A collapse onto a corner or a line vertex joins that unique
            // vertex, which other components hold: no such end may be among
            // the ends that process_vertex would try. Any collapse remakes
            // the triangles around the vertex and around the neighbour kept.
            const auto& corner_type = corner_type_;
            const auto& line_type = line_type_;
            const auto& polygons = mesh_->polygons_around_vertex( vertex );
            const auto valence = polygons.size();
            // Each neighbour ends one corner's edge and starts the next
            // one's: it is looked at once, which halves the walks of the
            // fans around the neighbours.
            absl::InlinedVector< index_t, 16 > seen;
            for( std::size_t i = 0; i < valence; i++ )
            {
                const auto& corner = polygons[i];
                const auto kept = next_vertex( *mesh_, corner );
                const auto kept_unique = unique_vertex( kept );
                if( kept_unique != NO_ID
                    && ( model_.has_component_mesh_vertices( kept_unique, corner_type )
                         || model_.has_component_mesh_vertices( kept_unique, line_type ) ) )
                {
                    const auto low_valence = ( valence == 3 && i == 0 ) || valence == 4
                                             || ( valence == 5
                                                  && mesh_->polygons_around_vertex( kept ).size()
                                                         == 5 );
                    if( low_valence )
                    {
                        return true;
                    }
                    if( options_->metric
                        && !( mesh_->edge_length( PolygonEdge{ corner } )
                              >= SHORT_EDGE_RATIO
                                     * options_->metric->point_metric( mesh_->point( vertex ) ) ) )
                    {
                        return true;
                    }
                }
                for( const auto& neighbour_corner :
                    { mesh_->next_polygon_vertex( corner ),
                        mesh_->previous_polygon_vertex( corner ) } )
                {
                    const auto neighbour = mesh_->polygon_vertex( neighbour_corner );
                    if( std::find( seen.begin(), seen.end(), neighbour ) != seen.end() )
                    {
                        continue;
                    }
                    seen.push_back( neighbour );
                    if( is_frozen( neighbour ) )
                    {
                        return true;
                    }
                    if( !has_frozen_ )
                    {
                        continue;
                    }
                    for( const auto& far_corner : mesh_->polygons_around_vertex( neighbour ) )
                    {
                        for( const auto far : mesh_->polygon_vertices( far_corner.polygon_id ) )
                        {
                            if( is_frozen( far ) )
                            {
                                return true;
                            }
                        }
                    }
                }
            }
            return false;
        }

        void SurfaceRelaxer< BRep >::initialize()
        {
            // The qualities and which vertices stay put are read element by
            // element on the pool; the queues are filled in element order.
            const auto nb_polygons = mesh_->nb_polygons();
            const auto nb_vertices = mesh_->nb_vertices();
            std::vector< double > qualities( nb_polygons );
            std::vector< std::uint8_t > fixed( nb_vertices, 0 );
            for_each_on_pool( nb_polygons, [this, &qualities]( index_t p ) {
                qualities[p] = polygon_quality( p );
            } );
            for_each_on_pool( nb_vertices, [this, &fixed]( index_t v ) {
                fixed[v] = is_fixed_at_start( v ) ? 1 : 0;
            } );
            for( index_t p = 0; p < nb_polygons; p++ )
            {
                push_polygon( p );
                polygon_quality_->set_value( p, qualities[p] );
            }
            for( index_t v = 0; v < nb_vertices; v++ )
            {
                if( fixed[v] != 0 )
                {
                    vertex_fixed_->set_value( v, true );
                    continue;
                }
                push_vertex( v );
            }
        }

        bool SurfaceRelaxer< BRep >::is_fixed_at_start( index_t vertex ) const
        {
            const auto unique_vertex =
                model_.unique_vertex( { component_id_, vertex } );
            // A border vertex stays even when no line holds the border:
            // moving it would change the outline of the surface.
            return unique_vertex == NO_ID
                   || model_.has_component_mesh_vertices(
                       unique_vertex, corner_type_ )
                   || model_.has_component_mesh_vertices(
                       unique_vertex, line_type_ )
                   || mesh_->is_vertex_on_border( vertex );
        }

        void SurfaceRelaxer< BRep >::push_vertex( index_t vertex )
        {
            const auto stamp = vertex_stamps_->value( vertex ) + 1;
            vertex_stamps_->set_value( vertex, stamp );
            vertex_queue_.emplace_back( vertex, stamp );
        }

        void SurfaceRelaxer< BRep >::push_polygon( index_t polygon )
        {
            const auto stamp = polygon_stamps_->value( polygon ) + 1;
            polygon_stamps_->set_value( polygon, stamp );
            polygon_queue_.emplace_back( polygon, stamp );
        }

        double SurfaceRelaxer< BRep >::polygon_quality( index_t polygon ) const
        {
            const auto vertices = mesh_->polygon_vertices( polygon );
            return triangle_quality( mesh_->point( vertices[0] ), mesh_->point( vertices[1] ),
                mesh_->point( vertices[2] ) );
        }

        void SurfaceRelaxer< BRep >::store_quality( index_t polygon )
        {
            polygon_quality_->set_value( polygon, polygon_quality( polygon ) );
        }

        void SurfaceRelaxer< BRep >::process_polygon_queue()
        {
            static_cast< void >( run_polygon_queue() );
        }

        bool SurfaceRelaxer< BRep >::run_polygon_queue()
        {
            const auto& surface_modifier = modifier_.surface_modifier( surface_ );
            const auto isolated = sharing_ && sharing_->isolated;
            // Most queued polygons are kept as they are, and telling so only
            // reads the mesh: with threads to spare, the entries ahead are
            // looked at side by side, and a look serves at its turn unless a
            // flip since remade a fan it read. A flip that other components
            // follow voids every look. The guard keeps a state of its own:
            // no look ahead then.
            const auto look_ahead = guard_ == nullptr && async::pool_threads() > 1;
            looking_ahead_ = look_ahead;
            polygon_looks_.reset();
            while( !polygon_queue_.empty() )
            {
                if( look_ahead && polygon_looks_.used_up() && has_threads_to_look_ahead() )
                {
                    look_ahead_polygons( isolated );
                }
                const auto* look = polygon_looks_.front();
                const auto [polygon, stamp] = polygon_queue_.front();
                if( stamp != polygon_stamps_->value( polygon )
                    || !surface_modifier.is_polygon_active( polygon ) )
                {
                    polygon_queue_.pop_front();
                    polygon_looks_.next++;
                    continue;
                }
                if( look && !( look->evaluated && is_current( look->footprint ) ) )
                {
                    look = nullptr;
                }
                if( isolated && ( look ? look->reaches_beyond : polygon_reaches_beyond( polygon ) ) )
                {
                    polygon_looks_.reset();
                    return false;
                }
                const auto outcome = process_polygon( polygon, look );
                if( outcome == PolygonOutcome::stopped )
                {
                    polygon_looks_.reset();
                    return false;
                }
                polygon_queue_.pop_front();
                if( outcome == PolygonOutcome::reshaped )
                {
                    // The looks beyond it read the mesh before the flip.
                    polygon_looks_.void_after_edit();
                    continue;
                }
                polygon_looks_.next++;
            }
            polygon_looks_.reset();
            return true;
        }

        void SurfaceRelaxer< BRep >::look_ahead_polygons( bool isolated )
        {
            const auto count = polygon_looks_.start( polygon_queue_.size() );
            begin_look_batch();
            const auto& surface_modifier = modifier_.surface_modifier( surface_ );
            for_each_on_pool( static_cast< index_t >( count ),
                [this, isolated, &surface_modifier]( index_t i ) {
                    auto& look = polygon_looks_.look_at( i );
                    const auto [polygon, stamp] = polygon_queue_[i];
                    if( stamp != polygon_stamps_->value( polygon )
                        || !surface_modifier.is_polygon_active( polygon ) )
                    {
                        return;
                    }
                    try
                    {
                        // A polygon whose flips may reach beyond the surface
                        // is not evaluated: the data beyond may be changing.
                        look.reaches_beyond = isolated && polygon_reaches_beyond( polygon );
                        if( !look.reaches_beyond )
                        {
                            look.flip = first_flip( polygon );
                        }
                        fill_polygon_footprint( polygon, look.footprint );
                        look.evaluated = true;
                    }
                    catch( ... )
                    {
                        // Evaluated again at its turn, where a failure is
                        // the serial one.
                        look = PolygonLook{};
                    }
                } );
        }

        SurfaceRelaxer< BRep >::FirstFlip SurfaceRelaxer< BRep >::first_flip(
            index_t polygon ) const
        {
            for( const local_index_t e : { 0, 1, 2 } )
            {
                if( auto candidate = evaluate_flip( { polygon, e } ) )
                {
                    return std::make_pair( e, std::move( *candidate ) );
                }
            }
            return std::nullopt;
        }

        SurfaceRelaxer< BRep >::PolygonOutcome SurfaceRelaxer< BRep >::process_polygon(
            index_t polygon, const PolygonLook* look )
        {
            const auto flip = look ? look->flip : first_flip( polygon );
            if( !flip )
            {
                return PolygonOutcome::kept;
            }
            const auto& [e, candidate] = *flip;
            const std::array< index_t, 4 > corners{ candidate.edge_side.edge.vertex,
                candidate.edge_side.next.vertex, candidate.edge_side.previous.vertex,
                candidate.adjacent_side.previous.vertex };
            // The flip remakes the triangles around its four corners and
            // makes the edge between the two apexes.
            if( sharing_ && sharing_->isolated
                && ( std::any_of( corners.begin(), corners.end(),
                         [this]( index_t corner ) { return is_frozen( corner ); } )
                     || is_shared_edge( corners[2], corners[3] ) ) )
            {
                return PolygonOutcome::stopped;
            }
            const auto alone = looking_ahead_ && std::all_of( corners.begin(), corners.end(),
                [this]( index_t corner ) { return is_alone( corner ); } );
            modifier_.swap_edge( surface_, { polygon, e } );
            if( guard_ )
            {
                guard_->polygons_added();
            }
            for( const auto corner : corners )
            {
                push_vertex( corner );
            }
            // The flip appends its two triangles as the last polygons.
            for( const index_t back : { 2u, 1u } )
            {
                const auto created = mesh_->nb_polygons() - back;
                push_polygon( created );
                store_quality( created );
            }
            if( !alone )
            {
                return PolygonOutcome::reshaped;
            }
            // A flip within the surface remakes the fans around its four
            // corners and moves no point.
            for( const auto corner : corners )
            {
                mark_moved( corner );
            }
            return PolygonOutcome::flipped_locally;
        }

        TriangleEdgeInfo SurfaceRelaxer< BRep >::edge_info( const PolygonEdge& edge ) const
        {
            const auto vertex = mesh_->polygon_vertex( PolygonVertex{ edge } );
            return { edge, vertex, &mesh_->point( vertex ), mesh_->polygon_adjacent( edge ) };
        }

        FlipSide SurfaceRelaxer< BRep >::flip_side( const PolygonEdge& edge ) const
        {
            return { edge_info( mesh_->previous_polygon_edge( edge ) ),
                edge_info( mesh_->next_polygon_edge( edge ) ), edge_info( edge ) };
        }

        std::optional< FlipCandidate > SurfaceRelaxer< BRep >::evaluate_flip(
            const PolygonEdge& edge ) const
        {
            const auto across = mesh_->polygon_adjacent_edge( edge );
            if( !across || edge.polygon_id > across->polygon_id )
            {
                return std::nullopt;
            }
            FlipCandidate candidate;
            candidate.edge_side = flip_side( edge );
            candidate.adjacent_side = flip_side( *across );
            const auto& p_side = candidate.edge_side;
            const auto& q_side = candidate.adjacent_side;
            // A third triangle touching both P and Q at one end of the edge
            // would be duplicated or folded by the flip.
            if( ( p_side.next.adjacent && p_side.next.adjacent == q_side.previous.adjacent )
                || ( p_side.previous.adjacent
                     && p_side.previous.adjacent == q_side.next.adjacent ) )
            {
                return std::nullopt;
            }
            const auto& a = *p_side.edge.point;
            const auto& b = *p_side.next.point;
            const auto& c = *p_side.previous.point;
            const auto& d = *q_side.previous.point;
            // Convexity of the quadrilateral at both ends of the edge; an
            // undefined sum does not reject.
            const auto sum_at_a = safe_corner_angle( a, b, d ) + safe_corner_angle( a, c, b );
            const auto sum_at_b = safe_corner_angle( b, a, c ) + safe_corner_angle( b, d, a );
            if( sum_at_a > PI || sum_at_b > PI )
            {
                return std::nullopt;
            }
            const auto first = triangle_quality( c, a, d );
            const auto second = triangle_quality( d, b, c );
            if( std::isnan( first ) || std::isnan( second ) )
            {
                return std::nullopt;
            }
            const auto p_quality = polygon_quality_->value( edge.polygon_id );
            const auto q_quality = polygon_quality_->value( across->polygon_id );
            const auto old = q_quality < p_quality ? q_quality : p_quality;
            if( std::min( first, second ) / old < MIN_FLIP_GAIN )
            {
                return std::nullopt;
            }
            // The model-wide test walks the fans around the edge's ends in
            // every component holding it: it comes after the cheap tests of
            // the quadrilateral's own shape, which turn most edges down.
            if( !is_swap_edge_valid( model_, surface_, edge ) )
            {
                return std::nullopt;
            }
            candidate.first_quality = first;
            candidate.second_quality = second;
            if( !is_flip_valid( candidate )
                || ( guard_ && guard_->flip_makes_crossing( surface_, edge ) ) )
            {
                return std::nullopt;
            }
            // The tests above read the quadrilateral's own angles and
            // normals: on a steep, bent surface a quadrilateral that turns
            // back at a line corner passes them, and its new diagonal then
            // cuts through the triangles beyond the corner.
            const std::array< MadeTriangle, 2 > made{
                MadeTriangle{ { p_side.previous.vertex, p_side.edge.vertex,
                                  q_side.previous.vertex },
                    { c, a, d } },
                MadeTriangle{ { q_side.previous.vertex, p_side.next.vertex,
                                  p_side.previous.vertex },
                    { d, b, c } }
            };
            const std::array< index_t, 2 > replaced{ edge.polygon_id, across->polygon_id };
            if( would_fold_surface( made, replaced ) )
            {
                return std::nullopt;
            }
            return candidate;
        }

        void SurfaceRelaxer< BRep >::process_vertex_queue()
        {
            static_cast< void >( run_vertex_queue() );
        }

        bool SurfaceRelaxer< BRep >::run_vertex_queue()
        {
            const auto isolated = sharing_ && sharing_->isolated;
            // Deciding what to do at a vertex only reads the mesh around it,
            // and most decisions are kept for long: with threads to spare,
            // the entries ahead are looked at side by side, and a look
            // serves at its turn unless a vertex whose point it read has
            // moved since (it is then decided again). A collapse, or a move
            // that other components follow, voids every look. The guard
            // keeps a state of its own: no look ahead then.
            const auto look_ahead = guard_ == nullptr && async::pool_threads() > 1;
            looking_ahead_ = look_ahead;
            vertex_looks_.reset();
            while( !vertex_queue_.empty() )
            {
                if( look_ahead && vertex_looks_.used_up() && has_threads_to_look_ahead() )
                {
                    look_ahead_vertices( isolated );
                }
                const auto* look = vertex_looks_.front();
                const auto [vertex, stamp] = vertex_queue_.front();
                if( stamp != vertex_stamps_->value( vertex ) || vertex_fixed_->value( vertex ) )
                {
                    vertex_queue_.pop_front();
                    vertex_looks_.next++;
                    continue;
                }
                if( look && !( look->evaluated && is_current( look->footprint ) ) )
                {
                    look = nullptr;
                }
                if( isolated
                    && ( look ? look->reaches_beyond : vertex_reaches_beyond( vertex ) ) )
                {
                    vertex_looks_.reset();
                    return false;
                }
                vertex_queue_.pop_front();
                const auto outcome = process_vertex( vertex, look );
                if( outcome == VertexOutcome::reshaped )
                {
                    // The looks beyond it read the mesh before the edit.
                    vertex_looks_.void_after_edit();
                    continue;
                }
                vertex_looks_.next++;
            }
            vertex_looks_.reset();
            return true;
        }

        void SurfaceRelaxer< BRep >::look_ahead_vertices( bool isolated )
        {
            const auto count = vertex_looks_.start( vertex_queue_.size() );
            begin_look_batch();
            for_each_on_pool( static_cast< index_t >( count ), [this, isolated]( index_t i ) {
                auto& look = vertex_looks_.look_at( i );
                const auto [vertex, stamp] = vertex_queue_[i];
                if( stamp != vertex_stamps_->value( vertex ) || vertex_fixed_->value( vertex ) )
                {
                    return;
                }
                try
                {
                    // A vertex whose edits may reach beyond the surface is
                    // not evaluated: the data beyond may be changing.
                    look.reaches_beyond = isolated && vertex_reaches_beyond( vertex );
                    if( !look.reaches_beyond )
                    {
                        RingPlane plane;
                        look.edit = find_vertex_edit( vertex, plane );
                    }
                    fill_vertex_footprint( vertex, look );
                    look.evaluated = true;
                }
                catch( ... )
                {
                    // Evaluated again at its turn, where a failure is the
                    // serial one.
                    look = VertexLook{};
                }
            } );
        }

        template < typename Look >
        void SurfaceRelaxer< BRep >::LookBatch< Look >::reset()
        {
            // A full batch holds thousands of looks of a few hundred bytes
            // each: kept through a wait, those of every stopped relaxer
            // would add up.
            std::vector< Look >{}.swap( looks );
            count = 0;
            next = 0;
            size = MIN_LOOK_BATCH;
        }

        template < typename Look >
        std::size_t SurfaceRelaxer< BRep >::LookBatch< Look >::start( std::size_t queued )
        {
            if( count > 0 )
            {
                // The last batch served to its end.
                size = std::min( 2 * size, MAX_LOOK_BATCH );
            }
            count = std::min( size, queued );
            // Only storage the pass has not used yet is made here: the looks
            // themselves are cleared on the pool, where they are worked out.
            if( looks.size() < count )
            {
                looks.resize( count );
            }
            next = 0;
            return count;
        }

        template < typename Look >
        void SurfaceRelaxer< BRep >::LookBatch< Look >::void_after_edit()
        {
            // The next batch is sized on how far this one served; entries
            // passed without a batch tell nothing of that.
            if( count > 0 )
            {
                size = std::clamp( 2 * ( next + 1 ), MIN_LOOK_BATCH, MAX_LOOK_BATCH );
            }
            count = 0;
            next = 0;
        }

        void SurfaceRelaxer< BRep >::begin_look_batch()
        {
            look_batch_number_++;
            moved_in_batch_.resize( mesh_->nb_vertices(), 0 );
        }

        bool SurfaceRelaxer< BRep >::has_threads_to_look_ahead() const
        {
            return sharing_ == nullptr || sharing_->nb_relaxing == nullptr
                   || sharing_->nb_relaxing->load( std::memory_order_relaxed )
                          < sharing_->nb_threads;
        }

        bool SurfaceRelaxer< BRep >::is_current( absl::Span< const index_t > footprint ) const
        {
            return std::none_of( footprint.begin(), footprint.end(), [this]( index_t vertex ) {
                return moved_in_batch_[vertex] == look_batch_number_;
            } );
        }

        void SurfaceRelaxer< BRep >::fill_polygon_footprint(
            index_t polygon, Footprint& footprint ) const
        {
            // The flips of the polygon's edges read the fans around its
            // corners and the apexes across; the fold tests, when a line
            // holds one of these vertices, read the fans around them too.
            for( const local_index_t e : { 0, 1, 2 } )
            {
                footprint.push_back( mesh_->polygon_vertex( { polygon, e } ) );
                if( const auto across = mesh_->polygon_adjacent_edge( { polygon, e } ) )
                {
                    footprint.push_back( mesh_->polygon_vertex(
                        mesh_->previous_polygon_vertex( PolygonVertex{ *across } ) ) );
                }
            }
            extend_footprint( footprint, false );
        }

        void SurfaceRelaxer< BRep >::fill_vertex_footprint( index_t vertex, VertexLook& look ) const
        {
            // Smoothing reads the points of the vertex and of its ring; the
            // collapse tests, and the fold tests when a line holds one of
            // these vertices, read the fans around them too, around every
            // copy of a vertex cut along a line.
            auto& footprint = look.footprint;
            footprint.push_back( vertex );
            const auto polygons = mesh_->polygons_around_vertex( vertex );
            for( const auto& corner : polygons )
            {
                footprint.push_back( next_vertex( *mesh_, corner ) );
                footprint.push_back(
                    mesh_->polygon_vertex( mesh_->previous_polygon_vertex( corner ) ) );
            }
            extend_footprint( footprint, look.reaches_beyond || look.edit.read_far );
        }

        void SurfaceRelaxer< BRep >::extend_footprint( Footprint& footprint, bool read_far ) const
        {
            std::sort( footprint.begin(), footprint.end() );
            footprint.erase( std::unique( footprint.begin(), footprint.end() ), footprint.end() );
            for( const auto ring_vertex : footprint )
            {
                const auto unique = unique_vertex( ring_vertex );
                read_far = read_far
                           || ( unique != NO_ID
                                && model_.has_component_mesh_vertices( unique, line_type_ ) );
            }
            if( !read_far )
            {
                return;
            }
            const auto ring = footprint;
            for( const auto ring_vertex : ring )
            {
                const auto unique = unique_vertex( ring_vertex );
                const auto copies = unique == NO_ID
                                        ? std::vector< index_t >{ ring_vertex }
                                        : model_.mesh_component_vertices( unique, surface_.id() );
                for( const auto copy : copies )
                {
                    footprint.push_back( copy );
                    for( const auto& corner : mesh_->polygons_around_vertex( copy ) )
                    {
                        for( const auto far : mesh_->polygon_vertices( corner.polygon_id ) )
                        {
                            footprint.push_back( far );
                        }
                    }
                }
            }
            std::sort( footprint.begin(), footprint.end() );
            footprint.erase( std::unique( footprint.begin(), footprint.end() ), footprint.end() );
        }

        SurfaceRelaxer< BRep >::VertexOutcome SurfaceRelaxer< BRep >::process_vertex(
            index_t vertex, const VertexLook* look )
        {
            if( look )
            {
                return apply_vertex_edit( vertex, look->edit );
            }
            return apply_vertex_edit( vertex, find_vertex_edit( vertex, plane_ ) );
        }

        SurfaceRelaxer< BRep >::VertexEdit SurfaceRelaxer< BRep >::find_vertex_edit(
            index_t vertex, RingPlane& plane ) const
        {
            VertexEdit edit;
            const auto polygons = mesh_->polygons_around_vertex( vertex );
            if( polygons.empty() )
            {
                return edit;
            }
            if( find_low_valence_collapse( polygons, edit ) )
            {
                return edit;
            }
            if( options_->metric && find_short_edge_collapse( vertex, polygons, edit ) )
            {
                return edit;
            }
            if( auto position = find_smoothed_position( vertex, polygons, plane ) )
            {
                edit.kind = VertexEdit::Kind::move;
                edit.position = std::move( *position );
            }
            return edit;
        }

        SurfaceRelaxer< BRep >::VertexOutcome SurfaceRelaxer< BRep >::apply_vertex_edit(
            index_t vertex, const VertexEdit& edit )
        {
            if( edit.kind == VertexEdit::Kind::none )
            {
                return VertexOutcome::kept;
            }
            if( edit.kind == VertexEdit::Kind::collapse )
            {
                // A collapse within the surface remakes the fans around the
                // edge's ends and their neighbours, and moves no point: the
                // looks that read none of these fans still serve.
                const auto ends = mesh_->polygon_edge_vertices( edit.edge );
                const auto alone = looking_ahead_ && is_alone( ends[0] ) && is_alone( ends[1] );
                absl::InlinedVector< index_t, 32 > remade;
                if( alone )
                {
                    for( const auto end : ends )
                    {
                        for( const auto& corner : mesh_->polygons_around_vertex( end ) )
                        {
                            for( const auto corner_vertex :
                                mesh_->polygon_vertices( corner.polygon_id ) )
                            {
                                remade.push_back( corner_vertex );
                            }
                        }
                    }
                }
                const auto nb_vertices = mesh_->nb_vertices();
                const auto new_vertex = collapse_onto( edit.edge, edit.kept );
                vertex_fixed_->set_value( vertex, true );
                if( !alone || new_vertex < nb_vertices )
                {
                    return VertexOutcome::reshaped;
                }
                for( const auto changed : remade )
                {
                    mark_moved( changed );
                }
                return VertexOutcome::changed_locally;
            }
            const auto unique_vertex = model_.unique_vertex( { component_id_, vertex } );
            modifier_.move_unique_vertex( unique_vertex, edit.position.point );
            if( guard_ )
            {
                guard_->vertex_moved( unique_vertex );
            }
            push_vertex( vertex );
            // The triangles around the vertex are those the move was judged
            // on, corners in the same order: their qualities are known.
            requeue_ring( vertex, edit.position.qualities );
            if( !looking_ahead_ || !is_alone( vertex ) )
            {
                return VertexOutcome::reshaped;
            }
            mark_moved( vertex );
            return VertexOutcome::changed_locally;
        }

        bool SurfaceRelaxer< BRep >::is_alone( index_t vertex ) const
        {
            const auto unique = unique_vertex( vertex );
            return unique != NO_ID && model_.component_mesh_vertices( unique ).size() == 1;
        }

        void SurfaceRelaxer< BRep >::mark_moved( index_t vertex )
        {
            if( vertex >= moved_in_batch_.size() )
            {
                moved_in_batch_.resize( mesh_->nb_vertices(), 0 );
            }
            moved_in_batch_[vertex] = look_batch_number_;
        }

        bool SurfaceRelaxer< BRep >::find_low_valence_collapse(
            const PolygonsAroundVertex& polygons, VertexEdit& edit ) const
        {
            const auto valence = polygons.size();
            if( valence < 3 || valence > 5 )
            {
                return false;
            }
            // Valence 3 tries the first edge only.
            const auto tried = valence == 3 ? 1 : valence;
            for( std::size_t i = 0; i < tried; i++ )
            {
                const PolygonEdge edge{ polygons[i] };
                const auto kept = next_vertex( *mesh_, polygons[i] );
                if( valence == 5 && mesh_->polygons_around_vertex( kept ).size() != 5 )
                {
                    continue;
                }
                edit.read_far = true;
                if( can_collapse_edge( edge, mesh_->point( kept ) ) )
                {
                    edit.kind = VertexEdit::Kind::collapse;
                    edit.edge = edge;
                    edit.kept = kept;
                    return true;
                }
            }
            return false;
        }

        bool SurfaceRelaxer< BRep >::find_short_edge_collapse(
            index_t vertex, const PolygonsAroundVertex& polygons, VertexEdit& edit ) const
        {
            const auto limit =
                SHORT_EDGE_RATIO * options_->metric->point_metric( mesh_->point( vertex ) );
            for( const auto& corner : polygons )
            {
                const PolygonEdge edge{ corner };
                if( !( mesh_->edge_length( edge ) < limit ) )
                {
                    continue;
                }
                const auto kept = next_vertex( *mesh_, corner );
                edit.read_far = true;
                if( can_collapse_edge( edge, mesh_->point( kept ) ) )
                {
                    edit.kind = VertexEdit::Kind::collapse;
                    edit.edge = edge;
                    edit.kept = kept;
                    return true;
                }
            }
            return false;
        }

        bool SurfaceRelaxer< BRep >::can_collapse_edge(
            const PolygonEdge& edge, const Point< 3 >& point ) const
        {
            const auto edges = component_mesh_edges( model_, surface_, edge );
            if( !is_collapse_edge_valid( model_, edges, point )
                || has_degenerate_elements(
                    model_, elements_after_collapse_edge( model_, edges, point ) ) )
            {
                return false;
            }
            // The triangles around the removed end, that end moved onto the
            // kept one, must not fold the surface over a line corner.
            const auto ends = mesh_->polygon_edge_vertices( edge );
            const auto kept = mesh_->point( ends[0] ) == point ? ends[0] : ends[1];
            const auto removed = kept == ends[0] ? ends[1] : ends[0];
            absl::InlinedVector< MadeTriangle, 8 > made;
            absl::InlinedVector< index_t, 8 > replaced;
            for( const auto& corner : mesh_->polygons_around_vertex( removed ) )
            {
                replaced.push_back( corner.polygon_id );
                const auto corners = mesh_->polygon_vertices( corner.polygon_id );
                if( std::find( corners.begin(), corners.end(), kept ) != corners.end() )
                {
                    continue;
                }
                made.push_back( made_triangle( corner.polygon_id, removed, kept, point ) );
            }
            return !would_fold_surface( made, replaced )
                   && !( guard_ && guard_->collapse_makes_crossing( edges, point ) );
        }

        index_t SurfaceRelaxer< BRep >::collapse_onto( const PolygonEdge& edge, index_t kept )
        {
            const auto point = mesh_->point( kept );
            const auto unique_vertices = edge_unique_vertices( model_, surface_, edge );
            const auto edges = component_mesh_edges( model_, surface_, edge );
            const auto info =
                sharing_ ? modifier_.collapse_edge( edges, unique_vertices, point,
                               [this] {
                                   if( sharing_->next_unique >= sharing_->end_unique )
                                   {
                                       throw OpenOrvaneException{ "[SurfaceRelaxer] No unique "
                                                                  "vertex left for a collapse "
                                                                  "in Surface ",
                                           surface_.id().string() };
                                   }
                                   return sharing_->next_unique++;
                               },
                               sharing_->merges )
                         : modifier_.collapse_edge( edges, unique_vertices, point );
            if( guard_ )
            {
                guard_->polygons_added();
            }
            const auto new_vertex = info.surfaces.at( surface_.id() ).front().new_vertex;
            vertex_fixed_->set_value( new_vertex, vertex_fixed_->value( kept ) );
            push_vertex( new_vertex );
            requeue_ring( new_vertex );
            if( kept != new_vertex )
            {
                vertex_fixed_->set_value( kept, true );
            }
            return new_vertex;
        }

        void SurfaceRelaxer< BRep >::requeue_ring(
            index_t vertex, absl::Span< const std::pair< index_t, double > > known )
        {
            for( const auto& corner : mesh_->polygons_around_vertex( vertex ) )
            {
                push_vertex( next_vertex( *mesh_, corner ) );
                push_polygon( corner.polygon_id );
                const auto listed = std::find_if( known.begin(), known.end(),
                    [&corner]( const auto& entry ) { return entry.first == corner.polygon_id; } );
                if( listed != known.end() )
                {
                    polygon_quality_->set_value( corner.polygon_id, listed->second );
                    continue;
                }
                store_quality( corner.polygon_id );
            }
        }

        std::optional< SurfaceRelaxer< BRep >::NewPosition >
            SurfaceRelaxer< BRep >::find_smoothed_position( index_t vertex,
                const PolygonsAroundVertex& polygons,
                RingPlane& plane ) const
        {
            if( !compute_2d_projection( vertex, polygons, plane ) )
            {
                return std::nullopt;
            }
            const auto target = ideal_position( polygons, plane );
            if( !target )
            {
                return std::nullopt;
            }
            double ring_length{ 0. };
            const auto& origin = plane.point( vertex );
            for( const auto& corner : polygons )
            {
                ring_length +=
                    Vector< 2 >{ origin, plane.point( next_vertex( *mesh_, corner ) ) }.length();
            }
            ring_length /= static_cast< double >( polygons.size() );
            return find_new_position( vertex, polygons, plane, *target, ring_length );
        }

        std::optional< Point< 2 > > SurfaceRelaxer< BRep >::ideal_position(
            const PolygonsAroundVertex& polygons, const RingPlane& plane ) const
        {
            static const double HEIGHT_RATIO = std::sqrt( 3. ) / 2.;
            Point< 2 > sum;
            for( const auto& corner : polygons )
            {
                if( std::isnan( polygon_quality_->value( corner.polygon_id ) ) )
                {
                    continue;
                }
                const auto e_corner = mesh_->next_polygon_vertex( corner );
                const auto e = mesh_->polygon_vertex( e_corner );
                const auto f = mesh_->polygon_vertex( mesh_->next_polygon_vertex( e_corner ) );
                const auto& from = plane.point( e );
                const auto& to = plane.point( f );
                const Vector< 2 > side{ from, to };
                const auto length = side.length();
                // Two neighbours at one place in the plane: no apex, and no
                // sound position to aim at.
                if( length <= DIVISION_GUARD )
                {
                    return std::nullopt;
                }
                const auto middle = ( from + to ) / 2.;
                sum += middle + perpendicular( side / length ) * ( HEIGHT_RATIO * length );
            }
            return sum / static_cast< double >( polygons.size() );
        }

        Point< 3 > SurfaceRelaxer< BRep >::follow_input(
            const Point< 3 >& position, double mean_ring_length ) const
        {
            if( options_->projection == nullptr )
            {
                return position;
            }
            // A point of the input farther than this belongs to another part
            // of it (a fold coming back): the point stays on the triangles.
            const auto limit = MAX_PROJECTION_RATIO * mean_ring_length;
            const auto projected =
                options_->projection->closest_point( surface_.id(), position, limit );
            if( !projected || Vector< 3 >{ position, *projected }.length() > limit )
            {
                return position;
            }
            return *projected;
        }

        std::optional< SurfaceRelaxer< BRep >::NewPosition >
            SurfaceRelaxer< BRep >::find_new_position( index_t vertex,
            const PolygonsAroundVertex& polygons,
            const RingPlane& plane,
            const Point< 2 >& target,
            double mean_ring_length ) const
        {
            if( Vector< 2 >{ plane.point( vertex ), target }.length() / mean_ring_length
                < MIN_MOVE_RATIO )
            {
                return std::nullopt;
            }
            double old_quality{ 1. };
            for( const auto& corner : polygons )
            {
                old_quality =
                    min_quality( old_quality, polygon_quality_->value( corner.polygon_id ) );
            }
            const auto unique_vertex = model_.unique_vertex( { component_id_, vertex } );
            for( const auto& corner : polygons )
            {
                try
                {
                    const auto vertices = mesh_->polygon_vertices( corner.polygon_id );
                    const auto coordinates = triangle_barycentric_coordinates( target,
                        Triangle< 2 >{ plane.point( vertices[0] ), plane.point( vertices[1] ),
                            plane.point( vertices[2] ) } );
                    if( std::any_of( coordinates.begin(), coordinates.end(),
                            []( double value ) { return !( value >= 0. ); } ) )
                    {
                        continue;
                    }
                    const auto on_triangles = mesh_->point( vertices[0] ) * coordinates[0]
                                              + mesh_->point( vertices[1] ) * coordinates[1]
                                              + mesh_->point( vertices[2] ) * coordinates[2];
                    const auto position = follow_input( on_triangles, mean_ring_length );
                    if( !is_move_vertex_valid( model_, unique_vertex, position ) )
                    {
                        continue;
                    }
                    // Qualities are unsigned: a triangle turned over, or
                    // squeezed to a point, would pass them. Both are refused.
                    double new_quality{ 1. };
                    bool refused{ false };
                    NewPosition moved{ position, {} };
                    for( const auto& preview :
                        triangles_after_move_vertex( *mesh_, vertex, position ) )
                    {
                        const auto& points = preview.triangle.vertices();
                        const auto quality = triangle_quality( points[0], points[1], points[2] );
                        if( std::isnan( quality )
                            || detail::is_triangle_inverted_in_polygon(
                                *mesh_, preview.triangle, preview.polygon ) )
                        {
                            refused = true;
                            break;
                        }
                        new_quality = std::min( new_quality, quality );
                        moved.qualities.emplace_back( preview.polygon, quality );
                    }
                    if( !refused && new_quality > old_quality )
                    {
                        absl::InlinedVector< MadeTriangle, 8 > made;
                        absl::InlinedVector< index_t, 8 > replaced;
                        for( const auto& around : polygons )
                        {
                            made.push_back(
                                made_triangle( around.polygon_id, vertex, vertex, position ) );
                            replaced.push_back( around.polygon_id );
                        }
                        // Qualities and orientations are read triangle by
                        // triangle: a fan pushed over a line corner on a
                        // steep slope passes them and folds the surface.
                        // The search over every surface comes last: it
                        // costs the most.
                        if( would_fold_surface( made, replaced )
                            || ( guard_
                                 && guard_->move_makes_crossing( unique_vertex, position ) ) )
                        {
                            continue;
                        }
                        return moved;
                    }
                }
                catch( const OpenOrvaneException& )
                {
                    continue;
                }
            }
            return std::nullopt;
        }
    } // namespace internal
} // namespace orvane
